// The Masters and Instances panes' commands, their zones and the scale font command, clicked as
// a designer does, and each undone from the Edit menu.
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "app/fontinfo/tests/FontInfoFixture.h"
#include "core/model/VQMasterZones.h"
#include "core/model/VQModel.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"

namespace {

// The assertion leaves only this helper, not the test that called it; a missing button is reported
// and the test continues.
void click(VQFontInfoWindowController* info, const char* button) {
  auto* b = info->fontInfoWindow()->findChild<QPushButton*>(QString::fromLatin1(button));
  ASSERT_TRUE(b) << button;
  QTest::mouseClick(b, Qt::LeftButton);
  QTest::qWait(10);
}

// Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
// list. The row has to exist and be in view.
void selectRow(QListWidget* list, int row, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, m, list->visualItemRect(list->item(row)).center());
  QTest::qWait(10);
}

// Ids are copied out in the font's order, so a list taken earlier can still be compared after its
// masters are gone.
QStringList masterIds(VQFont* f) {
  QStringList ids;
  for (const auto& m : f->fontMasters()) ids << m->id();
  return ids;
}

}  // namespace

// Starting from N masters, the count goes to N+1 by the copy, stays there on Cancel, then falls to
// N and N-1 by two removals. Two undos bring back N+1, a third gives N, and the redo N+1 again.
// The sample needs at least two masters for the second removal.
TEST_F(FontInfoTest, MastersAreAddedDuplicatedAndRemovedAndEachStepUndone) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Master");
  const QStringList ids = masterIds(font());
  const QString firstId = ids[0];
  VQGlyph* a = font()->glyphForName("A");
  ASSERT_TRUE(a && a->existingLayerForKey(firstId));
  // Zero stands for a first master with no path in this glyph; the node comparisons further down
  // are then left out, as there would be no path to index.
  const int nodes = int(a->existingLayerForKey(firstId)->paths().empty() ? 0 : a->existingLayerForKey(firstId)->paths()[0]->countOfNodes());

  // Duplicate the first master: a new id with a copy of its layers.
  selectRow(info->masterTable(), 0);
  click(info, "copyFontMasters");
  ASSERT_EQ(font()->countOfFontMasters(), size_t(ids.size() + 1));
  // The copy is looked for at the end of the list, although the first master was the one
  // duplicated.
  const QString copyId = font()->fontMasterAtIndex(font()->countOfFontMasters() - 1)->id();
  EXPECT_FALSE(ids.contains(copyId));
  ASSERT_TRUE(a->existingLayerForKey(copyId));
  if (nodes) EXPECT_EQ(int(a->existingLayerForKey(copyId)->paths()[0]->countOfNodes()), nodes);
  EXPECT_EQ(info->masterTable()->count(), int(font()->countOfFontMasters()));

  // Remove the first master: asked first; Cancel with the box ticked changes nothing, not even the
  // question.
  std::vector<QString> asked;
  // The responder captures these by reference, so changing answer later switches the same
  // responder from Cancel to Remove.
  bool tick = true;
  int answer = platform::Alert::SecondButtonReturn;
  auto previous = platform::Alert::setTestResponder([&](platform::Alert& alert) {
    asked.push_back(alert.messageText());
    alert.setSuppressionButtonState(tick);
    return answer;
  });
  // A stored "do not ask" from an earlier run would suppress the question and break the counts of
  // asked below.
  platform::UserDefaults::standard().removeObjectForKey("Ask for remove Font Master");
  // Selects the first master anew, so the removal does not depend on where duplicating left the
  // selection.
  selectRow(info->masterTable(), 0);
  click(info, "removeFontMaster");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(font()->countOfFontMasters(), size_t(ids.size() + 1));
  answer = platform::Alert::FirstButtonReturn;
  // Not selected again on purpose of the check: firstId is expected to be gone afterwards, so
  // Cancel must have left the first master selected.
  click(info, "removeFontMaster");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(font()->countOfFontMasters(), size_t(ids.size()));
  EXPECT_FALSE(font()->fontMasterForId(firstId));
  EXPECT_FALSE(a->existingLayerForKey(firstId));
  // Ticked with Remove: not asked again.
  selectRow(info->masterTable(), 0);
  click(info, "removeFontMaster");
  EXPECT_EQ(asked.size(), 2u);
  platform::Alert::setTestResponder(previous);
  // The last removal left the answer stored; it is dropped so that other tests are asked again.
  platform::UserDefaults::standard().removeObjectForKey("Ask for remove Font Master");

  // Undo puts the removed masters back in their places with their layers, then drops the copy.
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  QStringList withCopy = ids;
  withCopy << copyId;
  // Compares the full lists, so a master put back at the wrong index fails even when its id is
  // right.
  EXPECT_EQ(masterIds(font()), withCopy);
  ASSERT_TRUE(a->existingLayerForKey(firstId));
  if (nodes) EXPECT_EQ(int(a->existingLayerForKey(firstId)->paths()[0]->countOfNodes()), nodes);
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(masterIds(font()), ids);
  EXPECT_FALSE(a->existingLayerForKey(copyId));
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "redo:"));
  // The redone copy has the same id as before, not a fresh one, so references to copyId hold
  // across undo and redo.
  EXPECT_EQ(masterIds(font()), withCopy);
  EXPECT_TRUE(a->existingLayerForKey(copyId));
}

