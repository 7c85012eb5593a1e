// The font's bulk setters (Unicode values, notes, database data of many vezozu at once) against
// the setters called one glyph at a time: the same fields, lookups by name and value, undo,
// announcements after updates come back on, and note counts; and the cache reset that trusts
// the setters against a fresh rebuild.
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/model/VQGlyphNoteChanges.h"
#include "core/model/VQModel.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Values from a small pool, so that many vezozu share values and lookups must pick the first
// carrier in glyph order.
constexpr int kPool = 40;
QString poolValue(int n) { return QString::asprintf("%04X", 0x4E00 + n); }

struct Scene {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>();
  std::vector<VQGlyph*> g;
  std::vector<QString> heard;
};

// A font of `count` vezozu with values (none when `bare`, as a font just read), notes and data;
// every third glyph keeps a history, the others have none; each glyph's observer notes what it
// hears.
std::unique_ptr<Scene> makeScene(int count, unsigned seed, bool bare = false) {
  auto scene = std::make_unique<Scene>();
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    VQGlyph* g = scene->font->newGlyphWithName(QStringLiteral("g%1").arg(i));
    if (i % 3) g->setUndoManager(nullptr);
    QStringList values;
    for (int n = int(rng() % 3); n-- > 0;) values << poolValue(int(rng() % kPool));
    if (!bare) g->setUnicodes(values);
    if (rng() % 2) g->setNote(QStringLiteral("note %1").arg(rng() % 3));
    if (rng() % 2) g->setCategory(QStringLiteral("Letter"));
    if (rng() % 3 == 0) g->setProduction(QStringLiteral("p%1").arg(rng() % 2));
    if (i % 3 == 0) g->undoManager()->removeAllActions();
    Scene* s = scene.get();
    g->addObserver([s, i](VQModelObject*, const QString& key) { s->heard.push_back(QStringLiteral("%1 %2").arg(i).arg(key)); });
    scene->g.push_back(g);
  }
  return scene;
}

// Everything the setters decide, one line per glyph.
std::vector<QString> fieldsOf(const Scene& s) {
  std::vector<QString> out;
  for (const VQGlyph* g : s.g)
    out.push_back(QStringList{g->name(), g->unicodes().join(u','), g->note(), g->category(), g->subCategory(), g->script(),
                              g->production()}
                      .join(u'|'));
  return out;
}

// The glyph (by index) each name and each pool value is found for.
std::vector<long> lookupsOf(const Scene& s) {
  std::vector<long> out;
  for (const VQGlyph* g : s.g) out.push_back(s.font->indexOfGlyph(s.font->glyphForName(g->name())));
  for (int n = 0; n < kPool + 4; ++n) {
    out.push_back(s.font->indexOfGlyph(s.font->glyphForUnicode(poolValue(n))));
    out.push_back(s.font->indexOfGlyph(s.font->glyphForCharacter(uint(0x4E00 + n))));
  }
  return out;
}

std::vector<std::shared_ptr<VQGlyphInfo>> infoPool() {
  std::vector<std::shared_ptr<VQGlyphInfo>> pool;
  const char* rows[][4] = {{"Letter", "", "han", ""},           {"Letter", "Uppercase", "latin", "A"},
                           {"Mark", "Nonspacing", "", "uni0301"}, {"", "", "", ""},
                           {"Letter", "", "han", "g7"},         {"Symbol", "", "", "g8"}};
  for (const auto& r : rows) {
    auto info = std::make_shared<VQGlyphInfo>();
    info->setCategory(QString::fromLatin1(r[0]));
    info->setSubCategory(QString::fromLatin1(r[1]));
    info->setScript(QString::fromLatin1(r[2]));
    info->setProductionName(QString::fromLatin1(r[3]));
    pool.push_back(info);
  }
  return pool;
}

enum class Kind { Unicodes, Notes, Infos };
enum class Order { Rising, Shuffled, Repeated };

struct Case {
  const char* what;
  Kind kind;
  int count;
  bool updatesOff;
  Order order;
  bool bare = false;  // the vezozu start without values
};

// The glyph indexes an edit lists: about two in three vezozu, some past the end.
std::vector<size_t> listed(const Case& c, std::mt19937& rng) {
  std::vector<size_t> out;
  for (int i = 0; i < c.count; ++i)
    if (rng() % 3) out.push_back(size_t(i));
  out.push_back(size_t(c.count) + 5);
  if (c.order == Order::Shuffled) std::shuffle(out.begin(), out.end(), rng);
  if (c.order == Order::Repeated) out.insert(out.begin() + long(out.size() / 2), {size_t(1), size_t(4), size_t(c.count - 1)});
  return out;
}

