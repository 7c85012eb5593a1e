// Font documents: a new font, the three reading routes, types and the controller, native saving
// with the window state beside the font, autosave timing, locked files, revert, watching, and the
// window-facing accessors and error recovery.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include "app/VQWindow.h"
#include "app/document/VQDisplayState.h"
#include "app/document/VQDocument.h"
#include "app/document/VQDocumentController.h"
#include "app/document/VQDocumentWindow.h"
#include "core/model/VQFontCoding.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/format/DocumentFormat.h"
#include "core/model/VQFont.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Alert.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

using platform::Error;
using platform::SaveOperation;

namespace {

const QString kNative = QString::fromLatin1(VQDocument::kNativeType);

QByteArray vqformat_bytes(const VQFont& f) { return vqformat::writeDocumentBytes(f); }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void spin(int ms) { waitFor([] { return false; }, ms); }

bool writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Runs Debian's Python on a script; the output, or nothing when Python is not there.
std::optional<QString> python(const QString& script, const QStringList& args) {
  if (!QFileInfo::exists("/usr/bin/python3")) return std::nullopt;
  QProcess p;
  p.start("/usr/bin/python3", QStringList{"-c", script} + args);
  if (!p.waitForFinished(30000)) return std::nullopt;
  const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return out;
}

// Ids are fixed so that two saves of equal fonts give equal bytes.
std::shared_ptr<VQFont> fontWith(const QString& family, int vezozu) {
  auto f = std::make_shared<VQFont>();
  f->setFamilyName(family);
  f->fontMasterAtIndex(0)->setId("master-1");
  for (int i = 0; i < vezozu; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i));
    g->setId(QStringLiteral("id-%1").arg(i));
    f->addGlyph(std::move(g));
  }
  return f;
}

// A file-format plug-in whose reading and writing the test decides.
class FakeFormat : public MorvaneFileFormat {
 public:
  std::function<std::shared_ptr<VQFont>(const QUrl&, const QString&, Error*)> read;
  std::function<bool(VQFont*, const QUrl&, Error*)> write;
  QString name = QStringLiteral("Fake");
  bool writeFont(VQFont*, Error*) override { return false; }
  bool writeFont(VQFont* font, const QUrl& url, Error* error) override { return write ? write(font, url, error) : false; }
  std::shared_ptr<VQFont> fontFromURL(const QUrl& url, const QString& type, Error* error) override {
    return read ? read(url, type, error) : nullptr;
  }
  QWidget* progressWindow() override { return nullptr; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return name; }
  QWidget* exportSettingsView() override { return nullptr; }
  std::shared_ptr<VQFont> font() const override { return nullptr; }
  void setFont(std::shared_ptr<VQFont>) override {}
  quint64 groupID() const override { return 0; }
  QString toolbarTitle() const override { return name; }
  QString toolbarIconName() const override { return name; }
};

struct TypeEntry {
  QString role;
  QVariantList types;
};

QVariantMap infoWith(const std::vector<TypeEntry>& entries) {
  QVariantList list;
  for (const auto& e : entries)
    list << QVariantMap{{"CFBundleTypeRole", e.role}, {"LSItemContentTypes", e.types}};
  return {{"CFBundleDocumentTypes", list}};
}

// Installs plug-ins for the scope of a test.
struct Plugins {
  std::vector<VQDocument::FileFormatEntry> entries;
  VQDocument::FileFormatSource previous;
  std::vector<std::string> made;
  Plugins() {
    previous = VQDocument::setFileFormatSource([this] { return entries; });
  }
  ~Plugins() { VQDocument::setFileFormatSource(previous); }
  std::shared_ptr<FakeFormat> add(const QVariantMap& info, const QString& name = QStringLiteral("Fake")) {
    auto format = std::make_shared<FakeFormat>();
    format->name = name;
    entries.push_back({info, [this, format] {
                         made.push_back(format->name.toStdString());
                         return std::static_pointer_cast<MorvaneFileFormat>(format);
                       }});
    return format;
  }
};

// A window controller that records what the document asks of it.
class RecordingWindow : public VQDocumentWindow {
 public:
  QStringList strings;
  QVariantList restoredStrings;
  int decoded = 0;
  std::vector<int> fontInfoTabs;
  int tabs = 1;
  QStringList displayStrings() const override { return strings; }
  void restoreDisplayStrings(const QVariantList& s) override { restoredStrings = s; }
  void window_willEncodeRestorableState(platform::Window*, platform::KeyedArchiver& coder) override {
    coder.encodeInt(2, QStringLiteral("VQSelectedTab"));
  }
  void window_didDecodeRestorableState(platform::Window*, platform::KeyedUnarchiver&) override { ++decoded; }
  int countOfTabItems() const override { return tabs; }
  void showFontInfoWindowWithTabSelected(int tab) override { fontInfoTabs.push_back(tab); }
};

struct WindowFactory {
  VQDocumentWindowFactory previous;
  RecordingWindow* last = nullptr;
  explicit WindowFactory(bool recording = true) {
    if (recording)
      previous = setDocumentWindowFactory([this](VQDocument*) {
        auto w = std::make_unique<RecordingWindow>();
        last = w.get();
        return w;
      });
    else
      previous = setDocumentWindowFactory({});
  }
  ~WindowFactory() { setDocumentWindowFactory(previous); }
};

struct AlertAnswers {
  platform::Alert::Responder previous;
  std::vector<QString> seen;
  int answer = platform::Alert::FirstButtonReturn;
  AlertAnswers() {
    previous = platform::Alert::setTestResponder([this](platform::Alert& a) {
      seen.push_back(a.informativeText());
      return answer;
    });
  }
  ~AlertAnswers() { platform::Alert::setTestResponder(previous); }
};

VQDocumentController& controller() {
  static VQDocumentController* c = [] {
    auto* existing = qobject_cast<VQDocumentController*>(platform::DocumentController::sharedDocumentController());
    return existing ? existing : VQDocumentController::install(nullptr);
  }();
  return *c;
}

class FontDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(&controller(), nullptr);
    controller().setAutosavingDelay(VQDocument::kAutosaveDelay);
    platform::UserDefaults::standard().setBool(true, "VQDisableVersionsinLion");
  }
  void TearDown() override {
    for (auto* d : controller().documents()) d->close();
    platform::UserDefaults::standard().removeObjectForKey("VQDisableVersionsinLion");
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // A native file of the font, saved by the core.
  QString nativeFile(const std::shared_ptr<VQFont>& font, const QString& name) {
    const QString p = path(name);
    EXPECT_TRUE(font->saveToURL(p));
    return p;
  }
  std::shared_ptr<VQDocument> open(const QString& p, const QString& type, Error* error = nullptr) {
    return std::dynamic_pointer_cast<VQDocument>(controller().makeDocumentWithContentsOfURL(p, type, error));
  }
  QTemporaryDir dir;
};

// ---------------------------------------------------------------------------------------------
// A new font