TEST_F(FontInfoTest, OneMasterIsNeverRemoved) {
  ASSERT_TRUE(openSample());
  while (font()->countOfFontMasters() > 1) font()->removeFontMasterAtIndex(font()->countOfFontMasters() - 1);
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Master");
  int alerts = 0;
  // The first button confirms a removal in these dialogs, so if a question did appear it would be
  // answered with yes. Both the alert count and the master count would then give it away.
  auto previous = platform::Alert::setTestResponder([&](platform::Alert&) { return ++alerts, platform::Alert::FirstButtonReturn; });
  click(info, "removeFontMaster");
  platform::Alert::setTestResponder(previous);
  EXPECT_EQ(alerts, 0);
  EXPECT_EQ(font()->countOfFontMasters(), 1u);
}

TEST_F(FontInfoTest, MastersBecomeInstancesOnceAndEqualMastersAreRefused) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Master");
  while (font()->countOfInstances()) font()->removeInstanceAtIndex(0);
  // Comparing masters needs a pair; with one there would be nothing to refuse.
  ASSERT_GE(font()->countOfFontMasters(), 2u);
  std::vector<QString> errors;
  auto previous = platform::Alert::setTestResponder([&](platform::Alert& alert) {
    errors.push_back(alert.messageText() + " / " + alert.informativeText());
    return platform::Alert::FirstButtonReturn;
  });
  // Weights 0.05 apart count as equal.
  VQFontMaster* m0 = font()->fontMasterAtIndex(0);
  VQFontMaster* m1 = font()->fontMasterAtIndex(1);
  const double w1 = m1->axisValue(0);
  // Makes the other five axes equal, so that the first axis alone decides whether the two masters
  // differ.
  for (int i = 1; i < 6; ++i) m1->setAxisValue(i, m0->axisValue(i));
  m1->setAxisValue(0, m0->axisValue(0) + 0.05);
  click(info, "addMasterAsInstances");
  ASSERT_EQ(errors.size(), 1u);
  // The text names both masters in font order, and a refusal creates no instance at all, not even
  // for masters that do differ.
  EXPECT_EQ(errors[0], "The masters need different settings for weight, width, or custom values. / " + m0->name() + " == " + m1->name());
  EXPECT_EQ(font()->countOfInstances(), 0u);
  // Only the first axis gets its old value back; the others stay equal, so this one difference has
  // to be enough for the command to accept the masters.
  m1->setAxisValue(0, w1);
  // One instance per master; a master already matched (within 0.1) gets none.
  auto near = std::make_unique<VQInstance>();
  // All six values lie 0.09 from the first master, just inside the 0.1 tolerance, so that master
  // counts as already matched.
  for (int i = 0; i < 6; ++i) near->setInterpolationValue(i, m0->axisValue(i) + 0.09);
  font()->addInstance(std::move(near));
  click(info, "addMasterAsInstances");
  // With N masters, the instance added by hand stands for the first, and the command adds N-1
  // more, which makes N.
  EXPECT_EQ(font()->countOfInstances(), font()->countOfFontMasters());
  platform::Alert::setTestResponder(previous);
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  // One undo takes back all the instances of the command together. The one added by hand before it
  // stays.
  EXPECT_EQ(font()->countOfInstances(), 1u);
}

TEST_F(FontInfoTest, AnInstanceBecomesAMasterWithItsOutlines) {
  ASSERT_TRUE(openSample());
  ASSERT_GE(font()->countOfInstances(), 1u);
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Instances");
  selectRow(info->instanceTable(), 0);
  VQInstance* inst = font()->objectInInstancesAtIndex(0);
  // Generated before the command runs, while the font still has the same masters the command will
  // start from. It serves as the expected result.
  std::unique_ptr<VQFont> generated = font()->generateInstance(inst);
  ASSERT_TRUE(generated);
  const size_t before = font()->countOfFontMasters();
  click(info, "instanceAsMaster");
  ASSERT_EQ(font()->countOfFontMasters(), before + 1);
  // The index equals the old count, which is the place of a master appended at the end.
  const QString id = font()->fontMasterAtIndex(before)->id();
  // The generated font has its own master id, so the two layers of a glyph are looked up under
  // different keys.
  const QString genId = generated->fontMasterAtIndex(0)->id();
  int compared = 0;
  for (const auto& g : generated->vezozu()) {
    VQLayer* want = g->existingLayerForKey(genId);
    VQLayer* got = font()->glyphForName(g->name()) ? font()->glyphForName(g->name())->existingLayerForKey(id) : nullptr;
    // Glyphs missing on either side or without outlines have no node to compare and are passed
    // over.
    if (!want || !got || want->paths().empty()) continue;
    // Fatal, because the first path of both layers is indexed right after it.
    ASSERT_EQ(got->paths().size(), want->paths().size()) << g->name().toStdString();
    // Grid 1: the generated coordinates, rounded.
    const QPointF w = want->paths()[0]->nodes()[0]->position(), h = got->paths()[0]->nodes()[0]->position();
    // For example, a generated node at (100.4, 250.6) is expected at (100, 251). The first node of
    // the first path stands for the whole glyph.
    EXPECT_EQ(h, QPointF(std::round(w.x()), std::round(w.y()))) << g->name().toStdString();
    ++compared;
  }
  // Without this the test would pass even if every glyph had been skipped.
  EXPECT_GT(compared, 0);
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(font()->countOfFontMasters(), before);
}

