// The plug-in host against real bundles of every kind (built for the tests only), copied into
// scratch folders laid out per case.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <atomic>
#include <map>
#include <thread>

#include "app/plugins/VQPluginHost.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "core/plugin/MorvaneFilter.h"
#include "core/plugin/MorvanePlugin.h"
#include "core/plugin/MorvaneReporter.h"
#include "core/plugin/MorvaneTool.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kBundles = QStringLiteral(MORVANE_TEST_BUNDLES_DIR);

void writeValue(QXmlStreamWriter& xml, const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QVariantMap: {
      xml.writeStartElement("dict");
      const QVariantMap map = v.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        xml.writeTextElement("key", it.key());
        writeValue(xml, it.value());
      }
      xml.writeEndElement();
      break;
    }
    case QMetaType::QVariantList:
      xml.writeStartElement("array");
      for (const QVariant& item : v.toList()) writeValue(xml, item);
      xml.writeEndElement();
      break;
    case QMetaType::Bool:
      xml.writeEmptyElement(v.toBool() ? "true" : "false");
      break;
    case QMetaType::Int:
    case QMetaType::LongLong:
      xml.writeTextElement("integer", v.toString());
      break;
    case QMetaType::Double:
      xml.writeTextElement("real", QString::number(v.toDouble(), 'g', 17));
      break;
    default:
      xml.writeTextElement("string", v.toString());
  }
}

void writePlist(const QString& path, const QVariant& root) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QXmlStreamWriter xml(&file);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
  xml.writeStartElement("plist");
  xml.writeAttribute("version", "1.0");
  writeValue(xml, root);
  xml.writeEndDocument();
}

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Copies a built test bundle ("VQTestPalette.morvanePalette") into a folder, under another name
// when `as` is given (its library and CFBundleExecutable are renamed to match), with Info.plist
// keys changed (an invalid QVariant removes the key). Answers the canonical path of the copy.
QString install(const QString& source, const QString& folder, const QString& as = {},
                const QVariantMap& changes = {}) {
  const QString name = as.isEmpty() ? source : as;
  const QString from = kBundles + u'/' + source;
  const QString to = folder + u'/' + name;
  QDir().mkpath(to + QStringLiteral("/Contents/Linux"));
  const QString srcLib = from + QStringLiteral("/Contents/Linux/lib") + QFileInfo(source).completeBaseName() + ".so";
  const QString dstLib = to + QStringLiteral("/Contents/Linux/lib") + QFileInfo(name).completeBaseName() + ".so";
  EXPECT_TRUE(QFile::copy(srcLib, dstLib)) << srcLib.toStdString();
  const QString resources = from + QStringLiteral("/Contents/Resources");
  for (const QString& f : QDir(resources).entryList(QDir::Files)) {
    QDir().mkpath(to + QStringLiteral("/Contents/Resources"));
    QFile::copy(resources + u'/' + f, to + QStringLiteral("/Contents/Resources/") + f);
  }
  QVariantMap info;
  EXPECT_TRUE(platform::Bundle::readInfoDictionary(from, &info));
  info["CFBundleExecutable"] = QFileInfo(name).completeBaseName();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().isValid())
      info[it.key()] = it.value();
    else
      info.remove(it.key());
  }
  writePlist(to + QStringLiteral("/Contents/Info.plist"), info);
  return canonical(to);
}

// The tool bundle's library again, offering only its drawing-side class.
QString installPenTool(const QString& folder) {
  return install("VQTestTool.morvaneTool", folder, "VQTestPenTool.morvaneTool",
                 {{"NSPrincipalClass", "VQTestDrawTool"}, {"Principal Classes", QVariant()}});
}

QStringList namesOf(const VQBundleList& bundles) {
  QStringList names;
  for (const auto& b : bundles) names << QFileInfo(b->bundlePath()).fileName();
  return names;
}

QStringList pathsOf(const VQBundleList& bundles) {
  QStringList paths;
  for (const auto& b : bundles) paths << b->bundlePath();
  return paths;
}

QStringList namesOf(const VQClassList& classes) {
  QStringList names;
  for (const auto& c : classes) names << c.name;
  return names;
}

int calls(const char* what) { return qApp->property(what).toInt(); }
void resetCalls(std::initializer_list<const char*> names) {
  for (const char* n : names) qApp->setProperty(n, 0);
}

struct ShownAlert {
  QString messageText;
  QString informativeText;
  QStringList buttons;
};

