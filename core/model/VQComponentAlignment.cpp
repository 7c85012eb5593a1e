// Automatic alignment of a layer's components by their anchors.
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/model/VQModel.h"
#include "core/model/VQLayerAnchors.h"

namespace {

// Nested components deeper than this are not followed.
constexpr int kMaxDepth = 8;

bool isTranslation(const VQTransform& t) { return t.m11 == 1 && t.m12 == 0 && t.m21 == 0 && t.m22 == 1; }

// The layer of a component's glyph that belongs with `layer`: the same layer id, else a special
// layer of the same name on the same master, else the master's layer.
const VQLayer* componentLayerFor(const VQComponent& c, const VQLayer& layer) {
  const VQGlyph* g = c.component();
  if (!g) return nullptr;
  if (const VQLayer* l = g->existingLayerForKey(layer.layerId())) return l;
  if (!layer.isMasterLayer() && !layer.ownName().isEmpty())
    for (const auto& l : g->layerList())
      if (l->ownName() == layer.ownName() && l->associatedMasterId() == layer.associatedMasterId()) return l.get();
  return g->existingLayerForKey(layer.associatedMasterId());
}

// Anchors of a layer, those of its components included (transformed; the layer's own win).
// `chain` holds the vezozu being walked, so that a glyph that contains itself is not entered again.
void collectAnchors(const VQLayer& layer, const VQTransform& t, int depth, QHash<QString, QPointF>& out,
                    std::vector<const VQGlyph*>& chain) {
  for (const auto& a : layer.anchors()) out.insert(a->name(), t.map(a->position()));
  if (depth >= kMaxDepth) return;
  chain.push_back(layer.glyph());
  for (const auto& c : layer.components()) {
    const VQLayer* cl = componentLayerFor(*c, layer);
    if (!cl || std::find(chain.begin(), chain.end(), cl->glyph()) != chain.end()) continue;
    const VQTransform combined = c->transform().followedBy(t);
    QHash<QString, QPointF> nested;
    collectAnchors(*cl, combined, depth + 1, nested, chain);
    for (auto it = nested.begin(); it != nested.end(); ++it)
      if (!it.key().startsWith(QLatin1Char('_')) && !layer.anchorForName(it.key())) out.insert(it.key(), it.value());
  }
  chain.pop_back();
}

void collectAnchors(const VQLayer& layer, const VQTransform& t, QHash<QString, QPointF>& out) {
  std::vector<const VQGlyph*> chain;
  collectAnchors(layer, t, 0, out, chain);
}

// "top_2" (an anchor of a ligature's second part) attaches marks made for "top".
QString markAnchorFor(const QString& baseAnchor) {
  static const QRegularExpression suffix(QStringLiteral("_\\d+$"));
  QString n = baseAnchor;
  n.remove(suffix);
  return QLatin1Char('_') + n;
}

}  // namespace

bool VQLayer::doAlignComponents() {
  if (components_.empty()) return false;
  const VQFont* f = font();
  const bool automaticOff = (f && f->disablesAutomaticAlignment()) || !paths_.empty();
  bool changed = false;
  QHash<QString, QPointF> anchors;  // of the components placed so far, in layer coordinates
  double advance = 0;
  bool firstAligned = false;
  for (size_t i = 0; i < components_.size(); ++i) {
    VQComponent* c = components_[i].get();
    const VQLayer* cl = componentLayerFor(*c, *this);
    const int mode = c->alignment();
    const bool aligned = cl && (mode == 1 || (mode == 0 && !automaticOff && isTranslation(c->transform())));
    if (i == 0) firstAligned = aligned;
    bool attached = false;
    if (aligned) {
      QHash<QString, QPointF> own;
      collectAnchors(*cl, VQTransform{}, own);
      QPointF target(advance, 0);
      if (i > 0) {
        // The named anchor first; otherwise the first mark anchor that the base offers.
        QStringList candidates;
        if (!c->anchor().isEmpty()) {
          candidates << c->anchor();
        } else {
          QStringList names = own.keys();
          names.sort();
          for (const QString& n : names)
            if (n.startsWith(QLatin1Char('_')) && n.size() > 1) candidates << n.mid(1);
        }
        for (const QString& baseName : candidates) {
          const QString markName = c->anchor().isEmpty() ? QLatin1Char('_') + baseName : markAnchorFor(baseName);
          if (!anchors.contains(baseName) || !own.contains(markName)) continue;
          const QPointF mark = c->transform().map(own.value(markName)) - c->position();
          target = anchors.value(baseName) - mark;
          attached = true;
          break;
        }
      }
      if (c->position() != target) {
        c->setPosition(target);
        changed = true;
      }
    } else if (cl && i > 0) {
      // A component left in place still counts as a mark when it carries a mark anchor that
      // meets one of the base's, so that later components follow the base's advance.
      for (const auto& a : cl->anchors())
        if (a->name().startsWith(QLatin1Char('_')) && anchors.contains(a->name().mid(1))) attached = true;
    }
    if (cl) {
      QHash<QString, QPointF> placed;
      collectAnchors(*cl, c->transform(), placed);
      for (auto it = placed.begin(); it != placed.end(); ++it)
        if (!it.key().startsWith(QLatin1Char('_'))) anchors.insert(it.key(), it.value());
      if (!attached) advance = (i == 0 ? c->position().x() : advance) + cl->width();
    }
  }
  if (paths_.empty() && firstAligned && width_ != advance) {
    setWidth(advance);
    changed = true;
  }
  return changed;
}

bool VQLayer::alignComponents() {
  ++updatesDisabled_;
  const bool changed = doAlignComponents();
  if (updatesDisabled_ > 0) --updatesDisabled_;
  if (changed) contentDidChange();
  return changed;
}

QHash<QString, QPointF> VQLayerAnchorsTraversingComponents(const VQLayer& layer) {
  QHash<QString, QPointF> out;
  collectAnchors(layer, VQTransform{}, out);
  return out;
}
