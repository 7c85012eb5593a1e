// Change announcements by key, gathered while a font's interface updates are off; undo of field
// changes; Unicode values as stored; identifiers; connection checks of many layers at once.
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

namespace {

// One setter of each kind, the object it changes and the key its observers must hear.
struct SetterCase {
  const char* key;
  std::function<VQModelObject*(VQFont&, VQGlyph&, VQLayer&)> change;
};

const std::vector<SetterCase>& setterCases() {
  static const std::vector<SetterCase> cases = {
      {"name", [](VQFont&, VQGlyph& g, VQLayer&) { g.setName("renamed"); return &g; }},
      {"unicodes", [](VQFont&, VQGlyph& g, VQLayer&) { g.setUnicodes({"0042"}); return &g; }},
      {"category", [](VQFont&, VQGlyph& g, VQLayer&) { g.setCategory("Letter"); return &g; }},
      {"subCategory", [](VQFont&, VQGlyph& g, VQLayer&) { g.setSubCategory("Uppercase"); return &g; }},
      {"script", [](VQFont&, VQGlyph& g, VQLayer&) { g.setScript("latin"); return &g; }},
      {"production", [](VQFont&, VQGlyph& g, VQLayer&) { g.setProduction("uni0042"); return &g; }},
      {"note", [](VQFont&, VQGlyph& g, VQLayer&) { g.setNote("was A"); return &g; }},
      {"export", [](VQFont&, VQGlyph& g, VQLayer&) { g.setExport(false); return &g; }},
      {"colorIndex", [](VQFont&, VQGlyph& g, VQLayer&) { g.setColorIndex(3); return &g; }},
      {"width", [](VQFont&, VQGlyph&, VQLayer& l) { l.setWidth(321); return &l; }},
      {"name", [](VQFont&, VQGlyph&, VQLayer& l) { l.setName("Sketch"); return &l; }},
      {"content", [](VQFont&, VQGlyph&, VQLayer& l) { l.addPath(std::make_unique<VQPath>()); return &l; }},
      {"familyName", [](VQFont& f, VQGlyph&, VQLayer&) { f.setFamilyName("Other"); return &f; }},
      {"unitsPerEm", [](VQFont& f, VQGlyph&, VQLayer&) { f.setUnitsPerEm(2048); return &f; }},
      {"userData", [](VQFont&, VQGlyph& g, VQLayer&) { g.setUserData(1, "k"); return &g; }},
  };
  return cases;
}

struct Heard {
  QList<QPair<VQModelObject*, QString>> items;
  void listen(VQModelObject* o) {
    o->addObserver([this](VQModelObject* object, const QString& key) { items << qMakePair(object, key); });
  }
};

struct Watched {
  VQFont font;
  VQGlyph* glyph = font.newGlyphWithName("A");
  VQLayer* layer = glyph->layerForKey(font.fontMasterAtIndex(0)->id());
  Heard heard;
  Watched() {
    glyph->setUnicodes({"0041"});
    heard.listen(&font);
    heard.listen(glyph);
    heard.listen(layer);
  }
};

}  // namespace

TEST(ModelChanges, EverySetterIsHeardByItsKeyAtOnceOrWhenUpdatesComeBack) {
  for (const SetterCase& c : setterCases()) {
    for (const bool gathered : {false, true}) {
      Watched s;
      if (gathered) s.font.disableUpdateInterface();
      VQModelObject* changed = c.change(s.font, *s.glyph, *s.layer);
      if (gathered) {
        EXPECT_TRUE(s.heard.items.isEmpty()) << c.key;
        s.font.enableUpdateInterface();
      }
      ASSERT_EQ(s.heard.items.size(), 1) << c.key << (gathered ? " gathered" : " at once");
      EXPECT_EQ(s.heard.items[0].first, changed) << c.key;
      EXPECT_EQ(s.heard.items[0].second, QString::fromLatin1(c.key));
      // The key outlives the change (observers may keep it).
      const QString kept = s.heard.items[0].second;
      s.heard.items.clear();
      EXPECT_EQ(kept, QString::fromLatin1(c.key));
    }
  }
}

