// What the edit view reads of a layer to draw and place it: its outlines (components and corner
// components in place), metrics for a writing direction, kerning to the next layer and anchors
// found through components.
#include "core/model/VQLayerPathCache.h"
#include "core/model/VQModel.h"

#include <QPainterPath>
#include <cmath>

namespace {

// Components nest; a deeper chain is a loop or a fault of the document.
constexpr int kMaxComponentDepth = 12;

QPointF mapped(const VQTransform& t, QPointF p) { return t.map(p); }

// Adds one path of nodes to a painter path. An on-curve node's type names the segment that
// arrives at it; the off-curve nodes before it are that segment's handles. Quadratic runs get
// their implied on-curve points between two handles.
void appendPath(QPainterPath& out, const VQPath& path, const VQTransform& t) {
  const auto& nodes = path.nodes();
  const size_t n = nodes.size();
  if (n == 0) return;
  const bool closed = path.closed();
  size_t start = 0;
  if (closed) {
    // Start after the last on-curve node, so that the walk ends on it.
    long last = -1;
    for (size_t i = n; i-- > 0;)
      if (nodes[i]->type() != OFFCURVE) {
        last = long(i);
        break;
      }
    if (last < 0) {
      // Only handles: a TrueType contour of implied points.
      std::vector<QPointF> pts;
      for (auto& nd : nodes) pts.push_back(mapped(t, nd->position()));
      QPointF first = (pts[n - 1] + pts[0]) / 2;
      out.moveTo(first);
      for (size_t i = 0; i < n; ++i) {
        QPointF next = (pts[i] + pts[(i + 1) % n]) / 2;
        out.quadTo(pts[i], next);
      }
      out.closeSubpath();
      return;
    }
    start = size_t(last);
  }
  std::vector<QPointF> offs;
  out.moveTo(mapped(t, nodes[start]->position()));
  const size_t steps = closed ? n : n - 1;
  for (size_t k = 1; k <= steps; ++k) {
    const VQNode* nd = nodes[(start + k) % n].get();
    const QPointF p = mapped(t, nd->position());
    if (nd->type() == OFFCURVE) {
      offs.push_back(p);
      continue;
    }
    if (nd->type() == CURVE && offs.size() == 2) {
      out.cubicTo(offs[0], offs[1], p);
    } else if ((nd->type() == QCURVE || nd->type() == CURVE) && !offs.empty()) {
      for (size_t j = 0; j + 1 < offs.size(); ++j) out.quadTo(offs[j], (offs[j] + offs[j + 1]) / 2);
      out.quadTo(offs.back(), p);
    } else {
      out.lineTo(p);
    }
    offs.clear();
  }
  if (closed) out.closeSubpath();
}

void appendLayer(QPainterPath& closedOut, QPainterPath* openOut, const VQLayer& layer, const VQTransform& t,
                 int depth);

void appendComponents(QPainterPath& closedOut, QPainterPath* openOut, const VQLayer& layer, const VQTransform& t,
                      int depth) {
  if (depth >= kMaxComponentDepth) return;
  const QString master = layer.associatedMasterId();
  for (const auto& c : layer.components()) {
    const VQGlyph* g = c->component();
    const VQLayer* cl = g ? g->existingLayerForKey(master) : nullptr;
    if (!cl) continue;
    const VQTransform ct = c->transform().followedBy(t);
    appendLayer(closedOut, openOut, *cl, ct, depth + 1);
  }
}

void appendLayer(QPainterPath& closedOut, QPainterPath* openOut, const VQLayer& layer, const VQTransform& t,
                 int depth) {
  if (!layer.hasCorners()) {
    for (const auto& p : layer.paths()) {
      if (p->closed())
        appendPath(closedOut, *p, t);
      else if (openOut)
        appendPath(*openOut, *p, t);
    }
  } else {
    // A component with corner components draws as its own outline does.
    // A component with corner components draws as its own outline does (its components included).
    const QPainterPath drawn = layer.drawBezierPath();
    closedOut.addPath(QTransform(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY).map(drawn));
    return;
  }
  appendComponents(closedOut, openOut, layer, t, depth);
}

}  // namespace

// Declared with the outline walk: the closed and open outlines of a layer with its corner and cap
// components in place (core/model/VQLayerCorners.cpp).
void VQDrawLayerOutlines(const VQLayer& layer, QPainterPath* closed, QPainterPath* open);

