#include "core/filters/MorvaneFilterRemoveOverlap.h"

#include "core/filters/VQRemoveOverlap.h"
#include "core/model/VQModel.h"
#include "platform/ClassRegistry.h"

MORVANE_REGISTER_CLASS(MorvaneFilterRemoveOverlap);

bool MorvaneFilterRemoveOverlap::runFilterWithLayer(VQLayer* layer, platform::Error* error) {
  return runFilterWithLayer(layer, QVariantMap{}, error);
}

bool MorvaneFilterRemoveOverlap::runFilterWithLayer(VQLayer* layer, const QVariantMap& options, platform::Error* error) {
  if (!layer) return platform::setError(error, platform::kMorvaneDomain, 1, QStringLiteral("There is no layer to filter."));
  vq::filters::RemoveOverlapOptions o;
  o.gridSize = std::max(0.0, options.value(QStringLiteral("GridSize")).toDouble());
  QString why;
  if (!vq::filters::removeOverlaps(layer, o, &why)) {
    const QString name = layer->glyph() ? layer->glyph()->name() : QString();
    return platform::setError(error, platform::kMorvaneDomain, 2,
                              QStringLiteral("Overlaps could not be removed from \u201C%1\u201D.").arg(name), why);
  }
  return true;
}

bool MorvaneFilterRemoveOverlap::runFilterWithLayers(const QList<VQLayer*>& layers, platform::Error* error) {
  for (VQLayer* l : layers)
    if (!runFilterWithLayer(l, error)) return false;
  return true;
}
