// Table pieces and selection values: the flat header, single-click editing, check-state cells,
// the image cell, the growing scroll view, the array controller's single value and the indexed
// selection proxy.
#include "app/window/views/VQIndexedSelectionProxy.h"
#include "app/window/views/VQKeyValue.h"
#include "app/window/views/VQTableViews.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using namespace views;

namespace {

// Exercises table widgets with real clicks and grabbed pixels, and the selection classes with
// small key-value objects. The widget tests show the view first, because clicks and geometry need
// a finished layout. The selection tests tell apart a common value, differing values and no value
// at all, which come back as a value, a marker or an invalid variant. This helper builds the maps;
// a key that is left out is absent, which is different from a key holding 0.
QVariant obj(std::initializer_list<std::pair<QString, QVariant>> kv) {
  QVariantMap m;
  for (const auto& [k, v] : kv) m.insert(k, v);
  return m;
}

}  // namespace

TEST(NoBackgroundHeader, RightAlignedTitlesStayRightWithoutSortArrows) {
  QStandardItemModel model(2, 2);
  model.setHorizontalHeaderLabels({"Name", "Width"});
  model.setHeaderData(1, Qt::Horizontal, int(Qt::AlignRight), Qt::TextAlignmentRole);
  QTableView table;
  auto* header = new VQNoBackgroundTableHeaderView(&table);
  table.setHorizontalHeader(header);
  table.setModel(&model);
  table.setSortingEnabled(true);
  // Fixed widths put the second column at x = 100 to 219 with its middle at 160. The click and the
  // pixel loop below depend on these numbers.
  table.horizontalHeader()->resizeSection(0, 100);
  table.horizontalHeader()->resizeSection(1, 120);
  table.resize(260, 120);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  EXPECT_EQ(header->height(), 19);
  // Taken before the click, so that the two pictures differ if sorting changes the drawing at all.
  const QImage unsorted = header->grab().toImage();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(150, 9));
  const QImage img = header->grab().toImage();
  // The click sorted the table; the header draws no arrow for it.
  EXPECT_EQ(img, unsorted);
  // Ink of the right-aligned title sits in the right half of its column only.
  int left = 0, right = 0;
  // The last pixel column of the first section, near its top edge, serves as the background
  // colour.
  const QColor ground = img.pixelColor(99, 1);
  for (int x = 100; x < 220; ++x)
    for (int y = 0; y < 19; ++y)
      if (img.pixelColor(x, y) != ground) (x < 160 ? left : right)++;
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 10);
}

TEST(SingleClickEditTable, OneClickStartsEditing) {
  QStandardItemModel model(3, 1);
  for (int r = 0; r < 3; ++r) model.setItem(r, 0, new QStandardItem(QStringLiteral("row %1").arg(r)));
  VQSingleClickEditTableView table;
  table.setModel(&model);
  table.resize(200, 150);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  // visualRect is in viewport coordinates, which is where the click is sent.
  const QRect cell = table.visualRect(model.index(1, 0));
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(table.currentIndex().row(), 1);
  // A plain table view opens its editor on a double click. The line edit holding the focus shows
  // that one click was enough here.
  EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
}

TEST(CheckStateTableCellView, BoxFollowsWhetherTheKeyHasAValue) {
  // A checked box without a value is cleared and an unchecked one with a value is checked. A box
  // that already agrees stays, and so does a partial state when there is no value.
  struct Case {
    QVariant value;
    Qt::CheckState before, after;
  } cases[] = {
      {0, Qt::Unchecked, Qt::Checked},  // a number 0 is a value
      {QVariant(), Qt::Checked, Qt::Unchecked},
      {QStringLiteral("x"), Qt::Checked, Qt::Checked},
      {QVariant(), Qt::PartiallyChecked, Qt::PartiallyChecked},
  };
  for (const Case& c : cases) {
    VQCheckStateTableCellView cellView;
    // The box is handed over just by being a child of the cell view; no setter is called for it.
    auto* box = new QCheckBox(&cellView);
    box->setTristate(true);
    box->setCheckState(c.before);
    cellView.setStateKeyPath("export");
    // An invalid value is turned into a map without the key, so the lookup really finds nothing.
    cellView.setObjectValue(c.value.isValid() ? obj({{"export", c.value}}) : obj({}));
    cellView.updateCheckBox();
    EXPECT_EQ(box->checkState(), c.after) << c.value.toString().toStdString();
  }
}

TEST(ImageCell, TakesOnlyImages) {
  VQImageCell cell;
  QImage img(4, 4, QImage::Format_ARGB32);
  img.fill(Qt::red);
  cell.setObjectValue(img);
  // Text, a number and an empty variant are ignored and do not clear the cell, so the first image
  // remains.
  for (const QVariant& other : {QVariant(QStringLiteral("x")), QVariant(3), QVariant()}) {
    cell.setObjectValue(other);
    EXPECT_EQ(cell.image(), img);
  }
}

