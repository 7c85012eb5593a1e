// The OpenType plug-in's principal class: defaults, the settings pane, the batch with a fake
// operation, results, cancellation, recovery and the cleaning of the temporary folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"
#include "core/ui/VQProgressWindow.h"
#include "platform/Document.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

namespace {

bool waitUntil(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return cond();
}

void drain(int ms = 100) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// What one fake operation does, chosen by its instance's name.
struct Script {
  QString text;             // reported as a result text when not empty
  platform::Error error;    // reported instead when not null
  bool waitForCancel = false;
  int sleepMs = 0;
};

// Records everything the batch asks of the operations.
struct Recorder {
  std::mutex mutex;
  std::map<QString, Script> scripts;
  std::vector<VQBatchExportRequest> requests;
  QStringList started, cancelled;
  std::atomic<int> running{0}, maxRunning{0};
  std::atomic<int> gate{0};  // operations wait until this many have started, for the width test
};

class FakeOperation : public VQBatchExportOperation {
 public:
  FakeOperation(Recorder* r, VQBatchExportRequest req) : r_(r), req_(std::move(req)) {}
  void main() override {
    const QString name = req_.instance->name();
    Script script;
    {
      std::lock_guard<std::mutex> lock(r_->mutex);
      r_->started << name;
      script = r_->scripts[name];
    }
    const int now = ++r_->running;
    int seen = r_->maxRunning.load();
    while (now > seen && !r_->maxRunning.compare_exchange_weak(seen, now)) {}
    post([name](MorvaneFileFormatOTF* d) { d->updateProgressWindow(QStringLiteral("Export:\n") + name); });
    QElapsedTimer t;
    t.start();
    while (r_->gate > 0 && startedCount() < r_->gate && t.elapsed() < 3000) QThread::msleep(2);
    if (script.sleepMs) QThread::msleep(script.sleepMs);
    while (script.waitForCancel && !cancelled_ && t.elapsed() < 5000) QThread::msleep(2);
    --r_->running;
    if (cancelled_) return;
    if (!script.error.isNull()) {
      const platform::Error e = script.error;
      post([e](MorvaneFileFormatOTF* d) { d->collectResults(e); });
      // A failed operation asks the batch to cancel, as the real one does.
      if (e.domain() != QLatin1String(platform::kMorvaneWarningDomain))
        post([](MorvaneFileFormatOTF* d) { d->cancelExport(); });
    } else if (!script.text.isNull()) {
      const QString text = script.text;
      post([text](MorvaneFileFormatOTF* d) { d->collectResults(text); });
    }
  }
  void cancel() override {
    cancelled_ = true;
    std::lock_guard<std::mutex> lock(r_->mutex);
    r_->cancelled << req_.instance->name();
  }

 private:
  int startedCount() {
    std::lock_guard<std::mutex> lock(r_->mutex);
    return int(r_->started.size());
  }
  void post(std::function<void(MorvaneFileFormatOTF*)> fn) {
    std::weak_ptr<MorvaneFileFormatOTF> d = req_.delegate;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [d, fn] {
      if (auto p = d.lock()) fn(p.get());
    }, Qt::QueuedConnection);
  }
  Recorder* r_;
  VQBatchExportRequest req_;
  std::atomic<bool> cancelled_{false};
};

class BatchDelegate : public VQExportBatchDelegate {
 public:
  bool respondsToSelector(std::string_view s) const override {
    return s == "finishExport:" || s == "cancelExport";
  }
  void finishExport(const QString& result) override { finished << result; }
  void cancelExport() override { ++cancels; }
  QStringList finished;
  int cancels = 0;
};

std::shared_ptr<VQFont> fontWithInstances(const QStringList& names) {
  auto font = std::make_shared<VQFont>();
  font->setFamilyName(QStringLiteral("Test Sans"));
  for (const QString& name : names) {
    auto instance = std::make_unique<VQInstance>();
    instance->setName(name);
    font->addInstance(std::move(instance));
  }
  return font;
}

std::vector<VQInstance*> instancesOf(const VQFont& font) {
  std::vector<VQInstance*> out;
  for (const auto& i : font.instances()) out.push_back(i.get());
  return out;
}

class FormatPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousFactory_ = MorvaneFileFormatOTF::setOperationFactory(
        [this](const VQBatchExportRequest& req) -> std::shared_ptr<VQBatchExportOperation> {
          {
            std::lock_guard<std::mutex> lock(rec_.mutex);
            rec_.requests.push_back(req);
          }
          return std::make_shared<FakeOperation>(&rec_, req);
        });
    previousServices_ = MorvaneFileFormatOTF::services();
    auto& s = MorvaneFileFormatOTF::services();
    s.presentError = [this](platform::Document*, const platform::Error& e) { presented_.push_back(e); };
    s.showResultAlert = [this](const QString& title, const QString& text) { alerts_ << title + "|" + text; };
    s.deliverNotification = [this](const QString& title, const QString& text, const QVariantMap& info) {
      notifications_ << title + "|" + text + "|" + info.value("destinationPath").toString();
    };
    s.revealInFileBrowser = [this](const QString& path) { revealed_ << path; };
    s.setTempData = [this](const QVariant& v, const QString& key) { tempData_[key] = v; };
    s.chooseFolder = [this](const QString& start, const QString&, const QString&, QWidget*) {
      panelStarts_ << start;
      return panelAnswer_;
    };
    plugin_ = std::make_shared<MorvaneFileFormatOTF>();
  }
  void TearDown() override {
    if (plugin_ && plugin_->isRunning()) plugin_->cancelExport();
    waitUntil([this] { return rec_.running == 0; });
    drain(50);
    plugin_.reset();
    MorvaneFileFormatOTF::setOperationFactory(previousFactory_);
    MorvaneFileFormatOTF::services() = previousServices_;
    for (const char* key : {"OTFPluginUseExportPath", "OTFExportPath", "OTFExportPathManual", "OTFPluginSaveAsTTF",
                               "OTFPluginAutohintAll", "OTFPluginRemoveOverlap"})
      platform::UserDefaults::standard().removeObjectForKey(key);
  }

  bool startBatch(const std::shared_ptr<VQFont>& font, std::shared_ptr<BatchDelegate> delegate,
                  platform::Error* error = nullptr, bool autohint = true,
                  std::optional<QStringList> containers = std::nullopt) {
    plugin_->setFont(font);
    return plugin_->exportInstances(instancesOf(*font), autohint, true, QStringLiteral("otf"), containers,
                                    QUrl::fromLocalFile(out_.path()), error, std::move(delegate));
  }

  Recorder rec_;
  VQBatchOperationFactory previousFactory_;
  MorvaneFileFormatOTF::Services previousServices_;
  std::shared_ptr<MorvaneFileFormatOTF> plugin_;
  std::vector<platform::Error> presented_;
  QStringList alerts_, notifications_, revealed_, panelStarts_;
  std::map<QString, QVariant> tempData_;
  std::optional<QString> panelAnswer_;
  QTemporaryDir out_;
};

// --- Defaults and the settings pane -----------------------------------------------------------------

TEST_F(FormatPluginTest, RegistersItsDefaultsAndAnswersTheProtocol) {
  auto& d = platform::UserDefaults::standard();
  EXPECT_TRUE(d.boolForKey("OTFPluginRemoveOverlap"));
  EXPECT_TRUE(d.boolForKey("OTFPluginAutohintAll"));
  EXPECT_FALSE(d.boolForKey("OTFPluginUseExportPath"));
  EXPECT_EQ(d.stringForKey("OTFExportPath"), QDir::homePath() + "/Documents");
  EXPECT_FALSE(d.registeredValueForKey("OTFExportPathManual").isValid());
  EXPECT_FALSE(d.registeredValueForKey("OTFPluginSaveAsTTF").isValid());
  EXPECT_EQ(plugin_->toolbarIconName(), "otf");
  EXPECT_EQ(plugin_->groupID(), 0u);
  EXPECT_EQ(plugin_->interfaceVersion(), 1u);
  EXPECT_TRUE(plugin_->respondsToSelector("cancelExport"));
  // Saving a document in this format is not offered, and the error slot is left alone.
  platform::Error e(QStringLiteral("untouched"), 5);
  EXPECT_FALSE(plugin_->writeFont(nullptr, QUrl::fromLocalFile("/tmp/x.otf"), &e));
  EXPECT_EQ(e.domain(), "untouched");
}

