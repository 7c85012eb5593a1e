#pragma once
// What tools, reporters and palettes may call on an edit tab's canvas. The application's canvas
// adopts it; tools reach it through their edit view controller's graphicView.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <cstdint>

#include "platform/Object.h"

class QCursor;
class QPainter;
class VQLayer;
class VQUndoManager;
namespace platform {
class Event;
}

class VQGlyphEditViewProtocol : public virtual platform::Object {
 public:
  ~VQGlyphEditViewProtocol() override;

  virtual VQLayer* activeLayer() const = 0;
  virtual void setActiveLayer(VQLayer* layer) = 0;
  // The view position of the active layer's origin.
  virtual QPointF activePosition() const = 0;
  virtual std::uint64_t activeIndex() const = 0;
  // View units per font unit.
  virtual double scale() const = 0;
  // The event's location in the canvas, and in the active layer's glyph coordinates.
  virtual QPointF getLocation(const platform::Event& event) const = 0;
  virtual QPointF getActiveLocation(const platform::Event& event) const = 0;
  virtual std::uint64_t cachedLayerCount() const = 0;
  virtual VQLayer* cachedGlyphAtIndex(std::uint64_t index) const = 0;
  virtual QPointF cachedPositionAtIndex(std::uint64_t index) const = 0;
  virtual std::uint64_t layerIndexForPoint(QPointF point) const = 0;
  virtual std::uint64_t characterIndexForPoint(QPointF point) const = 0;
  // Marks the whole canvas for redisplay.
  virtual void redraw() = 0;
  virtual void setCursor(const QCursor& cursor) = 0;
  // The painter of the drawing pass under way (view space), or null outside drawing.
  virtual QPainter* currentPainter() const = 0;
  virtual VQUndoManager* undoManager() = 0;
  // Draws a layer of the text as the canvas does (drawLayer:atPoint:asActive:attributes:).
  virtual void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) = 0;
};
