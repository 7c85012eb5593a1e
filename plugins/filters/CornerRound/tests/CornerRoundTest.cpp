// The corner-round filter: its documented cases on a square, arcs checked by geometry, odd
// outlines, the export parameter, and the dialog run through key and mouse events (preview, OK as
// one undo step per glyph, Cancel putting back exactly what was there).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <thread>

#include "core/filters/VQFilterCalls.h"
#include "core/geometry/VQGeometry.h"
#include "core/model/VQFont.h"
#include "core/plugin/VQHostProtocols.h"
#include "plugins/filters/CornerRound/MorvaneFilterCornerRound.h"

namespace {

using Outline = std::vector<std::tuple<double, double, char, bool>>;  // x, y, L/C/o, smooth

// Gives every node the type LINE, so callers get straight sides only; a test that needs curves
// builds its nodes itself or changes a type afterwards.
std::unique_ptr<VQPath> pathOf(const std::vector<QPointF>& points, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  p->setClosedRaw(closed);
  for (QPointF q : points) p->appendNodeRaw(std::make_unique<VQNode>(q, LINE));
  return p;
}

// The points run counterclockwise with y upwards, so all four corners are left turns. The sign of
// the radius chooses between left and right turns when the selection is not checked, so the tests
// depend on this direction.
std::unique_ptr<VQLayer> squareLayer() {
  auto l = std::make_unique<VQLayer>();
  l->addPath(pathOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  return l;
}

// Whatever is not off-curve, curve or line comes out as 'Q'.
char letter(uint8_t t) { return t == OFFCURVE ? 'o' : t == CURVE ? 'C' : t == LINE ? 'L' : 'Q'; }

// Serves as the failure message and as a snapshot to compare before and after. std::to_string
// prints six decimals, so a shift below about 1e-6 does not show in such a comparison.
std::string describe(const VQPath& p) {
  std::string s;
  for (const auto& n : p.nodes())
    s += "(" + std::to_string(n->position().x()) + "," + std::to_string(n->position().y()) + " " + letter(n->type()) +
         (n->isSmooth() ? " S" : "") + ") ";
  return s;
}

// Compares node by node from index 0, so the outline's start node is part of the expectation. The
// ASSERT keeps the loop from reading past the shorter list; it leaves only this function, and the
// calling test goes on.
void expectNodes(const VQPath& p, const Outline& want) {
  ASSERT_EQ(p.countOfNodes(), want.size()) << describe(p);
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& [x, y, t, smooth] = want[i];
    const VQNode* n = p.nodes()[i].get();
    EXPECT_NEAR(n->position().x(), x, 2e-4) << i << ": " << describe(p);
    EXPECT_NEAR(n->position().y(), y, 2e-4) << i << ": " << describe(p);
    EXPECT_EQ(letter(n->type()), t) << i << ": " << describe(p);
    EXPECT_EQ(n->isSmooth(), smooth) << i << ": " << describe(p);
  }
}

// The square of the documented cases with its corner values replaced: cut c, handle a (and their
// far-side values 100 − c, 100 − a).
Outline roundedSquare(double c, double a) {
  // Each corner becomes four nodes: a line node at the cut, two handles and a curve node. At (0,0)
  // with c = 15 and a = 5.25 that is (0,15), (0,5.25), (5.25,0), (15,0). A handle's value is its
  // distance from the corner, not its length, which is c − a = 9.75. The second handle of each arc
  // is expected to carry the smooth flag, the first not.
  const double C = 100 - c, A = 100 - a;
  return {{0, c, 'L', true},   {0, a, 'o', false},   {a, 0, 'o', true},   {c, 0, 'C', true},
          {C, 0, 'L', true},   {A, 0, 'o', false},   {100, a, 'o', true}, {100, c, 'C', true},
          {100, C, 'L', true}, {100, A, 'o', false}, {A, 100, 'o', true}, {C, 100, 'C', true},
          {c, 100, 'L', true}, {a, 100, 'o', false}, {0, A, 'o', true},   {0, C, 'C', true}};
}

// Rounding can push the cosine of two parallel vectors slightly past 1, where acos gives NaN,
// hence the clamp. Both vectors must have a length, as the lengths are the divisor.
double angleBetween(QPointF a, QPointF b) {
  const double c = (a.x() * b.x() + a.y() * b.y()) / (std::hypot(a.x(), a.y()) * std::hypot(b.x(), b.y()));
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / M_PI;
}

bool allFinite(const VQLayer& l) {
  for (const auto& p : l.paths())
    for (const auto& n : p->nodes())
      if (!std::isfinite(n->position().x()) || !std::isfinite(n->position().y())) return false;
  return true;
}

}  // namespace

