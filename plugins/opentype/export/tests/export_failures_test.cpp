// Failures of the outside tools, refused document settings, cancellation and the compiler folder.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "platform/ClassRegistry.h"
#include "platform/NotificationCenter.h"

#include "plugins/opentype/export/tests/export_test_util.h"

using namespace exporttest;

namespace {

struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<VQFont> font = makeFont({1, false});
  VQInstance* instance = addInstance(*font, "Regular", 400);
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  QString out() const { return dir.filePath("Out"); }
  Fixture() { QDir().mkpath(out()); }
  template <class Op = VQExportInstanceOperation>
  std::shared_ptr<Op> operation(const QString& format = VQFontFormatOTF) {
    auto op = std::make_shared<Op>(font, instance, format);
    op->setDelegate(delegate);
    op->setTempPath(dir.filePath("Temp"));
    op->setInstallFontURL(QUrl::fromLocalFile(out()));
    return op;
  }
  QStringList installed() const { return QDir(out()).entryList(QDir::Files | QDir::Hidden); }
};

// A tools folder with the real shims, where one tool can be replaced by a script.
struct Tools {
  QTemporaryDir dir;
  explicit Tools(const QString& replaced = {}, const QByteArray& script = {}) {
    for (const QString& name : QDir(MORVANE_TOOLS_DIR).entryList(QDir::Files)) {
      if (name == replaced) continue;
      QFile::copy(QDir(MORVANE_TOOLS_DIR).filePath(name), dir.filePath(name));
    }
    if (!replaced.isEmpty() && !script.isEmpty()) {
      QFile f(dir.filePath(replaced));
      f.open(QIODevice::WriteOnly);
      f.write(script);
      f.close();
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    VQExternalTools::setToolsFolder(dir.path());
  }
  ~Tools() { VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR); }
};

}  // namespace

