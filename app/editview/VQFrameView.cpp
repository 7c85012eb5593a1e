/*
 * Gives the scrolled document its size and coordinates, zooms it and passes mouse input to the
 * canvas. In frame coordinates y grows upwards, the text hangs below the origin, and a text unit
 * is as long as the scale. setFrame derives the frame, its margins and the widget size from the
 * content size and the scale, and the conversions and scroll methods rely on its result. Zoom
 * commands, wheel and pinch all end in zoomViewByFactor. Scrolling needs an enclosing QScrollArea
 * and does nothing without one.
 */
#include "app/editview/VQFrameView.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "app/editview/VQGlyphEditView.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {
double n(double v) { return std::round(v); }
}  // namespace

// Mouse tracking brings move events without a pressed button, which mouseMoved needs. The
// translucent background lets the canvas below show through.
VQFrameView::VQFrameView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

VQFrameView::~VQFrameView() = default;

// The steps have to stay in ascending order: zoomIn takes the first one above the scale, and
// zoomOut searches from the end.
const std::vector<double>& VQFrameView::zoomSteps() {
  static const std::vector<double> steps = {0.008, 0.01, 0.012, 0.025, 0.05, 0.075, 0.1, 0.15, 0.25, 0.33, 0.5,
                                            0.66,  1,    1.5,   2,     3,    4,     6,   10,   20,   40};
  return steps;
}

// Sets the scale alone: unlike zoomViewByFactor it applies no limits, computes no frame and saves
// no default.
void VQFrameView::setScale(double s) {
  scale_ = s;
  Q_EMIT scaleChanged(s);
}

QScrollArea* VQFrameView::enclosingScrollView() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* a = qobject_cast<QScrollArea*>(w)) return a;
  return nullptr;
}

QSizeF VQFrameView::clipSize() const {
  QScrollArea* a = enclosingScrollView();
  return a ? QSizeF(a->viewport()->size()) : QSizeF();
}

void VQFrameView::setContentSize(QSizeF size) {
  if (std::fabs(contentSize_.width() - size.width()) <= 0.01 && std::fabs(contentSize_.height() - size.height()) <= 0.01)
    return;
  contentSize_ = size;
  setFrame();
  update();
}

void VQFrameView::setFrame(QRectF) {
  // The visible part stays where it is in the frame's coordinates, which are the text's: a new
  // size must not carry the text across the window. (Zooming scrolls afterwards itself.)
  QScrollArea* area = enclosingScrollView();
  // Read before bounds_ and frame_ change, as visibleRect is computed from them. An empty frame
  // has no position worth keeping.
  const bool keep = area && !frame_.isEmpty();
  const QPointF visibleOrigin = keep ? visibleRect().topLeft() : QPointF();
  const double s = scale_;
  // A negative content width means text that runs leftwards, so the size uses its absolute value
  // and the sign is looked at again below.
  const double cw = std::fabs(contentSize_.width() * s), ch = contentSize_.height() * s;
  const QSizeF F = clipSize();
  QSizeF V = QRectF(visibleRect()).size();
  // On the first call the frame is empty and so is the visible rectangle; the clip size stands in
  // for it.
  if (V.width() < 1) V = F;
  // Each margin is at least 85 percent of the visible size, so the text can be scrolled almost out
  // of view. Text 400 wide in a view 1000 wide gets margins of 850 and a frame of 2100, if
  // minScrollSize_ asks for no more.
  const double mx = std::max(minScrollSize_ * s, n(0.85 * V.width()));
  const double my = std::max(minScrollSize_ * s, n(0.85 * V.height()));
  const double W = n(std::max(cw + 2 * mx, F.width()));
  const double H = n(std::max(ch + 2 * my, F.height()));
  glyphFrame_ = QRectF(contentSize_.width() < 0 ? contentSize_.width() * s : 0, -0.5 - ch, cw, ch);
  frame_ = QRectF(n(-mx), n(-my), W, H);
  // bounds_ is the frame coordinate of the widget's lower left corner, chosen to centre the text.
  // With W 2100 and cw 400, x is -850 for rightward text from 0 to 400, and -1250 for leftward
  // text from -400 to 0.
  if (contentSize_.width() > 0)
    bounds_ = QPointF(n(-(W - cw) / 2), n(-(H - ch) / 2 - ch));
  else
    bounds_ = QPointF(n(-(W + cw) / 2), n(-(H - ch) / 2 - ch) + 0.5);
  const QSize px(int(std::max(1.0, W)), int(std::max(1.0, H)));
  if (size() != px) resize(px);
  if (keep) scrollPoint(visibleOrigin);
}