TEST(ModelChanges, GatheredChangesArriveOncePerObjectAndKeyInOrder) {
  Watched s;
  VQGlyph* b = s.font.newGlyphWithName("B");
  s.heard.listen(b);
  s.heard.items.clear();
  s.font.disableUpdateInterface();
  s.font.disableUpdateInterface();  // nested: only the outermost enable delivers
  for (int i = 0; i < 5; ++i) {
    s.glyph->setCategory(i % 2 ? "Letter" : "Mark");
    s.glyph->setScript(i % 2 ? "latin" : "greek");
    b->setCategory(i % 2 ? "Number" : "Symbol");
  }
  // A key made at run time is the same key as the setter's.
  s.glyph->setNote("n");
  s.glyph->didChange(QString::fromLatin1("note"));
  s.font.enableUpdateInterface();
  EXPECT_TRUE(s.heard.items.isEmpty());
  s.font.enableUpdateInterface();
  const QList<QPair<VQModelObject*, QString>> expected = {
      {s.glyph, "category"}, {s.glyph, "script"}, {b, "category"}, {s.glyph, "note"}};
  EXPECT_EQ(s.heard.items, expected);
  // Delivered: the next change is heard at once again.
  s.heard.items.clear();
  b->setScript("arabic");
  EXPECT_EQ(s.heard.items, (QList<QPair<VQModelObject*, QString>>{{b, "script"}}));
}

// Tens of thousands gathered, as an import gathers them: each arrives in order unless the same
// object and key is among the latest eight kept, and nothing of a glyph removed meanwhile.
TEST(ModelChanges, ManyGatheredChangesArriveInOrderAndOnceAmongTheLatest) {
  VQFont font;
  VQGlyph* a = font.newGlyphWithName("a");
  VQGlyph* b = font.newGlyphWithName("b");
  VQGlyph* gone = font.newGlyphWithName("c");
  Heard heard;
  heard.listen(a);
  heard.listen(b);
  int heardGone = 0;
  gone->addObserver([&](VQModelObject*, const QString&) { ++heardGone; });
  QStringList keys;
  for (int i = 0; i < 10; ++i) keys << QStringLiteral("key%1").arg(i);
  QList<QPair<VQModelObject*, QString>> expected, latest;
  font.disableUpdateInterface();
  for (int i = 0; i < 30000; ++i) {
    VQGlyph* g = i % 11 == 0 ? gone : (i * 7) % 3 ? a : b;
    const QString& key = keys[(i * i + i / 5) % 10];
    g->didChange(key);
    const QPair<VQModelObject*, QString> change(g, key);
    if (latest.contains(change)) continue;
    latest << change;
    if (latest.size() > 8) latest.removeFirst();
    if (g != gone) expected << change;
  }
  font.removeGlyph(gone).reset();
  font.enableUpdateInterface();
  EXPECT_EQ(heard.items, expected);
  EXPECT_EQ(heardGone, 0);
}

TEST(ModelChanges, AGlyphThatGoesAwayWhileChangesAreDeliveredIsNotToldAnyMore) {
  VQFont font;
  VQGlyph* a = font.newGlyphWithName("a");
  VQGlyph* b = font.newGlyphWithName("b");
  int heardB = 0;
  bool removed = false;
  a->addObserver([&](VQModelObject*, const QString&) {
    if (!removed) font.removeGlyph(b).reset(), removed = true;
  });
  b->addObserver([&](VQModelObject*, const QString&) { ++heardB; });
  font.disableUpdateInterface();
  a->setCategory("Letter");
  b->setCategory("Letter");
  b->setScript("latin");
  font.enableUpdateInterface();
  EXPECT_EQ(heardB, 0);
  EXPECT_EQ(font.countOfVezozu(), 1u);
}

TEST(ModelChanges, ChangesGatheredWhileDeliveringArriveTooAndAnEmptyEnableIsHarmless) {
  VQFont font;
  VQGlyph* a = font.newGlyphWithName("a");
  VQGlyph* b = font.newGlyphWithName("b");
  QStringList heard;
  a->addObserver([&](VQModelObject*, const QString& key) {
    heard << "a:" + key;
    if (key == u"category") {
      // An observer that gathers changes of its own while being told.
      font.disableUpdateInterface();
      b->setNote("x");
      b->setScript("latin");
      font.enableUpdateInterface();
    }
  });
  b->addObserver([&](VQModelObject*, const QString& key) { heard << "b:" + key; });
  font.disableUpdateInterface();
  a->setCategory("Letter");
  b->setCategory("Mark");
  a->setScript("greek");
  font.enableUpdateInterface();
  EXPECT_EQ(heard, (QStringList{"a:category", "b:note", "b:script", "b:category", "a:script"}));
  heard.clear();
  font.enableUpdateInterface();  // not disabled: nothing to deliver
  font.disableUpdateInterface();
  font.enableUpdateInterface();
  EXPECT_TRUE(heard.isEmpty());
}

TEST(ModelChanges, AGlyphRemovedWithGatheredChangesMayOutliveItsFont) {
  auto font = std::make_unique<VQFont>();
  VQGlyph* g = font->newGlyphWithName("a");
  font->disableUpdateInterface();
  g->setCategory("Letter");
  std::unique_ptr<VQGlyph> kept = font->removeGlyph(g);
  ASSERT_TRUE(kept);
  font.reset();
  kept->setCategory("Mark");  // no font: nothing gathered, nothing announced
  kept.reset();
  SUCCEED();
}