TEST_F(FontDocumentTest, NewFontHasTheBasicLatinSetInOrder) {
  VQDocument doc;
  ASSERT_TRUE(doc.initWithType(kNative));
  VQFont* f = doc.font();
  ASSERT_EQ(f->countOfVezozu(), 66u);
  QStringList names;
  for (const auto& g : f->vezozu()) names << g->name();
  EXPECT_EQ(names.mid(0, 3), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(names.mid(26, 2), (QStringList{"a", "b"}));
  EXPECT_EQ(names.mid(52), (QStringList{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                                        "zero", "period", "comma", "hyphen", "space"}));
  struct Case {
    const char* name;
    const char* unicode;
  };
  for (const Case& c : {Case{"A", "0041"}, Case{"z", "007A"}, Case{"zero", "0030"}, Case{"hyphen", "002D"},
                        Case{"space", "0020"}}) {
    VQGlyph* g = f->glyphForName(c.name);
    ASSERT_NE(g, nullptr) << c.name;
    EXPECT_EQ(g->unicode(), c.unicode) << c.name;
    EXPECT_NE(g->existingLayerForKey(f->fontMasterAtIndex(0)->id()), nullptr) << c.name;
    EXPECT_FALSE(g->undoManager()->canUndo());
  }
  EXPECT_EQ(f->familyName(), "New Font");
  EXPECT_EQ(f->parent(), &doc);
  EXPECT_FALSE(doc.undoManager()->canUndo());
  EXPECT_TRUE(doc.undoManager()->isUndoRegistrationEnabled());
  EXPECT_TRUE(f->isUpdateInterfaceEnabled());
  EXPECT_FALSE(doc.isDocumentEdited());
}

TEST_F(FontDocumentTest, UntitledDisplayNameIsFamilyAndSoleInstance) {
  VQDocument doc;
  doc.font()->setFamilyName("Sans");
  auto bold = std::make_unique<VQInstance>();
  bold->setName("Bold");
  doc.font()->addInstance(std::move(bold));
  EXPECT_EQ(doc.displayName(), "Sans-Bold");
  doc.font()->addInstance(std::make_unique<VQInstance>());
  EXPECT_EQ(doc.displayName(), "Sans");
  doc.setFileURL(path("Some.morvane"));
  EXPECT_EQ(doc.displayName(), "Some.morvane");
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(FontDocumentTest, NativeRouteReadsTheFontAndCorrectsTheTypeByExtension) {
  auto font = fontWith("Native", 3);
  font->setAppVersion("2");
  font->setDisplayStrings({"abc", "xyz"});
  struct Case {
    const char* name;
    const char* type;
  };
  for (const Case& c : {Case{"a.morvane", "com.kestrova.morvane"}, Case{"b.OTF", "public.opentype-font"},
                        Case{"c.pfb", "com.adobe.postscript-pfb-font"}, Case{"d.Pfa", "com.adobe.postscript-pfa-font"},
                        Case{"e.ufo", "org.unifiedfontobject.ufo"}}) {
    SCOPED_TRACE(c.name);
    Error e;
    auto doc = open(nativeFile(font, c.name), kNative, &e);
    ASSERT_TRUE(doc) << e.toString().toStdString();
    EXPECT_EQ(doc->fileType(), c.type);
    EXPECT_EQ(doc->font()->familyName(), "Native");
    EXPECT_EQ(doc->font()->countOfVezozu(), 3u);
    EXPECT_EQ(doc->font()->parent(), doc.get());
    EXPECT_EQ(doc->importedVersion(), "2");
    EXPECT_EQ(doc->heldDisplayStrings(), (QStringList{"abc", "xyz"}));
    EXPECT_TRUE(doc->font()->isUpdateInterfaceEnabled());  // stopped while reading, enabled after
    EXPECT_TRUE(doc->undoManager()->isUndoRegistrationEnabled());
    // Only a UFO is watched, from the next turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->isWatchingFile(), QString(c.name).endsWith(".ufo"));
  }
}

TEST_F(FontDocumentTest, NativeRouteFailsCleanly) {
  const QString p = path("broken.morvane");
  ASSERT_TRUE(writeAll(p, "{\nfamilyName = \"half"));
  VQDocument doc;
  doc.setFileURL(p);
  Error e;
  EXPECT_FALSE(doc.readFromURL(p, kNative, &e));
  EXPECT_FALSE(e.isNull());
  EXPECT_TRUE(doc.undoManager()->isUndoRegistrationEnabled());
  EXPECT_EQ(doc.font()->countOfVezozu(), 0u);  // no half-read font
  EXPECT_FALSE(open(p, kNative));
}

TEST_F(FontDocumentTest, ArchiveRouteReadsTheFontKey) {
  auto font = fontWith("Archived", 4);
  Error e;
  const QByteArray data = VQFontCoding::archivedFont(font, &e);
  ASSERT_FALSE(data.isEmpty()) << e.toString().toStdString();
  const QString p = path("font.morvanearchiv");
  ASSERT_TRUE(writeAll(p, data));
  // An outside reader sees a keyed archive whose "Font" is an object of class VQFont.
  if (auto out = python(R"(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
objs = a['$objects']
font = objs[a['$top']['Font'].data]
print(a['$archiver'], objs[font['$class'].data]['$classname'])
)", {p}))
    EXPECT_EQ(*out, "NSKeyedArchiver VQFont");

  auto doc = open(p, QString::fromLatin1(VQDocument::kArchiveType), &e);
  ASSERT_TRUE(doc) << e.toString().toStdString();
  EXPECT_EQ(doc->font()->familyName(), "Archived");
  EXPECT_EQ(doc->font()->countOfVezozu(), 4u);
  EXPECT_FALSE(doc->displayState());
}

TEST_F(FontDocumentTest, ArchiveRouteRefusesBadArchives) {
  // Not an archive; an archive without "Font"; "Font" of a class that is not allowed.
  platform::KeyedArchiver noFont;
  noFont.encodeObject(QVariant(QStringLiteral("text")), "Other");
  noFont.finishEncoding();
  const QByteArray wrongClass = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>$archiver</key><string>NSKeyedArchiver</string>
<key>$version</key><integer>100000</integer>
<key>$top</key><dict><key>Font</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
<key>$objects</key><array><string>$null</string>
<dict><key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>
<dict><key>$classname</key><string>NSURL</string><key>$classes</key><array><string>NSURL</string></array></dict>
</array></dict></plist>)");
  int i = 0;
  for (const QByteArray& data : {QByteArray("not an archive at all"), noFont.encodedData(), wrongClass}) {
    SCOPED_TRACE(i);
    const QString p = path(QStringLiteral("bad%1.morvanearchiv").arg(i++));
    ASSERT_TRUE(writeAll(p, data));
    VQDocument doc;
    Error e;
    EXPECT_FALSE(doc.readFromURL(p, QString::fromLatin1(VQDocument::kArchiveType), &e));
    EXPECT_EQ(e.domain(), VQDocument::kErrorDomain);
    EXPECT_EQ(e.code(), 103);
    EXPECT_EQ(e.localizedDescription(), "Error while reading the document.");
  }
}

TEST_F(FontDocumentTest, PluginRouteFindsTheFirstEditorOrViewerListingTheType) {
  Plugins plugins;
  auto exporter = plugins.add(infoWith({{"Exporter", {"com.test.font"}}}), "Exporter");
  auto viewer = plugins.add(infoWith({{"Viewer", {QVariant(7), "COM.Test.Font"}}}), "Viewer");
  auto later = plugins.add(infoWith({{"Editor", {"com.test.font"}}}), "Later");
  exporter->read = later->read = [](const QUrl&, const QString&, Error*) { return fontWith("wrong", 1); };
  QString askedType;
  viewer->read = [&](const QUrl& url, const QString& type, Error*) {
    askedType = type;
    auto f = fontWith(QFileInfo(url.toLocalFile()).fileName(), 2);
    f->setAppVersion("7");
    return f;
  };
  const QString p = path("x.test");
  ASSERT_TRUE(writeAll(p, "x"));
  VQDocument doc;
  Error e;
  ASSERT_TRUE(doc.readFromURL(p, "com.test.font", &e)) << e.toString().toStdString();
  EXPECT_EQ(plugins.made, std::vector<std::string>{"Viewer"});
  EXPECT_EQ(askedType, "com.test.font");
  EXPECT_EQ(doc.font()->familyName(), "x.test");
  EXPECT_EQ(doc.font()->parent(), &doc);
  EXPECT_EQ(doc.importedVersion(), "7");
  EXPECT_TRUE(e.isNull());
}

TEST_F(FontDocumentTest, PluginRouteErrors) {
  Plugins plugins;
  auto format = plugins.add(infoWith({{"Editor", {"com.test.font"}}}), "Tester");
  const QString p = path("y.test");
  ASSERT_TRUE(writeAll(p, "y"));
  struct Case {
    const char* what;
    QString type;
    std::function<std::shared_ptr<VQFont>(const QUrl&, const QString&, Error*)> read;
    qint64 code;
    QString text;  // in the description or failure reason
  };
  const std::vector<Case> cases = {
      {"no plug-in lists the type", "com.other.font", nullptr, 105, "No Plugin was found to open the file! (com.other.font)"},
      {"plug-in answers nothing", "com.test.font", [](const QUrl&, const QString&, Error*) { return nullptr; }, 104,
       "A Plugin did not properly read the file. Tester"},
      {"plug-in throws", "com.test.font",
       [](const QUrl&, const QString&, Error*) -> std::shared_ptr<VQFont> {
         throw platform::Exception("Broken", "bad table");
       },
       104, "bad table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    format->read = c.read;
    VQDocument doc;
    Error e;
    EXPECT_FALSE(doc.readFromURL(p, c.type, &e));
    EXPECT_EQ(e.domain(), VQDocument::kErrorDomain);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_TRUE((e.localizedDescription() + e.localizedFailureReason()).contains(c.text))
        << e.localizedDescription().toStdString() << " / " << e.localizedFailureReason().toStdString();
  }
  // The plug-in's own error stays as it set it.
  format->read = [](const QUrl&, const QString&, Error* e) -> std::shared_ptr<VQFont> {
    platform::setError(e, "Plugin", 9, "own words");
    return nullptr;
  };
  VQDocument doc;
  Error e;
  EXPECT_FALSE(doc.readFromURL(p, "com.test.font", &e));
  EXPECT_EQ(e.code(), 9);
}

TEST_F(FontDocumentTest, LargeFontsRaiseTheAutosaveDelay) {
  struct Case {
    int vezozu;
    double delay;
  };
  for (const Case& c : {Case{10000, 8}, Case{10001, 16}}) {
    SCOPED_TRACE(c.vezozu);
    controller().setAutosavingDelay(8);
    auto doc = open(nativeFile(fontWith("Big", c.vezozu), QStringLiteral("big%1.morvane").arg(c.vezozu)), kNative);
    ASSERT_TRUE(doc);
    EXPECT_EQ(controller().autosavingDelay(), c.delay);
    doc->font()->setFamilyName("Changed");
    doc->updateChangeCount(platform::ChangeDone);
    EXPECT_EQ(doc->scheduledAutosaveInterval(), int(c.delay * 1000));
  }
}

// ---------------------------------------------------------------------------------------------
// Types and the controller

TEST_F(FontDocumentTest, TypesComeFromThePluginsRoles) {
  {
    Plugins none;
    EXPECT_EQ(VQDocument::readableTypes(), QStringList{kNative});
    EXPECT_EQ(VQDocument::writableTypes(), QStringList{kNative});
  }
  Plugins plugins;
  plugins.add(infoWith({{"Viewer", {"t.view"}}, {"Exporter", {"t.export", "t.both"}}}));
  plugins.add(infoWith({{"Editor", {"t.edit", "t.both", "com.kestrova.morvane"}}}));
  const QStringList readable = VQDocument::readableTypes();
  EXPECT_EQ(QSet<QString>(readable.begin(), readable.end()),
            (QSet<QString>{kNative, "t.view", "t.edit", "t.both"}));
  EXPECT_EQ(readable.size(), 4);
  EXPECT_EQ(VQDocument::writableTypes(), (QStringList{kNative, "t.export", "t.both", "t.edit"}));

  struct Case {
    const char* type;
    bool native, concurrent;
  };
  for (const Case& c : {Case{"com.kestrova.morvane", true, true}, Case{"org.unifiedfontobject.ufo", true, false},
                        Case{"public.opentype-font", false, true}, Case{"public.truetype-ttf-font", false, true},
                        Case{"com.kestrova.morvaneArchiv", false, false}}) {
    EXPECT_EQ(VQDocument::isNativeType(c.type), c.native) << c.type;
    EXPECT_EQ(VQDocument::canConcurrentlyReadDocumentsOfType(c.type), c.concurrent) << c.type;
  }
}

TEST_F(FontDocumentTest, AutosavingFileTypeFollowsTheInPlaceSetting) {
  VQDocument doc;
  struct Case {
    bool disableVersions;
    const char* type;
    const char* autosaving;
  };
  for (const Case& c : {Case{true, "org.unifiedfontobject.ufo", "com.kestrova.morvane"},
                        Case{false, "org.unifiedfontobject.ufo", "org.unifiedfontobject.ufo"},
                        Case{false, "public.opentype-font", "com.kestrova.morvane"}}) {
    platform::UserDefaults::standard().setBool(c.disableVersions, "VQDisableVersionsinLion");
    doc.setFileType(c.type);
    EXPECT_EQ(doc.autosavesInPlace(), !c.disableVersions);
    EXPECT_EQ(doc.autosavingFileType(), c.autosaving) << c.type;
  }
}

TEST_F(FontDocumentTest, ControllerAddsPluginDocumentClasses) {
  VQDocumentController c;  // not the shared one
  platform::ClassRegistry::shared().registerClass("VQTestPluginDocument", [] { return std::make_shared<VQDocument>(); });
  c.setPluginFileTypesSource([] {
    return QMap<QString, QString>{{"t.project", "VQTestPluginDocument"}, {"t.missing", "VQNoSuchDocument"}};
  });
  EXPECT_EQ(c.documentClassNames().count("VQDocument"), 1);
  EXPECT_TRUE(c.documentClassNames().contains("VQTestPluginDocument"));
  EXPECT_EQ(c.documentClassForType(kNative).name, "VQDocument");
  EXPECT_EQ(c.documentClassForType("t.project").name, "VQTestPluginDocument");
  EXPECT_FALSE(c.documentClassForType("t.missing").factory);
  EXPECT_FALSE(c.documentClassForType("t.unknown").factory);
  EXPECT_TRUE(c.openableTypes().contains("t.project"));
  EXPECT_TRUE(c.openableTypes().contains(kNative));
}

TEST_F(FontDocumentTest, ControllerOpensATildePathBelowHome) {
  // The home folder is the test's own private one.
  const QString homeFile = QDir::homePath() + "/morvane-tilde-test.morvane";
  ASSERT_TRUE(fontWith("Home", 1)->saveToURL(homeFile));
  platform::Document* opened = nullptr;
  Error error;
  QUrl url;
  url.setScheme("file");
  url.setPath("~/morvane-tilde-test.morvane");
  controller().openDocumentWithContentsOfURL(url, false, [&](platform::Document* d, bool, const Error& e) {
    opened = d;
    error = e;
  });
  QFile::remove(homeFile);
  ASSERT_NE(opened, nullptr) << error.toString().toStdString();
  EXPECT_EQ(opened->fileURL(), homeFile);
  EXPECT_EQ(static_cast<VQDocument*>(opened)->font()->familyName(), "Home");
}

TEST_F(FontDocumentTest, OpeningByTheControllerShowsAWindowWithTheVezozu) {
  WindowFactory plain(false);
  const QString sample =
      qEnvironmentVariable("MORVANE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/Sample.morvane");
  ASSERT_TRUE(QFileInfo::exists(sample));
  platform::Document* opened = nullptr;
  controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(sample), true,
                                             [&](platform::Document* d, bool, const Error&) { opened = d; });
  auto* doc = dynamic_cast<VQDocument*>(opened);
  ASSERT_NE(doc, nullptr);
  auto* window = dynamic_cast<VQPlainDocumentWindow*>(doc->windowController());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->window()->windowTitle().startsWith("Sample.morvane"));
  EXPECT_EQ(window->list()->count(), int(doc->font()->countOfVezozu()));
  EXPECT_GT(window->list()->count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(FontDocumentTest, NativeSaveStoresVersionStringsAndWindowState) {
  WindowFactory windows;
  VQDocument doc;
  doc.initWithType(kNative);
  doc.makeWindowControllers();
  ASSERT_NE(windows.last, nullptr);
  windows.last->strings = {"Hamburg", "nn"};
  const QString p = path("saved.morvane");
  int savedNotes = 0;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "VQDocumentWasSavedSuccessfully", &doc, [&](const platform::Notification&) { ++savedNotes; });
  Error e;
  ASSERT_TRUE(doc.saveToURL(p, kNative, SaveOperation::SaveAs, &e)) << e.toString().toStdString();
  EXPECT_EQ(doc.fileURL(), p);
  EXPECT_TRUE(doc.saveToURL().isEmpty());
  auto back = VQFont::initWithURL(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->appVersion(), VQDocument::applicationBuildNumber());
  EXPECT_EQ(back->displayStrings(), (QStringList{"Hamburg", "nn"}));
  EXPECT_EQ(back->countOfVezozu(), 66u);
  // The attribute, as an outside reader sees it.
  if (auto out = python(R"(
import os, plistlib, sys
a = plistlib.loads(os.getxattr(sys.argv[1], 'user.com.brenvold.UIStore'))
print(a['$archiver'], sorted(a['$top']), a['$top']['VQSelectedTab'])
)", {p}))
    EXPECT_EQ(*out, "NSKeyedArchiver ['VQSelectedTab'] 2");
  EXPECT_TRUE(waitFor([&] { return savedNotes == 1; }, 2000));

  // An autosave does not announce itself.
  doc.font()->setFamilyName("Again");
  doc.updateChangeCount(platform::ChangeDone);
  ASSERT_TRUE(doc.saveToURL(p, kNative, SaveOperation::AutosaveInPlace, nullptr));
  spin(300);
  EXPECT_EQ(savedNotes, 1);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FontDocumentTest, SavingWithoutAWindowWritesAnEmptyStateAndKeepsTheStrings) {
  auto font = fontWith("Headless", 2);
  font->setDisplayStrings({"kept"});
  auto doc = open(nativeFile(font, "headless.morvane"), kNative);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->saveDocument(nullptr));
  EXPECT_EQ(VQFont::initWithURL(doc->fileURL())->displayStrings(), QStringList{"kept"});
  if (auto out = python(R"(
import os, plistlib, sys
a = plistlib.loads(os.getxattr(sys.argv[1], 'user.com.brenvold.UIStore'))
print(a['$archiver'], len(a['$top']))
)", {doc->fileURL()}))
    EXPECT_EQ(*out, "NSKeyedArchiver 0");
}

TEST_F(FontDocumentTest, FailedPluginSaveLeavesTheOldFileAndReports) {
  Plugins plugins;
  auto format = plugins.add(infoWith({{"Editor", {"t.half", "t.second"}}}));
  format->write = [](VQFont*, const QUrl& url, Error* e) {
    QFile f(url.toLocalFile());
    f.open(QIODevice::WriteOnly);
    f.write("half a fo");
    return platform::setError(e, "Plugin", 28, "No space left on device");
  };
  const QString p = path("old.half");
  ASSERT_TRUE(writeAll(p, "the complete old font"));
  VQDocument doc;
  doc.setFileURL(p);
  doc.setFileType("t.half");
  Error e;
  EXPECT_FALSE(doc.saveDocument(&e));
  EXPECT_EQ(e.code(), 28);
  EXPECT_EQ(readAll(p), "the complete old font");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"old.half"});

  // Only the first content type of the first entry is a writer's type; no error record otherwise.
  Error none;
  EXPECT_FALSE(doc.saveToURL(path("new.second"), "t.second", SaveOperation::SaveTo, &none));
  EXPECT_FALSE(QFileInfo::exists(path("new.second")));

  // A plug-in that throws becomes an error with code 1.
  format->write = [](VQFont*, const QUrl&, Error*) -> bool { throw platform::Exception("Oops", "writer broke"); };
  Error thrown;
  EXPECT_FALSE(doc.saveDocument(&thrown));
  EXPECT_EQ(thrown.code(), 1);
  EXPECT_TRUE(thrown.localizedDescription().contains("writer broke"));
  EXPECT_EQ(readAll(p), "the complete old font");
}

TEST_F(FontDocumentTest, LockedFilesAreNotMarkedChangedNorOverwritten) {
  const QString p = nativeFile(fontWith("Locked", 1), "locked.morvane");
  QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  const QByteArray before = readAll(p);
  auto doc = open(p, kNative);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->isLocked());
  Error silent;
  EXPECT_FALSE(doc->checkAutosavingSafetyAndReturnError(&silent));
  EXPECT_TRUE(silent.isNull());
  doc->updateChangeCount(platform::ChangeDone);
  EXPECT_FALSE(doc->isDocumentEdited());
  EXPECT_FALSE(doc->hasAutosaveScheduled());
  EXPECT_FALSE(doc->saveDocument(nullptr));
  EXPECT_EQ(readAll(p), before);
}

