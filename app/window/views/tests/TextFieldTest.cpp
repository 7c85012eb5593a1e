// Text fields driven by injected key events: completion timing, validation with its badge, the
// growing field's limits and the underline.
#include "app/window/views/VQTextFields.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace views;

namespace {

// Types into fields in real windows and reads the outcome from a signal spy, a counting delegate,
// a grabbed image or the field's size. Delegates choose their callback by answering
// respondsToSelector with an exact selector string, so the spelling of that string decides which
// method runs. The completion tests wait in real time around the field's own delay, which makes
// their pauses part of the logic. In the validation tests the number of times the delegate was
// asked matters as much as the colour, since it exposes repeated or skipped checks.
struct NameCompleter : VQAutoCompleteTextFieldDelegate {
  QStringList names{"adieresis", "aacute", "b"};
  QList<std::pair<int, int>> ranges;
  bool respondsToSelector(std::string_view s) const override { return s == "textField:textView:candidates:forSelectedRange:"; }
  // Keeps the names that start with the whole field text, in list order; the range is recorded but
  // does not narrow the search. "aa" gives just aacute, "ad" just adieresis, and empty text would
  // give all three.
  QStringList textField(VQAutoCompleteTextField* field, QLineEdit*, const QStringList&, std::pair<int, int> range) override {
    ranges << range;
    QStringList out;
    for (const QString& n : names)
      if (n.startsWith(field->text())) out << n;
    return out;
  }
};

// A shown window with a completing field, its delegate and a record of the lists shown.
struct Window {
  // Declared first because field is created as its child, and shown in turn needs field; members
  // are initialized in this order.
  QWidget top;
  VQAutoCompleteTextField* field = new VQAutoCompleteTextField(&top);
  NameCompleter delegate;
  QSignalSpy shown{field, &VQAutoCompleteTextField::completionListShown};
  Window() {
    field->setDelegate(&delegate);
    top.resize(300, 80);
    field->setGeometry(10, 10, 200, 24);
    top.show();
    QApplication::setActiveWindow(&top);
    field->setFocus();
    (void)QTest::qWaitForWindowExposed(&top);
  }
};

constexpr int kDelay = VQAutoCompleteTextField::kCompletionDelayMs;

}  // namespace

TEST(AutoCompleteTextField, OffersCompletionsOnceAfterAPause) {
  Window w;
  auto& shown = w.shown;
  auto& delegate = w.delegate;
  QTest::keyClicks(w.field, "aa");
  EXPECT_TRUE(w.field->completionPending());
  // Half the delay must pass silently; the second wait completes it and adds 400 ms of slack for a
  // slow event loop.
  QTest::qWait(kDelay / 2);
  EXPECT_EQ(shown.size(), 0);
  QTest::qWait(kDelay / 2 + 400);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0][0].toStringList(), QStringList{"aacute"});
  // The whole text is the word completed.
  EXPECT_EQ(delegate.ranges.value(0), std::make_pair(0, 2));
  EXPECT_TRUE(w.field->completer()->popup()->isVisible());
  // Another full delay without typing shows that the timer does not fire again.
  QTest::qWait(kDelay + 200);
  EXPECT_EQ(shown.size(), 1);
}

TEST(AutoCompleteTextField, TypingAgainPostponesAndArrowKeysCancel) {
  Window w;
  auto& shown = w.shown;
  QTest::keyClick(w.field, 'a');
  // The two waits add up to kDelay + 150 ms, so without a restart the first key's completion would
  // have shown by then. The 600 ms after the second key must stay below kDelay, so a change of the
  // constant can break this test.
  QTest::qWait(kDelay - 450);
  QTest::keyClick(w.field, 'd');  // restarts the wait
  QTest::qWait(600);
  EXPECT_EQ(shown.size(), 0);
  EXPECT_TRUE(w.field->completionPending());
  QTest::keyClick(w.field, Qt::Key_Left);  // the caret leaves where typing left it
  EXPECT_FALSE(w.field->completionPending());
  QTest::qWait(kDelay);
  EXPECT_EQ(shown.size(), 0);
  // Ending the edit stops a pending completion too.
  QTest::keyClick(w.field, Qt::Key_End);
  QTest::keyClick(w.field, 'i');
  EXPECT_TRUE(w.field->completionPending());
  QTest::keyClick(w.field, Qt::Key_Return);
  EXPECT_FALSE(w.field->completionPending());
}

TEST(AutoCompleteTextField, WithoutADelegateTheWordsComeBackUnchanged) {
  VQAutoCompleteTextField field;
  int selected = -1;
  EXPECT_EQ(field.completions({"x", "y"}, {0, 0}, &selected), (QStringList{"x", "y"}));
  struct OldStyle : VQAutoCompleteTextFieldDelegate {
    // Answers the word-list selector instead of the candidates one, which leads completions to
    // textView below.
    bool respondsToSelector(std::string_view s) const override {
      return s == "textView:completions:forPartialWordRange:indexOfSelectedItem:";
    }
    QStringList textView(QLineEdit*, const QStringList& words, std::pair<int, int>, int* index) override {
      *index = 0;
      return words + QStringList{"z"};
    }
  } old;
  field.setDelegate(&old);
  EXPECT_EQ(field.completions({"x"}, {0, 0}, &selected), (QStringList{"x", "z"}));
  EXPECT_EQ(selected, 0);
}