// Turns y over, as widget coordinates grow downwards. With bounds_ (-850, -1180) and a height of
// 1860, the origin lands at (850, 680). convertFromWidget is the exact inverse.
QPointF VQFrameView::convertToWidget(QPointF p) const {
  return {p.x() - bounds_.x(), frame_.height() - (p.y() - bounds_.y())};
}

QPointF VQFrameView::convertFromWidget(QPointF w) const {
  return {w.x() + bounds_.x(), frame_.height() - w.y() + bounds_.y()};
}

QRectF VQFrameView::visibleRect() const {
  QScrollArea* a = enclosingScrollView();
  if (!a) return QRectF(bounds_, frame_.size());
  const QSizeF v = a->viewport()->size();
  const QPointF topLeftWidget(a->horizontalScrollBar()->value(), a->verticalScrollBar()->value());
  const QPointF topLeft = convertFromWidget(topLeftWidget);
  const double w = std::min(v.width(), frame_.width()), h = std::min(v.height(), frame_.height());
  // The scroll position marks the upper edge, so the height is taken off to reach the lowest y.
  // QRectF's top() is therefore the lower edge on screen here.
  return QRectF(topLeft.x(), topLeft.y() - h, w, h);
}

QPointF VQFrameView::centredPointInDocView() const {
  const QRectF v = visibleRect();
  return v.topLeft() + QPointF(v.width() / 2, v.height() / 2);
}

// p is the lower left corner of the part to show, and the scroll bars want its upper edge, hence
// the added height. The bars cut values outside their range.
void VQFrameView::scrollPoint(QPointF p) {
  QScrollArea* a = enclosingScrollView();
  if (!a) return;
  const QSizeF v = a->viewport()->size();
  const double h = std::min(v.height(), frame_.height());
  const QPointF w = convertToWidget(QPointF(p.x(), p.y() + h));
  a->horizontalScrollBar()->setValue(int(std::lround(w.x())));
  a->verticalScrollBar()->setValue(int(std::lround(w.y())));
}

void VQFrameView::scrollPointToCentre(QPointF p) {
  const QRectF D = visibleRect();
  scrollPoint(QPointF(p.x() - D.width() / 2, p.y() - D.height() / 2));
}

// Moves no further than needed: with x from 0 to 500 visible, a rectangle from 450 to 550 moves
// the left edge to 50. One larger than the view is aligned at its smallest x or y. Returns false
// only if nothing had to move.
bool VQFrameView::scrollRectToVisible(QRectF r) {
  const QRectF v = visibleRect();
  if (v.contains(r)) return false;
  QPointF o = v.topLeft();
  if (r.left() < v.left() || r.width() > v.width())
    o.rx() = r.left();
  else if (r.right() > v.right())
    o.rx() = r.right() - v.width();
  if (r.top() < v.top() || r.height() > v.height())
    o.ry() = r.top();
  else if (r.bottom() > v.bottom())
    o.ry() = r.bottom() - v.height();
  scrollPoint(o);
  return true;
}

