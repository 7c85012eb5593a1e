// Metrics keys: the parser's outputs, rewriting for renamed vezozu, and syncMetrics, whose side
// bearings are checked against fontTools' BoundsPen and bezierTools on the same outlines.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>

#include "core/model/VQMetricsKeys.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

using namespace VQMetricsKeys;

namespace {

// One row of the parser table. When ok is false the loop moves on before comparing outputs, so the
// other fields of such a row are mere filler.
struct ParseCase {
  const char* key;
  bool ok;
  const char* name;
  // 0 means no operator. A plain number also has op 0, with its value in operand: "=40" gives an
  // empty name, op 0 and operand 40.
  char op;
  double operand;
  quint16 opposite;
  // NotFound means the key has no @ part. A negative height is a real value: "=H@-40" gives -40.
  qint64 height;
};

TEST(MetricsKeys, ParserOutputs) {
  // A hyphen is ambiguous: "=a-cy" is a name throughout, while "=a-cy-12" ends the name at the
  // last hyphen because a number follows, giving '-' and 12. After an operator a sign belongs to
  // the operand, so "=H+-20" is '+' with -20. A bare number may omit the "=", a name may not.
  // Heights must be integers that fit, and an operand that overflows a double, such as 1e999,
  // fails the whole key.
  const ParseCase cases[] = {
      {"=H", true, "H", 0, 0, 0, NotFound},
      {"=|H", true, "H", 0, 0, OppositeSide, NotFound},
      {"=H+20", true, "H", '+', 20, 0, NotFound},
      {"=H-20", true, "H", '-', 20, 0, NotFound},
      {"=H*1.5", true, "H", '*', 1.5, 0, NotFound},
      {"=H/2", true, "H", '/', 2, 0, NotFound},
      {"=H+20@300", true, "H", '+', 20, 0, 300},
      {"=H@300", true, "H", 0, 0, 0, 300},
      {"=H@-40", true, "H", 0, 0, 0, -40},
      {"==H", true, "H", 0, 0, 0, NotFound},
      {"=|", true, "", 0, 0, OppositeSide, NotFound},
      {"=|+10", true, "", '+', 10, OppositeSide, NotFound},
      {"=a-cy", true, "a-cy", 0, 0, 0, NotFound},
      {"=a-cy+12.5", true, "a-cy", '+', 12.5, 0, NotFound},
      {"=a-cy-12", true, "a-cy", '-', 12, 0, NotFound},
      {"=H+-20", true, "H", '+', -20, 0, NotFound},
      {" =H ", true, "H", 0, 0, 0, NotFound},
      {"=40", true, "", 0, 40, 0, NotFound},
      {"=-12.5", true, "", 0, -12.5, 0, NotFound},
      {"40", true, "", 0, 40, 0, NotFound},
      {"", false, "", 0, 0, 0, NotFound},
      {"=", false, "", 0, 0, 0, NotFound},
      {"==", false, "", 0, 0, 0, NotFound},
      {"H", false, "", 0, 0, 0, NotFound},
      {"=H@", false, "", 0, 0, 0, NotFound},
      {"=H@3.5", false, "", 0, 0, 0, NotFound},
      {"=H@99999999999999999999999", false, "", 0, 0, 0, NotFound},
      {"=H I", false, "", 0, 0, 0, NotFound},
      {"=H+1e999", false, "", 0, 0, 0, NotFound},
      {"=H+", false, "", 0, 0, 0, NotFound},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.key);
    // As the caller of the Part sets them before parsing.
    QString name = "unset";
    // These start at the values that mean absent, so a row without an operator or height passes
    // whether the parser writes them or leaves them alone. The name starts as "unset" instead, so
    // "=40" passes only if an empty name is really stored.
    char16_t op = 0;
    double operand = 0;
    quint16 opposite = 0;
    qint64 height = NotFound;
    const bool ok = metricsKey(QString::fromUtf8(c.key), &name, &op, &operand, &opposite, &height);
    // A wrong verdict ends the test here, since the outputs compared below mean nothing when the
    // parser disagrees about the key being valid.
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(name, QString::fromUtf8(c.name));
    EXPECT_EQ(op, char16_t(c.op));
    EXPECT_DOUBLE_EQ(operand, c.operand);
    EXPECT_EQ(opposite, c.opposite);
    EXPECT_EQ(height, c.height);
  }
}

