// The web-font export flow, headless, with a stand-in for the OpenType plug-in's export operation
// (registered under its class name) and the folder panel and alerts replaced.
#include <QCheckBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <atomic>

#include "core/model/VQModel.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"
#include "plugins/webfont/tests/webfont_test_util.h"

using namespace webtest;

namespace {

// What the stand-in operation does, set by each test.
struct Script {
  QString fixtureFont;
  int sleepMs = 0;
  QStringList texts;              // reported as result texts
  QStringList warnings;           // reported as warning records
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  std::atomic<int> completions{0};
};
Script& script() {
  static Script s;
  return s;
}

class FakeExportOperation : public VQExportOperation {
 public:
  void initWithFont(std::shared_ptr<VQFont>, VQInstance* instance, const QString&, const QVariant&) override {
    instance_ = instance;
  }
  void setDelegate(const std::shared_ptr<VQExportOperationDelegate>& d) override { delegate_ = d; }
  void setTempPath(const QString& path) override { temp_ = path; }
  void setInstallFontURL(const QUrl&) override {}
  void setAutohint(bool) override {}
  void setRemoveOverlap(bool) override {}
  void setCompletionBlock(std::function<void()> block) override { completion_ = std::move(block); }
  void cancel() override { cancelled_ = true; }
  bool isCancelled() const override { return cancelled_; }
  const QString& finalFontPath() const override { return final_; }
  void main() override {
    Script& s = script();
    ++s.runs;
    const int now = ++s.running;
    int seen = s.maxRunning.load();
    while (now > seen && !s.maxRunning.compare_exchange_weak(seen, now)) {
    }
    if (s.sleepMs) QThread::msleep(unsigned(s.sleepMs));
    --s.running;
    std::weak_ptr<VQExportOperationDelegate> weak = delegate_;
    for (const QString& text : s.texts)
      QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, text] {
        if (auto d = weak.lock()) d->collectResults(text);
      }, Qt::QueuedConnection);
    for (const QString& warning : s.warnings)
      QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, warning] {
        if (auto d = weak.lock())
          d->collectResults(platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneWarningDomain), 1, warning));
      }, Qt::QueuedConnection);
    if (cancelled_) return;
    final_ = QDir(temp_).filePath(instance_->name() + ".otf");
    QFile::remove(final_);
    QFile::copy(s.fixtureFont, final_);
    if (completion_) completion_();
    ++s.completions;
  }

 private:
  VQInstance* instance_ = nullptr;
  std::shared_ptr<VQExportOperationDelegate> delegate_;
  QString temp_, final_;
  std::function<void()> completion_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

MORVANE_REGISTER_CLASS_NAMED(FakeExportOperation, QStringLiteral("VQExportInstanceOperation"));

namespace {

class WebfontFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    MorvaneFileFormatWebfont::setToolsFolder(builtToolsFolder());
    Script& s = script();
    s.fixtureFont = fixture();
    s.sleepMs = 0;
    s.texts.clear();
    s.warnings.clear();
    s.runs = s.running = s.maxRunning = s.completions = 0;
    saved_ = MorvaneFileFormatWebfont::services();
    auto& services = MorvaneFileFormatWebfont::services();
    services.showResultAlert = [this](const QString& title, const QString& text) { alerts_.push_back({title, text}); };
    services.deliverNotification = [this](const QString& title, const QString& text, const QVariantMap&) {
      notifications_.push_back({title, text});
    };
    services.presentError = [this](platform::Document*, const platform::Error& e) { errors_.push_back(e); };
    services.chooseFolder = [this](const QString&, const QString&, const QString&, QWidget*) -> std::optional<QString> {
      ++panels_;
      if (panelAnswer_.isEmpty()) return std::nullopt;
      return panelAnswer_;
    };
    auto& defaults = platform::UserDefaults::standard();
    defaults.setBool(true, "WebfontPluginSaveAsWOFF");
    defaults.setBool(false, "WebfontPluginSaveAsWOFF2");
    defaults.setBool(false, "WebfontPluginSaveAsEOT");
    defaults.setBool(false, "WebfontPluginUseExportPath");
    plugin_ = std::make_shared<MorvaneFileFormatWebfont>();
    font_ = std::make_shared<VQFont>(false);
    font_->setFamilyName("Probe Sans");
  }
  void TearDown() override {
    MorvaneFileFormatWebfont::services() = saved_;
    MorvaneFileFormatWebfont::setToolsFolder(QString());
  }

  static QString fixture() {
    static QTemporaryDir dir;
    static QString path = makeTestFont(dir.path(), "cff", "Fixture");
    return path;
  }

  VQInstance* addInstance(const QString& name, bool defined = true, bool exports = true) {
    auto instance = std::make_unique<VQInstance>();
    instance->setName(name);
    if (defined) instance->setInstanceInterpolations({{"m01", 1.0}});
    instance->setExports(exports);
    VQInstance* raw = instance.get();
    font_->addInstance(std::move(instance));
    return raw;
  }

  bool start(platform::Error* error = nullptr) {
    plugin_->setFont(font_);
    return plugin_->exportToURL(QUrl::fromLocalFile(out_.path()), error);
  }

  void waitUntilDone() {
    QElapsedTimer timer;
    timer.start();
    while ((plugin_->isRunning() || (plugin_->queue() && plugin_->queue()->activeThreadCount() > 0)) &&
           timer.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Late deliveries (results queued by operations) reach the plug-in too.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  QStringList written() const { return QDir(out_.path()).entryList(QDir::Files, QDir::Name); }

  VQExportServices saved_;
  std::shared_ptr<MorvaneFileFormatWebfont> plugin_;
  std::shared_ptr<VQFont> font_;
  QTemporaryDir out_;
  std::vector<std::pair<QString, QString>> alerts_, notifications_;
  std::vector<platform::Error> errors_;
  int panels_ = 0;
  QString panelAnswer_;
};

}  // namespace

