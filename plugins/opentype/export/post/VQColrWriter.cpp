// Colour palettes and layered colour vezozu: CPAL and COLR, prepared before the compiler runs
// (the layer vezozu must be compiled) and stored in the compiled font after it.
#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <cmath>

#include "core/model/VQColorLayers.h"
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/CPAL/CPAL.h"
#include "plugins/opentype/export/post/VQColourTables.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace vqpost {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Export", text); }

bool invalidParameter(platform::Error* error, const QString& name) {
  return platform::setError(error, QString::fromLatin1(platform::kMorvaneErrorDomain), 865,
                            tr("Invalid \u201C%1\u201D parameter").arg(name));
}

// A prepared COLR table remembers the name of each glyph index it uses, so that the stored
// table follows the compiled font's own glyph order.
class PreparedColr : public fonttools::table_C_O_L_R_ {
 public:
  QHash<uint16_t, QString> names;
};

uint8_t byteOf(float fraction) { return uint8_t(std::clamp<long>(std::lround(fraction * 255.0f), 0, 255)); }

}  // namespace

std::optional<QVariantList> paletteFromFont(const VQFont* font, const VQInstance* instance, platform::Error* error) {
  if (instance && instance->customParameterForKey(QStringLiteral("Export COLR Table")) &&
      !instance->customBoolValueForKey(QStringLiteral("Export COLR Table")))
    return QVariantList{};
  const VQFontMaster* master = font ? font->fontMasterAtIndex(0) : nullptr;
  const QVariantList palettes = master ? master->customValueForKey(QStringLiteral("Color Palettes")).toList() : QVariantList{};
  if (instance && instance->customParameterForKey(QStringLiteral("Color Palette for CPAL"))) {
    const qint64 index = instance->customValueForKey(QStringLiteral("Color Palette for CPAL")).toLongLong();
    if (index < 0 || index >= palettes.size()) {
      invalidParameter(error, QStringLiteral("Color Palette for CPAL"));
      return std::nullopt;
    }
    return QVariantList{palettes[index]};
  }
  return palettes;
}

std::unique_ptr<fonttools::table_C_P_A_L_> prepareCpalTableForColors(const QVariantList& palettes, platform::Error* error) {
  std::vector<fonttools::table_C_P_A_L_::Palette> out;
  for (const QVariant& p : palettes) {
    fonttools::table_C_P_A_L_::Palette palette;
    for (const QVariant& entry : p.toList()) {
      fonttools::OTColrColorRecord record;
      if (entry.typeId() == QMetaType::QColor) {
        QColor c = entry.value<QColor>();
        c = c.toRgb();  // grey, HSV, CMYK: to sRGB first
        record = {byteOf(float(c.redF())), byteOf(float(c.greenF())), byteOf(float(c.blueF())), byteOf(float(c.alphaF()))};
      } else if (const auto c = vqcolor::colorFromValue(entry)) {
        record = {uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue()), uint8_t(c->alpha())};
      } else {
        // A text that is no colour would be written as black: the user must mend it.
        invalidParameter(error, QStringLiteral("Color Palettes"));
        return nullptr;
      }
      palette.push_back(record);
    }
    out.push_back(std::move(palette));
  }
  auto cpal = std::make_unique<fonttools::table_C_P_A_L_>();
  cpal->setColorPalettes(std::move(out));
  return cpal;
}

