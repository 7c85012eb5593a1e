// Writes the CID map file of a character collection from its Unicode CMap, with the glyph
// database's names: make-cid-map-files CMAP OUT. Run when the OpenType plug-in is built.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "core/glyphdata/VADuvivoVeze.h"
#include "plugins/opentype/import/VQCIDMapFile.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: make-cid-map-files CMAP OUT\n");
    return 2;
  }
  QFile in(args[1]);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(in.errorString()));
    return 1;
  }
  const auto database = VADuvivoVeze::sharedManager();
  if (!VADuvivoVeze::builtInDataError().isNull()) {
    std::fprintf(stderr, "%s\n", qPrintable(VADuvivoVeze::builtInDataError().localizedDescription()));
    return 1;
  }
  const QByteArray text = morvane::opentype::VQCIDMapFileFromCMap(in.readAll(), [&database](char32_t codePoint) {
    const auto info = database->glyphInfoForCodePoint(codePoint);
    return info ? info->name() : QString();
  });
  // A database that names nothing would make a map the readers ignore: better to stop here.
  if (!text.contains('\t')) {
    std::fprintf(stderr, "%s: no code point of the CMap has a glyph name\n", qPrintable(args[1]));
    return 1;
  }
  QSaveFile out(args[2]);
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(args[2]), qPrintable(out.errorString()));
    return 1;
  }
  return 0;
}
