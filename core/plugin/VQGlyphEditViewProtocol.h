#pragma once
// What tools, reporters and palettes may call on an edit tab's canvas. The application's canvas
// adopts it; tools reach it through their edit view controller's graphicView.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <cstdint>

#include "core/model/VQUndoManager.h"
#include "platform/Event.h"
#include "platform/Object.h"

class QCursor;
class QPainter;
class VQLayer;
namespace platform {
class Event;
}

// Every operation has a neutral default, so that views standing in for a canvas adopt it cheaply.
class VQGlyphEditViewProtocol : public virtual platform::Object {
 public:
  ~VQGlyphEditViewProtocol() override;

  virtual VQLayer* activeLayer() const { return nullptr; }
  virtual void setActiveLayer(VQLayer* layer) { (void)layer; }
  // The view position of the active layer's origin.
  virtual QPointF activePosition() const { return {}; }
  virtual std::uint64_t activeIndex() const { return 0x7fffffffffffffffULL; }
  // View units per font unit.
  virtual double scale() const { return 1.0; }
  // The event's location in the canvas, and in the active layer's glyph coordinates.
  virtual QPointF getLocation(const platform::Event& event) const;
  virtual QPointF getActiveLocation(const platform::Event& event) const;
  virtual std::uint64_t cachedLayerCount() const { return 0; }
  virtual VQLayer* cachedGlyphAtIndex(std::uint64_t index) const { (void)index; return nullptr; }
  virtual QPointF cachedPositionAtIndex(std::uint64_t index) const { (void)index; return {9223372036854775808.0, 0}; }
  virtual std::uint64_t layerIndexForPoint(QPointF point) const { (void)point; return 0x7fffffffffffffffULL; }
  virtual std::uint64_t characterIndexForPoint(QPointF point) const { (void)point; return 0x7fffffffffffffffULL; }
  // Marks the whole canvas for redisplay.
  virtual void redraw() {}
  virtual void setCursor(const QCursor& cursor) { (void)cursor; }
  // The painter of the drawing pass under way (view space), or null outside drawing.
  virtual QPainter* currentPainter() const { return nullptr; }
  // Whether the canvas is drawn dark (light outlines on a dark background).
  virtual bool drawDark() const { return false; }
  virtual VQUndoManager* undoManager() { return nullptr; }
  // Draws a layer of the text as the canvas does (drawLayer:atPoint:asActive:attributes:).
  virtual void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
    (void)layer, (void)atPoint, (void)asActive, (void)attributes;
  }

  // Scrolling and zooming of the scroll view around the canvas. The visible origin is the lower
  // left corner of the visible part in the scroll view's own coordinates (y upwards); scrolling to
  // an origin is limited to the scrollable range.
  virtual QPointF visibleOrigin() const { return {}; }
  virtual void scrollToVisibleOrigin(QPointF origin) { (void)origin; }
  // Zooms so that a rectangle of the canvas fills the visible area, or out by the rectangle's share
  // of the scrollable frame.
  virtual void zoomViewToRect(QRectF canvasRect) { (void)canvasRect; }
  virtual void zoomViewToFitRect(QRectF canvasRect) { (void)canvasRect; }
};