TEST_F(FontInfoTest, ZonesAreAddedRemovedAndCalculatedFromThePane) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Master");
  selectRow(info->masterTable(), 0);
  VQFontMaster* m = font()->fontMasterAtIndex(0);
  // Kept as a copy, so it still holds the old zones after the master's list is edited.
  const QList<QPointF> original = m->alignmentZones();
  QTableWidget* zones = info->alignmentZonesTable();
  EXPECT_EQ(zones->rowCount(), original.size());
  click(info, "addAlignmentZone");
  EXPECT_EQ(m->alignmentZones().size(), original.size() + 1);
  EXPECT_EQ(zones->rowCount(), original.size() + 1);
  // Type a position into the new row.
  const int row = zones->rowCount() - 1;
  const QRect cell = zones->visualItemRect(zones->item(row, 0));
  // The click makes the cell current, and the key then opens its editor, which takes the focus.
  QTest::mouseClick(zones->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::keyClick(zones, Qt::Key_F2);  // the edit key
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor);
  // Makes sure the focus really moved to an editor inside the table; otherwise the digits would be
  // typed into some other widget.
  ASSERT_TRUE(zones->isAncestorOf(editor)) << editor->metaObject()->className();
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "612");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::qWait(10);
  // The x of a zone is its position and the y its second column, which is still 0 in the new row.
  // The new zone is last both in the table and in the master.
  EXPECT_EQ(m->alignmentZones().last(), QPointF(612, 0))
      << zones->item(row, 0)->text().toStdString() << " rows " << zones->rowCount() << " " << editor->metaObject()->className()
      << " master " << (info->selectedMaster() == m);
  // Remove it again with the row selected.
  QTest::mouseClick(zones->viewport(), Qt::LeftButton, Qt::NoModifier, zones->visualItemRect(zones->item(row, 1)).center());
  // The second column was clicked for this, so a selected cell in either column is enough to name
  // the row.
  click(info, "removeAlignmentZone");
  // The lists are compared in order, so the typed zone must be gone and the old ones left where
  // they were.
  EXPECT_EQ(m->alignmentZones(), original);
  // Calculate from nothing: the five zones.
  m->setAlignmentZones({});
  click(info, "calculateAlignmentZone");
  EXPECT_EQ(m->alignmentZones().size(), 5);
  // One undo takes back the whole calculation and leads to the empty list set just before, not to
  // the original zones.
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_TRUE(m->alignmentZones().isEmpty());
}

TEST_F(FontInfoTest, ScaleFontKeepsTheLimitsAndIsUndone) {
  ASSERT_TRUE(openSample());
  VQFontInfoWindowController* info = openFontInfo();
  ASSERT_TRUE(info);
  clickPane(info, "Font");
  const int upm = font()->unitsPerEm();
  VQFontMaster* m = font()->fontMasterAtIndex(0);
  const double ascender = m->ascender();
  std::optional<int> typed;
  // Takes the place of the dialog: it receives the current units per em and returns the number
  // typed, or nothing for Cancel. It reads typed by reference, so each step below only has to
  // change that variable.
  VQFontInfoWindowController::scaleDialogResponder() = [&](int current) {
    EXPECT_EQ(current, font()->unitsPerEm());
    return typed;
  };
  // One value below and one above the accepted range; both leave the font as it was.
  for (int v : {10, 20000}) {
    typed = v;
    click(info, "showScaleFontDialog");
    EXPECT_EQ(font()->unitsPerEm(), upm) << v;
  }
  typed.reset();  // Cancel
  click(info, "showScaleFontDialog");
  EXPECT_EQ(font()->unitsPerEm(), upm);
  // For example, 1000 units per em with an ascender of 800 become 2000 and 1600: the metrics grow
  // by the same factor as the em.
  typed = upm * 2;
  click(info, "showScaleFontDialog");
  // Reset before the test ends, because the lambda refers to local variables that will no longer
  // exist.
  VQFontInfoWindowController::scaleDialogResponder() = nullptr;
  EXPECT_EQ(font()->unitsPerEm(), upm * 2);
  EXPECT_DOUBLE_EQ(m->ascender(), ascender * 2);
  ASSERT_TRUE(clickMenuItem(info->fontInfoWindow(), "Edit", "undo:"));
  EXPECT_EQ(font()->unitsPerEm(), upm);
  // Scaling back may leave a rounding error, so the old ascender is compared with a small
  // tolerance. The pointer m is still used here, as scaling changes the master in place.
  EXPECT_NEAR(m->ascender(), ascender, 1e-9);
}
