// Stem hints found from a layer's outlines: the stems of simple letters equal those that the
// PostScript autohinting core (psautohint, run with Debian's Python) finds in the same outlines,
// whichever way the outlines run; hinting replaces only stem and ghost hints, keeps the layer as
// it was when it finds nothing, and is one undo step.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "core/plugin/VQLayerAutohint.h"
#include "core/plugin/VQToolPlugin.h"

namespace {

using Pt = std::tuple<double, double, int>;  // x, y, node type

// Builds the closed path through the raw setters and turns it round only after closing, so both
// directions describe the same contour.
std::unique_ptr<VQPath> pathOf(const std::vector<Pt>& pts, bool reversed) {
  auto p = std::make_unique<VQPath>();
  for (const auto& [x, y, t] : pts) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), uint8_t(t)));
  p->setClosedRaw(true);
  if (reversed) p->reverse();
  return p;
}

// Each corner is given once; the side from the last point back to the first comes from the path
// being closed.
std::vector<Pt> polygon(const std::vector<std::pair<double, double>>& pts) {
  std::vector<Pt> out;
  for (const auto& [x, y] : pts) out.emplace_back(x, y, LINE);
  return out;
}

// An ellipse of four curves starting at its bottom; counter-clockwise unless `clockwise`.
std::vector<Pt> ellipse(double cx, double cy, double rx, double ry, bool clockwise) {
  // Each handle goes this fraction of the way towards the other end of its curve, along one axis
  // only. For the O's outer ellipse the first curve runs from (250, -10) to (460, 350), with
  // handles at about (366, -10) and (460, 151.2).
  const double k = 0.5523;
  std::vector<QPointF> on = {{cx, cy - ry}, {cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}};
  // The points run bottom, right, top, left; swapping right and left turns the direction round and
  // keeps the start at the bottom.
  if (clockwise) std::swap(on[1], on[3]);
  std::vector<Pt> out;
  for (int i = 0; i < 4; ++i) {
    const QPointF a = on[size_t(i)], b = on[size_t((i + 1) % 4)];
    // A point whose y differs from cy is the top or the bottom, where the tangent is level, so the
    // handle moves in x; at the sides it moves in y. Comparing exactly works because the side
    // points are given cy itself.
    const QPointF h1 = a.y() != cy ? QPointF(a.x() + (b.x() - a.x()) * k, a.y()) : QPointF(a.x(), a.y() + (b.y() - a.y()) * k);
    const QPointF h2 = b.y() != cy ? QPointF(b.x() + (a.x() - b.x()) * k, b.y()) : QPointF(b.x(), b.y() + (a.y() - b.y()) * k);
    out.emplace_back(h1.x(), h1.y(), OFFCURVE);
    out.emplace_back(h2.x(), h2.y(), OFFCURVE);
    out.emplace_back(b.x(), b.y(), CURVE);
  }
  // The path ends where it starts: the last on-curve node is the first point.
  return out;
}

struct Shape {
  const char* name;
  std::vector<std::vector<Pt>> paths;
};

// The sizes are chosen to be read off directly: the H has uprights at x 50 to 150 and 350 to 450
// and a bar at y 330 to 400; the E has three bars 70 high; the O's two ellipses differ by 90 in
// both radii.
std::vector<Shape> shapes() {
  return {
      {"H", {polygon({{50, 0}, {150, 0}, {150, 330}, {350, 330}, {350, 0}, {450, 0}, {450, 700}, {350, 700},
                      {350, 400}, {150, 400}, {150, 700}, {50, 700}})}},
      {"E", {polygon({{50, 0}, {450, 0}, {450, 70}, {150, 70}, {150, 330}, {400, 330}, {400, 400}, {150, 400},
                      {150, 630}, {450, 630}, {450, 700}, {50, 700}})}},
      {"O", {ellipse(250, 350, 210, 360, false), ellipse(250, 350, 120, 270, true)}},
  };
}

std::unique_ptr<VQLayer> layerOf(const Shape& s, bool reversed) {
  auto l = std::make_unique<VQLayer>();
  for (const auto& pts : s.paths) l->addPath(pathOf(pts, reversed));
  return l;
}

using StemSet = std::set<std::tuple<bool, long, long>>;  // horizontal, position, width

// Rounds to whole units and drops order and duplicates, so that results of two different programs
// can be compared. The 300 is the widest stem accepted. The H's inner space is 200 wide, below
// that limit, so equality with the expected set also shows that white between stems is not
// reported.
StemSet stemSet(const VQLayer* layer) {
  StemSet out;
  for (const auto& s : VQLayerAutohint::stemsOfLayer(layer, 300))
    out.insert({s.horizontal, std::lround(s.position), std::lround(s.width)});
  return out;
}

