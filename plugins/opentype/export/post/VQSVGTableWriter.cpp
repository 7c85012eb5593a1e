// The SVG table: per exported glyph, a placed SVG file, or its colour layers or master colours
// drawn as outlines, or one bitmap strike's image wrapped in SVG.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <cmath>

#include "core/model/VQColorLayers.h"
#include "core/model/VQSVGPen.h"
#include "core/plugin/MorvaneFilter.h"
#include "fonttools/tables/SVG/SVG.h"
#include "platform/ClassRegistry.h"
#include "plugins/opentype/export/VQOutlinePreparation.h"
#include "plugins/opentype/export/post/VQColourTables.h"
#include "plugins/opentype/export/post/VQSVGDocument.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace vqpost {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("Export", text); }
constexpr qint64 kMaxSVGFileSize = 16 << 20;

bool svgError(platform::Error* error, const QString& description, const QString& reason = {}) {
  platform::Error e = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneErrorDomain), 125, description);
  if (!reason.isEmpty()) e.userInfo().insert(QString::fromLatin1(platform::kLocalizedFailureReasonKey), reason);
  return platform::setError(error, e);
}

}  // namespace

std::optional<QString> SVGStringFromFile(const QString& path, const VQTransform& transformation, int GID, int unitsPerEm,
                                         platform::Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSVGFileSize) return std::nullopt;
  QString why;
  const auto& t = transformation;
  std::optional<QString> doc = setUpSVGDoc(file.readAll(), {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY}, GID, unitsPerEm, &why);
  if (!doc) svgError(error, tr("The SVG document could not be read."), why);
  return doc;
}

namespace {

struct SVGContext {
  VQExportInstanceOperation& op;
  const VQFont* font;
  std::optional<QVariantList> palette;
  std::shared_ptr<MorvaneFilter> filter;
  QVariantMap overlapOptions;
};

// Decomposed copy of a layer, its overlaps removed when the export removes them.
std::unique_ptr<VQLayer> drawableCopy(SVGContext& ctx, const VQLayer& layer, const VQFont& font, platform::Error* error,
                                      bool* failed) {
  std::unique_ptr<VQLayer> copy = vqcolor::copyDecomposedLayer(layer, font);
  if (ctx.filter) {
    platform::Error e;
    if (!morvane::opentype::VQOutlinePreparation::removeOverlapFromLayer(copy.get(), false, nullptr, ctx.filter.get(),
                                                                         ctx.overlapOptions, &e)) {
      if (error) *error = e;
      *failed = true;
    }
  }
  return copy;
}

std::optional<QString> SVGStringFromLayer(SVGContext& ctx, const VQLayer& layer, int GID, platform::Error* error) {
  const VQGlyph* glyph = layer.glyph();
  if (!glyph) return std::nullopt;
  VQSVGPen pen;
  pen.startGlyph(&layer);
  bool failed = false;
  if (vqcolor::isColorGlyph(*glyph)) {
    for (const auto& l : glyph->layerList()) {
      if (!vqcolor::isColorLayer(*l)) continue;
      const int index = vqcolor::paletteIndexOfName(l->ownName());
      std::optional<QColor> colour;
      if (ctx.palette && index >= 0 && index < ctx.palette->size()) colour = vqcolor::colorFromValue(ctx.palette->at(index));
      if (colour) pen.setFillColor(*colour);
      else pen.setFillColorString(QStringLiteral("context-fill"));
      pen.drawLayer(*drawableCopy(ctx, *l, *ctx.font, error, &failed), false);
    }
  } else {
    const VQFont* parent = ctx.op.parentFont().get();
    if (!parent) return std::nullopt;
    std::vector<std::pair<const VQFontMaster*, QColor>> colours;
    for (const auto& m : parent->fontMasters())
      if (auto c = vqcolor::colorFromValue(m->customValueForKey(QStringLiteral("Master Color")))) colours.push_back({m.get(), *c});
    if (colours.empty()) return std::nullopt;
    const VQGlyph* parentGlyph = parent->glyphForName(glyph->name());
    if (!parentGlyph) return std::nullopt;
    for (auto it = colours.rbegin(); it != colours.rend(); ++it) {
      const VQLayer* masterLayer = parentGlyph->existingLayerForKey(it->first->id());
      if (!masterLayer) continue;
      pen.setFillColor(it->second);
      pen.drawLayer(*drawableCopy(ctx, *masterLayer, *parent, error, &failed), false);
    }
  }
  // A colour layer whose overlaps stay would draw wrongly: the glyph gets no document.
  if (failed) return std::nullopt;
  pen.endGlyph(&layer);
  return pen.svgDoc(QStringLiteral("glyph%1").arg(GID));
}

std::optional<QString> SVGStringWithSBIXLayer(SVGContext& ctx, const VQLayer& layer, int size, int GID, platform::Error* error) {
  const VQBackgroundImage* image = layer.backgroundImage();
  if (!image || image->imagePath().isEmpty()) return QString();
  const VQFont* documentFont = ctx.op.parentFont() ? ctx.op.parentFont().get() : ctx.font;
  const QByteArray png = pngDataForImage(documentFont, image->imagePath());
  const QString glyphName = layer.glyph() ? layer.glyph()->name() : QString();
  QImage decoded;
  if (png.isEmpty() || !decoded.loadFromData(png, "PNG")) {
    svgError(error, tr("Error converting SBIX to SVG"), tr("Could not get PNG data from image in glyph %1").arg(glyphName));
    return std::nullopt;
  }
  QPointF origin(0, 0);
  if (const VQLayer* master = layer.glyph() ? layer.glyph()->existingLayerForKey(layer.associatedMasterId()) : nullptr) {
    const QRectF b = master->bounds();
    if (b.width() > 0 || b.height() > 0) origin = b.topLeft();
  }
  // The document spans the font's em, so that the image sits at its place in glyph units. The
  // size is worked out as pixels times units per em over the strike size: dividing by a
  // single-precision scale loses a unit (64 pixels of a 128 strike at 1000 units gave 499).
  const int upm = ctx.font->unitsPerEm() > 0 ? ctx.font->unitsPerEm() : 1000;
  if (size <= 0) return QString();
  const unsigned h = unsigned(double(decoded.height()) * upm / size);
  const unsigned w = unsigned(double(decoded.width()) * upm / size);
  const QString doc =
      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "viewBox=\"%1 %2 %3 %3\" id=\"glyph%4\"><image xlink:href=\"data:image/png;base64,%5\" "
                     "height=\"%6\" width=\"%7\"/></svg>")
          .arg(std::lround(-origin.x()))
          .arg(std::lround(origin.y() + h))
          .arg(upm)
          .arg(GID)
          .arg(QString::fromLatin1(png.toBase64()))
          .arg(h)
          .arg(w);
  return doc;
}