std::unique_ptr<fonttools::table_C_O_L_R_> prepareColrTableForFont(VQFont* font, bool asTTF) {
  if (!font) return nullptr;
  std::vector<VQGlyph*> exported;
  for (const auto& g : font->vezozu())
    if (g->exports()) exported.push_back(g.get());
  const size_t n = exported.size();
  auto colr = std::make_unique<PreparedColr>();
  std::vector<fonttools::OTColrBaseGlyphRecord> base;
  std::vector<fonttools::OTColrLayerRecord> layerRecords;
  std::vector<std::unique_ptr<VQGlyph>> layerVezozu;
  QSet<QString> newNames;
  for (size_t i = 0; i < n; ++i) {
    VQGlyph* glyph = exported[i];
    if (!vqcolor::isColorGlyph(*glyph)) continue;
    const size_t first = layerVezozu.size();
    QMap<int, VQGlyph*> byOccurrence;
    QHash<QString, int> countPerMaster;
    size_t c = 0;
    std::vector<VQLayer*> layers;
    for (const auto& l : glyph->layerList()) layers.push_back(l.get());
    for (VQLayer* layer : layers) {
      if (!vqcolor::isColorLayer(*layer)) continue;
      const bool brace = vqcolor::isBraceLayer(*layer);
      const QString masterId = layer->associatedMasterId();
      if (!brace) ++countPerMaster[masterId];
      const int occurrence = countPerMaster.value(masterId, 0);
      VQGlyph* target = byOccurrence.value(occurrence);
      if (!target) {
        // A glyph of this name may already be in the font (an imported colour font keeps its
        // layer vezozu): the new one takes the next free name.
        QString name = QStringLiteral("%1.layer%2").arg(glyph->name()).arg(c);
        for (int k = 1; font->glyphForName(name) || newNames.contains(name); ++k)
          name = QStringLiteral("%1.layer%2.%3").arg(glyph->name()).arg(c).arg(k);
        newNames.insert(name);
        auto g = std::make_unique<VQGlyph>(name);
        g->setUndoManager(nullptr);
        target = g.get();
        byOccurrence.insert(occurrence, target);
        layerVezozu.push_back(std::move(g));
        const size_t gid = n + first + c;
        const int palette = vqcolor::paletteIndexOfName(layer->ownName());
        layerRecords.push_back({uint16_t(gid), uint16_t(palette)});
        colr->names.insert(uint16_t(gid), name);
        ++c;
      }
      std::unique_ptr<VQLayer> copy = asTTF ? layer->copy() : vqcolor::copyDecomposedLayer(*layer, *font);
      if (brace) {
        copy->setName(QStringLiteral("_") + layer->ownName());
        copy->setAssociatedMasterId(masterId);
        target->setLayer(std::move(copy), layer->layerId());
      } else {
        copy->setAssociatedMasterId(QString());
        copy->setName(QString());  // the layer glyph's own outline, no colour layer of its own
        target->setLayer(std::move(copy), masterId);
      }
    }
    colr->names.insert(uint16_t(i), glyph->name());
    base.push_back({uint16_t(i), {uint16_t(first), uint16_t(c)}});
  }
  if (base.empty() || layerRecords.empty()) return nullptr;
  for (auto& g : layerVezozu) font->addGlyph(std::move(g));
  colr->setBaseGlyphRecords(std::move(base));
  colr->setLayerRecords(std::move(layerRecords));
  return colr;
}

void storeColourTables(fonttools::TTFont& font, const fonttools::table_C_O_L_R_& prepared,
                       const fonttools::table_C_P_A_L_& palettes, const std::function<int(uint16_t)>& compiledID) {
  std::vector<fonttools::OTColrBaseGlyphRecord> base;
  std::vector<fonttools::OTColrLayerRecord> layers;
  for (const auto& record : prepared.baseGlyphRecords()) {
    const int baseID = compiledID(record.gID);
    if (baseID < 0) continue;
    const size_t first = layers.size();
    for (uint16_t k = 0; k < record.layerRange.length; ++k) {
      const size_t at = size_t(record.layerRange.location) + k;
      if (at >= prepared.layerRecords().size()) break;
      const auto& layer = prepared.layerRecords()[at];
      const int layerID = compiledID(layer.gID);
      if (layerID >= 0) layers.push_back({uint16_t(layerID), layer.paletteIndex});
    }
    if (layers.size() > first) base.push_back({uint16_t(baseID), {uint16_t(first), uint16_t(layers.size() - first)}});
  }
  if (base.empty()) return;
  auto colr = std::make_unique<fonttools::table_C_O_L_R_>();
  colr->setBaseGlyphRecords(std::move(base));
  colr->setLayerRecords(std::move(layers));
  auto cpal = std::make_unique<fonttools::table_C_P_A_L_>();
  cpal->setColorPalettes(palettes.colorPalettes());
  font.setTable(std::move(colr), "COLR");
  font.setTable(std::move(cpal), "CPAL");
}

namespace {

bool prepareColrTable(VQExportInstanceOperation& op, platform::Error* error) {
  const auto palettes = paletteFromFont(op.font().get(), op.instance(), error);
  if (!palettes) return false;
  if (palettes->isEmpty()) return true;
  std::shared_ptr<fonttools::table_C_P_A_L_> cpal = prepareCpalTableForColors(*palettes, error);
  if (!cpal) return false;
  op.setColrPalettes(cpal);
  op.setColrTable(std::shared_ptr<fonttools::table_C_O_L_R_>(prepareColrTableForFont(op.font().get(), op.saveTTF())));
  return true;
}

bool writeColrTable(VQExportInstanceOperation& op, platform::Error* error) {
  auto* prepared = dynamic_cast<PreparedColr*>(op.colrTable().get());
  auto* palettes = dynamic_cast<fonttools::table_C_P_A_L_*>(op.colrPalettes().get());
  if (!prepared || !palettes) return true;
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  // The prepared indexes, turned into the compiled font's by name.
  const QHash<QString, QString> names = compiledNames(op);
  auto compiledID = [&](uint16_t gid) { return compiledGlyphID(op, *otf, names, prepared->names.value(gid)); };
  storeColourTables(*otf, *prepared, *palettes, compiledID);
  return true;
}

const bool installed = (VQTableWriters::shared().prepareColrTable = prepareColrTable,
                        VQTableWriters::shared().writeColrTable = writeColrTable, true);

}  // namespace
}  // namespace vqpost