TEST_F(FormatPluginTest, SettingsViewDropsAnExportPathShorterThanTwoCharacters) {
  struct Case {
    QString stored;
    bool kept;
  };
  for (const Case& c : {Case{"/", false}, Case{"", false}, Case{"/a", true}, Case{out_.path(), true}}) {
    auto& d = platform::UserDefaults::standard();
    d.setObject(c.stored, "OTFExportPath");
    ASSERT_NE(plugin_->exportSettingsView(), nullptr);
    EXPECT_EQ(d.persistentValues().contains("OTFExportPath"), c.kept) << c.stored.toStdString();
    EXPECT_EQ(d.stringForKey("OTFExportPath"), c.kept ? c.stored : QDir::homePath() + "/Documents");
  }
}

TEST_F(FormatPluginTest, SettingsViewEditsTheDefaultsBothWays) {
  QWidget* view = plugin_->exportSettingsView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view, plugin_->exportSettingsView()) << "one view per plug-in object";
  auto* overlap = view->findChild<QCheckBox*>("OTFPluginRemoveOverlap");
  ASSERT_NE(overlap, nullptr);
  EXPECT_TRUE(overlap->isChecked());
  overlap->click();
  EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("OTFPluginRemoveOverlap"));
  platform::UserDefaults::standard().setBool(true, "OTFPluginRemoveOverlap");
  EXPECT_TRUE(overlap->isChecked());
}

TEST_F(FormatPluginTest, FolderButtonStoresTheChosenFolderOrComplains) {
  plugin_->exportSettingsView();
  panelAnswer_ = out_.path();
  plugin_->openDoc();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("OTFExportPath"), out_.path());
  panelAnswer_ = QStringLiteral("/");
  plugin_->openDoc();
  ASSERT_EQ(presented_.size(), 1u);
  EXPECT_EQ(presented_[0].code(), 1);
  EXPECT_EQ(presented_[0].localizedDescription(), "Please select a valid folder.");
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("OTFExportPath"), out_.path());
}

// --- Choosing the destination ------------------------------------------------------------------------

TEST_F(FormatPluginTest, WriteFontExportsIntoTheSettingsFolderWithoutAsking) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(out_.path(), "OTFExportPath");
  d.setBool(true, "OTFPluginUseExportPath");
  auto font = fontWithInstances({"Regular"});
  plugin_->setFont(font);
  EXPECT_TRUE(plugin_->writeFont(font.get(), nullptr));
  EXPECT_TRUE(panelStarts_.isEmpty());
  EXPECT_EQ(plugin_->destinationURL().toLocalFile(), out_.path());
  EXPECT_TRUE(waitUntil([this] { return !plugin_->isRunning(); }));
}

TEST_F(FormatPluginTest, WriteFontAsksForAFolderAndACancelledPanelExportsNothing) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(QStringLiteral("/no/such/folder"), "OTFExportPath");
  d.setBool(true, "OTFPluginUseExportPath");
  auto font = fontWithInstances({"Regular"});
  plugin_->setFont(font);
  EXPECT_TRUE(plugin_->writeFont(font.get(), nullptr));
  EXPECT_EQ(panelStarts_, QStringList{"/no/such/folder"});
  EXPECT_FALSE(plugin_->isRunning());
  EXPECT_TRUE(rec_.requests.empty());

  panelAnswer_ = out_.path();
  d.setObject(QStringLiteral("/manual"), "OTFExportPathManual");
  EXPECT_TRUE(plugin_->writeFont(font.get(), nullptr));
  EXPECT_EQ(panelStarts_.last(), "/manual");
  EXPECT_EQ(d.stringForKey("OTFExportPathManual"), out_.path());
  EXPECT_EQ(plugin_->destinationURL().toLocalFile(), out_.path());
}