// The palette for colour layers: the export master's "Color Palettes" at "Color Palette for SVG".
bool prepareColorPalette(VQExportInstanceOperation& op, bool useColorLayers, std::optional<QVariantList>& palette,
                         platform::Error* error) {
  palette.reset();
  if (!useColorLayers || !op.fontMaster()) return true;
  const QVariant value = op.fontMaster()->customValueForKey(QStringLiteral("Color Palettes"));
  if (!value.isValid()) return true;
  const VQInstance* instance = op.instance();
  const bool set = instance && instance->customParameterForKey(QStringLiteral("Color Palette for SVG"));
  const qint64 index = set ? instance->customValueForKey(QStringLiteral("Color Palette for SVG")).toLongLong() : 0;
  const QVariantList palettes = value.toList();
  auto invalid = [&](const char* name) {
    return platform::setError(error, QString::fromLatin1(platform::kMorvaneErrorDomain), 865,
                              tr("Invalid \u201C%1\u201D parameter").arg(QString::fromLatin1(name)));
  };
  if (set && (index < 0 || index >= palettes.size())) return invalid("Color Palette for SVG");
  if (value.typeId() != QMetaType::QVariantList) return invalid("Color Palettes");
  if (index < palettes.size()) palette = palettes[index].toList();
  return true;
}