TEST_F(FontDocumentTest, ImportedFontsAreRefusedInPlaceAutosaveAndOfferDuplicate) {
  Plugins plugins;
  auto format = plugins.add(infoWith({{"Editor", {"public.opentype-font"}}}));
  format->read = [](const QUrl&, const QString&, Error*) { return fontWith("Imported", 2); };
  const QString p = path("imported.otf");
  ASSERT_TRUE(writeAll(p, "OTTO"));
  auto doc = open(p, "public.opentype-font");
  ASSERT_TRUE(doc);
  controller().addDocument(doc);

  // Autosave in place switched off (the default): edits count.
  doc->updateChangeCount(platform::ChangeDone);
  EXPECT_TRUE(doc->isDocumentEdited());
  doc->updateChangeCount(platform::ChangeCleared);

  platform::UserDefaults::standard().setBool(false, "VQDisableVersionsinLion");
  Error e;
  EXPECT_FALSE(doc->checkAutosavingSafetyAndReturnError(&e));
  EXPECT_EQ(e.domain(), VQDocument::kErrorDomain);
  EXPECT_EQ(e.code(), 11234);
  EXPECT_EQ(e.localizedDescription(), "The file “imported.otf” is locked.");
  EXPECT_EQ(e.localizedRecoverySuggestion(), "If you want to make changes to this document, click Duplicate.");
  EXPECT_EQ(e.localizedRecoveryOptions(), (QStringList{"OK", "Duplicate"}));
  EXPECT_EQ(e.filePath(), p);
  doc->updateChangeCount(platform::ChangeDone);
  EXPECT_FALSE(doc->isDocumentEdited());

  // "Duplicate" makes an untitled copy in the native format; recovery still answers no.
  ASSERT_TRUE(e.recoveryAttempter());
  const size_t before = controller().documents().size();
  EXPECT_FALSE(e.recoveryAttempter()->attemptRecoveryFromError(e, 1));
  ASSERT_EQ(controller().documents().size(), before + 1);
  auto* copy = dynamic_cast<VQDocument*>(controller().documents().back());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->fileURL().isEmpty());
  EXPECT_EQ(copy->fileType(), kNative);
  EXPECT_EQ(copy->font()->familyName(), "Imported");
  EXPECT_FALSE(doc->isAutosaving());
}

