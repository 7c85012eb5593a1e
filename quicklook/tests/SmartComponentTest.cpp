#include "quicklook/model/VQQLModel.h"
#include "quicklook/model/VQQLPieceInterpolate.h"
#include "quicklook/tests/QLTestSupport.h"
#include "quicklook/tests/render/HostileDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/CNumbers.h"

using namespace ql;

namespace {

using Doc = TestDoc;
Doc readDoc(const std::string& body) { return readDocumentText("{\n" + body + "}\n"); }

std::string masters(std::initializer_list<const char*> ids) {
  std::string s = "fontMaster = (\n";
  bool first = true;
  for (const char* id : ids) {
    s += std::string(first ? "" : ",\n") + "{\nid = " + id + ";\n}";
    first = false;
  }
  return s + "\n);\n";
}

// A number as std::to_string writes it ("%f"), in the C locale.
std::string decimal(double v) {
  char b[64];
  platform::cnum::snprintf(b, sizeof b, "%f", v);
  return b;
}

std::string axis(const char* name, int bottom, int top) {
  return std::string("{\nname = ") + name + ";\nbottomName = Low;\nbottomValue = " + std::to_string(bottom) +
         ";\ntopName = High;\ntopValue = " + std::to_string(top) + ";\n}";
}

// A layer of the smart glyph: id, master, part selection entries ("Width = 1;"), and the x of
// the node that the blend moves.
std::string smartLayer(const char* id, const char* master, const std::string& selection, double x,
                       const char* name = nullptr) {
  std::string s = std::string("{\nlayerId = ") + id + ";\nassociatedMasterId = " + master + ";\n";
  if (name) s += std::string("name = \"") + name + "\";\n";
  if (!selection.empty()) s += "partSelection = {\n" + selection + "};\n";
  return s + "paths = (\n\"o 0 0 l;" + decimal(x) + " 0 l\"\n);\nwidth = " + decimal(x) + ";\n}";
}

std::string glyph(const char* name, const std::string& parts, const std::vector<std::string>& layers) {
  std::string s = std::string("{\nglyphname = ") + name + ";\nlayers = (\n";
  for (size_t i = 0; i < layers.size(); ++i) s += layers[i] + (i + 1 < layers.size() ? ",\n" : "\n");
  s += ");\n";
  if (!parts.empty()) s += "partsSettings = (\n" + parts + "\n);\n";
  return s + "}";
}

std::map<QString, double> weights(const std::optional<VQQLWeightTable>& t) {
  std::map<QString, double> m;
  if (t)
    for (auto& [id, w] : *t) m[id] = w.x;
  return m;
}

// One axis Width 0..100 with the master layer at the bottom and a second layer at the top.
Doc widthGlyph(const std::string& extraLayers = "", const std::string& params = "") {
  std::vector<std::string> layers{smartLayer("M1", "M1", "Width = 1;\n", 100),
                                  smartLayer("T", "M1", "Width = 2;\n", 200)};
  if (!extraLayers.empty()) layers.push_back(extraLayers);
  return readDoc(params + masters({"M1"}) + "vezozu = (\n" + glyph("part", axis("Width", 0, 100), layers) + "\n);\n");
}

TEST(SmartComponents, SolverWeightsOnOneAxis) {
  Doc d = widthGlyph();
  ASSERT_TRUE(d.font);
  VQQLLayer* ref = d.font->glyphForName("part")->layerForKey("M1");
  struct Case {
    QVariantMap pieces;
    std::map<QString, double> expected;
  };
  const Case cases[] = {
      {{{"Width", 25}}, {{"M1", 0.75}, {"T", 0.25}}},
      {{{"Width", 150}}, {{"M1", -0.5}, {"T", 1.5}}},
      {{}, {{"M1", 1.0}}},          // the reference layer's own end: bottom
      {{{"Width", 20000}}, {{"M1", 1.0}}},  // logged and taken as 0
  };
  for (const Case& c : cases) {
    auto w = weights(VQQLPieceInterpolate::factorsCoeff(*ref, c.pieces, false));
    ASSERT_EQ(w.size(), c.expected.size());
    for (auto& [id, v] : c.expected) EXPECT_NEAR(w[id], v, 1e-9) << id.toStdString();
  }
  // The interpolated layer, end to end.
  auto layer = ref->pieceInterpolate({{"Width", 25}});
  ASSERT_TRUE(layer);
  EXPECT_NEAR(layer->paths()[0]->nodes()[1]->position().x, 125, 1e-9);
  EXPECT_NEAR(layer->width, 125, 1e-9);
}

TEST(SmartComponents, DuplicateSelectionsAreIgnored) {
  Doc d = widthGlyph(smartLayer("dup", "M1", "Width = 2;\n", 999));
  VQQLLayer* ref = d.font->glyphForName("part")->layerForKey("M1");
  std::vector<QString> ids;
  std::vector<double> mx, mn;
  CoeffLocations locs;
  VQQLPieceInterpolate::computeMastersCoef(*ref, false, true, ids, mx, mn, locs);
  EXPECT_EQ(ids, (std::vector<QString>{"M1", "T"}));
  EXPECT_EQ(mn[0], 0);
  EXPECT_EQ(mx[0], 100);
}

TEST(SmartComponents, BraceLayersJoinOnlyTheSolver) {
  Doc d = widthGlyph(smartLayer("brace", "M1", "", 150, "Mid {50}"));
  VQQLLayer* ref = d.font->glyphForName("part")->layerForKey("M1");
  std::vector<QString> ids;
  std::vector<double> mx, mn;
  CoeffLocations locs;
  VQQLPieceInterpolate::computeMastersCoef(*ref, false, true, ids, mx, mn, locs);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[2], QStringLiteral("brace"));
  EXPECT_EQ(locs[2], (CoeffLocation{50}));
  // At the brace layer's own location it is the whole blend.
  auto w = weights(VQQLPieceInterpolate::factorsCoeff(*ref, {{"Width", 50}}, false));
  EXPECT_NEAR(w[QStringLiteral("brace")], 1.0, 1e-9);
  ids.clear();
  locs.clear();
  VQQLPieceInterpolate::computeMastersCoef(*ref, false, false, ids, mx, mn, locs);
  EXPECT_EQ(ids.size(), 2u);  // no part selection: not a master in the product mode
}

