/*
 * Turns or stretches the selection while the pointer is dragged about an origin. A press copies
 * the active layer into shadowLayers_; each drag step then asks the subclass for the whole
 * transformation since the press and gives it to transformSelection. The first step that goes far
 * enough opens an undo group, and endDrag closes it on release, on deactivation or at the next
 * press. A release without a drag places the origin instead. The rotate and scale tools supply
 * transformation() with their own icon, cursor and key.
 */
#include "plugins/tools/RotateScaleTool/MorvaneToolTransform.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/geometry/VQGeometry.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

namespace {
// Empty when there is no bundle for the class; the constructors then keep their fallback icon or
// cursor.
QString resource(const QString& cls, const QString& name) {
  const auto b = platform::Bundle::bundleForClass(cls);
  return b ? b->pathForResource(name, QStringLiteral("svg")) : QString();
}

// Translated by o, the inner transform, translated back: the inner one about o.
VQTransform about(QPointF o, double m11, double m12, double m21, double m22) {
  // A quarter turn (0, 1, -1, 0) about (10, 0) gets the translation (10, -10): the origin maps to
  // itself and (20, 0) goes to (10, 10).
  return {m11, m12, m21, m22, o.x() - (m11 * o.x() + m21 * o.y()), o.y() - (m12 * o.x() + m22 * o.y())};
}
}  // namespace

MorvaneToolTransform::MorvaneToolTransform() = default;
MorvaneToolTransform::~MorvaneToolTransform() = default;

void MorvaneToolTransform::willActivate() {
  draggStart_ = VQUnsetPoint;
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(drawCursor_);
}

void MorvaneToolTransform::willDeactivate() {
  // A drag cut short still ends as one step.
  endDrag();
  VQToolSelect::willDeactivate();
}

// Can be called with no drag under way, since a null openGroup_ is passed over. Resetting
// openGroup_ keeps a group from being closed twice. draggStart_ stays as it is; the empty
// shadowLayers_ is what makes further drag events do nothing.
void MorvaneToolTransform::endDrag() {
  if (openGroup_) {
    openGroup_->setActionName(title());
    openGroup_->endUndoGrouping();
    openGroup_ = nullptr;
  }
  // The copy the transformation works from; the history records the changes themselves.
  shadowLayers_.clear();
  if (editViewController_) editViewController_->setShadowLayer(nullptr);
  dragging_ = false;
}

void MorvaneToolTransform::mouseDown(const platform::Event& e) {
  dragging_ = false;
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer) return;
  // If the last press had no release, its undo group is closed here before the new copy is taken.
  endDrag();
  draggStart_ = v->getActiveLocation(e);
  draggPoint_ = draggStart_;
  shadowLayers_.emplace_back(layer, layer->copy());
  if (editViewController_) editViewController_->setShadowLayer(shadowLayers_.back().second.get());
  v->redraw();
}

void MorvaneToolTransform::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  // The copy must belong to the layer that is active now; when the active layer changes in the
  // middle of a drag, the remaining steps are ignored.
  if (!layer || VQIsUnsetPoint(draggStart_) || shadowLayers_.empty() || shadowLayers_.front().first != layer) return;
  draggPoint_ = v->getActiveLocation(e);
  const QPointF d = draggPoint_ - draggStart_;
  // Up to two units from the press it is still a click: (2, 0) does nothing, (2, 1) starts the
  // drag. Once dragging_ is set the limit no longer applies, so the pointer can come back close to
  // the press and the selection follows.
  if (!dragging_ && std::hypot(float(d.x()), float(d.y())) <= 2.0f) return;
  if (!dragging_) {
    // The group is opened before the first change so that this change falls inside it. Without an
    // undo manager the drag goes on ungrouped.
    openGroup_ = layer->undoManager();
    if (openGroup_) openGroup_->beginUndoGrouping();
    dragging_ = true;
  }
  if (const std::optional<VQTransform> t = transformation(e)) transformSelection(*t);
  v->redraw();
}

void MorvaneToolTransform::mouseUp(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!dragging_ && !VQIsUnsetPoint(draggStart_)) {
    // The origin goes to the point of the press, not to the point of release, which may lie up to
    // two units away.
    QPointF o = draggStart_;
    if (!(e.modifierFlags() & platform::ControlKeyMask)) o = snapAtPoint(o, e.modifierFlags());
    setTransformOrigin(o);
  }
  endDrag();
  if (v) v->redraw();
}

void MorvaneToolTransform::drawBackground() {
  VQToolSelect::drawBackground();
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  const QPointF o = transformOrigin();
  if (!p || VQIsUnsetPoint(o)) return;
  const double s = v->scale() > 0 ? v->scale() : 1;
  const QPointF at = v->activePosition();
  QPainterPath path;
  // The line ends at draggPoint_, which transformation() moves when Shift is held, so it shows the
  // constrained direction and not the bare pointer.
  if (dragging_) {
    path.moveTo(at + o * s);
    path.lineTo(at + draggPoint_ * s);
  }
  path.addEllipse(at + o * s, 4, 4);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QColor::fromRgbF(0.6, 0.2, 0.2), 1.2);
  pen.setCosmetic(true);
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  p->drawPath(path);
  p->restore();
}