TEST(ModelChanges, KeysAreToldByTextWhereverTheyWereMade) {
  // Two fonts gathering the same keys in other orders, keys made at run time in fresh strings,
  // literals and copies: each object hears each text, as given, in the order first gathered.
  VQFont first, second;
  VQGlyph* a = first.newGlyphWithName("a");
  VQGlyph* b = second.newGlyphWithName("b");
  Heard heard;
  heard.listen(a);
  heard.listen(b);
  first.disableUpdateInterface();
  second.disableUpdateInterface();
  QStringList made;
  for (int i = 0; i < 40; ++i) made << QStringLiteral("key%1").arg(i);
  for (int i = 0; i < 40; ++i) {
    a->didChange(QString(made[i]));           // a fresh copy of the text each time
    b->didChange(made[39 - i]);
    a->didChange(QStringLiteral("category"));
    a->didChange(QString::fromLatin1("category"));
  }
  second.enableUpdateInterface();
  first.enableUpdateInterface();
  QStringList heardA, heardB;
  for (const auto& item : heard.items) (item.first == a ? heardA : heardB) << item.second;
  QStringList expectedA{made[0], "category"}, expectedB;
  for (int i = 1; i < 40; ++i) expectedA << made[i];
  for (int i = 39; i >= 0; --i) expectedB << made[i];
  // "category" comes again whenever it fell out of the latest few gathered.
  EXPECT_EQ(heardB, expectedB);
  EXPECT_EQ(heardA.mid(0, 2), expectedA.mid(0, 2));
  QStringList withoutCategory = heardA;
  withoutCategory.removeAll("category");
  EXPECT_EQ(withoutCategory, made);
  EXPECT_LE(heardA.count("category"), 40);
}

TEST(ModelChanges, AFontThatGoesAwayWhileItsChangesAreDeliveredStopsDelivering) {
  auto font = std::make_unique<VQFont>();
  VQGlyph* a = font->newGlyphWithName("a");
  VQGlyph* b = font->newGlyphWithName("b");
  int heardB = 0;
  a->addObserver([&](VQModelObject*, const QString&) { font.reset(); });
  b->addObserver([&](VQModelObject*, const QString&) { ++heardB; });
  font->disableUpdateInterface();
  a->setCategory("Letter");
  b->setCategory("Letter");
  VQFont* raw = font.get();
  raw->enableUpdateInterface();
  EXPECT_FALSE(font);
  EXPECT_EQ(heardB, 0);
}

TEST(ModelChanges, AnObserverAddedWhileUpdatesAreOffHearsWhatWasGathered) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("a");
  font.disableUpdateInterface();
  g->setCategory("Letter");
  Heard heard;
  heard.listen(g);
  font.enableUpdateInterface();
  EXPECT_EQ(heard.items, (QList<QPair<VQModelObject*, QString>>{{g, "category"}}));
}

TEST(ModelChanges, UndoOfARenameRestoresNameIndexAndIsAnnounced) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("a");
  VQGlyph* other = font.newGlyphWithName("c");
  Heard heard;
  heard.listen(g);
  for (const bool gathered : {false, true}) {
    heard.items.clear();
    const QString categoryBefore = g->category();
    if (gathered) font.disableUpdateInterface();
    g->undoManager()->beginUndoGrouping();
    ASSERT_TRUE(g->setName("b"));
    g->setCategory("Letter");
    g->undoManager()->endUndoGrouping();
    EXPECT_FALSE(other->setName("b"));  // taken
    EXPECT_EQ(font.glyphForName("b"), g);
    EXPECT_EQ(font.glyphForName("a"), nullptr);
    g->undoManager()->undo();
    EXPECT_EQ(g->name(), "a");
    EXPECT_EQ(g->category(), categoryBefore);
    EXPECT_FALSE(g->storeCategory());
    EXPECT_EQ(font.glyphForName("a"), g);
    EXPECT_EQ(font.glyphForName("b"), nullptr);
    EXPECT_TRUE(other->setName("b"));  // free again
    EXPECT_TRUE(other->setName("c"));
    g->undoManager()->redo();
    EXPECT_EQ(g->name(), "b");
    EXPECT_EQ(g->category(), "Letter");
    EXPECT_EQ(font.glyphForName("b"), g);
    g->undoManager()->undo();
    EXPECT_EQ(font.glyphForName("a"), g);
    if (gathered) {
      EXPECT_TRUE(heard.items.isEmpty());
      font.enableUpdateInterface();
      // Each key once, in the order first changed.
      EXPECT_EQ(heard.items, (QList<QPair<VQModelObject*, QString>>{{g, "name"}, {g, "category"}}));
    } else {
      // Every change, undo and redo announced as it happens.
      QStringList keys;
      for (const auto& item : heard.items) keys << item.second;
      EXPECT_EQ(keys.count("name"), 4) << keys.join(' ').toStdString();
      EXPECT_EQ(keys.count("category"), 4) << keys.join(' ').toStdString();
      EXPECT_EQ(keys.size(), 8);
    }
  }
}

