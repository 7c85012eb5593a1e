// Kerning tables keep the order of their entries: read in the document's order, written back so,
// and an entry removed and put back by undo returns to its place.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/model/VQFont.h"
#include "core/model/VQFontMaster.h"
#include "core/model/VQOrderedMap.h"

namespace {

QStringList keysOf(const VQKerningTable& t) { return t.keys(); }

TEST(KerningOrder, OrderedMapKeepsPlacesThroughEdits) {
  // Past the size where lookups switch to the hash index, and back.
  VQOrderedMap<QString, int> m;
  // Going down from 20 makes the insertion order differ from any sorting, by text or by number:
  // key k sits at index 20 - k, so "20" is at 0 and "14" at 6.
  for (int i = 20; i > 0; --i) m.insert(QString::number(i), i);
  EXPECT_EQ(m.keyAt(0), "20");
  EXPECT_EQ(m.value("7"), 7);
  m.remove("15");
  // Removing "15" from index 5 moves every later key down by one, so "14" goes from 6 to 5.
  EXPECT_EQ(m.indexOfKey("14"), 5);
  m.insertAt(2, "x", 99);
  EXPECT_EQ(m.indexOfKey("x"), 2);
  EXPECT_EQ(m.value("1"), 1);
  m.insertAt(0, "1", 1);  // moves an existing key
  EXPECT_EQ(m.keyAt(0), "1");
  // 20 inserted, one removed, "x" added: 20. Moving "1" to the front must not count it twice.
  EXPECT_EQ(m.size(), 20);
  for (qsizetype i = 0; i < m.size(); ++i) EXPECT_EQ(m.indexOfKey(m.keyAt(i)), i);
  // Only 1, 3 and 2 pass, with "1" still in front from the move; "x" goes because of its 99.
  m.removeIf([](const QString&, int v) { return v > 3; });
  EXPECT_EQ(m.keys(), (QList<QString>{"1", "3", "2"}));
  EXPECT_EQ(m.indexOfKey("2"), 2);
}

TEST(KerningOrder, DocumentOrderSurvivesReadAndSave) {
  QTemporaryDir dir;
  VQFont font;
  const QString master = font.fontMasterAtIndex(0)->id();
  // Deliberately not sorted, on both levels.
  for (const char* first : {"@MMK_L_z", "@MMK_L_a", "m-id", "@MMK_L_b"})
    for (const char* second : {"@MMK_R_y", "@MMK_R_c", "k-id"})
      font.setKerningForPair(master, first, second, -10);
  const QString path = dir.filePath("Order.morvane");
  ASSERT_TRUE(font.saveToURL(path));
  platform::Error error;
  auto read = VQFont::initWithURL(path, &error);
  ASSERT_TRUE(read) << error.toString().toStdString();
  const VQKerningTable* t = read->masterKerning(master);
  ASSERT_TRUE(t);
  EXPECT_EQ(keysOf(*t), (QList<QString>{"@MMK_L_z", "@MMK_L_a", "m-id", "@MMK_L_b"}));
  EXPECT_EQ(t->value("m-id").keys(), (QList<QString>{"@MMK_R_y", "@MMK_R_c", "k-id"}));
  // Saving the font that was just read must give the same bytes, so the order also holds on the
  // way out and not only in memory.
  const QString again = dir.filePath("Again.morvane");
  ASSERT_TRUE(read->saveToURL(again));
  QFile a(path), b(again);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
}

TEST(KerningOrder, UndoOfARemovalPutsThePairBackAtItsPlace) {
  VQFont font;
  const QString master = font.fontMasterAtIndex(0)->id();
  for (const char* first : {"c", "a", "b"})
    for (const char* second : {"z", "x", "y"}) font.setKerningForPair(master, first, second, 5);
  // Empties the undo stack of the nine insertions, so that the three undos below meet only the
  // removals.
  font.undoManager()->removeAllActions();
  // Row "a" starts as z, x, y and shrinks to z, y, then y, then nothing, at which point the row
  // itself leaves the table. Undoing runs backwards: y brings the row back between "c" and "b", z
  // returns in front of y, and x returns between them.
  font.removeKerningForPair(master, "a", "x");
  font.removeKerningForPair(master, "a", "z");
  font.removeKerningForPair(master, "a", "y");
  EXPECT_FALSE(font.masterKerning(master)->contains("a"));
  for (int i = 0; i < 3; ++i) font.undoManager()->undo();
  EXPECT_EQ(font.masterKerning(master)->keys(), (QList<QString>{"c", "a", "b"}));
  EXPECT_EQ(font.masterKerning(master)->value("a").keys(), (QList<QString>{"z", "x", "y"}));
  font.undoManager()->redo();  // the first removal again
  EXPECT_EQ(font.masterKerning(master)->value("a").keys(), (QList<QString>{"z", "y"}));
}

TEST(KerningOrder, AValueThatIsNoNumberNamesItsPair) {
  QTemporaryDir dir;
  VQFont font;
  const QString master = font.fontMasterAtIndex(0)->id();
  font.setKerningForPair(master, "a", "b", -5);
  font.setKerningForPair(master, "a", "c", -6);
  const QString path = dir.filePath("Nan.morvane");
  ASSERT_TRUE(font.saveToURL(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  f.close();
  // Without this check a change in how numbers are written would make the replacement do nothing,
  // and the failure further down would point at the reader instead.
  ASSERT_TRUE(text.contains("c = -6;"));
  text.replace("c = -6;", "c = nan;");
  // The pair "a", "b" keeps its valid -5, so the message has to pick out the pair that is broken,
  // not just the row.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  platform::Error error;
  EXPECT_FALSE(VQFont::initWithURL(path, &error));
  EXPECT_TRUE(error.toString().contains("kerning value for a and c")) << error.toString().toStdString();
}

}  // namespace
