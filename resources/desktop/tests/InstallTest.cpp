// The installed tree as the desktop and a user meet it: `cmake --install` into a temporary
// prefix, the desktop's own tools reading the installed files, the thumbnailer run as its entry
// says, and the program started from a copy of the prefix moved elsewhere, where a second start
// hands its file to the first.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

struct Result {
  int exitCode = -1;
  QString out, err;
};

Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
           int ms = 120000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  Result r;
  if (!p.waitForStarted(10000)) {
    r.err = QStringLiteral("cannot start %1").arg(program);
    return r;
  }
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("%1 did not finish").arg(program);
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

std::string text(const Result& r) { return (r.out + r.err).toStdString(); }

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QThread::msleep(100);
  return done();
}

QString fixture(const QString& name) { return qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/" + name; }

// Every file below a folder with its size and a hash of its contents, to tell whether anything
// was written there.
QMap<QString, QByteArray> snapshot(const QString& root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QByteArray digest = "dir";
    if (it.fileInfo().isFile()) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
    }
    files.insert(QDir(root).relativeFilePath(path), digest);
  }
  return files;
}

// Reads a desktop-entry file's group into keys.
QMap<QString, QString> entryKeys(const QString& path, const QString& group) {
  QFile f(path);
  QMap<QString, QString> keys;
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  QString current;
  for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith('[')) current = line.mid(1, line.size() - 2);
    const int eq = line.indexOf('=');
    if (current == group && eq > 0) keys.insert(line.left(eq), line.mid(eq + 1));
  }
  return keys;
}

// One installation for every test of this binary.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<QTemporaryDir>();
    prefix_ = dir_->filePath("prefix");
    const Result r = run(QStringLiteral(MORVANE_CMAKE_COMMAND),
                         {"--install", qEnvironmentVariable("MORVANE_BUILD_DIR"), "--prefix", prefix_});
    installLog_ = r.out + r.err;
    installed_ = r.exitCode == 0;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override { ASSERT_TRUE(installed_) << installLog_.toStdString(); }

  // The environment of a desktop session whose data folders are the prefix's.
  static QProcessEnvironment desktop(const QString& prefix) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", prefix + "/share");
    env.insert("XDG_DATA_DIRS", prefix + "/share:/usr/share");
    env.insert("XDG_CONFIG_HOME", dir_->filePath("config"));
    env.insert("XDG_CACHE_HOME", dir_->filePath("cache"));
    env.insert("PATH", prefix + "/bin:" + env.value("PATH"));
    env.remove("XDG_CURRENT_DESKTOP");
    return env;
  }

  static std::unique_ptr<QTemporaryDir> dir_;
  static QString prefix_, installLog_;
  static bool installed_;
};

std::unique_ptr<QTemporaryDir> Installed::dir_;
QString Installed::prefix_, Installed::installLog_;
bool Installed::installed_ = false;

const char* const kAppId = "com.kestrova.Morvane";

}  // namespace

TEST_F(Installed, TheTreeFollowsTheFileSystemHierarchy) {
  const QStringList expected{
      "bin/morvane",
      "bin/morvane-thumbnailer",
      "lib/morvane/libMorvanePlatform.so",
      "lib/morvane/PlugIns/OpenTypeFormat.morvaneFileFormat/Contents/Info.plist",
      "lib/morvane/PlugIns/OpenTypeFormat.morvaneFileFormat/Contents/Linux/libOpenTypeFormat.so",
      "lib/morvane/QuickLook/MorvaneQuickLook.qlgenerator/Contents/Info.plist",
      "lib/morvane/QuickLook/MorvaneQuickLook.qlgenerator/Contents/Linux/libMorvaneQuickLook.so",
      "share/morvane/GlyphData.bin",
      "share/morvane/tools/makeotfMorvane",
      "share/applications/com.kestrova.Morvane.desktop",
      "share/metainfo/com.kestrova.Morvane.metainfo.xml",
      "share/mime/packages/morvane.xml",
      "share/thumbnailers/morvane.thumbnailer",
      "share/icons/hicolor/scalable/apps/com.kestrova.Morvane.svg",
      "share/doc/morvane/copyright",
      "share/man/man1/morvane.1.gz",
  };
  for (const QString& f : expected) EXPECT_TRUE(QFileInfo(prefix_ + "/" + f).isFile()) << f.toStdString();
  for (const QString& p : {"bin/morvane", "bin/morvane-thumbnailer", "share/morvane/tools/makeotfMorvane"})
    EXPECT_TRUE(QFileInfo(prefix_ + "/" + p).isExecutable()) << p.toStdString();
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
    for (const QString& icon : {QString("apps/com.kestrova.Morvane.png"), QString("mimetypes/application-x-morvane.png")}) {
      const QImage image(prefix_ + QStringLiteral("/share/icons/hicolor/%1x%1/").arg(size) + icon);
      EXPECT_EQ(image.size(), QSize(size, size)) << size << " " << icon.toStdString();
    }
  // Nothing outside the three top folders, and nothing of the build's own layout.
  EXPECT_EQ(QDir(prefix_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"bin", "lib", "share"}));
  EXPECT_EQ(QDir(prefix_ + "/lib").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"morvane"});
  EXPECT_EQ(QDir(prefix_ + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{"morvane", "morvane-thumbnailer"}));
}