TEST_F(FontDocumentTest, RevertReadsTheSavedFontAgain) {
  WindowFactory windows;
  auto doc = open(nativeFile(fontWith("Saved", 2), "revert.morvane"), kNative);
  ASSERT_TRUE(doc);
  doc->font()->setFamilyName("Edited");
  doc->updateChangeCount(platform::ChangeDone);
  ASSERT_TRUE(doc->revertDocumentToSaved(nullptr));
  EXPECT_EQ(doc->font()->familyName(), "Saved");
  EXPECT_FALSE(doc->isDocumentEdited());
  EXPECT_EQ(doc->font()->parent(), doc.get());
}

TEST_F(FontDocumentTest, WatchedUfoOffersToReloadChangedEntries) {
  Plugins plugins;
  auto format = plugins.add(infoWith({{"Editor", {"org.unifiedfontobject.ufo"}}}));
  int reads = 0;
  format->read = [&](const QUrl&, const QString&, Error*) { return fontWith(QStringLiteral("v%1").arg(++reads), 1); };
  const QString ufo = path("Font.ufo");
  ASSERT_TRUE(QDir().mkpath(ufo));
  ASSERT_TRUE(writeAll(ufo + "/metainfo.plist", "x"));
  {
    QFile old(ufo + "/metainfo.plist");
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
  }
  auto doc = open(ufo, "org.unifiedfontobject.ufo");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(waitFor([&] { return doc->isWatchingFile(); }, 1000));
  EXPECT_EQ(doc->font()->familyName(), "v1");

  // Hidden entries and entries older than the document do not count.
  spin(1100);  // modification times of whole seconds on some file systems
  ASSERT_TRUE(writeAll(ufo + "/.hidden", "x"));
  EXPECT_TRUE(doc->checkChangedFiles(ufo).isEmpty());

  AlertAnswers alerts;
  alerts.answer = platform::Alert::SecondButtonReturn;  // keep
  ASSERT_TRUE(writeAll(ufo + "/lib.plist", "y"));
  ASSERT_TRUE(waitFor([&] { return !alerts.seen.empty(); }, 5000));
  EXPECT_EQ(alerts.seen.front(),
            "The file \"lib.plist\" has been modified by another application. Do you want to reload the version from disk?");
  EXPECT_EQ(doc->font()->familyName(), "v1");

  alerts.answer = platform::Alert::FirstButtonReturn;  // reload
  doc->pathWatcher_eventOccurred(ufo);
  EXPECT_EQ(doc->font()->familyName(), "v2");

  // A save made by the user stops the watching.
  format->write = [](VQFont*, const QUrl& url, Error*) { return QDir().mkpath(url.toLocalFile()); };
  ASSERT_TRUE(doc->saveToURL(ufo, "org.unifiedfontobject.ufo", SaveOperation::Save, nullptr));
  EXPECT_FALSE(doc->isWatchingFile());
}