// c is in frame coordinates at the old scale. A factor close to 1 only scrolls and emits no
// scaleChanged.
void VQFrameView::zoomViewByFactor(double f, QPointF c) {
  if (std::fabs(f - 1) <= 0.001) {
    scrollPointToCentre(c);
    return;
  }
  double ns = scale_ * f;
  if (ns < minimumScale()) {
    ns = minimumScale();
    // The factor is computed again from the limited scale, because the centre below is multiplied
    // by it.
    f = ns / scale_;
  } else if (ns > maximumScale()) {
    ns = maximumScale();
    f = ns / scale_;
  }
  // NaN passes both comparisons above and is stopped here.
  if (!(ns >= minimumScale() && ns <= maximumScale())) return;
  scale_ = ns;
  // Uses the new scale_, and has to come before the scrolling, which relies on the new frame.
  setFrame();
  scrollPointToCentre(QPointF(c.x() * f, c.y() * f));
  if (ns > 0.009) platform::UserDefaults::standard().setDouble(ns, QStringLiteral("scale"));
  Q_EMIT scaleChanged(ns);
}

void VQFrameView::zoomViewByFactor(double f) {
  if (std::fabs(f - 1) <= 0.001) return;
  zoomViewByFactor(f, centredPointInDocView());
}

void VQFrameView::zoomViewToAbsoluteScale(double t) { zoomViewByFactor(t / scale_); }
void VQFrameView::zoomToActualSize(const platform::ActionSender&) { zoomViewToAbsoluteScale(1); }

void VQFrameView::zoomViewToFitRect(QRectF r) {
  zoomViewByFactor(std::min(r.width() / frame_.width(), r.height() / frame_.height()));
}

void VQFrameView::zoomFitInWindow(const platform::ActionSender&) {
  const QSizeF c = clipSize();
  zoomViewToFitRect(QRectF(QPointF(), c));
}

// The smaller ratio makes the whole rectangle fit: 200 by 200 in a view of 1000 by 800 gives 4,
// not 5.
void VQFrameView::zoomViewToRect(QRectF r) {
  const QRectF D = visibleRect();
  zoomViewByFactor(std::min(D.width() / r.width(), D.height() / r.height()), r.center());
}

// The tolerance keeps a scale that is a step up to rounding from choosing itself: 0.5 goes to
// 0.66. Above the last step nothing happens.
void VQFrameView::zoomIn(const platform::ActionSender&) {
  for (double s : zoomSteps())
    if (s > scale_ + 0.001) {
      zoomViewToAbsoluteScale(s);
      return;
    }
}

void VQFrameView::zoomOut(const platform::ActionSender&) {
  const auto& steps = zoomSteps();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    if (*it < scale_ - 0.001) {
      zoomViewToAbsoluteScale(*it);
      return;
    }
}

// Only the sign of d counts once it is past the dead zone: positive shrinks, negative enlarges, by
// one fixed factor per event.
void VQFrameView::zoomWithScrollWheelDelta_toCentrePoint(double d, QPointF c) {
  if (std::fabs(d) < 0.01) return;
  zoomViewByFactor(d > 0 ? double(0.9f) : double(1.1f), c);
}

void VQFrameView::zoomWithScrollWheelDelta_keepPointInPosition(double d, QPointF p) {
  if (std::fabs(d) < 0.01) return;
  const double f = d > 0 ? double(0.9f) : double(1.1f);
  const QRectF V = visibleRect();
  const double dx = V.x() + V.width() - p.x(), dy = V.y() + V.height() - p.y();
  // Moves the centre towards p when enlarging. With x from 0 to 1000 visible, p at 1000 and a
  // factor of 1.1, c is 550 and becomes 605, so p ends up 995 from the left edge.
  const QPointF c(V.x() - (f * dx - dx) + f * V.width() / 2, V.y() - (f * dy - dy) + f * V.height() / 2);
  zoomViewByFactor(f, c);
}

