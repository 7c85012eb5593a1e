// Components: finding the referenced glyph, the smart-component layer, and the assembled outline.
#include "quicklook/model/VQQLModel.h"
#include "platform/CNumbers.h"

#include "core/geometry/VQGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ql {

namespace {
// Nested components deeper than this draw nothing: a chain of references cannot exhaust the stack.
constexpr size_t kMaxComponentDepth = 100;
}  // namespace

VQQLComponent::~VQQLComponent() = default;

std::unique_ptr<VQQLComponent> VQQLComponent::initWithElementDict(const QVariantMap& d) {
  auto c = std::make_unique<VQQLComponent>();
  c->componentName_ = d.value(QStringLiteral("name")).toString();
  QString t = d.value(QStringLiteral("transform")).toString();
  if (t.size() >= 13) {
    QByteArray a = t.toLatin1();
    float v[6];
    int n = platform::cnum::sscanf(a.constData(), "{%f, %f, %f, %f, %f, %f}", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    double* f[6] = {&c->transform_.m11, &c->transform_.m12, &c->transform_.m21,
                    &c->transform_.m22, &c->transform_.tX,  &c->transform_.tY};
    for (int i = 0; i < n && i < 6; ++i) *f[i] = v[i];
  }
  return c;
}

std::unique_ptr<VQQLComponent> VQQLComponent::copy() const {
  auto c = std::make_unique<VQQLComponent>();
  c->transform_ = transform_;
  c->componentName_ = componentName_;
  c->parent_ = parent_;
  return c;
}

QString VQQLComponent::description() const {
  return QStringLiteral("VQQLComponent <%1> %2 (parent:%3)")
      .arg(QString::number(reinterpret_cast<quintptr>(this), 16), componentName_,
           QString::number(reinterpret_cast<quintptr>(parent_), 16));
}

VQQLGlyph* VQQLComponent::component() {
  VQQLFont* font = parent_ ? parent_->font() : nullptr;
  if (!(component_ && component_->parent() == font))
    component_ = font ? font->glyphForName(componentName_) : nullptr;
  if (component_ && component_->name() != componentName_) componentName_ = component_->name();
  return component_;
}

QString VQQLComponent::componentName() {
  if (VQQLGlyph* g = component()) return g->name();
  return componentName_;
}

double VQQLComponent::pieceValueForKey(const QString& key) const {
  auto it = pieceSettings_.find(key);
  if (it == pieceSettings_.end()) return kNotFound;
  return static_cast<double>(it->toFloat());
}

void VQQLComponent::setPieceValue(double v, const QString& key) {
  QVariantMap m = pieceSettings_;
  if (v < kNotFound) m.insert(key, v);
  else m.remove(key);
  pieceSettings_ = m;
}

double VQQLComponent::valueForAxis(const VQQLPartProperty& axis) {
  auto it = pieceSettings_.find(axis.name());
  if (it != pieceSettings_.end()) return it->toDouble();
  VQQLGlyph* g = component();
  VQQLLayer* l = (g && parent_) ? g->layerForKey(parent_->associatedMasterId) : nullptr;
  if (l && l->partSelection && l->partSelection->contains(axis.name())) {
    int sel = l->partSelection->value(axis.name()).toInt();
    return static_cast<double>(sel == 1 ? axis.bottomValue : axis.topValue);
  }
  return kNotFound;
}

VQQLLayer* VQQLComponent::componentLayer() {
  VQQLGlyph* g = component();
  if (!g || !parent_) return nullptr;
  VQQLLayer* base = g->layerForKey(parent_->layerId());
  if (!base) base = g->layerForKey(parent_->associatedMasterId);
  const QString group = QStringLiteral("Group");
  if (pieceSettings_.isEmpty() || (pieceSettings_.size() == 1 && pieceSettings_.contains(group))) return base;
  // Interpolated once per component, whether or not it gave a layer: a piece placed thousands of
  // times through nested components is not solved again at every placement.
  if (cachedLayer_ || interpolationTried_) return cachedLayer_.get();
  if (!base) return nullptr;
  interpolationTried_ = true;
  cachedLayer_ = base->pieceInterpolate(pieceSettings_);
  if (!cachedLayer_) return nullptr;
  cachedLayer_->setParent(base->parent());
  if (pieceSettings_.contains(group)) {
    for (auto& nested : cachedLayer_->components()) {
      for (auto it = pieceSettings_.begin(); it != pieceSettings_.end(); ++it) {
        if (it.key() == group) continue;
        double v = it->toDouble();
        if (!(std::fabs(v) > 0.001)) continue;
        if (nested->pieceSettings().contains(it.key())) {
          nested->setPieceValue(v + nested->pieceSettings().value(it.key()).toDouble(), it.key());
          continue;
        }
        VQQLGlyph* ng = nested->component();
        if (!ng) continue;
        const VQQLPartProperty* axis = nullptr;
        for (auto& p : ng->partsSettings())
          if (p->id() == it.key()) axis = p.get();
        if (!axis) continue;
        VQQLLayer* nl = ng->layerForKey(parent_->associatedMasterId);
        int sel = (nl && nl->partSelection) ? nl->partSelection->value(it.key()).toInt() : 0;
        nested->setPieceValue(v + static_cast<double>(sel == 1 ? axis->bottomValue : axis->topValue), it.key());
      }
    }
  }
  return cachedLayer_.get();
}

std::optional<VQQLBezierPath> VQQLComponent::bezierPath() {
  std::set<QString> assembling;
  VQQLFont* font = parent_ ? parent_->font() : nullptr;
  VQQLAssemblyBudget own;
  return bezierPath(assembling, font ? font->assemblyBudget() : own);
}

namespace {

size_t saturatingAdd(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// First a, then b.
TransformStruct then(const TransformStruct& a, const TransformStruct& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22, a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.tX * b.m11 + a.tY * b.m21 + b.tX, a.tX * b.m12 + a.tY * b.m22 + b.tY};
}

}  // namespace

VQQLAssemblyBudget::Cost VQQLComponent::cost(std::set<QString>& assembling, VQQLAssemblyBudget& budget) {
  VQQLAssemblyBudget::Cost c{1, 0};
  if (componentName_.isNull() || assembling.count(componentName_) || assembling.size() >= kMaxComponentDepth) return c;
  VQQLLayer* layer = componentLayer();
  if (!layer) return c;
  auto known = budget.layerCost.find(layer);
  if (known == budget.layerCost.end()) {
    const QString name = componentName_;
    assembling.insert(name);
    VQQLAssemblyBudget::Cost inner{0, layer->ownOutline().first.elementCount() + layer->ownOutline().second.elementCount()};
    for (auto& nested : layer->components()) {
      const VQQLAssemblyBudget::Cost n = nested->cost(assembling, budget);
      inner.placements = saturatingAdd(inner.placements, n.placements);
      inner.elements = saturatingAdd(inner.elements, n.elements);
    }
    assembling.erase(name);
    known = budget.layerCost.emplace(layer, inner).first;
  }
  c.placements = saturatingAdd(c.placements, known->second.placements);
  c.elements = known->second.elements;
  return c;
}

bool VQQLComponent::appendOutline(VQQLBezierPath& closed, VQQLBezierPath& open, const TransformStruct& outer,
                                  std::set<QString>& assembling, VQQLAssemblyBudget::Cost& left) {
  if (left.placements == 0) return false;
  --left.placements;
  if (componentName_.isNull() || assembling.count(componentName_) || assembling.size() >= kMaxComponentDepth)
    return true;
  VQQLLayer* layer = componentLayer();
  if (!layer) return true;
  const auto& [ownClosed, ownOpen] = layer->ownOutline();
  const size_t size = ownClosed.elementCount() + ownOpen.elementCount();
  if (size > left.elements) return false;
  left.elements -= size;
  const TransformStruct t = then(transform_, outer);
  // A mirrored placement keeps its fill direction: each level that mirrors turns the outline
  // round once, so the whole chain does when its product mirrors.
  const bool mirrored = t.m11 * t.m22 - t.m12 * t.m21 < 0;
  if (!ownClosed.isEmpty()) {
    VQQLBezierPath placed = ownClosed;
    placed.transform(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
    closed.appendBezierPath(mirrored ? placed.reversed() : placed);
  }
  if (!ownOpen.isEmpty()) {
    VQQLBezierPath placed = ownOpen;
    placed.transform(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
    open.appendBezierPath(placed);
  }
  const QString name = componentName_;
  assembling.insert(name);
  bool fits = true;
  for (auto& nested : layer->components())
    if (!(fits = nested->appendOutline(closed, open, t, assembling, left))) break;
  assembling.erase(name);
  return fits;
}

std::optional<VQQLBezierPath> VQQLComponent::bezierPath(std::set<QString>& assembling, VQQLAssemblyBudget& budget) {
  bezierPath_.reset();
  openBezierPath_.reset();
  if (componentName_.isNull() || assembling.count(componentName_) || assembling.size() >= kMaxComponentDepth ||
      !componentLayer())
    return std::nullopt;
  // Charged once, for the whole nesting; what does not fit draws nothing and costs nothing.
  VQQLAssemblyBudget::Cost left = cost(assembling, budget);
  if (left.placements > budget.placements || left.elements > budget.elements) return std::nullopt;
  budget.placements -= left.placements;
  budget.elements -= left.elements;
  VQQLBezierPath closed, open;
  // The outline is placed in the layer that holds this component: the identity after its own
  // transformation.
  if (!appendOutline(closed, open, {1, 0, 0, 1, 0, 0}, assembling, left)) return std::nullopt;
  bezierPath_ = std::move(closed);
  openBezierPath_ = std::move(open);
  return bezierPath_;
}

bool VQQLComponent::_hasAnyPaths() {
  std::set<QString> seen;
  return hasAnyPaths(seen);
}

bool VQQLComponent::hasAnyPaths(std::set<QString>& seen) {
  if (componentName_.isNull() || seen.count(componentName_) || seen.size() >= kMaxComponentDepth) return false;
  VQQLLayer* layer = componentLayer();
  if (!layer) return false;
  if (layer->countOfPaths() > 0) return true;
  seen.insert(componentName_);
  for (auto& c : layer->components())
    if (c->hasAnyPaths(seen)) return true;
  return false;
}

}  // namespace ql