bool writeSVGTable(VQExportInstanceOperation& op, platform::Error* error) {
  const VQInstance* instance = op.instance();
  if (instance && instance->customParameterForKey(QStringLiteral("Export SVG Table")) &&
      !instance->customBoolValueForKey(QStringLiteral("Export SVG Table")))
    return true;
  VQFont* font = op.font().get();
  if (!font || !op.fontMaster()) return true;
  const bool useColorLayers = instance && instance->customBoolValueForKey(QStringLiteral("Color Layers to SVG"));
  const int sbixSize = instance ? instance->customValueForKey(QStringLiteral("SBIX to SVG")).toInt() : 0;
  SVGContext ctx{op, font, std::nullopt, nullptr, {}};
  if (!prepareColorPalette(op, useColorLayers, ctx.palette, error)) return false;
  if (op.removeOverlap()) {
    ctx.filter = platform::ClassRegistry::shared().createAs<MorvaneFilter>(
        QString::fromLatin1(morvane::opentype::VQOutlinePreparation::kRemoveOverlapFilterClass));
    ctx.overlapOptions = {{QStringLiteral("GridSize"), std::min(font->gridLength(), 1.0)},
                          {QStringLiteral("CheckSelection"), false}};
  }
  const QString masterId = op.fontMaster()->id();
  const int upm = font->unitsPerEm();
  const QHash<QString, QString> names = compiledNames(op);
  fonttools::TTFont* otf = nullptr;
  std::vector<fonttools::OTDocumentIndexEntry> entries;
  for (const auto& glyph : font->vezozu()) {
    if (!glyph->exports()) continue;
    const VQLayer* layer = glyph->existingLayerForKey(masterId);
    // The placed SVG file: on the master layer, else on the first layer named "svg".
    const VQBackgroundImage* svgImage = nullptr;
    auto isSVG = [](const VQBackgroundImage* image) {
      return image && image->imagePath().endsWith(QLatin1String(".svg"));
    };
    if (layer && isSVG(layer->backgroundImage())) svgImage = layer->backgroundImage();
    else
      for (const auto& l : glyph->layerList())
        if (l->ownName() == QLatin1String("svg") && isSVG(l->backgroundImage())) {
          svgImage = l->backgroundImage();
          break;
        }
    const bool imageSource = !svgImage && !useColorLayers && sbixSize > 0 && vqcolor::isAppleColorGlyph(*glyph);
    if (!svgImage && !(useColorLayers && layer) && !imageSource) continue;  // nothing to draw from
    std::optional<QString> doc;
    // The compiled font's index of the glyph; the documents' ids name it.
    if (!otf && !(otf = op.openOTFFont(error))) return false;
    const int gid = otf->glyphIDForName(compiledName(names, glyph.get()).toStdString());
    if (gid < 0) continue;
    platform::Error glyphError;
    if (svgImage) {
      doc = SVGStringFromFile(resolvedImagePath(op.parentFont().get(), svgImage->imagePath()), svgImage->transformStruct(),
                              gid, upm, &glyphError);
      if (!doc) {
        platform::Error e = platform::Error::withDescription(
            QString::fromLatin1(platform::kMorvaneErrorDomain), 125,
            tr("The SVG file in glyph \u201C%1\u201D is not valid or missing").arg(glyph->name()));
        if (!glyphError.isNull())
          e.userInfo().insert(QString::fromLatin1(platform::kLocalizedFailureReasonKey), glyphError.localizedFailureReason());
        return platform::setError(error, e);
      }
      doc->remove(QStringLiteral("<?xml version=\"1.0\"?>"));
      doc->remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    } else if (useColorLayers && layer) {
      doc = SVGStringFromLayer(ctx, *layer, gid, &glyphError);
      if (!glyphError.isNull())
        op.reportResults(tr("The overlaps of the glyph \u201C%1\u201D could not be removed for its SVG document: %2")
                             .arg(glyph->name(), glyphError.localizedDescription()));
    } else if (imageSource) {
      const VQLayer* imageLayer = glyph->layerForName(QStringLiteral("iColor %1").arg(sbixSize));
      if (!imageLayer) {
        svgError(error, tr("Error converting SBIX to SVG"), tr("Missing iColor layer in glyph %1").arg(glyph->name()));
        return false;
      }
      doc = SVGStringWithSBIXLayer(ctx, *imageLayer, sbixSize, gid, error);
      if (!doc) return false;
    }
    if (doc && doc->size() >= 2) entries.push_back({uint16_t(gid), uint16_t(gid), doc->toStdString()});
  }
  if (entries.empty()) return true;
  auto table = std::make_unique<fonttools::table_S_V_G_>();
  table->setEntries(std::move(entries));
  otf->setTable(std::move(table), "SVG ");
  return true;
}

const bool installed = (VQTableWriters::shared().writeSVGTable = writeSVGTable, true);

}  // namespace
}  // namespace vqpost
