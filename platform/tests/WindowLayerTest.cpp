// The platform additions of the document window: key codes by physical key and what a key types on
// a named layout, the test clock's timers and animations, key-value bindings with transformers and
// selection markers, and a view's tracking rectangles.
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "platform/Binding.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Keyboard.h"
#include "platform/View.h"

namespace {

TEST(Keyboard, KeyCodesFollowThePhysicalKey) {
  // The main row's "1" (X keycode 10) is key code 18 whatever it types.
  QKeyEvent ampersand(QEvent::KeyPress, Qt::Key_Ampersand, Qt::ControlModifier, 10, 0, 0, "&");
  const platform::Event e = platform::Event::fromQt(&ampersand);
  EXPECT_EQ(e.keyCode(), 18);
  EXPECT_EQ(e.modifierFlags(), platform::CommandKeyMask | platform::DeviceKeyboardBit);
  // Without a scan code (made by a program) the Qt key decides.
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
  EXPECT_EQ(platform::Event::fromQt(&one).keyCode(), 18);
  EXPECT_EQ(platform::Keyboard::keyCodeForNativeScanCode(65), platform::kKeyCodeSpace);
  EXPECT_EQ(platform::Keyboard::keyCodeForNativeScanCode(7777), 0xFFFF);
  for (unsigned short code : {0, 12, 18, 29, 49, 123})
    EXPECT_EQ(platform::Keyboard::keyCodeForNativeScanCode(platform::Keyboard::nativeScanCodeForKeyCode(code)), code);
}

TEST(Keyboard, WhatAKeyTypesOnANamedLayout) {
  if (!platform::Keyboard::hasLayouts()) GTEST_SKIP() << "built without libxkbcommon";
  struct Case {
    const char* layout;
    unsigned short keyCode;
    const char* types;
  };
  const std::vector<Case> cases = {{"us", 18, "1"}, {"fr", 18, "&"}, {"us", 12, "q"}, {"fr", 12, "a"},
                                   {"de", 16, "z"}, {"us", 49, " "}, {"us", 123, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.keyCode));
    platform::Keyboard::setLayoutName(QString::fromLatin1(c.layout));
    EXPECT_EQ(platform::Keyboard::charactersForKeyCode(c.keyCode), QString::fromUtf8(c.types));
  }
  platform::Keyboard::setLayoutName({});
}

TEST(TestClock, TimersFireInOrderOfTheirDueTimes) {
  platform::Clock::installTestClock();
  std::vector<std::string> fired;
  auto slow = platform::Timer::scheduled(0.5, false, [&](platform::Timer&) { fired.push_back("slow"); });
  auto fast = platform::Timer::scheduled(0.2, true, [&](platform::Timer& t) {
    fired.push_back("fast");
    if (fired.size() > 3) t.invalidate();
  });
  platform::Clock::advance(0.1);
  EXPECT_TRUE(fired.empty());
  platform::Clock::advance(1.0);
  // The repeating timer stops itself once four have fired.
  EXPECT_EQ(fired, (std::vector<std::string>{"fast", "fast", "slow", "fast"}));
  platform::Animation a(0.5, platform::Animation::Curve::EaseInOut);
  a.startAnimation();
  platform::Clock::advance(0.25);
  EXPECT_DOUBLE_EQ(a.currentProgress(), 0.5);
  EXPECT_TRUE(a.isAnimating());
  platform::Clock::advance(0.3);
  EXPECT_DOUBLE_EQ(a.currentProgress(), 1.0);
  EXPECT_FALSE(a.isAnimating());
  platform::Clock::removeTestClock();
}

class Model : public platform::KeyValueObservable {
 public:
  QVariant valueForKey(const QString& key) const override { return key == "index" ? QVariant(index) : QVariant(); }
  void setValueForKey(const QVariant& v, const QString& key) override {
    if (key != "index") return;
    willChangeValueForKey(key);
    index = v.toInt();
    didChangeValueForKey(key);
  }
  int index = 0;
};

struct Control : platform::Bindable {
  int refreshed = 0;
  void boundValueDidChange(const QString&) override { ++refreshed; }
};

TEST(Binding, ReadsWritesAndHearsChanges) {
  Model m;
  Control c;
  c.bind("selectionIndex", &m, "index", "plusTen");
  platform::setValueTransformerLookup([](const QString& name, const QVariant& in, bool reverse, QVariant* out) {
    if (name != "plusTen") return false;
    *out = in.toInt() + (reverse ? -10 : 10);
    return true;
  });
  EXPECT_EQ(c.bindingNamed("selectionIndex")->read().toInt(), 10);
  const int before = c.refreshed;
  c.bindingNamed("selectionIndex")->write(13);
  EXPECT_EQ(m.index, 3);
  EXPECT_EQ(c.refreshed, before + 1);
  EXPECT_EQ(m.pendingChanges("index"), 0);
  c.unbind("selectionIndex");
  m.setValueForKey(5, "index");
  EXPECT_EQ(c.refreshed, before + 1);
  platform::setValueTransformerLookup({});
  platform::SelectionMarker marker;
  EXPECT_TRUE(platform::isSelectionMarker(platform::selectionMarker(platform::SelectionMarker::MultipleValues), &marker));
  EXPECT_EQ(marker, platform::SelectionMarker::MultipleValues);
  EXPECT_FALSE(platform::isSelectionMarker(QVariant(2)));
}

TEST(View, TrackingRectanglesAndFlippedCoordinates) {
  platform::View v;
  v.resize(200, 100);
  EXPECT_EQ(v.convertFromWidget(QPointF(10, 10)), QPointF(10, 90));
  std::vector<std::pair<int, bool>> seen;
  const int tag = v.addTrackingRect(QRectF(0, 0, 50, 50), [&](int t, bool in) { seen.push_back({t, in}); }, false);
  v.setLastPointerLocation(QPointF(10, 10), true);
  v.setLastPointerLocation(QPointF(100, 10), true);
  v.setLastPointerLocation(QPointF(10, 10), false);
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{tag, true}, {tag, false}}));
  v.addToolTipRect(QRectF(0, 0, 50, 50), [](QPointF) { return QStringLiteral("tip"); });
  EXPECT_EQ(v.toolTipAt(QPointF(5, 5)), QStringLiteral("tip"));
  EXPECT_EQ(v.toolTipAt(QPointF(150, 5)), QString());
}

}  // namespace