TEST(ModelChanges, AnObserverToldOfANewNameOrValueFindsTheGlyphByIt) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("a");
  int checked = 0;
  g->addObserver([&](VQModelObject*, const QString& key) {
    if (key == u"name") {
      EXPECT_EQ(font.glyphForName(g->name()), g);
      ++checked;
    }
    if (key == u"unicodes" && !g->unicodes().isEmpty()) {
      EXPECT_EQ(font.glyphForUnicode(g->unicode()), g);
      ++checked;
    }
  });
  g->setName("b");
  g->setUnicodes({"0062"});
  g->undoManager()->undo();
  g->undoManager()->undo();
  g->undoManager()->redo();
  EXPECT_EQ(checked, 4);
}

TEST(ModelChanges, AnUndoneRenameToANameNowTakenLeavesTheIndexSound) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("a");
  ASSERT_TRUE(g->setName("b"));
  VQGlyph* other = font.newGlyphWithName("a");
  ASSERT_TRUE(other);
  g->undoManager()->undo();
  EXPECT_EQ(g->name(), "b");
  EXPECT_EQ(font.glyphForName("b"), g);
  EXPECT_EQ(font.glyphForName("a"), other);
}

TEST(ModelChanges, UndoOfUnicodeValuesRestoresTheIndex) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("A");
  g->setUnicodes({"0041"});
  g->undoManager()->removeAllActions();
  g->setUnicodes({"0061", "0041"});
  EXPECT_EQ(font.glyphForUnicode("0061"), g);
  g->undoManager()->undo();
  EXPECT_EQ(g->unicodes(), QStringList{"0041"});
  EXPECT_EQ(font.glyphForUnicode("0061"), nullptr);
  EXPECT_EQ(font.glyphForUnicode("0041"), g);
}

TEST(ModelChanges, UnicodeValuesAreStoredUpperCaseOnceEachWithinRange) {
  struct Case {
    QStringList in;
    QStringList stored;
  };
  const Case cases[] = {
      {{"0041"}, {"0041"}},
      {{"0041", "0042"}, {"0041", "0042"}},
      {{"0041", "0041"}, {"0041"}},
      {{"0042", "0041", "0042"}, {"0042", "0041"}},
      {{"41"}, {"0041"}},
      {{"0041", "41"}, {"0041"}},
      {{"00e9"}, {"00E9"}},
      {{" 00E9 "}, {"00E9"}},
      {{"1F600"}, {"1F600"}},
      {{"01F600"}, {"1F600"}},
      {{"10FFFF"}, {"10FFFF"}},
      {{"110000"}, {}},
      {{"20FFFF"}, {}},
      {{"zz", "0041"}, {"0041"}},
      {{""}, {}},
      {{}, {}},
      {{"00041"}, {"0041"}},
      {{"0000"}, {"0000"}},
  };
  for (const Case& c : cases) {
    VQFont font;
    VQGlyph* g = font.newGlyphWithName("g");
    g->setUnicodes(c.in);
    EXPECT_EQ(g->unicodes(), c.stored) << c.in.join(',').toStdString();
    for (const QString& u : c.stored) EXPECT_EQ(font.glyphForUnicode(u), g) << u.toStdString();
  }
}

TEST(ModelChanges, AValueTwoVezozuCarryBelongsToTheFirstAfterTheIndexIsRebuilt) {
  VQFont font;
  VQGlyph* a = font.newGlyphWithName("a");
  VQGlyph* b = font.newGlyphWithName("b");
  b->setUnicodes({"0061"});
  a->setUnicodes({"0061", "0062"});
  EXPECT_EQ(font.glyphForUnicode("0061"), a);  // a comes first in order, as a rebuild finds it
  font.resetCache();
  EXPECT_EQ(font.glyphForUnicode("0061"), a);  // a comes first in order
  EXPECT_EQ(font.glyphForUnicode("0062"), a);
  EXPECT_EQ(font.glyphForName("a"), a);
  EXPECT_EQ(font.glyphForName("b"), b);
  b->setUnicodes({});
  EXPECT_EQ(font.glyphForUnicode("0061"), a);
}