TEST(AutogrowingScrollView, WantsTheHeightOfItsRows) {
  QStandardItemModel model(5, 1);
  auto* table = new QTableView;
  table->setModel(&model);
  VQAutogrowingScrollView scroll(table);
  // The fraction is dropped: 17.6 + 2 counts as 19 a row, and five rows give 95. Rounding up would
  // give 100 and the exact sum 98.
  scroll.setRowHeight(17.6);
  scroll.setIntercellSpacing(2);
  table->horizontalHeader()->setFixedHeight(20);
  EXPECT_EQ(scroll.intrinsicContentSize().height(), 95 + 20);
  // A hidden header takes no room, so its 20 is left out the next time the size is asked for.
  table->horizontalHeader()->hide();
  EXPECT_EQ(scroll.intrinsicContentSize().height(), 95);
}

TEST(GlyphArrayController, SingleValueOfTheSelection) {
  VQGlyphArrayController c;
  EXPECT_TRUE(isMarker(c.singleValueForKeyPath("name"), SelectionMarker::NoSelection));
  c.selectedObjects = {obj({{"name", "a"}}), obj({{"name", "b"}})};
  EXPECT_TRUE(isMarker(c.singleValueForKeyPath("name"), SelectionMarker::MultipleValues));
  // The integer 500 and the double 500.0 count as the same value, so no marker is returned for
  // "w".
  c.selectedObjects = {obj({{"name", "a"}, {"w", 500}}), obj({{"name", "a"}, {"w", 500.0}})};
  EXPECT_EQ(c.singleValueForKeyPath("name"), QVariant("a"));
  EXPECT_EQ(c.singleValueForKeyPath("w").toDouble(), 500.0);
  // One object without the name is enough for the marker; the "a" of the other is not taken for
  // both.
  c.selectedObjects = {obj({{"name", "a"}}), obj({})};
  EXPECT_TRUE(isMarker(c.singleValueForKeyPath("name"), SelectionMarker::MultipleValues));
  // When no object has the key they agree on having nothing, so the result is an invalid variant
  // and not a marker.
  c.selectedObjects = {obj({}), obj({})};
  EXPECT_FALSE(c.singleValueForKeyPath("name").isValid());
}

// Holds one property that the proxy reads and writes by key. Without an argument the value is an
// invalid variant, which is how "none" below stands for an object with no value.
class Element : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant value READ value WRITE setValue)
 public:
  explicit Element(QVariant v = {}) : value_(std::move(v)) {}
  QVariant value() const { return value_; }
  void setValue(const QVariant& v) { value_ = v; }

 private:
  QVariant value_;
};

TEST(IndexedSelectionProxy, MarkersAndCommonValues) {
  Element p(1), q(2), r(1), none;
  const auto v = [](QObject* o) { return QVariant::fromValue(o); };
  VQIndexedSelectionProxy proxy;
  // The index picks a position within each inner list. Index 0 gives p and r, both 1; index 1
  // gives q but nothing from the second list, hence MultipleValues; index 2 is past the end of
  // both, hence NotApplicable.
  proxy.setObjects({{v(&p), v(&q)}, {v(&r)}});
  proxy.setIndex(1);
  EXPECT_TRUE(isMarker(proxy.valueForKey("value"), SelectionMarker::MultipleValues));
  proxy.setIndex(2);
  EXPECT_TRUE(isMarker(proxy.valueForKey("value"), SelectionMarker::NotApplicable));
  proxy.setIndex(0);
  EXPECT_EQ(proxy.valueForKey("value"), QVariant(1));
  // A missing value against 1 is a difference. The next call swaps the order, so the outcome
  // cannot depend on which object is looked at first.
  proxy.setObjects({{v(&p)}, {v(&none)}});
  EXPECT_TRUE(isMarker(proxy.valueForKey("value"), SelectionMarker::MultipleValues));
  proxy.setObjects({{v(&none)}, {v(&p)}});
  EXPECT_TRUE(isMarker(proxy.valueForKey("value"), SelectionMarker::MultipleValues));

  proxy.setObjects({{v(&p), v(&q)}, {v(&r)}});
  // The index is still 0 from above, as setObjects does not change it, so this writes to p and r.
  proxy.setValueForKey(7, "value");
  EXPECT_EQ(p.value(), QVariant(7));
  EXPECT_EQ(r.value(), QVariant(7));
  proxy.setIndex(1);
  try {
    // The second list has no object at index 1, and the write is refused as a whole, before q is
    // touched.
    proxy.setValueForKey(9, "value");
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.name(), "VQNotImplemented");
    // Only the end of the reason is compared, so text in front of it may vary.
    EXPECT_TRUE(e.reason().endsWith(" -[VQIndexedSelectionProxy setValue:forKey:]")) << e.reason().toStdString();
  }
  EXPECT_EQ(q.value(), QVariant(2));  // nothing was changed
}

#include "TableViewTest.moc"