// Each row rounds a fresh square and compares the whole outline. The thin rectangle after the loop
// adds sides too short for two full cuts.
TEST(CornerRound, TheDocumentedSquareCases) {
  struct Row {
    const char* name;
    double radius;
    bool visual, grid, selectAll;
    Outline want;
  };
  const Outline untouched = {{0, 0, 'L', false}, {100, 0, 'L', false}, {100, 100, 'L', false}, {0, 100, 'L', false}};
  // With visual correction the cut equals the radius and the handle sits at 0.35 of it: 0.35 × 15
  // = 5.25. Without it the cut is 1.02 × 15 = 15.3 and the handle 0.42 × 15.3 = 6.426. At radius
  // 60 two cuts would need 120 of a 100 side, so both stop at 50, handles go to 0.35 × 50 = 17.5,
  // and one shared node per side leaves 12 nodes instead of 16. The first node of that outline is
  // expected at 18, although the grid is off.
  const std::vector<Row> rows = {
      {"radius 15", 15, true, false, false, roundedSquare(15, 5.25)},
      {"on the grid", 15, true, true, false, roundedSquare(15, 6)},
      {"without visual correction", 15, false, false, false, roundedSquare(15.3, 6.426)},
      {"negative radius, left turns", -15, true, false, false, untouched},
      {"negative radius, selected", -15, true, false, true, roundedSquare(15, 5.25)},
      {"too small a radius", 0.05, true, false, false, untouched},
      {"radius 60: sides shared at their middles", 60, true, false, false,
       {{0, 18, 'o', false}, {17.5, 0, 'o', false}, {50, 0, 'C', true}, {82.5, 0, 'o', false},
        {100, 17.5, 'o', false}, {100, 50, 'C', true}, {100, 82.5, 'o', false}, {82.5, 100, 'o', false},
        {50, 100, 'C', true}, {17.5, 100, 'o', false}, {0, 82.5, 'o', true}, {0, 50, 'C', true}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Rounding changes the path in place, so every row needs its own square.
    auto l = squareLayer();
    if (r.selectAll)
      for (const auto& n : l->pathAtIndex(0)->nodes()) l->addSelection(n.get());
    // The same flag that selected the nodes turns on the selection check. With it on, the sign of
    // the radius no longer rules a corner out: −15 rounds the selected left turns just as 15 does.
    MorvaneFilterCornerRound::roundLayer(l.get(), r.radius, r.selectAll, r.visual, r.grid);
    expectNodes(*l->pathAtIndex(0), r.want);
  }
  // The thin rectangle: short sides split at 5; consumed ends give the handles (100,1.75), (0,2).
  auto l = std::make_unique<VQLayer>();
  // Only the two short sides are shared, which gives 14 nodes. Their handles follow the halved
  // cut, 0.35 × 5 = 1.75, while the long sides keep the cut of 15 and the handle at 5.25.
  l->addPath(pathOf({{0, 0}, {100, 0}, {100, 10}, {0, 10}}));
  MorvaneFilterCornerRound::roundLayer(l.get(), 15, false, true, false);
  expectNodes(*l->pathAtIndex(0),
              {{0, 2, 'o', false}, {5.25, 0, 'o', true}, {15, 0, 'C', true}, {85, 0, 'L', true}, {94.75, 0, 'o', false},
               {100, 1.75, 'o', false}, {100, 5, 'C', true}, {100, 8.25, 'o', false}, {94.75, 10, 'o', true},
               {85, 10, 'C', true}, {15, 10, 'L', true}, {5.25, 10, 'o', false}, {0, 8.25, 'o', true}, {0, 5, 'C', true}});
}

// Checks geometry instead of fixed coordinates, for nine angles from 30 to 150 degrees in both
// modes. The corner under test lies at the origin, so a point's direction from the origin tells
// directly which side it is on or whether it is inside the wedge.
TEST(CornerRound, ArcsLeaveTheSidesTangentiallyAndStayBetweenThem) {
  // A wedge with a corner of each angle at the origin: in along +x towards it, out at the angle.
  for (bool visual : {true, false}) {
    for (double angle = 30; angle <= 150; angle += 15) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << (visual ? " visual" : ""));
      const double rad = angle * M_PI / 180;
      const QPointF out(400 * std::cos(rad), 400 * std::sin(rad));
      // A parallelogram walked (1000,0) → (0,0) → out → …: every corner turns right, so a
      // negative radius rounds them; the other sides lie far from the corner at the origin.
      const QPointF far = out * 2.5;
      auto l = std::make_unique<VQLayer>();
      // The sides are 1000 long, far more than the cuts at their two ends need, so no side is
      // shared and each arc keeps its own end nodes.
      l->addPath(pathOf({{1000, 0}, {0, 0}, far, far + QPointF(1000, 0)}));
      MorvaneFilterCornerRound::roundLayer(l.get(), -20, false, visual, false);
      const VQPath& p = *l->pathAtIndex(0);
      // Find the arc: on-curve, off, off, on-curve with both ends on the sides near the corner.
      bool found = false;
      for (long i = 0; i < long(p.countOfNodes()); ++i) {
        const VQNode* a = p.nodeAtIndex(i);
        // An arc starts at an on-curve node followed by a handle. The reads up to i + 3 rely on
        // nodeAtIndex continuing from the start of the closed path, since an arc can span its end.
        if (a->type() == OFFCURVE || p.nodeAtIndex(i + 1)->type() != OFFCURVE) continue;
        const QPointF p0 = a->position(), p1 = p.nodeAtIndex(i + 1)->position(), p2 = p.nodeAtIndex(i + 2)->position(),
                      p3 = p.nodeAtIndex(i + 3)->position();
        // Leaves out the arcs of the other three corners. The nearest of them comes at 150
        // degrees, where the opposite corner is at about (134, 500), some 518 from the origin.
        if (std::hypot(p0.x(), p0.y()) > 300 || std::hypot(p3.x(), p3.y()) > 300) continue;
        found = true;
        // Each end lies on a side and its handle points along that side, towards the corner.
        auto onSide = [&](QPointF end, QPointF handle) {
          const QPointF dir = -end;  // towards the corner
          EXPECT_LT(angleBetween(handle - end, dir), 0.1);
          // Seen from the origin, a point on the incoming side has the angle 0 and one on the
          // outgoing side has the wedge's own angle; anything else is off both sides.
          const double sideAngle = std::atan2(end.y(), end.x()) * 180 / M_PI;
          EXPECT_TRUE(std::fabs(sideAngle) < 1e-6 || std::fabs(sideAngle - angle) < 1e-6) << sideAngle;
        };
        onSide(p0, p1);
        // The arguments are swapped for the far end because its own handle is p2, the one before
        // it.
        onSide(p3, p2);
        // The arc stays inside the wedge.
        for (int k = 1; k < 20; ++k) {
          const VQPoint s = VQPointAtTime({p0.x(), p0.y()}, {p1.x(), p1.y()}, {p2.x(), p2.y()}, {p3.x(), p3.y()}, k / 20.0);
          const double at = std::atan2(s.y, s.x) * 180 / M_PI;
          EXPECT_GE(at, -1e-6);
          EXPECT_LE(at, angle + 1e-6);
        }
      }
      // All the geometry checks sit behind the search, so without this line a corner left sharp
      // would pass unnoticed.
      EXPECT_TRUE(found) << describe(p);
    }
  }
}