TEST(ModelChanges, RebuiltIndexesOfSmallAndLargeFontsFindTheFirstGlyphOfEachValue) {
  // A large font builds its two indexes side by side; both sizes must give the same answers.
  for (const int count : {100, 5000, 20000}) {
    VQFont font;
    std::vector<VQGlyph*> vezozu;
    for (int i = 0; i < count; ++i) {
      auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i));
      // Values shared by neighbours: 0x1000 + i / 3, and every glyph also one of 64 shared ones.
      g->unicodes_ = {QString::asprintf("%04X", 0x1000 + i / 3), QString::asprintf("%04X", 0xE000 + (i * 7) % 64)};
      if (i % 97 == 0) g->unicodes_.clear();
      vezozu.push_back(g.get());
      font.appendGlyphRaw(std::move(g));
    }
    font.resetCache();
    QHash<QString, VQGlyph*> first;
    for (VQGlyph* g : vezozu) {
      EXPECT_EQ(font.glyphForName(g->name()), g);
      for (const QString& u : g->unicodes())
        if (!first.contains(u)) first.insert(u, g);
    }
    for (auto it = first.constBegin(); it != first.constEnd(); ++it)
      EXPECT_EQ(font.glyphForUnicode(it.key()), it.value()) << count << " " << it.key().toStdString();
    EXPECT_EQ(font.glyphForName("missing"), nullptr);
    EXPECT_EQ(font.glyphForUnicode("0041"), nullptr);
    // Renames and new values after the rebuild keep the indexes right.
    ASSERT_TRUE(vezozu[1]->setName("renamed"));
    EXPECT_EQ(font.glyphForName("renamed"), vezozu[1]);
    EXPECT_EQ(font.glyphForName("g1"), nullptr);
    vezozu[2]->setUnicodes({"0041"});
    EXPECT_EQ(font.glyphForUnicode("0041"), vezozu[2]);
  }
}

TEST(ModelChanges, NewIdentifiersAreRandomVersionFourUpperCaseAndUnique) {
  const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
  QSet<QString> seen;
  std::mutex lock;
  auto make = [&](int count) {
    QStringList mine;
    for (int i = 0; i < count; ++i) mine << VQNewUUID();
    std::lock_guard<std::mutex> guard(lock);
    for (const QString& id : mine) {
      EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
      const QUuid parsed = QUuid::fromString(id);
      EXPECT_EQ(parsed.version(), QUuid::Random) << id.toStdString();
      EXPECT_EQ(parsed.variant(), QUuid::DCE) << id.toStdString();
      EXPECT_EQ(parsed.toString(QUuid::WithoutBraces).toUpper(), id);
      seen.insert(id);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(make, 5000);
  make(5000);
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 25000);
  // Every hexadecimal digit turns up in every free position: the bytes are not stuck.
  for (int pos : {0, 7, 9, 15, 20, 35}) {
    QSet<QChar> digits;
    for (const QString& id : seen) digits.insert(id[pos]);
    EXPECT_EQ(digits.size(), 16) << pos;
  }
}

// ---------------------------------------------------------------------------------------------
// Connection checks of many layers at once.

namespace {

// A layer of several paths whose nodes are placed by a simple generator: straight, nearly
// straight and bent joins between lines and handles, open and closed.
std::unique_ptr<VQLayer> makeLayer(unsigned seed) {
  auto layer = std::make_unique<VQLayer>();
  unsigned state = seed * 2654435761u + 1;
  auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (int p = 0; p < 3; ++p) {
    auto path = std::make_unique<VQPath>();
    double x = 0, y = 0, dx = 1 + next() % 50, dy = double(next() % 7) - 3;
    const int count = 4 + int(next() % 12);
    for (int i = 0; i < count; ++i) {
      const unsigned kind = next() % 3;
      const uint8_t type = kind == 0 ? LINE : kind == 1 ? OFFCURVE : CURVE;
      path->addNode(std::make_unique<VQNode>(QPointF(x, y), type, next() % 9 == 0 ? SMOOTH : SHARP));
      // Mostly on in the same direction (a smooth join), sometimes a slight or a clear turn.
      const unsigned turn = next() % 4;
      if (turn == 1) dy += 0.0005 * dx;
      if (turn == 2) dy += 0.5 * dx;
      const double scale = 0.5 + (next() % 5);
      x += dx * scale, y += dy * scale;
    }
    path->setClosed(next() % 3 != 0);
    layer->addPath(std::move(path));
  }
  return layer;
}

std::vector<bool> connections(const std::vector<std::unique_ptr<VQLayer>>& layers) {
  std::vector<bool> out;
  for (const auto& l : layers)
    for (const auto& p : l->paths())
      for (const auto& n : p->nodes()) out.push_back(n->isSmooth());
  return out;
}

}  // namespace

TEST(ModelChanges, ConnectionsOfManyLayersAtOnceEqualOneLayerAtATime) {
  for (const size_t count : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(257), size_t(3000)}) {
    for (const int threads : {0, 1, 2, 3, 8, 64}) {
      std::vector<std::unique_ptr<VQLayer>> serial, bulk;
      for (size_t i = 0; i < count; ++i) serial.push_back(makeLayer(unsigned(i))), bulk.push_back(makeLayer(unsigned(i)));
      const std::vector<bool> before = connections(serial);
      for (auto& l : serial) importsupport::checkConnections(*l);
      std::vector<VQLayer*> list;
      for (auto& l : bulk) list.push_back(l.get());
      importsupport::checkConnections(list, threads);
      const std::vector<bool> expected = connections(serial), got = connections(bulk);
      EXPECT_EQ(got, expected) << count << " layers, " << threads << " threads";
      if (count >= 256) EXPECT_NE(expected, before) << "the generator makes smooth joins";
    }
  }
}

