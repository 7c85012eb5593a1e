#pragma once
// Views with the shape the editor's drawing code expects: frame and bounds in points, y growing
// upwards unless the view is flipped, drawRect through a GraphicsContext set up for that coordinate
// system, tracking rectangles that report the pointer entering and leaving, tooltip rectangles, and
// the input handlers of a responder. The view remembers where it last saw the pointer, so layout
// code can ask without querying the window system.
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/Event.h"
#include "platform/GraphicsContext.h"
#include "platform/Responder.h"

namespace platform {

class View : public QWidget, public Responder {
  Q_OBJECT
 public:
  explicit View(QWidget* parent = nullptr);
  ~View() override;

  // Flipped views have their origin at the top left, as Qt widgets do.
  virtual bool isFlipped() const { return false; }
  QRectF bounds() const { return QRectF(0, 0, width(), height()); }
  QRectF frame() const { return QRectF(geometry()); }
  void setFrame(const QRectF& r) { setGeometry(r.toAlignedRect()); }

  void setNeedsDisplay(bool needs = true);
  void setNeedsDisplayInRect(const QRectF& rect);
  // Draws the dirty part; `context` maps the view's coordinates onto the widget.
  virtual void drawRect(GraphicsContext& context, const QRectF& dirtyRect);

  // Between view coordinates and the widget's (y downwards).
  QPointF convertFromWidget(QPointF p) const;
  QPointF convertToWidget(QPointF p) const;
  QRectF convertRectToWidget(const QRectF& r) const;
  QRectF convertRectFromWidget(const QRectF& r) const;

  // The pointer position the view saw last, in view coordinates; far outside while it is away.
  QPointF lastPointerLocation() const { return pointer_; }
  bool pointerInside() const { return pointerInside_; }
  // Tests and layout code set it without moving a real pointer; tracking rectangles follow.
  void setLastPointerLocation(QPointF p, bool inside);
  static QPointF pointerAway() { return QPointF(-1e9, -1e9); }

  // Tracking rectangles: `changed` hears true when the pointer enters the rectangle and false
  // when it leaves. Tags start at 1; 0 is never a tag.
  using TrackingCallback = std::function<void(int tag, bool entered)>;
  int addTrackingRect(const QRectF& rect, TrackingCallback changed, bool assumeInside);
  void removeTrackingRect(int tag);
  void removeAllTrackingRects();
  int trackingRectCount() const { return int(tracking_.size()); }
  // Tooltip rectangles: the text is asked when the tooltip shows.
  using ToolTipProvider = std::function<QString(QPointF point)>;
  void addToolTipRect(const QRectF& rect, ToolTipProvider provider);
  void removeAllToolTips();
  // The tooltip text at a point, "" when no rectangle covers it.
  QString toolTipAt(QPointF p) const;

  // Input, in view coordinates (the event's location is the widget's; use convertFromWidget).
  virtual void mouseDown(const Event& event) { (void)event; }
  virtual void mouseDragged(const Event& event) { (void)event; }
  virtual void mouseUp(const Event& event) { (void)event; }
  virtual void mouseMoved(const Event& event) { (void)event; }
  virtual void mouseEntered(const Event& event) { (void)event; }
  virtual void mouseExited(const Event& event) { (void)event; }
  virtual void rightMouseDown(const Event& event) { (void)event; }
  // Key handlers answer whether they took the key; untaken keys go to the parent widget.
  virtual bool keyDown(const Event& event) { (void)event; return false; }
  virtual bool keyUp(const Event& event) { (void)event; return false; }
  virtual void scrollWheel(const Event& event) { (void)event; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void updateTracking();
  struct Tracking {
    int tag;
    QRectF rect;
    TrackingCallback changed;
    bool inside;
  };
  struct Tip {
    QRectF rect;
    ToolTipProvider provider;
  };
  std::vector<Tracking> tracking_;
  std::vector<Tip> tips_;
  int nextTag_ = 1;
  QPointF pointer_ = pointerAway();
  bool pointerInside_ = false;
};

}  // namespace platform
