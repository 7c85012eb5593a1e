// The Features pane: items added from the "+" menu, tokens coloured in the code, and typed code
// undone from the Edit menu.
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>

#include "app/fontinfo/tests/FontInfoFixture.h"
#include "core/model/VQModel.h"

namespace {

// Opens the "+" menu with the mouse and clicks the item with that object name. The button runs
// its menu in a loop of its own, so the item is clicked from a timer while the menu is open.
void chooseAddItem(VQFontInfoWindowController* info, const char* item) {
  auto* plus = info->fontInfoWindow()->findChild<QPushButton*>("addFeatureMenu");
  ASSERT_TRUE(plus);
  QMenu* menu = plus->menu();
  QAction* action = menu->findChild<QAction*>(QString::fromLatin1(item));
  ASSERT_TRUE(action) << item;
  bool clicked = false;
  std::function<void(int)> attempt = [&](int left) {
    if (!menu->isVisible()) {
      if (left > 0) QTimer::singleShot(20, [&, left] { attempt(left - 1); });
      return;
    }
    const QPoint at = menu->actionGeometry(action).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    clicked = true;
    if (menu->isVisible()) menu->close();  // never leave the loop open
  };
  QTimer::singleShot(20, [&] { attempt(100); });
  QTest::mouseClick(plus, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return clicked && !menu->isVisible(); }, 4000));
  QTest::qWait(10);
}

// The formats the highlighter gave to a line of the code.
QList<QTextLayout::FormatRange> formatsOfLine(QPlainTextEdit* text, int line) {
  return text->document()->findBlockByLineNumber(line).layout()->formats();
}

}  // namespace

TEST_F(FontInfoTest, AutomaticAndPlainItemsComeFromThePlusMenu) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Features");
  const size_t classes = font()->countOfClasses();
  chooseAddItem(info, "addClass.AllLetters");
  ASSERT_EQ(font()->countOfClasses(), classes + 1);
  VQClass* c = font()->classes().back().get();
  EXPECT_EQ(c->name(), "AllLetters");
  EXPECT_TRUE(c->automatic());
  EXPECT_TRUE(c->code().split(' ').contains("A"));
  EXPECT_EQ(info->featureList()->currentItem()->text(), "AllLetters");
  EXPECT_EQ(info->featureText()->toPlainText(), c->code());
  // A plain class is unnamed and its name is typed at once.
  chooseAddItem(info, "addClassMenuItem");
  ASSERT_EQ(font()->countOfClasses(), classes + 2);
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor && info->featureList()->isAncestorOf(editor));
  QTest::keyClicks(editor, "Round");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_EQ(font()->classes().back()->name(), "Round");
  // Both additions are undone from the menu.
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(font()->classes().back()->name(), "");
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(font()->countOfClasses(), classes);
}

TEST_F(FontInfoTest, TokensAreItalicAndRedWhenTheyHaveNoValue) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Features");
  chooseAddItem(info, "addFeatureMenuItem");
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor);
  QTest::keyClicks(editor, "ss01");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::qWait(10);
  QPlainTextEdit* code = info->featureText();
  QTest::mouseClick(code->viewport(), Qt::LeftButton);
  QTest::keyClicks(code, "# {{{familyName}}} {{{nothing}}}");
  QTest::keyClick(code, Qt::Key_Return);
  QTest::keyClicks(code, "# {{{familyName");
  QTest::keyClick(code, Qt::Key_Return);
  QTest::keyClicks(code, "}}}");
  QTest::qWait(20);
  struct Expect {
    int line, start, length;
    bool italic, red, brace;
  };
  const std::vector<Expect> wanted = {{0, 2, 3, false, false, true}, {0, 5, 10, true, false, false},
                                      {0, 15, 3, false, false, true}, {0, 22, 7, true, true, false}};
  const auto formats = formatsOfLine(code, 0);
  for (const Expect& w : wanted) {
    bool found = false;
    for (const auto& f : formats)
      if (f.start == w.start && f.length == w.length) {
        found = true;
        EXPECT_EQ(f.format.fontItalic(), w.italic) << w.start;
        EXPECT_EQ(f.format.foreground().color() == QColor(Qt::red), w.red) << w.start;
        if (w.brace) EXPECT_NEAR(f.format.foreground().color().greenF(), 0.502, 0.01);
      }
    EXPECT_TRUE(found) << "format at " << w.start;
  }
  // Braces on two lines make no token.
  EXPECT_TRUE(formatsOfLine(code, 1).isEmpty());
  EXPECT_TRUE(formatsOfLine(code, 2).isEmpty());
  // The code is stored when the editor gives up the keyboard, and undone from the menu.
  QWidget* list = info->featureList()->viewport();
  QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(5, list->height() - 3));
  QTest::qWait(10);
  VQFeature* ss01 = font()->featureForTag("ss01");
  ASSERT_TRUE(ss01);
  EXPECT_TRUE(ss01->code().startsWith("# {{{familyName}}}"));
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(ss01->code(), "");
}
