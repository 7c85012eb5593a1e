// Copy and paste in Font Info from the Edit menu: parameters between the tables, masters between
// lists, checked against GNUstep's property-list parser; pasted text that is no property list, or
// nests too deeply, is refused with a message.
#include <QClipboard>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryFile>

#include "app/fontinfo/VQFontInfoParameterTable.h"
#include "app/fontinfo/tests/FontInfoFixture.h"
#include "core/model/VQModel.h"
#include "platform/Alert.h"

namespace {

// A click on the first row and a Shift-click on the last.
void selectAllRows(QTableView* table) {
  // The table must have at least one row; with none the index would be -1.
  const int last = table->model()->rowCount() - 1;
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(table->model()->index(0, 0)).center());
  // The last row may lie outside the visible part, and its rectangle can be clicked only once it
  // has been scrolled into view.
  table->scrollTo(table->model()->index(last, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, table->visualRect(table->model()->index(last, 0)).center());
  QTest::qWait(10);
}

}  // namespace

TEST_F(FontInfoTest, ParametersAreCopiedAsPropertyListTextAndPastedIntoAMaster) {
  ASSERT_TRUE(openSample());
  // A list, a number and a string with quotes in it: kinds of value that the copied text has to
  // carry without loss.
  font()->setCustomParameter(QVariantList{"liga", "dlig"}, "Remove Features");
  font()->setCustomParameter(1, "Use Typo Metrics");
  font()->setCustomParameter("Brisk \"Pro\"", "familyName");
  font()->didChange("customParameters");
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  fontinfo::ParameterTable* table = info->customFontParametersList();
  // The rows follow the model's notification, which can be later than this line, and selecting
  // needs all of them.
  ASSERT_TRUE(waitFor([&] { return table->model()->rowCount() == int(font()->customParameters().size()); }));
  selectAllRows(table);
  // Emptied first, so that text found afterwards can only come from the Copy command.
  QApplication::clipboard()->clear();
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "copy:"));
  const QString text = QApplication::clipboard()->text();
  ASSERT_FALSE(text.isEmpty());
  // GNUstep's parser reads it.
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(text.toUtf8());
  // Closing flushes the text to disk for the other process; the file itself stays until the
  // QTemporaryFile is destroyed.
  file.close();
  QProcess p;
  p.start("plparse", {file.fileName()});
  // The parser check runs only where the tool can be started; on other machines the test goes on
  // without it.
  if (p.waitForStarted(5000)) {
    p.waitForFinished(20000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    EXPECT_FALSE(QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).contains("fail", Qt::CaseInsensitive));
  }
  // Into the second master's table: values arrive as they were; a parameter of the same name is
  // replaced, not doubled.
  clickPane(info, "Master");
  QTest::mouseClick(info->masterTable()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    info->masterTable()->visualItemRect(info->masterTable()->item(1)).center());
  VQFontMaster* m = font()->fontMasterAtIndex(1);
  // Gives the target a conflicting value on purpose of the paste: 0 here against the 1 that was
  // copied.
  m->setCustomParameter(0, "Use Typo Metrics");
  fontinfo::ParameterTable* masterTable = info->customMasterParametersList();
  QTest::mouseClick(masterTable->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // Paste goes to the table that has the focus, so this decides that the master, not the font,
  // receives the parameters.
  masterTable->setFocus();
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "paste:"));
  EXPECT_EQ(m->customValueForKey("Remove Features").toList(), (QVariantList{"liga", "dlig"}));
  EXPECT_EQ(m->customValueForKey("familyName").toString(), "Brisk \"Pro\"") << text.toStdString();
  int typo = 0;
  // The comparison adds 1 for each parameter of that name, so a doubled entry would give 2.
  for (const auto& p : m->customParameters()) typo += p->name() == "Use Typo Metrics";
  EXPECT_EQ(typo, 1);
  EXPECT_EQ(m->customValueForKey("Use Typo Metrics").toInt(), 1);
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_FALSE(m->customParameterForKey("Remove Features"));
  // A single undo takes back the whole paste, and the replaced parameter returns with its old
  // value 0 instead of vanishing.
  EXPECT_EQ(m->customValueForKey("Use Typo Metrics").toInt(), 0);
}

TEST_F(FontInfoTest, ACopiedMasterIsPastedWithANewId) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Master");
  QListWidget* list = info->masterTable();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "copy:"));
  // The focused list is the one that takes the paste; without focus on it the command could reach
  // another widget.
  list->setFocus();
  const size_t before = font()->countOfFontMasters();
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "paste:"));
  // The pasted master is appended, so its index is the count from before.
  ASSERT_EQ(font()->countOfFontMasters(), before + 1);
  VQFontMaster* pasted = font()->fontMasterAtIndex(before);
  // Only the id has to differ, as layers are looked up by it. Metrics and name are the same as in
  // the copied master.
  EXPECT_NE(pasted->id(), font()->fontMasterAtIndex(0)->id());
  EXPECT_EQ(pasted->ascender(), font()->fontMasterAtIndex(0)->ascender());
  EXPECT_EQ(pasted->name(), font()->fontMasterAtIndex(0)->name());
}

TEST_F(FontInfoTest, PastedTextThatIsNoPropertyListIsRefused) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  std::vector<QString> alerts;
  // Collects the messages and answers at once, so that no dialog holds up the loop.
  auto previous = platform::Alert::setTestResponder([&](platform::Alert& a) {
    alerts.push_back(a.informativeText());
    return platform::Alert::FirstButtonReturn;
  });
  const size_t params = font()->customParameters().size();
  // An open string, a dictionary, an empty list, 200 nested lists, and text after a complete list.
  // The dictionary and the empty list are well formed, yet neither holds parameters to paste.
  const std::vector<QString> texts = {"(\"unterminated", "{a = 1;}", "()", QString(200, '(') + QString(200, ')'), "(1, 2) trailing"};
  for (const QString& t : texts) {
    QApplication::clipboard()->setText(t);
    info->customFontParametersList()->setFocus();
    // Paste has to be enabled even for bad text, since clickMenuItem fails on a disabled item. The
    // refusal comes after the click.
    ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "paste:"));
  }
  platform::Alert::setTestResponder(previous);
  // One message for each text, so none was refused silently and none asked twice.
  EXPECT_EQ(alerts.size(), texts.size());
  for (const QString& a : alerts) EXPECT_EQ(a, "There was a problem with the pasted data.");
  // A refused paste adds nothing, not even the part that could be read before the error.
  EXPECT_EQ(font()->customParameters().size(), params);
}