// Two cuts of 40.8 fit on a side of 100, so the arc is a full one. Its handles are 0.58 of the cut
// long, a little more than a circle needs, which puts the arc's middle about 1.5% outside the
// circle; the tolerance of 2% leaves room for that.
TEST(CornerRound, ARightAngleWithoutCorrectionIsCloseToACircle) {
  auto l = squareLayer();
  MorvaneFilterCornerRound::roundLayer(l.get(), 40, false, false, false);
  const VQPath& p = *l->pathAtIndex(0);
  // The arc at (100,0): from (100 − d, 0) to (100, d), a circle of radius 1.02 r tangent to both.
  const double R = 40 * 1.02;
  // R from both sides: with R = 40.8 the centre is (59.2, 40.8), and the circle touches y = 0 at x
  // = 59.2 and x = 100 at y = 40.8.
  const VQPoint centre{100 - R, R};
  int arcs = 0;
  for (long i = 0; i < long(p.countOfNodes()); ++i) {
    if (p.nodeAtIndex(i)->type() == OFFCURVE || p.nodeAtIndex(i + 1)->type() != OFFCURVE) continue;
    const QPointF a = p.nodeAtIndex(i)->position();
    // Of the four arcs only the one at (100,0) starts on the bottom side, at (59.2, 0); the others
    // start at x = 0, x = 100 and y = 100.
    if (!(a.x() > 50 && a.y() < 1)) continue;
    ++arcs;
    VQPoint c[4];
    for (int k = 0; k < 4; ++k) c[k] = {p.nodeAtIndex(i + k)->position().x(), p.nodeAtIndex(i + k)->position().y()};
    for (int k = 0; k <= 20; ++k) {
      const VQPoint s = VQPointAtTime(c[0], c[1], c[2], c[3], k / 20.0);
      EXPECT_NEAR(std::hypot(s.x - centre.x, s.y - centre.y), R, 0.02 * R) << k;
    }
  }
  EXPECT_EQ(arcs, 1);
}