TEST(SmartComponents, WeightAxisMakesEveryMasterEligible) {
  std::vector<std::string> layers{smartLayer("M1", "M1", "Weight = 1;\n", 100), smartLayer("M2", "M2", "Weight = 2;\n", 300)};
  Doc d = readDoc(masters({"M1", "M2"}) + "vezozu = (\n" + glyph("part", axis("Weight", 0, 100), layers) + "\n);\n");
  VQQLLayer* ref = d.font->glyphForName("part")->layerForKey("M1");
  auto w = weights(VQQLPieceInterpolate::factorsCoeff(*ref, {{"Weight", 50}}, false));
  EXPECT_NEAR(w[QStringLiteral("M1")], 0.5, 1e-9);
  EXPECT_NEAR(w[QStringLiteral("M2")], 0.5, 1e-9);
  // Under another axis name only the reference layer's master takes part.
  std::vector<std::string> other{smartLayer("M1", "M1", "Width = 1;\n", 100), smartLayer("M2", "M2", "Width = 2;\n", 300)};
  Doc e = readDoc(masters({"M1", "M2"}) + "vezozu = (\n" + glyph("part", axis("Width", 0, 100), other) + "\n);\n");
  auto only = weights(VQQLPieceInterpolate::factorsCoeff(*e.font->glyphForName("part")->layerForKey("M1"),
                                                         {{"Width", 50}}, false));
  EXPECT_EQ(only.size(), 1u);
  EXPECT_NEAR(only[QStringLiteral("M1")], 1.0, 1e-9);
}