TEST_F(FormatPluginTest, ExportToURLAddsAnInstanceToAFontWithoutAndUsesTheSettings) {
  auto font = fontWithInstances({});
  platform::UserDefaults::standard().setInteger(1, "OTFPluginSaveAsTTF");
  platform::UserDefaults::standard().setBool(false, "OTFPluginAutohintAll");
  plugin_->setFont(font);
  ASSERT_TRUE(plugin_->exportToURL(QUrl::fromLocalFile(out_.path()), nullptr));
  EXPECT_EQ(font->countOfInstances(), 1u);
  ASSERT_EQ(rec_.requests.size(), 1u);
  EXPECT_EQ(rec_.requests[0].instance, font->objectInInstancesAtIndex(0));
  EXPECT_EQ(rec_.requests[0].format, "ttf");
  EXPECT_FALSE(rec_.requests[0].autohint);
  EXPECT_TRUE(rec_.requests[0].removeOverlap);
  EXPECT_EQ(rec_.requests[0].tempPath, MorvaneFileFormatOTF::temporaryFolder() + "/");
  EXPECT_EQ(rec_.requests[0].installFontURL.toLocalFile(), out_.path());
  EXPECT_FALSE(rec_.requests[0].containers.has_value());
  EXPECT_TRUE(plugin_->exportToURL(QUrl(), nullptr)) << "no folder: nothing to do";
}

// --- The batch ---------------------------------------------------------------------------------------

TEST_F(FormatPluginTest, ThreeInstancesRunInParallelAndTheirResultsAreCollectedInOrder) {
  rec_.gate = std::min(3, QThread::idealThreadCount());
  rec_.scripts["Light"] = {QStringLiteral("  note A \n"), {}, false, 0};
  rec_.scripts["Regular"] = {QStringLiteral("note B"), {}, false, 60};
  rec_.scripts["Bold"] = {QStringLiteral("note A"), {}, false, 120};
  auto font = fontWithInstances({"Light", "Regular", "Bold"});
  auto delegate = std::make_shared<BatchDelegate>();
  platform::Error error;
  ASSERT_TRUE(startBatch(font, delegate, &error));
  ASSERT_NE(plugin_->queue(), nullptr);
  EXPECT_EQ(plugin_->queue()->maxThreadCount(), QThread::idealThreadCount());
  EXPECT_EQ(plugin_->instanceExportCount(), 3);
  EXPECT_TRUE(plugin_->isRunning());
  EXPECT_EQ(plugin_->delegate(), delegate);

  ASSERT_TRUE(waitUntil([&] { return !delegate->finished.isEmpty(); }));
  EXPECT_EQ(rec_.maxRunning.load(), std::min(3, QThread::idealThreadCount()));
  // "note A" came twice: it stands once, at the place of its latest report.
  EXPECT_EQ(delegate->finished, QStringList{"note B\nnote A\n"});
  EXPECT_TRUE(alerts_.isEmpty()) << "the batch delegate takes the report";
  EXPECT_TRUE(notifications_.isEmpty());
  EXPECT_FALSE(plugin_->isRunning());
  EXPECT_EQ(plugin_->queue(), nullptr);
  EXPECT_TRUE(presented_.empty());
}

TEST_F(FormatPluginTest, ProgressSheetAppearsAfterADelayShowsTheOperationsTextsAndCancels) {
  rec_.scripts["Regular"] = {QString(), {}, true, 0};
  auto font = fontWithInstances({"Regular"});
  auto delegate = std::make_shared<BatchDelegate>();
  plugin_->setFont(font);
  ASSERT_TRUE(plugin_->exportToURL(QUrl::fromLocalFile(out_.path()), nullptr));
  EXPECT_EQ(plugin_->progressSheet(), nullptr) << "not before 0.4 s";
  ASSERT_TRUE(waitUntil([this] { return plugin_->progressSheet() != nullptr; }));
  VQProgressWindow* sheet = plugin_->progressSheet();
  EXPECT_EQ(sheet->title(), "Exporting Font");
  EXPECT_TRUE(sheet->showsCancelButton());
  EXPECT_EQ(sheet->message(), "Exporting Fonts");
  plugin_->updateProgressWindow(QStringLiteral("Export:\nTest Sans Regular"));
  EXPECT_EQ(sheet->message(), "Export:\nTest Sans Regular");

  sheet->performCancel();  // the sheet's cancel button
  EXPECT_FALSE(plugin_->isRunning());
  EXPECT_EQ(plugin_->progressSheet(), nullptr);
  EXPECT_TRUE(waitUntil([this] { return rec_.cancelled == QStringList{"Regular"}; }));
  drain(150);
  EXPECT_TRUE(notifications_.isEmpty()) << "a cancelled batch reports nothing";
  EXPECT_TRUE(alerts_.isEmpty());
}

