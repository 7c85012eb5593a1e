// What the document window asks of the model: layers in display order and special layers.
#include <QRegularExpression>

#include "core/model/VQModel.h"

// A master layer never counts as special, whatever its name; for the others one opening brace or
// bracket anywhere in the layer's own name is enough.
bool VQLayer::isSpecialLayer() const {
  if (isMasterLayer()) return false;
  const QString& n = ownName();
  return n.contains(QLatin1Char('{')) || n.contains(QLatin1Char('['));
}

std::vector<VQLayer*> VQGlyph::sortedLayers() const {
  std::vector<VQLayer*> out;
  // Marks the layers already listed, so that each comes out once even if two masters share an id.
  std::vector<bool> taken(layers_.size(), false);
  if (VQFont* font = parent())
    for (const auto& m : font->fontMasters()) {
      const QString id = m->id();
      for (std::size_t i = 0; i < layers_.size(); ++i)
        if (!taken[i] && layers_[i]->isMasterLayer() && layers_[i]->layerId() == id) {
          out.push_back(layers_[i].get());
          taken[i] = true;
        }
      for (std::size_t i = 0; i < layers_.size(); ++i)
        if (!taken[i] && !layers_[i]->isMasterLayer() && layers_[i]->associatedMasterId() == id) {
          out.push_back(layers_[i].get());
          taken[i] = true;
        }
    }
  // Layers that match no master, or all of them when the glyph has no font, follow in stored
  // order.
  for (std::size_t i = 0; i < layers_.size(); ++i)
    if (!taken[i]) out.push_back(layers_[i].get());
  return out;
}