TEST(ModelChanges, ConnectionsOfManyLayersAreAnnouncedAsOneLayerAtATime) {
  // Layers in a font: the marks are announced as the layers' content, gathered while the font's
  // updates are off, or at once, in layer order.
  for (const bool gathered : {false, true}) {
    std::vector<QString> heardSerial, heardBulk;
    for (const bool bulk : {false, true}) {
      VQFont font;
      std::vector<VQLayer*> layers;
      auto& heard = bulk ? heardBulk : heardSerial;
      for (int i = 0; i < 700; ++i) {
        VQGlyph* g = font.newGlyphWithName(QStringLiteral("g%1").arg(i));
        g->setUndoManager(nullptr);
        auto made = makeLayer(unsigned(i));
        VQLayer* l = g->layerForKey(font.fontMasterAtIndex(0)->id());
        for (size_t p = made->countOfPaths(); p-- > 0;) l->insertPath(made->takePathAtIndex(p), 0);
        l->addObserver([&heard, i](VQModelObject*, const QString& key) { heard.push_back(QString::number(i) + key); });
        layers.push_back(l);
      }
      if (gathered) font.disableUpdateInterface();
      if (bulk) {
        importsupport::checkConnections(layers, 4);
      } else {
        for (VQLayer* l : layers) importsupport::checkConnections(*l);
      }
      if (gathered) font.enableUpdateInterface();
    }
    EXPECT_FALSE(heardSerial.empty());
    EXPECT_EQ(heardBulk, heardSerial) << (gathered ? "gathered" : "at once");
  }
}

TEST(ModelChanges, ConnectionsOfManyLayersSkipNullEntries) {
  std::vector<std::unique_ptr<VQLayer>> owned;
  std::vector<VQLayer*> list;
  for (int i = 0; i < 600; ++i) {
    owned.push_back(makeLayer(unsigned(i)));
    list.push_back(i % 7 == 0 ? nullptr : owned.back().get());
  }
  std::vector<std::unique_ptr<VQLayer>> serial;
  for (int i = 0; i < 600; ++i) {
    serial.push_back(makeLayer(unsigned(i)));
    if (i % 7 != 0) importsupport::checkConnections(*serial.back());
  }
  importsupport::checkConnections(list, 4);
  EXPECT_EQ(connections(owned), connections(serial));
}