TEST_F(FormatPluginTest, AShortBatchNeverShowsTheProgressSheet) {
  auto font = fontWithInstances({"Regular"});
  plugin_->setFont(font);
  ASSERT_TRUE(plugin_->exportToURL(QUrl::fromLocalFile(out_.path()), nullptr));
  ASSERT_TRUE(waitUntil([this] { return !plugin_->isRunning(); }));
  drain(500);
  EXPECT_EQ(plugin_->progressSheet(), nullptr);
  ASSERT_EQ(notifications_.size(), 1);
  EXPECT_EQ(notifications_[0], "Export Finished|The font Test Sans was exported successfully.|" + out_.path());
}

TEST_F(FormatPluginTest, CancellingTellsTheOperationsAndTheDelegateAndDropsLaterResults) {
  for (const char* n : {"Light", "Regular", "Bold"}) rec_.scripts[n] = {QStringLiteral("late"), {}, true, 0};
  auto font = fontWithInstances({"Light", "Regular", "Bold"});
  auto delegate = std::make_shared<BatchDelegate>();
  ASSERT_TRUE(startBatch(font, delegate));
  ASSERT_TRUE(waitUntil([this] { return rec_.running == std::min(3, QThread::idealThreadCount()); }));
  plugin_->cancelExport();
  EXPECT_EQ(delegate->cancels, 1);
  EXPECT_FALSE(plugin_->isRunning());
  ASSERT_TRUE(waitUntil([this] { return rec_.running == 0; }));
  plugin_->collectResults(QStringLiteral("arrives after the end"));
  drain(150);
  EXPECT_TRUE(delegate->finished.isEmpty());
  EXPECT_EQ(plugin_->result(), "") << "results after the end are dropped";
  EXPECT_TRUE(notifications_.isEmpty());
}

TEST_F(FormatPluginTest, AnErrorCancelsTheBatchIsPresentedAndEndsItWithoutAReport) {
  rec_.scripts["Light"] = {QStringLiteral("fine"), {}, false, 0};
  rec_.scripts["Regular"] = {QString(), platform::Error::withDescription("MorvaneErrorDomain", 175, "broken"), false, 50};
  rec_.scripts["Bold"] = {QStringLiteral("never"), {}, true, 0};
  auto font = fontWithInstances({"Light", "Regular", "Bold"});
  auto delegate = std::make_shared<BatchDelegate>();
  ASSERT_TRUE(startBatch(font, delegate));
  ASSERT_TRUE(waitUntil([this] { return presented_.size() == 1; }));
  EXPECT_EQ(presented_[0].code(), 175);
  EXPECT_TRUE(plugin_->isResultCancled());
  EXPECT_EQ(plugin_->result(), MorvaneFileFormatOTF::kCancled);
  EXPECT_GE(delegate->cancels, 1);
  ASSERT_TRUE(waitUntil([this] { return rec_.running == 0; }));
  drain(150);
  EXPECT_TRUE(delegate->finished.isEmpty());
  EXPECT_TRUE(notifications_.isEmpty());
  EXPECT_EQ(presented_.size(), 1u) << "the cancelled operations report nothing more";
}

TEST_F(FormatPluginTest, AWarningIsPresentedWhileTheOtherOperationsGoOn) {
  rec_.scripts["Light"] = {QString(), platform::Error::withDescription("MorvaneWarning", 1, "careful"), false, 0};
  rec_.scripts["Regular"] = {QStringLiteral("still ran"), {}, false, 150};
  auto font = fontWithInstances({"Light", "Regular"});
  auto delegate = std::make_shared<BatchDelegate>();
  ASSERT_TRUE(startBatch(font, delegate));
  ASSERT_TRUE(waitUntil([this] { return !presented_.empty(); }));
  EXPECT_EQ(presented_[0].domain(), "MorvaneWarning");
  EXPECT_EQ(delegate->cancels, 0);
  EXPECT_TRUE(plugin_->isRunning());
  ASSERT_TRUE(waitUntil([this] { return !plugin_->isRunning(); }));
  EXPECT_TRUE(rec_.cancelled.isEmpty());
  EXPECT_TRUE(delegate->finished.isEmpty()) << "the batch ends silently";
  EXPECT_TRUE(notifications_.isEmpty());
}

