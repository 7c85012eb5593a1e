// The window's small views: dot-separated word selection of the completing field editor, the
// version label's text, the preview background's look, and the window buttons' hover state.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/window/VQChromeViews.h"
#include "kit/VQAppearance.h"
#include "kit/VQSplitView.h"
#include "platform/UserDefaults.h"

namespace {

TEST(VQAutoCompleteTextView, ADoubleClickSelectsOnePartOfAGlyphName) {
  const QString t = QStringLiteral("a.sc");
  struct Case {
    qsizetype click;
    std::pair<qsizetype, qsizetype> range;
  };
  const std::vector<Case> cases = {{3, {2, 2}}, {2, {2, 2}}, {0, {0, 1}}, {1, {0, 4}}, {4, {2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    const auto usual = VQAutoCompleteTextView::usualWordRange(t, c.click);
    EXPECT_EQ(usual, (std::pair<qsizetype, qsizetype>{0, 4}));
    EXPECT_EQ(VQAutoCompleteTextView::wordRangeAtDots(t, c.click, usual), c.range);
  }
  EXPECT_EQ(VQAutoCompleteTextView::wordRangeAtDots("uni0041.ss01.alt", 9, {0, 16}), (std::pair<qsizetype, qsizetype>{8, 4}));
  VQAutoCompleteTextView v;
  v.setPlainText("a.sc b");
  EXPECT_EQ(v.rangeForUserCompletion(), (std::pair<qsizetype, qsizetype>{0, 6}));
  EXPECT_TRUE(v.isFieldEditor());
}

TEST(VersionLabel, ShortVersionAndBuild) { EXPECT_EQ(versionLabelTitle("2.5", "1234"), QStringLiteral("2.5-1234")); }

TEST(VQColorBackgroundView, FollowsThePreviewUnlessItIsFolded) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(VQAppearance::archiveColor(QColor(10, 20, 30)), "VQColorBackground");
  QWidget preview;
  bool black = false;
  VQColorBackgroundView v;
  v.setReferenceView(&preview, [&] { return black; });
  EXPECT_FALSE(v.isDarkMode());
  EXPECT_EQ(v.fillColor(), QColor(10, 20, 30));
  black = true;
  v.setupBlack();
  EXPECT_TRUE(v.isDarkMode());
  EXPECT_EQ(v.fillColor(), QColor::fromRgbF(0.08f, 0.08f, 0.08f));
  // Folded preview: the window's look, not the preview's.
  MDPSplitView split(Qt::Vertical);
  split.addWidget(new QWidget);
  split.addWidget(new QWidget);
  split.widget(1)->hide();
  v.setPreviewSplitView(&split);
  v.setupBlack();
  EXPECT_FALSE(v.isDarkMode());
  // An unreadable colour draws white.
  d.setObject(QByteArray("garbage"), "VQColorBackground");
  EXPECT_EQ(v.fillColor(), QColor(Qt::white));
  d.removeObjectForKey("VQColorBackground");
}

TEST(VQWindowButtomGroupView, KnowsWhenThePointerIsOverTheButtons) {
  VQWindowButtomGroupView g;
  EXPECT_FALSE(g._mouseInGroup());
  g.mouseEntered({});
  EXPECT_TRUE(g._mouseInGroup());
  g.mouseExited({});
  EXPECT_FALSE(g.mouseInside());
}

}  // namespace