namespace {

// A font as an import leaves it before it is made ready for editing: 1,500 vezozu, most quiet
// (no history, updates of their layers off), some with a history, some with layers of a second
// master, some made of components that attach by anchors, a few layers already taking updates.
// Every layer is heard; what it hears is listed as "glyph:layer:key".
struct ReadFont {
  VQFont font;
  QString master, other;
  std::vector<QString> heard;
  int quietLayers = 0, loudLayers = 0;
  explicit ReadFont(bool alignOff) {
    master = font.fontMasterAtIndex(0)->id();
    auto second = std::make_unique<VQFontMaster>();
    other = second->id();
    font.addFontMaster(std::move(second));
    font.setDisablesAutomaticAlignment(alignOff);
    for (int i = 0; i < 1500; ++i) {
      VQGlyph* g = font.newGlyphWithName(QStringLiteral("g%1").arg(i));
      if (i % 5 != 0) g->setUndoManager(nullptr);
      for (const QString& id : i % 7 == 0 ? QStringList{master, other} : QStringList{master}) {
        auto made = makeLayer(unsigned(i * 2 + (id == other)));
        VQLayer* l = g->layerForKey(id);
        if (i % 11 == 3) {
          // Made of the glyph before it and one that attaches to it: alignment moves them.
          l->addAnchor(std::make_unique<VQAnchor>("top", QPointF(100 + i, 500)));
          l->addComponent(std::make_unique<VQComponent>(QStringLiteral("g%1").arg(i - 1), VQTransform{1, 0, 0, 1, 7, 9}));
          l->addComponent(std::make_unique<VQComponent>(QStringLiteral("g%1").arg(i - 2), VQTransform{1, 0, 0, 1, 3, 4}));
        } else {
          for (size_t p = made->countOfPaths(); p-- > 0;) l->insertPath(made->takePathAtIndex(p), 0);
        }
        if (i % 11 == 1) l->addAnchor(std::make_unique<VQAnchor>("_top", QPointF(40, 10)));
        if (i % 13 != 6) l->setDisableUpdates();
        (l->changesQuietly() ? quietLayers : loudLayers)++;
        l->addObserver([this, i, id](VQModelObject*, const QString& key) {
          heard.push_back(QStringLiteral("%1:%2:%3").arg(i).arg(id == master ? 'm' : 'o').arg(key));
        });
      }
    }
  }
  // Node connections, component places and whether each layer takes updates (an empty path
  // added to it is heard at once or not).
  std::vector<QString> state() {
    std::vector<QString> out;
    for (const auto& g : font.vezozu())
      for (const auto& l : g->layerList()) {
        QString s;
        for (const auto& p : l->paths())
          for (const auto& n : p->nodes()) s += n->isSmooth() ? u'S' : u'.';
        for (const auto& c : l->components()) s += QStringLiteral(" %1,%2").arg(c->position().x()).arg(c->position().y());
        s += QStringLiteral(" w%1").arg(l->width());
        const size_t before = heard.size();
        l->addPath(std::make_unique<VQPath>());
        s += heard.size() > before ? QStringLiteral(" loud") : QStringLiteral(" quiet");
        s += QStringLiteral(" undo%1").arg(g->undoManager() ? g->undoManager()->levelsOfUndo() : 0);
        out.push_back(s);
      }
    return out;
  }
};

// The master a case makes ready: 0 all layers, 1 the first master's, 2 the second's.
QString chosenMaster(const ReadFont& f, int choice) { return choice == 0 ? QString() : choice == 1 ? f.master : f.other; }

// The steps one after another, as the import took them before they shared one pass.
void readyStepByStep(VQFont& font, const QString& masterId) {
  const bool align = !font.disablesAutomaticAlignment();
  std::vector<VQLayer*> checked;
  for (const auto& g : font.vezozu())
    for (const auto& l : g->layerList())
      if (masterId.isEmpty() || l->associatedMasterId() == masterId || l->layerId_ == masterId) checked.push_back(l.get());
  if (align)
    for (VQLayer* l : checked)
      if (!l->components().empty()) l->alignComponents();
  for (VQLayer* l : checked) importsupport::checkConnections(*l);
  for (const auto& g : font.vezozu())
    for (const auto& l : g->layerList()) l->enableFutureUpdates();
}

}  // namespace

TEST(ModelChanges, ReadyForEditingInOnePassEqualsTheStepsInTurn) {
  for (const bool alignOff : {false, true})
    for (const int masterChoice : {0, 1, 2})  // all layers, the first master's, the second's
      for (const int threads : {1, 3, 8}) {
        ReadFont serial(alignOff), fused(alignOff);
        const QString masterId = chosenMaster(serial, masterChoice), fusedId = chosenMaster(fused, masterChoice);
        serial.font.disableUpdateInterface();
        fused.font.disableUpdateInterface();
        readyStepByStep(serial.font, masterId);
        importsupport::readyForEditing(fused.font, fusedId, threads);
        serial.font.enableUpdateInterface();
        fused.font.enableUpdateInterface();
        const std::string what = (alignOff ? "alignment off, " : "alignment on, ") + std::to_string(masterChoice) +
                                 " master choice, " + std::to_string(threads) + " threads";
        EXPECT_FALSE(serial.heard.empty()) << what;
        EXPECT_EQ(fused.heard, serial.heard) << what;
        const std::vector<QString> expected = serial.state();
        EXPECT_EQ(fused.state(), expected) << what;
        // The fixture exercises what it means to: quiet and loud layers, smooth marks, moved
        // components; every layer takes updates afterwards.
        EXPECT_GT(serial.quietLayers, 1000) << what;
        EXPECT_GT(serial.loudLayers, 100) << what;
        bool smooth = false, moved = false;
        for (const QString& s : expected) {
          smooth = smooth || s.contains(u'S');
          const bool components = s.contains(u',');
          moved = moved || (components && !s.contains(QStringLiteral(" 7,9")));
          EXPECT_TRUE(s.contains(QStringLiteral(" loud"))) << what << " " << s.toStdString();
        }
        EXPECT_TRUE(smooth) << what;
        EXPECT_EQ(moved, !alignOff && masterChoice != 2) << what;
      }
}