namespace {

struct NonEmpty : TextFieldValidation {
  int asked = 0;
  // Also sets the field's hint, and clears it on valid text, so the hint follows the latest check.
  bool textFieldHasValidContent(VQValidatingTextField* f) override {
    ++asked;
    const bool ok = !f->text().isEmpty();
    f->setErrorHint(ok ? QString() : QStringLiteral("required"));
    return ok;
  }
};

// Columns of an image that hold white ink (the badge's text) on a red ground, inside the frame.
int whiteColumnsRightOf(const QImage& img, int x0) {
  int n = 0;
  // Leaves out 4 pixels at either side so that the frame is not counted. Pure red has red 255 but
  // a lightness of about 127, so the lightness test is what separates white ink from the ground.
  for (int x = std::max(x0, 4); x < img.width() - 4; ++x)
    for (int y = 4; y < img.height() - 4; ++y)
      if (QColor(img.pixel(x, y)).lightness() > 200 && QColor(img.pixel(x, y)).red() > 200) {
        ++n;
        break;
      }
  return n;
}

}  // namespace

TEST(ValidatingTextField, TurnsRedWithABadgeAndBackWhenTheTextIsValid) {
  QWidget top;
  top.resize(300, 60);
  auto* field = new VQValidatingTextField(&top);
  auto* other = new QLineEdit(&top);
  field->setGeometry(10, 10, 220, 24);
  other->setGeometry(10, 36, 50, 20);
  NonEmpty delegate;
  field->setDelegate(&delegate);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));

  field->setStringValue(QString());
  field->setStringValue(QString());  // the same text twice: asked once
  EXPECT_EQ(delegate.asked, 1);
  EXPECT_EQ(field->backgroundColor(), QColor(Qt::red));
  EXPECT_EQ(field->errorHint(), "required");
  other->setFocus();
  QImage shot = field->grab().toImage();
  // White hint text at the right end of the field, none at its left.
  EXPECT_GT(whiteColumnsRightOf(shot, shot.width() - 70), 5);
  EXPECT_EQ(whiteColumnsRightOf(shot.copy(0, 0, 80, shot.height()), 0), 0);

  field->setFocus();
  QTest::keyClicks(field, "ok");
  // One check for the empty text plus one per typed character: 1 + 2.
  EXPECT_EQ(delegate.asked, 3);
  EXPECT_EQ(field->backgroundColor(), QApplication::palette().color(QPalette::Base));
  EXPECT_TRUE(field->errorHint().isEmpty());
}

TEST(ValidatingTextField, ATextSetWithoutNoticeIsValidatedBeforeDrawing) {
  VQValidatingTextField field;
  NonEmpty delegate;
  field.setDelegate(&delegate);
  field.blockSignals(true);
  field.setText("x");  // as a binding would, bypassing the change signal
  field.blockSignals(false);
  EXPECT_EQ(delegate.asked, 0);
  field.resize(100, 24);
  (void)field.grab();
  // Running the event loop lets anything the drawing has queued finish before the count is read.
  QTest::qWait(10);
  EXPECT_EQ(delegate.asked, 1);
}

TEST(TextGrowth, StaysBetweenItsLimitsWhileEditing) {
  QWidget top;
  auto* grow = new TSTTextGrowth(&top);
  grow->setGeometry(0, 0, 150, 40);
  top.resize(200, 400);
  top.show();
  QApplication::setActiveWindow(&top);
  grow->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  QTest::keyClicks(grow, "a");
  ASSERT_TRUE(grow->isEditing());
  QSize s = grow->intrinsicContentSize();
  EXPECT_GE(s.width(), 100);
  // One short line: the line's height and 5, at least 22.
  const int line = int(std::ceil(QFontMetricsF(grow->document()->defaultFont()).lineSpacing()));
  // A line of 16 gives max(22, 21) = 22, one of 20 gives 25; a difference of 2 is allowed.
  EXPECT_NEAR(s.height(), std::max(22, line + 5), 2);
  // Sixty returns make 61 lines, more than 300 pixels at a line height of 5 or above, so the upper
  // limit applies exactly.
  for (int i = 0; i < 60; ++i) QTest::keyClick(grow, Qt::Key_Return);
  s = grow->intrinsicContentSize();
  EXPECT_EQ(s.height(), 300);
  // Out of editing the last size is kept until the text becomes empty.
  grow->clearFocus();
  top.setFocus();
  EXPECT_EQ(grow->intrinsicContentSize().height(), 300);
}

TEST(UnderlinedTextFieldCell, GreyUnderlineUnlessEditing) {
  struct Case {
    bool enabled, editing;
    int expectedGrey;  // -1: no line
  } cases[] = {{true, false, 128}, {false, false, 204}, {true, true, -1}};
  for (const Case& c : cases) {
    QImage img(40, 20, QImage::Format_ARGB32);
    // A transparent ground lets alpha alone tell whether a line was drawn.
    img.fill(Qt::transparent);
    QPainter p(&img);
    VQUnderlinedTextFieldCell::drawUnderline(&p, QRectF(0, 0, 40, 20), c.enabled, c.editing);
    p.end();
    const QColor px = img.pixelColor(20, 17);
    if (c.expectedGrey < 0) {
      EXPECT_EQ(px.alpha(), 0);
    } else {
      EXPECT_GT(px.alpha(), 0);
      EXPECT_NEAR(px.red(), c.expectedGrey, 2);
    }
  }
}
