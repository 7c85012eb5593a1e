#pragma once
// Thumbnail and preview of an imported document: layout gives the canvas size in font units,
// drawing fills the outlines into a graphics context whose canvas has that size (origin at the
// bottom left, y upwards).
#include "quicklook/model/VQQLModel.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

namespace platform {
class GraphicsContext;
}

namespace ql {

// The largest advance width among all of the glyph's layers (0 without layers); reads the
// layers when they are still in the document.
double maxWidth(VQQLGlyph& glyph);

// The glyph's outline for thumbnails and the preview's text: the mean of the master outlines when
// the masters are compatible, else the first master's outline. Works on the layers already read;
// empty when there is nothing to draw.
std::optional<VQQLBezierPath> glyphBezierPath(VQQLGlyph& glyph);

QPainterPath painterPath(const VQQLBezierPath& path);

// The sample texts by language that previews probe for: Linux has no system list, so these are
// our own short texts ("ar", "he", "zh-Hans", "zh-Hant", "ja", "ko", "hi", "th", "el", "ru").
QVariantMap systemLongSamples();

// The loader with what layout writes and drawing reads.
class VQQLFontLoaderLayout : public VQQLFontLoader {
 public:
  // Chooses the preview's sample text and direction.
  void generatePreviewString();
  QSizeF layoutPreview();
  // Fills the outlines with the current context's fill colour.
  void drawPreview();
  QSizeF layoutThumbnail();
  // Sets its own colours.
  void drawThumbnail();
  void drawPreview(platform::GraphicsContext& context);
  void drawThumbnail(platform::GraphicsContext& context);

  // The sample list generatePreviewString probes; systemLongSamples() unless set.
  void setLongSamples(const QVariantMap& samples) { longSamples_ = samples; }

  const QString& sampleText() const { return _sampleText; }
  const std::vector<VQQLGlyph*>& cachedVezozu() const { return _cachedVezozu; }
  const std::vector<QPointF>& cachedVezozuPosition() const { return _cachedVezozuPosition; }
  QSizeF canvasSize() const { return canvasSize_; }
  const std::map<float, float>& lineWidth() const { return lineWidth_; }
  std::int32_t MMPreviewWidth() const { return MMPreviewWidth_; }
  bool RTL() const { return RTL_; }

 private:
  QString _sampleText;
  std::vector<VQQLGlyph*> _cachedVezozu;
  std::vector<QPointF> _cachedVezozuPosition;
  QSizeF canvasSize_;
  std::map<float, float> lineWidth_;
  // Right-to-left lines: where each line's glyphs start (its right end) and how far left they
  // reach, by line y; drawing centres each line on the canvas from these.
  std::map<float, std::pair<float, float>> rtlLines_;
  std::int32_t MMPreviewWidth_ = 0;
  bool RTL_ = false;
  std::optional<QVariantMap> longSamples_;
};

}  // namespace ql