TEST_F(FormatPluginTest, ALongResultIsCutAndShownInAnAlertWithoutBatchDelegate) {
  rec_.scripts["Regular"] = {QString(1500, QLatin1Char('x')), {}, false, 0};
  auto font = fontWithInstances({"Regular"});
  ASSERT_TRUE(startBatch(font, nullptr));
  ASSERT_TRUE(waitUntil([this] { return !alerts_.isEmpty(); }));
  EXPECT_EQ(alerts_[0], "Export Result|" + QString(1200, QLatin1Char('x')) + " ... \n[removed some results]");
}

TEST_F(FormatPluginTest, AResultOfOneCharacterCountsAsSuccess) {
  rec_.scripts["Regular"] = {QStringLiteral(" "), {}, false, 0};
  auto font = fontWithInstances({"Regular"});
  auto delegate = std::make_shared<BatchDelegate>();
  ASSERT_TRUE(startBatch(font, delegate));
  ASSERT_TRUE(waitUntil([&] { return !delegate->finished.isEmpty(); }));
  EXPECT_EQ(notifications_.size(), 1);
  EXPECT_TRUE(alerts_.isEmpty());
}

TEST_F(FormatPluginTest, DuplicateFileNamesAreRefusedBeforeAnythingIsQueued) {
  struct Case {
    QVariant webA, webB;
    bool accepted;
  };
  const QVariant both(QStringList{"woff", "woff2"});
  for (const Case& c : {Case{{}, {}, false}, Case{both, QVariant(QStringList{"woff"}), true},
                        Case{both, both, false}}) {
    auto font = fontWithInstances({"Regular", "Regular"});
    if (c.webA.isValid()) font->objectInInstancesAtIndex(0)->setCustomParameter(c.webA, "Webfont Formats");
    if (c.webB.isValid()) font->objectInInstancesAtIndex(1)->setCustomParameter(c.webB, "Webfont Formats");
    rec_.requests.clear();
    plugin_ = std::make_shared<MorvaneFileFormatOTF>();
    platform::Error error;
    EXPECT_EQ(startBatch(font, nullptr, &error), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(rec_.requests.size(), 2u);
      waitUntil([this] { return !plugin_->isRunning(); });
    } else {
      EXPECT_TRUE(rec_.requests.empty());
      EXPECT_EQ(error.code(), 26355);
      EXPECT_EQ(error.domain(), "VQMorvaneDomain");
      EXPECT_TRUE(error.localizedDescription().endsWith(")"));
      EXPECT_TRUE(error.localizedDescription().contains("(TestSans-Regular.otf"));
      EXPECT_EQ(error.localizedRecoveryOptions(), (QStringList{"OK", "Show"}));
    }
  }
  // Without an error slot the batch is refused just the same.
  auto font = fontWithInstances({"Regular", "Regular"});
  rec_.requests.clear();
  EXPECT_FALSE(startBatch(font, nullptr, nullptr));
  EXPECT_TRUE(rec_.requests.empty());
}

TEST_F(FormatPluginTest, InstancesThatDoNotExportAreSkippedAndNoneGivesError12) {
  auto font = fontWithInstances({"A", "B"});
  font->objectInInstancesAtIndex(0)->setExports(false);
  ASSERT_TRUE(startBatch(font, nullptr));
  ASSERT_EQ(rec_.requests.size(), 1u);
  EXPECT_EQ(rec_.requests[0].instance->name(), "B");
  waitUntil([this] { return !plugin_->isRunning(); });

  font->objectInInstancesAtIndex(1)->setExports(false);
  plugin_ = std::make_shared<MorvaneFileFormatOTF>();
  platform::Error error;
  EXPECT_FALSE(startBatch(font, nullptr, &error));
  EXPECT_EQ(error.code(), 12);
  EXPECT_EQ(error.localizedDescription(), "There is no active instance.");
}