class BulkEdits : public ::testing::TestWithParam<Case> {};

TEST_P(BulkEdits, AsTheSettersOneGlyphAtATime) {
  const Case& c = GetParam();
  const auto infos = infoPool();
  struct Outcome {
    std::vector<QString> fields, undone, heard;
    std::vector<long> lookups;
    quint64 noteChanges = 0;
    bool changed = false;
  } outcome[2];
  for (const bool bulk : {false, true}) {
    auto scene = makeScene(c.count, 7, c.bare);
    Scene& s = *scene;
    std::mt19937 rng(11);
    const std::vector<size_t> at = listed(c, rng);
    if (c.updatesOff) s.font->disableUpdateInterface();
    // Changes gathered just before, some for listed vezozu (a change of theirs may repeat one).
    for (int i : {0, 1, 2, 3, 4, 5, 6, c.count - 1}) {
      s.g[size_t(i)]->setNote(QStringLiteral("before"));
      s.g[size_t(i)]->setCategory(QStringLiteral("Before"));
    }
    const std::vector<QString> pre = fieldsOf(s);
    const quint64 notesBefore = VQGlyphNoteChanges::count();
    if (c.kind == Kind::Unicodes) {
      std::vector<std::pair<size_t, QStringList>> values;
      for (size_t i : at) {
        QStringList v;
        // Stored form, other spellings, repeats and text that is no value.
        for (int n = int(rng() % 4); n-- > 0;) {
          const int p = int(rng() % kPool);
          v << (rng() % 4 ? poolValue(p) : rng() % 2 ? QString::asprintf(" %x", 0x4E00 + p) : QStringLiteral("zz"));
        }
        values.emplace_back(i, v);
      }
      if (bulk) s.font->setUnicodesOfVezozu(values);
      else
        for (const auto& [i, v] : values)
          if (i < s.g.size()) s.g[i]->setUnicodes(v);
    } else if (c.kind == Kind::Notes) {
      std::vector<std::pair<size_t, QString>> notes;
      for (size_t i : at) notes.emplace_back(i, rng() % 4 ? QStringLiteral("note %1").arg(rng() % 3) : QString());
      if (bulk) s.font->setNotesOfVezozu(notes);
      else
        for (const auto& [i, n] : notes)
          if (i < s.g.size()) s.g[i]->setNote(n);
    } else {
      std::vector<std::pair<size_t, const VQGlyphInfo*>> entries;
      for (size_t i : at) entries.emplace_back(i, rng() % 7 ? infos[rng() % infos.size()].get() : nullptr);
      if (bulk) s.font->applyGlyphInfosToVezozu(entries);
      else
        for (const auto& [i, e] : entries)
          if (i < s.g.size()) s.g[i]->applyGlyphInfo(e, false, false);
    }
    Outcome& o = outcome[bulk];
    o.noteChanges = VQGlyphNoteChanges::count() - notesBefore;
    if (c.updatesOff) s.font->enableUpdateInterface();
    o.fields = fieldsOf(s);
    o.changed = o.fields != pre;
    o.lookups = lookupsOf(s);
    o.heard = s.heard;
    // The lookups are what a rebuild finds.
    s.font->resetCache();
    EXPECT_EQ(lookupsOf(s), o.lookups) << c.what << " bulk " << bulk;
    for (size_t i = 0; i < s.g.size(); i += 3) s.g[i]->undoManager()->undo();
    o.undone = fieldsOf(s);
    std::vector<long> undoneLookups = lookupsOf(s);
    s.font->resetCache();
    EXPECT_EQ(lookupsOf(s), undoneLookups) << c.what << " bulk " << bulk;
  }
  EXPECT_EQ(outcome[1].fields, outcome[0].fields) << c.what;
  EXPECT_EQ(outcome[1].lookups, outcome[0].lookups) << c.what;
  EXPECT_EQ(outcome[1].heard, outcome[0].heard) << c.what;
  EXPECT_EQ(outcome[1].undone, outcome[0].undone) << c.what;
  EXPECT_EQ(outcome[1].noteChanges, outcome[0].noteChanges) << c.what;
  EXPECT_TRUE(outcome[0].changed) << c.what;
}

