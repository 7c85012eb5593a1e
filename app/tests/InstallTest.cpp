// Bringing code in from outside: Python modules through pip (a wheel the test writes, installed
// without a network and checked with Debian's interpreter), and plug-in bundles opened as
// documents, copied or linked into the Plugins folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "ShellTestSupport.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocumentController.h"
#include "app/install/VQInstallPluginDocument.h"
#include "app/install/VQModuleInstaller.h"
#include "app/python/PythonEngine.h"
#include "platform/Alert.h"

namespace {

// Writes a pure-Python wheel of one module with /usr/bin/python3's zipfile; answers its sha256.
QString writeWheel(const QString& folder, const QString& name, const QString& body) {
  // The file name follows the wheel pattern name-version-python-abi-platform, so "morvanetestmod"
  // gives morvanetestmod-1.0-py3-none-any.whl. Its name, version and tag must agree with the
  // METADATA and WHEEL entries written below.
  const QString wheel = QStringLiteral("%1/%2-1.0-py3-none-any.whl").arg(folder, name);
  QProcess python;
  // The path, name and body travel as arguments, so they need no quoting inside the script. With
  // -c, sys.argv[0] is "-c" itself, which is why the slice 1:4 picks exactly these three.
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, zipfile\n"
                               "path, name, body = sys.argv[1:4]\n"
                               "info = name + '-1.0.dist-info/'\n"
                               "with zipfile.ZipFile(path, 'w') as z:\n"
                               "    z.writestr(name + '/__init__.py', body)\n"
                               "    z.writestr(info + 'METADATA', 'Metadata-Version: 2.1\\nName: ' + name + '\\nVersion: 1.0\\n')\n"
                               "    z.writestr(info + 'WHEEL', 'Wheel-Version: 1.0\\nGenerator: test\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n')\n"
                               "    z.writestr(info + 'RECORD', '')\n"),
                wheel, name, body});
  // These checks are EXPECT and not ASSERT because a fatal gtest assertion needs a function
  // returning void, and this one has to answer a string.
  EXPECT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  QFile file(wheel);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  // The digest is taken from the finished archive on disk, since pip's --hash option compares the
  // bytes of the file it installs. The result is 64 lower-case hex digits, ready to follow
  // "sha256:".
  return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// Whether Debian's interpreter imports the module from the folder, and what it says.
QString importWithSystemPython(const QString& folder, const QString& name) {
  // Each call starts a new process, so a module imported by an earlier call cannot be answered
  // from sys.modules. A failing import writes its traceback to standard error and leaves standard
  // output empty, so the caller gets an empty string.
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import sys; sys.path.insert(0, sys.argv[1]); import %1; print(%1.WORD)").arg(name), folder});
  python.waitForFinished(30000);
  return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// Prepares options that let pip find one locally written wheel and nothing else. The tests add the
// requirement lines themselves, because those lines are what differs between them.
class ModuleInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so a machine without this
    // interpreter reports this line and not a confusing install error.
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/python3.11")).isExecutable());
    morvane::python::PythonEngine::instance().start({});
    wheel_ = writeWheel(wheels_.path(), QStringLiteral("morvanetestmod"), QStringLiteral("WORD = 'installed'\n"));
    // Nothing here creates the Python/site-packages folders below the temporary folder, so the
    // install starts with a target that does not exist yet.
    options_.target = target_.filePath(QStringLiteral("Python/site-packages"));
    // With --no-index pip asks no package index, and --find-links names the folder it searches
    // instead. Dropping the first would let a test reach out to the network.
    options_.extraArguments = {QStringLiteral("--no-index"), QStringLiteral("--find-links"), wheels_.path()};
    options_.importNames = {QStringLiteral("morvanetestmod")};
    options_.progress = [this](const QString& line) {
      progress_ << line;
      return true;
    };
  }
  QTemporaryDir wheels_, target_;
  // Holds the sha256 digest that writeWheel answers, not the path of the wheel.
  QString wheel_;
  morvane::install::ModuleInstallOptions options_;
  QStringList progress_;
};