// ---------------------------------------------------------------------------------------------
// Display state

QByteArray nestedArchive(const QString& text) {
  platform::KeyedArchiver a;
  a.encodeObject(QVariant(text), "VQEditViewText");
  a.finishEncoding();
  return a.encodedData();
}

TEST_F(FontDocumentTest, DisplayStateSurvivesSaveAndReopen) {
  WindowFactory plain(false);
  const QString p = nativeFile(fontWith("State", 2), "state.morvane");
  platform::KeyedArchiver state;
  state.encodeObject(QVariant(QVariantList{nestedArchive("one"), nestedArchive("two"), nestedArchive("three")}), "VQEditViews");
  state.encodeObject(QVariant(nestedArchive("font tab")), "VQFontView");
  state.encodeInt(2, "VQSelectedTab");
  state.encodeBool(true, "ShowSidebar");
  state.finishEncoding();
  ASSERT_TRUE(VQDisplayState::write(p, state.encodedData()));

  auto doc = open(p, kNative);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->displayState());
  doc->makeWindowControllers();
  EXPECT_FALSE(doc->displayState());  // handed to the window and dropped
  ASSERT_TRUE(doc->saveToURL(path("copy.morvane"), kNative, SaveOperation::SaveTo, nullptr));

  if (auto out = python(R"(
import os, plistlib, sys
a = plistlib.loads(os.getxattr(sys.argv[1], 'user.com.brenvold.UIStore'))
o = a['$objects']; t = a['$top']
views = [o[u.data] for u in o[t['VQEditViews'].data]['NS.objects']]
texts = []
for v in views:
    n = plistlib.loads(v)
    texts.append(n['$objects'][n['$top']['VQEditViewText'].data])
print(','.join(texts), t['VQSelectedTab'], t['ShowSidebar'])
)", {path("copy.morvane")}))
    EXPECT_EQ(*out, "one,two,three 2 True");

  Error e;
  auto reread = VQDisplayState::read(path("copy.morvane"), &e);
  ASSERT_TRUE(reread) << e.toString().toStdString();
  EXPECT_EQ(reread->decodeObjectForKey("VQEditViews").toList().size(), 3);
  EXPECT_EQ(reread->decodeInt32ForKey("VQSelectedTab"), 2);
  EXPECT_TRUE(reread->decodeBoolForKey("ShowSidebar"));
}

TEST_F(FontDocumentTest, DamagedDisplayStateIsRefusedAndTheFontStillOpens) {
  platform::KeyedArchiver wrongKind;
  wrongKind.encodeObject(QVariant(QStringLiteral("not a list")), "VQEditViews");
  wrongKind.finishEncoding();
  platform::KeyedArchiver badNested;
  badNested.encodeObject(QVariant(QVariantList{QByteArray("garbage")}), "VQEditViews");
  badNested.finishEncoding();
  // A nested font-view archive holding an object of a class outside the allow-list.
  const QByteArray foreignClass = platform::PropertyList::write(
      QVariantMap{{"$archiver", "NSKeyedArchiver"},
                  {"$version", 100000},
                  {"$top", QVariantMap{{"root", QVariant::fromValue(platform::PlistUID{1})}}},
                  {"$objects", QVariantList{"$null", QVariantMap{{"$class", QVariant::fromValue(platform::PlistUID{2})}},
                                            QVariantMap{{"$classname", "VQFont"}, {"$classes", QVariantList{"VQFont"}}}}}},
      platform::PropertyList::Format::Binary);
  ASSERT_FALSE(foreignClass.isEmpty());
  platform::KeyedArchiver outer;
  outer.encodeObject(QVariant(foreignClass), "VQFontView");
  outer.finishEncoding();
  struct Case {
    const char* what;
    QByteArray data;
  };
  for (const Case& c : {Case{"not an archive", QByteArray("\x00\x01garbage", 9)}, Case{"wrong kind", wrongKind.encodedData()},
                        Case{"bad nested archive", badNested.encodedData()},
                        Case{"class not allowed", outer.encodedData()}}) {
    SCOPED_TRACE(c.what);
    Error e;
    EXPECT_FALSE(VQDisplayState::open(c.data, &e));
    EXPECT_FALSE(e.isNull());
    const QString p = nativeFile(fontWith("Damaged", 2), "damaged.morvane");
    ASSERT_TRUE(platform::FileUtils::setExtendedAttribute(p, VQDisplayState::kAttributeName, c.data));
    WindowFactory windows;
    auto doc = open(p, kNative, &e);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->displayState());
    EXPECT_EQ(doc->font()->countOfVezozu(), 2u);
    doc->makeWindowControllers();
    EXPECT_EQ(windows.last->decoded, 0);
  }
}

TEST_F(FontDocumentTest, DisplayStringsAreTheFallbackWithoutState) {
  WindowFactory windows;
  auto font = fontWith("Strings", 1);
  font->setDisplayStrings({"first", "second"});
  const QString p = nativeFile(font, "strings.morvane");
  auto doc = open(p, kNative);
  ASSERT_TRUE(doc);
  doc->makeWindowControllers();
  EXPECT_EQ(windows.last->decoded, 0);
  EXPECT_EQ(windows.last->restoredStrings, (QVariantList{"first", "second"}));
  EXPECT_FALSE(doc->heldDisplayStrings());
}

// ---------------------------------------------------------------------------------------------
// Errors and recovery

TEST_F(FontDocumentTest, ErrorsAreDroppedWhileTheWindowShowsASheet) {
  VQDocument doc;
  VQWindow window;
  int presented = 0;
  const Error e = Error::withDescription("Test", 1, "something");
  window.setMyHasAttachedSheet(true);
  doc.presentErrorModalForWindow(e, &window, [&](bool) { ++presented; });
  EXPECT_EQ(presented, 0);
  window.setMyHasAttachedSheet(false);
  AlertAnswers alerts;
  doc.presentErrorModalForWindow(e, &window, [&](bool) { ++presented; });
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(window.myHasAttachedSheet());
}

TEST_F(FontDocumentTest, RecoveryOpensFontInfoAndNeverReportsSuccess) {
  WindowFactory windows;
  VQDocument doc;
  doc.makeWindowControllers();
  struct Case {
    qint64 code;
    int option;
    std::vector<int> tabs;
  };
  for (const Case& c : {Case{26354, 1, {1}}, Case{26355, 1, {2}}, Case{26354, 0, {}}, Case{77, 1, {}}}) {
    windows.last->fontInfoTabs.clear();
    int heard = 0;
    void* context = &heard;
    const bool r = doc.attemptRecoveryFromError(Error(VQDocument::kErrorDomain, c.code), c.option,
                                                [&](bool did, void* ctx) {
                                                  EXPECT_FALSE(did);
                                                  EXPECT_EQ(ctx, context);
                                                  ++heard;
                                                },
                                                context);
    EXPECT_FALSE(r);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(windows.last->fontInfoTabs, c.tabs) << c.code;
  }
}

