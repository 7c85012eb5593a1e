// The window's small views: dot-separated word selection of the completing field editor, the
// version label's text, the preview background's look, and the window buttons' hover state.
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

#include "app/window/VQChromeViews.h"
#include "kit/VQAppearance.h"
#include "kit/VQSplitView.h"
#include "platform/UserDefaults.h"

namespace {

// Ranges are start and length. In "a.sc" a click at 0 gives {0, 1} and one at 2 or 3 gives {2, 2}.
// A click on the dot itself, at 1, keeps the whole name {0, 4}, and one past the last character,
// at 4, takes the last part.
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
  // The dots stand at 7 and 12, so a click at 9 falls in the middle part: start 8, length 4, which
  // is "ss01".
  EXPECT_EQ(VQAutoCompleteTextView::wordRangeAtDots("uni0041.ss01.alt", 9, {0, 16}), (std::pair<qsizetype, qsizetype>{8, 4}));
  VQAutoCompleteTextView v;
  v.setPlainText("a.sc b");
  // Completion covers all of the text, including the space, and not just the word at the caret.
  EXPECT_EQ(v.rangeForUserCompletion(), (std::pair<qsizetype, qsizetype>{0, 6}));
  EXPECT_TRUE(v.isFieldEditor());
}

TEST(VersionLabel, ShortVersionAndBuild) { EXPECT_EQ(versionLabelTitle("2.5", "1234"), QStringLiteral("2.5-1234")); }

TEST(VQTitlebarAccessoryView, GreyCentredTextOrWhiteOnABadge) {
  VQTitlebarAccessoryView v;
  v.resize(100, 18);
  v.setAutoFillBackground(true);
  v.setPalette(QPalette(Qt::white));
  // Counts pixels darker than grey 200 in a fresh rendering, so faint antialiasing does not count
  // as ink.
  const auto darkPixels = [&v](QRect r) {
    const QImage img = v.grab().toImage();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 200;
    return n;
  };
  // No title: nothing but the background.
  EXPECT_EQ(darkPixels(QRect(0, 0, 100, 18)), 0);
  v.setTitle(QStringLiteral("2.5-1234"));
  const double w = QFontMetricsF(VQTitlebarAccessoryView::titleFont()).horizontalAdvance(v.title());
  struct Case {
    bool badge;
    // The width the title is centred in. For a title 50 wide, x is 25 on the plain label and 22.75
    // on the badge, whose box is 95.5 wide.
    double available;
  } cases[] = {{false, 100}, {true, 95.5}};
  for (const Case& c : cases) {
    v.setDrawsBackground(c.badge);
    EXPECT_NEAR(v.titleOrigin().x(), (c.available - w) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(v.titleOrigin().y(), 19);
  }
  EXPECT_EQ(v.badgeRect(), QRectF(0.5, 4, 95.5, 15));
  // The plain label is grey ink in the middle and leaves the edges alone.
  v.setDrawsBackground(false);
  const QImage plain = v.grab().toImage();
  int grey = 0, white = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 100; ++x) {
      const QColor c = plain.pixelColor(x, y);
      // Red and blue must lie close together, so ink with a strong tint is not counted as grey.
      if (c.red() < 200 && std::abs(c.red() - c.blue()) < 8) ++grey;
      // Despite its name, white counts pixels that are not white. It looks left of the text, with
      // two pixels to spare for soft glyph edges.
      if (x < int((100 - w) / 2) - 2 && c != QColor(Qt::white)) ++white;
    }
  EXPECT_GT(grey, 10);
  EXPECT_EQ(white, 0);
  // The badge darkens its box.
  v.setDrawsBackground(true);
  const QImage badge = v.grab().toImage();
  // The badge spans y from 4 to 19, so row 11 lies inside it and row 1 in the untouched strip
  // above.
  EXPECT_LT(qGray(badge.pixel(3, 11)), 230);
  EXPECT_EQ(badge.pixelColor(3, 1), QColor(Qt::white));
}

TEST(VQColorBackgroundView, FollowsThePreviewUnlessItIsFolded) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(VQAppearance::archiveColor(QColor(10, 20, 30)), "VQColorBackground");
  QWidget preview;
  bool black = false;
  VQColorBackgroundView v;
  // The callback reads the local flag by reference. After each change the test calls setupBlack(),
  // the step that makes the view take up the new state.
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
  // Hiding the second pane folds the preview. The flag is still true at this point, so the light
  // result below can come only from the fold.
  split.widget(1)->hide();
  v.setPreviewSplitView(&split);
  v.setupBlack();
  EXPECT_FALSE(v.isDarkMode());
  // An unreadable colour draws white.
  d.setObject(QByteArray("garbage"), "VQColorBackground");
  // Bytes that cannot be decoded as a colour must give a usable fill, not an invalid one.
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
