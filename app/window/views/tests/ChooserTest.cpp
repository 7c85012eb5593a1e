// Bound choosers: segments built from the content array, the selection written back and read
// again, the parent's size and menu form, the marker table, and the delayed menu of tool cells.
#include "app/window/views/VQChoosers.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace views;

// The object the choosers are bound to through Qt properties. Each setter stores its value before
// emitting, so a control that reads the property back on the signal gets the new value, and it
// emits even when the value has not changed.
class ChooserModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
  Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
 public:
  QVariantList items() const { return items_; }
  void setItems(const QVariantList& v) {
    items_ = v;
    Q_EMIT itemsChanged();
  }
  QVariant selection() const { return selection_; }
  void setSelection(const QVariant& v) {
    selection_ = v;
    // Counts the test's own calls as well as those of a bound control, so a test compares it with
    // a count taken just before the click.
    ++writes;
    Q_EMIT selectionChanged();
  }
  int writes = 0;
 Q_SIGNALS:
  void itemsChanged();
  void selectionChanged();

 private:
  QVariantList items_;
  QVariant selection_;
};

namespace {

// Records what a chooser hands to its parent. A default QSizeF is (-1, -1), so a chooser that
// reports no size at all cannot pass for one that reports a width of 0.
struct Parent : VQChooserParent {
  QSizeF min, max;
  QAction* rep = nullptr;
  void setMinSize(QSizeF s) override { min = s; }
  void setMaxSize(QSizeF s) override { max = s; }
  QString label() const override { return QStringLiteral("Masters"); }
  QAction* menuFormRepresentation() const override { return rep; }
  void setMenuFormRepresentation(QAction* a) override { rep = a; }
};

QVariant tool(const QString& name, const QString& trigger) {
  return QVariantMap{{"name", name}, {"title", name}, {"trigger", trigger}};
}

struct ToolChooser : VQSegmentedControl {
  QString triggerForObject(const QVariant& item) const override { return valueForKey(item, "trigger").toString(); }
};

}  // namespace

TEST(SegmentedControl, SegmentsWidthsAndTheParentsSize) {
  struct Case {
    int items;
    unsigned minVisible;
    bool hidden;
    double parentWidth;
    bool menuForm;
  } cases[] = {
      {0, 0, false, 4, true}, {0, 1, true, 0, false}, {3, 0, false, 29 + 31 + 31 + 4, true}, {2, 3, true, 0, false},
  };
  // The control is hidden when it has fewer items than the minimum: 0 against 1 and 2 against 3
  // hide it, 0 against 0 does not. Hidden, it gives its parent a width of 0 and no menu form.
  // Visible, it gives the sum of its segments plus 4, so 4 for no items and 95 for three.
  for (const Case& c : cases) {
    VQSegmentedControl control;
    Parent parent;
    control.setParentItem(&parent);
    control.setMinVisibleItems(c.minVisible);
    QVariantList items;
    for (int i = 0; i < c.items; ++i) items << QStringLiteral("M%1").arg(i);
    control.setContentArray(items);
    EXPECT_EQ(control.segmentCount(), c.items);
    EXPECT_EQ(control.isHidden(), c.hidden) << c.items << "/" << c.minVisible;
    EXPECT_EQ(parent.min, QSizeF(c.parentWidth, 22.0)) << c.items << "/" << c.minVisible;
    EXPECT_EQ(parent.max, parent.min);
    EXPECT_EQ(parent.rep != nullptr, c.menuForm);
    if (c.items == 3) {
      // The first segment is two narrower than the others (the base hooks' width is 31).
      EXPECT_EQ(control.widthForSegment(0), 29.0);
      EXPECT_EQ(control.widthForSegment(1), 31.0);
      EXPECT_EQ(control.widthForSegment(2), 31.0);
      // The base hooks give every item the image "Regular", so the label stays empty.
      EXPECT_EQ(control.segment(1)->toolTip(), "M1");
      EXPECT_TRUE(control.segment(1)->text().isEmpty());
      EXPECT_FALSE(control.segment(1)->icon().isNull());
    }
  }
}

TEST(SegmentedControl, TitlesToolTipsAndMenuItems) {
  ToolChooser control;
  Parent parent;
  control.setParentItem(&parent);
  control.setContentArray({tool("Select", "h"), QVariantMap{{"other", 1}}, QVariant(12)});
  EXPECT_EQ(control.segment(0)->toolTip(), "Select (H)");
  // A dictionary without a name or title falls back to "Regular", while a plain text is its own
  // title.
  EXPECT_EQ(control.titleForObject(QVariantMap{{"other", 1}}), "Regular");
  EXPECT_EQ(control.titleForObject(QStringLiteral("Bold")), "Bold");
  ASSERT_TRUE(control.menuForm());
  const QAction* first = control.menuForm()->actions().value(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), "Select");
  // QKeySequence reads "h" and "H" as the same key, so the shortcut agrees with the "(H)" of the
  // tool tip.
  EXPECT_EQ(first->shortcut(), QKeySequence("h"));
  EXPECT_EQ(parent.rep->menu(), control.menuForm());
  control.setFrameSize(QSize(200, 30));
  EXPECT_EQ(control.height(), 24);
}

