// A glyph's thumbnail outline (the mean of its master outlines) and the layer blended from a
// weights table, as smart components are drawn.
#include "quicklook/model/VQQLModel.h"

#include <algorithm>
#include <cmath>

namespace ql {

namespace {

// Insertion sort: the hint order is not a strict ordering (equal positions never compare
// equal), which the library sorts may not be given.
void sortHints(std::vector<VQQLHint*>& v) {
  for (size_t i = 1; i < v.size(); ++i)
    for (size_t j = i; j > 0 && v[j - 1]->compare(*v[j]) > 0; --j) std::swap(v[j - 1], v[j]);
}

}  // namespace

std::map<std::int8_t, std::vector<VQQLHint*>> VQQLGlyph::_sortedHints(const std::vector<VQQLHint*>& hints) {
  std::map<std::int8_t, std::vector<VQQLHint*>> groups;
  for (VQQLHint* h : hints) {
    if (h->isCornerOrCap() && !h->originIndex) continue;
    groups[h->type].push_back(h);
  }
  for (auto& [type, group] : groups) sortHints(group);
  return groups;
}

std::optional<VQQLBezierPath> VQQLGlyph::bezierPath() {
  if (layers_.empty()) return std::nullopt;
  VQQLFontMaster* first = parent_ ? parent_->fontMasterAtIndex(0) : nullptr;
  auto heldLayer = [&](const QString& id) -> VQQLLayer* {
    for (auto& l : layers_)
      if (l->layerId() == id) return l.get();
    return nullptr;
  };
  // A font without masters has no first master to draw.
  if (!first) return std::nullopt;
  if (parent_->fontMasters().size() == 1 || !mastersCompatible()) {
    VQQLLayer* l = heldLayer(first->id);
    if (!l) return std::nullopt;
    return l->bezierPath();
  }
  std::vector<const VQQLBezierPath*> outlines;
  for (const auto& m : parent_->fontMasters())
    if (VQQLLayer* l = heldLayer(m->id)) outlines.push_back(&l->bezierPath());
  VQQLBezierPath mean;
  if (outlines.empty()) return mean;
  // Masters with the same nodes can still draw different outlines: an open corner merged in one
  // master only, or a component drawn in one and not another. Blending those element by element
  // gives an empty or a wrong shape; the first master's outline is drawn instead.
  for (const VQQLBezierPath* o : outlines) {
    const bool sameKinds = o->elementCount() == outlines.front()->elementCount() &&
                           std::equal(o->elements().begin(), o->elements().end(), outlines.front()->elements().begin(),
                                      [](const auto& a, const auto& b) { return a.kind == b.kind; });
    if (!sameKinds) return *outlines.front();
  }
  const size_t E = outlines.front()->elementCount();
  const double N = static_cast<double>(outlines.size());
  for (size_t i = 0; i < E; ++i) {
    Point p, c1, c2;
    VQQLBezierPath::Kind kind = VQQLBezierPath::Kind::Close;
    for (const VQQLBezierPath* o : outlines) {
      const auto& e = o->elements()[i];
      p = {p.x + e.p.x, p.y + e.p.y};
      if (e.kind == VQQLBezierPath::Kind::Curve) {
        c1 = {c1.x + e.c1.x, c1.y + e.c1.y};
        c2 = {c2.x + e.c2.x, c2.y + e.c2.y};
      }
      kind = e.kind;
    }
    const Point mp{p.x / N, p.y / N};
    switch (kind) {
      case VQQLBezierPath::Kind::Move: mean.moveTo(mp); break;
      case VQQLBezierPath::Kind::Line: mean.lineTo(mp); break;
      case VQQLBezierPath::Kind::Curve: mean.curveTo(mp, {c1.x / N, c1.y / N}, {c2.x / N, c2.y / N}); break;
      case VQQLBezierPath::Kind::Close: break;  // a fill closes every subpath
    }
  }
  return mean;
}

namespace {

// The first master's hints, for a blend whose source layer has none of its own.
void transferHints(VQQLGlyph& g, VQQLLayer& result) {
  VQQLFont* font = g.parent();
  VQQLFontMaster* first = font ? font->fontMasterAtIndex(0) : nullptr;
  VQQLLayer* master = first ? g.layerForKey(first->id) : nullptr;
  if (!master || master->countOfHints() == 0 || result.countOfHints() > 0) return;
  for (const auto& h : master->hints()) result.addHint(h->copy());
}

}  // namespace

std::unique_ptr<VQQLLayer> VQQLGlyph::interpolate(const VQQLWeightTable& weights, QString*) {
  auto find = [&](const QString& id) -> VQQLLayer* {
    for (auto& l : layers_)
      if (l->layerId() == id) return l.get();
    return nullptr;
  };
  // One layer: taken as it is, whatever its weight.
  if (weights.size() == 1) {
    layers();
    VQQLLayer* l = find(weights[0].first);
    if (!l) return nullptr;
    auto r = l->copyThin(true);
    transferHints(*this, *r);
    return r;
  }
  readLayers();
  std::vector<QString> ids;
  for (auto& w : weights) ids.push_back(w.first);
  if (!mastersCompatibleForLayerIds(ids)) {
    auto r = std::make_unique<VQQLLayer>();
    for (auto& [id, w] : weights) {
      if (!(std::fabs(w.x) >= 0.0001)) continue;
      VQQLLayer* l = find(id);
      r->width += w.x * (l ? l->width : 0);
    }
    return r;
  }
  if (weights.empty()) {
    VQQLFontMaster* first = parent_ ? parent_->fontMasterAtIndex(0) : nullptr;
    if (first) {
      VQQLLayer* l = find(first->id);
      return l ? l->copy() : nullptr;
    }
    if (layers_.empty()) return nullptr;
    return layers_.front()->copyThin(true);
  }

  auto r = find(weights[0].first)->copyThin(true);
  transferHints(*this, *r);
  for (auto& p : r->paths_)
    for (auto& n : p->nodes_) n->setPosition({0, 0});
  for (auto& c : r->components_) {
    c->setTransformStruct({0, 0, 0, 0, 0, 0});
    QVariantMap zero;
    for (auto it = c->pieceSettings().begin(); it != c->pieceSettings().end(); ++it) zero.insert(it.key(), 0);
    c->setPieceSettings(zero);
  }
  for (auto& [name, a] : r->anchors_) a->setPosition({0, 0});
  for (auto& h : r->hints_) {
    if (!h->originIndex || !h->targetIndex) {
      h->origin = 0;
      h->width = 0;
    }
    if (h->isCornerOrCap()) h->scale = {0, 0};
  }
  std::vector<VQQLHint*> resultHints;
  for (auto& h : r->hints_) resultHints.push_back(h.get());
  auto resultGroups = _sortedHints(resultHints);
  double widthSum = 0;

  for (auto& [id, w] : weights) {
    if (std::fabs(w.x) < 0.0001 && std::fabs(w.y) < 0.0001) continue;
    VQQLLayer* L = find(id);
    if (!L) continue;
    for (size_t pi = 0; pi < L->paths_.size() && pi < r->paths_.size(); ++pi) {
      auto& src = L->paths_[pi]->nodes_;
      auto& dst = r->paths_[pi]->nodes_;
      for (size_t ni = 0; ni < src.size() && ni < dst.size(); ++ni) {
        Point s = src[ni]->position(), o = dst[ni]->position();
        dst[ni]->setPosition({o.x + s.x * w.x, o.y + s.y * w.y});
      }
    }
    for (size_t ci = 0; ci < L->components_.size(); ++ci) {
      if (ci >= r->components_.size()) continue;
      VQQLComponent* out = r->components_[ci].get();
      VQQLComponent* src = L->components_[ci].get();
      const TransformStruct& m = src->transformStruct();
      TransformStruct t = out->transformStruct();
      t.m11 += m.m11 * w.x;
      t.m12 += m.m12 * w.x;
      t.m21 += m.m21 * w.x;
      t.m22 += m.m22 * w.x;
      t.tX += m.tX * w.x;
      t.tY += m.tY * w.y;
      out->setTransformStruct(t);
      out->setPosition({t.tX, t.tY});
      if (VQQLGlyph* ref = src->component()) {
        QVariantMap pieces = out->pieceSettings();
        for (const auto& axis : ref->partsSettings()) {
          double v = src->valueForAxis(*axis);
          // Each partial sum goes through single precision, as the stored setting does.
          double current = static_cast<double>(pieces.value(axis->name(), 0).toFloat());
          pieces.insert(axis->name(), v * w.x + current);
        }
        out->setPieceSettings(pieces);
      }
    }
    for (auto& [name, a] : L->anchors_) {
      VQQLAnchor* ra = r->anchorForName(name);
      if (!ra) continue;
      Point s = a->position(), o = ra->position();
      ra->setPosition({o.x + s.x * w.x, o.y + s.y * w.y});
    }
    std::vector<VQQLHint*> sourceHints;
    for (auto& h : L->hints_) sourceHints.push_back(h.get());
    for (auto& [type, group] : _sortedHints(sourceHints)) {
      auto it = resultGroups.find(type);
      if (it == resultGroups.end()) continue;
      for (size_t i = 0; i < group.size() && i < it->second.size(); ++i) {
        VQQLHint* R = it->second[i];
        const VQQLHint* S = group[i];
        if (R->isCornerOrCap()) {
          R->scale = {R->scale.x + S->scale.x * w.x, R->scale.y + S->scale.y * w.y};
        } else if (!(R->originIndex && R->targetIndex)) {
          double f = S->horizontal ? w.y : w.x;
          R->origin += S->origin * f;
          R->width += S->width * f;
        }
      }
    }
    widthSum += L->width * w.x;
  }
  r->width = widthSum;
  r->setParent(nullptr);
  r->updatePath();
  return r;
}

std::unique_ptr<VQQLLayer> VQQLGlyph::interpolateWithWeightShares(const VQQLWeightTable& weights) {
  readLayers();
  if (!mastersCompatible()) return nullptr;
  auto find = [&](const QString& id) -> VQQLLayer* {
    for (auto& l : layers_)
      if (l->layerId() == id) return l.get();
    return nullptr;
  };
  auto parentless = [](std::unique_ptr<VQQLLayer> l) {
    if (l) l->setParent(nullptr);
    return l;
  };
  VQQLFontMaster* first = parent_ ? parent_->fontMasterAtIndex(0) : nullptr;
  if (parent_ && parent_->fontMasters().size() == 1) {
    VQQLLayer* l = first ? find(first->id) : nullptr;
    return l ? parentless(l->copy()) : nullptr;
  }
  if (weights.empty()) {
    if (first) {
      VQQLLayer* l = find(first->id);
      return l ? parentless(l->copy()) : nullptr;
    }
    return layers_.empty() ? nullptr : parentless(layers_.front()->copy());
  }
  VQQLLayer* start = find(weights[0].first);
  if (!start) return nullptr;
  float sum = 0;
  for (auto& [id, w] : weights) sum += static_cast<float>(w.x);
  // Weights that add up to nothing give no blend (their shares would divide by zero).
  if (sum == 0 || !std::isfinite(sum)) return nullptr;
  auto r = parentless(start->copy());
  for (auto& p : r->paths_)
    for (auto& n : p->nodes_) n->setPosition({0, 0});
  for (auto& c : r->components_) c->setPosition({0, 0});
  r->width = 0;
  for (auto& [id, w] : weights) {
    VQQLLayer* L = find(id);
    if (!L) continue;
    const double f = static_cast<float>(w.x / sum);
    for (size_t pi = 0; pi < L->paths_.size() && pi < r->paths_.size(); ++pi) {
      auto& src = L->paths_[pi]->nodes_;
      auto& dst = r->paths_[pi]->nodes_;
      for (size_t ni = 0; ni < src.size() && ni < dst.size(); ++ni) {
        Point a = src[ni]->position(), o = dst[ni]->position();
        dst[ni]->setPosition({o.x + a.x * f, o.y + a.y * f});
      }
    }
    for (size_t ci = 0; ci < L->components_.size() && ci < r->components_.size(); ++ci) {
      Point a = L->components_[ci]->position(), o = r->components_[ci]->position();
      r->components_[ci]->setPosition({o.x + a.x * f, o.y + a.y * f});
    }
    r->width += L->width * f;
  }
  r->updatePath();
  return r;
}

}  // namespace ql
