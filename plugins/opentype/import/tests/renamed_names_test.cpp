// The names the substitution naming pass gave, by previous name: answers as a hash table filled
// in the same order does, whatever the order of entries and questions.
#include <QHash>
#include <QString>
#include <gtest/gtest.h>
#include <random>

#include "plugins/opentype/import/VQRenamedNames.h"

namespace {

TEST(RenamedNames, AnswersAsAHashTable) {
  struct Step {
    const char* previous;
    const char* name;  // null: a question
  };
  struct Case {
    const char* what;
    qsizetype reserved;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"nothing given", 0, {{"a", nullptr}, {"", nullptr}}},
      {"one name", 10, {{"glyph1", "a_b"}, {"glyph1", nullptr}, {"glyph2", nullptr}, {"a_b", nullptr}}},
      {"a later entry replaces an earlier one", 10,
       {{"g1", "x"}, {"g1", nullptr}, {"g1", "y"}, {"g1", nullptr}, {"g1", "z"}, {"g2", "w"}, {"g1", nullptr}}},
      {"asked before and after the entry", 4, {{"cid00007", nullptr}, {"cid00007", "uni4E00.vert"}, {"cid00007", nullptr}}},
      {"a name given up, taken and given up again", 4,
       {{"g5", "a.ss01"}, {"a.ss01", "a.ss01.calt"}, {"g5", nullptr}, {"a.ss01", nullptr}}},
      {"empty names", 4, {{"", "a"}, {"", nullptr}, {"a", ""}, {"a", nullptr}}},
      {"non-ASCII", 4, {{"\xC3\xA9", "e.alt"}, {"e\xCC\x81", nullptr}, {"\xC3\xA9", nullptr}}},
      {"never reserved", 0, {{"g1", "a"}, {"g1", nullptr}, {"g2", nullptr}}},
  };
  for (const Case& c : cases) {
    VQRenamedNames names;
    names.reserve(c.reserved);
    QHash<QString, QString> table;
    const QString otherwise = QStringLiteral("(none)");
    for (const Step& step : c.steps) {
      const QString previous = QString::fromUtf8(step.previous);
      if (step.name) {
        names.insert(previous, QString::fromUtf8(step.name));
        table.insert(previous, QString::fromUtf8(step.name));
      } else {
        EXPECT_EQ(names.value(previous, otherwise), table.value(previous, otherwise)) << c.what << ": " << step.previous;
      }
    }
  }
}

TEST(RenamedNames, ManyEntriesWithRepeatsAndQuestionsBetween) {
  // More entries than reserved (the filter lets most names through then), keys repeated, and
  // questions between the entries so that the entries are indexed in several parts.
  std::mt19937 random(20);
  for (const qsizetype reserved : {qsizetype(0), qsizetype(100), qsizetype(40000)}) {
    VQRenamedNames names;
    names.reserve(reserved);
    QHash<QString, QString> table;
    auto nameOf = [&](uint32_t n) { return QStringLiteral("glyph%1").arg(n); };
    for (int k = 0; k < 60000; ++k) {
      const QString previous = nameOf(random() % 50000);
      const QString name = QStringLiteral("u%1_u%2").arg(random() % 1000).arg(k);
      names.insert(previous, name);
      table.insert(previous, name);
      if (random() % 64 == 0) {
        const QString asked = nameOf(random() % 60000);
        ASSERT_EQ(names.value(asked, asked), table.value(asked, asked)) << reserved << " " << asked.toStdString();
      }
    }
    for (uint32_t n = 0; n < 60000; n += 7) ASSERT_EQ(names.value(nameOf(n), QString()), table.value(nameOf(n))) << reserved << " " << n;
  }
}

}  // namespace