TEST_F(Installed, TheDesktopsToolsAcceptTheFiles) {
  const QProcessEnvironment env = desktop(prefix_);
  const QString share = prefix_ + "/share";
  const QString mimeTool = QStandardPaths::findExecutable("update-mime-database");
  if (mimeTool.isEmpty()) GTEST_SKIP() << "shared-mime-info is not installed";
  Result r = run(mimeTool, {share + "/mime"}, env);
  EXPECT_EQ(r.exitCode, 0) << text(r);
  EXPECT_TRUE(r.err.trimmed().isEmpty()) << text(r);

  if (const QString tool = QStandardPaths::findExecutable("update-desktop-database"); !tool.isEmpty()) {
    r = run(tool, {share + "/applications"}, env);
    EXPECT_EQ(r.exitCode, 0) << text(r);
    EXPECT_TRUE(QFile::exists(share + "/applications/mimeinfo.cache"));
  }
  if (const QString tool = QStandardPaths::findExecutable("desktop-file-validate"); !tool.isEmpty()) {
    r = run(tool, {share + "/applications/com.kestrova.Morvane.desktop"}, env);
    EXPECT_EQ(r.exitCode, 0) << text(r);
    EXPECT_FALSE(r.out.contains("error:")) << text(r);
  }
  if (const QString tool = QStandardPaths::findExecutable("appstreamcli"); !tool.isEmpty()) {
    r = run(tool, {"validate", "--no-net", share + "/metainfo/com.kestrova.Morvane.metainfo.xml"}, env);
    EXPECT_EQ(r.exitCode, 0) << text(r);
  }

  // The type of a document by its name, and by its first bytes when it has no extension; a
  // property list of another kind is not taken for one.
  const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
  if (xdgMime.isEmpty() || QStandardPaths::findExecutable("mimetype").isEmpty())
    GTEST_SKIP() << "xdg-utils or File::MimeInfo is not installed";
  const QString docs = dir_->filePath("docs");
  QDir().mkpath(docs);
  QFile::copy(fixture("Sample.morvane"), docs + "/Sample.morvane");
  QFile::copy(fixture("Sample.morvane"), docs + "/Sample");
  QFile other(docs + "/settings");
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("{\nDisplayName = \"x\";\nappVersion = 1;\n}\n");
  other.close();
  const struct {
    const char* file;
    const char* type;
  } cases[] = {{"Sample.morvane", "application/x-morvane"},
               {"Sample", "application/x-morvane"},
               {"settings", "text/plain"}};
  for (const auto& c : cases) {
    r = run(xdgMime, {"query", "filetype", docs + "/" + c.file}, env);
    EXPECT_EQ(r.out.trimmed(), QString::fromLatin1(c.type)) << c.file << ": " << text(r);
  }
  r = run(xdgMime, {"query", "default", "application/x-morvane"}, env);
  EXPECT_EQ(r.out.trimmed(), QStringLiteral("com.kestrova.Morvane.desktop")) << text(r);
}

TEST_F(Installed, TheThumbnailerRunsAsItsEntrySays) {
  const QMap<QString, QString> keys = entryKeys(prefix_ + "/share/thumbnailers/morvane.thumbnailer", "Thumbnailer Entry");
  const QString out = dir_->filePath("thumbnail.png");
  QStringList argv;
  for (const QString& word : keys.value("Exec").split(' ', Qt::SkipEmptyParts)) {
    if (word == "%s") argv << "128";
    else if (word == "%i") argv << fixture("Sample.morvane");
    else if (word == "%o") argv << out;
    else argv << word;
  }
  ASSERT_FALSE(argv.isEmpty());
  const QString program = QStandardPaths::findExecutable(argv.takeFirst(), {prefix_ + "/bin"});
  ASSERT_FALSE(program.isEmpty());
  const Result r = run(program, argv, desktop(prefix_));
  ASSERT_EQ(r.exitCode, 0) << text(r);
  const QImage image(out);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(std::max(image.width(), image.height()), 128);
}

