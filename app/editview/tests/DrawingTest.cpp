// Text drawing: the order of the reporters', callbacks' and draw tool's hooks, options, culling,
// and plug-ins that throw.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "app/editview/tests/EditViewFixture.h"
#include "core/VQCallbackHandler.h"
#include "core/plugin/MorvaneReporter.h"

using namespace edittest;

namespace {
// Points at the running test's log; while it is null, between tests, a hook records nothing.
QStringList* gLog = nullptr;

// Writes one line for each hook that runs: reporter name, short step code, the layer's glyph and
// the "Index" option where there is one. Glyph b of "Aab" gives "R I1 b #2", the active layer's
// background "R B2 a".
class RecordingReporter : public MorvaneReporter {
 public:
  RecordingReporter(QString name, std::set<std::string> answers, QString throwIn = {}, bool extraOutline = true)
      : name_(std::move(name)), answers_(std::move(answers)), throwIn_(std::move(throwIn)), extra_(extraOutline) {
    setClassName(name_);
  }
  // The class overrides every hook, so this answer alone tells a caller which of them the test
  // means to offer.
  bool respondsToSelector(std::string_view s) const override { return answers_.count(std::string(s)) > 0; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return name_; }
  void setController(VQGlyphViewControllerProtocol*) override {}
  void drawBackgroundWithOptions(const QVariantMap& o) override { log("B1", nullptr, o); }
  void drawBackgroundForLayer(VQLayer* l, const QVariantMap& o) override { log("B2", l, o); }
  void drawBackgroundForInactiveLayer(VQLayer* l, const QVariantMap& o) override { log("I1", l, o); }
  bool needsExtraMainOutlineDrawingForInactiveLayer(VQLayer* l) override {
    log("I1?", l, {});
    return extra_ || l->parent()->name() != "b";
  }
  void drawForegroundForInactiveLayer(VQLayer* l, const QVariantMap& o) override { log("I4", l, o); }
  void drawForegroundWithOptions(const QVariantMap& o) override { log("F1", nullptr, o); }
  void drawForegroundForLayer(VQLayer* l, const QVariantMap& o) override { log("F2", l, o); }

 private:
  void log(const char* step, VQLayer* l, const QVariantMap& o) {
    // The whole code must match, so "I1" fails in drawBackgroundForInactiveLayer but not in the
    // "I1?" question. The throw comes before the line is written: a failing hook leaves nothing in
    // the log.
    if (throwIn_ == QLatin1String(step)) throw std::runtime_error("reporter failed");
    QString line = QStringLiteral("%1 %2").arg(name_, QString::fromLatin1(step));
    if (l) line += " " + (l->parent() ? l->parent()->name() : QString());
    if (o.contains("Index")) line += QStringLiteral(" #%1").arg(o.value("Index").toInt());
    if (gLog) *gLog << line;
  }
  QString name_;
  std::set<std::string> answers_;
  QString throwIn_;
  bool extra_;
};

const std::set<std::string> kAll = {"drawBackgroundWithOptions:", "drawBackgroundForLayer:options:",
                                    "drawBackgroundForInactiveLayer:options:", "needsExtraMainOutlineDrawingForInactiveLayer:",
                                    "drawForegroundForInactiveLayer:options:", "drawForegroundWithOptions:",
                                    "drawForegroundForLayer:options:"};

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = &log;
    VQCallbackHandler::resetActiveReporters();
    w.openTab(QStringLiteral("Aab"));
    // The caret at 1 makes the lower case a the active layer; A at index 0 and b at index 2 stay
    // inactive.
    w.canvas()->setSelectedRange({1, 0});
  }
  void TearDown() override {
    // The reporter list is static, not part of the fixture, so a reporter left in it would draw in
    // the next test too.
    VQCallbackHandler::resetActiveReporters();
    gLog = nullptr;
  }
  // Opening the tab may already have painted, so both logs are emptied to hold one pass. grab()
  // renders at once, without waiting for the event loop.
  void draw() {
    log.clear();
    w.drawTool->calls.clear();
    w.canvas()->grab();
  }
  QStringList log;
  StandInWindow w;
};
}  // namespace

TEST_F(Hooks, WithoutReportersOnlyLayersAreDrawn) {
  draw();
  // Inactive layers come first in text order and the active one last, although a stands between
  // them in the text. The digit is asActive.
  EXPECT_EQ(w.drawTool->calls, (QStringList{"drawBackground", "drawLayer A 0", "drawLayer b 0", "drawLayer a 1", "drawForeground"}));
}

TEST_F(Hooks, OrderOfTwoReportersOfOneClassAndAnother) {
  auto r1 = std::make_shared<RecordingReporter>("R", kAll);
  auto r2 = std::make_shared<RecordingReporter>("R", kAll);
  auto s = std::make_shared<RecordingReporter>("S", kAll);
  VQCallbackHandler::activateReporter(r1);
  VQCallbackHandler::activateReporter(r2);
  VQCallbackHandler::activateReporter(s);
  draw();
  // B1, F1 and F2 run for each instance, so both R reporters log them. B2, I1 and I4 run once per
  // class name, and so does the first I1? question; the canvas's own question goes to each
  // instance, hence R twice and S once. The active layer a gets only the canvas's question.
  const QStringList expect = {
      "R B1", "R B1", "S B1", "R B2 a", "S B2 a",
      // The canvas's own layer drawing asks every reporter again before it draws an outline.
      "R I1 A #0", "R I1? A", "S I1 A #0", "S I1? A", "R I1? A", "R I1? A", "S I1? A", "R I4 A #0", "S I4 A #0",
      "R I1 b #2", "R I1? b", "S I1 b #2", "S I1? b", "R I1? b", "R I1? b", "S I1? b", "R I4 b #2", "S I4 b #2",
      "R I1? a", "R I1? a", "S I1? a",
      "R F1", "R F1", "S F1", "R F2 a", "R F2 a", "S F2 a"};
  EXPECT_EQ(log, expect);
  EXPECT_EQ(w.drawTool->calls, (QStringList{"drawBackground", "drawLayer A 0", "drawLayer b 0", "drawLayer a 1", "drawForeground"}));
}