TEST_F(ModuleInstallTest, AHashedWheelInstallsAndImports) {
  // The requirement pins both the version and the digest, so the wheel that SetUp wrote is the one
  // file that can satisfy it.
  options_.requirementLines = {QStringLiteral("morvanetestmod==1.0 --hash=sha256:%1").arg(wheel_)};
  const auto error = morvane::install::installModules(options_);
  ASSERT_FALSE(error) << error->localizedFailureReason().toStdString();
  EXPECT_EQ(importWithSystemPython(options_.target, "morvanetestmod"), "installed");
  EXPECT_FALSE(progress_.isEmpty());
  // The embedded interpreter imports it too (the installer checked; here it is asked again).
  if (morvane::python::PythonEngine::instance().isRunning())
    EXPECT_NO_THROW(morvane::python::PythonEngine::instance().execOrThrow(
        "import morvanetestmod\nassert morvanetestmod.WORD == 'installed'\n"));
  // Installing again replaces the copy: a new version of the wheel's contents wins.
  QFile::remove(QStringLiteral("%1/morvanetestmod-1.0-py3-none-any.whl").arg(wheels_.path()));
  // The new body changes the archive's bytes and with them its digest, so the requirement line has
  // to be rebuilt; the digest in wheel_ would no longer match the file in the folder.
  const QString second = writeWheel(wheels_.path(), QStringLiteral("morvanetestmod"), QStringLiteral("WORD = 'again'\n"));
  options_.requirementLines = {QStringLiteral("morvanetestmod==1.0 --hash=sha256:%1").arg(second)};
  // A running interpreter that has already imported the module keeps the old one in sys.modules,
  // where WORD is still 'installed'. The new contents are therefore judged below by a fresh
  // process.
  options_.importNames.clear();
  EXPECT_FALSE(morvane::install::installModules(options_));
  EXPECT_EQ(importWithSystemPython(options_.target, "morvanetestmod"), "again");
}

TEST_F(ModuleInstallTest, AWrongHashOrAMissingHashInstallsNothing) {
  // The first line has a digest of the right length, 64 hex digits, so it is refused for its value
  // and not its form. The second has no digest, and the third carries a second line inside one
  // list entry.
  for (const QString& line : {QStringLiteral("morvanetestmod==1.0 --hash=sha256:%1").arg(QString(64, QLatin1Char('0'))),
                              QStringLiteral("morvanetestmod==1.0"),
                              // A line break in the setting cannot smuggle in another option line.
                              QStringLiteral("morvanetestmod==1.0\n--no-deps")}) {
    options_.requirementLines = {line};
    const auto error = morvane::install::installModules(options_);
    ASSERT_TRUE(error) << line.toStdString();
    EXPECT_EQ(error->code(), 69178);
    EXPECT_EQ(error->domain(), "VQMorvaneDomain");
    EXPECT_EQ(error->localizedDescription(), "The modules could not be installed");
    // entryList answers an empty list for a folder that does not exist as well as for an empty
    // one, so the check holds whether or not the installer created the target before it refused.
    EXPECT_TRUE(QDir(options_.target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << line.toStdString();
  }
}

TEST_F(ModuleInstallTest, TheTimeLimitStopsTheChild) {
  options_.requirementLines = {QStringLiteral("x")};
  options_.timeLimitMs = 300;
  // A stand-in for pip that never ends.
  QTemporaryDir dir;
  const QString waiter = dir.filePath("wait");
  QFile f(waiter);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\nsleep 30\n");
  // The file must be closed before it is run: closing flushes the script to disk, and Linux
  // refuses to execute a file that is still open for writing.
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
  options_.python = waiter;
  QElapsedTimer clock;
  clock.start();
  const auto error = morvane::install::installModules(options_);
  ASSERT_TRUE(error);
  // The bound lies between the 300 ms limit and the script's 30 s sleep. It leaves room for a slow
  // machine, yet fails if the installer simply waits for the child to end.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_TRUE(error->localizedFailureReason().contains("longer than"));
}

// --- Plug-in bundles -----------------------------------------------------------------------------

class PluginInstallTest : public ::testing::Test {
 protected:
  // Redirects the data folder before asking for the Plugins path, because that path is derived
  // from XDG_DATA_HOME. The assertion then stops the test if the path still lies outside the
  // temporary folder, where installing would touch the user's own plug-ins.
  void SetUp() override {
    oldData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    plugins_ = VQInstallPluginDocument::applicationSupportFolder() + "/Plugins";
    ASSERT_TRUE(plugins_.startsWith(data_.path())) << plugins_.toStdString();
    bundle_ = source_.filePath("Work/Tools/Mine.morvanePlugin");
    QDir().mkpath(bundle_ + "/Contents/Resources");
    QFile info(bundle_ + "/Contents/Info.plist");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("<plist><dict/></plist>");
    info.close();
    // The link's target is the relative name "Info.plist", resolved from the link's own folder. A
    // copy that keeps the link as a link therefore points at the copied file, not back into the
    // source.
    QFile::link("Info.plist", bundle_ + "/Contents/Link.plist");
  }
  void TearDown() override {
    // qgetenv answers a null array for an unset variable and a non-null one for a variable set to
    // nothing, so both states are put back as they were.
    if (oldData_.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData_);
  }
  // Opens the bundle as the Open command does; answers the error, empty on success.
  QString open(const QString& path) {
    // The controller is looked up once per process and kept for the later tests. One that already
    // exists is reused, and a new one is installed if there is none of this type.
    static VQDocumentController* controller = [] {
      auto* existing = qobject_cast<VQDocumentController*>(platform::DocumentController::sharedDocumentController());
      return existing ? existing : VQDocumentController::install(nullptr);
    }();
    QString failure;
    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true,
                                             [&](platform::Document*, bool, const platform::Error& e) {
                                               failure = e.isNull() ? QString() : e.localizedDescription();
                                             });
    // The callback writes to the local variable by reference, so pending events are handled here,
    // while that variable still exists, and before its value is returned.
    shelltest::drainEvents();
    return failure;
  }
  QTemporaryDir data_, source_;
  QByteArray oldData_;
  QString plugins_, bundle_;
};

TEST_F(PluginInstallTest, OpeningABundleCopiesItIntoPlugins) {
  shelltest::AlertCapture alerts;
  EXPECT_EQ(open(bundle_), "");
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0].messageText(), "Install Plugin");
  const QString installed = plugins_ + "/Mine.morvanePlugin";
  EXPECT_TRUE(QFileInfo(installed + "/Contents/Info.plist").isFile());
  EXPECT_FALSE(QFileInfo(installed).isSymLink());
  // Shows that the copy keeps a symbolic link as a link and does not replace it with the contents
  // of the target.
  EXPECT_TRUE(QFileInfo(installed + "/Contents/Link.plist").isSymLink());

  // Already installed: "Cancel" at the second question leaves it untouched.
  QFile marker(installed + "/Contents/Resources/marker");
  // The marker exists in the installed copy and not in the source bundle, so its presence tells
  // later whether the installed folder was left alone or replaced.
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  int question = 0;
  // The first question, whether to install, gets the first button; the second, about the existing
  // copy, gets the second button. The responder refers to a local counter, so it must not stay set
  // after this test; the one it displaced is kept for the end.
  auto previous = platform::Alert::setTestResponder([&](platform::Alert&) {
    return ++question == 1 ? platform::Alert::FirstButtonReturn : platform::Alert::SecondButtonReturn;
  });
  EXPECT_EQ(open(bundle_), "");
  EXPECT_EQ(question, 2);
  EXPECT_TRUE(QFile::exists(installed + "/Contents/Resources/marker"));
  // "Replace" puts a fresh copy there.
  platform::Alert::setTestResponder([](platform::Alert&) { return platform::Alert::FirstButtonReturn; });
  EXPECT_EQ(open(bundle_), "");
  EXPECT_FALSE(QFile::exists(installed + "/Contents/Resources/marker"));
  // The installed copy opened over itself is refused, and stays.
  EXPECT_FALSE(open(installed).isEmpty());
  EXPECT_TRUE(QFileInfo(installed + "/Contents/Info.plist").isFile());
  platform::Alert::setTestResponder(previous);
}

