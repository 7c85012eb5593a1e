// The web-font writer on real and made fonts, with Debian's WOFF tools through our shims; every
// file it writes is read back by an outside reader.
#include <QDateTime>

#include "platform/NotificationCenter.h"
#include "plugins/webfont/tests/webfont_test_util.h"

using namespace webtest;

namespace {

class WebfontWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    MorvaneFileFormatWebfont::setToolsFolder(builtToolsFolder());
    ASSERT_TRUE(dir_.isValid());
    fonts_ = dir_.filePath("fonts");
    out_ = dir_.filePath("out");
    QDir().mkpath(fonts_);
    QDir().mkpath(out_);
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("VQInstanceWasExported"), nullptr, [this](const platform::Notification& n) {
          notified_.push_back(*static_cast<const QStringList*>(n.object));
        });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    MorvaneFileFormatWebfont::setToolsFolder(QString());
  }

  QString copyFont(const QString& from, const QString& name) {
    const QString to = QDir(fonts_).filePath(name);
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(from, to));
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return to;
  }

  static QVariantMap options(std::initializer_list<const char*> on) {
    QVariantMap o;
    for (const char* key : on) o.insert(QLatin1String(key), true);
    return o;
  }

  QTemporaryDir dir_;
  QString fonts_, out_;
  platform::ObserverToken token_ = 0;
  std::vector<QStringList> notified_;
  MorvaneFileFormatWebfont writer_;
};

}  // namespace

TEST_F(WebfontWriter, WOFFAloneLeavesTheFontUntouched) {
  const QString font = copyFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "Mono.ttf");
  const QByteArray before = contents(font);
  const QDateTime modified = QFileInfo(font).lastModified();
  platform::Error error;
  ASSERT_TRUE(writer_.writeWebFonts(font, out_, options({"WebfontPluginSaveAsWOFF"}), &error)) << error.toString().toStdString();
  EXPECT_EQ(contents(font), before);
  EXPECT_EQ(QFileInfo(font).lastModified(), modified);
  EXPECT_EQ(QDir(out_).entryList(QDir::Files), QStringList{"Mono.woff"});
  ASSERT_EQ(notified_.size(), 1u);
  EXPECT_EQ(notified_[0].size(), 1);
  for (const QString& path : notified_[0]) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

class WebfontFormats : public WebfontWriter, public ::testing::WithParamInterface<const char*> {};

