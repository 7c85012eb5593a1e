#pragma once
// Draws layers into one SVG document, each outline a <path> filled with the pen's current fill.
// Glyph coordinates grow upwards from the baseline; SVG's grow downwards, so y is negated, as
// OpenType's SVG glyphs expect.
#include <QColor>
#include <QString>

class VQLayer;

class VQSVGPen {
 public:
  void startGlyph(const VQLayer* layer);
  void setFillColor(const QColor& color);
  // An SVG paint text such as "context-fill".
  void setFillColorString(const QString& fill);
  // Adds the layer's paths (open ones too when `ignoreOpenPath` is false) as one <path>.
  void drawLayer(const VQLayer& layer, bool ignoreOpenPath);
  void endGlyph(const VQLayer* layer);
  // The document, without the root's id: the caller names it.
  QString svgDoc(const QString& rootId = {}) const;

  // The path data of a layer's outlines, y negated.
  static QString pathData(const VQLayer& layer, bool ignoreOpenPath);

 private:
  QString fill_ = QStringLiteral("context-fill");
  QString fillOpacity_;
  QString body_;
};
