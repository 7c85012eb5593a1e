// webfont_write_once TOOLS FONT DESTINATION
// Writes the plain font, WOFF, WOFF2 and EOT of FONT into DESTINATION with the web-font writer, as
// an export does, and exits 0 on success. The kill test stops it at any moment.
#include <QCoreApplication>
#include <cstdio>

#include "plugins/webfont/MorvaneFileFormatWebfont.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: webfont_write_once TOOLS FONT DESTINATION\n");
    return 2;
  }
  MorvaneFileFormatWebfont::setToolsFolder(args[1]);
  QVariantMap options;
  for (const char* key : {"WebfontPluginSaveAsPlain", "WebfontPluginSaveAsWOFF", "WebfontPluginSaveAsWOFF2",
                          "WebfontPluginSaveAsEOT"})
    options.insert(QLatin1String(key), true);
  MorvaneFileFormatWebfont writer;
  platform::Error error;
  if (writer.writeWebFonts(args[2], args[3], options, &error)) return 0;
  std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
  return 1;
}