TEST(SmartComponents, TargetIsClampedFromFiveAxesOn) {
  for (int n : {4, 5}) {
    std::string parts;
    const char* names[] = {"A", "B", "C", "D", "E"};
    std::string selBottom, selTop;
    for (int i = 0; i < n; ++i) {
      parts += (i ? ",\n" : "") + axis(names[i], 0, 100);
      selBottom += std::string(names[i]) + " = 1;\n";
      selTop += std::string(names[i]) + " = 2;\n";
    }
    std::vector<std::string> layers{smartLayer("M1", "M1", selBottom, 0), smartLayer("T", "M1", selTop, 100)};
    Doc d = readDoc(masters({"M1"}) + "vezozu = (\n" + glyph("part", parts, layers) + "\n);\n");
    VQQLLayer* ref = d.font->glyphForName("part")->layerForKey("M1");
    std::vector<double> mx(static_cast<size_t>(n), 100), mn(static_cast<size_t>(n), 0);
    auto t = VQQLPieceInterpolate::computeTargetCoeff(*ref, mx, mn, {{"A", 5000}});
    EXPECT_EQ(t[0], n >= 5 ? 250 : 5000) << n << " axes";
    EXPECT_EQ(t[1], 0);  // the reference layer's end
  }
}

TEST(SmartComponents, ProductWeights) {
  CoeffLocations corners{{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  std::vector<double> mx{100, 100}, mn{0, 0};
  auto w = VQQLPieceInterpolate::computeMM(corners, {25, 50}, mx, mn);
  std::vector<double> expected{0.375, 0.125, 0.375, 0.125};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(w[i], expected[i], 1e-12);
  CoeffLocations three{{0, 0}, {100, 0}, {0, 100}};
  auto w3 = VQQLPieceInterpolate::computeMM(three, {25, 50}, mx, mn);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(w3[i], expected[i], 1e-12);  // not normalised
  // An axis on which all masters agree weighs nothing instead of dividing by zero.
  std::vector<double> flatMax{100, 7}, flatMin{0, 7};
  auto flat = VQQLPieceInterpolate::computeMM({{0, 7}, {100, 7}}, {25, 7}, flatMax, flatMin);
  EXPECT_NEAR(flat[0], 0.75, 1e-12);
  EXPECT_NEAR(flat[1], 0.25, 1e-12);
}

TEST(SmartComponents, CoefficientCleanup) {
  CoeffLocations three{{0}, {1}, {2}};
  std::vector<QString> ids{"a", "b", "c"};
  auto t = VQQLPieceInterpolate::computeInterplationMasters(three, {0.0004, 0.4998, 0.4998}, ids);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_NEAR((*t)[0].second.x, 0.5, 1e-12);
  EXPECT_FALSE(VQQLPieceInterpolate::computeInterplationMasters(three, {100.5, -50, -49.5}, ids));
  auto empty = VQQLPieceInterpolate::computeInterplationMasters(three, {}, ids);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(SmartComponents, ModesByCustomParameter) {
  const std::string both =
      "customParameters = (\n{\nname = \"Smart Components Compatibility Mode\";\nvalue = 1;\n},\n"
      "{\nname = \"Smart Components MM Mode\";\nvalue = 1;\n}\n);\n";
  const std::string mm = "customParameters = (\n{\nname = \"Smart Components MM Mode\";\nvalue = 1;\n}\n);\n";
  // The compatibility mode (mutator) and the others agree on a plain two-layer axis.
  for (const std::string& params : {std::string(), mm, both}) {
    Doc d = widthGlyph("", params);
    ASSERT_TRUE(d.font);
    auto layer = d.font->glyphForName("part")->layerForKey("M1")->pieceInterpolate({{"Width", 25}});
    ASSERT_TRUE(layer) << params;
    EXPECT_NEAR(layer->paths()[0]->nodes()[1]->position().x, 125, 1e-4) << params;
  }
  Doc d = widthGlyph("", both);
  VQQLLayer* ref = d.font->glyphForName("part")->layerForKey("M1");
  auto ma = weights(VQQLPieceInterpolate::factorsMA(*ref, {{"Width", 75}}));
  EXPECT_NEAR(ma[QStringLiteral("M1")], 0.25, 1e-6);
  EXPECT_NEAR(ma[QStringLiteral("T")], 0.75, 1e-6);
}

TEST(SmartComponents, CompatibilityModeWinsOverMMMode) {
  // Three corners of two axes: the product weights (0.375, 0.125, 0.375) are not normalised, the
  // mutator's (0.25, 0.25, 0.5) are, so the blended widths tell the engines apart.
  const std::string compat =
      "customParameters = (\n{\nname = \"Smart Components Compatibility Mode\";\nvalue = 1;\n},\n"
      "{\nname = \"Smart Components MM Mode\";\nvalue = 1;\n}\n);\n";
  const std::string mm = "customParameters = (\n{\nname = \"Smart Components MM Mode\";\nvalue = 1;\n}\n);\n";
  struct Case {
    std::string params;
    double width;
  };
  const Case cases[] = {{mm, 212.5}, {compat, 275}, {"", 275}};
  for (const Case& c : cases) {
    std::vector<std::string> layers{smartLayer("M1", "M1", "Width = 1;\nHeight = 1;\n", 100),
                                    smartLayer("W", "M1", "Width = 2;\nHeight = 1;\n", 200),
                                    smartLayer("H", "M1", "Width = 1;\nHeight = 2;\n", 400)};
    Doc d = readDoc(c.params + masters({"M1"}) + "vezozu = (\n" +
                    glyph("part", axis("Width", 0, 100) + ",\n" + axis("Height", 0, 100), layers) + "\n);\n");
    ASSERT_TRUE(d.font);
    auto layer = d.font->glyphForName("part")->layerForKey("M1")->pieceInterpolate({{"Width", 25}, {"Height", 50}});
    ASSERT_TRUE(layer) << c.params;
    EXPECT_NEAR(layer->width, c.width, 1e-3) << c.params;
  }
}

TEST(SmartComponents, ComponentLayersAndGroups) {
  const std::string body =
      masters({"M1"}) + "vezozu = (\n" +
      glyph("part", axis("Width", 0, 100),
            {smartLayer("M1", "M1", "Width = 1;\n", 100), smartLayer("T", "M1", "Width = 2;\n", 200)}) +
      ",\n" +
      glyph("group", axis("Width", 0, 100),
            {"{\nlayerId = M1;\npartSelection = {\nWidth = 1;\n};\ncomponents = (\n\"part;1,0,0,1,0,0;piece:{Width=5;}\",\n"
             "\"part\"\n);\n}",
             "{\nlayerId = G2;\nassociatedMasterId = M1;\npartSelection = {\nWidth = 2;\n};\ncomponents = (\n"
             "\"part;1,0,0,1,0,0;piece:{Width=5;}\",\n\"part\"\n);\n}"}) +
      ",\n" + glyph("user", "", {"{\nlayerId = M1;\ncomponents = (\n\"group;1,0,0,1,0,0;piece:{Group=1;Width=10;}\",\n"
                                  "\"part;1,0,0,1,0,0;piece:{Group=1;}\",\n\"part;1,0,0,1,0,0;piece:{Width=50;}\"\n);\n}"}) +
      "\n);\n";
  Doc d = readDoc(body);
  ASSERT_TRUE(d.font);
  VQQLLayer* user = d.font->glyphForName("user")->layerForKey("M1");
  ASSERT_EQ(user->components().size(), 3u);
  // Only "Group": the plain base layer.
  EXPECT_EQ(user->components()[1]->componentLayer(), d.font->glyphForName("part")->layerForKey("M1"));
  // A smart piece: interpolated once and kept.
  VQQLLayer* half = user->components()[2]->componentLayer();
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->paths()[0]->nodes()[1]->position().x, 150, 1e-9);
  EXPECT_EQ(user->components()[2]->componentLayer(), half);
  // "Group" with Width 10 adds 10 to the nested pieces: 5 + 10 where set, else the nested
  // glyph's end for the selection (bottom 0) + 10.
  VQQLLayer* grouped = user->components()[0]->componentLayer();
  ASSERT_TRUE(grouped);
  ASSERT_EQ(grouped->components().size(), 2u);
  EXPECT_NEAR(grouped->components()[0]->pieceValueForKey("Width"), 15, 1e-9);
  EXPECT_NEAR(grouped->components()[1]->pieceValueForKey("Width"), 10, 1e-9);
  // valueForAxis: the piece value, else the end the selection names, else unset.
  const VQQLPartProperty& width = *d.font->glyphForName("part")->partsSettings()[0];
  EXPECT_EQ(user->components()[2]->valueForAxis(width), 50);
  EXPECT_EQ(user->components()[1]->valueForAxis(width), 0);  // the part's M1 layer is at the bottom
  VQQLComponent loose;
  EXPECT_EQ(loose.valueForAxis(width), kNotFound);
}

}  // namespace

namespace {

std::vector<std::pair<QString, double>> ordered(const std::optional<VQQLWeightTable>& t) {
  std::vector<std::pair<QString, double>> v;
  if (t)
    for (auto& [id, w] : *t) v.push_back({id, w.x});
  return v;
}

}  // namespace

TEST(SmartComponents, TooManyLayersForTheSolverAreBlendedByTheMutator) {
  // The smart glyph of a hostile document: 500 layers at corners of twelve axes.
  Doc d = readDocumentText(hostile::smartGlyph(12, 500));
  ASSERT_TRUE(d.font);
  VQQLLayer* ref = d.font->glyphForName("_part")->layerForKey("M0");
  ASSERT_TRUE(ref);
  const QVariantMap pieces = d.font->glyphForName("A")->layerForKey("M0")->components()[0]->pieceSettings();
  ASSERT_EQ(pieces.size(), 12);
  // The solver gives up within its budget, and the weights are the mutator's.
  const auto coeff = VQQLPieceInterpolate::factorsCoeff(*ref, pieces, false);
  const auto mutator = VQQLPieceInterpolate::factorsMA(*ref, pieces);
  ASSERT_TRUE(coeff);
  EXPECT_FALSE(coeff->empty());
  EXPECT_EQ(ordered(coeff), ordered(mutator));
  // The mutator blends at most 128 layers, the ones nearest the target.
  EXPECT_LE(coeff->size(), 128u);
  double sum = 0;
  for (auto& [id, w] : ordered(coeff)) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-3);
  // A few layers still go to the solver: the first eight corners of the same glyph.
  Doc small = readDocumentText(hostile::smartGlyph(3, 8));
  VQQLLayer* smallRef = small.font->glyphForName("_part")->layerForKey("M0");
  const QVariantMap few{{"a0", 25}, {"a1", 50}, {"a2", 0}};
  auto solved = weights(VQQLPieceInterpolate::factorsCoeff(*smallRef, few, false));
  EXPECT_NEAR(solved[QStringLiteral("M0")], 0.375, 1e-9);
  EXPECT_NEAR(solved[QStringLiteral("L1")], 0.125, 1e-9);
  EXPECT_NEAR(solved[QStringLiteral("L2")], 0.375, 1e-9);
  EXPECT_NEAR(solved[QStringLiteral("L3")], 0.125, 1e-9);
}

TEST(SmartComponents, PiecesShareTheFontsBudgetForTheirWeights) {
  // The 500-layer glyph placed 200 times by "A": the search gives up once and the mutator weighs
  // the pieces until the font's budget is spent; the rest draw nothing, each tried only once.
  Doc d = readDocumentText(hostile::smartGlyph(12, 500, 200));
  ASSERT_TRUE(d.font);
  VQQLLayer* a = d.font->glyphForName("A")->layerForKey("M0");
  ASSERT_EQ(a->components().size(), 200u);
  size_t blended = 0;
  for (auto& c : a->components())
    if (c->componentLayer()) ++blended;
  EXPECT_GT(blended, 1u);
  EXPECT_LT(blended, 200u);
  EXPECT_EQ(d.font->assemblyBudget().searchTooLarge.size(), 1u);
  const std::uint64_t left = d.font->assemblyBudget().interpolation;
  for (auto& c : a->components()) c->componentLayer();
  EXPECT_EQ(d.font->assemblyBudget().interpolation, left);
  // A document of its own starts with a full budget.
  Doc again = readDocumentText(hostile::smartGlyph(12, 500, 1));
  EXPECT_TRUE(again.font->glyphForName("A")->layerForKey("M0")->components()[0]->componentLayer());
}