TEST_F(WebfontFlow, InstancesRunInParallelAndTheReportFollowsEveryFile) {
  script().sleepMs = 300;
  script().texts = {"Exported."};
  for (const char* name : {"Light", "Regular", "Bold", "Black"}) addInstance(name);
  platform::Error error;
  ASSERT_TRUE(start(&error)) << error.toString().toStdString();
  EXPECT_EQ(plugin_->instanceExportCount(), 4);
  waitUntilDone();
  EXPECT_EQ(script().completions.load(), 4);
  if (QThread::idealThreadCount() > 1) EXPECT_GE(script().maxRunning.load(), 2);
  EXPECT_EQ(written(), (QStringList{"Black.woff", "Bold.woff", "Light.woff", "Regular.woff"}));
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].first, "Export Result");
  EXPECT_EQ(alerts_[0].second, "Exported.\n");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(WebfontFlow, AnUndefinedInstanceQueuesNothing) {
  addInstance("Regular");
  addInstance("Broken", false);
  addInstance("Bold");
  platform::Error error;
  EXPECT_FALSE(start(&error));
  EXPECT_EQ(error.code(), 11);
  EXPECT_EQ(error.localizedDescription(), "The instance is not defined correctly.");
  waitUntilDone();
  EXPECT_EQ(script().runs.load(), 0);
  EXPECT_TRUE(written().isEmpty());
}

TEST_F(WebfontFlow, NoActiveInstanceIsAnError) {
  addInstance("Regular", true, false);
  platform::Error error;
  EXPECT_FALSE(start(&error));
  EXPECT_EQ(error.localizedDescription(), "There is no active instance.");
  EXPECT_EQ(error.localizedRecoverySuggestion(), "Please add an instance or set at least one as active.");
}

TEST_F(WebfontFlow, AFontWithoutInstancesExportsADefaultOne) {
  font_->addFontMaster(std::make_unique<VQFontMaster>());
  EXPECT_EQ(font_->countOfInstances(), 0);
  platform::Error error;
  ASSERT_TRUE(start(&error)) << error.toString().toStdString();
  waitUntilDone();
  EXPECT_EQ(font_->countOfInstances(), 1);
  EXPECT_EQ(script().completions.load(), 1);
}

TEST_F(WebfontFlow, ARepeatedWarningStandsOnceAsItsText) {
  script().warnings = {"Glyph \u201Cb\u201D has an open path."};
  script().texts = {"Instance done."};
  for (const char* name : {"A", "B", "C"}) addInstance(name);
  ASSERT_TRUE(start());
  waitUntilDone();
  ASSERT_EQ(alerts_.size(), 1u);
  const QString text = alerts_[0].second;
  EXPECT_EQ(text.count("has an open path."), 1) << text.toStdString();
  EXPECT_EQ(text.count("Instance done."), 1) << text.toStdString();
  EXPECT_FALSE(text.contains("cancled"));
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(written().size(), 3);
}

TEST_F(WebfontFlow, ALongResultIsCut) {
  script().texts = {QString(1500, QLatin1Char('x'))};
  addInstance("Regular");
  ASSERT_TRUE(start());
  waitUntilDone();
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].second, QString(1200, QLatin1Char('x')) + " ... \n[removed some results]");
}