// The outline as the autohinting core reads it: absolute coordinates, one segment a line.
QString bezOf(const VQLayer* layer) {
  QString bez = QStringLiteral("sc\n");
  for (const auto& path : layer->paths()) {
    const auto& nodes = path->nodes();
    const size_t n = nodes.size();
    // A path may begin with handles, as the ellipses do, but the drawing has to begin at an
    // on-curve point. The path must have at least one, since it ends this search.
    size_t start = 0;
    while (nodes[start]->type() == OFFCURVE) ++start;
    auto num = [](double v) { return QString::number(v, 'f', 2); };
    bez += QStringLiteral("%1 %2 mt\n").arg(num(nodes[start]->position().x()), num(nodes[start]->position().y()));
    std::vector<QPointF> offs;
    // Counting up to n inclusive comes back to the start node, so the closing segment is written
    // out too. An ellipse has 12 nodes and starts at 2: the last curve takes its handles from
    // nodes 0 and 1 and ends at node 2.
    for (size_t k = 1; k <= n; ++k) {
      const VQNode* node = nodes[(start + k) % n].get();
      if (node->type() == OFFCURVE) {
        offs.push_back(node->position());
        continue;
      }
      // Two collected handles make a curve; otherwise a line is written.
      if (offs.size() == 2)
        bez += QStringLiteral("%1 %2 %3 %4 %5 %6 ct\n")
                   .arg(num(offs[0].x()), num(offs[0].y()), num(offs[1].x()), num(offs[1].y()), num(node->position().x()),
                        num(node->position().y()));
      else
        bez += QStringLiteral("%1 %2 dt\n").arg(num(node->position().x()), num(node->position().y()));
      offs.clear();
    }
    bez += QStringLiteral("cp\n");
  }
  return bez + QStringLiteral("ed\n");
}

// The stems (not the ghosts) the autohinting core finds; nullopt when it cannot be run.
std::optional<StemSet> referenceStems(const VQLayer* layer) {
  // The doubled backslashes reach Python as escapes inside its quoted string, while the single
  // ones end the script's own lines. Editing is switched off so that the core hints the outline as
  // given.
  const QString script = QStringLiteral(
      "import sys, psautohint\n"
      "info = 'OrigEmSqUnits 1000\\nFontName T\\nBaselineOvershoot -12\\nBaselineYCoord 0\\n"
      "CapHeight 700\\nCapOvershoot 12\\nFlex false\\n'\n"
      "print(psautohint.hint_bez_glyph(info, sys.stdin.read(), allow_edit=False, allow_hint_sub=True,"
      " round_coordinates=False))\n");
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
  if (!p.waitForStarted()) return std::nullopt;
  p.write(bezOf(layer).toUtf8());
  // The script reads its input to the end, so without closing the channel it would wait until the
  // time limit below.
  p.closeWriteChannel();
  // A missing module ends Python with a nonzero exit code. That counts as no reference, not as an
  // empty set of stems, which would fail the comparison.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return std::nullopt;
  StemSet out;
  // Takes lines that start with two numbers and then rb (read as horizontal) or ry (vertical). The
  // multiline option lets the anchor match at every line, not only at the start of the output. A
  // stem repeated in the output falls together in the set.
  static const QRegularExpression line(QStringLiteral("^(-?[\\d.]+) (-?[\\d.]+) (rb|ry)\\b"),
                                       QRegularExpression::MultilineOption);
  auto it = line.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
  while (it.hasNext()) {
    const auto m = it.next();
    const double pos = m.captured(1).toDouble(), width = m.captured(2).toDouble();
    if (width == -20 || width == -21 || width == 21) continue;  // ghosts
    out.insert({m.captured(3) == QLatin1String("rb"), std::lround(pos), std::lround(width)});
  }
  return out;
}

}  // namespace

TEST(LayerAutohint, StemsAreThoseTheAutohintingCoreFinds) {
  // Each entry is direction, lower or left edge, width. The O's bottom stem runs from the outer
  // ellipse at 350 - 360 = -10 to the inner one at 350 - 270 = 80, hence -10 and 90.
  const std::map<std::string, StemSet> expected = {
      {"H", {{true, 330, 70}, {false, 50, 100}, {false, 350, 100}}},
      {"E", {{true, 0, 70}, {true, 330, 70}, {true, 630, 70}, {false, 50, 100}}},
      {"O", {{true, -10, 90}, {true, 620, 90}, {false, 40, 90}, {false, 370, 90}}},
  };
  bool checkedReference = false;
  for (const Shape& s : shapes()) {
    const auto layer = layerOf(s, false);
    EXPECT_EQ(stemSet(layer.get()), expected.at(s.name)) << s.name;
    // Outlines running the other way give the same stems.
    EXPECT_EQ(stemSet(layerOf(s, true).get()), expected.at(s.name)) << s.name << " reversed";
    if (const auto reference = referenceStems(layer.get())) {
      EXPECT_EQ(stemSet(layer.get()), *reference) << s.name;
      checkedReference = true;
    }
  }
  // Comes after the checks against fixed values, so those run on every machine; a failure among
  // them still fails the test, and the skip only tells that the comparison was not made.
  if (!checkedReference) GTEST_SKIP() << "psautohint is not installed for /usr/bin/python3";
}