// Cutting a curve must leave the remaining piece and the new arc on one tangent. The test looks
// for the on-curve nodes where the two meet and compares the directions in and out.
TEST(CornerRound, CurvedSidesAreCutAlongTheCurveWithTheHandleOnItsTangent) {
  // A corner between a straight incoming side and an outgoing curve, and one the other way round.
  auto l = std::make_unique<VQLayer>();
  auto p = std::make_unique<VQPath>();
  const std::vector<std::pair<QPointF, uint8_t>> nodes = {
      {{0, 0}, LINE}, {{200, 0}, LINE}, {{240, 60}, OFFCURVE}, {{240, 140}, OFFCURVE}, {{200, 200}, CURVE},
      {{0, 200}, LINE}};
  for (auto [q, t] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(q, t));
  l->addPath(std::move(p));
  // The grid stays off, since moving points to whole units could turn a handle away from the
  // tangent by more than the 0.1 degrees allowed.
  MorvaneFilterCornerRound::roundLayer(l.get(), 20, false, true, false);
  const VQPath& r = *l->pathAtIndex(0);
  ASSERT_TRUE(allFinite(*l));
  // Every new smooth on-curve node between two handles continues straight through.
  int smoothCurveJoins = 0;
  for (long i = 0; i < long(r.countOfNodes()); ++i) {
    const VQNode* n = r.nodeAtIndex(i);
    if (n->type() == OFFCURVE || !n->isSmooth()) continue;
    // A join between an arc and a straight side has a handle on one side only and is skipped here.
    if (r.nodeAtIndex(i - 1)->type() != OFFCURVE || r.nodeAtIndex(i + 1)->type() != OFFCURVE) continue;
    ++smoothCurveJoins;
    const QPointF in = n->position() - r.nodeAtIndex(i - 1)->position();
    const QPointF out = r.nodeAtIndex(i + 1)->position() - n->position();
    EXPECT_LT(angleBetween(in, out), 0.1) << i << " " << describe(r);
  }
  // The one curve is cut at both ends, near (200,0) and near (200,200), and each cut leaves a
  // join. The count also keeps the loop from passing without having compared anything.
  EXPECT_GE(smoothCurveJoins, 2) << describe(r);
}

TEST(CornerRound, OddOutlinesNeitherCrashNorGoNonFinite) {
  // This is 2^63, the value winkel returns when there is no corner, used here as an ordinary
  // coordinate.
  const double big = 9223372036854775808.0;
  const std::vector<std::vector<QPointF>> shapes = {
      {{0, 0}, {0, 0}, {0, 0}},                              // coincident
      {{0, 0}, {100, 0}, {100, 0}, {100, 100}},              // a doubled node
      {{0, 0}, {big, 0}, {big, big}, {0, big}},              // the no-value sentinel
      {{0, 0}, {NAN, 0}, {100, 100}},                        // not a number
      {{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 1e300}},      // huge
      {{0, 0}, {100, 100}, {100, 0}, {0, 100}},              // crossing itself
      {{0, 0}, {100, 0}, {0.0001, 0.0001}},                  // a hairline spike
  };
  for (const auto& shape : shapes) {
    // Covers left turns, right turns and a radius far beyond the sides of the ordinary shapes.
    for (double r : {15.0, -15.0, 1e6}) {
      auto l = std::make_unique<VQLayer>();
      l->addPath(pathOf(shape));
      // The shape with a NAN in it cannot come out finite, so for that one it is enough that the
      // calls return.
      const bool wasFinite = allFinite(*l);
      MorvaneFilterCornerRound::roundLayer(l.get(), r, false, true, true);
      // Runs on the result of the first call, so this pass meets arcs, handles and short leftover
      // sides, with the other settings.
      MorvaneFilterCornerRound::roundLayer(l.get(), r, false, false, false);
      if (wasFinite) EXPECT_TRUE(allFinite(*l)) << describe(*l->pathAtIndex(0));
    }
  }
  // A curve corner whose incoming curve starts within 0.1 of it stays sharp, whole.
  auto l = std::make_unique<VQLayer>();
  auto p = std::make_unique<VQPath>();
  const std::vector<std::pair<QPointF, uint8_t>> nodes = {
      {{100, 0}, LINE}, {{100.05, 0}, OFFCURVE}, {{100.05, 0.05}, OFFCURVE}, {{100, 0.05}, CURVE}, {{100, 100}, LINE},
      {{0, 100}, LINE}};
  for (auto [q, t] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(q, t));
  l->addPath(std::move(p));
  const std::string before = describe(*l->pathAtIndex(0));
  // Calls the single-corner function directly, so no other corner can change and the whole outline
  // can be compared. Node 3 ends a curve that begins at (100,0), only 0.05 away.
  MorvaneFilterCornerRound::macheEckeAtNode(l->pathAtIndex(0)->nodeAtIndex(3), 15, false, true, false);
  EXPECT_EQ(describe(*l->pathAtIndex(0)), before);
  // A quadratic corner stays sharp too.
  auto q = std::make_unique<VQLayer>();
  auto qp = pathOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  qp->nodeAtIndex(1)->setType(QCURVE);
  q->addPath(std::move(qp));
  const std::string qBefore = describe(*q->pathAtIndex(0));
  MorvaneFilterCornerRound::macheEckeAtNode(q->pathAtIndex(0)->nodeAtIndex(1), 15, false, true, false);
  EXPECT_EQ(describe(*q->pathAtIndex(0)), qBefore);
}