TEST(MetricsKeys, RewritingForARenamedGlyph) {
  // The prefix, bar, operator and height survive a rename, but the operand is written again with
  // at most three decimals: 0.3333333 becomes 0.333, while 1.25 gets no padding. Names match as a
  // whole, so "=HH" stays, and so do plain numbers and text that does not parse.
  const std::pair<const char*, const char*> cases[] = {
      {"=H", "=N"},
      {"=|H", "=|N"},
      {"=H+20", "=N+20"},
      {"=H+20@300", "=N+20@300"},
      {"==H", "==N"},
      {"==|H*1.25", "==|N*1.25"},
      {"=H*0.3333333", "=N*0.333"},
      {"=H@300", "=N@300"},  // the height is kept
      {"=O", "=O"},          // another glyph
      {"=HH", "=HH"},
      {"=40", "=40"},
      {"nonsense", "nonsense"},
      {"", ""},
  };
  for (auto [key, expected] : cases)
    EXPECT_EQ(updateMetricKey(QString::fromUtf8(key), "H", "N"), QString::fromUtf8(expected)) << key;
  // The name is compared whole, not searched for as text: "=HH" does not contain H, and an empty
  // key contains no name.
  EXPECT_TRUE(containsName("=|H+3", "H"));
  EXPECT_FALSE(containsName("=HH", "H"));
  EXPECT_FALSE(containsName({}, "H"));
}

TEST(MetricsKeys, ATableRenamesEachKeyOnceWithoutChaining) {
  // B is both a new name and an old one. Applying the table repeatedly would turn "=A+5" into
  // "=C+5"; a single lookup per key stops at "=B+5".
  const QHash<QString, QString> renames{{"A", "B"}, {"B", "C"}};
  EXPECT_EQ(rewriteKey("=A+5", renames), "=B+5");
  EXPECT_EQ(rewriteKey("=B", renames), "=C");
  EXPECT_EQ(rewriteKey("=C", renames), "=C");
}

TEST(MetricsKeys, ApplyNeverGivesNaN) {
  // Division by zero is accepted by the parser and refused when applied. In floating point 100 / 0
  // is infinity rather than NaN, and so is infinity + 1 below, so an empty answer covers infinite
  // results too.
  auto k = parse("=H/0");
  ASSERT_TRUE(k);
  EXPECT_FALSE(apply(*k, 100));
  k = parse("=H*1.5");
  EXPECT_EQ(*apply(*k, 100), 150);
  EXPECT_FALSE(apply(*parse("=H+1"), std::numeric_limits<double>::infinity()));
}

// --- syncMetrics ---------------------------------------------------------------------------

VQGlyph* addGlyph(VQFont& font, const QString& name, double width = 600) {
  // Layers are made for the masters the font has at this moment, so a test with a second master
  // must add it before its vezozu. Ownership moves to the font; the returned pointer is for use
  // while the font keeps the glyph.
  auto g = std::make_unique<VQGlyph>(name);
  for (const auto& m : font.fontMasters()) {
    auto l = std::make_unique<VQLayer>();
    l->setWidth(width);
    g->setLayer(std::move(l), m->id());
  }
  return font.addGlyph(std::move(g));
}

// Neither lookup is checked: the name must already be in the font and the master index must exist.
VQLayer* layer(VQFont& font, const QString& name, int master = 0) {
  return font.glyphForName(name)->existingLayerForKey(font.fontMasterAtIndex(master)->id());
}

// A closed path from (x, y, type) triples.
std::unique_ptr<VQPath> path(std::initializer_list<std::tuple<double, double, uint8_t>> nodes) {
  auto p = std::make_unique<VQPath>();
  for (auto [x, y, t] : nodes) p->addNode(std::make_unique<VQNode>(QPointF(x, y), t));
  return p;
}

// An "O"-like shape whose curves bulge past their on-curve points, and a slanted stem: bounds
// from control points would differ from the true ones.
void drawShapes(VQFont& font) {
  // The handles of the first node are the last two entries, so the closing curve runs from (47,
  // 350) round to (300, 0). The shape spans x 47 to 560 at width 600, giving side bearings of 47
  // and 40.
  VQLayer* o = layer(font, "O");
  o->addPath(path({{300, 0, CURVE}, {470, 0, OFFCURVE}, {560, 160, OFFCURVE}, {560, 350, CURVE},
                   {560, 540, OFFCURVE}, {470, 700, OFFCURVE}, {300, 700, CURVE}, {130, 700, OFFCURVE},
                   {47, 540, OFFCURVE}, {47, 350, CURVE}, {47, 160, OFFCURVE}, {130, 0, OFFCURVE}}));
  VQLayer* v = layer(font, "V");
  // The slanted sides make a height matter. The bounds give 20 on both sides, but at height 350
  // the outer edges lie at x 160 and 500, so the bearings there are 160 and 140.
  v->setWidth(640);
  v->addPath(path({{20, 700, LINE}, {300, 0, LINE}, {380, 0, LINE}, {620, 700, LINE}, {540, 700, LINE},
                   {340, 120, LINE}, {100, 700, LINE}}));
}