TEST_F(WebfontFlow, CancelEndsWithoutReport) {
  script().sleepMs = 400;
  for (int i = 0; i < 2 * QThread::idealThreadCount() + 2; ++i) addInstance(QStringLiteral("I%1").arg(i));
  ASSERT_TRUE(start());
  QThread::msleep(50);
  plugin_->cancelExport();
  EXPECT_FALSE(plugin_->isRunning());
  waitUntilDone();
  EXPECT_LT(script().runs.load(), int(font_->countOfInstances())) << "queued operations still ran";
  EXPECT_TRUE(alerts_.empty());
  EXPECT_TRUE(notifications_.empty());
}

TEST_F(WebfontFlow, AWriterErrorIsPresentedAndStopsTheReport) {
  QTemporaryDir empty;
  MorvaneFileFormatWebfont::setToolsFolder(empty.path());  // no WOFF tool
  addInstance("Regular");
  ASSERT_TRUE(start());
  waitUntilDone();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].localizedDescription(), "Problem compressing to WOFF");
  EXPECT_TRUE(alerts_.empty());
  EXPECT_EQ(plugin_->result(), "cancled");
}

TEST_F(WebfontFlow, TheFolderPanelDecides) {
  addInstance("Regular");
  platform::Error error;
  EXPECT_TRUE(plugin_->writeFont(font_.get(), &error));  // cancelled panel: nothing, no failure
  EXPECT_EQ(panels_, 1);
  waitUntilDone();
  EXPECT_EQ(script().runs.load(), 0);

  panelAnswer_ = out_.path();
  EXPECT_TRUE(plugin_->writeFont(font_.get(), &error));
  waitUntilDone();
  EXPECT_EQ(written(), QStringList{"Regular.woff"});
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("WebfontPluginExportPathManual"), out_.path());
}

TEST_F(WebfontFlow, PluginAnswers) {
  platform::Error error;
  EXPECT_EQ(plugin_->fontFromURL(QUrl::fromLocalFile("/tmp/x.woff"), "woff", &error), nullptr);
  EXPECT_EQ(error.localizedDescription(), "Importing of Webfonts is not supported.");
  EXPECT_TRUE(plugin_->writeFont(font_.get(), QUrl::fromLocalFile("/tmp/x.woff"), &error));
  EXPECT_EQ(plugin_->groupID(), 14u);
  EXPECT_EQ(plugin_->toolbarIconName(), "woff");
  EXPECT_EQ(plugin_->interfaceVersion(), 1u);
  auto registered = platform::ClassRegistry::shared().createAs<VQWebFontWriting>("MorvaneFileFormatWebfont");
  EXPECT_NE(registered, nullptr);
  auto& defaults = platform::UserDefaults::standard();
  EXPECT_EQ(defaults.integerForKey("WebfontPluginExportFormatIndex"), 1);
  EXPECT_TRUE(defaults.boolForKey("WebfontPluginAutohint"));
  EXPECT_NE(plugin_->exportSettingsView(), nullptr);
}

TEST_F(WebfontFlow, ThePaneFollowsTheDefaultsBothWays) {
  QWidget* pane = plugin_->exportSettingsView();
  ASSERT_NE(pane, nullptr);
  auto* woff2 = pane->findChild<QCheckBox*>("WebfontPluginSaveAsWOFF2");
  auto* tt = pane->findChild<QRadioButton*>("WebfontPluginExportFormatTT");
  ASSERT_TRUE(woff2 && tt);
  auto& defaults = platform::UserDefaults::standard();
  EXPECT_FALSE(woff2->isChecked());
  woff2->click();
  EXPECT_TRUE(defaults.boolForKey("WebfontPluginSaveAsWOFF2"));
  defaults.setBool(false, "WebfontPluginSaveAsWOFF2");
  EXPECT_FALSE(woff2->isChecked());
  EXPECT_TRUE(tt->isChecked());
  pane->findChild<QRadioButton*>("WebfontPluginExportFormatCFF")->click();
  EXPECT_EQ(defaults.integerForKey("WebfontPluginExportFormatIndex"), 0);
  defaults.setInteger(1, "WebfontPluginExportFormatIndex");
  // For a look at the pane: MORVANE_SHOW_PANE_MS=3000 under a screenshot tool keeps it on screen.
  const int showMs = qEnvironmentVariableIntValue("MORVANE_SHOW_PANE_MS");
  if (showMs > 0) {
    pane->show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < showMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}
