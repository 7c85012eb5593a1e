#pragma once
// A drawing context over a paint device (an image, a PDF writer, a widget): a QPainter set up so
// that a canvas of a given size fills the device, with the origin at the bottom left and y
// growing upwards unless the context is flipped. Fill colour and transformation are part of the
// graphics state that save and restore keep.
#include "platform/Color.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

namespace platform {

class GraphicsContext {
 public:
  // Draws on `device`, mapping the canvas (0, 0, size) onto the whole device. isValid() is false
  // when the device cannot be painted on or the size is empty.
  GraphicsContext(QPaintDevice* device, QSizeF canvasSize, bool flipped = false);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  bool isValid() const { return painter_ != nullptr; }
  bool isFlipped() const { return flipped_; }
  // False while a page is printed (or made into a PDF): views draw pages, not their screen look.
  bool isDrawingToScreen() const { return toScreen_; }
  void setDrawingToScreen(bool toScreen) { toScreen_ = toScreen; }
  QSizeF canvasSize() const { return size_; }

  // The context drawing goes to on this thread; null when none is set.
  static GraphicsContext* currentContext();
  static void setCurrentContext(GraphicsContext* context);
  static void saveGraphicsStateOfCurrent();
  static void restoreGraphicsStateOfCurrent();

  void saveGraphicsState();
  void restoreGraphicsState();

  void setFillColor(const Color& c) { fill_ = c; }
  const Color& fillColor() const { return fill_; }
  // Appends a transformation in canvas units (applied to what is drawn next).
  void concat(const QTransform& t);

  void fillRect(const QRectF& rect);
  // Non-zero winding, with the current fill colour.
  void fillPath(const QPainterPath& path);
  // Fills `rect` with a radial gradient from `start` at the centre to `end` on the circle through
  // the rectangle's farthest corner. The centre is given relative to the rectangle: -1 to 1
  // across it, (0, 0) its middle.
  void drawRadialGradient(const Color& start, const Color& end, const QRectF& rect, QPointF relativeCenter);

  // Ends painting; the device holds the result afterwards. Also done by the destructor.
  void flush();
  QPainter* painter() const { return painter_.get(); }

 private:
  std::unique_ptr<QPainter> painter_;
  QSizeF size_;
  bool flipped_ = false;
  bool toScreen_ = true;
  Color fill_ = Color::blackColor();
  std::vector<Color> savedFills_;
};

}  // namespace platform
