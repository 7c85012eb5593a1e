// Positions of the file's glyph names: what the variation-sequence pass finds a named glyph by.
#include <QHash>
#include <gtest/gtest.h>
#include <random>

#include "plugins/opentype/import/VQFileNameIndex.h"

namespace {

// The rule the index stands for: a table filled in list order, the later position winning.
qsizetype lastIndexByTable(const std::vector<QString>& names, size_t count, const QString& name) {
  QHash<QString, qsizetype> table;
  for (size_t i = 0; i < names.size() && i < count; ++i) table.insert(names[i], qsizetype(i));
  return table.value(name, -1);
}

}  // namespace

TEST(FileNameIndex, LastPositionOfEachName) {
  struct Case {
    const char* what;
    std::vector<QString> names;
    size_t count;
    std::vector<QString> asked;
  };
  const std::vector<Case> cases = {
      {"unique names", {".notdef", "cid00001", "cid00002"}, 3, {"cid00002", "cid00003", ".notdef"}},
      {"a name twice", {".notdef", "a", "b", "a"}, 4, {"a", "b"}},
      {"a name three times, the last beyond the count", {"a", "x", "a", "y", "a"}, 4, {"a", "y"}},
      {"count beyond the list", {"a", "b"}, 10, {"a", "b", "c"}},
      {"nothing indexed", {"a", "b"}, 0, {"a"}},
      {"empty list", {}, 5, {"a", ""}},
      {"empty names", {"", "a", ""}, 3, {"", "a"}},
      {"non-ASCII", {u"\u00E9"_qs, u"e\u0301"_qs, u"\u4E00"_qs, u"\u00E9"_qs}, 4, {u"\u00E9"_qs, u"e\u0301"_qs, u"\u4E00"_qs, "e"}},
  };
  for (const Case& c : cases) {
    const VQFileNameIndex index(c.names, c.count);
    std::vector<QString> asked = c.asked;
    asked.insert(asked.end(), c.names.begin(), c.names.end());
    for (const QString& name : asked)
      EXPECT_EQ(index.lastIndexOf(name), lastIndexByTable(c.names, c.count, name)) << c.what << ": " << name.toStdString();
  }
}

TEST(FileNameIndex, ManyNamesWithRepeats) {
  // Large enough for long probe runs; repeats scattered; names that share long prefixes.
  std::mt19937 random(14);
  std::vector<QString> names;
  for (int i = 0; i < 40000; ++i) names.push_back(QStringLiteral("cid%1").arg(random() % 30000, 5, 10, QLatin1Char('0')));
  const size_t count = names.size() - 1000;
  const VQFileNameIndex index(names, count);
  QHash<QString, qsizetype> table;
  for (size_t i = 0; i < count; ++i) table.insert(names[i], qsizetype(i));
  for (int k = 0; k < 20000; ++k) {
    const QString name = QStringLiteral("cid%1").arg(random() % 32000, 5, 10, QLatin1Char('0'));
    ASSERT_EQ(index.lastIndexOf(name), table.value(name, -1)) << name.toStdString();
  }
}