// Nodes become [x, y, type] with the type as a number, because the Python script recognises
// handles by comparing it with 65.
QJsonArray outlineJson(const VQLayer* l) {
  QJsonArray paths;
  for (const auto& p : l->paths()) {
    QJsonArray nodes;
    for (const auto& n : p->nodes()) nodes.append(QJsonArray{n->position().x(), n->position().y(), int(n->type())});
    paths.append(nodes);
  }
  return paths;
}

// fontTools' reading of the same outline: bounds from BoundsPen, crossings at a height from
// bezierTools. Answers {"lsb", "rsb", "hl", "hr"} per glyph.
QJsonObject fontToolsMetrics(const QJsonObject& glyphs, int height) {
  // The script rotates the nodes to end on the first on-curve one, so the closing segment is drawn
  // with its handles. A path therefore needs an on-curve node, and curves need exactly two
  // handles. The height must cross every outline passed in, as min and max of an empty list raise
  // an error.
  const char* script = R"PY(
import json, sys
from fontTools.pens.boundsPen import BoundsPen
from fontTools.misc.bezierTools import curveLineIntersections, lineLineIntersections
data = json.loads(sys.argv[1]); h = float(sys.argv[2]); out = {}
for name, g in data.items():
    pen = BoundsPen(None); xs = []
    for nodes in g["paths"]:
        first = next(i for i, n in enumerate(nodes) if n[2] != 65)
        seq = nodes[first + 1:] + nodes[:first + 1]
        start = tuple(nodes[first][:2]); pen.moveTo(start); cur = start; buf = []
        for x, y, t in seq:
            if t == 65: buf.append((x, y)); continue
            if buf:
                pen.curveTo(*buf, (x, y)); seg = [cur] + buf + [(x, y)]
                xs += [p.pt[0] for p in curveLineIntersections(seg, ((-1e5, h), (1e5, h)))]
            else:
                pen.lineTo((x, y))
                if (cur[1] - h) * (y - h) <= 0 and cur[1] != y:
                    xs += [p.pt[0] for p in lineLineIntersections(cur, (x, y), (-1e5, h), (1e5, h))]
            cur = (x, y); buf = []
        pen.closePath()
    xmin, ymin, xmax, ymax = pen.bounds
    out[name] = {"lsb": xmin, "rsb": g["width"] - xmax, "hl": min(xs), "hr": g["width"] - max(xs)}
print(json.dumps(out))
)PY";
  QProcess p;
  // The arguments reach Python without a shell, so the script and the JSON need no quoting. With
  // -c, argv[1] is the JSON and argv[2] the height.
  p.start("/usr/bin/python3", {"-c", script, QString::fromUtf8(QJsonDocument(glyphs).toJson(QJsonDocument::Compact)),
                               QString::number(height)});
  p.waitForFinished(60000);
  // This does not stop the test. A failed script prints no JSON, so the answer is an empty object,
  // which the caller asserts against.
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST(MetricsKeys, SideBearingsAfterSyncEqualFontToolsBoundsOfTheReferencedGlyph) {
  VQFont font;
  for (const char* n : {"O", "V", "a", "b", "c", "d", "e", "f", "g"}) addGlyph(font, n);
  // Has to come before the loop below, which copies the path of V.
  drawShapes(font);
  // Each follower gets a copy of V's outline shifted away, so its own bounds matter.
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) {
    VQLayer* l = layer(font, n);
    l->addPath(layer(font, "V")->paths()[0]->copy());
    // Shifted by 77.5 at width 900, a follower starts with bearings 97.5 and 202.5. No row below
    // expects these, so a layer the sync missed would fail.
    for (const auto& node : l->paths()[0]->nodes()) node->setPosition(node->position() + QPointF(77.5, 0));
    l->setWidth(900);
  }
  struct Case {
    const char* glyph;
    const char* left;
    const char* right;
  };
  // With O at 47 and 40, b should get 67 and 24.5, c the swapped 40 and 47, and d 70.5 and 20. For
  // e and f the distance is measured at the given height on both the follower and the referenced
  // glyph; g takes its numbers as they are, negative included.
  const Case cases[] = {
      {"a", "=O", "=O"},
      {"b", "=O+20", "=O-15.5"},
      {"c", "=|O", "=|O"},
      {"d", "=O*1.5", "=O/2"},
      {"e", "=O@200", "=O+10@200"},
      {"f", "=V@350", "=V@350"},
      {"g", "=30", "=-12"},
  };
  for (const Case& c : cases) {
    font.glyphForName(c.glyph)->setLeftMetricsKey(c.left);
    font.glyphForName(c.glyph)->setRightMetricsKey(c.right);
  }
  std::vector<VQLayer*> all;
  for (const Case& c : cases) all.push_back(layer(font, c.glyph));
  const SyncResult r = syncMetrics(all);
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.cycles.isEmpty());

  // Measured after the sync from the outlines themselves, O and V included, so the check does not
  // rely on any bearing computed by the model.
  QJsonObject glyphs;
  for (const char* n : {"O", "V", "a", "b", "c", "d", "e", "f", "g"})
    glyphs[n] = QJsonObject{{"paths", outlineJson(layer(font, n))}, {"width", layer(font, n)->width()}};
  // The height affects only "hl" and "hr"; "lsb" and "rsb" come from the bounds, so this run
  // serves all rows but f.
  const QJsonObject ft200 = fontToolsMetrics(glyphs, 200);
  const QJsonObject ft350 = fontToolsMetrics(glyphs, 350);
  ASSERT_FALSE(ft200.isEmpty());
  auto v = [](const QJsonObject& o, const char* g, const char* k) { return o[g].toObject()[k].toDouble(); };
  const double eps = 1e-6;
  // The true bounds of O lie past its on-curve points' and within its handles'.
  EXPECT_LT(v(ft200, "O", "lsb"), 47 + 20);
  EXPECT_NEAR(v(ft200, "a", "lsb"), v(ft200, "O", "lsb"), eps);
  EXPECT_NEAR(v(ft200, "a", "rsb"), v(ft200, "O", "rsb"), eps);
  EXPECT_NEAR(v(ft200, "b", "lsb"), v(ft200, "O", "lsb") + 20, eps);
  EXPECT_NEAR(v(ft200, "b", "rsb"), v(ft200, "O", "rsb") - 15.5, eps);
  EXPECT_NEAR(v(ft200, "c", "lsb"), v(ft200, "O", "rsb"), eps);
  EXPECT_NEAR(v(ft200, "c", "rsb"), v(ft200, "O", "lsb"), eps);
  EXPECT_NEAR(v(ft200, "d", "lsb"), v(ft200, "O", "lsb") * 1.5, eps);
  EXPECT_NEAR(v(ft200, "d", "rsb"), v(ft200, "O", "rsb") / 2, eps);
  // bezierTools finds curve crossings to about 1e-4 (the exact crossing of O at 200 is
  // 66.698452972155, which ours gives); lines are exact.
  EXPECT_NEAR(v(ft200, "e", "hl"), v(ft200, "O", "hl"), 1e-3);
  EXPECT_NEAR(v(ft200, "e", "hr"), v(ft200, "O", "hr") + 10, 1e-3);
  EXPECT_NEAR(v(ft350, "f", "hl"), v(ft350, "V", "hl"), eps);
  EXPECT_NEAR(v(ft350, "f", "hr"), v(ft350, "V", "hr"), eps);
  EXPECT_NEAR(v(ft200, "g", "lsb"), 30, eps);
  EXPECT_NEAR(v(ft200, "g", "rsb"), -12, eps);
}

