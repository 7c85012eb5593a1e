#pragma once
// The document view of an edit tab's scroll view: the scrollable area around the laid-out text,
// the zoom scale, zoom commands, wheel and pinch zoom that keep a point in place, and mouse
// events announced to scripts and passed on to the canvas.
//
// Its coordinates are the editor's (y upwards) with a bounds origin; the widget maps them to its
// pixels. The canvas lies under the scroll view and draws what this view shows.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "platform/Event.h"
#include "platform/Responder.h"

class QScrollArea;
class VQEditViewController;
class VQGlyphEditView;

class VQFrameView : public QWidget, public platform::Responder {
  Q_OBJECT
 public:
  explicit VQFrameView(QWidget* parent = nullptr);
  ~VQFrameView() override;

  static const std::vector<double>& zoomSteps();
  double minimumScale() const { return 0.008; }
  // The size of the scroll view's clip view (empty without a scroll view).
  QSizeF clipSize() const;
  double maximumScale() const { return 3000; }

  double scale() const { return scale_; }
  // Stores the scale only (bound fields and restoring state use it); announces the change.
  void setScale(double s);
  QSizeF contentSize() const { return contentSize_; }
  void setContentSize(QSizeF size);
  qint64 minWidth() const { return minWidth_; }
  void setMinWidth(qint64 w) { minWidth_ = w; }
  QRectF glyphFrame() const { return glyphFrame_; }
  void setGlyphFrame(QRectF r) { glyphFrame_ = r; }
  double minScrollSize() const { return minScrollSize_; }
  void setMinScrollSize(double s) { minScrollSize_ = s; }
  VQEditViewController* controller() const { return controller_; }
  void setController(VQEditViewController* c) { controller_ = c; }
  // The canvas that presses, releases and drags go to.
  void setCanvas(VQGlyphEditView* canvas) { canvas_ = canvas; }

  // Recomputes frame, glyph frame and bounds origin; the argument is not used.
  void setFrame(QRectF ignored = {});
  QRectF frameRect() const { return frame_; }
  QPointF boundsOrigin() const { return bounds_; }

  // Zoom.
  void zoomIn(const platform::ActionSender& sender = {});
  void zoomOut(const platform::ActionSender& sender = {});
  void zoomToActualSize(const platform::ActionSender& sender = {});
  void zoomFitInWindow(const platform::ActionSender& sender = {});
  void zoomViewByFactor(double f);
  void zoomViewToAbsoluteScale(double t);
  void zoomViewToFitRect(QRectF r);
  void zoomViewToRect(QRectF r);
  void zoomViewByFactor(double f, QPointF centrePoint);
  void zoomWithScrollWheelDelta_toCentrePoint(double d, QPointF c);
  void zoomWithScrollWheelDelta_keepPointInPosition(double d, QPointF p);

  // Scrolling, in the view's own coordinates.
  QRectF visibleRect() const;
  QPointF centredPointInDocView() const;
  void scrollPointToCentre(QPointF p);
  void scrollPoint(QPointF p);
  bool scrollRectToVisible(QRectF r);

  // Conversions between the view's coordinates and its widget's pixels.
  QPointF convertToWidget(QPointF p) const;
  QPointF convertFromWidget(QPointF w) const;

  // Events, in the editor's shape.
  void mouseDown(const platform::Event& e);
  void mouseUp(const platform::Event& e);
  void mouseMoved(const platform::Event& e);
  void scrollWheel(const platform::Event& e);
  void magnifyWithEvent(const platform::Event& e);
  void scrollViewDidScroll();
  bool mouseDownCanMoveWindow() const { return false; }

  QScrollArea* enclosingScrollView() const;

 Q_SIGNALS:
  void scaleChanged(double scale);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override {}

 private:
  void postMouse(const char* name, const platform::Event& e);

  double scale_ = 1.0;
  QSizeF contentSize_{1200, 1000};
  qint64 minWidth_ = 1200;
  QRectF glyphFrame_;
  VQEditViewController* controller_ = nullptr;
  VQGlyphEditView* canvas_ = nullptr;
  double minScrollSize_ = 0;
  QRectF frame_;
  QPointF bounds_;
};