QPainterPath VQLayer::drawBezierPath() const {
  if (!pathCache_) {
    auto cache = std::make_shared<VQLayerPathCache>();
    VQDrawLayerOutlines(*this, &cache->closed, &cache->open);
    cache->closed.setFillRule(Qt::WindingFill);
    appendComponents(cache->closed, &cache->open, *this, VQTransform{}, 0);
    pathCache_ = std::move(cache);
  }
  return pathCache_->closed;
}

QPainterPath VQLayer::drawOpenBezierPath() const {
  if (!pathCache_) drawBezierPath();
  return pathCache_->open;
}

// Plain outlines, for layers without corner components.
void VQAppendPlainOutlines(const VQLayer& layer, QPainterPath* closed, QPainterPath* open) {
  for (const auto& p : layer.paths()) {
    if (p->closed())
      appendPath(*closed, *p, VQTransform{});
    else if (open)
      appendPath(*open, *p, VQTransform{});
  }
}

VQGlyphMetrics VQLayer::glyphMetricsForDirection(int direction) const {
  VQGlyphMetrics m;
  m.width = width_;
  const VQFont* f = font();
  const VQFontMaster* master = f ? f->fontMasterForId(associatedMasterId()) : nullptr;
  if (!master && f) master = f->fontMasterAtIndex(0);
  if (master) {
    m.ascender = master->ascender();
    m.capHeight = master->capHeight();
    m.descender = master->descender();
    m.xHeight = master->xHeight();
    m.italicAngle = master->italicAngle();
  } else {
    m.ascender = 800;
    m.capHeight = 700;
    m.descender = -200;
    m.xHeight = 500;
  }
  m.slantCenter = m.xHeight / 2;
  const double height = m.ascender - m.descender;
  m.vertWidth = (vertWidth_ >= 0 && vertWidth_ <= 100000) ? vertWidth_ : height;
  if (direction == 2 || direction == 3) m.width = m.vertWidth;
  return m;
}

namespace {

double kerningBetween(const VQLayer* first, const VQLayer* second, int direction) {
  if (!first || !second) return VQNoValue;
  const VQGlyph* g1 = first->glyph();
  const VQGlyph* g2 = second->glyph();
  const VQFont* f = first->font();
  if (!g1 || !g2 || !f) return VQNoValue;
  const VQKerningTable* t = f->masterKerning(first->associatedMasterId(), direction);
  if (!t || t->isEmpty()) return VQNoValue;
  const QString id1 = g1->id(), id2 = g2->id();
  const QString group1 = direction == 0 ? g1->rightKerningGroupId() : g1->bottomKerningGroupId();
  const QString group2 = direction == 0 ? g2->leftKerningGroupId() : g2->topKerningGroupId();
  auto lookup = [t](const QString& a, const QString& b) -> double {
    if (a.isEmpty() || b.isEmpty()) return VQNoValue;
    auto it = t->constFind(a);
    if (it == t->constEnd()) return VQNoValue;
    auto jt = it->constFind(b);
    return jt == it->constEnd() ? VQNoValue : jt.value();
  };
  // A glyph pair, then the exceptions of one glyph against the other's group, then the groups.
  for (const auto& [a, b] : {std::pair{id1, id2}, std::pair{id1, group2}, std::pair{group1, id2}, std::pair{group1, group2}}) {
    const double v = lookup(a, b);
    if (v < VQNoValue) return v;
  }
  return VQNoValue;
}

}  // namespace

double VQLayer::rightKerningForLayer(const VQLayer* next) const { return kerningBetween(this, next, 0); }
double VQLayer::bottomKerningForLayer(const VQLayer* next) const { return kerningBetween(this, next, 1); }

std::optional<QPointF> VQLayer::anchorPositionTraversingComponents(const QString& name) const {
  if (const VQAnchor* a = anchorForName(name)) return a->position();
  // Through components, nested ones included, each placed as its component is.
  struct Walk {
    static std::optional<QPointF> in(const VQLayer& l, const QString& name, const VQTransform& t, int depth) {
      if (depth > kMaxComponentDepth) return std::nullopt;
      for (const auto& c : l.components()) {
        const VQGlyph* g = c->component();
        const VQLayer* cl = g ? g->existingLayerForKey(l.associatedMasterId()) : nullptr;
        if (!cl) continue;
        const VQTransform ct = c->transform().followedBy(t);
        if (const VQAnchor* a = cl->anchorForName(name)) return ct.map(a->position());
        if (auto p = in(*cl, name, ct, depth + 1)) return p;
      }
      return std::nullopt;
    }
  };
  return Walk::in(*this, name, VQTransform{}, 0);
}