TEST(MetricsKeys, ChainsResolveInOrderAndCyclesChangeNothing) {
  VQFont font;
  for (const char* n : {"A", "B", "C", "x", "y", "z"}) addGlyph(font, n);
  for (const char* n : {"A", "B", "C", "x", "y", "z"})
    layer(font, n)->addPath(path({{100, 0, LINE}, {200, 0, LINE}, {200, 100, LINE}}));
  layer(font, "A")->setWidth(260);  // RSB 60
  // B and C start with a right side bearing of 400. In order, B becomes 61 and C 62, giving widths
  // 261 and 262; taking C before B would give it 401 and a width of 601.
  font.glyphForName("C")->setRightMetricsKey("=B+1");
  font.glyphForName("B")->setRightMetricsKey("=A+1");
  // Only C is synced; B is brought in line first.
  syncMetrics(layer(font, "C"));
  EXPECT_DOUBLE_EQ(layer(font, "B")->width(), 261);
  EXPECT_DOUBLE_EQ(layer(font, "C")->width(), 262);

  // Two kinds of cycle: x and y refer to each other, z to itself. Only x and z are passed to the
  // sync, yet y must be reported as well.
  font.glyphForName("x")->setWidthMetricsKey("=y");
  font.glyphForName("y")->setWidthMetricsKey("=x");
  font.glyphForName("z")->setWidthMetricsKey("=z");
  // Differs from the 600 of y, so a width copied either way round the cycle would show.
  layer(font, "x")->setWidth(111);
  const SyncResult r = syncMetrics({layer(font, "x"), layer(font, "z")});
  EXPECT_FALSE(r.changed);
  EXPECT_TRUE(r.cycles.contains("x"));
  EXPECT_TRUE(r.cycles.contains("y"));
  EXPECT_TRUE(r.cycles.contains("z"));
  EXPECT_DOUBLE_EQ(layer(font, "x")->width(), 111);
}