TEST(CornerRound, ParameterStringsAndTheirReading) {
  MorvaneFilterCornerRound f;
  struct Row {
    const char* text;
    bool applies;
    double radius;
    bool visual;
  };
  // The flag depends on how many parts the text splits into. "CornerRound;15" has no third part
  // and turns the correction on; "CornerRound;15;" has an empty third part and turns it off, as
  // does a glyph list in that place. A radius that is no number or overflows, such as 1e999, reads
  // as 0 and still counts as a parameter.
  const Row rows[] = {{"CornerRound;15;1;", true, 15, true},   {"CornerRound;15;", true, 15, false},
                      {"CornerRound;15", true, 15, true},      {"CornerRound;15;1;include:a b", true, 15, true},
                      {"CornerRound;15;include:a", true, 15, false}, {"CornerRound", false, 0, false},
                      {"CornerRound;abc;1", true, 0, true},    {"CornerRound;1e999;1", true, 0, true}};
  for (const Row& r : rows) {
    QVariantList args;
    for (const QString& s : QString::fromLatin1(r.text).split(';')) args << s;
    // Differs from every radius in the table, so a call that reports success without setting it is
    // caught.
    double radius = -1;
    bool visual = false;
    EXPECT_EQ(MorvaneFilterCornerRound::parseArguments(args, &radius, &visual), r.applies) << r.text;
    if (!r.applies) continue;
    EXPECT_EQ(radius, r.radius) << r.text;
    EXPECT_EQ(visual, r.visual) << r.text;
  }
  // Written back: one decimal, ".0" dropped; 0.96 is written as 1.
  f.setVisualCorrect(false);
  f.processLayer(squareLayer().get(), {"CornerRound", "10", ""});
  // The closing semicolon carries meaning: read back, "CornerRound;10;" has the correction off,
  // while "CornerRound;10" would turn it on. processLayer stores the arguments it was given, and
  // customParameterString writes from that state.
  EXPECT_EQ(f.customParameterString(), "CornerRound;10;");
  f.processLayer(squareLayer().get(), {"CornerRound", "0.96", ""});
  EXPECT_EQ(f.customParameterString(), "CornerRound;1;");
  f.processLayer(squareLayer().get(), {"CornerRound", "12.5", "1"});
  EXPECT_EQ(f.customParameterString(), "CornerRound;12.5;1;");
}

TEST(CornerRound, ExportRoundsTheListedExportingVezozuOfTheFirstMaster) {
  VQFont font;
  const QString master = font.fontMasterAtIndex(0)->id();
  for (const char* name : {"a", "b", "c", "hidden"}) {
    VQGlyph* g = font.addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(name)));
    g->layerForKey(master)->addPath(pathOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    if (QString::fromLatin1(name) == "hidden") g->setExport(false);
  }
  // A sharp square has 4 nodes, so more than 4 means that at least one corner was rounded.
  auto rounded = [&](const char* name) { return font.glyphForName(QString::fromLatin1(name))->layerForKey(master)->pathAtIndex(0)->countOfNodes() > 4; };
  MorvaneFilterCornerRound f;
  QVariantList args;
  for (const QString& s : QStringLiteral("CornerRound;15;1;include:a hidden").split(';')) args << s;
  f.processFont(&font, args);
  EXPECT_TRUE(rounded("a"));
  EXPECT_FALSE(rounded("b"));
  EXPECT_FALSE(rounded("hidden"));  // named, but it does not export
  args.clear();
  for (const QString& s : QStringLiteral("CornerRound;15;exclude:a").split(';')) args << s;
  // The second run works on the same font, so "a" is already rounded from the first run and says
  // nothing here; "b" and "c" were still sharp until now.
  f.processFont(&font, args);
  EXPECT_TRUE(rounded("b"));
  EXPECT_TRUE(rounded("c"));
}