TEST(ModelChanges, ReadyForEditingInBackgroundEqualsTheStepsInTurn) {
  // How the caller waits for the rest: by joining, by letting the answer go, or by moving another
  // answer over it.
  enum Wait { Join, LetGo, MoveOver };
  int k = 0;
  for (const bool interfaceOn : {false, true})
    for (const bool alignOff : {false, true})
      for (const int masterChoice : {0, 1, 2})
        for (const int threads : {1, 4}) {
          const Wait wait = Wait(k++ % 3);
          ReadFont serial(alignOff), background(alignOff);
          const QString masterId = chosenMaster(serial, masterChoice), backgroundId = chosenMaster(background, masterChoice);
          if (!interfaceOn) {
            serial.font.disableUpdateInterface();
            background.font.disableUpdateInterface();
          }
          readyStepByStep(serial.font, masterId);
          std::vector<QString> heardAtAnswer;
          {
            importsupport::ReadyInBackground ready =
                importsupport::readyForEditingInBackground(background.font, backgroundId, threads);
            heardAtAnswer = background.heard;
            if (wait == Join) {
              ready.join();
              ready.join();  // the second waits for nothing
            }
            if (wait == MoveOver) ready = importsupport::ReadyInBackground();
          }
          // Whatever the layers hear is told before the answer (with the interface on) or
          // gathered (with it off): nothing comes from the other threads.
          if (interfaceOn) EXPECT_EQ(heardAtAnswer, serial.heard);
          if (!interfaceOn) {
            serial.font.enableUpdateInterface();
            background.font.enableUpdateInterface();
          }
          const std::string what = (interfaceOn ? "interface on, " : "interface off, ") +
                                   std::string(alignOff ? "alignment off, " : "alignment on, ") +
                                   std::to_string(masterChoice) + " master choice, " + std::to_string(threads) +
                                   " threads, wait " + std::to_string(int(wait));
          EXPECT_FALSE(serial.heard.empty()) << what;
          EXPECT_EQ(background.heard, serial.heard) << what;
          EXPECT_EQ(background.state(), serial.state()) << what;
        }
}

// A reader that checked every complete path of the quiet layers without components as it read
// them says so: those layers are only enabled, everything else is made ready as before, and the
// outcome is that of the steps in turn.
TEST(ModelChanges, ReadyForEditingAfterPathsCheckedAsReadEqualsTheStepsInTurn) {
  for (const bool inBackground : {false, true})
    for (const bool alignOff : {false, true})
      for (const int masterChoice : {0, 1, 2}) {
        ReadFont serial(alignOff), read(alignOff);
        const QString masterId = chosenMaster(serial, masterChoice), readId = chosenMaster(read, masterChoice);
        serial.font.disableUpdateInterface();
        read.font.disableUpdateInterface();
        readyStepByStep(serial.font, masterId);
        size_t checkedPaths = 0;
        for (const auto& g : read.font.vezozu())
          for (const auto& l : g->layerList())
            if ((readId.isEmpty() || l->associatedMasterId() == readId || l->layerId_ == readId) && l->changesQuietly() &&
                l->components().empty())
              for (const auto& p : l->paths()) {
                importsupport::checkConnections(*p);
                ++checkedPaths;
              }
        if (inBackground)
          importsupport::readyForEditingInBackground(read.font, readId, 4, true).join();
        else
          importsupport::readyForEditing(read.font, readId, 4, true);
        serial.font.enableUpdateInterface();
        read.font.enableUpdateInterface();
        const std::string what = std::string(inBackground ? "in background, " : "at once, ") +
                                 (alignOff ? "alignment off, " : "alignment on, ") + std::to_string(masterChoice) +
                                 " master choice";
        EXPECT_GT(checkedPaths, 400u) << what;
        EXPECT_EQ(read.heard, serial.heard) << what;
        EXPECT_EQ(read.state(), serial.state()) << what;
      }
}

#ifdef __linux__
TEST(ModelChanges, ReadyForEditingInBackgroundIsFinishedByTheJoinWhenItsThreadsGetNoTime) {
  // Where cores are to spare, the background threads run only on cores nothing else wants: with
  // this thread and the ones it starts on one core, and this thread busy until it joins, they may
  // get no time at all.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int core = 0;
  while (core < CPU_SETSIZE && !CPU_ISSET(core, &before)) ++core;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  ReadFont serial(false), background(false);
  serial.font.disableUpdateInterface();
  background.font.disableUpdateInterface();
  readyStepByStep(serial.font, serial.master);
  {
    importsupport::ReadyInBackground ready = importsupport::readyForEditingInBackground(background.font, background.master, 4);
    ready.join();
  }
  sched_setaffinity(0, sizeof before, &before);
  serial.font.enableUpdateInterface();
  background.font.enableUpdateInterface();
  EXPECT_EQ(background.heard, serial.heard);
  EXPECT_EQ(background.state(), serial.state());
  EXPECT_GT(serial.quietLayers, 1000);
}
#endif