// A host with scratch folders: the application's own plug-in folder, a user folder and a
// system-wide folder; log lines, alerts and presented errors are captured.
class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    builtIn = scratch.path() + QStringLiteral("/Morvane/PlugIns");
    user = scratch.path() + QStringLiteral("/data/Morvane/Plugins");
    system = scratch.path() + QStringLiteral("/share/Morvane/Plugins");
    for (const QString& d : {builtIn, user, system}) QDir().mkpath(d);
    host.setBuiltInPluginsFolder(builtIn);
    host.setCustomPluginFolders({user, system});
    host.setApplicationShortVersion(QStringLiteral("2.6.2"));
    previousLog = platform::setLogHandler([this](const QString& line) { logs << line; });
    previousResponder = platform::Alert::setTestResponder([this](platform::Alert& alert) {
      alerts.push_back({alert.messageText(), alert.informativeText(), alert.buttonTitles()});
      return platform::Alert::FirstButtonReturn + alertAnswer;
    });
    host.hooks().presentError = [this](const platform::Error& e) { errors.push_back(e); };
  }

  void TearDown() override {
    platform::setLogHandler(previousLog);
    platform::Alert::setTestResponder(previousResponder);
  }

  // Runs what the launch queued on the main queue (the alerts).
  void drainQueue() { QCoreApplication::processEvents(); }

  QTemporaryDir scratch;
  QString builtIn, user, system;
  VQPluginHost host;
  QStringList logs;
  std::vector<ShownAlert> alerts;
  std::vector<platform::Error> errors;
  int alertAnswer = 0;
  platform::LogHandler previousLog;
  platform::Alert::Responder previousResponder;
};

TEST_F(PluginHostTest, LaunchFindsChecksAndRegistersEveryKind) {
  resetCalls({"VQTestPlugin.loadPlugin", "VQTestFilterA.loadPlugin", "VQTestFilterB.loadPlugin",
              "VQTestFormatA.loadPlugin", "VQTestFormatB.loadPlugin"});
  const QString plugin = install("VQTestPlugin.morvanePlugin", builtIn);
  const QString formatA = install("VQTestFormatA.morvaneFileFormat", builtIn);
  const QString formatB = install("VQTestFormatB.morvaneFileFormat", builtIn);
  const QString filter = install("VQTestFilter.morvaneFilter", builtIn);
  const QString tool = install("VQTestTool.morvaneTool", user);
  const QString pen = installPenTool(system);
  const QString palette = install("VQTestPalette.morvanePalette", user + QStringLiteral("/Deeper/Still"));
  const QString reporter = install("VQTestReporter.morvaneReporter", user);
  // Inside another bundle: belongs to that bundle, never found by the scan.
  install("VQTestFilter.morvaneFilter", user + QStringLiteral("/VQTestReporter.morvaneReporter/Contents/PlugIns"),
          "VQHidden.morvaneFilter");
  std::vector<MorvaneFilter*> menuFilters;
  host.hooks().filterInstanceAdded = [&](MorvaneFilter* f) { menuFilters.push_back(f); };

  host.loadPlugins(false);

  // Built-in first, then every other folder together, each part by file name.
  EXPECT_EQ(host.pluginBundlePaths(), (QStringList{filter, formatA, formatB, plugin, palette, pen, reporter, tool}));
  ASSERT_TRUE(host.customPluginBundles().has_value());
  EXPECT_EQ(*host.customPluginBundles(), (QStringList{palette, pen, reporter, tool}));
  EXPECT_EQ(pathsOf(host.pluginBundles()), QStringList{plugin});
  EXPECT_EQ(pathsOf(host.fileFormatBundles()), (QStringList{formatA, formatB}));
  EXPECT_EQ(pathsOf(host.paletteBundles()), QStringList{palette});
  EXPECT_EQ(pathsOf(host.filterBundles()), QStringList{filter});
  EXPECT_EQ(pathsOf(host.reporterBundles()), QStringList{reporter});
  // Event tools from "Principal Classes" that adopt the event side (a listed name without a class
  // is skipped), then drawing-only tools not already present.
  EXPECT_EQ(namesOf(host.toolClasses()), (QStringList{"VQTestSelectTool", "VQTestBothTool", "VQTestDrawTool"}));
  // Each tool bundle fails one of the two checks; outside the application that is logged.
  EXPECT_EQ(logs, (QStringList{
                      "Problem with Plugin at Path: " + pen + " (protocol:MorvaneToolEvent class:VQTestDrawTool)",
                      "Problem with Plugin at Path: " + tool + " (protocol:MorvaneToolDraw class:VQTestSelectTool)",
                  }));
  EXPECT_TRUE(host.slowPlugins().empty());
  // Launch instances wait for the second step.
  EXPECT_TRUE(host.pluginInstances().empty());
  EXPECT_FALSE(host.fileFormatInstances().has_value());

  host.loadBundles();
  drainQueue();

  QStringList filterTitles;
  for (const auto& f : host.filterInstances()) filterTitles << f->title();
  EXPECT_EQ(filterTitles, (QStringList{"VQTestFilterB", "VQTestFilterA"}));  // listed order
  ASSERT_EQ(menuFilters.size(), 2u);
  EXPECT_EQ(menuFilters[0], host.filterInstances()[0].get());
  EXPECT_EQ(calls("VQTestFilterA.loadPlugin"), 1);
  EXPECT_EQ(calls("VQTestFilterB.loadPlugin"), 0);  // does not answer it
  ASSERT_EQ(host.pluginInstances().size(), 1u);
  EXPECT_EQ(host.pluginInstances()[0]->className(), "VQTestPlugin");
  EXPECT_EQ(calls("VQTestPlugin.loadPlugin"), 1);
  // A later entry wins for the same type; entries without a document class give nothing.
  EXPECT_EQ(host.pluginFileTypes(), (QMap<QString, QString>{{"com.example.sketch", "VQSketchDocument"},
                                                            {"com.example.drawing", "VQDrawingDocument"}}));
  ASSERT_TRUE(host.fileFormatInstances().has_value());
  QStringList formats;
  for (const auto& f : *host.fileFormatInstances()) formats << f->title();
  EXPECT_EQ(formats, (QStringList{"VQTestFormatB", "VQTestFormatA"}));  // by groupID, 10 before 20
  EXPECT_EQ(calls("VQTestFormatA.loadPlugin"), 1);
  EXPECT_EQ(calls("VQTestFormatB.loadPlugin"), 1);
  EXPECT_EQ(logs.size(), 2);
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(errors.empty());

  // File formats are made once: asking again keeps the same instances.
  const auto first = (*host.fileFormatInstances())[0];
  EXPECT_EQ(host.makeFileFormatInstances()[0], first);
  EXPECT_EQ(calls("VQTestFormatB.loadPlugin"), 1);
}