TEST(MetricsKeys, ALongChainEndsWithoutRecursion) {
  VQFont font;
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    // The starting widths already agree with the keys: g0 is 100 and each link adds 1, so g9999
    // must still be 10099 at the end. A link resolved wrongly would shift the widths after it.
    VQGlyph* g = addGlyph(font, QStringLiteral("g%1").arg(i), 100 + i);
    if (i > 0) g->setWidthMetricsKey(QStringLiteral("=g%1+1").arg(i - 1));
    g->setUndoManager(nullptr);
  }
  font.glyphAtIndex(0)->setWidthMetricsKey("=H/0");  // no such glyph: ignored
  // Only the last glyph is passed, so the sync has to follow 9,999 links down to g0 by itself.
  syncMetrics(layer(font, QStringLiteral("g%1").arg(n - 1)));
  EXPECT_DOUBLE_EQ(layer(font, QStringLiteral("g%1").arg(n - 1))->width(), 100 + n - 1);
  EXPECT_DOUBLE_EQ(layer(font, "g1")->width(), 101);
  EXPECT_DOUBLE_EQ(layer(font, "g5000")->width(), 5100);
}

TEST(MetricsKeys, LayerKeysComeFirstAndEachGlyphIsOneUndoStep) {
  VQFont font;
  auto m2 = std::make_unique<VQFontMaster>();
  // Added before the vezozu, so that addGlyph gives them a layer for this master too.
  font.addFontMaster(std::move(m2));
  for (const char* n : {"H", "n"}) addGlyph(font, n);
  for (int m = 0; m < 2; ++m) {
    layer(font, "H", m)->addPath(path({{50, 0, LINE}, {450, 0, LINE}, {450, 700, LINE}}));
    layer(font, "n", m)->addPath(path({{80, 0, LINE}, {400, 0, LINE}, {400, 500, LINE}}));
    layer(font, "n", m)->addAnchor(std::make_unique<VQAnchor>("top", QPointF(240, 500)));
  }
  VQGlyph* n = font.glyphForName("n");
  n->setLeftMetricsKey("=H");
  // This layer's own key wins over the glyph's "=H". The first master moves n from 80 to 50, the
  // second from 80 to 60.
  layer(font, "n", 1)->setLeftMetricsKey("=H+10");
  // Drops whatever the setup registered, so the count of undo levels below is that of the sync
  // alone.
  n->undoManager()->removeAllActions();
  syncMetrics({layer(font, "n", 0), layer(font, "n", 1)});
  EXPECT_DOUBLE_EQ(layer(font, "n", 0)->paths()[0]->nodes()[0]->position().x(), 50);
  EXPECT_DOUBLE_EQ(layer(font, "n", 1)->paths()[0]->nodes()[0]->position().x(), 60);
  // The anchor moves with the outline by -20, from 240 to 220, and the width shrinks by the same
  // 20, which keeps the right side bearing at 200.
  EXPECT_DOUBLE_EQ(layer(font, "n", 1)->anchorForName("top")->position().x(), 220);
  EXPECT_DOUBLE_EQ(layer(font, "n", 1)->width(), 580);  // the right side bearing is kept
  EXPECT_EQ(n->undoManager()->levelsOfUndo(), 1u);
  EXPECT_EQ(n->undoManager()->undoActionName(), "Update Metrics");
  // One undo must bring back both layers, with outline, anchor and width together.
  n->undoManager()->undo();
  EXPECT_DOUBLE_EQ(layer(font, "n", 0)->paths()[0]->nodes()[0]->position().x(), 80);
  EXPECT_DOUBLE_EQ(layer(font, "n", 1)->anchorForName("top")->position().x(), 240);
  EXPECT_DOUBLE_EQ(layer(font, "n", 1)->width(), 600);
}

}  // namespace
