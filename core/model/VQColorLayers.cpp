#include "core/model/VQColorLayers.h"

#include "core/interpolation/VQInterpolation.h"
#include "core/model/VQModel.h"

namespace vqcolor {

namespace {
int numberAfter(const QString& name, int prefixLength) {
  const QString rest = name.mid(prefixLength).trimmed();
  int end = 0;
  while (end < rest.size() && (rest[end].isDigit() || (end == 0 && rest[end] == u'-'))) ++end;
  return rest.left(end).toInt();
}

void decomposeInto(VQLayer& target, const VQLayer& source, const VQFont& font, const QString& masterId,
                   const VQTransform& t, int depth) {
  const bool mirrored = t.m11 * t.m22 - t.m12 * t.m21 < 0;
  for (const auto& p : source.paths()) {
    std::unique_ptr<VQPath> path = p->copy();
    for (const auto& node : path->nodes()) node->setPosition(t.map(node->position()));
    if (mirrored) path->reverse();
    target.addPath(std::move(path));
  }
  if (depth > 16) return;
  for (const auto& c : source.components()) {
    const VQGlyph* glyph = font.glyphForName(c->componentName());
    if (!glyph || glyph == source.glyph()) continue;
    const VQLayer* layer = glyph->existingLayerForKey(masterId);
    if (!layer) continue;
    decomposeInto(target, *layer, font, masterId, c->transform().followedBy(t), depth + 1);
  }
}
}  // namespace

// A master layer is the glyph's plain outline, whatever its name.
bool isColorLayer(const VQLayer& layer) {
  return !layer.isMasterLayer() && layer.ownName().startsWith(QLatin1String("Color"));
}
bool isAppleColorLayer(const VQLayer& layer) {
  return !layer.isMasterLayer() && layer.ownName().startsWith(QLatin1String("iColor"));
}

bool isColorGlyph(const VQGlyph& glyph) {
  for (const auto& l : glyph.layerList())
    if (isColorLayer(*l)) return true;
  return false;
}

bool isAppleColorGlyph(const VQGlyph& glyph) {
  for (const auto& l : glyph.layerList())
    if (isAppleColorLayer(*l)) return true;
  return false;
}

bool isBraceLayer(const VQLayer& layer) {
  return !layer.isMasterLayer() && vq::interp::specialLayerInfo(layer) == '{';
}

int paletteIndexOfName(const QString& layerName) {
  // "Color Default", as an imported foreground layer is named, keeps the text's own colour.
  if (layerName.mid(5).trimmed() == QLatin1String("Default")) return kForegroundPaletteIndex;
  return numberAfter(layerName, 5);
}
int sbixSizeOfName(const QString& layerName) { return numberAfter(layerName, 6); }

std::unique_ptr<VQLayer> copyDecomposedLayer(const VQLayer& layer, const VQFont& font) {
  std::unique_ptr<VQLayer> copy = layer.copy();
  while (copy->countOfComponents() > 0) copy->takeComponentAtIndex(copy->countOfComponents() - 1);
  const QString masterId = layer.associatedMasterId();
  for (const auto& c : layer.components()) {
    const VQGlyph* glyph = font.glyphForName(c->componentName());
    if (!glyph || glyph == layer.glyph()) continue;
    if (const VQLayer* source = glyph->existingLayerForKey(masterId))
      decomposeInto(*copy, *source, font, masterId, c->transform(), 1);
  }
  return copy;
}

std::optional<QColor> colorFromValue(const QVariant& value) {
  if (value.typeId() == QMetaType::QColor) {
    const QColor c = value.value<QColor>();
    if (c.isValid()) return c;
    return std::nullopt;
  }
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QStringList parts = value.toString().split(u',');
  if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
  int v[4] = {0, 0, 0, 255};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok || v[i] < 0 || v[i] > 255) return std::nullopt;
  }
  return QColor(v[0], v[1], v[2], v[3]);
}

QString colorText(int red, int green, int blue, int alpha) {
  return QStringLiteral("%1,%2,%3,%4").arg(red).arg(green).arg(blue).arg(alpha);
}

}  // namespace vqcolor