// Every failure of the compiler is an error carrying what the compiler said; its warnings and
// notes are not.
TEST(ExportFailures, CompilerFailuresBecomeErrorsWithTheToolsMessage) {
  struct Case {
    const char* name;
    QByteArray script;  // empty: the tool is missing
    bool succeeds;
    const char* message;  // expected in the error's description or suggestion
  };
  const QByteArray real = "/usr/libexec/afdko/makeotfexe \"$@\"\n";
  const std::vector<Case> cases = {
      {"missing", {}, false, "makeotfMorvane"},
      {"non-zero exit", "#!/bin/sh\necho 'makeotfexe [FATAL] the sky fell' >&2\nexit 3\n", false, "the sky fell"},
      {"silent non-zero exit", "#!/bin/sh\nexit 4\n", false, "status 4"},
      {"no output file", "#!/bin/sh\nexit 0\n", false, "No File was created."},
      {"exit 0 with an error message", "#!/bin/sh\necho 'makeotfexe [ERROR] bad glyph <H>'\nexit 0\n", false,
       "bad glyph"},
      {"warnings and notes only",
       "#!/bin/sh\necho 'makeotfexe [WARNING] <ProbeSans-Regular> a warning'\necho 'makeotfexe [NOTE] a note'\n" +
           real,
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture s;
    Tools tools("makeotfMorvane", c.script);
    auto op = s.operation();
    op->main();
    if (c.succeeds) {
      EXPECT_TRUE(s.delegate->errors.empty()) << s.delegate->errors.front().toString().toStdString();
      EXPECT_EQ(s.installed(), QStringList{"ProbeSans-Regular.otf"});
      continue;
    }
    ASSERT_EQ(s.delegate->errors.size(), 1u);
    const platform::Error& e = s.delegate->errors.front();
    const QString text = e.localizedDescription() + "\n" + e.localizedRecoverySuggestion();
    EXPECT_TRUE(text.contains(c.message)) << text.toStdString();
    EXPECT_TRUE(s.installed().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.delegate->cancels, 1);
  }
}

TEST(ExportFailures, Type1ConverterFailureIsAnError) {
  Fixture s;
  Tools tools("type1", "#!/bin/sh\necho 'type1: charstring too long' >&2\nexit 1\n");
  auto op = s.operation();
  op->main();
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  EXPECT_EQ(s.delegate->errors.front().code(), 175);
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, CompilerArgumentsFromTheDocumentAreChecked) {
  struct Case {
    QStringList values;  // "makeOTF Argument" parameters in order
    bool accepted;
    QStringList added;
  };
  const std::vector<Case> cases = {
      {{"-osbOn;7"}, true, {"-osbOn", "7"}},
      {{"-osbOn", "9"}, true, {"-osbOn", "9"}},  // option and value in two parameters
      {{"-dcs"}, true, {"-dcs"}},
      {{"-adds"}, true, {"-adds"}},
      {{";-swo"}, true, {"-swo"}},
      {{"-shw;"}, true, {"-shw"}},
      {{"-lic;ABC"}, true, {"-lic", "ABC"}},
      {{"-o;/tmp/elsewhere.otf"}, false, {}},
      {{"-f;/etc/passwd"}, false, {}},
      {{"-ff;features.fea"}, false, {}},
      {{"-osbOn;x"}, false, {}},
      {{"-osbOn"}, false, {}},
      {{"-osbOn 7"}, false, {}},
      {{"--unknown"}, false, {}},
      {{"7"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.join(" | ").toStdString());
    Fixture s;
    for (const QString& v : c.values)
      s.font->addCustomParameter(std::make_unique<VQCustomParameter>("makeOTF Argument", v));
    auto op = s.operation();
    platform::Error e;
    const QStringList args = op->makeOTFArguments(&e);
    if (c.accepted) {
      EXPECT_TRUE(e.isNull()) << e.toString().toStdString();
      const qsizetype at = args.indexOf("-fs");
      ASSERT_GE(at, c.added.size());
      EXPECT_EQ(args.mid(at - c.added.size(), c.added.size()), c.added);
    } else {
      EXPECT_TRUE(args.isEmpty());
      EXPECT_EQ(e.domain(), platform::kMorvaneErrorDomain);
      EXPECT_TRUE(e.localizedDescription().contains("makeOTF Argument")) << e.toString().toStdString();
    }
  }
}

TEST(ExportFailures, RefusedCompilerArgumentFailsTheExportBeforeTheCompilerRuns) {
  Fixture s;
  s.font->addCustomParameter(std::make_unique<VQCustomParameter>("makeOTF Argument", "-o;/tmp/x.otf"));
  auto op = s.operation();
  op->main();
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  EXPECT_TRUE(s.delegate->errors.front().localizedDescription().contains("-o"));
  EXPECT_FALSE(QFileInfo::exists(op->makeOTFFolderPath() + "generateFont.command"));
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, ArgumentListFollowsTheInstance) {
  struct Case {
    const char* name;
    bool bold, italic, ttf, noSubroutines;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"regular", false, false, false, false,
       {"-f", "font.pfa", "-mf", "FontMenuNameDB", "-ff", "features.fea", "-overrideMenuNames", "-o",
        "../ProbeSans-Regular.otf", "-osbOn", "6", "-fs", "-gf", "GlyphOrderAndAliasDB", "-r"}},
      {"bold italic truetype", true, true, true, true,
       {"-f", "font.pfa", "-mf", "FontMenuNameDB", "-ff", "features.fea", "-overrideMenuNames", "-o", "font.otf",
        "-i", "-b", "-fs", "-ga", "-gf", "GlyphOrderAndAliasDB", "-r", "-nS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture s;
    if (c.bold) s.instance->setValue("isBold", 1);
    if (c.italic) s.instance->setValue("isItalic", 1);
    if (c.noSubroutines) s.instance->setCustomParameter(true, "Disable Subroutines");
    auto op = std::make_shared<VQExportInstanceOperation>(s.font, s.instance, c.ttf ? VQFontFormatTTF : VQFontFormatOTF);
    op->setInstallFontURL(QUrl::fromLocalFile(QDir(s.out()).filePath("ProbeSans-Regular.otf")));
    platform::Error e;
    EXPECT_EQ(op->makeOTFArguments(&e), c.expected);
  }
}

TEST(ExportFailures, CustomValuesAreLookedUpKeyByKey) {
  Fixture s;
  auto op = s.operation();
  s.font->fontMasterAtIndex(0)->setCustomParameter("master", "first");
  s.instance->setCustomParameter("instance", "second");
  EXPECT_EQ(op->customValueForKeys({"first", "second"}).toString(), "master");
  EXPECT_EQ(op->customValueForKeys({"second", "first"}).toString(), "instance");
  EXPECT_FALSE(op->customValueForKeys({"third"}).isValid());
}

// Two operations of one instance running at once each get their own compiler folder and their
// own output, and both fonts are complete.
TEST(ExportFailures, TwoExportsAtOnceUseTwoFolders) {
  Fixture s;
  QTemporaryDir out2;
  auto a = s.operation();
  auto b = s.operation();
  b->setInstallFontURL(QUrl::fromLocalFile(out2.path()));
  QThreadPool pool;
  pool.start(a.get());
  pool.start(b.get());
  ASSERT_TRUE(pool.waitForDone(300000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.delegate->errors.empty()) << s.delegate->errors.front().toString().toStdString();
  EXPECT_NE(a->makeOTFFolderPath(), b->makeOTFFolderPath());
  EXPECT_NE(a->OTFPathDest(), b->OTFPathDest());
  EXPECT_TRUE(a->makeOTFFolderPath().endsWith("/ProbeSans-Regular/"));
  for (const QString& f : {QDir(s.out()).filePath("ProbeSans-Regular.otf"), QDir(out2.path()).filePath("ProbeSans-Regular.otf")}) {
    bool ok = false;
    const QString text = runProgram("ots-sanitize", {f}, &ok);
    EXPECT_TRUE(ok) << f.toStdString() << text.toStdString();
  }
}

namespace {
// Cancels itself when a chosen step begins.
class CancellingOperation : public VQExportInstanceOperation {
 public:
  using VQExportInstanceOperation::VQExportInstanceOperation;
  QString at;
  bool reorderGlyphs(platform::Error* e) override { hit("reorder"); return VQExportInstanceOperation::reorderGlyphs(e); }
  bool writeGOADBToPath(const QString& p, platform::Error* e) override {
    hit("goadb");
    return VQExportInstanceOperation::writeGOADBToPath(p, e);
  }
  bool writeRawFontFileToPath(const QString& p, platform::Error* e) override {
    hit("type1");
    return VQExportInstanceOperation::writeRawFontFileToPath(p, e);
  }
  bool writeFeatureToPath(const QString& p, bool h, platform::Error* e) override {
    hit("features");
    return VQExportInstanceOperation::writeFeatureToPath(p, h, e);
  }
  void hit(const char* step) {
    if (at == QLatin1String(step)) cancel();
  }
};
}  // namespace

TEST(ExportFailures, CancellationBetweenStepsInstallsNothingAndReportsNothing) {
  for (const char* step : {"reorder", "goadb", "type1", "features"}) {
    SCOPED_TRACE(step);
    Fixture s;
    auto op = s.operation<CancellingOperation>();
    op->at = step;
    op->main();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.delegate->errors.empty());
    EXPECT_EQ(s.delegate->cancels, 0);
    EXPECT_TRUE(s.installed().isEmpty());
    EXPECT_TRUE(op->isFinished());
  }
}

TEST(ExportFailures, CancellingWhileTheCompilerRunsEndsIt) {
  Fixture s;
  Tools tools("makeotfMorvane", "#!/bin/sh\nexec sleep 60\n");
  auto op = s.operation();
  QThreadPool pool;
  QElapsedTimer t;
  t.start();
  pool.start(op.get());
  // Wait until the compiler folder has its command inputs, then cancel.
  while (!QFileInfo::exists(op->makeOTFFolderPath() + "features.fea") && t.elapsed() < 120000) QThread::msleep(20);
  QThread::msleep(300);
  op->cancel();
  ASSERT_TRUE(pool.waitForDone(30000));
  EXPECT_LT(t.elapsed(), 60000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.delegate->errors.empty());
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, AFailedStepWithoutAnErrorReportsTheDefaultError) {
  class Failing : public VQExportInstanceOperation {
   public:
    using VQExportInstanceOperation::VQExportInstanceOperation;
    bool prepareInfoPath(const QString&, platform::Error*) override { return false; }
  };
  Fixture s;
  auto op = s.operation<Failing>();
  bool completed = false;
  op->setCompletionBlock([&] { completed = true; });
  op->main();
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  EXPECT_EQ(s.delegate->errors.front().localizedDescription(), "An unknown error has occurred.");
  EXPECT_EQ(s.delegate->errors.front().localizedRecoverySuggestion(), "export");
  EXPECT_FALSE(completed);
  EXPECT_TRUE(op->isCancelled());
  QCoreApplication::processEvents();
  EXPECT_EQ(s.delegate->cancels, 1);
}

TEST(ExportFailures, WebFontsWithoutTheWebFontPlugInAreAClearError) {
  Fixture s;
  s.instance->setCustomParameter("WOFF, woff2", "Webfont Formats");
  auto op = s.operation();
  op->main();
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  EXPECT_TRUE(s.delegate->errors.front().localizedDescription().contains("web-font plug-in"));
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, TrueTypeAutohinterSettingsAreChecked) {
  struct Case {
    const char* parameter;
    QString value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"TTFAutohint binary path", "/bin/sh", "TTFAutohint binary path"},
      {"TTFAutohint options", "--reference=/etc/passwd", "--reference=/etc/passwd"},
      {"TTFAutohint options", "-c -m /tmp/x", "-m"},
  };
  // A stand-in for the TrueType conversion, which lives elsewhere: the compiled font is taken as
  // the finished one.
  VQTableWriters& writers = VQTableWriters::shared();
  const VQTableWriters::Writer installed = writers.writeTTInstructions;
  writers.writeTTInstructions = [](VQExportInstanceOperation& op, platform::Error*) {
    const QString final = QFileInfo(op.OTFPathDest()).dir().filePath("../ProbeSans-Regular.ttf");
    QFile::copy(op.OTFPathDest(), final);
    op.setFinalFontPath(QFileInfo(final).absoluteFilePath());
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    Fixture s;
    if (QLatin1String(c.parameter) == QLatin1String("TTFAutohint binary path"))
      s.font->setCustomParameter(c.value, c.parameter);
    else
      s.instance->setCustomParameter(c.value, c.parameter);
    auto op = s.operation(VQFontFormatTTF);
    op->setAutohint(true);
    op->main();
    ASSERT_EQ(s.delegate->errors.size(), 1u);
    const platform::Error& e = s.delegate->errors.front();
    EXPECT_EQ(e.localizedDescription(), "Problem with ttfautohint.");
    EXPECT_TRUE(e.localizedRecoverySuggestion().contains(c.message)) << e.localizedRecoverySuggestion().toStdString();
    EXPECT_TRUE(s.installed().isEmpty());
  }
  writers.writeTTInstructions = installed;
}

TEST(ExportFailures, TrueTypeWithoutTheConversionIsAClearError) {
  VQTableWriters& writers = VQTableWriters::shared();
  const VQTableWriters::Writer installed = writers.writeTTInstructions;
  writers.writeTTInstructions = nullptr;
  Fixture s;
  auto op = s.operation(VQFontFormatTTF);
  op->main();
  writers.writeTTInstructions = installed;
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  EXPECT_TRUE(s.delegate->errors.front().localizedDescription().contains("TrueType"));
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, DestinationChecks) {
  Fixture s;
  // A file name as destination: its extension follows the format.
  auto op = s.operation();
  op->setInstallFontURL(QUrl::fromLocalFile(QDir(s.out()).filePath("Mine.ttf")));
  EXPECT_EQ(op->destFileName(), "Mine.otf");
  EXPECT_EQ(op->installFontURL().toLocalFile(), s.out());
  // A folder that is a file, and one that does not exist.
  QFile f(s.dir.filePath("plain"));
  f.open(QIODevice::WriteOnly);
  f.close();
  struct Case {
    QString folder;
    const char* message;
  };
  // Destinations naming a font file inside them.
  for (const Case& c : {Case{f.fileName(), "shouldn\u2019t be a file"}, Case{s.dir.filePath("none"), "doesn\u2019t exist"}}) {
    auto o = s.operation();
    o->setInstallFontURL(QUrl::fromLocalFile(c.folder + "/Font.otf"));
    o->setFinalFontPath(f.fileName());
    platform::Error e;
    EXPECT_FALSE(o->installFont(&e));
    EXPECT_EQ(e.code(), 9062);
    EXPECT_TRUE(e.localizedDescription().contains(QString::fromUtf8(c.message)));
  }
}

TEST(ExportFailures, NamesBecomeSafeFileNames) {
  struct Case {
    QString family, style, file;
  };
  const std::vector<Case> cases = {
      {"Probe Sans", "Regular", "ProbeSans-Regular.otf"},
      // The PostScript name has already dropped blanks and PostScript delimiters.
      {"../../etc", "x", "_...etc-x.otf"},
      {"Caf\u00e9 $(rm -rf ~)", "It'al", "Cafe_rm-rf_-It_al.otf"},
      {"", "", "Untitled.otf"},
  };
  for (const Case& c : cases) {
    VQFont font;
    font.setFamilyName(c.family);
    auto inst = std::make_unique<VQInstance>();
    inst->setName(c.style);
    inst->setFont(&font);
    EXPECT_EQ(VQInstanceFileName(*inst, VQFontFormatOTF), c.file) << c.family.toStdString();
    EXPECT_FALSE(encodeForASCII(VQInstanceFontName(*inst)).contains(u'/'));
  }
  EXPECT_EQ(encodeForASCII(".."), "_.");
  EXPECT_EQ(encodeForASCII(""), "Untitled");
}

TEST(ExportFailures, CIDKeyedArgumentsNeedACMap) {
  class CIDOperation : public VQExportInstanceOperation {
   public:
    using VQExportInstanceOperation::VQExportInstanceOperation;
    QString ros;
    QString CIDShortRescoureName() const override { return ros; }
  };
  Fixture s;
  s.font->setCustomParameter("Adobe-Japan1-6", "ROS");
  auto op = s.operation<CIDOperation>();
  op->setInstallFontURL(QUrl::fromLocalFile(QDir(s.out()).filePath("ProbeSans-Regular.otf")));
  op->setName2CID({{"A", "cid00001"}});
  op->ros = "Adobe-Identity";
  platform::Error e;
  EXPECT_EQ(op->makeOTFArguments(&e),
            (QStringList{"-f", "cidfont.ps", "-cs", "1", "-mf", "FontMenuNameDB", "-ff", "features.fea", "-o",
                         "../ProbeSans-Regular.otf", "-ch", "cmap", "-osbOn", "6", "-fs", "-gf", "GlyphOrderAndAliasDB",
                         "-ga", "-r"}));
  // A collection the plug-in has no CMap for: nothing is compiled.
  op->ros = "Adobe-Japan1";
  EXPECT_TRUE(op->makeOTFArguments(&e).isEmpty());
  EXPECT_EQ(e.code(), 125);
  EXPECT_EQ(e.localizedDescription(), "No cmap resources found for ROS: Adobe-Japan1-6");
}

TEST(ExportFailures, InterpolationFailureIsReportedAndNothingIsWritten) {
  Fixture s;
  auto empty = std::make_shared<VQFont>(false);  // no master to interpolate from
  empty->setFamilyName("Empty");
  VQInstance* instance = addInstance(*empty, "Regular", 400);
  auto op = std::make_shared<VQExportInstanceOperation>(empty, instance, VQFontFormatOTF);
  op->setDelegate(s.delegate);
  op->setTempPath(s.dir.filePath("Temp"));
  op->setInstallFontURL(QUrl::fromLocalFile(s.out()));
  op->main();
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  EXPECT_FALSE(s.delegate->errors.front().localizedDescription().isEmpty());
  EXPECT_FALSE(QDir(s.dir.filePath("Temp")).exists());
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, TheOperationIsFoundByName) {
  auto op = platform::ClassRegistry::shared().createAs<VQExportInstanceOperation>("VQExportInstanceOperation");
  ASSERT_TRUE(op);
  EXPECT_TRUE(op->writeInstructions());
  EXPECT_EQ(op->format(), VQFontFormatOTF);
}

// The installed font is announced; into the temporary folder itself nothing is copied.
TEST(ExportFailures, InstallationIsAnnounced) {
  struct Case {
    const char* name;
    bool intoTemp;
  };
  for (const Case& c : {Case{"destination folder", false}, Case{"temporary folder", true}}) {
    SCOPED_TRACE(c.name);
    Fixture s;
    auto op = s.operation();
    if (c.intoTemp) {
      QDir().mkpath(s.dir.filePath("Temp"));
      op->setInstallFontURL(QUrl::fromLocalFile(s.dir.filePath("Temp")));
    }
    QStringList announced;
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        "VQDocumentWasExportedNotification", nullptr,
        [&](const platform::Notification& n) { announced << n.userInfo.value("fontFilePath").toString(); });
    op->main();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(s.delegate->errors.empty()) << s.delegate->errors.front().toString().toStdString();
    ASSERT_EQ(announced.size(), 1);
    if (c.intoTemp) {
      EXPECT_EQ(announced.front(), op->finalFontPath());
      EXPECT_FALSE(QFileInfo::exists(s.dir.filePath("Temp/ProbeSans-Regular.otf")));
    } else {
      EXPECT_EQ(announced.front(), QDir(s.out()).filePath("ProbeSans-Regular.otf"));
    }
    EXPECT_TRUE(QFileInfo::exists(announced.front()));
  }
}

// The TrueType autohinter's failure carries its message, and its input stays in the compiler
// folder. The TrueType conversion is stood in for by a copy of the compiled font, which the
// autohinter cannot read.
TEST(ExportFailures, TrueTypeAutohinterFailureCarriesItsMessage) {
  VQTableWriters& writers = VQTableWriters::shared();
  const VQTableWriters::Writer installed = writers.writeTTInstructions;
  writers.writeTTInstructions = [](VQExportInstanceOperation& op, platform::Error*) {
    const QString final = op.exportFolderPath() + "ProbeSans-Regular.ttf";
    QFile::copy(op.OTFPathDest(), final);
    op.setFinalFontPath(final);
    return true;
  };
  Fixture s;
  auto op = s.operation(VQFontFormatTTF);
  op->setAutohint(true);
  op->main();
  writers.writeTTInstructions = installed;
  ASSERT_EQ(s.delegate->errors.size(), 1u);
  const platform::Error& e = s.delegate->errors.front();
  EXPECT_EQ(e.localizedDescription(), "Problem with ttfautohint.");
  EXPECT_GE(e.localizedRecoverySuggestion().size(), 11);
  EXPECT_TRUE(QFileInfo::exists(op->makeOTFFolderPath() + "ProbeSans-Regular_unhinted.ttf"));
  EXPECT_TRUE(s.installed().isEmpty());
}

TEST(ExportFailures, AnOffsetOverflowIsCompiledAgainWithExtensionLookups) {
  // Hand-written positioning of 150 left classes against 140 right classes (a plain lookup the
  // feature writer cannot size) and generated kerning of 100 by 140 groups, each below the
  // writer's budget: together their plain subtables pass the reach of 16-bit offsets.
  Fixture s;
  const QString master = s.font->fontMasterAtIndex(0)->id();
  QString code = "lookup handWritten {\n";
  for (int i = 0; i < 300; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i));
    g->setCategory("Letter");
    g->setSubCategory("Lowercase");
    g->setScript("latin");
    // A glyph's right side kerns against what follows: its right group is a left side of pairs.
    if (i < 200) g->setRightKerningGroup(QStringLiteral("l%1").arg(i / 2));
    if (i < 280) g->setLeftKerningGroup(QStringLiteral("r%1").arg(i / 2));
    s.font->addGlyph(std::move(g))->layerForKey(master)->setWidth(500);
  }
  for (int l = 0; l < 150; ++l)
    for (int r = 0; r < 140; ++r)
      code += QStringLiteral("pos [g%1 g%2] [g%3 g%4] -1;\n").arg(2 * l).arg(2 * l + 1).arg(2 * r).arg(2 * r + 1);
  code += "} handWritten;\n";
  auto cpsp = std::make_unique<VQFeature>();
  cpsp->setName("cpsp");
  cpsp->setCode(code);
  s.font->addFeature(std::move(cpsp));
  for (int l = 0; l < 100; ++l)
    for (int r = 0; r < 140; ++r)
      s.font->setKerningForPair(master, QStringLiteral("@MMK_L_l%1").arg(l), QStringLiteral("@MMK_R_r%1").arg(r), -2);

  auto op = s.operation();
  op->setRemoveOverlap(false);
  op->main();
  ASSERT_TRUE(s.delegate->errors.empty()) << s.delegate->errors.front().localizedRecoverySuggestion().toStdString();
  ASSERT_EQ(s.installed(), QStringList{"ProbeSans-Regular.otf"});
  EXPECT_TRUE(op->useExtension());
  const QString font = QDir(s.out()).filePath("ProbeSans-Regular.otf");
  bool ok = false;
  const QString sanitized = runProgram("ots-sanitize", {font}, &ok);
  EXPECT_TRUE(ok) << sanitized.toStdString();
  // fontTools finds the kerning in an extension lookup, and the hand-written lookup as it was.
  const QString types = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom fontTools.ttLib import TTFont\nt = TTFont(sys.argv[1])['GPOS'].table\n"
       "print(' '.join(str(l.LookupType) for l in t.LookupList.Lookup))",
       font},
      &ok);
  ASSERT_TRUE(ok) << types.toStdString();
  EXPECT_EQ(types.trimmed(), "2 9") << types.toStdString();
}
