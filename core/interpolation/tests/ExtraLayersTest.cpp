// Instances with brace layers (extra masters of one glyph), bracket layers (alternates on a range
// of the first axis) and smart components (outlines of a smart glyph at piece settings).
#include "core/interpolation/VQInterpolation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<VQPath> polygon(const std::vector<QPointF>& points) {
  auto p = std::make_unique<VQPath>();
  for (QPointF q : points) p->appendNodeRaw(std::make_unique<VQNode>(q, LINE));
  return p;
}
std::unique_ptr<VQPath> box(double x0, double y0, double x1, double y1) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

std::vector<QPointF> nodes(const VQLayer* l) {
  std::vector<QPointF> out;
  for (const auto& p : l->paths())
    for (const auto& n : p->nodes()) out.push_back(n->position());
  return out;
}

// fontTools' VariationModel weights of each location (masters first, then brace layers) at each
// query, through the same script the master-weight tests use.
std::vector<std::vector<double>> fontToolsWeights(const QStringList& axes, const std::vector<std::vector<double>>& locations,
                                                   const std::vector<std::vector<double>>& queries) {
  QJsonObject o;
  o["axes"] = QJsonArray::fromStringList(axes);
  QJsonArray ms, qs;
  for (const auto& m : locations) {
    QJsonObject l;
    for (int a = 0; a < axes.size(); ++a) l[axes[a]] = m[a];
    ms << l;
  }
  for (const auto& q : queries) {
    QJsonObject l;
    for (int a = 0; a < axes.size(); ++a) l[axes[a]] = q[a];
    qs << l;
  }
  o["masters"] = ms;
  o["origin"] = 0;
  o["queries"] = qs;
  QProcess py;
  py.start("/usr/bin/python3", {qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/core/interpolation/tests/model_reference.py"});
  py.write(QJsonDocument(QJsonArray{o}).toJson());
  py.closeWriteChannel();
  EXPECT_TRUE(py.waitForFinished(60000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  std::vector<std::vector<double>> out;
  for (const auto& row : QJsonDocument::fromJson(py.readAllStandardOutput()).array().at(0).toArray()) {
    out.emplace_back();
    for (const auto& w : row.toArray()) out.back().push_back(w.toDouble());
  }
  return out;
}

struct Space {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>(false);
  QStringList axes;
  std::vector<std::vector<double>> masters;

  Space(const QStringList& tags, const std::vector<std::vector<double>>& locations) : axes(tags), masters(locations) {
    QVariantList list;
    for (const QString& t : tags) list << QVariantMap{{"Name", t}, {"Tag", t}};
    font->setAxes(list);
    for (const auto& loc : locations) {
      auto m = std::make_unique<VQFontMaster>();
      for (int a = 0; a < tags.size(); ++a) m->setAxisValue(a, loc[a]);
      font->addFontMaster(std::move(m));
    }
  }
  QString master(size_t i) const { return font->fontMasterAtIndex(i)->id(); }
  VQGlyph* glyph(const QString& name) {
    if (VQGlyph* g = font->glyphForName(name)) return g;
    return font->newGlyphWithName(name, false);
  }
  VQLayer* extraLayer(VQGlyph* g, size_t masterIndex, const QString& name) {
    auto l = std::make_unique<VQLayer>();
    l->setAssociatedMasterId(master(masterIndex));
    l->setName(name);
    const QString id = VQNewUUID();
    g->setLayer(std::move(l), id);
    return g->existingLayerForKey(id);
  }
  std::unique_ptr<VQFont> instance(const std::vector<double>& at, platform::Error* error = nullptr) {
    VQInstance i;
    i.setName("I");
    for (size_t a = 0; a < at.size(); ++a) i.setInterpolationValue(int(a), at[a]);
    i.setFont(font.get());
    return font->generateInstance(&i, error);
  }
  VQLayer* result(VQFont* out, const QString& glyph) { return out->glyphForName(glyph)->layerAtIndex(0); }
};

// A shape whose points do not move linearly between the masters, so a brace layer matters.
std::unique_ptr<VQPath> shape(double k, double bend) {
  return polygon({{10 * k, 0}, {100 + 50 * k, bend}, {120 + 40 * k, 300 + bend * 2}, {0, 500 - 7 * k}});
}

void checkAgainstFontTools(Space& s, const std::vector<std::vector<double>>& braces,
                           const std::vector<std::vector<double>>& queries) {
  // Masters: shape(i, 0); brace layers: shape(j + 0.5, 40 * (j + 1)) on the first master, widths apart.
  VQGlyph* g = s.glyph("o");
  std::vector<const VQLayer*> sources;
  for (size_t i = 0; i < s.masters.size(); ++i) {
    VQLayer* l = g->layerForKey(s.master(i));
    l->addPath(shape(double(i), 0));
    l->setWidth(500 + 100 * i);
    sources.push_back(l);
  }
  for (size_t j = 0; j < braces.size(); ++j) {
    QStringList values;
    for (double v : braces[j]) values << QString::number(v);
    VQLayer* l = s.extraLayer(g, 0, QStringLiteral("Step {%1}").arg(values.join(", ")));
    l->addPath(shape(j + 0.5, 40.0 * (j + 1)));
    l->setWidth(777 + j);
    sources.push_back(l);
  }
  // A plain glyph follows the masters alone.
  VQGlyph* plain = s.glyph("plain");
  for (size_t i = 0; i < s.masters.size(); ++i) plain->layerForKey(s.master(i))->addPath(shape(double(i), 0));

  std::vector<std::vector<double>> locations = s.masters;
  for (const auto& b : braces) locations.push_back(b);
  const auto withBraces = fontToolsWeights(s.axes, locations, queries);
  const auto mastersOnly = fontToolsWeights(s.axes, s.masters, queries);
  ASSERT_EQ(withBraces.size(), queries.size());
  for (size_t q = 0; q < queries.size(); ++q) {
    platform::Error e;
    auto out = s.instance(queries[q], &e);
    ASSERT_TRUE(out);
    EXPECT_TRUE(e.isNull()) << e.localizedDescription().toStdString();
    const VQLayer* got = s.result(out.get(), "o");
    const std::vector<QPointF> n = nodes(got);
    ASSERT_EQ(n.size(), 4u);
    double width = 0;
    for (size_t k = 0; k < sources.size(); ++k) width += withBraces[q][k] * sources[k]->width();
    EXPECT_NEAR(got->width(), width, 1e-9) << "query " << q;
    for (size_t p = 0; p < 4; ++p) {
      QPointF want;
      for (size_t k = 0; k < sources.size(); ++k) want += withBraces[q][k] * nodes(sources[k])[p];
      EXPECT_NEAR(n[p].x(), want.x(), 1e-9) << "query " << q << " node " << p;
      EXPECT_NEAR(n[p].y(), want.y(), 1e-9) << "query " << q << " node " << p;
    }
    const std::vector<QPointF> pn = nodes(s.result(out.get(), "plain"));
    for (size_t p = 0; p < 4; ++p) {
      QPointF want;
      for (size_t k = 0; k < s.masters.size(); ++k) want += mastersOnly[q][k] * nodes(plain->layerForKey(s.master(k)))[p];
      EXPECT_NEAR(pn[p].x(), want.x(), 1e-9);
      EXPECT_NEAR(pn[p].y(), want.y(), 1e-9);
    }
  }
}

TEST(BraceLayers, OneAxisMatchesFontToolsWithTheBraceAsAnExtraMaster) {
  Space s({"wght"}, {{100}, {900}});
  checkAgainstFontTools(s, {{500}}, {{100}, {250}, {500}, {640}, {900}, {1000}, {20}});
}

TEST(BraceLayers, TwoAxesMatchFontTools) {
  Space s({"wght", "wdth"}, {{100, 100}, {900, 100}, {100, 200}, {900, 200}});
  checkAgainstFontTools(s, {{500, 150}, {300, 100}}, {{100, 100}, {500, 150}, {700, 120}, {300, 190}, {900, 200}, {200, 100}});
}

TEST(BraceLayers, ABraceOutsideTheMastersOrOnAMasterIsLeftOutWithAWarning) {
  for (const char* name : {"Far {1200}", "Same {900}"}) {
    Space s({"wght"}, {{100}, {900}});
    VQGlyph* g = s.glyph("o");
    for (size_t i = 0; i < 2; ++i) g->layerForKey(s.master(i))->addPath(box(0, 0, 100 + 100 * i, 100));
    s.extraLayer(g, 0, name)->addPath(box(0, 0, 999, 100));
    platform::Error e;
    auto out = s.instance({500}, &e);
    ASSERT_TRUE(out);
    EXPECT_EQ(e.domain(), platform::kMorvaneWarningDomain) << name;
    EXPECT_DOUBLE_EQ(nodes(s.result(out.get(), "o"))[1].x(), 150) << name;
  }
}

// "dollar": one bar on the masters, two in the bracket layers "[600]".
struct BracketFont : Space {
  BracketFont() : Space({"wght"}, {{100}, {900}}) {
    VQGlyph* g = glyph("dollar");
    for (size_t i = 0; i < 2; ++i) {
      VQLayer* l = g->layerForKey(master(i));
      l->addPath(box(0, 0, 100 + 100 * i, 700));
      l->setWidth(500 + 100 * i);
    }
  }
  void addBrackets(const QString& name, std::vector<size_t> masters) {
    for (size_t i : masters) {
      VQLayer* l = extraLayer(glyph("dollar"), i, name);
      l->addPath(box(0, 0, 100 + 100 * i, 700));
      l->addPath(box(40, -100, 60 + 10 * i, 800));
      l->setWidth(550 + 100 * i);
    }
  }
};

TEST(BracketLayers, SwitchAtTheirBoundaryOnTheFirstAxis) {
  struct Case {
    const char* name;
    double at;
    size_t paths;
    double width;
  };
  {
    BracketFont f;
    f.addBrackets("Alt [600]", {0, 1});
    for (const Case& c : {Case{"below", 599.99, 1, 500 + 100 * 499.99 / 800}, Case{"at the boundary", 600, 2, 550 + 62.5},
                          Case{"above", 700, 2, 550 + 75}, Case{"at the last master", 900, 2, 650},
                          Case{"at the first master", 100, 1, 500}}) {
      auto out = f.instance({c.at});
      ASSERT_TRUE(out);
      const VQLayer* l = f.result(out.get(), "dollar");
      EXPECT_EQ(l->countOfPaths(), c.paths) << c.name;
      EXPECT_NEAR(l->width(), c.width, 1e-9) << c.name;
      EXPECT_TRUE(l->ownName().isEmpty()) << c.name;
    }
  }
  {  // Reversed: the alternate below the value.
    BracketFont f;
    f.addBrackets("Alt ]600]", {0, 1});
    for (const Case& c : {Case{"below", 599.99, 2, 550 + 100 * 499.99 / 800}, Case{"at the boundary", 600, 1, 562.5}}) {
      auto out = f.instance({c.at});
      const VQLayer* l = f.result(out.get(), "dollar");
      EXPECT_EQ(l->countOfPaths(), c.paths) << c.name;
      EXPECT_NEAR(l->width(), c.width, 1e-9) << c.name;
    }
  }
  {  // Two ranges: the highest boundary not above the location wins.
    BracketFont f;
    f.addBrackets("Alt [300]", {0, 1});
    VQLayer* bold = f.extraLayer(f.glyph("dollar"), 1, "Alt2 [800]");
    VQLayer* light = f.extraLayer(f.glyph("dollar"), 0, "Alt2 [800]");
    for (VQLayer* l : {light, bold}) {
      l->addPath(box(0, 0, 10, 10));
      l->setWidth(l == bold ? 1000 : 900);
    }
    EXPECT_EQ(f.result(f.instance({200}).get(), "dollar")->countOfPaths(), 1u);
    EXPECT_EQ(f.result(f.instance({500}).get(), "dollar")->countOfPaths(), 2u);
    auto high = f.instance({850});
    EXPECT_NEAR(f.result(high.get(), "dollar")->width(), 900 + 100 * 750.0 / 800, 1e-9);
  }
}

TEST(BracketLayers, AMasterWithoutABracketLayerKeepsItsOwnLayerInTheAlternate) {
  BracketFont f;
  VQLayer* l = f.extraLayer(f.glyph("dollar"), 1, "Alt [600]");
  l->addPath(box(0, 0, 400, 700));  // compatible with the light master's layer
  l->setWidth(800);
  auto out = f.instance({700});
  const VQLayer* r = f.result(out.get(), "dollar");
  EXPECT_NEAR(r->width(), 0.25 * 500 + 0.75 * 800, 1e-9);
  EXPECT_NEAR(nodes(r)[1].x(), 0.25 * 100 + 0.75 * 400, 1e-9);
}

// A smart glyph "_bar" with the axis "Width" (0 to 100): the master layer is the narrow bar, a
// part layer with "Width" at the top the wide one.
struct SmartFont : Space {
  SmartFont(bool twoMasters) : Space({"wght"}, twoMasters ? std::vector<std::vector<double>>{{100}, {900}} : std::vector<std::vector<double>>{{100}}) {
    VQGlyph* bar = glyph("_bar");
    bar->setPartsSettings({QVariantMap{{"name", "Width"}, {"bottomName", "Narrow"}, {"bottomValue", 0}, {"topName", "Wide"}, {"topValue", 100}}});
    for (size_t i = 0; i < masters.size(); ++i) {
      const double stroke = i == 0 ? 20 : 80;
      VQLayer* narrow = bar->layerForKey(master(i));
      narrow->addPath(box(0, 0, 100, stroke));
      narrow->setWidth(100);
      VQLayer* wide = extraLayer(bar, i, "Wide");
      wide->setPartSelection({{"Width", 2}});
      wide->addPath(box(0, 0, 300, stroke * 2));
      wide->setWidth(300);
    }
  }
  // A glyph using the bar with a piece setting per master.
  void compose(const QString& name, const std::vector<double>& settings, VQTransform t = {}) {
    VQGlyph* g = glyph(name);
    for (size_t i = 0; i < masters.size(); ++i) {
      VQLayer* l = g->layerForKey(master(i));
      auto c = std::make_unique<VQComponent>("_bar", t);
      c->setPieceValue(settings[i], "Width");
      l->addComponent(std::move(c));
      l->setWidth(400);
    }
  }
};

TEST(SmartComponents, BecomeTheirGlyphsOutlinesAtThePieceSettings) {
  struct Case {
    double setting;
    double right, top;
  };
  for (const Case& c : {Case{0, 100, 20}, Case{100, 300, 40}, Case{25, 150, 25}, Case{50, 200, 30}}) {
    SmartFont f(false);
    f.compose("bar", {c.setting}, {1, 0, 0, 1, 10, 5});
    platform::Error e;
    auto out = f.instance({100}, &e);
    ASSERT_TRUE(out);
    EXPECT_TRUE(e.isNull()) << e.localizedDescription().toStdString();
    const VQLayer* l = f.result(out.get(), "bar");
    EXPECT_EQ(l->countOfComponents(), 0u) << c.setting;
    ASSERT_EQ(l->countOfPaths(), 1u);
    EXPECT_EQ(nodes(l), (std::vector<QPointF>{{10, 5}, {10 + c.right, 5}, {10 + c.right, 5 + c.top}, {10, 5 + c.top}}))
        << "setting " << c.setting;
    EXPECT_DOUBLE_EQ(l->width(), 400);
  }
}

TEST(SmartComponents, AnAxisWithoutASettingStaysWhereTheMasterLayerStands) {
  for (bool masterIsWide : {false, true}) {
    SmartFont f(false);
    VQGlyph* bar = f.glyph("_bar");
    if (masterIsWide) {  // the master layer drawn wide, the extra layer narrow
      bar->layerForKey(f.master(0))->setPartSelection({{"Width", 2}});
      bar->layerForName("Wide")->setPartSelection({{"Width", 1}});
    }
    VQLayer* l = f.glyph("bar")->layerForKey(f.master(0));
    l->addComponent(std::make_unique<VQComponent>("_bar"));
    auto out = f.instance({100});
    // Either way the result is the master layer's own drawing (narrow, 100 units).
    EXPECT_EQ(nodes(f.result(out.get(), "bar"))[1].x(), 100) << masterIsWide;
  }
}

TEST(SmartComponents, EachMasterResolvesItsOwnSettingsBeforeBlending) {
  // Light uses the bar narrow, Bold wide: halfway the instance is the mean of the two resolved
  // shapes (as a variable font of the decomposed masters gives), not the bar at the mean setting.
  SmartFont f(true);
  f.compose("bar", {0, 100});
  auto out = f.instance({500});
  const std::vector<QPointF> n = nodes(f.result(out.get(), "bar"));
  ASSERT_EQ(n.size(), 4u);
  EXPECT_DOUBLE_EQ(n[1].x(), 0.5 * 100 + 0.5 * 300);
  EXPECT_DOUBLE_EQ(n[2].y(), 0.5 * 20 + 0.5 * 160);  // not 0.5 * 50 + 0.5 * 100 at the mean setting
  // The smart glyph itself is its masters' blend.
  const std::vector<QPointF> own = nodes(f.result(out.get(), "_bar"));
  EXPECT_DOUBLE_EQ(own[2].y(), 50);
  EXPECT_EQ(out->glyphForName("_bar")->countOfLayers(), 1u);
}

TEST(SmartComponents, MirroredComponentsKeepTheOutlineDirection) {
  SmartFont f(false);
  f.compose("bar", {100}, {-1, 0, 0, 1, 300, 0});
  auto out = f.instance({100});
  // Turned round, with the mirrored closing node (300, 40) still closing the path.
  EXPECT_EQ(nodes(f.result(out.get(), "bar")), (std::vector<QPointF>{{0, 40}, {0, 0}, {300, 0}, {300, 40}}));
}

TEST(SmartComponents, IncompatiblePartsLeaveTheComponentAndWarn) {
  SmartFont f(false);
  f.glyph("_bar")->layerForName("Wide")->addPath(box(0, 0, 1, 1));
  f.compose("bar", {50});
  platform::Error e;
  auto out = f.instance({100}, &e);
  ASSERT_TRUE(out);
  EXPECT_EQ(e.domain(), platform::kMorvaneWarningDomain);
  EXPECT_EQ(f.result(out.get(), "bar")->countOfComponents(), 1u);
}

TEST(SmartComponents, ASmartGlyphThatContainsItselfStaysAComponentThere) {
  SmartFont f(false);
  for (const auto& l : f.glyph("_bar")->layerList())
    for (int i = 0; i < 12; ++i) l->addComponent(std::make_unique<VQComponent>("_bar"));
  f.compose("bar", {50});
  platform::Error e;
  auto out = f.instance({100}, &e);  // must end
  ASSERT_TRUE(out);
  const VQLayer* l = f.result(out.get(), "bar");
  EXPECT_EQ(l->countOfPaths(), 1u);
  EXPECT_EQ(l->countOfComponents(), 12u);
}

TEST(SpecialLayerNames, KindsAndValues) {
  struct Case {
    const char* name;
    char kind;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"Bold {100, 200}", '{', {100, 200}}, {"Bold {100", 0, {}}, {"Bold {100} italic", '{', {100}},
      {"Bold [600]", '[', {600}}, {"Bold [600] x", 0, {}}, {"Bold [<600]", ']', {600}}, {"Bold ]600]", ']', {600}},
      {"{-20.5}", '{', {-20.5}}, {"Bold { 100,  200}", '{', {100, 200}}, {"Bold [600 ]", 0, {}}, {"ab", 0, {}}, {"Plain name", 0, {}}, {"Bold [abc]", 0, {}},
  };
  VQGlyph g("g");
  for (const Case& c : cases) {
    VQLayer l;
    l.setLayerId("x");
    l.setAssociatedMasterId("m");
    l.setName(c.name);
    std::vector<double> values;
    EXPECT_EQ(vq::interp::specialLayerInfo(l, &values), c.kind) << c.name;
    if (c.kind) EXPECT_EQ(values, c.values) << c.name;
  }
  VQLayer master;
  master.setLayerId("m");
  master.setName("Bold {100}");
  EXPECT_EQ(vq::interp::specialLayerInfo(master), 0) << "a master layer is never special";
}

}  // namespace