TEST_F(PluginHostTest, ToolClassesMakeFreshInstancesPerWindow) {
  install("VQTestTool.morvaneTool", builtIn);
  host.loadPlugins(true);
  ASSERT_FALSE(host.toolClasses().empty());
  const platform::ClassInfo& cls = host.toolClasses()[0];
  auto a = cls.factory(), b = cls.factory();
  EXPECT_NE(a, b);
  EXPECT_NE(dynamic_cast<MorvaneToolEvent*>(a.get()), nullptr);
}

TEST_F(PluginHostTest, ScanWalksFoldersSortsByNameAndResolvesLinks) {
  const QString a = scratch.path() + "/one", b = scratch.path() + "/two", elsewhere = scratch.path() + "/elsewhere";
  for (const QString& d : {a + "/b10.morvaneFilter", a + "/B2.morvaneFilter", a + "/a.morvaneTool/Contents/PlugIns/n.morvaneFilter",
                           a + "/Sub/c1.morvanePalette", b + "/d0.morvanePlugin", elsewhere + "/real.morvaneReporter"})
    QDir().mkpath(d);
  writeFile(a + "/notes.txt", "x");
  writeFile(a + "/Sub/other.bundle/x", "x");
  ASSERT_TRUE(QFile::link(elsewhere + "/real.morvaneReporter", b + "/link.morvaneReporter"));
  ASSERT_TRUE(QFile::link(elsewhere + "/missing.morvaneFilter", b + "/gone.morvaneFilter"));

  const QStringList found = host.loadBundleFromPaths({a, b}, VQPluginHost::bundleExtensions());

  QStringList names;
  for (const QString& p : found) names << QFileInfo(p).fileName();
  // One order over both folders: case-insensitive, digits by value.
  EXPECT_EQ(names, (QStringList{"a.morvaneTool", "B2.morvaneFilter", "b10.morvaneFilter", "c1.morvanePalette",
                                "d0.morvanePlugin", "gone.morvaneFilter", "real.morvaneReporter"}));
  EXPECT_TRUE(found.contains(canonical(elsewhere + "/real.morvaneReporter")));
  // A link that leads nowhere is logged and kept as found.
  EXPECT_TRUE(found.contains(b + "/gone.morvaneFilter"));
  EXPECT_EQ(logs, QStringList{"Invalid plugin path:" + b + "/gone.morvaneFilter"});
}

TEST_F(PluginHostTest, StartingWithOnlyBuiltInPluginsLeavesTheOthersAlone) {
  const QString palette = install("VQTestPalette.morvanePalette", builtIn);
  install("VQTestReporter.morvaneReporter", user);
  bool vanillaAsked = false;
  host.hooks().checkOldVanillaVersion = [&] { return vanillaAsked = true; };

  host.loadPlugins(true);

  EXPECT_TRUE(logs.isEmpty());
  EXPECT_FALSE(host.customPluginBundles().has_value());
  EXPECT_EQ(host.pluginBundlePaths(), QStringList{palette});
  EXPECT_TRUE(host.reporterBundles().empty());
  EXPECT_FALSE(vanillaAsked);
}