// --- the dialog -------------------------------------------------------------------------------

namespace {

// The tab a filter runs from: a window holding a widget, and the layers the test hands over.
class FakeTab : public VQGlyphViewControllerProtocol {
 public:
  explicit FakeTab(std::shared_ptr<VQFont> font) : font_(std::move(font)) {
    window_.resize(300, 200);
    // The window is the parent and deletes the widget, so content_ is valid as long as the tab is.
    content_ = new QWidget(&window_);
    content_->setFocusPolicy(Qt::StrongFocus);
  }
  QWidget* contentView() const override { return content_; }
  quint64 masterIndex() const override { return 0; }
  void setMasterIndex(quint64) override {}
  QList<VQLayer*> allLayers() const override { return layers; }
  QList<VQLayer*> selectedLayers() const override { return layers; }
  std::shared_ptr<VQFont> representedObject() const override { return font_; }
  // QList::value gives a null pointer for an empty list, where indexing would not be allowed.
  VQLayer* activeLayer() const override { return layers.value(0); }
  VQLayer* shadowLayer() const override { return nullptr; }
  void setShadowLayer(VQLayer*) override {}
  double scale() const override { return 1; }
  void setScale(double) override {}
  QWidget window_;
  QWidget* content_;
  // Plain pointers into the font's glyphs; the tab's shared font_ keeps them alive.
  QList<VQLayer*> layers;

 private:
  std::shared_ptr<VQFont> font_;
};

// Runs `act` once the filter's dialog is up, with the dialog.
void whenDialogShows(std::function<void(QWidget*)> act) {
  // The filter call does not return until its dialog closes, so the action has to be queued before
  // it and run from the dialog's own event loop. The shared pointer lets the function outlive this
  // call while timers still refer to it.
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [act, attempt](int left) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      act(modal);
      return;
    }
    if (left > 0) QTimer::singleShot(10, [attempt, left] { (*attempt)(left - 1); });
  };
  // 500 further tries at 10 ms apart wait about five seconds for a dialog; after that the action
  // is dropped and does not run.
  QTimer::singleShot(0, [attempt] { (*attempt)(500); });
}

QPushButton* button(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  return box ? box->button(which) : nullptr;
}

// A font with two square glyphs shown in a tab. The font must be declared before the tab, because
// members are initialised in that order and the tab takes a copy of the pointer.
struct DialogFixture {
  std::shared_ptr<VQFont> font = std::make_shared<VQFont>();
  FakeTab tab{font};
  std::vector<VQGlyph*> vezozu;
  QString master;
  DialogFixture() {
    master = font->fontMasterAtIndex(0)->id();
    // Clears any stored radius, so the dialog opens with its default of 15.
    font->fontMasterAtIndex(0)->setUserData(QVariant(), QStringLiteral("VQCornerRadius"));
    for (const char* name : {"a", "b"}) {
      VQGlyph* g = font->addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(name)));
      g->layerForKey(master)->addPath(pathOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
      auto hint = std::make_unique<VQHint>();
      // Path 0, node 2, which is the corner (100,100). Rounding renumbers the nodes, so the tests
      // can see whether the hint follows.
      hint->setValue(QStringLiteral("origin"), QStringLiteral("{0, 2}"));
      g->layerForKey(master)->addHint(std::move(hint));
      // Drops the steps recorded while building the glyph, so the levels counted later come from
      // the filter alone.
      g->undoManager()->removeAllActions();
      vezozu.push_back(g);
      tab.layers << g->layerForKey(master);
    }
    tab.window_.show();
    tab.content_->setFocus();
  }
};

}  // namespace

