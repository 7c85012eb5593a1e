// Components: finding the referenced glyph, the smart-component layer, and the assembled outline.
#include "quicklook/model/VQQLModel.h"
#include "platform/CNumbers.h"

#include "core/geometry/VQGeometry.h"

#include <cmath>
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
  if (cachedLayer_) return cachedLayer_.get();
  if (!base) return nullptr;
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
  VQQLAssemblyBudget budget;
  return bezierPath(assembling, budget);
}

std::optional<VQQLBezierPath> VQQLComponent::bezierPath(std::set<QString>& assembling, VQQLAssemblyBudget& budget) {
  if (componentName_.isNull() || assembling.count(componentName_) || assembling.size() >= kMaxComponentDepth ||
      budget.placements == 0)
    return std::nullopt;
  --budget.placements;
  QString name = componentName_;
  assembling.insert(name);
  if (VQQLLayer* layer = componentLayer()) {
    VQQLBezierPath closed, open;
    layer->pathsBezierPath(closed, open);
    for (auto& c : layer->components()) {
      if (auto b = c->bezierPath(assembling, budget)) closed.appendBezierPath(*b);
      if (c->openBezierPath()) open.appendBezierPath(*c->openBezierPath());
    }
    const size_t size = closed.elementCount() + open.elementCount();
    if (size > budget.elements) {
      budget.elements = 0;
      assembling.erase(name);
      bezierPath_.reset();
      openBezierPath_.reset();
      return std::nullopt;
    }
    budget.elements -= size;
    const TransformStruct& t = transform_;
    closed.transform(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
    open.transform(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
    double sx, sy;
    VQTransformComponents({t.m11, t.m12, t.m21, t.m22, t.tX, t.tY}, &sx, &sy, nullptr);
    if (sx * sy < 0) closed = closed.reversed();  // a mirrored placement keeps its fill direction
    bezierPath_ = std::move(closed);
    openBezierPath_ = std::move(open);
  }
  assembling.erase(name);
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