namespace {

// The id of the window whose name starts with `title` in xwininfo's tree; 0 when none.
qint64 windowId(const QString& tree, const QString& title) {
  for (const QString& line : tree.split('\n')) {
    const QStringList words = line.trimmed().split(' ');
    if (words.size() > 1 && words[1].startsWith('"' + title)) return words[0].toLongLong(nullptr, 16);
  }
  return 0;
}

// A private X server and session bus for the program, so that a running Morvane of the user's
// own session is never asked to open anything.
class Session {
 public:
  bool start(QString* why) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb"), daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (xvfb.isEmpty() || daemon.isEmpty() || QStandardPaths::findExecutable("xwininfo").isEmpty()) {
      *why = "Xvfb, dbus-daemon or xwininfo is not installed";
      return false;
    }
    bus_.setStandardErrorFile(QProcess::nullDevice());
    x_.setStandardOutputFile(QProcess::nullDevice());
    x_.setStandardErrorFile(QProcess::nullDevice());
    bus_.start(daemon, {"--session", "--nofork", "--print-address=1"});
    if (!bus_.waitForReadyRead(10000)) {
      *why = "the session bus did not start";
      return false;
    }
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    for (int n = 90 + int(QCoreApplication::applicationPid() % 400); n < 600 && display_.isEmpty(); n += 7) {
      if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        continue;
      x_.start(xvfb, {QStringLiteral(":%1").arg(n), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
      if (!x_.waitForStarted(10000)) continue;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
      waitFor([&] { return QFile::exists(socket) || x_.waitForFinished(0); }, 10000);
      if (x_.state() == QProcess::Running && QFile::exists(socket)) display_ = QStringLiteral(":%1").arg(n);
    }
    if (display_.isEmpty()) *why = "no X display could be started";
    return !display_.isEmpty();
  }
  ~Session() {
    for (QProcess* p : {&x_, &bus_}) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished();
    }
  }
  void into(QProcessEnvironment& env) const {
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  QString windowNames() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    into(env);
    return run("xwininfo", {"-root", "-tree"}, env, 10000).out;
  }

 private:
  QProcess x_, bus_;
  QString display_, address_;
};

}  // namespace

TEST_F(Installed, AMovedCopyStartsAndASecondStartOpensItsFileInTheFirst) {
  // Moved, not copied: nothing may lead back to where it was installed.
  const QString moved = dir_->filePath("moved/elsewhere");
  QDir().mkpath(dir_->filePath("moved"));
  ASSERT_TRUE(QDir().rename(prefix_, moved));
  struct Back {
    QString from, to;
    ~Back() { QDir().rename(from, to); }
  } back{moved, prefix_};
  const QString program = moved + "/bin/morvane";

  Result r = run(program, {"--version"});
  EXPECT_EQ(r.exitCode, 0) << text(r);
  EXPECT_TRUE(r.out.startsWith("Morvane ")) << text(r);

  Session session;
  QString why;
  if (!session.start(&why)) GTEST_SKIP() << why.toStdString();
  QProcessEnvironment env = desktop(moved);
  session.into(env);
  // The desktop's MIME database knows the documents, as the package's triggers make it.
  const QString mimeTool = QStandardPaths::findExecutable("update-mime-database");
  const bool mimeDatabase = !mimeTool.isEmpty() && run(mimeTool, {moved + "/share/mime"}, env).exitCode == 0;
  const auto before = snapshot(moved);

  const QString docs = dir_->filePath("opened");
  QDir().mkpath(docs);
  QFile::copy(fixture("Sample.morvane"), docs + "/Sample.morvane");
  QFile::copy(fixture("Sample.morvane"), docs + "/SampleTwin");
  // The second file is read by the OpenType plug-in: opening it shows the plug-ins were found.
  const QString font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  ASSERT_TRUE(QFile::exists(font)) << "fonts-dejavu-core is not installed";
  QFile::copy(font, docs + "/OtherFont.ttf");

  // Output goes to files: nothing reads a pipe while the test waits.
  const QString firstLog = dir_->filePath("first.log");
  auto log = [&] { QFile f(firstLog); return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string(); };
  QProcess first;
  first.setProcessEnvironment(env);
  first.setWorkingDirectory(docs);
  first.setStandardOutputFile(firstLog);
  first.setStandardErrorFile(firstLog, QIODevice::Append);
  first.start(program, {"Sample.morvane"});
  ASSERT_TRUE(first.waitForStarted());
  EXPECT_TRUE(waitFor([&] { return session.windowNames().contains("Sample"); }, 60000))
      << session.windowNames().toStdString() << log();

  QProcess second;
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(docs);
  second.start(program, {"OtherFont.ttf"});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(waitFor([&] { return session.windowNames().contains("OtherFont"); }, 60000))
      << session.windowNames().toStdString() << log();
  // A document without its extension is known by its first bytes.
  if (mimeDatabase) {
    second.start(program, {"SampleTwin"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return session.windowNames().contains("\"SampleTwin"); }, 60000))
        << session.windowNames().toStdString() << log();
  }
  EXPECT_FALSE(first.waitForFinished(0)) << "the first instance ended";
  // Both windows belong to one X client, the first process: ids share the client's base.
  const QString names = session.windowNames();
  const qint64 sampleWindow = windowId(names, "Sample.morvane"), otherWindow = windowId(names, "OtherFont.ttf");
  ASSERT_GT(sampleWindow, 0) << names.toStdString();
  ASSERT_GT(otherWindow, 0) << names.toStdString();
  EXPECT_EQ(sampleWindow >> 21, otherWindow >> 21) << names.toStdString();

  first.terminate();
  if (!first.waitForFinished(10000)) first.kill();
  first.waitForFinished();
  // Nothing was written under the prefix while it ran.
  EXPECT_EQ(snapshot(moved), before);
}