TEST(CornerRoundDialog, TypedRadiusPreviewsAndOkIsOneNamedUndoStepPerGlyph) {
  DialogFixture fx;
  MorvaneFilterCornerRound filter;
  filter.setController(&fx.tab);
  VQLayer* a = fx.tab.layers[0];
  // Kept only to compare identity: undo has to bring back this very object, not an equal copy.
  VQPath* originalPath = a->pathAtIndex(0);
  size_t previewNodes = 0;
  whenDialogShows([&](QWidget* dialog) {
    QLineEdit* field = dialog->findChild<QLineEdit*>(QStringLiteral("radiusField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "15");  // no stored radius: 15
    field->selectAll();
    QTest::keyClicks(field, "30");
    QTest::keyClick(field, Qt::Key_Return);
    // Lets the event loop run, so the preview is in place before the nodes are counted.
    QTest::qWait(20);
    previewNodes = a->pathAtIndex(0)->countOfNodes();
    // 1 and less is ignored.
    field->selectAll();
    // Replaces the 30 in the field and leaves it with Tab. The value is ignored, so OK applies the
    // 30 from before.
    QTest::keyClicks(field, "0.5");
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::qWait(20);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
  });
  platform::Error error;
  ASSERT_TRUE(filter.runFilterWithLayers(fx.tab.layers, &error));
  EXPECT_EQ(previewNodes, 16u);
  EXPECT_EQ(filter.radius(), 30);
  EXPECT_EQ(fx.font->fontMasterAtIndex(0)->userDataForKey("VQCornerRadius").toDouble(), 30);
  for (VQGlyph* g : fx.vezozu) {
    VQLayer* l = g->layerForKey(fx.master);
    ASSERT_EQ(l->pathAtIndex(0)->countOfNodes(), 16u);
    // A new filter starts without visual correction: cut 30 × 1.02, on the grid.
    EXPECT_NEAR(l->pathAtIndex(0)->nodeAtIndex(0)->position().y(), 31, 1e-4) << describe(*l->pathAtIndex(0));
    // Each corner now takes four nodes: 0 to 3 for (0,0), 4 to 7 for (100,0), and 8 is the first
    // node of the arc at (100,100).
    EXPECT_EQ(l->hints()[0]->value("origin").toString(), "{0, 8}");  // still on the corner (100,100)
    // Several previews ran before OK, yet they leave a single step.
    EXPECT_EQ(g->undoManager()->levelsOfUndo(), 1u);
    EXPECT_EQ(g->undoManager()->undoActionName(), "Corner Rounds");
  }
  // Undo gives each glyph back its own path object, unchanged; redo rounds again.
  fx.vezozu[0]->undoManager()->undo();
  EXPECT_EQ(a->pathAtIndex(0), originalPath);
  EXPECT_EQ(a->pathAtIndex(0)->countOfNodes(), 4u);
  EXPECT_EQ(a->hints()[0]->value("origin").toString(), "{0, 2}");
  // Each glyph has its own undo manager, so undoing one leaves the other rounded.
  EXPECT_EQ(fx.vezozu[1]->layerForKey(fx.master)->pathAtIndex(0)->countOfNodes(), 16u);
  fx.vezozu[0]->undoManager()->redo();
  EXPECT_EQ(a->pathAtIndex(0)->countOfNodes(), 16u);
  // The window is active again for the keys that follow.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&fx.tab.window_));
}

TEST(CornerRoundDialog, CancelPutsBackPathsSelectionAndHintsExactly) {
  DialogFixture fx;
  MorvaneFilterCornerRound filter;
  filter.setController(&fx.tab);
  VQLayer* a = fx.tab.layers[0];
  VQPath* path = a->pathAtIndex(0);
  VQNode* corner = path->nodeAtIndex(1);
  a->addSelection(corner);
  const std::string before = describe(*path);
  bool previewed = false;
  whenDialogShows([&](QWidget* dialog) {
    // The dialog previews on opening, before any input. With one selected corner, one node becomes
    // four and the path has 7.
    previewed = a->pathAtIndex(0)->countOfNodes() > 4;  // the one selected corner, rounded
    QCheckBox* box = dialog->findChild<QCheckBox*>(QStringLiteral("visualCorrect"));
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
  });
  platform::Error error;
  ASSERT_TRUE(filter.runFilterWithLayer(a, &error));
  EXPECT_TRUE(previewed);
  // Cancel has to restore the same path object, which also keeps the pointers to its nodes, such
  // as the selected corner, usable below.
  EXPECT_EQ(a->pathAtIndex(0), path);
  EXPECT_EQ(describe(*path), before);
  EXPECT_EQ(a->selection().size(), 1u);
  EXPECT_TRUE(a->isSelected(VQElement(corner)));
  EXPECT_EQ(a->hints()[0]->value("origin").toString(), "{0, 2}");
  // A cancelled run must not leave an empty step that the user would have to undo.
  EXPECT_EQ(fx.vezozu[0]->undoManager()->levelsOfUndo(), 0u);
  // The next run opens with the radius the preview stored.
  EXPECT_EQ(fx.font->fontMasterAtIndex(0)->userDataForKey("VQCornerRadius").toDouble(), 15);
}

// --- export parameters -------------------------------------------------------------------------

TEST(CornerRoundExport, InstanceParametersReachTheFilterNamedByItsBundleAndOnlyThat) {
  auto filter = std::make_shared<MorvaneFilterCornerRound>();
  vq::filters::registerExportFilter(QStringLiteral("CornerRound"), filter);
  VQFont font;
  const QString master = font.fontMasterAtIndex(0)->id();
  for (const char* name : {"a", "b"})
    font.addGlyph(std::make_unique<VQGlyph>(QString::fromLatin1(name)))->layerForKey(master)->addPath(pathOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  auto nodes = [&](const char* name) { return font.glyphForName(QString::fromLatin1(name))->layerForKey(master)->pathAtIndex(0)->countOfNodes(); };
  VQInstance instance;
  instance.addCustomParameter(std::make_unique<VQCustomParameter>(QStringLiteral("Filter"), QStringLiteral("CornerRound;15;1;include:a")));
  auto off = std::make_unique<VQCustomParameter>(QStringLiteral("Filter"), QStringLiteral("CornerRound;40;1;"));
  // This parameter has no glyph list, so if it were applied "b" would be rounded too; its 4 nodes
  // below show that it was skipped.
  off->setValue(QStringLiteral("disabled"), true);
  instance.addCustomParameter(std::move(off));
  platform::Error error;
  EXPECT_TRUE(vq::filters::applyFilter(&font, &instance, QStringLiteral("PreFilter"), &error));  // none of that key
  EXPECT_EQ(nodes("a"), 4u);
  ASSERT_TRUE(vq::filters::applyFilter(&font, &instance, QStringLiteral("Filter"), &error));
  EXPECT_EQ(nodes("a"), 16u);
  EXPECT_EQ(nodes("b"), 4u);
  // A word no loaded filter bundle answers, even a registered class's name, fails the export.
  VQInstance other;
  other.addCustomParameter(std::make_unique<VQCustomParameter>(QStringLiteral("PreFilter"), QStringLiteral("MorvaneFilterCornerRound;15")));
  EXPECT_FALSE(vq::filters::applyFilter(&font, &other, QStringLiteral("PreFilter"), &error));
  EXPECT_EQ(error.code(), 986);
  EXPECT_TRUE(error.localizedDescription().contains("MorvaneFilterCornerRound")) << error.localizedDescription().toStdString();
  // The registration is shared by the whole process, so it is taken back for the tests that
  // follow.
  vq::filters::unregisterExportFilter(QStringLiteral("CornerRound"));
}

// One filter object serves four threads, each with a font of its own. The radius must therefore
// come from each call's arguments and not from the member that another call may have set in the
// meantime.
TEST(CornerRoundExport, InstancesExportedAtOnceEachUseTheirOwnRadius) {
  auto filter = std::make_shared<MorvaneFilterCornerRound>();
  std::vector<std::unique_ptr<VQFont>> fonts;
  for (int i = 0; i < 4; ++i) {
    auto f = std::make_unique<VQFont>();
    const QString master = f->fontMasterAtIndex(0)->id();
    // Many glyphs make the runs long enough to overlap.
    for (int g = 0; g < 200; ++g)
      f->addGlyph(std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(g)))->layerForKey(master)->addPath(pathOf({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    fonts.push_back(std::move(f));
  }
  std::vector<std::thread> threads;
  // The radii are 10, 15, 20 and 25. The index is captured by value, as the loop changes it while
  // the threads are running.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { filter->processFont(fonts[size_t(i)].get(), {"CornerRound", QString::number(10 + 5 * i), "1"}); });
  for (auto& t : threads) t.join();
  // With the correction on, the cut equals the radius, so node 0 lies at (0, radius) and its y
  // shows which radius was used: 20 for the third font. A single glyph with another thread's
  // radius fails the test.
  for (int i = 0; i < 4; ++i) {
    const QString master = fonts[size_t(i)]->fontMasterAtIndex(0)->id();
    for (const auto& g : fonts[size_t(i)]->vezozu())
      ASSERT_NEAR(g->layerForKey(master)->pathAtIndex(0)->nodeAtIndex(0)->position().y(), 10 + 5 * i, 1e-4) << i;
  }
}