TEST(LayerAutohint, StemsRunFromTheLowerEdgesNodeToTheUpperEdgesNode) {
  const auto layer = layerOf(shapes()[0], false);
  // Unlike the set comparison, this checks without rounding that the nodes named by a stem lie on
  // its two edges. For the H's bar they are node 2 at (150, 330) and node 8 at (350, 400), so 330
  // and 330 + 70.
  for (const auto& s : VQLayerAutohint::stemsOfLayer(layer.get(), 300)) {
    const QPointF from = layer->paths()[size_t(s.originPath)]->nodes()[size_t(s.originNode)]->position();
    const QPointF to = layer->paths()[size_t(s.targetPath)]->nodes()[size_t(s.targetNode)]->position();
    EXPECT_DOUBLE_EQ(s.horizontal ? from.y() : from.x(), s.position);
    EXPECT_DOUBLE_EQ(s.horizontal ? to.y() : to.x(), s.position + s.width);
  }
  // Wider than a stem may be: nothing.
  EXPECT_EQ(VQLayerAutohint::stemsOfLayer(layer.get(), 60).size(), 0u);
}

TEST(LayerAutohint, ReplacesStemHintsOnlyAndIsOneUndoStep) {
  VQFont font;
  VQGlyph* g = font.newGlyphWithName("H");
  VQLayer* layer = g->layerForKey(font.fontMasterAtIndex(0)->id());
  const std::vector<Shape> all = shapes();
  for (const auto& pts : all[0].paths) layer->addPath(pathOf(pts, false));
  // A hint with a type name gets it as text and its number is ignored, which is how "Flex" is set
  // here; the others take the number.
  auto addHint = [&](int type, const QString& typeName, const QString& origin) {
    auto h = std::make_unique<VQHint>();
    if (!typeName.isEmpty()) h->setValue("type", typeName);
    else h->setType(type);
    h->setOrigin(origin);
    layer->addHint(std::move(h));
  };
  addHint(VQHint::Stem, {}, "{0, 5}");        // an old stem: replaced
  addHint(VQHint::TopGhost, {}, "{0, 6}");    // an old ghost: replaced
  addHint(0, "Flex", "{0, 2}");               // flex stays
  addHint(VQHint::TTStem, {}, "{0, 1}");      // TrueType stays
  VQUndoManager* undo = g->undoManager();
  // Clears what building the layer recorded, so that a single undo which empties the stack proves
  // that hinting was one step.
  undo->removeAllActions();

  MorvanePathPlugin tool;
  EXPECT_TRUE(tool.respondsToSelector("autohint:"));
  EXPECT_TRUE(tool.respondsToSelector("autohintLayers:"));
  tool.autohint({layer});
  // A plain stem has an empty type text and a hint without a target an empty last field, hence the
  // leading and trailing spaces in the expected strings.
  auto describe = [&] {
    QStringList out;
    for (const auto& h : layer->hints())
      out << QStringLiteral("%1 %2 %3 %4").arg(h->value("type").toString(), h->horizontal() ? "h" : "v", h->origin(), h->target());
    return out;
  };
  // The kept hints come first, then the bar from node 2 (y 330) to node 8 (y 400), the left
  // upright from node 11 (x 50) to node 1 (x 150) and the right one from node 3 (x 350) to node 5
  // (x 450).
  EXPECT_EQ(describe(), (QStringList{"Flex v {0, 2} ", "TTStem v {0, 1} ", " h {0, 2} {0, 8}", " v {0, 11} {0, 1}",
                                     " v {0, 3} {0, 5}"}));
  ASSERT_TRUE(undo->canUndo());
  undo->undo();
  // The old stem and ghost are back, but behind the two kept hints, although they were added
  // before them: undo restores the hints, not their first order.
  EXPECT_EQ(describe(), (QStringList{"Flex v {0, 2} ", "TTStem v {0, 1} ", " v {0, 5} ", "TopGhost v {0, 6} "}));
  EXPECT_FALSE(undo->canUndo());
  undo->redo();
  EXPECT_EQ(describe().size(), 5);

  // A layer with no outline of its own keeps its hints and records nothing.
  VQGlyph* c = font.newGlyphWithName("Hcomp");
  VQLayer* componentLayer = c->layerForKey(font.fontMasterAtIndex(0)->id());
  // The component points at the hinted H, yet the layer has no path of its own, so there is
  // nothing to measure.
  componentLayer->addComponent(std::make_unique<VQComponent>("H"));
  auto kept = std::make_unique<VQHint>();
  kept->setOrigin("{0, 0}");
  componentLayer->addHint(std::move(kept));
  c->undoManager()->removeAllActions();
  EXPECT_EQ(VQLayerAutohint::autohintLayer(componentLayer), 0);
  EXPECT_EQ(componentLayer->hints().size(), 1u);
  EXPECT_FALSE(c->undoManager()->canUndo());
}
