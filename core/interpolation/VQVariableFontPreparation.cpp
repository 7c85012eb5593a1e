/*
 * Prepares glyphs for a variable TrueType font: cubic outlines become quadratic ones, components
 * become outlines, and bracket layers become glyphs of their own with substitution records. Curve
 * conversion goes from convertToCompatibleTrueType to convertPaths, which takes the same segment
 * from each layer's path, and on to curvesToQuadratic, which raises the number of off-curve points
 * until one number suits them all. That shared number keeps compatible layers point for point
 * alike. Decomposition walks nested components and picks in each glyph the layer that matches the
 * one being filled. Glyphs and layers are edited in place, and no state is kept between calls.
 */
#include "core/interpolation/VQVariableFontPreparation.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/interpolation/VQInterpolation.h"
#include "core/model/VQColorLayers.h"

namespace vq::varfont {

namespace {

// Free functions have no tr() of their own, so the translation context is passed by hand.
QString tr(const char* text) { return QCoreApplication::translate("VQVariableFontPreparation", text); }

// Serves both as a point and as an offset between points. Curve code works in this type; c() and
// p() convert from and to VQPoint at its edges.
struct C {
  double x = 0, y = 0;
  C operator+(C o) const { return {x + o.x, y + o.y}; }
  C operator-(C o) const { return {x - o.x, y - o.y}; }
  C operator*(double k) const { return {x * k, y * k}; }
  double abs() const { return std::hypot(x, y); }
};
C c(VQPoint p) { return {p.x, p.y}; }
VQPoint p(C v) { return {v.x, v.y}; }
double dot(C a, C b) { return a.x * b.x + a.y * b.y; }

// Whether the cubic (p0..p3, as offsets from the curve it stands for) stays within the tolerance
// of the origin: the ends and control points close enough, or both halves so.
bool fitsInside(C p0, C p1, C p2, C p3, double tolerance, int depth = 0) {
  // The ends p0 and p3 are not measured here: the caller must already know that they are within
  // the tolerance. With both control points inside as well, the whole curve is, since a Bézier
  // curve never leaves the hull of its points.
  if (p2.abs() <= tolerance && p1.abs() <= tolerance) return true;
  // The curve's point at t = 0.5. With ends at 0, both controls at (4, 0) and tolerance 3.5, the
  // test above fails, yet mid is (3, 0) and each half has its controls at 2 and 3 from the origin,
  // so the curve is accepted.
  const C mid = (p0 + (p1 + p2) * 3 + p3) * 0.125;
  if (mid.abs() > tolerance) return false;
  // Bounds the recursion for curves that run so close to the tolerance that halving does not
  // settle them.
  if (depth > 40) return true;
  // Half the span between the handles on either side of the midpoint: mid - d3 ends the first half
  // and mid + d3 starts the second, as de Casteljau's construction gives them.
  const C d3 = (p3 + p2 - p1 - p0) * 0.125;
  return fitsInside(p0, (p0 + p1) * 0.5, mid - d3, mid, tolerance, depth + 1) &&
         fitsInside(mid, mid + d3, (p2 + p3) * 0.5, p3, tolerance, depth + 1);
}

// Where the lines a-b and c-d meet; nothing when they are parallel.
std::optional<C> intersect(C a, C b, C cc, C d) {
  const C ab = b - a, cd = d - cc;
  // The normal of a-b: projecting on it removes any movement along that line, which leaves one
  // equation for the position h along c-d. A zero denominator also covers a line whose two points
  // coincide.
  const C perp{-ab.y, ab.x};
  const double den = dot(perp, cd);
  if (den == 0 || !std::isfinite(den)) return std::nullopt;
  const double h = dot(perp, a - cc) / den;
  if (!std::isfinite(h)) return std::nullopt;
  return cc + cd * h;
}

// Tries a single quadratic whose control point is where the cubic's two handle lines meet, so both
// end tangents are kept. Returns start, control and end, or nothing when the handles are parallel
// or the fit is too loose; the search then goes on with more points.
std::optional<std::vector<C>> oneQuadratic(const std::array<C, 4>& k, double tolerance) {
  const auto q1 = intersect(k[0], k[1], k[2], k[3]);
  if (!q1) return std::nullopt;
  // A quadratic equals the cubic whose handles reach two thirds of the way to its control point.
  // Comparing handles in that form gives the difference curve as a cubic with zero ends, which is
  // what fitsInside expects.
  const C c1 = k[0] + (*q1 - k[0]) * (2.0 / 3.0);
  const C c2 = k[3] + (*q1 - k[3]) * (2.0 / 3.0);
  if (!fitsInside({0, 0}, c1 - k[1], c2 - k[2], {0, 0}, tolerance)) return std::nullopt;
  return std::vector<C>{k[0], *q1, k[3]};
}

// Cuts the cubic into n pieces of equal parameter length, each with its own four control points.
// The end of one piece is the start of the next, up to rounding.
std::vector<std::array<C, 4>> splitIntoN(const std::array<C, 4>& k, int n) {
  // The cubic in power form, then each piece of equal parameter length back in points.
  const C d = k[0];
  const C cc = (k[1] - k[0]) * 3;
  const C b = (k[2] - k[1]) * 3 - cc;
  const C a = k[3] - k[0] - cc - b;
  const double dt = 1.0 / n, dt2 = dt * dt, dt3 = dt2 * dt;
  std::vector<std::array<C, 4>> out;
  for (int i = 0; i < n; ++i) {
    const double t1 = i * dt, t12 = t1 * t1;
    const C a1 = a * dt3;
    // These are the coefficients of the same polynomial after replacing t by t1 + dt * u, so that
    // u runs from 0 to 1 over the piece.
    const C b1 = (a * (3 * t1) + b) * dt2;
    const C c1 = (b * (2 * t1) + cc + a * (3 * t12)) * dt;
    const C d1 = a * (t1 * t12) + b * t12 + cc * t1 + d;
    const C p1 = c1 * (1.0 / 3.0) + d1;
    const C p2 = (b1 + c1) * (1.0 / 3.0) + p1;
    out.push_back({d1, p1, p2, a1 + d1 + c1 + b1});
  }
  return out;
}

// Extending a cubic's handles by half gives two estimates of a quadratic's control point, which
// coincide when the cubic really is a quadratic. t slides from the estimate at the start to the
// one at the end.
C controlAt(double t, const std::array<C, 4>& k) {
  const C p1 = k[0] + (k[1] - k[0]) * 1.5;
  const C p2 = k[3] + (k[2] - k[3]) * 1.5;
  return p1 + (p2 - p1) * t;
}

// n off-curve points whose implied on-curve points lie on the cubic's pieces.
std::optional<std::vector<C>> spline(const std::array<C, 4>& k, int n, double tolerance) {
  if (n == 1) return oneQuadratic(k, tolerance);
  const auto pieces = splitIntoN(k, n);
  std::vector<C> out{k[0]};
  // t = 0 puts the first off-curve point on the start handle's line, so the spline leaves in the
  // cubic's direction.
  C nextQ1 = controlAt(0, pieces[0]);
  out.push_back(nextQ1);
  // q2 is the on-curve point reached so far, and d1 is how far it lies from the matching split
  // point of the cubic. Both carry over, so neighbouring pieces are checked against the same
  // joint.
  C q2 = k[0], d1{0, 0};
  for (int i = 1; i <= n; ++i) {
    const auto& piece = pieces[size_t(i - 1)];
    const C q0 = q2, q1 = nextQ1;
    if (i < n) {
      // t grows evenly over the pieces: for n = 3 it is 0, 0.5 and 1. The last piece gets 1, which
      // puts its off-curve point on the end handle's line. n = 1 has returned above, so the
      // divisor is not zero.
      nextQ1 = controlAt(double(i) / (n - 1), pieces[size_t(i)]);
      out.push_back(nextQ1);
      // Consecutive TrueType off-curve points imply an on-curve point halfway between them, so
      // this point need not be stored.
      q2 = (q1 + nextQ1) * 0.5;
    } else {
      q2 = piece[3];
    }
    const C d0 = d1;
    // The joint is measured before fitsInside runs, because that function takes the ends of the
    // difference curve as already checked.
    d1 = q2 - piece[3];
    if (d1.abs() > tolerance ||
        !fitsInside(d0, q0 + (q1 - q0) * (2.0 / 3.0) - piece[1], q2 + (q1 - q2) * (2.0 / 3.0) - piece[2], d1, tolerance))
      return std::nullopt;
  }
  out.push_back(k[3]);
  return out;
}

// The segment structure of a path: per on-curve node, the number of off-curves before it.
struct Segment {
  long end = -1;              // node index of the on-curve end
  std::vector<long> handles;  // node indexes of the off-curves before it, in order
};

// Starts after the first on-curve node and walks once round, so handles that wrap past the end of
// the node list stay together. For a closed path of on 0, off 1, off 2, on 3, off 4, off 5 the
// result is the segment ending at 0 with handles 4 and 5, then the one ending at 3 with handles 1
// and 2. A path without on-curve nodes gives an empty list.
std::vector<Segment> segmentsOf(const VQPath& path) {
  std::vector<Segment> out;
  const long n = long(path.countOfNodes());
  long firstOn = -1;
  for (long i = 0; i < n; ++i)
    if (path.nodes()[size_t(i)]->type() != OFFCURVE) {
      firstOn = i;
      break;
    }
  if (firstOn < 0) return out;
  std::vector<long> pending;
  // Off-curves at the end of a closed path lead to its first on-curve node.
  for (long step = 1; step <= n; ++step) {
    const long i = (firstOn + step) % n;
    if (path.nodes()[size_t(i)]->type() == OFFCURVE) {
      pending.push_back(i);
      continue;
    }
    out.push_back({i, pending});
    pending.clear();
  }
  // Keep the nodes' own order: the segment ending at the first on-curve node comes first.
  std::rotate(out.begin(), out.end() - 1, out.end());
  // Nothing leads into the first node of an open path, so handles gathered across its ends belong
  // to no segment.
  if (!path.closed() && !out.empty()) out.front().handles.clear();
  return out;
}

// Compares what interpolation pairs up by index: paths, nodes, and components by name. Positions
// and component transforms may differ, since those are the values that vary.
bool sameStructure(const VQLayer& a, const VQLayer& b) {
  if (a.countOfPaths() != b.countOfPaths() || a.countOfComponents() != b.countOfComponents()) return false;
  for (size_t i = 0; i < a.countOfPaths(); ++i) {
    const VQPath& pa = *a.paths()[i];
    const VQPath& pb = *b.paths()[i];
    if (pa.closed() != pb.closed() || pa.countOfNodes() != pb.countOfNodes()) return false;
    for (size_t k = 0; k < pa.countOfNodes(); ++k) {
      const uint8_t ta = pa.nodes()[k]->type(), tb = pb.nodes()[k]->type();
      // Lines and curves are both on-curve points; a layer may have straightened a curve.
      if ((ta == OFFCURVE) != (tb == OFFCURVE) || (ta == QCURVE) != (tb == QCURVE)) return false;
    }
  }
  for (size_t i = 0; i < a.countOfComponents(); ++i)
    if (a.components()[i]->componentName() != b.components()[i]->componentName()) return false;
  return true;
}

// Converts the paths at one index of all layers together. The layers are compatible.
bool convertPaths(const std::vector<VQPath*>& paths, double tolerance) {
  // The first path supplies the segment structure for the whole set, so node indexes found here
  // are used on the others. All pieces are computed before any path is touched: a curve that
  // cannot be converted leaves this set as it was.
  const VQPath& first = *paths.front();
  const std::vector<Segment> segments = segmentsOf(first);
  if (segments.empty()) return true;
  struct Piece {
    bool cubic = false;
    std::vector<std::vector<VQPoint>> offs;  // per layer
  };
  std::vector<Piece> pieces;
  for (const Segment& s : segments) {
    Piece piece;
    const uint8_t endType = first.nodes()[size_t(s.end)]->type();
    // A segment without handles is a line and passes through unchanged, as do segments that end in
    // a quadratic node or have more than two handles.
    const bool quadratic = endType == QCURVE || s.handles.size() > 2 || s.handles.empty();
    if (!quadratic) {
      std::vector<std::array<VQPoint, 4>> cubics;
      for (VQPath* path : paths) {
        const long n = long(path->countOfNodes());
        // The segment starts at the node before its first handle. Adding n keeps the index from
        // going negative: a first handle at index 0 of a closed path starts from node n - 1.
        const long startIndex = s.handles.empty() ? s.end : (s.handles.front() - 1 + n) % n;
        auto at = [&](long i) {
          const QPointF q = path->nodes()[size_t(i)]->position();
          return VQPoint{q.x(), q.y()};
        };
        const VQPoint p0 = at(startIndex), p3 = at(s.end);
        VQPoint p1, p2;
        if (s.handles.size() == 2) {
          p1 = at(s.handles[0]);
          p2 = at(s.handles[1]);
        } else {  // one handle: the cubic of the same shape
          const VQPoint h = at(s.handles[0]);
          // Each handle goes two thirds of the way to the shared one: with x values 0, 30 and 60
          // for start, handle and end, the cubic's handles get 20 and 40.
          p1 = {p0.x + (h.x - p0.x) * 2 / 3, p0.y + (h.y - p0.y) * 2 / 3};
          p2 = {p3.x + (h.x - p3.x) * 2 / 3, p3.y + (h.y - p3.y) * 2 / 3};
        }
        cubics.push_back({p0, p1, p2, p3});
      }
      // One call takes the segment from each layer together, because the number of off-curve
      // points must come out the same for them all.
      const auto splines = curvesToQuadratic(cubics, tolerance);
      if (splines.empty()) return false;
      piece.cubic = true;
      // Drops the spline's two ends: the start belongs to the previous segment, and the end node
      // is copied from the path so that its other properties stay.
      for (const auto& sp : splines) piece.offs.emplace_back(sp.begin() + 1, sp.end() - 1);
    }
    pieces.push_back(std::move(piece));
  }
  for (size_t li = 0; li < paths.size(); ++li) {
    VQPath* path = paths[li];
    std::vector<std::unique_ptr<VQNode>> nodes;
    nodes.reserve(path->countOfNodes() * 2);
    for (size_t k = 0; k < segments.size(); ++k) {
      const Segment& s = segments[k];
      const Piece& piece = pieces[k];
      if (piece.cubic) {
        for (const VQPoint& o : piece.offs[li]) nodes.push_back(std::make_unique<VQNode>(QPointF(o.x, o.y), OFFCURVE));
      } else {
        // Nodes are copied rather than moved, since the path still holds the originals until it is
        // emptied below.
        for (long h : s.handles) nodes.push_back(path->nodes()[size_t(h)]->copy());
      }
      auto end = path->nodes()[size_t(s.end)]->copy();
      if (piece.cubic) end->setType(QCURVE);
      nodes.push_back(std::move(end));
    }
    const bool closed = path->closed();
    // Detached while its nodes are replaced: the layer hears of the change once, not per node.
    VQLayer* owner = path->parent();
    path->setParent(nullptr);
    while (path->countOfNodes()) path->removeNodeAtIndex(path->countOfNodes() - 1);
    path->reserveNodes(nodes.size());
    for (auto& n : nodes) path->appendNodeRaw(std::move(n));
    path->setClosedRaw(closed);
    path->setParent(owner);
    path->nodeDidChange();
  }
  return true;
}

// Brings coordinates to whole units, as TrueType outlines store them. For a component only the
// offset is rounded; its scale and skew must keep their fractions.
void roundLayer(VQLayer& layer) {
  for (const auto& path : layer.paths())
    for (const auto& n : path->nodes()) {
      const QPointF q = n->position(), r(std::round(q.x()), std::round(q.y()));
      if (q != r) n->setPosition(r);
    }
  for (const auto& comp : layer.components()) {
    VQTransform t = comp->transform();
    t.tX = std::round(t.tX);
    t.tY = std::round(t.tY);
    comp->transform_ = t;
  }
  layer.width_ = std::round(layer.width());
}

// The layer of a component's glyph that stands beside `layer`: the same id, else a layer of the
// same special kind and values for the same master, else the master layer.
const VQLayer* partnerLayer(const VQGlyph& glyph, const VQLayer& layer) {
  if (const VQLayer* l = glyph.existingLayerForKey(layer.layerId())) return l;
  std::vector<double> mine, theirs;
  // A kind of 0 means there are no brace or bracket values to match, so the search goes straight
  // to the master layer.
  const char kind = vq::interp::specialLayerInfo(layer, &mine);
  if (kind)
    for (const auto& l : glyph.layerList())
      if (l->associatedMasterId() == layer.associatedMasterId() && vq::interp::specialLayerInfo(*l, &theirs) == kind &&
          theirs == mine)
        return l.get();
  return glyph.existingLayerForKey(layer.associatedMasterId());
}

// Appends the source's outlines to the target, mapped through t, then follows its components. The
// partner layer is looked up afresh at each level from the layer just visited, so a brace layer
// picks up matching brace layers further down where they exist.
void appendDecomposed(VQLayer& target, const VQLayer& source, const VQFont& font, const VQTransform& t, int depth) {
  if (depth > 20) return;  // a loop of components draws nothing more
  // A negative determinant means the transform mirrors, which turns the paths' direction round;
  // reversing them restores it so that counters stay counters. m11 = -1 with m22 = 1 and no skew
  // gives -1.
  const bool mirrored = t.m11 * t.m22 - t.m12 * t.m21 < 0;
  for (const auto& path : source.paths()) {
    auto copy = path->copy();
    for (const auto& n : copy->nodes()) n->setPosition(t.map(n->position()));
    if (mirrored) copy->reverse();
    target.addPath(std::move(copy));
  }
  for (const auto& comp : source.components()) {
    const VQGlyph* g = font.glyphForName(comp->componentName());
    const VQLayer* l = g ? partnerLayer(*g, source) : nullptr;
    // The component's own transform applies first and the enclosing one after it; the other order
    // would scale or rotate about the wrong origin.
    if (l) appendDecomposed(target, *l, font, comp->transform().followedBy(t), depth + 1);
  }
}

}  // namespace

// Gives master layers in the font's master order, followed by brace layers in the glyph's order.
// Masters for which the glyph has no layer are skipped. Bracket layers are left out, since they
// replace a master's layer on a range and are not extra masters.
std::vector<VQLayer*> variationLayers(const VQGlyph& glyph, const VQFont& font) {
  std::vector<VQLayer*> out;
  for (const auto& m : font.fontMasters())
    if (VQLayer* l = glyph.existingLayerForKey(m->id())) out.push_back(l);
  for (const auto& l : glyph.layerList())
    // A colour layer's braces belong to the colour layer glyph it becomes, not to this glyph.
    if (!l->isMasterLayer() && font.fontMasterForId(l->associatedMasterId()) && vq::interp::specialLayerInfo(*l) == '{' &&
        !vqcolor::isColorLayer(*l))
      out.push_back(l.get());
  return out;
}

QStringList variationLayerIds(const VQGlyph& glyph, const VQFont& font) {
  QStringList ids;
  for (VQLayer* l : variationLayers(glyph, font)) ids << l->layerId();
  return ids;
}

// Comparing each layer with the first is enough, because having the same structure carries over
// from layer to layer. An id without a layer makes the answer false; an empty list is compatible.
bool mastersCompatibleForLayerIds(const VQGlyph& glyph, const QStringList& layerIds) {
  const VQLayer* first = nullptr;
  for (const QString& id : layerIds) {
    const VQLayer* l = glyph.existingLayerForKey(id);
    if (!l) return false;
    if (!first) first = l;
    else if (!sameStructure(*first, *l)) return false;
  }
  return true;
}

// Finds the smallest n up to 100 at which every cubic fits, and returns n + 2 points for each,
// ends included. If one curve fits with one off-curve point but another needs three, n = 1 is
// rejected and both are tried again together at the larger numbers. An empty result means that no
// n was enough.
std::vector<std::vector<VQPoint>> curvesToQuadratic(const std::vector<std::array<VQPoint, 4>>& cubics, double tolerance) {
  std::vector<std::array<C, 4>> ks;
  for (const auto& k : cubics) ks.push_back({c(k[0]), c(k[1]), c(k[2]), c(k[3])});
  for (int n = 1; n <= 100; ++n) {
    std::vector<std::vector<VQPoint>> out;
    for (const auto& k : ks) {
      auto s = spline(k, n, tolerance);
      if (!s) break;
      std::vector<VQPoint> pts;
      for (const C& q : *s) pts.push_back(p(q));
      out.push_back(std::move(pts));
    }
    // A curve that fails breaks the loop early and leaves out short, so equal sizes mean that all
    // of them fitted.
    if (out.size() == ks.size()) return out;
  }
  return {};
}

// Replaces all components with outlines. The components are taken out first and kept alive in a
// local list, since their names and transforms are still needed while paths are appended. One
// whose glyph or partner layer is not found adds no outlines.
void decomposeComponents(VQLayer& layer, const VQFont& font) {
  if (layer.countOfComponents() == 0) return;
  std::vector<std::unique_ptr<VQComponent>> comps;
  while (layer.countOfComponents()) comps.push_back(layer.takeComponentAtIndex(0));
  for (const auto& comp : comps) {
    const VQGlyph* g = font.glyphForName(comp->componentName());
    const VQLayer* l = g ? partnerLayer(*g, layer) : nullptr;
    if (l) appendDecomposed(layer, *l, font, comp->transform(), 0);
  }
}

// Finds the component by its address, not by name, as a layer may use the same glyph twice. A
// pointer that is not in the layer changes nothing. The outlines are made before the removal
// because they need the component's name and transform.
void decomposeComponent(VQLayer& layer, const VQComponent* component, const VQFont& font) {
  for (size_t i = 0; i < layer.countOfComponents(); ++i) {
    if (layer.componentAtIndex(i) != component) continue;
    const VQGlyph* g = font.glyphForName(component->componentName());
    if (const VQLayer* l = g ? partnerLayer(*g, layer) : nullptr) appendDecomposed(layer, *l, font, component->transform(), 0);
    layer.removeComponentAtIndex(i);
    return;
  }
}

// Converts the glyph's master and brace layers in place. Incompatible layers are not a failure:
// they are converted one by one, possibly to different point counts, and the caller learns of it
// through `incompatible`. That flag is not written when there are no layers to convert.
bool convertToCompatibleTrueType(VQGlyph& glyph, const VQFont& font, double curveError, platform::Error* error,
                                 bool* incompatible) {
  std::vector<VQLayer*> layers = variationLayers(glyph, font);
  if (layers.empty()) return true;
  const bool compatible = mastersCompatibleForLayerIds(glyph, variationLayerIds(glyph, font));
  if (incompatible) *incompatible = !compatible;
  auto fail = [&] {
    return platform::setError(error, platform::kMorvaneDomain, 1,
                              tr("The glyph \u201C%1\u201D has a curve that cannot be converted to TrueType.").arg(glyph.name()));
  };
  if (compatible) {
    // Compatibility guarantees the same number of paths in each layer, so the first layer's count
    // and index i hold for the others.
    for (size_t i = 0; i < layers.front()->countOfPaths(); ++i) {
      std::vector<VQPath*> paths;
      for (VQLayer* l : layers) paths.push_back(l->pathAtIndex(i));
      if (!convertPaths(paths, curveError)) return fail();
    }
  } else {
    for (VQLayer* l : layers)
      for (const auto& path : l->paths())
        if (!convertPaths({path.get()}, curveError)) return fail();
  }
  // Rounding waits until the curves are converted, so that the fit is measured against the exact
  // cubics.
  for (VQLayer* l : layers) roundLayer(*l);
  return true;
}

// Builds names such as A.bracket600, or A.rbracket600 for a layer used below the value. Ten
// significant digits keep fractions, so a cutoff of 62.5 stays 62.5.
QString bracketGlyphName(const QString& glyphName, double cutoff, bool reverse) {
  return glyphName + (reverse ? QStringLiteral(".rbracket") : QStringLiteral(".bracket")) + QString::number(cutoff, 'g', 10);
}

// Groups bracket layers by direction and first value, and builds one glyph per group. Each gets a
// substitution record, and the bracket layers then leave the source glyph. Without bracket layers
// the result is an empty list; nothing at all is returned when a name is already taken.
std::optional<std::vector<std::unique_ptr<VQGlyph>>> decomposeBracketLayersSubstitutions(VQGlyph& glyph, const VQFont& font,
                                                                                         QVariantList& substitutions,
                                                                                         platform::Error* error) {
  struct Group {
    char kind;
    double cutoff;
    std::vector<VQLayer*> layers;
  };
  std::vector<Group> groups;
  std::vector<double> values;
  for (const auto& l : glyph.layerList()) {
    const char kind = vq::interp::specialLayerInfo(*l, &values);
    if ((kind != '[' && kind != ']') || values.empty() || !font.fontMasterForId(l->associatedMasterId())) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.kind == kind && g.cutoff == values.front(); });
    // push_back may move the vector's storage and invalidate `it`, so it is fetched again from the
    // new end.
    if (it == groups.end()) groups.push_back({kind, values.front(), {}}), it = groups.end() - 1;
    it->layers.push_back(l.get());
  }
  std::vector<std::unique_ptr<VQGlyph>> made;
  if (groups.empty()) return made;
  std::vector<VQLayer*> braces;
  for (const auto& l : glyph.layerList())
    if (!l->isMasterLayer() && vq::interp::specialLayerInfo(*l) == '{') braces.push_back(l.get());
  for (const Group& group : groups) {
    const QString name = bracketGlyphName(glyph.name(), group.cutoff, group.kind == ']');
    if (font.glyphForName(name)) {
      platform::setError(error, platform::kMorvaneDomain, 1,
                         tr("The bracket layers of \u201C%1\u201D cannot become the glyph \u201C%2\u201D: that name is taken.")
                             .arg(glyph.name(), name));
      return std::nullopt;
    }
    auto alt = std::make_unique<VQGlyph>(name);
    alt->setCategory(glyph.category());
    alt->setSubCategory(glyph.subCategory());
    alt->setScript(glyph.script());
    alt->setLeftKerningGroup(glyph.leftKerningGroup());
    alt->setRightKerningGroup(glyph.rightKerningGroup());
    alt->setExport(glyph.exports());
    for (const auto& m : font.fontMasters()) {
      // The master's own layer fills in where the group has no bracket layer for that master. With
      // Light and Bold masters and a bracket layer for Bold alone, the new glyph takes Light's
      // normal layer and Bold's bracket layer, and so still covers both masters.
      const VQLayer* source = glyph.existingLayerForKey(m->id());
      for (VQLayer* b : group.layers)
        if (b->associatedMasterId() == m->id()) {
          source = b;
          break;
        }
      if (!source) continue;
      auto layer = source->copy();
      // The copy becomes a full master layer: it takes the master's id, loses its link to another
      // master, and drops the name, whose bracket part would mark it as special again.
      layer->setLayerId(m->id());
      layer->setAssociatedMasterId(QString());
      layer->name_.clear();
      alt->setLayer(std::move(layer), m->id());
    }
    // Brace layers go along so that the new glyph has the same intermediate masters. They get
    // fresh ids, as the old ones name layers of the source glyph.
    for (VQLayer* b : braces) {
      auto layer = b->copy();
      const QString id = VQNewUUID();
      layer->setLayerId(id);
      alt->setLayer(std::move(layer), id);
    }
    substitutions.append(QVariantMap{{QStringLiteral("SourceGlyph"), glyph.name()},
                                     {QStringLiteral("TargetGlyph"), name},
                                     {QStringLiteral("WeightCutoff"), group.cutoff},
                                     {QStringLiteral("Reverse"), group.kind == ']'}});
    made.push_back(std::move(alt));
  }
  // Removal comes last because the groups point at layers that belong to the glyph, and they are
  // copied above. It also means that a name clash leaves the glyph's own layers in place.
  for (const Group& group : groups)
    for (VQLayer* b : group.layers) glyph.removeLayerForKey(b->layerId());
  return made;
}

// Returns the index of the record that applies at the value, or -1. The source glyph's name is not
// compared, so the records passed in should concern a single glyph.
int bracketRecordForValue(const QVariantList& records, double value) {
  int best = -1;
  bool upward = false;
  double cutoff = 0;
  for (int i = 0; i < records.size(); ++i) {
    const QVariantMap r = records[i].toMap();
    const double c = r.value(QStringLiteral("WeightCutoff")).toDouble();
    const bool reverse = r.value(QStringLiteral("Reverse")).toBool();
    // Among upward records the highest cutoff reached wins: with 400 and 600, a value of 650 picks
    // 600, and exactly 400 picks 400. An upward match also displaces a downward one found earlier.
    if (!reverse && value >= c && (!upward || c > cutoff)) best = i, upward = true, cutoff = c;
    // Downward records count while no upward one matches, and the lowest cutoff above the value
    // wins: with 200 and 300, a value of 150 picks 200. The cutoff itself is excluded, so 300
    // matches neither.
    if (reverse && value < c && !upward && (best < 0 || c < cutoff)) best = i, cutoff = c;
  }
  return best;
}

}  // namespace vq::varfont