// ---------------------------------------------------------------------------------------------
// Saves that never lose work: links, changes by other programs, attributes, leftovers, autosaved
// copies, large window states and the undo history.

QString familyOnDisk(const QString& p) {
  auto f = VQFont::initWithURL(p);
  return f ? f->familyName() : QStringLiteral("<unreadable>");
}

TEST_F(FontDocumentTest, SavesThroughLinksReachTheLinkedFileAndKeepTheLink) {
  struct Case {
    const char* what;
    std::function<QString(const QString& real)> link;  // makes the link, answers its path
  };
  const Case cases[] = {
      {"an absolute link", [&](const QString& real) {
         QFile::link(real, path("abs.morvane"));
         return path("abs.morvane");
       }},
      {"a relative link from another folder", [&](const QString&) {
         QDir().mkpath(path("elsewhere"));
         QFile::link("../real/Font.morvane", path("elsewhere/rel.morvane"));
         return path("elsewhere/rel.morvane");
       }},
      {"a link to a link", [&](const QString& real) {
         QFile::link(real, path("first.morvane"));
         QFile::link(path("first.morvane"), path("second.morvane"));
         return path("second.morvane");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir().mkpath(path("real"));
    const QString real = path("real/Font.morvane");
    QFile::remove(real);
    ASSERT_TRUE(fontWith("Linked", 2)->saveToURL(real));
    const QString link = c.link(real);
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    WindowFactory windows;
    platform::Document* opened = nullptr;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(link), false,
                                               [&](platform::Document* d, bool, const Error&) { opened = d; });
    auto* doc = dynamic_cast<VQDocument*>(opened);
    ASSERT_NE(doc, nullptr);
    doc->makeWindowControllers();
    doc->font()->setFamilyName("Saved through the link");
    doc->updateChangeCount(platform::ChangeDone);
    Error e;
    ASSERT_TRUE(doc->saveDocument(&e)) << e.toString().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(doc->fileURL(), QFileInfo(link).absoluteFilePath());
    EXPECT_EQ(familyOnDisk(real), "Saved through the link");
    QByteArray state;
    EXPECT_TRUE(platform::FileUtils::getExtendedAttribute(real, VQDisplayState::kAttributeName, &state));
    EXPECT_FALSE(state.isEmpty());
    // Autosave in place goes the same way.
    platform::UserDefaults::standard().setBool(false, "VQDisableVersionsinLion");
    doc->font()->setFamilyName("Autosaved through the link");
    doc->updateChangeCount(platform::ChangeDone);
    ASSERT_TRUE(doc->autosaveDocument(&e)) << e.toString().toStdString();
    platform::UserDefaults::standard().setBool(true, "VQDisableVersionsinLion");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(familyOnDisk(real), "Autosaved through the link");
    EXPECT_TRUE(QDir(path("real")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(".morvane-save").isEmpty());
    doc->close();
  }
}

TEST_F(FontDocumentTest, FilesChangedByOtherProgramsAreNeverOverwrittenSilently) {
  using Choice = platform::Document::ChangedFileChoice;
  struct Case {
    const char* what;
    std::function<void(const QString& p)> change;
    Choice choice;
  };
  const auto rewrite = [](const QString& p) { ASSERT_TRUE(fontWith("Theirs", 3)->saveToURL(p)); };
  const auto rewriteInPlace = [](const QString& p) {
    ASSERT_TRUE(writeAll(p, vqformat_bytes(*fontWith("Theirs", 3))));
  };
  const auto touch = [](const QString& p) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  };
  const Case cases[] = {
      {"replaced by a rename; keep mine", rewrite, Choice::KeepMine},
      {"rewritten in place; revert", rewriteInPlace, Choice::Revert},
      {"only touched; cancel", touch, Choice::Cancel},
      {"replaced by a rename; save as", rewrite, Choice::SaveAs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString p = path("shared.morvane");
    QFile::remove(p);
    ASSERT_TRUE(fontWith("Original", 2)->saveToURL(p));
    auto doc = open(p, kNative);
    ASSERT_TRUE(doc);
    controller().addDocument(doc);
    int savedAs = 0;
    doc->setAction("saveDocumentAs:", [&](const platform::ActionSender&) { ++savedAs; });
    doc->font()->setFamilyName("Mine");
    doc->updateChangeCount(platform::ChangeDone);
    // Unchanged on disk: saved without a question.
    AlertAnswers alerts;
    ASSERT_TRUE(doc->saveDocument(nullptr));
    EXPECT_TRUE(alerts.seen.empty());
    doc->font()->setFamilyName("Mine again");
    doc->updateChangeCount(platform::ChangeDone);

    QThread::msleep(10);
    c.change(p);
    const QByteArray theirs = readAll(p);
    ASSERT_TRUE(doc->fileChangedOnDisk());
    // Autosave in place never writes over it: the changes go to a copy.
    platform::UserDefaults::standard().setBool(false, "VQDisableVersionsinLion");
    Error autosaveError;
    EXPECT_TRUE(doc->autosaveDocument(&autosaveError)) << autosaveError.toString().toStdString();
    platform::UserDefaults::standard().setBool(true, "VQDisableVersionsinLion");
    EXPECT_EQ(readAll(p), theirs);
    EXPECT_TRUE(doc->isDocumentEdited());
    ASSERT_FALSE(doc->autosavedContentsFileURL().isEmpty());
    EXPECT_EQ(VQFont::initWithURL(doc->autosavedContentsFileURL())->familyName(), "Mine again");
    EXPECT_TRUE(alerts.seen.empty());

    alerts.answer = platform::Alert::FirstButtonReturn + int(c.choice);
    Error e;
    const bool saved = doc->saveDocument(&e);
    EXPECT_EQ(alerts.seen.size(), 1u);
    switch (c.choice) {
      case Choice::KeepMine:
        EXPECT_TRUE(saved) << e.toString().toStdString();
        EXPECT_EQ(familyOnDisk(p), "Mine again");
        EXPECT_FALSE(doc->isDocumentEdited());
        EXPECT_TRUE(doc->autosavedContentsFileURL().isEmpty());  // the copy is not needed any more
        break;
      default: {
        // Nothing is written; a revert takes theirs, the others keep mine unsaved.
        const bool reverted = c.choice == Choice::Revert;
        EXPECT_FALSE(saved);
        EXPECT_EQ(e.code(), 3072);
        EXPECT_EQ(readAll(p), theirs);
        EXPECT_EQ(doc->font()->familyName(), reverted ? "Theirs" : "Mine again");
        EXPECT_EQ(doc->isDocumentEdited(), !reverted);
        EXPECT_EQ(savedAs, c.choice == Choice::SaveAs ? 1 : 0);
        break;
      }
    }
    // Once the document has taken the file as it is now, saving asks no more.
    if (c.choice == Choice::KeepMine || c.choice == Choice::Revert) {
      alerts.seen.clear();
      doc->font()->setFamilyName("Later");
      doc->updateChangeCount(platform::ChangeDone);
      EXPECT_TRUE(doc->saveDocument(nullptr));
      EXPECT_TRUE(alerts.seen.empty());
    }
    doc->close();
  }
}

TEST_F(FontDocumentTest, AutosavedCopiesAreOfferedBackAfterACrashAndRemovedWhenClosed) {
  struct Case {
    const char* what;
    bool untitled;
    int answer;  // to the offer at the next launch
  };
  const Case cases[] = {
      {"a saved document, reopened", false, platform::Alert::FirstButtonReturn},
      {"an untitled document, reopened", true, platform::Alert::FirstButtonReturn},
      {"a saved document, kept for later", false, platform::Alert::SecondButtonReturn},
      {"a saved document, discarded", false, platform::Alert::ThirdButtonReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(controller().autosavedDocuments().empty());
    const QString p = path("crash.morvane");
    QFile::remove(p);
    QString copy;
    {
      std::shared_ptr<VQDocument> doc;
      if (c.untitled) {
        doc = std::make_shared<VQDocument>();
        doc->initWithType(kNative);
      } else {
        doc = open(nativeFile(fontWith("Before", 2), "crash.morvane"), kNative);
      }
      ASSERT_TRUE(doc);
      controller().addDocument(doc);
      doc->font()->setFamilyName("Unsaved work");
      doc->updateChangeCount(platform::ChangeDone);
      Error e;
      ASSERT_TRUE(doc->autosaveDocument(&e)) << e.toString().toStdString();
      copy = doc->autosavedContentsFileURL();
      ASSERT_FALSE(copy.isEmpty());
      EXPECT_TRUE(QFileInfo(copy).absolutePath().startsWith(controller().autosaveFolder()));
      // While the document is open its copy is not offered.
      EXPECT_TRUE(controller().autosavedDocuments().empty());
      // The crash: the document goes without being closed.
      controller().removeDocument(doc.get());
    }
    spin(20);
    const auto found = controller().autosavedDocuments();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].copyPath, copy);
    EXPECT_EQ(found[0].fileURL, c.untitled ? QString() : p);
    AlertAnswers alerts;
    alerts.answer = c.answer;
    WindowFactory windows;
    const size_t before = controller().documents().size();
    controller().offerAutosavedDocuments();
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_TRUE(alerts.seen[0].contains(c.untitled ? "Unsaved work" : "crash.morvane")) << alerts.seen[0].toStdString();
    if (c.answer == platform::Alert::FirstButtonReturn) {
      ASSERT_EQ(controller().documents().size(), before + 1);
      auto* doc = dynamic_cast<VQDocument*>(controller().documents().back());
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->font()->familyName(), "Unsaved work");
      EXPECT_TRUE(doc->isDocumentEdited());
      EXPECT_EQ(doc->fileURL(), c.untitled ? QString() : p);
      EXPECT_EQ(doc->fileType(), kNative);
      EXPECT_EQ(doc->autosavedContentsFileURL(), copy);
      if (!c.untitled) {
        EXPECT_EQ(familyOnDisk(p), "Before");
        ASSERT_TRUE(doc->saveDocument(nullptr));
        EXPECT_EQ(familyOnDisk(p), "Unsaved work");
        EXPECT_FALSE(QFileInfo::exists(copy));  // saved: the copy is gone
      } else {
        doc->close();
        EXPECT_FALSE(QFileInfo::exists(copy));  // closed: the changes were given up
      }
    } else if (c.answer == platform::Alert::SecondButtonReturn) {
      EXPECT_EQ(controller().documents().size(), before);
      EXPECT_TRUE(QFileInfo::exists(copy));
      EXPECT_EQ(controller().autosavedDocuments().size(), 1u);
      controller().discardAutosavedDocument(controller().autosavedDocuments()[0]);
    } else {
      EXPECT_EQ(controller().documents().size(), before);
      EXPECT_FALSE(QFileInfo::exists(copy));
    }
    EXPECT_TRUE(controller().autosavedDocuments().empty());
    for (auto* d : controller().documents()) d->close();
  }
  // A document closed after an autosave leaves no copy behind.
  auto doc = open(nativeFile(fontWith("Closed", 1), "closed.morvane"), kNative);
  controller().addDocument(doc);
  doc->updateChangeCount(platform::ChangeDone);
  ASSERT_TRUE(doc->autosaveDocument(nullptr));
  const QString copy = doc->autosavedContentsFileURL();
  ASSERT_TRUE(QFileInfo::exists(copy));
  doc->close();
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(QFileInfo::exists(copy + ".json"));
}