TEST_F(PluginInstallTest, ABundleInAWorkingCopyMayBeLinked) {
  QDir().mkpath(source_.filePath("Work/.git"));  // two levels above the bundle's folder
  EXPECT_TRUE(VQInstallPluginDocument::fileIsInRepository(bundle_));
  // No folder on this path exists, so the search for a repository also has to cope with missing
  // parents and still answer false.
  EXPECT_FALSE(VQInstallPluginDocument::fileIsInRepository(data_.filePath("a/b/c/d/x.morvanePlugin")));
  shelltest::AlertCapture alerts;  // "Install", then "Alias"
  EXPECT_EQ(open(bundle_), "");
  ASSERT_EQ(alerts.seen.size(), 2u);
  EXPECT_EQ(alerts.seen[1].messageText(), "The plugin appears to be in a git repository.");
  const QFileInfo link(plugins_ + "/Mine.morvanePlugin");
  EXPECT_TRUE(link.isSymLink());
  // The link must name the bundle by its absolute path; a relative target would be resolved from
  // the Plugins folder.
  EXPECT_EQ(link.symLinkTarget(), QFileInfo(bundle_).absoluteFilePath());
  // Reinstalling over the link replaces the link, not the bundle it points to.
  EXPECT_EQ(open(bundle_), "");
  // If removing the old entry followed the link, the files of the source bundle would be gone, so
  // the source is checked and not the installed path.
  EXPECT_TRUE(QFileInfo(bundle_ + "/Contents/Info.plist").isFile());
}

TEST_F(PluginInstallTest, CancellingInstallsNothing) {
  shelltest::AlertCapture alerts;
  alerts.answer = platform::Alert::SecondButtonReturn;
  EXPECT_EQ(open(bundle_), "");
  EXPECT_FALSE(QFileInfo::exists(plugins_ + "/Mine.morvanePlugin"));
}

}  // namespace