void VQFrameView::scrollWheel(const platform::Event& e) {
  const QPointF p = convertFromWidget(e.locationInWindow());
  const double m = (e.modifierFlags() & platform::ShiftKeyMask) ? 5 : 1;
  // With Alt held the X11 window system reports a vertical wheel as a horizontal one.
  const double delta = e.deltaY() != 0 ? e.deltaY() : e.deltaX();
  // NaN would pass the dead zone test and count as enlarging.
  if (!std::isfinite(delta)) return;
  const double d = -(m * delta);
  if (visibleRect().contains(p))
    zoomWithScrollWheelDelta_keepPointInPosition(d, p);
  else
    zoomWithScrollWheelDelta_toCentrePoint(d, centredPointInDocView());
}

void VQFrameView::magnifyWithEvent(const platform::Event& e) {
  // The z delta of a pinch is its magnification in hundredths.
  const double d = double(float(e.magnification() * 100) * -0.005f);
  const QPointF p = convertFromWidget(e.locationInWindow());
  if (visibleRect().contains(p))
    zoomWithScrollWheelDelta_keepPointInPosition(d, p);
  else
    zoomWithScrollWheelDelta_toCentrePoint(d, centredPointInDocView());
}

// The canvas does not move with the scroll bars, so it has to be told.
void VQFrameView::scrollViewDidScroll() {
  if (canvas_) canvas_->scrollViewDidScroll();
}

// An exception from an observer is caught, so the event still reaches the canvas. Observers get a
// pointer to the caller's event and must not keep it after the handler returns.
void VQFrameView::postMouse(const char* name, const platform::Event& e) {
  try {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), const_cast<platform::Event*>(&e));
  } catch (...) {
    platform::Exception ex = platform::Exception::fromCurrent();
    // Reported from the event loop, after this handler; ex is captured by value because it has to
    // outlast the catch block.
    QTimer::singleShot(0, [ex] {
      if (auto* app = platform::Application::shared()) app->tryToPerform("reportPythonException:", ex);
    });
  }
}

void VQFrameView::mouseDown(const platform::Event& e) {
  postMouse("mouseDownNotification", e);
  if (canvas_) canvas_->mouseDown(e);
}

void VQFrameView::mouseUp(const platform::Event& e) {
  postMouse("mouseUpNotification", e);
  if (canvas_) canvas_->passOn("mouseUp:", e);
}

void VQFrameView::mouseMoved(const platform::Event& e) {
  postMouse("mouseMovedNotification", e);
  if (canvas_) canvas_->mouseMoved(e);
}

void VQFrameView::mousePressEvent(QMouseEvent* qe) {
  platform::Event e = platform::Event::fromQt(qe);
  e.setQtEvent(qe, this);
  mouseDown(e);
}

void VQFrameView::mouseReleaseEvent(QMouseEvent* qe) {
  platform::Event e = platform::Event::fromQt(qe);
  e.setQtEvent(qe, this);
  mouseUp(e);
}

void VQFrameView::mouseMoveEvent(QMouseEvent* qe) {
  platform::Event e = platform::Event::fromQt(qe);
  e.setQtEvent(qe, this);
  // A move with a button held is a drag: it goes straight to the canvas and posts no notification.
  if (e.type() == platform::Event::Type::MouseMoved)
    mouseMoved(e);
  else if (canvas_)
    canvas_->passOn("mouseDragged:", e);
}

void VQFrameView::wheelEvent(QWheelEvent* qe) {
  platform::Event e = platform::Event::fromQt(qe);
  if (!(e.modifierFlags() & platform::OptionKeyMask)) {
    qe->ignore();  // the scroll view scrolls
    return;
  }
  scrollWheel(e);
  // Accepted, so that the scroll view does not scroll as well.
  qe->accept();
}

bool VQFrameView::event(QEvent* qe) {
  if (qe->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(qe);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      platform::Event e = platform::Event::fromQt(qe);
      magnifyWithEvent(e);
      qe->accept();
      return true;
    }
  }
  return QWidget::event(qe);
}
