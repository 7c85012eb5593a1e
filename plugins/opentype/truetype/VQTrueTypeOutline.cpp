/*
 * Reads and reshapes outlines for the glyph records. Everything rests on the node order of a path,
 * in which the off-curve nodes stand before the on-curve node that ends their segment. The
 * splitting of curves takes its segments and node indexes from pathSegments and leaves paths alone
 * that are quadratic already. Preparing components works separately, but it can add paths to the
 * layer, and a split made earlier does not cover those. Both of these change the layer in place,
 * while the other functions only read.
 */
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQQuadraticGeometry.h"
#include "core/model/VQModel.h"

namespace morvane::truetype {

namespace {

VQPoint pt(const VQNode* n) { return {n->position().x(), n->position().y()}; }
QPointF qpt(VQPoint p) { return {p.x, p.y}; }

}  // namespace

std::vector<VQNodeSegment> pathSegments(const VQPath& path) {
  std::vector<VQNodeSegment> out;
  const auto& nodes = path.nodes();
  const long n = long(nodes.size());
  std::vector<long> onCurve;
  onCurve.reserve(size_t(n));
  for (long i = 0; i < n; ++i)
    if (nodes[size_t(i)]->type() != OFFCURVE) onCurve.push_back(i);
  if (onCurve.empty()) return out;
  out.reserve(onCurve.size());
  auto at = [&](long i) { return pt(nodes[size_t(i)].get()); };
  // For a closed path of on, off, off, on (nodes 0 to 3), the first round joins node 3 to node 0
  // with no handles between, a line; the second runs from 0 to 3 with handles 1 and 2, a cubic.
  // With a single on-curve node, start and end coincide and all other nodes are handles.
  for (size_t k = 0; k < onCurve.size(); ++k) {
    const long e = onCurve[k];
    long s;
    if (k > 0) s = onCurve[k - 1];
    else if (path.closed()) s = onCurve.back();
    else continue;  // an open path starts at its first node
    // The handles run from s + 1 to e - 1, around the end of the node list.
    const long count = ((e - s - 1) % n + n) % n;
    // Adding n before the remainder keeps the index from going negative when the end node is node
    // 0.
    const long h0 = (s + 1) % n, h1 = (e - 1 + n) % n;
    VQNodeSegment& seg = out.emplace_back();
    seg.endNode = e;
    const VQPoint p0 = at(s), p3 = at(e);
    // The type of the end node decides how its handles are read: two handles before a QCURVE node
    // are a quadratic run, not a cubic.
    const bool quadraticEnd = nodes[size_t(e)]->type() == QCURVE;
    if (count == 0) {
      seg.segment = VQPathSegment::initWithLinePoint1(p0, p3, 1);
    } else if (count == 2 && !quadraticEnd) {
      seg.segment = VQPathSegment::initWithCurvePoints(p0, at(h0), at(h1), p3);
      seg.firstHandle = h0;
      seg.secondHandle = h1;
    } else if (count == 1 && !quadraticEnd) {
      const VQPoint c = at(h0);
      // Raises the degree without changing the shape, each cubic handle lying two thirds of the
      // way to the single one. From (0,0) over (30,60) to (60,0) the handles become (20,40) and
      // (40,40).
      seg.segment = VQPathSegment::initWithCurvePoints(p0, {p0.x + (c.x - p0.x) * 2 / 3, p0.y + (c.y - p0.y) * 2 / 3},
                                                       {p3.x + (c.x - p3.x) * 2 / 3, p3.y + (c.y - p3.y) * 2 / 3}, p3);
      // Equal indexes mark a curve whose two handles share one node; addExtremeAndInflectionPoints
      // relies on this to leave it out.
      seg.firstHandle = seg.secondHandle = h0;
    } else {
      // The off-curve points are kept as they stand; the on-curve points implied between them are
      // not inserted.
      seg.segment.type = VQPathSegment::kQCurve;
      seg.segment.elements.reserve(size_t(count) + 2);
      seg.segment.elements.push_back(p0);
      for (long i = 0; i < count; ++i) seg.segment.elements.push_back(at((h0 + i) % n));
      seg.segment.elements.push_back(p3);
      seg.firstHandle = h0;
      seg.secondHandle = h1;
    }
  }
  return out;
}

bool hasTrueTypeOutline(const VQPath& path) {
  bool onCurve = false;
  for (const auto& n : path.nodes()) {
    if (n->type() == QCURVE) return true;
    onCurve = onCurve || n->type() != OFFCURVE;
  }
  // A closed path of off-curve points only is a quadratic spline whose on-curve points are all
  // implied (a TrueType "dot" or "o" drawn with eight off-curve points).
  return !onCurve && path.closed() && path.countOfNodes() >= 2;
}

// With 10 nodes this is node 8. The added n matters for a single node, where n - 2 is negative and
// the result must be 0.
long indexOfTTStartNode(const VQPath& path) {
  const long n = long(path.countOfNodes());
  return n == 0 ? 0 : (n - 2 + n) % n;
}

void addExtremeAndInflectionPoints(VQLayer* layer) {
  if (!layer) return;
  for (size_t index = 0; index < layer->countOfPaths(); ++index) {
    const VQPath* path = layer->pathAtIndex(index);
    if (hasTrueTypeOutline(*path)) continue;
    const size_t n = path->countOfNodes();
    // Changes are gathered by original node index and applied in one pass, because inserting at
    // once would shift the indexes that the later segments refer to.
    std::vector<std::vector<VQPoint>> insertAfter;  // new nodes (on, handle, handle, ...) after a node
    std::vector<std::optional<VQPoint>> moved;
    for (const VQNodeSegment& s : pathSegments(*path)) {
      // Splitting needs two separate handle nodes to move, so lines, quadratic runs and curves
      // with one shared handle are passed over.
      if (s.segment.type != VQPathSegment::kCurve || s.firstHandle < 0 || s.firstHandle == s.secondHandle) continue;
      const auto& e = s.segment.elements;
      const std::vector<std::array<VQPoint, 4>> cut = VQSplitAtExtremesAndInflections(e[0], e[1], e[2], e[3]);
      if (cut.size() < 2) continue;
      std::vector<VQPoint> pieces;  // h1, h2, on, h1, h2, on, ..., h1, h2 (the end node stays)
      for (size_t k = 0; k < cut.size(); ++k) {
        pieces.push_back(cut[k][1]);
        pieces.push_back(cut[k][2]);
        if (k + 1 < cut.size()) pieces.push_back(cut[k][3]);
      }
      // Both lists stay empty until a first split, and a path without one is not rebuilt.
      if (moved.empty()) moved.resize(n), insertAfter.resize(n);
      moved[size_t(s.firstHandle)] = pieces[0];
      moved[size_t(s.secondHandle)] = pieces[1];
      // A cut into two pieces gives five points: two move the old handles, and the other three
      // (on, handle, handle) follow the second handle, just before the old end node. If the
      // segment wraps around, they land at the end of the list, which is still before node 0 of a
      // closed path.
      insertAfter[size_t(s.secondHandle)].assign(pieces.begin() + 2, pieces.end());
    }
    if (moved.empty()) continue;
    auto rebuilt = std::make_unique<VQPath>();
    rebuilt->setClosedRaw(path->closed());
    rebuilt->setUserData(path->userData());
    for (size_t i = 0; i < n; ++i) {
      std::unique_ptr<VQNode> node = path->nodes()[i]->copy();
      if (moved[i]) node->setPosition(qpt(*moved[i]));
      rebuilt->appendNodeRaw(std::move(node));
      const auto& extra = insertAfter[i];
      for (size_t k = 0; k < extra.size(); ++k)
        rebuilt->appendNodeRaw(k % 3 == 0 ? std::make_unique<VQNode>(qpt(extra[k]), CURVE, SMOOTH)
                                          : std::make_unique<VQNode>(qpt(extra[k]), OFFCURVE));
    }
    // The new path takes the same index, so the order of the layer's paths holds. The old path is
    // given up here and must not be read afterwards.
    layer->takePathAtIndex(index);
    layer->insertPath(std::move(rebuilt), index);
  }
}

namespace {

constexpr int kMaxDepth = 32;

// The component's outline as paths in the layer's coordinates; nested components resolved.
bool outlineOfComponent(const VQFont* font, const VQComponent& c, const QString& masterId, const VQGlyph* own,
                        const VQTransform& outer, int depth, size_t& budget, std::vector<std::unique_ptr<VQPath>>& out) {
  // Here own is the glyph that holds the component, at each level of nesting. It stops a direct
  // self-reference at once; a longer circle, A in B in A, ends at the depth limit.
  const VQGlyph* glyph = font ? font->glyphForName(c.componentName()) : nullptr;
  if (!glyph || glyph == own || depth > kMaxDepth) return false;
  const VQLayer* source = glyph->existingLayerForKey(masterId);
  if (!source) return false;
  // The component's own matrix applies first, then the outer one: a shift by 10 inside a doubling
  // ends up at 20.
  const VQTransform t = c.transform().followedBy(outer);
  const bool mirrored = t.m11 * t.m22 - t.m12 * t.m21 < 0;
  for (const auto& p : source->paths()) {
    // The budget is shared by all components of the layer, since nesting can multiply paths far
    // faster than depth alone would limit.
    if (budget == 0) return false;
    --budget;
    std::unique_ptr<VQPath> copy = p->copy();
    for (const auto& node : copy->nodes()) node->setPosition(t.map(node->position()));
    // A mirror turns the contour direction around. The test uses the combined matrix, so two
    // nested mirrors cancel out and nothing is reversed.
    if (mirrored) copy->reverse();
    out.push_back(std::move(copy));
  }
  for (const auto& inner : source->components())
    if (!outlineOfComponent(font, *inner, masterId, glyph, t, depth + 1, budget, out) && depth + 1 > kMaxDepth) return false;
  return true;
}

bool fitsF2Dot14(double v) { return v >= -2.0 && v <= 1.99993896484375; }
bool fits16(double v) { return std::round(v) >= -32768 && std::round(v) <= 32767; }

// No paths give a null rectangle, which the overlap test leaves out as empty.
QRectF boundsOf(const std::vector<std::unique_ptr<VQPath>>& paths) {
  QRectF r;
  for (const auto& p : paths) r = r.isNull() ? p->bounds() : r.united(p->bounds());
  return r;
}

}  // namespace

void prepareComponentsForTrueTypeExport(VQLayer* layer, bool keepOverlapping, bool keepTransformed) {
  if (!layer || layer->countOfComponents() == 0) return;
  const VQFont* font = layer->font();
  const VQGlyph* own = layer->glyph();
  const QString masterId = layer->associatedMasterId();
  // The outlines are drawn up front because the overlap test and the decomposition both use them.
  std::vector<std::vector<std::unique_ptr<VQPath>>> outlines(layer->countOfComponents());
  std::vector<bool> drawable(layer->countOfComponents(), false);
  bool decompose = layer->countOfPaths() > 0;
  size_t budget = 1u << 16;
  for (size_t i = 0; i < layer->countOfComponents(); ++i) {
    const VQComponent* c = layer->componentAtIndex(i);
    const VQGlyph* glyph = font ? font->glyphForName(c->componentName()) : nullptr;
    drawable[i] = outlineOfComponent(font, *c, masterId, own, VQTransform{}, 0, budget, outlines[i]);
    // A component without a glyph is never drawable, so exports() is not reached with a null
    // glyph.
    if (!drawable[i] || !glyph->exports()) decompose = true;
    const VQTransform& t = c->transform();
    if (!fitsF2Dot14(t.m11) || !fitsF2Dot14(t.m12) || !fitsF2Dot14(t.m21) || !fitsF2Dot14(t.m22) || !fits16(t.tX) || !fits16(t.tY))
      decompose = true;
    // The comparison is exact, so a scale of 0.9999 counts as transformed; a plain offset does
    // not.
    if (!keepTransformed && !(t.m11 == 1 && t.m12 == 0 && t.m21 == 0 && t.m22 == 1)) decompose = true;
  }
  if (!decompose && !keepOverlapping) {
    for (size_t i = 0; i < outlines.size() && !decompose; ++i) {
      const QRectF a = boundsOf(outlines[i]);
      for (size_t j = i + 1; j < outlines.size() && !decompose; ++j) {
        const QRectF b = boundsOf(outlines[j]);
        // Boxes are compared, not contours: a dot inside the box of a "C" counts as overlapping.
        // Boxes that only share an edge, 0 to 100 and 100 to 200, do not.
        if (!a.isEmpty() && !b.isEmpty() && a.intersects(b)) decompose = true;
      }
    }
  }
  if (!decompose) return;
  // Updates stay off until all paths are in and the components are gone, so an early return
  // between the two calls would leave them off.
  layer->setDisableUpdates();
  for (size_t i = 0; i < outlines.size(); ++i)
    for (auto& p : outlines[i]) layer->addPath(std::move(p));
  while (layer->countOfComponents() > 0) layer->takeComponentAtIndex(0);
  layer->setEnableUpdates();
}

}  // namespace morvane::truetype
