/*
 * Reads metrics keys, short formulas that tie a side bearing or width to a number or to another
 * glyph, and applies them to layers. parse turns the text into a ParsedKey; format writes it back
 * for renames and apply computes its value. For an update, the layer's own key goes before the
 * glyph's, the source layer is measured, and the target is shifted or resized. syncMetrics orders
 * the layers so that sources are settled before their readers, and leaves alone those that belong
 * to a reference cycle or read from one.
 */
#include "core/model/VQMetricsKeys.h"

#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQNumberFormat.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

namespace VQMetricsKeys {
namespace {

// Accepts forms such as 12, 12., .5 and -3, but no exponent or spaces, so 1e5 remains a name.
bool isNumberText(QStringView s) {
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
  return number.match(s.toString()).hasMatch();
}

std::optional<double> numberOf(QStringView s) {
  if (!isNumberText(s)) return std::nullopt;
  bool ok = false;
  const double v = s.toDouble(&ok);  // QStringView::toDouble reads the C locale
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool isOperator(QChar c) { return c == u'+' || c == u'-' || c == u'*' || c == u'/'; }

// A minus sign is allowed, since glyph names may contain hyphens. Empty text passes too; parse
// deals with that case itself.
bool isNameText(QStringView s) {
  for (QChar c : s)
    if (c.isSpace() || c == u'@' || c == u'|' || c == u'=' || c == u'+' || c == u'*' || c == u'/') return false;
  return true;
}

}  // namespace

// Peels the text from the outside in. For "==|n*2@300" the second equals sign sets doubled, 300
// becomes the height, the bar sets the opposite side, and n*2 splits into name n, operator * and
// operand 2.
std::optional<ParsedKey> parse(const QString& key) {
  const QString s = key.trimmed();
  if (s.isEmpty()) return std::nullopt;
  ParsedKey k;
  // Without an equals sign only a plain number is a key, so a bare glyph name is rejected.
  if (s.front() != u'=') {
    auto v = numberOf(s);
    if (!v) return std::nullopt;
    k.isNumber = true;
    k.operand = *v;
    return k;
  }
  QStringView body = QStringView(s).mid(1);
  if (!body.isEmpty() && body.front() == u'=') {
    k.doubled = true;
    body = body.mid(1);
  }
  if (const qsizetype at = body.lastIndexOf(u'@'); at >= 0) {
    const QStringView h = body.mid(at + 1);
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    if (!whole.match(h.toString()).hasMatch()) return std::nullopt;
    bool ok = false;
    k.height = h.toLongLong(&ok);
    // NotFound marks a key without a height, so it cannot be given as one.
    if (!ok || k.height == NotFound) return std::nullopt;
    body = body.left(at);
  }
  if (!body.isEmpty() && body.front() == u'|') {
    k.oppositeSide = OppositeSide;
    body = body.mid(1);
  }
  // After a bar or with a height, digits alone are read as a glyph name instead, as in "=|50".
  if (!k.oppositeSide && k.height == NotFound) {
    if (auto v = numberOf(body)) {
      k.isNumber = true;
      k.operand = *v;
      return k;
    }
  }
  QStringView name = body;
  // Takes the first operator whose whole remainder is a number. In "a-cy-10" the first hyphen
  // leaves "cy-10" and is passed over, the second gives name a-cy minus 10. In "n*-2" the sign
  // stays with the operand.
  for (qsizetype p = 0; p < body.size(); ++p) {
    if (!isOperator(body[p])) continue;
    if (auto v = numberOf(body.mid(p + 1))) {
      name = body.left(p);
      k.op = body[p].unicode();
      k.operand = *v;
      break;
    }
  }
  if (!isNameText(name)) return std::nullopt;
  // A missing name is meaningful only after a bar: "=|" is the other side of the same layer.
  if (name.isEmpty() && !k.oppositeSide) return std::nullopt;
  k.name = name.toString();
  return k;
}

bool metricsKey(const QString& key, QString* name, char16_t* op, double* operand, quint16* oppositeSide,
                qint64* height) {
  auto k = parse(key);
  if (!k) return false;
  if (name) *name = k->name;
  if (op) *op = k->op;
  if (operand) *operand = k->operand;
  if (oppositeSide) *oppositeSide = k->oppositeSide;
  // Left as the caller set it when the key has no height, whereas the other outputs are
  // overwritten whenever the key parses.
  if (height && k->height != NotFound) *height = k->height;
  return true;
}

bool containsName(const QString& key, const QString& name) {
  if (key.isEmpty() || name.isEmpty()) return false;
  auto k = parse(key);
  return k && k->name == name;
}

// Normalises the spelling: a plain 50 comes out as "=50". The rename functions therefore return
// the original text when no name changes.
QString format(const ParsedKey& k) {
  QString out = QStringLiteral("=");
  if (k.doubled) out += u'=';
  if (k.isNumber) return out + QString::fromStdString(VQFloatToStringWithPrecision(3, k.operand));
  if (k.oppositeSide == OppositeSide) out += u'|';
  out += k.name;
  if (k.op) out += QChar(k.op) + QString::fromStdString(VQFloatToStringWithPrecision(3, k.operand));
  if (k.height != NotFound) out += u'@' + QString::number(k.height);
  return out;
}

QString updateMetricKey(const QString& key, const QString& oldName, const QString& newName) {
  auto k = parse(key);
  if (!k || k->name.isEmpty() || k->name != oldName) return key;
  k->name = newName;
  return format(*k);
}

QString rewriteKey(const QString& key, const QHash<QString, QString>& renames) {
  if (key.isEmpty()) return key;
  auto k = parse(key);
  if (!k || k->name.isEmpty()) return key;
  // Looked up once by the old name, so swapping two names in one map works without one rename
  // feeding the other.
  auto it = renames.constFind(k->name);
  if (it == renames.constEnd() || *it == k->name) return key;
  k->name = *it;
  return format(*k);
}

// Gives no value for a division by zero or a result that is not finite, and the caller then leaves
// the metric as it is.
std::optional<double> apply(const ParsedKey& k, double referenced) {
  if (k.isNumber) return k.operand;
  double v = referenced;
  switch (k.op) {
    case 0: break;
    case u'+': v = referenced + k.operand; break;
    case u'-': v = referenced - k.operand; break;
    case u'*': v = referenced * k.operand; break;
    case u'/':
      if (k.operand == 0) return std::nullopt;
      v = referenced / k.operand;
      break;
    default: return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

QString glyphKey(const VQGlyph* g, Metric m) {
  if (!g) return {};
  switch (m) {
    case Metric::Left: return g->leftMetricsKey();
    case Metric::Width: return g->widthMetricsKey();
    case Metric::Right: return g->rightMetricsKey();
    case Metric::Top: return g->topMetricsKey();
    case Metric::VertWidth: return g->vertWidthMetricsKey();
    case Metric::Bottom: return g->bottomMetricsKey();
  }
  return {};
}

void setGlyphKey(VQGlyph* g, Metric m, const QString& key) {
  switch (m) {
    case Metric::Left: g->setLeftMetricsKey(key); break;
    case Metric::Width: g->setWidthMetricsKey(key); break;
    case Metric::Right: g->setRightMetricsKey(key); break;
    case Metric::Top: g->setTopMetricsKey(key); break;
    case Metric::VertWidth: g->setVertWidthMetricsKey(key); break;
    case Metric::Bottom: g->setBottomMetricsKey(key); break;
  }
}

QString keyForMetric(const VQLayer* layer, Metric m) {
  if (!layer) return {};
  // Only left, width and right can be overridden on the layer. A key of blanks counts as none, and
  // the vertical metrics come straight from the glyph.
  const QString* own = nullptr;
  switch (m) {
    case Metric::Left: own = &layer->leftMetricsKey(); break;
    case Metric::Width: own = &layer->widthMetricsKey(); break;
    case Metric::Right: own = &layer->rightMetricsKey(); break;
    default: break;
  }
  if (own && !own->trimmed().isEmpty()) return *own;
  return glyphKey(layer->glyph(), m);
}

namespace {

QPainterPath outlineOf(const VQLayer* layer) {
  // A copy, so adding the open outlines does not alter what the layer holds.
  QPainterPath p = layer->drawBezierPath();
  p.addPath(layer->drawOpenBezierPath());
  return p;
}

// Where the outline crosses the line coordinate `axis` = at (axis 1: y = at, the x values;
// axis 0: x = at, the y values).
std::vector<double> crossings(const QPainterPath& path, int axis, double at) {
  std::vector<double> out;
  auto coord = [axis](QPointF p) { return axis == 1 ? p.y() : p.x(); };
  auto other = [axis](QPointF p) { return axis == 1 ? p.x() : p.y(); };
  QPointF current, start;
  auto line = [&](QPointF a, QPointF b) {
    const double ya = coord(a) - at, yb = coord(b) - at;
    // Parallel to the measuring line. If it lies on that line both ends count, and this also
    // avoids dividing by zero below.
    if (ya == yb) {
      if (ya == 0) {
        out.push_back(other(a));
        out.push_back(other(b));
      }
      return;
    }
    if ((ya <= 0 && yb >= 0) || (ya >= 0 && yb <= 0)) {
      // From -10 to 30 relative to the line, t is -10 / -40 = 0.25. A corner exactly on the line
      // is reported by both its edges, which does not matter for a minimum and maximum.
      const double t = ya / (ya - yb);
      out.push_back(other(a) + t * (other(b) - other(a)));
    }
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF pt(e.x, e.y);
    if (e.type == QPainterPath::MoveToElement) {
      // The gap back to the start counts as an edge, for open outlines as well.
      if (i > 0 && current != start) line(current, start);
      current = start = pt;
    } else if (e.type == QPainterPath::LineToElement) {
      line(current, pt);
      current = pt;
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      const QPointF p0 = current, p1 = pt, p2(path.elementAt(i + 1).x, path.elementAt(i + 1).y),
                    p3(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
      const double y0 = coord(p0), y1 = coord(p1), y2 = coord(p2), y3 = coord(p3);
      // A curve stays within the range of its control points, so if all lie on one side there is
      // no crossing to solve for.
      if (!(std::min({y0, y1, y2, y3}) > at || std::max({y0, y1, y2, y3}) < at)) {
        // Power form of the curve with the line's coordinate subtracted, constant term first, so
        // its roots are the crossings.
        double c[4] = {y0 - at, 3 * (y1 - y0), 3 * (y0 - 2 * y1 + y2), -y0 + 3 * y1 - 3 * y2 + y3};
        double roots[3];
        int64_t mult[3];
        const int n = VQCubicRoots(c, roots, mult);
        for (int r = 0; r < n; ++r) {
          double t = roots[r];
          // A few Newton steps: the closed-form roots lose digits near double roots.
          for (int k = 0; k < 4; ++k) {
            const double f = ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
            const double d = (3 * c[3] * t + 2 * c[2]) * t + c[1];
            if (d == 0) break;
            const double next = t - f / d;
            if (!std::isfinite(next)) break;
            t = next;
          }
          // The small tolerance keeps a crossing at an end point from being lost to rounding; the
          // clamp then brings it back onto the curve.
          if (t < -1e-9 || t > 1 + 1e-9) continue;
          const double u = std::clamp(t, 0.0, 1.0), v = 1 - u;
          out.push_back(v * v * v * other(p0) + 3 * v * v * u * other(p1) + 3 * v * u * u * other(p2) +
                        u * u * u * other(p3));
        }
      }
      current = p3;
      // A curve takes three elements: these two are skipped and the loop steps over the first.
      i += 2;
    }
  }
  if (current != start) line(current, start);
  return out;
}

double ascenderOf(const VQLayer* layer) { return layer->glyphMetricsForDirection(2).ascender; }

Metric opposite(Metric m) {
  switch (m) {
    case Metric::Left: return Metric::Right;
    case Metric::Right: return Metric::Left;
    case Metric::Top: return Metric::Bottom;
    case Metric::Bottom: return Metric::Top;
    default: return m;
  }
}

// The extent of the outline on one side: the bounds, or the outermost crossing at a height.
struct Extent {
  double low = 0, high = 0;
  bool empty = true;
};

Extent extentOf(const VQLayer* layer, bool horizontal, qint64 height) {
  const QPainterPath path = outlineOf(layer);
  Extent e;
  if (path.isEmpty()) return e;
  // If the outline does not reach the height, the full bounds are used instead.
  if (height != NotFound) {
    const std::vector<double> xs = crossings(path, horizontal ? 1 : 0, double(height));
    if (!xs.empty()) {
      auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
      return {*lo, *hi, false};
    }
  }
  const QRectF b = path.boundingRect();
  // A box that is just the point at the origin is treated as no outline.
  if (b.isNull() && b.topLeft() == QPointF()) return e;
  return horizontal ? Extent{b.left(), b.right(), false} : Extent{b.top(), b.bottom(), false};
}

// Shifts nodes, components and anchors together, so they keep their places relative to each other.
void moveContent(VQLayer* layer, double dx) {
  layer->setDisableUpdates();
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) n->setPosition(n->position() + QPointF(dx, 0));
  for (const auto& c : layer->components()) c->setPosition(c->position() + QPointF(dx, 0));
  for (const auto& a : layer->anchors()) a->setPosition(a->position() + QPointF(dx, 0));
  layer->setEnableUpdates();
}

}  // namespace

double metricValue(const VQLayer* layer, Metric m, qint64 height) {
  if (!layer) return 0;
  switch (m) {
    case Metric::Width: return layer->width();
    case Metric::VertWidth: return layer->glyphMetricsForDirection(2).vertWidth;
    case Metric::Left: {
      const Extent e = extentOf(layer, true, height);
      return e.empty ? 0 : e.low;
    }
    case Metric::Right: {
      const Extent e = extentOf(layer, true, height);
      // With a width of 600 and an outline ending at 550 this is 50; without an outline the whole
      // width is the bearing.
      return e.empty ? layer->width() : layer->width() - e.high;
    }
    case Metric::Top: {
      const Extent e = extentOf(layer, false, height);
      return e.empty ? 0 : ascenderOf(layer) - e.high;
    }
    case Metric::Bottom: {
      const Extent e = extentOf(layer, false, height);
      const double vw = layer->glyphMetricsForDirection(2).vertWidth;
      // The lower edge of the vertical box is the ascender minus the vertical width. With 800,
      // 1000 and an outline down to -50, that edge is -200 and the distance 150.
      return e.empty ? vw : e.low - (ascenderOf(layer) - vw);
    }
  }
  return 0;
}

// Answers whether the layer changed. Differences below 1e-9 are ignored, so repeating a sync does
// not write the same value again.
bool setMetricValue(VQLayer* layer, Metric m, double value, qint64 height) {
  if (!layer || !std::isfinite(value)) return false;
  auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
  switch (m) {
    case Metric::Width:
      if (near(layer->width(), value)) return false;
      layer->setWidth(value);
      return true;
    case Metric::VertWidth:
      // An unset vertical width is written even if the effective value already matches, so that it
      // becomes explicit.
      if (near(layer->glyphMetricsForDirection(2).vertWidth, value) && layer->vertWidth() != VQNoValue) return false;
      layer->setVertWidth(value);
      return true;
    case Metric::Left: {
      const Extent e = extentOf(layer, true, height);
      if (e.empty) return false;
      // The content moves and the width grows by the same amount, which keeps the right bearing.
      // For a bearing of 40 set to 50 in a width of 600, the shift is 10 and the new width 610.
      const double dx = value - e.low;
      if (near(dx, 0)) return false;
      moveContent(layer, dx);
      layer->setWidth(layer->width() + dx);
      return true;
    }
    case Metric::Right: {
      const Extent e = extentOf(layer, true, height);
      if (e.empty) return false;
      const double w = e.high + value;
      if (near(w, layer->width())) return false;
      layer->setWidth(w);
      return true;
    }
    case Metric::Bottom: {
      const Extent e = extentOf(layer, false, height);
      if (e.empty) return false;
      // The formula of metricValue solved for the vertical width: 800 + 50 + 150 gives 1000 again.
      const double vw = ascenderOf(layer) - e.low + value;
      if (near(vw, layer->glyphMetricsForDirection(2).vertWidth) && layer->vertWidth() != VQNoValue) return false;
      layer->setVertWidth(vw);
      return true;
    }
    // A key for the top is measured and ordered like the rest but changes nothing.
    case Metric::Top: return false;
  }
  return false;
}

namespace {

struct Reference {
  Metric metric;
  ParsedKey key;
  VQLayer* source = nullptr;  // the layer the value is read from (this one for "=|")
};

std::vector<Reference> referencesOf(VQLayer* layer, bool* selfReference) {
  std::vector<Reference> out;
  VQGlyph* glyph = layer->glyph();
  VQFont* font = layer->font();
  for (Metric m : kAllMetrics) {
    const QString text = keyForMetric(layer, m);
    if (text.isEmpty()) continue;
    auto k = parse(text);
    if (!k) continue;
    Reference r{m, *k, nullptr};
    if (!k->isNumber) {
      // Reading one's own other side is not a cycle, unlike a key that spells out the name of its
      // own glyph. Unknown glyphs, missing layers and unreadable keys are passed over.
      if (k->name.isEmpty()) {
        r.source = layer;
      } else if (glyph && k->name == glyph->name()) {
        *selfReference = true;
        continue;
      } else if (VQGlyph* g = font ? font->glyphForName(k->name) : nullptr) {
        // The other glyph is read in the layer of the same master.
        r.source = g->existingLayerForKey(layer->associatedMasterId());
        if (!r.source) continue;
      } else {
        continue;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool applyKeys(VQLayer* layer, const std::vector<Reference>& refs) {
  bool changed = false;
  for (const Reference& r : refs) {
    std::optional<double> v;
    if (r.key.isNumber) {
      v = r.key.operand;
    } else {
      const Metric side = r.key.oppositeSide ? opposite(r.metric) : r.metric;
      // Measured when its turn comes, so a key that reads this same layer sees what earlier keys
      // have changed. For a left key "=|n+5", a right bearing of 40 in n gives 45.
      v = apply(r.key, metricValue(r.source, side, r.key.height));
    }
    if (v && setMetricValue(layer, r.metric, *v, r.key.height)) changed = true;
  }
  return changed;
}

}  // namespace

// Sources reached through the keys are updated too, not just the layers passed in: if a reads n
// and n reads h, asking for a settles h, n, a in that order. Null layers are skipped.
SyncResult syncMetrics(const std::vector<VQLayer*>& layers) {
  SyncResult result;
  // Depth-first over the references without recursion: post-order gives every layer after the
  // layers it reads from; a reference to a layer still on the path closes a cycle.
  enum State : char { OnPath = 1, Done = 2 };
  std::unordered_map<VQLayer*, State> state;
  std::unordered_map<VQLayer*, std::vector<Reference>> refs;
  std::unordered_set<VQLayer*> cyclic;
  std::vector<VQLayer*> order;
  struct Frame {
    VQLayer* layer;
    size_t next;
  };
  for (VQLayer* root : layers) {
    if (!root || state.count(root)) continue;
    std::vector<Frame> path;
    auto enter = [&](VQLayer* l) {
      bool self = false;
      refs[l] = referencesOf(l, &self);
      if (self) cyclic.insert(l);
      state[l] = OnPath;
      path.push_back({l, 0});
    };
    enter(root);
    while (!path.empty()) {
      // enter may reallocate the path and leave this reference dangling. So next is advanced
      // before that call and f is not used after it.
      Frame& f = path.back();
      const std::vector<Reference>& rs = refs[f.layer];
      if (f.next < rs.size()) {
        VQLayer* dep = rs[f.next++].source;
        // Numbers have no source, and a layer reading itself needs no ordering.
        if (!dep || dep == f.layer) continue;
        auto it = state.find(dep);
        if (it == state.end()) {
          enter(dep);
        } else if (it->second == OnPath) {
          // Marks the path from its end back to the layer met again. With a, n, h on the path and
          // h reading n, h and n are marked; a is caught later because it reads from n.
          for (auto p = path.rbegin(); p != path.rend(); ++p) {
            cyclic.insert(p->layer);
            if (p->layer == dep) break;
          }
        }
        continue;
      }
      state[f.layer] = Done;
      order.push_back(f.layer);
      path.pop_back();
    }
  }
  std::vector<VQUndoManager*> opened;
  std::unordered_set<VQUndoManager*> openedSet;
  for (VQLayer* l : order) {
    if (cyclic.count(l)) {
      if (l->glyph() && !result.cycles.contains(l->glyph()->name())) result.cycles << l->glyph()->name();
      continue;
    }
    const std::vector<Reference>& rs = refs[l];
    if (rs.empty()) continue;
    bool skip = false;
    // Sources come earlier in the order, so one pass carries the mark through a whole chain of
    // readers.
    for (const Reference& r : rs)
      if (r.source && r.source != l && cyclic.count(r.source)) skip = true;
    if (skip) {
      cyclic.insert(l);  // it reads from a cycle: its value would be arbitrary
      if (l->glyph() && !result.cycles.contains(l->glyph()->name())) result.cycles << l->glyph()->name();
      continue;
    }
    // One undo step per glyph, whichever of its layers change.
    VQUndoManager* um = l->glyph() ? l->glyph()->undoManager() : nullptr;
    // Opened once per manager and left open, because another layer of the same glyph may come
    // later in the order.
    if (um && openedSet.insert(um).second) {
      um->beginUndoGrouping();
      opened.push_back(um);
    }
    if (applyKeys(l, rs)) result.changed = true;
  }
  // The loop above has no early return, so each group that was opened gets closed here.
  for (VQUndoManager* um : opened) {
    um->setActionName(QStringLiteral("Update Metrics"));
    um->endUndoGrouping();
  }
  return result;
}

SyncResult syncMetrics(VQLayer* layer) { return syncMetrics(std::vector<VQLayer*>{layer}); }

}  // namespace VQMetricsKeys
