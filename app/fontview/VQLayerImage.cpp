/*
 * Turns a layer into an identity text and a square picture. The free functions work on a bare
 * layer and accept null; the strip item's methods look their layer up anew on each call and hand
 * it on. A glyph or layer that isn't there therefore gives an empty identity and a blank
 * background.
 */
#include "app/fontview/VQLayerImage.h"

#include "core/fontview/VQLayerDrawing.h"
#include "core/model/VQModel.h"
#include "platform/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace VQLayerImage {

namespace {

QString outlineText(const QPainterPath& path) {
  QString out;
  out.reserve(path.elementCount() * 12);
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    // A curve is one C element followed by two data elements, which get the commas: "C1 2,3 4,5
    // 6".
    out += e.type == QPainterPath::MoveToElement ? QLatin1Char('M')
           : e.type == QPainterPath::LineToElement ? QLatin1Char('L')
           : e.type == QPainterPath::CurveToElement ? QLatin1Char('C')
                                                    : QLatin1Char(',');
    out += QString::number(e.x, 'g', 8) + QLatin1Char(' ') + QString::number(e.y, 'g', 8);
  }
  return out;
}

}  // namespace

QString imageUID(const VQLayer* layer) {
  if (!layer) return {};
  const VQGlyph* glyph = layer->parent();
  // The multi-argument arg() fills all places in one pass, so a "%2" within a glyph name stays as
  // it is.
  return QStringLiteral("%1-%2-%3").arg(glyph ? glyph->name() : QString(), layer->associatedMasterId(),
                                        outlineText(layer->drawBezierPath()));
}

QString imageRepresentationType() { return QStringLiteral("NSImage"); }

QImage imageRepresentation(const VQLayer* layer, bool dark) {
  QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so the fill must precede the null return.
  image.fill(dark ? QColor::fromRgbF(0.1f, 0.1f, 0.1f) : QColor(Qt::white));
  if (!layer) return image;
  QPainter p(&image);
  // Glyph space grows upwards.
  p.translate(0, 512);
  // With the shift above, y = 100 lands on row 512 - 100 = 412.
  p.scale(1, -1);
  const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
  VQLayerDrawing::drawInFrame(layer, &p, QRectF(0, 0, 512, 512), &ink, VQLayerDrawing::glyphMetrics(layer));
  return image;
}

}  // namespace VQLayerImage

const VQLayer* VQLayerImageItem::layer() const { return glyph_ ? glyph_->existingLayerForKey(masterId_) : nullptr; }

QString VQLayerImageItem::imageUID() const { return VQLayerImage::imageUID(layer()); }

QImage VQLayerImageItem::imageRepresentation() const {
  return VQLayerImage::imageRepresentation(layer(), platform::isDarkMode(view_.data()));
}