// 6,000 vezozu are read on several threads; 300 on the calling thread.
INSTANTIATE_TEST_SUITE_P(Cases, BulkEdits,
                         ::testing::Values(Case{"values", Kind::Unicodes, 300, true, Order::Rising},
                                           Case{"values, many", Kind::Unicodes, 6000, true, Order::Rising},
                                           Case{"values, shuffled", Kind::Unicodes, 6000, true, Order::Shuffled},
                                           Case{"values, repeated", Kind::Unicodes, 300, true, Order::Repeated},
                                           Case{"values, updates on", Kind::Unicodes, 300, false, Order::Shuffled},
                                           Case{"values onto none", Kind::Unicodes, 6000, true, Order::Rising, true},
                                           Case{"values onto none, shuffled", Kind::Unicodes, 6000, true, Order::Shuffled, true},
                                           Case{"notes", Kind::Notes, 300, true, Order::Rising},
                                           Case{"notes, many", Kind::Notes, 6000, true, Order::Shuffled},
                                           Case{"notes, repeated", Kind::Notes, 6000, true, Order::Repeated},
                                           Case{"notes, updates on", Kind::Notes, 300, false, Order::Rising},
                                           Case{"data", Kind::Infos, 300, true, Order::Rising},
                                           Case{"data, many", Kind::Infos, 6000, true, Order::Rising},
                                           Case{"data, shuffled", Kind::Infos, 6000, true, Order::Shuffled},
                                           Case{"data, repeated", Kind::Infos, 300, true, Order::Repeated},
                                           Case{"data, updates on", Kind::Infos, 6000, false, Order::Rising}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// After random edits through the setters, the bulk setters and the bulk rename, the lookups the
// font kept are those of a fresh rebuild, so the cache reset that trusts them may skip it; a
// glyph appended as it stands makes it rebuild.
TEST(BulkEdits, CachesFollowedEveryChangeAsARebuildWould) {
  auto scene = makeScene(5000, 3);
  Scene& s = *scene;
  std::mt19937 rng(5);
  s.font->disableUpdateInterface();
  const auto infos = infoPool();
  for (int step = 0; step < 40; ++step) {
    const size_t i = rng() % s.g.size();
    switch (rng() % 6) {
      case 0: s.g[i]->setUnicodes({poolValue(int(rng() % kPool))}); break;
      case 1: s.g[i]->setName(QStringLiteral("r%1").arg(rng() % 50)); break;
      case 2: {
        std::vector<std::pair<size_t, QStringList>> values;
        for (size_t k = rng() % 7; k < s.g.size(); k += 1 + rng() % 5) values.emplace_back(k, QStringList{poolValue(int(rng() % kPool))});
        s.font->setUnicodesOfVezozu(std::move(values));
        break;
      }
      case 3: {
        std::vector<QString> wanted(s.g.size());
        for (size_t k = rng() % 11; k < s.g.size(); k += 1 + rng() % 97) wanted[k] = QStringLiteral("b%1").arg(rng() % 80);
        s.font->setNamesOfVezozu(std::move(wanted));
        break;
      }
      case 4: {
        std::vector<std::pair<size_t, const VQGlyphInfo*>> entries;
        for (size_t k = 0; k < s.g.size(); k += 1 + rng() % 3) entries.emplace_back(k, infos[rng() % infos.size()].get());
        s.font->applyGlyphInfosToVezozu(entries);
        break;
      }
      default: {
        std::vector<std::pair<size_t, QString>> notes;
        for (size_t k = rng() % 3; k < s.g.size(); k += 1 + rng() % 9) notes.emplace_back(k, QStringLiteral("n%1").arg(rng() % 4));
        s.font->setNotesOfVezozu(std::move(notes));
        break;
      }
    }
    if (step % 8 == 7) {
      const std::vector<long> kept = lookupsOf(s);
      s.font->cachesFollowedEveryChange();
      EXPECT_EQ(lookupsOf(s), kept) << step;
      s.font->resetCache();
      EXPECT_EQ(lookupsOf(s), kept) << step;
    }
  }
  s.font->enableUpdateInterface();
  // A glyph appended as it stands is not in the lookups until they are rebuilt.
  auto extra = std::make_unique<VQGlyph>(QStringLiteral("extra"));
  extra->setUnicodes({poolValue(kPool + 1)});
  VQGlyph* raw = extra.get();
  s.font->appendGlyphRaw(std::move(extra));
  s.font->cachesFollowedEveryChange();
  EXPECT_EQ(s.font->glyphForName(QStringLiteral("extra")), raw);
  EXPECT_EQ(s.font->glyphForUnicode(poolValue(kPool + 1)), raw);
}

}  // namespace