void MorvaneToolTransform::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  VQToolSelect::drawLayer(layer, atPoint, asActive, attributes);
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  const QPointF o = transformOrigin();
  if (!p || !asActive || VQIsUnsetPoint(o)) return;
  // Glyph units times the scale, plus the layer's place in the view: at scale 2 an origin of (30,
  // 10) in a layer at (100, 50) is drawn at (160, 70). The sizes of the mark are not scaled, so it
  // looks the same at every zoom.
  const QPointF c = atPoint + o * v->scale();
  QPainterPath mark;
  mark.addRect(QRectF(c - QPointF(1.5, 1.5), QSizeF(3, 3)));
  for (QPointF d : {QPointF(0, -1), QPointF(0, 1), QPointF(-1, 0), QPointF(1, 0)}) {
    mark.moveTo(c + d * 5);
    mark.lineTo(c + d * 2);
  }
  p->save();
  QPen pen(Qt::darkGray, 0.7);
  pen.setCosmetic(true);
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  p->drawPath(mark);
  p->restore();
}

MorvaneToolRotate::MorvaneToolRotate() {
  const QString icon = resource(QStringLiteral("MorvaneToolRotate"), QStringLiteral("RotateTemplate"));
  if (!icon.isEmpty()) toolBarIcon_ = QIcon(icon);
  const QString cursor = resource(QStringLiteral("MorvaneToolRotate"), QStringLiteral("rotateCursor"));
  const QPixmap pm = cursor.isEmpty() ? QPixmap() : QIcon(cursor).pixmap(16, 16);
  // The point (4, 4) of the 16 pixel image is the hot spot. When the image cannot be loaded a
  // cross stands in.
  drawCursor_ = pm.isNull() ? QCursor(Qt::CrossCursor) : QCursor(pm, 4, 4);
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("RotateTool.Hotkey"), QStringLiteral("r")}});
}
QString MorvaneToolRotate::title() const { return QCoreApplication::translate("MorvaneToolRotate", "Rotate"); }
QString MorvaneToolRotate::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("RotateTool.Hotkey")); }

std::optional<VQTransform> MorvaneToolRotate::transformation(const platform::Event& e) {
  const QPointF o = transformOrigin();
  if (VQIsUnsetPoint(o)) return std::nullopt;
  QPointF p = draggPoint_;
  // Shift holds the pointer to the level or the plumb line through the origin, whichever it is
  // nearer to. This fixes the pointer's direction, not the turn: with the press at 30 degrees and
  // the pointer held at 90, the selection turns by 60.
  if (e.modifierFlags() & platform::ShiftKeyMask) {
    if (std::fabs(p.x() - o.x()) > std::fabs(p.y() - o.y()))
      p.setY(o.y());
    else
      p.setX(o.x());
    draggPoint_ = p;
  }
  double a = VQAngleOfVector(p.x() - o.x(), p.y() - o.y());
  const QPointF so = draggStart_ - o;
  // The turn is counted from the direction of the press: pressed at 30 degrees and dragged to 75
  // gives 45. A press within one unit of the origin has no usable direction, so there the
  // pointer's own angle is the turn.
  if (std::hypot(float(so.x()), float(so.y())) > 1.0f) a -= VQAngleOfVector(so.x(), so.y());
  const double r = a * M_PI / 180, c = std::cos(r), s = std::sin(r);
  return about(o, c, s, -s, c);
}

MorvaneToolScale::MorvaneToolScale() {
  const QString icon = resource(QStringLiteral("MorvaneToolScale"), QStringLiteral("ScaleTemplate"));
  if (!icon.isEmpty()) toolBarIcon_ = QIcon(icon);
  drawCursor_ = QCursor(Qt::CrossCursor);
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("ScaleTool.Hotkey"), QStringLiteral("s")}});
}
QString MorvaneToolScale::title() const { return QCoreApplication::translate("MorvaneToolScale", "Scale"); }
QString MorvaneToolScale::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("ScaleTool.Hotkey")); }

std::optional<VQTransform> MorvaneToolScale::transformation(const platform::Event& e) {
  const QPointF o = transformOrigin();
  if (VQIsUnsetPoint(o)) return std::nullopt;
  // Each factor is the pointer's distance from the origin over that of the press: with the origin
  // at (0, 0), a press at (100, 50) and the pointer at (150, 100) give 1.5 and 2.
  const QPointF p = draggPoint_, D = draggStart_ - o;
  // A press level with the origin or plumb above it leaves that axis unscaled.
  const QPointF f(D.x() != 0 ? (p.x() - o.x()) / D.x() : 1, D.y() != 0 ? (p.y() - o.y()) / D.y() : 1);
  double sx = f.x(), sy = f.y();
  if (e.modifierFlags() & platform::ShiftKeyMask) {
    const QPointF d = p - draggStart_;
    // The sine of the drag's direction chooses the case: below 0.5, less than 30 degrees from
    // level, only x is scaled; above 0.86, steeper than about 59 degrees, only y. In between both
    // axes take the smaller size and keep their own signs, so 1.5 and -2 become 1.5 and -1.5.
    const double s = std::fabs(std::sin(VQAngleOfVector(d.x(), d.y()) * M_PI / 180));
    if (s < 0.5) {
      sx = f.x(), sy = 1;
    } else if (s > 0.86) {
      sx = 1, sy = f.y();
    } else if (std::fabs(f.y()) > std::fabs(f.x())) {
      sx = f.x(), sy = std::copysign(std::fabs(f.x()), f.y());
    } else {
      sy = f.y(), sx = std::copysign(std::fabs(f.y()), f.x());
    }
    // Moves the point to where the place of the press lands under the constrained factors, so that
    // the drawn line agrees with the result.
    draggPoint_ = o + QPointF(D.x() * sx, D.y() * sy);
  }
  // A factor this close to zero would flatten the selection, so the step is left out. Negative
  // factors pass and mirror it.
  if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) <= 0.01 || std::fabs(sy) <= 0.01) return std::nullopt;
  return about(o, sx, 0, 0, sy);
}

MORVANE_REGISTER_CLASS(MorvaneToolRotate);
MORVANE_REGISTER_CLASS(MorvaneToolScale);