TEST(SegmentedControl, BindingsReadWriteAndIgnoreMarkers) {
  ChooserModel model;
  model.setItems({QStringLiteral("Light"), QStringLiteral("Regular"), QStringLiteral("Bold")});
  model.setSelection(1);
  VQSegmentedControl control;
  // The content is bound before the selection because index 1 needs its segment to exist when the
  // second binding reads the model.
  control.bind("contentArray", &model, "items");
  control.bind("selectionIndex", &model, "selection");
  EXPECT_EQ(control.segmentCount(), 3);
  EXPECT_EQ(control.selectedSegment(), 1);  // at bind time

  const int before = model.writes;
  // The click must write the model exactly once. That write makes the model signal the control
  // again, and a second write in answer would show as before + 2.
  control.segment(2)->click();
  EXPECT_EQ(model.selection(), QVariant(2));
  EXPECT_EQ(model.writes, before + 1);
  EXPECT_EQ(control.selectedSegment(), 2);

  model.setSelection(3);  // equal to the segment count: nothing
  EXPECT_EQ(control.selectedSegment(), 2);
  // Neither the marker nor the invalid value after it holds an index, so the selection stays at 2.
  // The 0 set after them shows that the binding still works.
  model.setSelection(multipleValuesMarker());
  EXPECT_EQ(control.selectedSegment(), 2);
  model.setSelection(QVariant());
  EXPECT_EQ(control.selectedSegment(), 2);
  model.setSelection(0);
  EXPECT_EQ(control.selectedSegment(), 0);
  model.setItems({QStringLiteral("A")});
  EXPECT_EQ(control.segmentCount(), 1);
  model.setItems({});
  model.setItems(QVariantList{} << QVariant());
  control.unbind("contentArray");
  // Two items would give two segments, so a count that stays at 1 shows that the control no longer
  // follows the model.
  model.setItems({QStringLiteral("A"), QStringLiteral("B")});
  EXPECT_EQ(control.segmentCount(), 1);
}

TEST(SegmentedControl, MenuMarkerGreysAndTriangle) {
  struct Case {
    bool selected, dark, key;
    double grey;
  } cases[] = {
      {false, false, false, 177 / 255.0}, {false, false, true, 115 / 255.0}, {false, true, false, 134 / 255.0},
      {false, true, true, 1.0},           {true, false, false, 164 / 255.0}, {true, false, true, 1.0},
      {true, true, false, 55 / 255.0},    {true, true, true, 0.0},
  };
  // The table holds all eight combinations of the three flags. The greys are written as a byte
  // over 255 because the function answers on a scale from 0 to 1.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(VQSegmentedControl::menuMarkerGrey(c.selected, c.dark, c.key), c.grey);
  // In Qt's coordinates y grows downwards, so the triangle points down: its tip (25, 22) is 6 from
  // the right edge and 2 above the bottom, and its base is 6 wide and 4 higher.
  EXPECT_EQ(VQSegmentedControl::menuMarker(QRectF(0, 0, 31, 24)),
            QPolygonF({QPointF(25, 22), QPointF(28, 18), QPointF(22, 18)}));
  EXPECT_EQ(VQSegmentedControl::noBackgroundLabelColor(true, true, QPalette()), QColor(48, 141, 230));
}