// Every table comes back from every reader: fontTools, woff2sfnt and woff2_decompress, eot2ttf
// (TrueType only: Debian's libeot does not read CFF fonts); ots-sanitize accepts the files.
TEST_P(WebfontFormats, OutsideReadersGiveBackTheFont) {
  const QString kind = QString::fromLatin1(GetParam());
  QString font;
  if (kind == QLatin1String("cff"))
    font = makeTestFont(fonts_, "cff", "Made");
  else
    font = copyFont(kind, QFileInfo(kind).fileName());
  const bool trueType = !font.endsWith(".otf");
  QVariantMap o = options({"WebfontPluginSaveAsWOFF", "WebfontPluginSaveAsWOFF2"});
  if (trueType) o.insert("WebfontPluginSaveAsEOT", true);
  platform::Error error;
  ASSERT_TRUE(writer_.writeWebFonts(font, out_, o, &error)) << error.toString().toStdString();
  const QString base = QDir(out_).filePath(QFileInfo(font).completeBaseName());
  ASSERT_EQ(notified_.size(), 1u);
  EXPECT_EQ(notified_[0].size(), trueType ? 3 : 2);
  for (const QString& path : notified_[0]) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

  // WOFF: fontTools and woff2sfnt read back every table byte for byte.
  ToolRun r = python("compare_fonts.py", {font, base + ".woff"});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();
  r = run("/usr/bin/woff2sfnt", {base + ".woff"});
  ASSERT_EQ(r.status, 0);
  QProcess woff2sfnt;
  woff2sfnt.setStandardOutputFile(dir_.filePath("from-woff.sfnt"));
  woff2sfnt.start("/usr/bin/woff2sfnt", {base + ".woff"});
  ASSERT_TRUE(woff2sfnt.waitForFinished());
  r = python("compare_fonts.py", {font, dir_.filePath("from-woff.sfnt")});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();

  // WOFF2: woff2_decompress in a folder of its own; fontTools reads the file itself.
  const QString own = dir_.filePath("woff2");
  QDir().mkpath(own);
  ASSERT_TRUE(QFile::copy(base + ".woff2", own + "/x.woff2"));
  r = run("/usr/bin/woff2_decompress", {"x.woff2"}, own);
  ASSERT_EQ(r.status, 0) << r.output.toStdString();
  r = python("compare_fonts.py", {font, own + "/x.ttf"});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();
  r = python("compare_fonts.py", {font, base + ".woff2"});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();

  for (const char* ext : {".woff", ".woff2"}) {
    r = run("/usr/bin/ots-sanitize", {base + ext});
    EXPECT_EQ(r.status, 0) << ext << ": " << r.output.toStdString();
  }
  if (trueType) {
    r = run("/usr/bin/eot2ttf", {base + ".eot", dir_.filePath("from-eot.ttf")});
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    r = python("compare_fonts.py", {font, dir_.filePath("from-eot.ttf"), "--libeot-0.01", "--ignore", "hdmx", "VDMX"});
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, WebfontFormats,
                         ::testing::Values("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "cff"));

TEST_F(WebfontWriter, WebfontOnlyAndPostNamesAsTheTableSays) {
  const QString font = makeTestFont(fonts_, "tt", "Named");
  // Windows IDs 1, 2, 3, 4, 6, 16, 17 and Macintosh ones.
  ToolRun r = python("add_names.py", {font});
  ASSERT_EQ(r.status, 0) << r.output.toStdString();
  platform::Error error;
  ASSERT_TRUE(writer_.writeWebFonts(font, out_,
                                    options({"Webfont Only", "Remove post names for webfonts",
                                             "WebfontPluginSaveAsWOFF2", "WebfontPluginSaveAsPlain"}),
                                    &error))
      << error.toString().toStdString();
  for (const QString& path : {QDir(out_).filePath("Named.ttf"), QDir(out_).filePath("Named.woff2")}) {
    r = python("name_records.py", {path});
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    const QStringList lines = r.output.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), "post 3.0");
    QStringList names = lines.mid(1);
    names.sort();
    EXPECT_EQ(names, (QStringList{"1 6 .", "3 0 Copyright", "3 1 .", "3 2 ", "3 3 ", "3 4 .", "3 5 Version 1.000",
                                  "3 6 ."}))
        << r.output.toStdString();
  }
}

TEST_F(WebfontWriter, ReplacesAnEarlierFileAndNeverRemovesTheSource) {
  const QString font = copyFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "Mono.ttf");
  {
    QFile old(QDir(out_).filePath("Mono.woff"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  platform::Error error;
  ASSERT_TRUE(writer_.writeWebFonts(font, out_, options({"WebfontPluginSaveAsWOFF"}), &error));
  EXPECT_GT(QFileInfo(QDir(out_).filePath("Mono.woff")).size(), 1000);

  // The destination is the font's own folder: every file is made, the font stays.
  const QByteArray before = contents(font);
  ASSERT_TRUE(writer_.writeWebFonts(font, fonts_,
                                    options({"WebfontPluginSaveAsPlain", "WebfontPluginSaveAsWOFF",
                                             "WebfontPluginSaveAsWOFF2", "WebfontPluginSaveAsEOT"}),
                                    &error))
      << error.toString().toStdString();
  EXPECT_EQ(contents(font), before);
  for (const char* ext : {".woff", ".woff2", ".eot"})
    EXPECT_TRUE(QFileInfo::exists(QDir(fonts_).filePath(QStringLiteral("Mono") + ext))) << ext;
}

TEST_F(WebfontWriter, AMissingOrFailingToolIsAnErrorWithItsOutput) {
  const QString font = copyFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "Mono.ttf");
  QTemporaryDir empty;
  MorvaneFileFormatWebfont::setToolsFolder(empty.path());
  platform::Error error;
  EXPECT_FALSE(writer_.writeWebFonts(font, out_, options({"WebfontPluginSaveAsWOFF2"}), &error));
  EXPECT_EQ(error.localizedDescription(), "Problem compressing to WOFF2");
  EXPECT_TRUE(error.localizedRecoverySuggestion().contains("woff2_compress")) << error.toString().toStdString();
  EXPECT_TRUE(notified_.empty());

  MorvaneFileFormatWebfont::setToolsFolder(builtToolsFolder());
  const QString garbage = QDir(fonts_).filePath("Garbage.ttf");
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300, 'x'));
  }
  struct Case {
    const char* key;
    const char* description;
    const char* said;  // what the tool or the writer says
    const char* ext;
  };
  for (const Case& c : {Case{"WebfontPluginSaveAsWOFF", "Problem compressing to WOFF", "invalid input font", ".woff"},
                        Case{"WebfontPluginSaveAsWOFF2", "Problem compressing to WOFF2", "failed", ".woff2"},
                        Case{"WebfontPluginSaveAsEOT", "Problem compressing to EOT", "inconsistent", ".eot"}}) {
    platform::Error e;
    EXPECT_FALSE(writer_.writeWebFonts(garbage, out_, options({c.key}), &e)) << c.key;
    EXPECT_EQ(e.localizedDescription(), c.description);
    EXPECT_TRUE(e.localizedRecoverySuggestion().contains(c.said)) << e.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(out_).filePath(QStringLiteral("Garbage") + c.ext))) << c.ext;
  }
  EXPECT_TRUE(notified_.empty());
}

TEST_F(WebfontWriter, CallCommandGivesTheMergedOutput) {
  EXPECT_TRUE(writer_.callCommand(QString(), {}, QString()).isNull());
  const QString text = writer_.callCommand("/bin/sh", {"-c", "echo out; echo err 1>&2"}, dir_.path());
  EXPECT_TRUE(text.contains("out") && text.contains("err")) << text.toStdString();
  // Bytes that are not UTF-8 still come back.
  EXPECT_EQ(writer_.callCommand("/usr/bin/printf", {"\\351t\\351"}, QString()).size(), 3);
}