TEST_F(FormatPluginTest, AnInstanceWithoutInterpolationStopsTheBatchButEarlierOnesRunAndReport) {
  auto font = fontWithInstances({"A", "B", "C"});
  rec_.scripts["A"] = {QStringLiteral("a done"), {}, false, 0};
  rec_.scripts["B"] = {QStringLiteral("b done"), {}, false, 0};
  // An instance of a font without masters has nothing to interpolate from.
  VQFont empty(false);
  font->objectInInstancesAtIndex(2)->setFont(&empty);
  auto delegate = std::make_shared<BatchDelegate>();
  platform::Error error;
  EXPECT_FALSE(startBatch(font, delegate, &error));
  font->objectInInstancesAtIndex(2)->setFont(font.get());
  EXPECT_EQ(error.code(), 26354);
  EXPECT_EQ(error.localizedDescription(), "The instance is not defined correctly.");
  EXPECT_EQ(plugin_->instanceExportCount(), 2);
  ASSERT_TRUE(waitUntil([this] { return plugin_->result() == "a done\nb done\n" || plugin_->result() == "b done\na done\n"; }));
  drain(150);
  EXPECT_TRUE(delegate->finished.isEmpty()) << "no final report";
  EXPECT_TRUE(notifications_.isEmpty());
}

TEST_F(FormatPluginTest, AutohintOfAnInstanceOverridesTheBatchForThatInstanceOnly) {
  auto font = fontWithInstances({"A", "B", "C"});
  font->objectInInstancesAtIndex(0)->setCustomParameter(false, "Autohint");
  font->objectInInstancesAtIndex(2)->setCustomParameter(true, "Save as TrueType");
  ASSERT_TRUE(startBatch(font, nullptr, nullptr, true, QStringList{"woff"}));
  ASSERT_EQ(rec_.requests.size(), 3u);
  EXPECT_FALSE(rec_.requests[0].autohint);
  EXPECT_TRUE(rec_.requests[1].autohint);
  EXPECT_EQ(rec_.requests[1].format, "otf");
  EXPECT_EQ(rec_.requests[2].format, "ttf");
  EXPECT_EQ(rec_.requests[2].containers, QStringList{"woff"});
}

TEST_F(FormatPluginTest, ThePluginOutlivesTheHostsReferenceUntilTheBatchEnds) {
  rec_.scripts["Regular"] = {QStringLiteral("kept alive"), {}, false, 100};
  auto font = fontWithInstances({"Regular"});
  auto delegate = std::make_shared<BatchDelegate>();
  ASSERT_TRUE(startBatch(font, delegate));
  std::weak_ptr<MorvaneFileFormatOTF> weak = plugin_;
  plugin_.reset();  // the export sheet lets go at once
  ASSERT_TRUE(waitUntil([&] { return !delegate->finished.isEmpty(); }));
  EXPECT_EQ(delegate->finished, QStringList{"kept alive\n"});
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); })) << "released once the batch ended";
}

// --- Recovery ----------------------------------------------------------------------------------------

TEST_F(FormatPluginTest, RecoveryActsOnTheErrorCodeAndAlwaysAnswersYes) {
  auto font = fontWithInstances({"Regular"});
  plugin_->setFont(font);
  const QString temp = VADuvivoVeze::applicationSupportFolder() + "/Temp/";
  QDir().mkpath(temp);
  EXPECT_TRUE(plugin_->attemptRecoveryFromError(platform::Error("MorvaneErrorDomain", 11), 0));
  EXPECT_TRUE(revealed_.isEmpty()) << "only \"Details\" reveals";
  EXPECT_TRUE(plugin_->attemptRecoveryFromError(platform::Error("any domain", 11), 1));
  EXPECT_EQ(revealed_, QStringList{temp});

  EXPECT_TRUE(plugin_->attemptRecoveryFromError(platform::Error("MorvaneErrorDomain", 527), 1));
  EXPECT_EQ(tempData_["VQIgnoreInstructionErrorsExport"], QVariant(true));

  EXPECT_TRUE(plugin_->attemptRecoveryFromError(platform::Error("MorvaneErrorDomain", 3001), 1));
  EXPECT_FALSE(font->customValueForKey("Disable Subroutines").isValid()) << "option 1 is not \"Fix\"";
  EXPECT_TRUE(plugin_->attemptRecoveryFromError(platform::Error("MorvaneErrorDomain", 3001), 0));
  EXPECT_TRUE(font->customBoolValueForKey("Disable Subroutines"));

  EXPECT_TRUE(plugin_->attemptRecoveryFromError(platform::Error("MorvaneErrorDomain", 4242), 3));
}

