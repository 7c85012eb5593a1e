// webfont_write [FONT]: the user's wait for a WOFF2 file, our writer against woff2_compress alone.
//
// The font (default: the first face of Noto Sans CJK, from `scripts/setup --bench`) is saved alone
// by our sfnt library. Then, on copies of that file, side by side: woff2_compress alone; our
// writer making WOFF2 plainly, then with "Remove post names for webfonts" and "Webfont Only"
// (which save the font first). The target is at most 1.05 times woff2_compress's time. Last, the
// EOT writer's time and size, which should be faster than woff2_compress.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "fonttools/sfnt/TTFont.h"
#include "plugins/webfont/MorvaneFileFormatWebfont.h"
#include "plugins/webfont/eot/VQEOTWriter.h"

namespace {

QString copyOf(const QString& font, const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name + QLatin1Char('.') + QFileInfo(font).suffix());
  QFile::remove(path);
  QFile::copy(font, path);
  return path;
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  if (!QFileInfo::exists(source)) {
    std::fprintf(stderr, "%s is not there (scripts/setup --bench installs it)\n", qPrintable(source));
    return 1;
  }
  QTemporaryDir dir;
  platform::Error error;
  auto font = fonttools::TTFont::initWithPath(source, &error);
  if (!font || (font->numFonts() > 1 && !font->setFontIndex(0, &error))) {
    std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(source), qPrintable(error.toString()));
    return 1;
  }
  const bool cff = font->has_key("CFF ");
  const QString alone = dir.filePath(cff ? "face.otf" : "face.ttf");
  if (!font->saveFont(alone, &error)) {
    std::fprintf(stderr, "cannot save the face: %s\n", qPrintable(error.toString()));
    return 1;
  }
  font.reset();
  std::printf("font: %s, face 0 saved alone: %lld bytes\n", qPrintable(source), QFileInfo(alone).size());

  MorvaneFileFormatWebfont::setToolsFolder(QStringLiteral(WEBFONT_WRITE_TOOLS_DIR));
  MorvaneFileFormatWebfont writer;

  const QString toolCopy = copyOf(alone, dir, "tool");
  QElapsedTimer t;
  t.start();
  QProcess::execute(QStringLiteral("/usr/bin/woff2_compress"), {toolCopy});
  const double tool = seconds(t);
  std::printf("%-44s %8.3f s\n", "woff2_compress alone", tool);

  struct Case {
    const char* title;
    QVariantMap options;
  };
  QDir().mkpath(dir.filePath("out"));
  for (const Case& c : {Case{"our writer, WOFF2", {{"WebfontPluginSaveAsWOFF2", true}}},
                        Case{"our writer, WOFF2, without post names",
                             {{"WebfontPluginSaveAsWOFF2", true}, {"Remove post names for webfonts", true}}},
                        Case{"our writer, WOFF2, Webfont Only",
                             {{"WebfontPluginSaveAsWOFF2", true}, {"Webfont Only", true}}}}) {
    const QString copy = copyOf(alone, dir, "ours");
    t.restart();
    if (!writer.writeWebFonts(copy, dir.filePath("out"), c.options, &error)) {
      std::fprintf(stderr, "%s: %s\n", c.title, qPrintable(error.toString()));
      return 1;
    }
    const double ours = seconds(t);
    std::printf("%-44s %8.3f s  %.3f x woff2_compress (target <= 1.05)\n", c.title, ours, ours / tool);
  }

  const QString eotCopy = copyOf(alone, dir, "eot");
  t.restart();
  std::string why;
  const bool ok = writeEOT(QFile::encodeName(eotCopy).constData(), QFile::encodeName(dir.filePath("out/face.eot")).constData(), &why);
  const double eot = seconds(t);
  if (!ok) {
    std::fprintf(stderr, "EOT: %s\n", why.c_str());
    return 1;
  }
  std::printf("%-44s %8.3f s  %.3f x woff2_compress (target < 1), %lld bytes (WOFF2 %lld)\n", "EOT writer", eot,
              eot / tool, QFileInfo(dir.filePath("out/face.eot")).size(),
              QFileInfo(dir.filePath("out/ours.woff2")).size());
  return 0;
}