TEST(PluginHostVersion, ApplicationVersionIsTheFirstMajorMinor) {
  struct Case {
    const char* shortVersion;
    double version;
  } cases[] = {{"2.6.2", 2.6}, {"3.0.0", 3.0}, {"10.12", 10.12}, {"v2.5b1", 2.5}, {"3", 0.0}, {"", 0.0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(VQPluginHost::versionFromShortVersionString(c.shortVersion), c.version) << c.shortVersion;
}

TEST_F(PluginHostTest, VersionBoundsAdmitOrSkipSilently) {
  struct Case {
    const char* what;
    QVariantMap changes;
    bool loads;
  };
  const QVariant none;
  const std::vector<Case> cases = {
      {"no bounds", {{"MinMorvaneVersion", none}}, true},
      {"min 2.6 as a number", {{"MinMorvaneVersion", 2.6}}, true},
      {"min 2.7", {{"MinMorvaneVersion", 2.7}}, false},
      {"min 2.6.1 as text counts as 2.6", {{"MinMorvaneVersion", "2.6.1"}}, true},
      {"min 3 as an integer", {{"MinMorvaneVersion", 3}}, false},
      {"max 2.5", {{"MaxMorvaneVersion", 2.5}}, false},
      {"max equal to major.minor", {{"MaxMorvaneVersion", "2.6"}}, true},
      {"max 2.7", {{"MaxMorvaneVersion", 2.7}}, true},
      {"max not a number counts as 0", {{"MaxMorvaneVersion", "soon"}}, false},
      {"min not a number counts as 0", {{"MinMorvaneVersion", "soon"}}, true},
      {"min a list counts as 0", {{"MinMorvaneVersion", QVariantList{2.7}}}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString folder = user + QStringLiteral("/case%1").arg(n++);
    const QString path = install("VQTestPalette.morvanePalette", folder, "Bounded.morvanePalette", c.changes);
    host.setCustomPluginFolders({folder});
    logs.clear();
    host.loadPlugins(false);
    EXPECT_EQ(pathsOf(host.paletteBundles()), c.loads ? QStringList{path} : QStringList{}) << c.what;
    EXPECT_TRUE(logs.isEmpty()) << c.what << ": " << logs.join(" | ").toStdString();
  }
}

TEST_F(PluginHostTest, DuplicatesKeepTheHighestVersionOfAnIdentifier) {
  struct Case {
    const char* what;
    QVariantMap builtInInfo, userInfo;
    bool builtInLoads, userLoads;
  };
  const QVariant none;
  const std::vector<Case> cases = {
      {"user copy newer", {{"CFBundleVersion", "10"}}, {{"CFBundleVersion", "12"}}, false, true},
      {"built-in copy newer", {{"CFBundleVersion", "12"}}, {{"CFBundleVersion", "10"}}, true, false},
      {"compared as integers, not text", {{"CFBundleVersion", "9"}}, {{"CFBundleVersion", 10}}, false, true},
      {"equal versions both load", {{"CFBundleVersion", "11"}}, {{"CFBundleVersion", "11"}}, true, true},
      {"no identifier matches none", {{"CFBundleVersion", "12"}}, {{"CFBundleVersion", "10"}, {"CFBundleIdentifier", none}}, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString b = builtIn + QStringLiteral("/case%1").arg(n), u = user + QStringLiteral("/case%1").arg(n);
    ++n;
    const QString builtInCopy = install("VQTestPalette.morvanePalette", b, "Dup.morvanePalette", c.builtInInfo);
    const QString userCopy = install("VQTestPalette.morvanePalette", u, "Dup.morvanePalette", c.userInfo);
    host.setBuiltInPluginsFolder(b);
    host.setCustomPluginFolders({u});
    logs.clear();
    host.loadPlugins(false);
    QStringList expected;
    if (c.builtInLoads) expected << builtInCopy;
    if (c.userLoads) expected << userCopy;
    EXPECT_EQ(pathsOf(host.paletteBundles()), expected) << c.what;
    EXPECT_TRUE(logs.isEmpty()) << c.what;
  }
}

// Broken bundles, each beside a good one: the exact line outside the application, silence inside
// it, and the good one loads either way.
struct BrokenBundle {
  const char* name;
  std::function<void(const QString& folder)> make;
  const char* line;  // what follows "<path>" in the log line; empty for the Info line
};

std::vector<BrokenBundle> brokenBundles() {
  const QVariant none;
  return {
      {"NoInfo.morvaneFilter",
       [](const QString& f) { QDir().mkpath(f + "/NoInfo.morvaneFilter/Contents/Linux"); }, ""},
      {"Malformed.morvaneFilter",
       [](const QString& f) {
         writeFile(f + "/Malformed.morvaneFilter/Contents/Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>NSPrincipalClass</key></plist>");
       },
       ""},
      {"NotADictionary.morvaneFilter",
       [](const QString& f) {
         writeFile(f + "/NotADictionary.morvaneFilter/Contents/Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
       },
       ""},
      {"BadLibrary.morvaneFilter",
       [](const QString& f) {
         install("VQTestFilter.morvaneFilter", f, "BadLibrary.morvaneFilter");
         writeFile(f + "/BadLibrary.morvaneFilter/Contents/Linux/libBadLibrary.so", "not a library");
       },
       " (!PrincipalClass)"},
      {"NoLibrary.morvaneFilter",
       [](const QString& f) {
         install("VQTestFilter.morvaneFilter", f, "NoLibrary.morvaneFilter");
         QFile::remove(f + "/NoLibrary.morvaneFilter/Contents/Linux/libNoLibrary.so");
       },
       " (!PrincipalClass)"},
      {"Unregistered.morvaneFilter",
       [](const QString& f) {
         install("VQTestFilter.morvaneFilter", f, "Unregistered.morvaneFilter",
                 {{"NSPrincipalClass", "VQNoSuchFilter"}});
       },
       " (!PrincipalClass)"},
      {"NoPrincipalClass.morvaneFilter",
       [none](const QString& f) {
         install("VQTestFilter.morvaneFilter", f, "NoPrincipalClass.morvaneFilter", {{"NSPrincipalClass", none}});
       },
       " (!PrincipalClass)"},
      // Names a class that another bundle's library registered: not this bundle's to offer.
      {"Borrowed.morvaneFilter",
       [](const QString& f) {
         install("VQTestPalette.morvanePalette", f, "Borrowed.morvaneFilter", {{"NSPrincipalClass", "VQTestFilterA"}});
       },
       " (!PrincipalClass)"},
      {"WrongKind.morvaneFilter",
       [](const QString& f) { install("VQTestPalette.morvanePalette", f, "WrongKind.morvaneFilter"); },
       " (protocol:MorvaneFilter class:VQTestPalette)"},
  };
}

TEST_F(PluginHostTest, BrokenBundlesOutsideTheApplicationAreLoggedAndSkipped) {
  // Sorts first, so the class the borrowing bundle names is already registered by the time it loads.
  const QString good = install("VQTestFilter.morvaneFilter", user, "AGood.morvaneFilter");
  QStringList expected;
  for (const BrokenBundle& b : brokenBundles()) {
    b.make(user);
    const QString path = canonical(user + u'/' + b.name);
    expected << (*b.line ? "Problem with Plugin at Path: " + path + b.line
                         : "Plugin loading: Problem with plugin at path (Info): " + path);
  }

  host.loadPlugins(false);

  // A library that does not load says why, on the line after the bundle's own.
  QStringList reasons;
  for (qsizetype i = 0; i < logs.size(); ++i) {
    if (!logs[i].startsWith("Plugin loading error: ")) continue;
    reasons << logs[i];
    ASSERT_GT(i, 0);
    EXPECT_TRUE(logs[i - 1].endsWith(" (!PrincipalClass)")) << logs[i - 1].toStdString();
  }
  ASSERT_EQ(reasons.size(), 2) << logs.join('\n').toStdString();
  EXPECT_TRUE(reasons.filter("libBadLibrary.so").size() == 1) << reasons.join('\n').toStdString();
  EXPECT_TRUE(reasons.filter("libNoLibrary.so: ").size() == 1)  // the loader words it in the user's language
      << reasons.join('\n').toStdString();
  QStringList partLines = logs;
  for (const QString& r : reasons) partLines.removeOne(r);
  partLines.sort();
  expected.sort();
  EXPECT_EQ(partLines, expected);
  EXPECT_EQ(pathsOf(host.filterBundles()), QStringList{good});
}

// A bundle folder renamed in the file browser ("Renamed 2") still finds its library through
// CFBundleExecutable; an executable name that leaves the bundle is refused.
TEST_F(PluginHostTest, RenamedBundleFindsItsLibraryByItsInformationList) {
  const QString from = kBundles + "/VQTestPlugin.morvanePlugin";
  const QString to = user + "/Renamed 2.morvanePlugin";
  for (const QString& sub : {QString("Contents"), QString("Contents/Linux")}) QDir().mkpath(to + u'/' + sub);
  ASSERT_TRUE(QFile::copy(from + "/Contents/Info.plist", to + "/Contents/Info.plist"));
  ASSERT_TRUE(QFile::copy(from + "/Contents/Linux/libVQTestPlugin.so", to + "/Contents/Linux/libVQTestPlugin.so"));
  const QString escaping = install("VQTestPlugin.morvanePlugin", user, "Escaping.morvanePlugin",
                                   {{"CFBundleExecutable", "../../../Renamed 2.morvanePlugin/Contents/Linux/libVQTestPlugin.so"},
                                    {"CFBundleIdentifier", "com.morvane.test.Escaping"}});

  host.loadPlugins(false);

  EXPECT_EQ(pathsOf(host.pluginBundles()), QStringList{canonical(to)});
  EXPECT_EQ(logs, (QStringList{"Problem with Plugin at Path: " + escaping + " (!PrincipalClass)",
                               "Plugin loading error: The bundle's executable name \"../../../Renamed 2.morvanePlugin/"
                               "Contents/Linux/libVQTestPlugin.so\" is not a file name."}));
}

// A library whose initialisers throw once left the system's loader locked, so that the next load
// on another thread hung; here such a throw ends the process. Loads now all run on the main
// thread, one at a time; the library is tried in a child process first, and the throw is that
// bundle's failure. The test runs in a child process of its own all the same.
TEST_F(PluginHostTest, ThrowingLibraryInitialiserFailsItsBundleAndConcurrentLoadsFinish) {
  const QString folder = qEnvironmentVariable("MORVANE_BUNDLE_CHILD_DIR");
  if (folder.isEmpty()) {
    QTemporaryDir dir;
    for (const char* b : {"VQTestStaticThrow.morvanePlugin", "VQTestPlugin.morvanePlugin", "VQTestPalette.morvanePalette"})
      install(b, dir.path());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MORVANE_BUNDLE_CHILD_DIR", canonical(dir.path()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PluginHostTest.ThrowingLibraryInitialiserFailsItsBundleAndConcurrentLoadsFinish"});
    const bool finished = child.waitForFinished(60000);
    if (!finished) child.kill();
    ASSERT_TRUE(finished) << "the loads hung";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  auto throwing = platform::Bundle::bundleWithPath(folder + "/VQTestStaticThrow.morvanePlugin");
  auto good = platform::Bundle::bundleWithPath(folder + "/VQTestPlugin.morvanePlugin");
  auto later = platform::Bundle::bundleWithPath(folder + "/VQTestPalette.morvanePalette");
  ASSERT_TRUE(throwing && good && later);
  for (const auto& b : {throwing, good, later}) b->setTriesInitialisersInChild(true);
  std::atomic<int> done = 0;
  bool throwingLoaded = true, goodLoaded = false, laterLoaded = false;
  std::thread first([&] { throwingLoaded = throwing->load(); ++done; });
  std::thread second([&] { goodLoaded = good->load(); ++done; });
  // The loads are served here, on the main thread.
  QElapsedTimer clock;
  clock.start();
  while (done < 2 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(done, 2);
  first.join();
  second.join();
  std::thread third([&] { laterLoaded = later->load(); ++done; });
  while (done < 3 && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(done, 3);
  third.join();

  EXPECT_FALSE(throwingLoaded);
  EXPECT_TRUE(throwing->loadFailedWithException());
  EXPECT_TRUE(throwing->loadErrorString().contains("static setup failed")) << throwing->loadErrorString().toStdString();
  EXPECT_FALSE(platform::ClassRegistry::shared().hasClass("VQTestStaticThrowPlugin"));
  EXPECT_TRUE(goodLoaded) << good->loadErrorString().toStdString();
  EXPECT_TRUE(laterLoaded) << later->loadErrorString().toStdString();

  // The host reports it as an exception of that bundle, with the reason, and goes on.
  host.setCustomPluginFolders({folder});
  host.loadPlugins(false);
  EXPECT_EQ(namesOf(host.pluginBundles()), QStringList{"VQTestPlugin.morvanePlugin"});
  const QString path = folder + "/VQTestStaticThrow.morvanePlugin";
  ASSERT_GE(logs.size(), 3) << logs.join('\n').toStdString();
  EXPECT_EQ(logs[0], "Exception with Plugin at Path: " + path);
  EXPECT_EQ(logs[1], "Problem with Plugin at Path: " + path + " (!PrincipalClass)");
  EXPECT_TRUE(logs[2].startsWith("Plugin loading error: ")) << logs[2].toStdString();
  EXPECT_TRUE(logs[2].contains("static setup failed")) << logs[2].toStdString();
}

TEST_F(PluginHostTest, BrokenBundlesInsideTheApplicationAreSkippedSilently) {
  const QString good = install("VQTestFilter.morvaneFilter", builtIn, "AGood.morvaneFilter");
  for (const BrokenBundle& b : brokenBundles()) b.make(builtIn);

  host.loadPlugins(false);

  EXPECT_TRUE(logs.isEmpty()) << logs.join("\n").toStdString();
  EXPECT_EQ(pathsOf(host.filterBundles()), QStringList{good});
}

TEST_F(PluginHostTest, ThrowingWhileMadeAtLoadIsCaughtPerBundle) {
  const QString throwing = install("VQTestThrowing.morvanePlugin", user);
  const QString good = install("VQTestPlugin.morvanePlugin", user);
  // One listed tool class throws when made: it alone is lost, the classes listed before and after
  // it and the next bundle's are not.
  const QString exploding = install("VQTestTool.morvaneTool", user, "Exploding.morvaneTool",
                                    {{"Principal Classes", QVariantList{"VQTestSelectTool", "VQTestExplodingTool", "VQTestBothTool"}}});
  installPenTool(builtIn);

  host.loadPlugins(false);

  EXPECT_EQ(pathsOf(host.pluginBundles()), QStringList{good});
  EXPECT_EQ(namesOf(host.toolClasses()), (QStringList{"VQTestSelectTool", "VQTestBothTool", "VQTestDrawTool"}));
  EXPECT_EQ(logs, (QStringList{
                      "Exception with Plugin at Path: " + throwing,
                      "Problem with Plugin at Path: " + throwing + " (!PrincipalClass)",
                      "Error while loading plugin: Exploding.morvaneTool > tool failed\n",
                      "Problem with Plugin at Path: " + exploding + " (protocol:MorvaneToolDraw class:VQTestSelectTool)",
                  }));
}

TEST_F(PluginHostTest, ThrowingOrVanishingLaunchInstancesAreReportedAndTheLaunchGoesOn) {
  resetCalls({"VQTestPlugin.loadPlugin", "VQTestFilterA.loadPlugin"});
  install("VQTestThrowing.morvanePlugin", user, "LoadThrows.morvanePlugin", {{"NSPrincipalClass", "VQTestThrowingLoadPlugin"}});
  install("VQTestThrowing.morvanePlugin", user, "Vanishing.morvanePlugin", {{"NSPrincipalClass", "VQTestVanishingPlugin"}});
  install("VQTestPlugin.morvanePlugin", user, "ZLast.morvanePlugin");
  const QVariant none;
  install("VQTestFilter.morvaneFilter", user, "FilterThrows.morvaneFilter",
          {{"NSPrincipalClass", "VQTestThrowingFilter"}, {"Principal Classes", none}});
  // A listed class that does not exist stops that bundle's list.
  install("VQTestFilter.morvaneFilter", user, "Listed.morvaneFilter",
          {{"Principal Classes", QVariantList{"VQTestFilterA", "VQNoSuchFilter", "VQTestFilterB"}}});
  install("VQTestFilter.morvaneFilter", user, "ZFilter.morvaneFilter", {{"Principal Classes", none}});

  host.loadPlugins(false);
  ASSERT_TRUE(logs.isEmpty()) << logs.join("\n").toStdString();
  ASSERT_EQ(host.pluginBundles().size(), 3u);
  host.loadBundles();

  EXPECT_EQ(logs, (QStringList{
                      "Error Loading Plugin: FilterThrows.morvaneFilter (filter setup failed)",
                      "Error Loading Plugin: Listed.morvaneFilter (no class named VQNoSuchFilter)",
                      "Error Loading Plugin: LoadThrows.morvanePlugin (setup failed)",
                  }));
  QStringList filters;
  for (const auto& f : host.filterInstances()) filters << f->title();
  EXPECT_EQ(filters, (QStringList{"VQTestFilterA", "VQTestFilterA"}));  // Listed's first, then ZFilter's
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].domain(), "VQMorvaneDomain");
  EXPECT_EQ(errors[0].code(), 986);
  EXPECT_EQ(errors[0].localizedDescription(), "Error loading plugin: Vanishing.morvanePlugin");
  EXPECT_EQ(errors[0].localizedRecoverySuggestion(), "Could not instanciate the plugin.");
  ASSERT_EQ(host.pluginInstances().size(), 1u);
  EXPECT_EQ(host.pluginInstances()[0]->className(), "VQTestPlugin");
  EXPECT_EQ(calls("VQTestPlugin.loadPlugin"), 1);
}

TEST_F(PluginHostTest, SlowPluginsOutsideTheApplicationAreNamedInOneAlert) {
  const QString reporter = install("VQTestReporter.morvaneReporter", user);
  const QString pen = installPenTool(user);
  const QString filter = install("VQTestFilter.morvaneFilter", user);
  const QString format = install("VQTestFormatA.morvaneFileFormat", user);
  const QString palette = install("VQTestPalette.morvanePalette", builtIn);
  // Loading a bundle takes as long as its entry says: the clock jumps once its library is in.
  std::map<QString, double> delays{{reporter, 3.0}, {pen, 2.6}, {filter, 2.5}, {format, 0.5}, {palette, 3.0}};
  double now = 100.0;
  host.hooks().clock = [&] {
    for (auto it = delays.begin(); it != delays.end();) {
      if (!platform::ClassRegistry::shared().classNamesRegisteredBy(it->first).isEmpty()) {
        now += it->second;
        it = delays.erase(it);
      } else {
        ++it;
      }
    }
    return now;
  };

  host.loadPlugins(false);

  EXPECT_EQ(pathsOf(host.slowPlugins()), (QStringList{pen, reporter}));  // load order
  QStringList timing = logs.filter("principalClass time:");
  EXPECT_EQ(timing, (QStringList{"principalClass time: 2.600000  VQTestPenTool.morvaneTool",
                                 "principalClass time: 3.000000  VQTestPalette.morvanePalette",
                                 "principalClass time: 2.500000  VQTestFilter.morvaneFilter",
                                 "principalClass time: 3.000000  VQTestReporter.morvaneReporter"}));
  EXPECT_TRUE(alerts.empty());  // queued, not shown during the scan
  drainQueue();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].messageText,
            "The following plugins slow down the start of Morvane. Please update them, or contact the developer "
            "to improve performance.");
  EXPECT_EQ(alerts[0].informativeText, "VQTestPenTool.morvaneTool\nVQTestReporter.morvaneReporter");
  EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
}

TEST_F(PluginHostTest, OldVanillaLibraryOffersAnUpdate) {
  struct Case {
    const char* what;
    int answer;
    bool installSucceeds;
    bool installCalled;
    int alertsShown;
    int errorsShown;
  } cases[] = {
      {"OK keeps it", 0, true, false, 1, 0},
      {"Update that fails shows the error", 1, false, true, 1, 1},
      {"Update that works says so", 1, true, true, 2, 0},
  };
  install("VQTestPalette.morvanePalette", user);
  for (const Case& c : cases) {
    alerts.clear();
    errors.clear();
    alertAnswer = c.answer;
    bool called = false;
    host.hooks().checkOldVanillaVersion = [] { return true; };
    host.hooks().installLibs = [&](platform::Error* e) {
      called = true;
      if (!c.installSucceeds) platform::setError(e, "VQMorvaneDomain", 1, "Download failed");
      return c.installSucceeds;
    };
    host.loadPlugins(false);
    drainQueue();
    EXPECT_EQ(called, c.installCalled) << c.what;
    ASSERT_EQ(int(alerts.size()), c.alertsShown) << c.what;
    EXPECT_EQ(alerts[0].messageText, "You have an old version of the vanilla library.");
    EXPECT_EQ(alerts[0].informativeText,
              "This will slow down the start of the app and may contain bugs.\nPlease update to the latest version.");
    EXPECT_EQ(alerts[0].buttons, (QStringList{"OK", "Update"}));
    if (c.alertsShown == 2) {
      EXPECT_EQ(alerts[1].messageText, "Successfully installed.");
      EXPECT_EQ(alerts[1].buttons, QStringList{"OK"});
    }
    ASSERT_EQ(int(errors.size()), c.errorsShown) << c.what;
    if (c.errorsShown) EXPECT_EQ(errors[0].localizedDescription(), "Download failed");
  }
}

TEST_F(PluginHostTest, VanillaIsNotCheckedWithoutCustomPlugins) {
  install("VQTestPalette.morvanePalette", builtIn);
  bool asked = false;
  host.hooks().checkOldVanillaVersion = [&] { return asked = true; };
  host.loadPlugins(false);
  drainQueue();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PluginHostTest, DefaultFoldersAreTheUserDataFolderThenTheSystemWideOnes) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  ASSERT_EQ(data, qEnvironmentVariable("XDG_DATA_HOME"));  // never the real user's folder
  EXPECT_EQ(VQPluginHost::defaultCustomPluginFolders(),
            (QStringList{data + "/Morvane/Plugins", "/usr/local/share/Morvane/Plugins", "/usr/share/Morvane/Plugins"}));

  VQPluginHost fresh;
  EXPECT_EQ(fresh.customPluginFolders(), VQPluginHost::defaultCustomPluginFolders());
  fresh.setBuiltInPluginsFolder(builtIn);
  const QString reporter = install("VQTestReporter.morvaneReporter", data + "/Morvane/Plugins");
  fresh.loadPlugins(false);
  EXPECT_TRUE(fresh.customPluginBundles()->contains(reporter));
  EXPECT_EQ(pathsOf(fresh.reporterBundles()).filter(data), QStringList{reporter});
  QDir(data + "/Morvane").removeRecursively();
}

TEST_F(PluginHostTest, PluginsBindEachOtherByClassNameAndFindTheirResources) {
  const QString palette = install("VQTestPalette.morvanePalette", user);
  const QString reporter = install("VQTestReporter.morvaneReporter", user);
  host.loadPlugins(false);
  ASSERT_EQ(host.reporterBundles().size(), 1u);

  auto instance = platform::ClassRegistry::shared().createAs<MorvaneReporter>("VQTestReporter");
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->title(), "Reporter with Test Palette");

  auto bundle = platform::Bundle::bundleForClass("VQTestPalette");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundlePath(), palette);
  EXPECT_EQ(bundle, host.paletteBundles()[0]);  // one bundle object per path
  EXPECT_EQ(bundle->bundleIdentifier(), "com.morvane.test.VQTestPalette");
  EXPECT_EQ(bundle->pathForResource("note", "txt"), palette + "/Contents/Resources/note.txt");
  EXPECT_EQ(bundle->pathForResource("missing", "txt"), QString());
  EXPECT_EQ(bundle->pathForResource("../Info", "plist"), QString());
  EXPECT_EQ(bundle->pathForResource("..", {}), QString());
  EXPECT_EQ(platform::Bundle::bundleForClass("VQNoSuchClass"), nullptr);
}