TEST_F(FontDocumentTest, SavesKeepTheFilesOtherAttributes) {
  struct Case {
    const char* name;
    QByteArray value;
  };
  const Case cases[] = {
      {"user.xdg.tags", "draft,serif"},
      {"user.xdg.comment", "\xC3\xBC" "ber die Kurven"},
      {"user.other.binary", QByteArray("\x00\x01\xFF", 3)},
  };
  struct Route {
    const char* what;
    std::function<bool(const QString& p)> save;
  };
  WindowFactory windows;
  const Route routes[] = {
      {"the document's save", [&](const QString& p) {
         auto doc = open(p, kNative);
         if (!doc) return false;
         doc->makeWindowControllers();
         doc->font()->setFamilyName("Saved");
         return doc->saveDocument(nullptr);
       }},
      {"the core's save", [&](const QString& p) { return fontWith("Saved", 1)->saveToURL(p); }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.what);
    const bool byDocument = &r == &routes[0];
    const QString p = nativeFile(fontWith("Tagged", 2), "tagged.morvane");
    for (const Case& c : cases) ASSERT_TRUE(platform::FileUtils::setExtendedAttribute(p, c.name, c.value));
    ASSERT_TRUE(platform::FileUtils::setExtendedAttribute(p, VQDisplayState::kAttributeName, "old state"));
    ASSERT_TRUE(r.save(p));
    EXPECT_EQ(familyOnDisk(p), "Saved");
    for (const Case& c : cases) {
      QByteArray now;
      EXPECT_TRUE(platform::FileUtils::getExtendedAttribute(p, c.name, &now)) << c.name;
      EXPECT_EQ(now, c.value) << c.name;
    }
    QByteArray state;
    platform::FileUtils::getExtendedAttribute(p, VQDisplayState::kAttributeName, &state);
    if (byDocument) EXPECT_NE(state, "old state");  // the document writes its own
    QFile::remove(p);
  }
}

TEST_F(FontDocumentTest, LeftoversOfCutShortSavesGoAtTheNextOpenOrSave) {
  struct Case {
    const char* what;
    QStringList inside;
    bool locked;  // a save still running holds it
    bool removed;
  };
  const Case cases[] = {
      {"a copy of the document", {"left.morvane"}, false, true},
      {"an empty folder", {}, false, true},
      {"a save still running", {"left.morvane"}, true, false},
      {"another document's copy", {"other.morvane"}, false, false},
  };
  struct Route {
    const char* what;
    std::function<void(const QString& p, const std::function<void()>& leaveFolder)> run;
  };
  const Route routes[] = {
      {"open", [&](const QString& p, const std::function<void()>& leaveFolder) {
         leaveFolder();
         EXPECT_TRUE(open(p, kNative));
       }},
      {"save", [&](const QString& p, const std::function<void()>& leaveFolder) {
         auto doc = open(p, kNative);
         ASSERT_TRUE(doc);
         leaveFolder();
         EXPECT_TRUE(doc->saveDocument(nullptr));
       }},
  };
  const QString p = nativeFile(fontWith("Left", 2), "left.morvane");
  for (const Route& r : routes)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.what) + ": " + c.what);
      const QString leftover = path(".morvane-save-Ab12Cd");
      int fd = -1;
      r.run(p, [&] {
        QDir(leftover).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(leftover));
        for (const QString& n : c.inside) ASSERT_TRUE(writeAll(QDir(leftover).filePath(n), "{\nhalf a fo"));
        if (c.locked) {
          fd = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_DIRECTORY);
          ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        }
      });
      EXPECT_EQ(QFileInfo::exists(leftover), !c.removed);
      if (fd >= 0) ::close(fd);
      QDir(leftover).removeRecursively();
    }
}

// A window whose state is as large as the test asks.
class LargeStateWindow : public RecordingWindow {
 public:
  int editTabs = 1;
  int textSize = 10;
  void window_willEncodeRestorableState(platform::Window*, platform::KeyedArchiver& coder) override {
    QVariantList views;
    for (int i = 0; i < editTabs; ++i) {
      platform::KeyedArchiver tab;
      tab.encodeObject(QVariant(QString(textSize, QChar(u'a' + i))), "VQEditViewText");
      tab.finishEncoding();
      views << tab.encodedData();
    }
    coder.encodeObject(QVariant(views), "VQEditViews");
    coder.encodeInt(1, "VQSelectedTab");
  }
};