TEST(MatrixToolControl, CellsFollowTheContentAndTheSelection) {
  ChooserModel model;
  model.setItems({tool("Select", "h"), tool("Draw", "p"), QVariantMap{{"name", "Master"}}});
  model.setSelection(0);
  VQMatrixToolControl matrix;
  Parent parent;
  matrix.setParentItem(&parent);
  matrix.setCellSize({32, 30});
  matrix.setIntercellSpacing({2, 0});
  matrix.bind("contentArray", &model, "items");
  matrix.bind("selectionIndex", &model, "selection");
  EXPECT_EQ(matrix.numberOfColumns(), 3);
  // Each column takes its cell and one spacing, the last column included: 3 × (32 + 2) = 102, and
  // 34 for the single column further down.
  EXPECT_EQ(matrix.contentSize(), QSizeF(102, 30));
  EXPECT_EQ(parent.min, QSizeF(102, 30));
  // The matrix shows the trigger as it is written, where the segmented control's tool tip has it
  // in upper case.
  EXPECT_EQ(matrix.cellAtColumn(0)->toolTip(), "Select (h)");
  EXPECT_EQ(matrix.cellAtColumn(2)->text(), "Master");
  EXPECT_EQ(matrix.selectedColumn(), 0);
  matrix.cellAtColumn(1)->click();
  EXPECT_EQ(model.selection(), QVariant(1));
  EXPECT_EQ(matrix.selectedColumn(), 1);
  model.setSelection(-1);  // a negative index is passed on: nothing selected
  EXPECT_EQ(matrix.selectedColumn(), -1);
  model.setItems({tool("Select", "h")});
  EXPECT_EQ(matrix.numberOfColumns(), 1);
  EXPECT_EQ(matrix.contentSize(), QSizeF(34, 30));
  EXPECT_EQ(matrix.focusPolicy(), Qt::NoFocus);
}

TEST(ButtonWithMenuCell, HoldingOpensTheMenuAndAShortClickIsAClick) {
  QWidget top;
  auto* cell = new VQButtonWithMenuCell(&top);
  cell->setGeometry(0, 0, 32, 32);
  QMenu menu;
  menu.addAction("Mode A");
  cell->setShowsMenuAfterDelay(true);
  cell->setMenuDelay(0.3);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  int clicks = 0, selected = 0;
  QObject::connect(cell, &QToolButton::clicked, [&] { ++clicks; });
  QObject::connect(cell, &VQButtonWithMenuCell::selectedByMenu, [&] { ++selected; });

  // Without a menu no timer starts.
  QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(cell->menuPending());
  QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);

  cell->setCellMenu(&menu);
  // A short click: a click; the timer fires later and does nothing visible.
  QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(cell->menuPending());
  // 100 ms is well under the delay of 300 ms, so the release comes before the menu is due. The
  // wait of 350 ms below then goes past the moment the timer fires.
  QTest::qWait(100);
  QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 2);
  QTest::qWait(350);
  EXPECT_FALSE(cell->menuPending());
  EXPECT_EQ(selected, 0);

  // Held: the menu opens; once it closes the press ends without a further click by the user.
  bool menuShown = false;
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    menuShown = true;
    // No user is there to dismiss the menu, so it is closed 100 ms after it is about to show. The
    // wait of 800 ms below leaves room for the 300 ms delay and these 100 ms.
    QTimer::singleShot(100, &menu, [&] { menu.close(); });
  });
  QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::qWait(800);
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(cell->isChecked());
  // The test sends no release after this last press, so the cell has to leave its pressed state by
  // itself once the menu has closed.
  EXPECT_FALSE(cell->isDown());
}

namespace {

// A model object as the window controller is one: key-value observable.
struct ObservableModel : platform::KeyValueObservable {
  QVariantMap values;
  QVariant valueForKey(const QString& key) const override { return values.value(key); }
  void setValueForKey(const QVariant& v, const QString& key) override {
    // The two calls bracket the change, so an observer that reads the key on the second one gets
    // the new value.
    willChangeValueForKey(key);
    values.insert(key, v);
    didChangeValueForKey(key);
  }
};

}  // namespace

TEST(SegmentedControl, BindsToKeyValueObservableModels) {
  ObservableModel model;
  model.setValueForKey(QVariantList{"Regular", "Bold"}, "masters");
  model.setValueForKey(1, "masterIndex");
  VQSegmentedControl control;
  control.bind("contentArray", &model, "masters");
  control.bind("selectionIndex", &model, "masterIndex");
  EXPECT_EQ(control.observableForContentArray(), &model);
  EXPECT_EQ(control.segmentCount(), 2);
  EXPECT_EQ(control.selectedSegment(), 1);
  control.segment(0)->click();
  EXPECT_EQ(model.values.value("masterIndex"), QVariant(0));
  model.setValueForKey(QVariantList{"A", "B", "C"}, "masters");
  EXPECT_EQ(control.segmentCount(), 3);
  // The marker is not a list, so the three segments stay, and index 2 set next still finds its
  // segment.
  model.setValueForKey(platform::selectionMarker(platform::SelectionMarker::MultipleValues), "masters");
  EXPECT_EQ(control.segmentCount(), 3);
  model.setValueForKey(2, "masterIndex");
  EXPECT_EQ(control.selectedSegment(), 2);
  control.unbind("selectionIndex");
  model.setValueForKey(0, "masterIndex");
  EXPECT_EQ(control.selectedSegment(), 2);
}

#include "ChooserTest.moc"