// Info.plist files read the way Python's plistlib reads them.
TEST(BundleInfo, InformationListsMatchPlistlib) {
  QStringList plists;
  for (const QString& b : QDir(kBundles).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) plists << kBundles + u'/' + b;
  ASSERT_FALSE(plists.isEmpty());
  for (const QString& bundle : plists) {
    QProcess python;
    python.start("/usr/bin/python3", {"-c",
                                      "import json,plistlib,sys\n"
                                      "print(json.dumps(plistlib.load(open(sys.argv[1],'rb'))))",
                                      bundle + "/Contents/Info.plist"});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject expected = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QVariantMap info;
    ASSERT_TRUE(platform::Bundle::readInfoDictionary(bundle, &info)) << bundle.toStdString();
    EXPECT_EQ(QJsonObject::fromVariantMap(info), expected) << bundle.toStdString();
  }
}

TEST(BundleInfo, MalformedInformationListsAreRefusedLikePlistlibDoes) {
  QTemporaryDir dir;
  const QByteArray cases[] = {
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>NSPrincipalClass</key></plist>",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x</string>",
      "not a property list",
  };
  int n = 0;
  for (const QByteArray& data : cases) {
    const QString bundle = dir.path() + QStringLiteral("/B%1.morvaneFilter").arg(n++);
    writeFile(bundle + "/Contents/Info.plist", data);
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import plistlib,sys\nplistlib.load(open(sys.argv[1],'rb'))",
                                      bundle + "/Contents/Info.plist"});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_NE(python.exitCode(), 0) << data.constData();
    QVariantMap info;
    platform::Error error;
    EXPECT_FALSE(platform::Bundle::readInfoDictionary(bundle, &info, &error)) << data.constData();
    EXPECT_TRUE(info.isEmpty());
  }
}

}  // namespace