// A document whose window takes the actions the recovery sends.
class WindowDocument : public platform::Document {
 public:
  bool readFromURL(const QString&, const QString&, platform::Error*) override { return false; }
  bool writeToURL(const QString&, const QString&, platform::SaveOperation, const QString&, platform::Error*) override {
    return false;
  }
  QWidget* windowForSheet() const override { return window.get(); }
  std::unique_ptr<platform::Window> window = std::make_unique<platform::Window>();
};

TEST_F(FormatPluginTest, IllegalGlyphNameRecoveryShowsTheFontTabAndSelectsTheGlyph) {
  struct Case {
    QString glyph;
    int option;
    QStringList actions;
  };
  for (const Case& c : {Case{"A", 1, {"showTabAtIndex: 0", "selectGlyph: A"}}, Case{"missing", 1, {"showTabAtIndex: 0"}},
                        Case{"A", 0, {}}}) {
    auto font = std::make_shared<VQFont>();
    font->addGlyph(std::make_unique<VQGlyph>(QStringLiteral("A")));
    WindowDocument document;
    font->setParent(static_cast<platform::Document*>(&document));
    QStringList actions;
    document.window->setAction("showTabAtIndex:", [&](const platform::ActionSender& s) {
      actions << "showTabAtIndex: " + QString::number(std::any_cast<qint64>(s));
    });
    document.window->setAction("selectGlyph:", [&](const platform::ActionSender& s) {
      actions << "selectGlyph: " + std::any_cast<QString>(s);
    });
    plugin_->setFont(font);
    platform::Error e("MorvaneErrorDomain", 9063, {{"GlyphError", c.glyph}});
    EXPECT_TRUE(plugin_->attemptRecoveryFromError(e, c.option));
    EXPECT_EQ(actions, c.actions);
    font->setParent(nullptr);
  }
}

// --- Cleaning ----------------------------------------------------------------------------------------

TEST(FormatPluginCleaning, OldTemporaryEntriesAreRemovedAndRecentOnesKept) {
  QTemporaryDir support;
  ASSERT_GE(support.path().size(), 11);
  const QString temp = support.path() + "/Temp";
  QDir().mkpath(temp + "/Family-Regular/sub");
  QFile f(temp + "/Family-Regular.otf");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.close();
  QFile hidden(temp + "/.keep");
  ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
  hidden.close();
  const QDateTime now = QDateTime::currentDateTimeUtc();

  // Everything was just made: seen from 61 days later it stays.
  MorvaneFileFormatOTF::cleanTemporaryFolder(support.path(), now.addDays(61));
  EXPECT_TRUE(QFileInfo::exists(temp + "/Family-Regular.otf"));
  EXPECT_TRUE(QFileInfo::exists(temp + "/Family-Regular/sub"));

  // Seen from 63 days later it goes, folders whole; hidden entries stay.
  MorvaneFileFormatOTF::cleanTemporaryFolder(support.path(), now.addDays(63));
  EXPECT_FALSE(QFileInfo::exists(temp + "/Family-Regular.otf"));
  EXPECT_FALSE(QFileInfo::exists(temp + "/Family-Regular"));
  EXPECT_TRUE(QFileInfo::exists(temp + "/.keep"));
  EXPECT_TRUE(QFileInfo::exists(temp));
}

TEST(FormatPluginCleaning, ASupportPathOfTenCharactersIsLeftAlone) {
  // A ten-character path names no real support folder; make one we may write to.
  QTemporaryDir scratch;
  const QString link = "/tmp/mv" + QString::number(QCoreApplication::applicationPid() % 1000).rightJustified(3, '0');
  ASSERT_EQ(link.size(), 10);
  QFile::remove(link);
  ASSERT_TRUE(QFile::link(scratch.path(), link));
  QDir().mkpath(link + "/Temp/old");
  MorvaneFileFormatOTF::cleanTemporaryFolder(link, QDateTime::currentDateTimeUtc().addDays(100));
  EXPECT_TRUE(QFileInfo::exists(link + "/Temp/old"));
  MorvaneFileFormatOTF::cleanTemporaryFolder(link + "/", QDateTime::currentDateTimeUtc().addDays(100));
  EXPECT_FALSE(QFileInfo::exists(link + "/Temp/old")) << "one character more and it is cleaned";
  QFile::remove(link);
}

}  // namespace