TEST_F(Hooks, NoExtraOutlineSkipsTheToolForThatLayerOnly) {
  VQCallbackHandler::activateReporter(std::make_shared<RecordingReporter>("R", kAll, QString(), false));
  draw();
  EXPECT_EQ(w.drawTool->calls, (QStringList{"drawBackground", "drawLayer A 0", "drawLayer a 1", "drawForeground"}));
  EXPECT_TRUE(log.contains("R I4 b #2"));
}

TEST_F(Hooks, CaretAtTheEndHasNoActiveLayer) {
  // The three glyphs have indexes 0 to 2, so 3 lies behind the last one. All three then count as
  // inactive, and the hooks that take no layer still run.
  w.canvas()->setSelectedRange({3, 0});
  VQCallbackHandler::activateReporter(std::make_shared<RecordingReporter>("R", kAll));
  draw();
  EXPECT_TRUE(log.contains("R B1"));
  EXPECT_TRUE(log.contains("R F1"));
  EXPECT_FALSE(log.filter(" B2").size() + log.filter(" F2").size());
  EXPECT_EQ(log.filter(" I4").size(), 3) << log.join("; ").toStdString();
}

TEST_F(Hooks, AThrowingReporterIsSwitchedOffAndTheTextStillDrawn) {
  auto bad = std::make_shared<RecordingReporter>("Bad", kAll, "I1");
  auto good = std::make_shared<RecordingReporter>("Good", kAll);
  VQCallbackHandler::activateReporter(bad);
  VQCallbackHandler::activateReporter(good);
  draw();
  EXPECT_EQ(VQCallbackHandler::activeReporters().size(), 1u);
  EXPECT_TRUE(log.contains("Good I4 b #2"));
  EXPECT_TRUE(log.contains("Bad I4 A #0"));  // still in this pass's snapshot
  EXPECT_EQ(w.drawTool->calls.filter("drawLayer").size(), 3);
  draw();
  EXPECT_TRUE(log.filter("Bad").isEmpty());
}

TEST_F(Hooks, AThrowingDrawToolDoesNotBlankTheText) {
  w.drawTool->throwInDrawLayer = true;
  VQCallbackHandler::activateReporter(std::make_shared<RecordingReporter>("R", kAll));
  draw();
  // Every layer is still offered to the tool, and the reporters' foreground still runs.
  EXPECT_EQ(w.drawTool->calls.filter("drawLayer").size(), 3);
  EXPECT_TRUE(log.contains("R F2 a"));
  EXPECT_TRUE(w.drawTool->calls.contains("drawForeground"));
}

TEST_F(Hooks, CallbacksOncePerKeyAndRemovedWhenThrowing) {
  const std::set<std::string> inactive = {"drawBackgroundForInactiveLayer:options:"};
  // Class names decide how often a callback runs: the two named "Same" share one call per layer,
  // while those named "callbackHelperClass" each get their own.
  auto helper1 = std::make_shared<RecordingReporter>("callbackHelperClass", inactive);
  auto helper2 = std::make_shared<RecordingReporter>("callbackHelperClass", inactive);
  auto same1 = std::make_shared<RecordingReporter>("Same", inactive);
  auto same2 = std::make_shared<RecordingReporter>("Same", inactive);
  auto thrower = std::make_shared<RecordingReporter>("Thrower", std::set<std::string>{"drawForegroundForLayer:options:"}, "F2");
  const std::vector<std::shared_ptr<RecordingReporter>> list = {helper1, helper2, same1, same2};
  for (auto& c : list) editcore::addCallback(c, "DrawInactive");
  editcore::addCallback(thrower, "DrawForeground");
  draw();
  EXPECT_EQ(log.filter("callbackHelperClass I1 A").size(), 2);
  EXPECT_EQ(log.filter("Same I1 A").size(), 1);
  EXPECT_TRUE(editcore::callbacksForOperation("DrawForeground").empty());
  // The thrower is already gone after its throw, so only the other four are taken out by hand.
  // Removal goes by raw pointer, and list keeps the objects alive until then.
  for (auto& c : list) editcore::removeCallback(c.get(), "DrawInactive");
}

TEST_F(Hooks, FarAwayLayersGetNoHookAtAll) {
  w.canvas()->setDisplayString(QStringLiteral("A\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nb"));
  w.canvas()->setSelectedRange({0, 0});
  VQCallbackHandler::activateReporter(std::make_shared<RecordingReporter>("R", kAll));
  draw();
  EXPECT_TRUE(log.filter(" b").isEmpty());
}

TEST_F(Hooks, OutlinesAreDrawnInTheForegroundColour) {
  w.tab->frameView()->zoomViewToAbsoluteScale(0.5);
  w.canvas()->setSelectedRange({0, 0});
  // The tab as the window shows it: the canvas under the (transparent) frame view.
  const QImage img = w.host->grab().toImage();
  int dark = 0, light = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) {
      // Only every second pixel each way is sampled. A filled outline of 400 by 700 units covers
      // 200 by 350 pixels at scale 0.5, or 17,500 samples at a device pixel ratio of 1, well over
      // the 1000 asked for below.
      dark += qGray(img.pixel(x, y)) < 60;
      light += qGray(img.pixel(x, y)) > 200;
    }
  EXPECT_GT(dark, 1000);
  EXPECT_GT(light, dark);
}