TEST_F(FontDocumentTest, WindowStatesLargerThanAnAttributeAreKeptApart) {
  struct Case {
    const char* what;
    int tabs, textSize;
    bool apart;
  };
  const Case cases[] = {
      {"two small tabs", 2, 100, false},
      {"more than an attribute holds anywhere", 6, 12000, true},
      {"small again", 1, 10, false},
  };
  LargeStateWindow* window = nullptr;
  const auto previous = setDocumentWindowFactory([&](VQDocument*) {
    auto w = std::make_unique<LargeStateWindow>();
    window = w.get();
    return w;
  });
  const QString p = nativeFile(fontWith("Tabs", 2), "tabs.morvane");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open(p, kNative);
    ASSERT_TRUE(doc);
    doc->makeWindowControllers();
    window->editTabs = c.tabs;
    window->textSize = c.textSize;
    Error e;
    ASSERT_TRUE(doc->saveDocument(&e)) << e.toString().toStdString();
    QByteArray attribute;
    platform::FileUtils::getExtendedAttribute(p, VQDisplayState::kAttributeName, &attribute);
    EXPECT_EQ(attribute.isEmpty(), c.apart);
    EXPECT_EQ(QFileInfo::exists(VQDisplayState::apartPath(p)), c.apart);
    auto again = open(p, kNative);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->displayState());
    const QVariantList views = again->displayState()->decodeObjectForKey("VQEditViews").toList();
    ASSERT_EQ(views.size(), c.tabs);
    platform::Error ne;
    auto last = platform::KeyedUnarchiver::open(views.back().toByteArray(), {}, &ne);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->decodeObjectForKey("VQEditViewText").toString().size(), c.textSize);
  }
  setDocumentWindowFactory(previous);
}

TEST_F(FontDocumentTest, PropertyListDocumentsOpenAndSaveAsText) {
  for (auto format : {platform::PropertyList::Format::XML, platform::PropertyList::Format::Binary}) {
    SCOPED_TRACE(int(format));
    const QString p = path(format == platform::PropertyList::Format::XML ? "xml.morvane" : "binary.morvane");
    ASSERT_TRUE(platform::PropertyList::writeFile(fontWith("Listed", 3)->fontDict(), p, format));
    platform::Document* opened = nullptr;
    Error e;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(p), false, [&](platform::Document* d, bool, const Error& err) {
      opened = d;
      e = err;
    });
    auto* doc = dynamic_cast<VQDocument*>(opened);
    ASSERT_NE(doc, nullptr) << e.toString().toStdString();
    EXPECT_EQ(doc->font()->familyName(), "Listed");
    EXPECT_EQ(doc->font()->countOfVezozu(), 3u);
    ASSERT_TRUE(doc->saveDocument(&e)) << e.toString().toStdString();
    EXPECT_TRUE(readAll(p).startsWith("{\n"));
    EXPECT_EQ(familyOnDisk(p), "Listed");
    doc->close();
  }
}

TEST_F(FontDocumentTest, MendedRecordsAreToldOnceTheWindowHasLoaded) {
  const QString p = path("mended.morvane");
  ASSERT_TRUE(writeAll(p, "{\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n{\nglyphname = a;\n},\n{\nglyphname = a;\n}\n);\n}\n"));
  WindowFactory windows;
  AlertAnswers alerts;
  auto doc = open(p, kNative);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->font()->glyphAtIndex(1)->name(), "a.001");
  EXPECT_TRUE(alerts.seen.empty());
  doc->makeWindowControllers();
  EXPECT_TRUE(waitFor([&] { return !alerts.seen.empty(); }, 2000));
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_TRUE(alerts.seen[0].contains("mended.morvane, line 11: a second glyph named \"a\" is read as \"a.001\""))
      << alerts.seen[0].toStdString();
  // Saved, the file needs no mending any more.
  ASSERT_TRUE(doc->saveDocument(nullptr));
  QStringList warnings;
  EXPECT_TRUE(VQFont::initWithURL(p, nullptr, &warnings));
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(FontDocumentTest, NewFontsAndSavesLeaveNothingToUndo) {
  VQDocument doc;
  doc.initWithType(kNative);
  auto nothingToUndo = [&](const char* when) {
    EXPECT_FALSE(doc.font()->undoManager()->canUndo()) << when;
    EXPECT_FALSE(doc.undoManager()->canUndo()) << when;
    for (const auto& g : doc.font()->vezozu()) EXPECT_FALSE(g->undoManager()->canUndo()) << when << " " << g->name().toStdString();
  };
  nothingToUndo("new font");
  EXPECT_EQ(doc.font()->familyName(), "New Font");
  struct Case {
    const char* what;
    SaveOperation op;
  };
  for (const Case& c : {Case{"save as", SaveOperation::SaveAs}, Case{"save", SaveOperation::Save},
                        Case{"save to", SaveOperation::SaveTo}, Case{"autosave in place", SaveOperation::AutosaveInPlace}}) {
    doc.updateChangeCount(platform::ChangeDone);
    ASSERT_TRUE(doc.saveToURL(path("undo.morvane"), kNative, c.op, nullptr)) << c.what;
    nothingToUndo(c.what);
  }
  // An edit is undone to what it replaced, not to a state before a save.
  doc.font()->setFamilyName("Edited");
  ASSERT_TRUE(doc.saveToURL(path("undo.morvane"), kNative, SaveOperation::Save, nullptr));
  doc.font()->undoManager()->undo();
  EXPECT_EQ(doc.font()->familyName(), "New Font");
  EXPECT_EQ(doc.font()->appVersion(), VQDocument::applicationBuildNumber());
  EXPECT_FALSE(doc.font()->undoManager()->canUndo());
}

// ---------------------------------------------------------------------------------------------
// Saves interrupted by killing the process

const char* kLoopEnv = "MORVANE_DOCUMENT_SAVE_LOOP";

// Two fonts the child saves in turn; different sizes, so a cut-off file cannot pass for either.
std::shared_ptr<VQFont> loopFont(int which) { return which == 0 ? fontWith("Small", 40) : fontWith("Large", 4000); }

// The child: saves the two fonts in turn through the document until it is killed.
TEST(DocumentSaveChild, Loop) {
  const QString target = qEnvironmentVariable(kLoopEnv);
  if (target.isEmpty()) GTEST_SKIP() << "runs only as the child of the kill test";
  VQDocument doc;
  doc.setFileURL(target);
  doc.setFileType(kNative);
  std::fprintf(stdout, "\nready\n");
  std::fflush(stdout);
  for (int i = 0;; ++i) {
    doc.setFont(loopFont(i % 2));
    Error e;
    if (!doc.saveToURL(target, kNative, SaveOperation::Save, &e)) {
      std::fprintf(stdout, "failed: %s\n", qPrintable(e.toString()));
      std::fflush(stdout);
      return;
    }
  }
}

TEST_F(FontDocumentTest, KillingTheProcessMidSaveNeverLeavesATruncatedFile) {
  // The two complete versions, written through the same save path.
  QByteArray versions[2];
  for (int i = 0; i < 2; ++i) {
    VQDocument doc;
    doc.setFont(loopFont(i));
    const QString p = path(QStringLiteral("expected%1.morvane").arg(i));
    ASSERT_TRUE(doc.saveToURL(p, kNative, SaveOperation::SaveAs, nullptr));
    versions[i] = readAll(p);
  }
  ASSERT_NE(versions[0], versions[1]);
  const QString target = path("target.morvane");
  int checked = 0;
  for (int round = 0; round < 12; ++round) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kLoopEnv, target);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DocumentSaveChild.Loop"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("\nready\n") && child.waitForReadyRead(10000)) out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("\nready\n")) << out.toStdString();
    spin(int(QRandomGenerator::global()->bounded(20, 400)));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    EXPECT_FALSE(child.readAllStandardOutput().contains("failed")) << "the child's save failed";
    if (!QFileInfo::exists(target)) continue;  // killed before the first save finished
    const QByteArray now = readAll(target);
    EXPECT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
    auto font = VQFont::initWithURL(target);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->countOfVezozu() == 40 || font->countOfVezozu() == 4000);
    // The window state went in with the file, before it took the document's place.
    Error e;
    QByteArray attr;
    EXPECT_TRUE(platform::FileUtils::getExtendedAttribute(target, VQDisplayState::kAttributeName, &attr, &e))
        << e.toString().toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 0);
  // A save cut short may leave its temporary folder; the next open of the document removes it.
  if (QFileInfo::exists(target)) {
    ASSERT_TRUE(open(target, kNative));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".morvane-save").isEmpty());
  }
}

}  // namespace
