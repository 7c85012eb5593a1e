// The post-processing of a compiled font for one instance, timed from opening the compiled font
// to saving it (best of 5), beside fontTools doing the same rewrite of the same file (peer.py,
// best of 5, its own open-to-save time and its whole process). Target: 20 times faster or more.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

namespace {

const QString kPeer = QStringLiteral(MORVANE_SOURCE_DIR "/bench/post_process/peer.py");

// Returns true only when the script started, ended normally and gave exit code 0. The output is
// filled in either case, standard output first and then standard error, so the caller can print
// the reason for a failure.
bool runPython(const QStringList& args, QString* out) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{kPeer} + args);
  const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The environment has to be set before QApplication is constructed, which picks its platform
  // plug-in then. A platform chosen by the user is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir support, settings;
  // Data and settings go to temporary folders, so the user's own neither influence the figures nor
  // get changed.
  qputenv("XDG_DATA_HOME", support.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QTemporaryDir work;
  QString source = work.filePath(QStringLiteral("compiled.otf"));
  QString out;
  if (args.isEmpty()) {
    if (!runPython({QStringLiteral("make"), source, QStringLiteral("30000"), QStringLiteral("1000")}, &out)) {
      std::fprintf(stderr, "cannot generate the font: %s\n", qPrintable(out));
      return 1;
    }
  } else {
    // The first face of a collection, as a font file of its own.
    platform::Error error;
    // Saved under the working folder, so the given file itself is only read.
    auto font = fonttools::TTFont::initWithPath(args[0], &error);
    if (!font || !font->saveFont(source, &error)) {
      std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[0]), qPrintable(error.toString()));
      return 1;
    }
  }

  // The instance font: the compiled font imported through the plug-in.
  VQExternalTools::setToolsFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/Morvane/tools"));
  MorvaneFileFormatOTF plugin;
  platform::Error error;
  std::shared_ptr<VQFont> font =
      plugin.fontFromURL(QUrl::fromLocalFile(source), QStringLiteral("public.opentype-font"), &error);
  if (!font) {
    std::fprintf(stderr, "cannot import %s: %s\n", qPrintable(source), qPrintable(error.toString()));
    return 1;
  }
  auto instance = std::make_unique<VQInstance>();
  instance->setName(QStringLiteral("Regular"));
  instance->setCustomParameter(true, QStringLiteral("Export STAT Table"));
  instance->setCustomParameter(2, QStringLiteral("Post Table Type"));
  // Taken before the move. The pointer stays valid afterwards because the font then owns the same
  // object.
  VQInstance* inst = instance.get();
  font->addInstance(std::move(instance));

  // What the peer needs to do the same: Unicode values, variation sequences, kern pairs.
  QJsonObject unicodes;
  QJsonArray variants, kern;
  // The same pairs are kept twice: as variants for our export and as JSON for the peer.
  QVariantList pairs;
  std::vector<const VQGlyph*> kernable;
  // Matches a whole name that ends in ".uv" and exactly three digits: "a.uv001" gives the base "a"
  // and the number 001, while "a.uv01" does not match.
  static const QRegularExpression variant(QStringLiteral("\\A(.*)\\.uv(\\d{3})\\z"));
  for (const auto& g : font->vezozu()) {
    if (!g->unicodes().isEmpty()) {
      unicodes.insert(g->name(), QJsonArray::fromStringList(g->unicodes()));
      if (kernable.size() < 200) kernable.push_back(g.get());
    }
    const auto m = variant.match(g->name());
    const VQGlyph* base = m.hasMatch() ? font->glyphForName(m.captured(1)) : nullptr;
    if (base && !base->unicode().isEmpty()) {
      const int n = m.captured(2).toInt();
      // Numbers 1 to 16 map to U+FE00 to U+FE0F and 17 to 256 to U+E0100 to U+E01EF, so uv017
      // gives U+E0100. Other numbers are left out. The base's value is a hexadecimal string and is
      // written as an integer.
      if (n >= 1 && n <= 256)
        variants.append(QJsonArray{int(n <= 16 ? 0xFE00 + n - 1 : 0xE0100 + n - 17), int(base->unicode().toUInt(nullptr, 16)),
                                   g->name()});
    }
  }
  // With 200 glyphs and every eighth one as a partner, each glyph gets 25 pairs, which comes to
  // exactly the limit of 5000.
  for (size_t i = 0; i < kernable.size() && pairs.size() < 5000; ++i)
    for (size_t k = 0; k < kernable.size() && pairs.size() < 5000; k += 8) {
      // Values run from -1 to -120; i = 1 and k = 8 give -16.
      const int value = -int((i * 7 + k) % 120) - 1;
      // The inner list is wrapped in a QVariant so that it is added as one element. A bare list
      // would have its three items appended one by one.
      pairs.append(QVariant(QVariantList{kernable[i]->name(), kernable[k]->name(), value}));
      kern.append(QJsonArray{kernable[i]->name(), kernable[k]->name(), value});
    }
  const QString peerSettings = work.filePath(QStringLiteral("settings.json"));
  {
    // The file lives only in this block, so it is flushed and closed before the peer reads it.
    QFile f(peerSettings);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(QJsonObject{{"unicodes", unicodes}, {"variants", variants}, {"kern", kern},
                                      {"weightClass", 400}, {"widthClass", 5}, {"family", font->familyName()},
                                      {"style", QStringLiteral("Regular")}})
                .toJson(QJsonDocument::Compact));
  }

  // Where our time goes: each table writer timed on its own (the opening of the compiled font
  // falls to the first writer that needs it, the saving to the rest of the total).
  std::vector<std::pair<const char*, double>> steps;
  // Replaces a writer in place with one that times it, calls it and passes its result on. Writers
  // that are not set are skipped and get no line in the report.
  auto timed = [&](const char* name, VQTableWriters::Writer& writer) {
    if (!writer) return;
    steps.push_back({name, 1e9});
    // An index is captured, not a reference to the entry, because later calls grow the vector and
    // may move its entries.
    const size_t index = steps.size() - 1;
    // The wrapper calls this copy. Calling through the writer reference would reach the wrapper
    // itself and never end.
    VQTableWriters::Writer inner = writer;
    writer = [inner, index, &steps](VQExportInstanceOperation& op, platform::Error* e) {
      QElapsedTimer t;
      t.start();
      const bool ok = inner(op, e);
      steps[index].second = std::min(steps[index].second, t.nsecsElapsed() / 1e9);
      return ok;
    };
  };
  // Held by reference, so the wrappers go into the shared set itself. They refer to the local list
  // of steps and must not be called after main has returned.
  VQTableWriters& writers = VQTableWriters::shared();
  timed("sbix", writers.writeAppleColorTable);
  timed("cmap", writers.writeCMAP);
  timed("OS/2 values", writers.writeMetricsValues);
  timed("name fixes", writers.fixUpNameTable);
  timed("STAT", writers.writeSTATTable);
  timed("COLR", writers.writeColrTable);
  timed("SVG", writers.writeSVGTable);
  timed("kern", writers.writeKernTable);
  timed("AAT", writers.writeMorxTable);

  // Ours: a fresh copy of the compiled font each run.
  double ours = 1e9;
  for (int run = 0; run < 5; ++run) {
    const QString copy = work.filePath(QStringLiteral("ours.otf"));
    // QFile::copy does not overwrite an existing file. Without the removal, later runs would
    // process the font that the first run had already rewritten.
    QFile::remove(copy);
    QFile::copy(source, copy);
    VQExportInstanceOperation op(font, inst, VQFontFormatOTF);
    op.setFont(font);
    op.setInstance(inst);
    op.setOTFPathDest(copy);
    op.setFlatKerningPairs(pairs);
    QElapsedTimer timer;
    // Started after the copying and the setup, so neither counts.
    timer.start();
    platform::Error e;
    if (!op.postProcessFont(&e)) {
      std::fprintf(stderr, "post-processing failed: %s\n", qPrintable(e.toString()));
      return 1;
    }
    ours = std::min(ours, timer.nsecsElapsed() / 1e9);
  }
  double peer = 1e9, peerProcess = 1e9;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer timer;
    timer.start();
    if (!runPython({QStringLiteral("rewrite"), source, work.filePath(QStringLiteral("peer.otf")), peerSettings}, &out)) {
      // Only the end of the output is shown, since a Python traceback has its error message last.
      std::fprintf(stderr, "the peer failed: %s\n", qPrintable(out.right(2000)));
      return 1;
    }
    peerProcess = std::min(peerProcess, timer.nsecsElapsed() / 1e9);
    // The script prints its own open-to-save time in seconds, while the timer here also covers
    // starting Python and loading its modules.
    peer = std::min(peer, out.trimmed().toDouble());
  }
  std::printf("font:                        %s (%lld vezozu, %lld variation sequences, %lld kern pairs)\n",
              qPrintable(args.isEmpty() ? QStringLiteral("generated CFF") : args[0]),
              static_cast<long long>(font->vezozu().size()), static_cast<long long>(variants.size()),
              static_cast<long long>(pairs.size()));
  std::printf("ours, open to save:          %.3f s (best of 5)\n", ours);
  std::printf("fontTools, open to save:     %.3f s (best of 5)\n", peer);
  std::printf("fontTools, whole process:    %.3f s (best of 5)\n", peerProcess);
  // Each step shows its own best run, so the figures can come from different runs and need not add
  // up to the total.
  for (const auto& [name, seconds] : steps) std::printf("  of which %-12s %.4f s\n", name, seconds);
  std::printf("fontTools / ours:            %.1f (target 20 or more)\n", ours > 0 ? peer / ours : 0.0);
  return 0;
}
