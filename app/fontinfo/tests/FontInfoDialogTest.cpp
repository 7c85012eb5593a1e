// Value dialogs: a double click on a list value opens the list editor; OK sets the value once (and
// Edit > Undo takes it back), Cancel leaves it; a master-choosing parameter stores the master's id.
#include <QComboBox>
#include <QPlainTextEdit>

#include "app/fontinfo/VQFontInfoParameterTable.h"
#include "app/fontinfo/VQPropertyDialogController.h"
#include "app/fontinfo/tests/FontInfoFixture.h"
#include "core/model/VQModel.h"

namespace {

// Finds the row by the parameter name in column 0 and opens the value beside it in column 1. A
// missing row is reported as a failure, but the calling test goes on.
void doubleClickValue(fontinfo::ParameterTable* table, const QString& name) {
  for (int r = 0; r < table->model()->rowCount(); ++r)
    if (table->model()->index(r, 0).data().toString() == name) {
      // The cell is scrolled into view before its rectangle is taken, since scrolling would move
      // it.
      table->scrollTo(table->model()->index(r, 1));
      QTest::qWait(10);
      const QRect cell = table->visualRect(table->model()->index(r, 1));
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
      // The first click selects the row. Waiting out the double-click time keeps it from being
      // joined with the double click that follows.
      QTest::qWait(QApplication::doubleClickInterval() + 20);
      QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
      QTest::qWait(10);
      return;
    }
  ADD_FAILURE() << "no row " << name.toStdString();
}

}  // namespace

TEST_F(FontInfoTest, AListValueIsEditedInItsDialogAndUndone) {
  ASSERT_TRUE(openSample());
  font()->setCustomParameter(QVariantList{"liga"}, "Remove Features");
  font()->setCustomParameter(font()->fontMasterAtIndex(0)->id(), "Get Hints From Master");
  font()->didChange("customParameters");
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  fontinfo::ParameterTable* table = info->customFontParametersList();
  // Parameters set directly on the font show up in the table after the change notice, so the row
  // count is waited for.
  ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == int(font()->customParameters().size()); }));
  int runs = 0;
  bool accept = false;
  // Acts as the user in whichever dialog opens, telling the two kinds apart by the widget they
  // contain. Its result stands for the button: false is Cancel, true is OK.
  auto previous = VQPropertyDialogController::setTestResponder([&](VQPropertyDialogController& d) {
    ++runs;
    if (auto* text = d.window()->findChild<QPlainTextEdit*>("listText")) {
      EXPECT_EQ(text->toPlainText(), "liga");
      text->setFocus();
      // From the end of the text, Return starts a new line, so "liga" and "dlig" become two list
      // entries.
      QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
      QTest::keyClick(text, Qt::Key_Return);
      QTest::keyClicks(text, "dlig");
    }
    if (auto* popup = d.window()->findChild<QComboBox*>("selectString")) {
      EXPECT_EQ(popup->currentText(), font()->fontMasterAtIndex(0)->name());
      popup->setFocus();
      // One step down goes from the first master to the second. The popup shows names, but the
      // value checked below is the id.
      QTest::keyClick(popup, Qt::Key_Down);
    }
    return accept;
  });
  doubleClickValue(table, "Remove Features");  // Cancel
  EXPECT_EQ(runs, 1);
  // The dialog's text was changed before Cancel, so this shows that edits stay in the dialog until
  // OK.
  EXPECT_EQ(font()->customValueForKey("Remove Features").toList(), QVariantList{"liga"});
  accept = true;
  doubleClickValue(table, "Remove Features");
  EXPECT_EQ(font()->customValueForKey("Remove Features").toList(), (QVariantList{"liga", "dlig"}));
  doubleClickValue(table, "Get Hints From Master");
  EXPECT_EQ(font()->customValueForKey("Get Hints From Master").toString(), font()->fontMasterAtIndex(1)->id());
  EXPECT_EQ(runs, 3);
  // The responder refers to local variables of this test, so the previous one is put back before
  // they go.
  VQPropertyDialogController::setTestResponder(previous);
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  // The master is undone first, then the list. Two undos are enough only if each OK made one step
  // and Cancel made none.
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(font()->customValueForKey("Remove Features").toList(), QVariantList{"liga"});
  EXPECT_EQ(font()->customValueForKey("Get Hints From Master").toString(), font()->fontMasterAtIndex(0)->id());
}
