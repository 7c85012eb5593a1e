// Hints: the record reader, copies and archives, ordering, and binding to the layer's nodes.
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLDocBuilder.h"
#include "quicklook/tests/QLTestSupport.h"

#include <gtest/gtest.h>

using namespace ql;

namespace {

QVariantMap rec(std::initializer_list<std::pair<const char*, QVariant>> entries) {
  QVariantMap m;
  for (auto& [k, v] : entries) m.insert(QString::fromLatin1(k), v);
  return m;
}

std::unique_ptr<VQQLPath> pathOf(bool closed, std::initializer_list<Point> pts, std::uint8_t type = LINE) {
  auto p = std::make_unique<VQQLPath>();
  p->setClosed(closed);
  for (Point q : pts) p->addNode(std::make_unique<VQQLNode>(q, type));
  return p;
}

TEST(HintRecord, ReadsEveryKey) {
  auto h = VQQLHint::initWithHintDict(rec({{"horizontal", 1},
                                           {"origin", "{1, 2.5}"},
                                           {"target", "{1, 2.4}"},
                                           {"type", "TTStem"},
                                           {"other1", "{0, 7}"},
                                           {"stem", 3},
                                           {"name", "x"},
                                           {"options", 2},
                                           {"scale", "{0.5, 2}"},
                                           {"settings", QVariantMap{{"a", 1}}}}));
  EXPECT_TRUE(h->horizontal);
  EXPECT_EQ(h->originIndex, (VQQLIndexPath{1, 3}));  // halves round away from zero
  EXPECT_EQ(h->targetIndex, (VQQLIndexPath{1, 2}));
  EXPECT_EQ(h->otherIndex1, (VQQLIndexPath{0, 7}));
  EXPECT_FALSE(h->otherIndex2);
  EXPECT_EQ(h->type, VQQLHint::TTStem);
  EXPECT_EQ(h->stem, 3);
  EXPECT_EQ(h->name, QStringLiteral("x"));
  EXPECT_EQ(h->options, 2);
  EXPECT_EQ(h->scale, (Point{0.5, 2}));
  ASSERT_TRUE(h->settings);
  EXPECT_EQ(h->objectInSettingsForKey("a").toInt(), 1);
  EXPECT_EQ(h->originKnob.x, kNotFound);
  EXPECT_TRUE(h->isTrueType());
  EXPECT_FALSE(h->isPostScript());
}

TEST(HintRecord, DefaultsDifferFromANewHint) {
  auto read = VQQLHint::initWithHintDict({});
  VQQLHint fresh;
  EXPECT_FALSE(read->horizontal);  // a record without the key is vertical
  EXPECT_TRUE(fresh.horizontal);
  EXPECT_EQ(read->stem, VQQLHint::kNoStem);
  EXPECT_EQ(read->options, 0);
  EXPECT_EQ(read->scale, (Point{1, 1}));
  EXPECT_EQ(read->origin, 0);
  EXPECT_EQ(fresh.origin, kNotFound);
  EXPECT_FALSE(read->originIndex);
}

struct KindCase {
  const char* name;
  QVariantMap record;
  std::int8_t type;
  bool hasTarget;
};

class HintKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(HintKind, FromTargetAndTypeWords) {
  auto h = VQQLHint::initWithHintDict(GetParam().record);
  EXPECT_EQ(h->type, GetParam().type);
  EXPECT_EQ(h->targetIndex.has_value(), GetParam().hasTarget);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HintKind,
    ::testing::Values(KindCase{"Up", rec({{"target", "up"}}), VQQLHint::BottomGhost, false},
                      KindCase{"Down", rec({{"target", "down"}}), VQQLHint::TopGhost, false},
                      // The type word overrides the ghost.
                      KindCase{"DownCorner", rec({{"target", "down"}, {"type", "Corner"}}), VQQLHint::Corner, false},
                      KindCase{"UnknownWord", rec({{"type", "Wobble"}, {"target", "{0, 1}"}}), VQQLHint::Stem, true},
                      KindCase{"Tag", rec({{"type", "Tag"}}), VQQLHint::Tag, false},
                      KindCase{"Cap", rec({{"type", "Cap"}}), VQQLHint::Cap, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HintRecord, PlaceWinsOverOrigin) {
  auto h = VQQLHint::initWithHintDict(rec({{"place", "{120, 30}"}, {"origin", "{0, 1}"}}));
  EXPECT_EQ(h->origin, 120);
  EXPECT_EQ(h->width, 30);
  EXPECT_FALSE(h->originIndex);
}

TEST(HintCopy, CarriesDocumentFieldsOnly) {
  auto h = VQQLHint::initWithHintDict(
      rec({{"origin", "{0, 1}"}, {"type", "Corner"}, {"name", "_c"}, {"scale", "{2, 3}"}, {"options", 1}}));
  VQQLNode n({1, 2}, LINE);
  h->originNode = &n;
  h->originKnob = {5, 5};
  h->targetKnob = {6, 6};
  auto c = h->copy();
  EXPECT_EQ(c->originNode, nullptr);
  EXPECT_EQ(c->originKnob.x, kNotFound);
  EXPECT_EQ(c->targetKnob, (Point{0, 0}));
  EXPECT_EQ(c->originIndex, h->originIndex);
  EXPECT_EQ(c->name, QStringLiteral("_c"));
  EXPECT_EQ(c->scale, (Point{2, 3}));
  EXPECT_EQ(c->options, 1);
  EXPECT_EQ(c->parent, nullptr);
}

TEST(HintArchive, KeepsSinglePrecisionAndTheMissingStem) {
  auto h = VQQLHint::initWithHintDict(rec({{"place", "{100.123456789, 0.1}"}, {"name", "x"}, {"type", "Delta"}}));
  h->settings = QVariantMap{{"k", 1}};
  auto back = VQQLHint::initWithCoder(h->encodeWithCoder());
  EXPECT_EQ(back->origin, static_cast<double>(100.123456789f));
  EXPECT_EQ(back->width, static_cast<double>(0.1f));
  EXPECT_EQ(back->stem, VQQLHint::kNoStem);
  EXPECT_TRUE(back->name.isNull());
  EXPECT_EQ(back->type, VQQLHint::TTDelta);
  EXPECT_EQ(back->originKnob, (Point{0, 0}));
  EXPECT_EQ(back->settings, h->settings);
}

TEST(HintDescription, PrintsIndexPathsByKind) {
  auto corner = VQQLHint::initWithHintDict(rec({{"type", "Corner"}, {"name", "_c"}}));
  EXPECT_TRUE(corner->description().endsWith(QStringLiteral(": Corner [-1,-1] _c")))
      << corner->description().toStdString();
  auto ghost = VQQLHint::initWithHintDict(rec({{"target", "up"}}));
  EXPECT_TRUE(ghost->description().endsWith(QStringLiteral(": v Ghost [0,0]"))) << ghost->description().toStdString();
  auto stem = VQQLHint::initWithHintDict(rec({{"place", "{10, 20}"}, {"horizontal", 1}}));
  EXPECT_TRUE(stem->description().endsWith(QStringLiteral(": h Stem {10,20}"))) << stem->description().toStdString();
}

TEST(HintOrder, ComparesWithinAndAcrossKinds) {
  auto stemAt = [](const char* place) { return VQQLHint::initWithHintDict(rec({{"place", place}})); };
  // Close origins fall back to the width; larger values sort first; equal ones never tie.
  EXPECT_EQ(stemAt("{100, 10}")->compare(*stemAt("{100.0005, 20}")), 1);
  EXPECT_EQ(stemAt("{100, 30}")->compare(*stemAt("{100.0005, 20}")), -1);
  EXPECT_EQ(stemAt("{100, 10}")->compare(*stemAt("{100, 10}")), 1);
  auto ghost = [](const char* place) { return VQQLHint::initWithHintDict(rec({{"place", place}, {"target", "up"}})); };
  EXPECT_EQ(ghost("{10, 0}")->compare(*ghost("{20, 0}")), 1);
  auto tag = VQQLHint::initWithHintDict(rec({{"type", "Tag"}}));
  auto delta = VQQLHint::initWithHintDict(rec({{"type", "Delta"}}));
  EXPECT_EQ(tag->compare(*delta), -1);
  EXPECT_EQ(delta->compare(*delta), 0);
  auto corner = [](const char* o) { return VQQLHint::initWithHintDict(rec({{"type", "Corner"}, {"origin", o}})); };
  EXPECT_EQ(corner("{0, 2}")->compare(*corner("{1, 0}")), -1);
  EXPECT_EQ(corner("{0, 2}")->compare(*corner("{0, 2}")), 0);
}

// --- Binding ------------------------------------------------------------------------------------

struct BindCase {
  const char* name;
  bool closed;
  QVariantMap record;
  std::optional<VQQLIndexPath> origin;  // after updateIndexes
  std::optional<VQQLIndexPath> target;
  double originValue;
  double width;
};

class HintBinding : public ::testing::TestWithParam<BindCase> {};

// Five nodes at y 100, 180, 260, 340, 420 and x 0, 10, 20, 30, 40.
TEST_P(HintBinding, BindsTheNamedNodes) {
  const BindCase& c = GetParam();
  VQQLLayer layer;
  layer.addPath(pathOf(c.closed, {{0, 100}, {10, 180}, {20, 260}, {30, 340}, {40, 420}}));
  auto h = VQQLHint::initWithHintDict(c.record);
  VQQLHint* hint = h.get();
  layer.addHint(std::move(h));
  layer.updateHints();
  EXPECT_EQ(hint->originIndex, c.origin);
  EXPECT_EQ(hint->targetIndex, c.target);
  if (c.origin) {
    EXPECT_EQ(hint->originNode, layer.nodeAtIndexPath(*c.origin));
  } else {
    EXPECT_EQ(hint->originNode, nullptr);
  }
  EXPECT_DOUBLE_EQ(hint->origin, c.originValue);
  EXPECT_DOUBLE_EQ(hint->width, c.width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HintBinding,
    ::testing::Values(
        BindCase{"LastNodeFromTheEnd", true, rec({{"origin", "{0, -1}"}}), VQQLIndexPath{0, 4}, std::nullopt, 40, 0},
        BindCase{"FromTheEndOnAnOpenPath", false, rec({{"origin", "{0, -1}"}}), std::nullopt, std::nullopt, 0, 0},
        BindCase{"CountWrapsToTheFirst", true, rec({{"origin", "{0, 5}"}}), VQQLIndexPath{0, 0}, std::nullopt, 0, 0},
        BindCase{"MissingPath", true, rec({{"origin", "{3, 0}"}}), std::nullopt, std::nullopt, 0, 0},
        BindCase{"HorizontalStem", true, rec({{"origin", "{0, 0}"}, {"target", "{0, 1}"}, {"horizontal", 1}}),
                 VQQLIndexPath{0, 0}, VQQLIndexPath{0, 1}, 100, 80},
        BindCase{"VerticalStem", true, rec({{"origin", "{0, 1}"}, {"target", "{0, 3}"}}), VQQLIndexPath{0, 1},
                 VQQLIndexPath{0, 3}, 10, 20},
        BindCase{"StemWithLostTarget", true, rec({{"origin", "{0, 1}"}, {"target", "{2, 3}"}, {"place", "{1, 2}"}}),
                 std::nullopt, std::nullopt, 1, 2},
        BindCase{"BottomGhost", true, rec({{"origin", "{0, 2}"}, {"target", "up"}, {"horizontal", 1}}),
                 VQQLIndexPath{0, 2}, std::nullopt, 260, 21},
        BindCase{"TopGhost", true, rec({{"origin", "{0, 2}"}, {"target", "down"}, {"horizontal", 1}}),
                 VQQLIndexPath{0, 2}, std::nullopt, 260, -20},
        BindCase{"NumericPlace", true, rec({{"place", "{55, 7}"}}), std::nullopt, std::nullopt, 55, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HintBinding, ACopyWithoutItsLayerLosesItsIndexPaths) {
  auto h = VQQLHint::initWithHintDict(rec({{"origin", "{0, 0}"}, {"target", "{0, 1}"}}));
  auto c = h->copy();
  c->updateIndexes();
  EXPECT_FALSE(c->originIndex);
  EXPECT_FALSE(c->targetIndex);
}

TEST(HintBinding, FollowsItsNodeWhenTheOutlineChanges) {
  VQQLLayer layer;
  layer.addPath(pathOf(true, {{0, 0}, {10, 0}, {20, 0}}));
  auto h = VQQLHint::initWithHintDict(rec({{"origin", "{0, 2}"}, {"type", "Corner"}}));
  VQQLHint* hint = h.get();
  layer.addHint(std::move(h));
  layer.updateHints();
  VQQLNode* bound = hint->originNode;
  // A node inserted in front moves the bound node to index 3.
  VQQLPath* p = layer.objectInPathsAtIndex(0);
  ASSERT_TRUE(p->insertObjectInNodesAtIndex(std::make_unique<VQQLNode>(Point{-5, 0}, LINE), 0));
  hint->updateIndexes();
  EXPECT_EQ(hint->originNode, bound);
  EXPECT_EQ(hint->originIndex, (VQQLIndexPath{0, 3}));
}

TEST(HintBinding, PrepareMeasuresADiagonalFromItsLine) {
  VQQLLayer layer;
  layer.addPath(pathOf(true, {{0, 0}, {50, 100}, {100, 0}}));
  auto h = VQQLHint::initWithHintDict(
      rec({{"type", "Diagonal"}, {"origin", "{0, 0}"}, {"other1", "{0, 1}"}, {"target", "{0, 2}"}}));
  VQQLHint* hint = h.get();
  layer.addHint(std::move(h));
  hint->updateIndexes();
  EXPECT_DOUBLE_EQ(hint->width, 100);  // target x minus origin x: a vertical hint
  hint->prepare();
  // The target's distance from the line through origin and other 1: 10000 / sqrt(12500).
  EXPECT_NEAR(hint->width, 89.4427, 1e-3);
}

TEST(HintBinding, SaveFollowsANodeThatMovedMoreThanAUnit) {
  VQQLLayer layer;
  layer.addPath(pathOf(true, {{0, 0}, {10, 0}, {20, 0}}));
  auto h = VQQLHint::initWithHintDict(rec({{"origin", "{0, 1}"}, {"target", "{5, 5}"}, {"type", "Interpolate"}}));
  VQQLHint* hint = h.get();
  layer.addHint(std::move(h));
  hint->updateIndexes();
  hint->targetIndex = VQQLIndexPath{5, 5};  // names no node
  hint->save();
  EXPECT_EQ(hint->originKnob, (Point{10, 0}));
  EXPECT_EQ(hint->targetKnob, (Point{0, 0}));
  EXPECT_EQ(hint->width, 150.0);
  VQQLNode* n = hint->originNode;
  n->setPosition({10.9, 0});
  hint->save();
  EXPECT_EQ(hint->originKnob, (Point{10, 0}));
  n->setPosition({11.1, 0});
  hint->save();
  EXPECT_EQ(hint->originKnob, (Point{11.1, 0}));
}

TEST(HintBinding, RestoreFindsNodesAgainOrDropsALostCorner) {
  VQQLLayer layer;
  layer.addPath(pathOf(true, {{0, 0}, {100, 0}, {100, 100}}));
  auto stem = VQQLHint::initWithHintDict(rec({{"horizontal", 1}}));
  VQQLHint* s = stem.get();
  layer.addHint(std::move(stem));
  // An exact match (within 0.7) binds any node.
  s->originKnob = {100.5, 0.2};
  s->targetKnob.x = kNotFound;
  s->otherKnob1.x = kNotFound;
  s->otherKnob2.x = kNotFound;
  s->restore();
  EXPECT_EQ(s->originIndex, (VQQLIndexPath{0, 1}));
  EXPECT_EQ(s->originKnob.x, kNotFound);
  // The weighted search: a horizontal hint of width 20 accepts a node 3 across and 10 up.
  VQQLLayer near;
  near.addPath(pathOf(true, {{103, 60}, {500, 500}}));
  auto h2 = VQQLHint::initWithHintDict(rec({{"horizontal", 1}, {"place", "{0, 20}"}}));
  VQQLHint* s2 = h2.get();
  near.addHint(std::move(h2));
  s2->originKnob = {100, 50};
  s2->targetKnob.x = s2->otherKnob1.x = s2->otherKnob2.x = kNotFound;
  s2->restore();
  EXPECT_EQ(s2->originIndex, (VQQLIndexPath{0, 0}));

  auto corner = VQQLHint::initWithHintDict(rec({{"type", "Corner"}}));
  VQQLHint* c = corner.get();
  layer.addHint(std::move(corner));
  c->originKnob = {50, 50};
  ASSERT_EQ(layer.countOfHints(), 2u);
  c->restore();  // removes and destroys the hint
  ASSERT_EQ(layer.countOfHints(), 1u);
  EXPECT_EQ(layer.hints()[0].get(), s);
}

// --- Through the reader ---------------------------------------------------------------------------

TEST(HintBinding, StreamedLayerBindsItsHints) {
  using namespace qldoc;
  TestDoc d = readDocumentText(document({glyph(
      "a", {layer("M1", {path(true, {"0 0 LINE", "100 0 LINE", "100 700 LINE", "0 700 LINE"})}, {},
                  {hint("horizontal = 1;\norigin = \"{0, 1}\";\ntarget = \"{0, 2}\";\n"),
                   hint("origin = \"{0, -1}\";\ntype = Corner;\nname = _c;\n")})})}));
  VQQLLayer* l = d.font->glyphForName("a")->layerForKey("M1");
  ASSERT_EQ(l->countOfHints(), 2u);
  const VQQLHint& stem = *l->hints()[0];
  EXPECT_EQ(stem.parent, l);
  EXPECT_EQ(stem.originNode, l->nodeAtIndexPath({0, 1}));
  EXPECT_EQ(stem.targetNode, l->nodeAtIndexPath({0, 2}));
  EXPECT_EQ(stem.origin, 0);
  EXPECT_EQ(stem.width, 700);
  EXPECT_EQ(l->hints()[1]->originIndex, (VQQLIndexPath{0, 3}));
}

}  // namespace
