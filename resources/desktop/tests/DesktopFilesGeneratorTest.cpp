// The desktop's files come from the table of document types: a bundle that declares a new type
// reaches the MIME database, the launcher and the AppStream data without any list being edited,
// a type of the desktop's own is claimed under its existing name, and a bundle type that names no
// MIME type stops the build with its name.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString source(const QString& path) { return qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/" + path; }

QString read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void write(const QString& path, const QString& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text.toUtf8());
}

struct Generated {
  int exitCode = -1;
  QString err, mime, desktop, metainfo, thumbnailer;
};

Generated generate(const QTemporaryDir& dir, const QStringList& bundles) {
  QStringList args{source("resources/desktop/make-desktop-files.py"), "--table",
                   source("resources/desktop/DocumentTypes.plist"), "--version", "9.8.7", "--date", "2026-01-02",
                   "--out", dir.filePath("share")};
  for (const QString& b : bundles) args << "--bundle" << b;
  QProcess p;
  p.start(QStringLiteral(MORVANE_PYTHON), args);
  Generated g;
  if (!p.waitForFinished(60000)) return g;
  g.exitCode = p.exitCode();
  g.err = QString::fromUtf8(p.readAllStandardError());
  g.mime = read(dir.filePath("share/mime/packages/morvane.xml"));
  g.desktop = read(dir.filePath("share/applications/com.kestrova.Morvane.desktop"));
  g.metainfo = read(dir.filePath("share/metainfo/com.kestrova.Morvane.metainfo.xml"));
  g.thumbnailer = read(dir.filePath("share/thumbnailers/morvane.thumbnailer"));
  return g;
}

QString line(const QString& text, const QString& key) {
  for (const QString& l : text.split('\n'))
    if (l.startsWith(key + '=')) return l.mid(key.size() + 1);
  return {};
}

// A bundle's information list with the given document-type entries and type declarations.
QString bundle(const QString& documentTypes, const QString& declarations = {}) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleDocumentTypes</key><array>)" + documentTypes + R"(</array>
<key>UTExportedTypeDeclarations</key><array>)" + declarations + R"(</array>
</dict></plist>)";
}

}  // namespace

TEST(DesktopFilesGenerator, TheApplicationsOwnTypesAndTheOpenTypeBundles) {
  QTemporaryDir dir;
  const Generated g = generate(dir, {source("plugins/opentype/format/Info.plist")});
  ASSERT_EQ(g.exitCode, 0) << g.err.toStdString();
  EXPECT_EQ(line(g.desktop, "MimeType"),
            "application/x-morvane;application/x-morvane-stash;application/x-morvane-archive;"
            "font/otf;font/ttf;font/collection;application/x-font-type1;application/x-font-lwfn;"
            "application/x-font-suitcase;");
  EXPECT_TRUE(g.mime.contains(R"(<mime-type type="application/x-morvane-project">)"));
  EXPECT_EQ(line(g.desktop, "Exec"), "morvane %F");
  EXPECT_EQ(line(g.thumbnailer, "MimeType"), "application/x-morvane;");
  // Only Morvane's own types are defined; the fonts keep the desktop's definitions.
  EXPECT_EQ(g.mime.count("<mime-type "), 4);
  EXPECT_FALSE(g.mime.contains("font/"));
  EXPECT_TRUE(g.mime.contains(R"(<glob pattern="*.morvane"/>)"));
  EXPECT_TRUE(g.mime.contains(R"(<match type="string" value="{\nappVersion = " offset="0"/>)")) << g.mime.toStdString();
  EXPECT_TRUE(g.metainfo.contains("<mediatype>font/collection</mediatype>"));
  EXPECT_TRUE(g.metainfo.contains(R"(<release version="9.8.7" date="2026-01-02"/>)"));
}

TEST(DesktopFilesGenerator, ANewBundlesTypesAppearWithoutEditingAList) {
  QTemporaryDir dir;
  const QString plist = dir.filePath("Info.plist");
  write(plist, bundle(R"(
<dict><key>CFBundleTypeRole</key><string>Viewer</string>
  <key>LSItemContentTypes</key><array><string>org.example.sketch</string></array></dict>
<dict><key>CFBundleTypeRole</key><string>Editor</string>
  <key>LSItemContentTypes</key><array><string>public.svg-image</string></array>
  <key>CFBundleTypeMIMETypes</key><array><string>image/svg+xml</string></array></dict>
<dict><key>CFBundleTypeRole</key><string>Exporter</string>
  <key>LSItemContentTypes</key><array><string>org.example.written-only</string></array>
  <key>CFBundleTypeMIMETypes</key><array><string>application/x-written-only</string></array></dict>)",
                      R"(
<dict><key>UTTypeIdentifier</key><string>org.example.sketch</string>
  <key>UTTypeDescription</key><string>Sketch &amp; glyphs</string>
  <key>UTTypeConformsTo</key><array><string>com.kestrova.morvane</string></array>
  <key>UTTypeTagSpecification</key><dict>
    <key>public.filename-extension</key><array><string>sketch</string></array>
    <key>public.mime-type</key><string>application/x-example-sketch</string></dict></dict>)"));
  const Generated g = generate(dir, {plist});
  ASSERT_EQ(g.exitCode, 0) << g.err.toStdString();
  const QString types = line(g.desktop, "MimeType");
  EXPECT_TRUE(types.endsWith("application/x-example-sketch;image/svg+xml;")) << types.toStdString();
  EXPECT_FALSE(types.contains("written-only"));  // written, not read
  EXPECT_TRUE(g.mime.contains(R"(<mime-type type="application/x-example-sketch">)"));
  EXPECT_TRUE(g.mime.contains("<comment>Sketch &amp; glyphs</comment>"));
  EXPECT_TRUE(g.mime.contains(R"(<sub-class-of type="application/x-morvane"/>)"));
  EXPECT_TRUE(g.mime.contains(R"(<glob pattern="*.sketch"/>)"));
  EXPECT_FALSE(g.mime.contains("image/svg+xml"));
}

TEST(DesktopFilesGenerator, ABundleTypeWithoutAMimeTypeStopsTheBuild) {
  const struct {
    const char* what;
    QString plist;
    const char* mentions;
  } cases[] = {
      {"no MIME type",
       bundle(R"(<dict><key>CFBundleTypeRole</key><string>Viewer</string>
                 <key>LSItemContentTypes</key><array><string>org.example.nameless</string></array></dict>)"),
       "org.example.nameless"},
      {"parent unknown", bundle({}, R"(<dict><key>UTTypeIdentifier</key><string>org.example.child</string>
         <key>UTTypeConformsTo</key><array><string>org.example.unknown-parent</string></array>
         <key>UTTypeTagSpecification</key><dict><key>public.mime-type</key><string>application/x-child</string></dict></dict>)"),
       "org.example.unknown-parent"},
      {"not a property list", "<plist><dict><key>x</key>", "Info.plist"},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString plist = dir.filePath("Info.plist");
    write(plist, c.plist);
    const Generated g = generate(dir, {plist});
    EXPECT_EQ(g.exitCode, 1) << c.what;
    EXPECT_TRUE(g.err.contains(c.mentions)) << c.what << ": " << g.err.toStdString();
    EXPECT_FALSE(QDir(dir.filePath("share")).exists()) << c.what;
  }
}
