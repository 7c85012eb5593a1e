/*
 * Measures outlines along a dragged line, labels nodes, segments and anchors of the active layer,
 * and in text mode shows side bearings at one height across the glyphs. The mouse handlers keep
 * the line in draggStart_ and draggEnd_, or the height in the user defaults. drawBackground must
 * come before drawForeground in each paint: it empties labels_ and fills intersections_, from
 * which the foreground then writes the distances. Pressing "g" turns the current line into a
 * guideline, with undo.
 */
#include "plugins/tools/MeasureTool/MorvaneToolMeasurement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

#include "core/VQStringAdditions.h"
#include "core/geometry/VQGeometry.h"
#include "core/geometry/VQNumberFormat.h"
#include "core/model/VQBadge.h"
#include "core/model/VQColorLayers.h"
#include "core/model/VQLayerCutting.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

namespace {
const QString kHeight = QStringLiteral("MeasurementPositionMeasurementLine");

QString number(double v) { return QString::fromStdString(VQFloatToStringWithPrecision(1, v)); }
// Worked out in single precision, like the lengths shown in the badges.
double dist(QPointF a, QPointF b) { return std::hypot(float(b.x() - a.x()), float(b.y() - a.y())); }
QColor selectedColor() { return QApplication::palette().color(QPalette::Highlight); }

// Declared ahead because adding and removing register each other as their undo, which is what
// makes redo work.
void addGuide(VQLayer* layer, std::unique_ptr<VQGuideLine> g);
// The guideline leaves the layer; undo puts it back.
void removeGuide(VQLayer* layer, VQGuideLine* raw) {
  for (size_t i = 0; i < layer->guideLines().size(); ++i)
    if (layer->guideLines()[i].get() == raw) {
      // The guideline's owner moves into a shared box, since a lambda holding a unique_ptr itself
      // could not be copied. Undo moves it back out of the box, and the test of *box turns a
      // second run into nothing. With undo registration off, the box goes at the return and the
      // guideline is destroyed.
      auto box = std::make_shared<std::unique_ptr<VQGuideLine>>(layer->removeGuideLineAtIndex(i));
      if (VQUndoManager* um = layer->undoManager(); um && um->isUndoRegistrationEnabled())
        um->registerUndo([layer, box] { if (*box) addGuide(layer, std::move(*box)); }, layer->lifeToken());
      // The removal has shifted the list, so the loop must not go on.
      return;
    }
}
void addGuide(VQLayer* layer, std::unique_ptr<VQGuideLine> g) {
  // Taken before the move empties g. Undo and redo pass the same object back and forth, so this
  // address still names the guideline when the undo step runs.
  VQGuideLine* raw = g.get();
  layer->addGuideLine(std::move(g));
  if (VQUndoManager* um = layer->undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([layer, raw] { removeGuide(layer, raw); }, layer->lifeToken());
}
}  // namespace

MorvaneToolMeasurement::MorvaneToolMeasurement() {
  cursor_ = QCursor(Qt::CrossCursor);
  if (const auto b = platform::Bundle::bundleForClass(QStringLiteral("MorvaneToolMeasurement"))) {
    const QString icon = b->pathForResource(QStringLiteral("MeasurementTemplate"), QStringLiteral("svg"));
    if (!icon.isEmpty()) toolBarIcon_ = QIcon(icon);
    const QString c = b->pathForResource(QStringLiteral("Measurement_cursor"), QStringLiteral("svg"));
    const QPixmap pm = c.isEmpty() ? QPixmap() : QIcon(c).pixmap(16, 16);
    // Hot spot in pixels of the 16 by 16 picture, close to its upper left corner.
    if (!pm.isNull()) cursor_ = QCursor(pm, 3, 3);
  }
  platform::UserDefaults::standard().registerDefaults(
      QVariantMap{{QStringLiteral("MeasureTool.Hotkey"), QStringLiteral("l")}, {kHeight, double(100.0f)}});
  // The line starts unset: "g" adds nothing before the first measurement.
  draggStart_ = VQUnsetPoint;
}

MorvaneToolMeasurement::~MorvaneToolMeasurement() = default;

QString MorvaneToolMeasurement::title() const { return QCoreApplication::translate("MorvaneToolMeasurement", "Measurement"); }
QString MorvaneToolMeasurement::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("MeasureTool.Hotkey")); }

bool MorvaneToolMeasurement::respondsToSelector(std::string_view s) const {
  if (s == "mouseDoubleDown:" || s == "keyDown:" || s == "drawBackground" || s == "drawForeground" ||
      s == "inspectorViewControllers" || s == "willSelectTempTool:")
    return true;
  // Not a draw tool: the layers stay the draw tool's.
  if (s == "drawLayer:atPoint:asActive:attributes:") return false;
  return VQToolPlugin::respondsToSelector(s);
}

// The value comes from the user defaults and may be anything, so a non-finite one or one of 1e7 or
// more in size is replaced by 100 before it reaches the drawing.
double MorvaneToolMeasurement::measurementLineHeight() {
  const double h = platform::UserDefaults::standard().doubleForKey(kHeight);
  return std::isfinite(h) && std::fabs(h) < 1e7 ? double(float(h)) : 100.0;
}

// Told by the class name of the window's draw tool, so this tool needs no header of the text tool.
// Without a window or a draw tool the answer is no.
bool MorvaneToolMeasurement::textMode() const {
  VQWindowControllerProtocol* w = windowController();
  auto* d = w ? dynamic_cast<platform::Object*>(w->toolDrawDelegate()) : nullptr;
  return d && platform::ClassRegistry::shared().hasClass(QStringLiteral("MorvaneToolText")) &&
         d->className() == QLatin1String("MorvaneToolText");
}

void MorvaneToolMeasurement::willActivate() {
  dragging_ = false;
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(cursor_);
}

// Shows the inspectors of the draw tool, as measuring has none of its own. The identity test stops
// endless recursion if this tool is itself the draw tool.
QList<platform::ViewController*> MorvaneToolMeasurement::inspectorViewControllers() {
  VQWindowControllerProtocol* w = windowController();
  MorvaneToolDraw* d = w ? w->toolDrawDelegate() : nullptr;
  if (!d || static_cast<platform::Object*>(d) == static_cast<platform::Object*>(static_cast<MorvaneToolEvent*>(this))) return {};
  return d->inspectorViewControllers();
}

// Moves the point onto the node or anchor under it, so that distances are taken from exact
// positions. With neither there, or without a layer, the point comes back unchanged.
QPointF MorvaneToolMeasurement::snapped(QPointF p) {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  const VQElement e = layer ? elementAtPoint(p, layer) : VQElement();
  if (const VQNode* n = e.node()) return n->position();
  if (const VQAnchor* a = e.anchor()) return a->position();
  return p;
}

void MorvaneToolMeasurement::mouseDown(const platform::Event& e) {
  if (e.clickCount() == 2) {
    mouseDoubleDown(e);
    return;
  }
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v || !v->activeLayer()) return;
  dragging_ = false;
  draggStart_ = snapped(v->getActiveLocation(e));
}

void MorvaneToolMeasurement::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return;
  if (textMode()) {
    const double s = v->scale() > 0 ? v->scale() : 1;
    // Canvas distance from the active layer's origin, turned into glyph units: y 350 with the
    // origin at 100 and scale 0.5 gives a height of 500.
    const double h = (v->getLocation(e).y() - v->activePosition().y()) / s;
    if (std::isfinite(h)) platform::UserDefaults::standard().setDouble(h, kHeight);
  } else {
    dragging_ = true;
    QPointF end = snapped(v->getActiveLocation(e));
    VQWindowControllerProtocol* w = windowController();
    // Shift is applied after snapping and wins over it: from (0, 0), an end snapped to (200, 30)
    // becomes (200, 0) and leaves the node it had snapped to.
    if (w && w->ShiftKey() && !VQIsUnsetPoint(draggStart_)) {
      if (std::fabs(end.x() - draggStart_.x()) > std::fabs(end.y() - draggStart_.y()))
        end.setY(draggStart_.y());
      else
        end.setX(draggStart_.x());
    }
    draggEnd_ = end;
  }
  v->redraw();
}

void MorvaneToolMeasurement::mouseUp(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (v && textMode()) {
    const double h = v->getActiveLocation(e).y();
    if (std::isfinite(h)) platform::UserDefaults::standard().setDouble(h, kHeight);
  }
  dragging_ = false;
  draggStart_.setX(VQNoValue);
  if (v) v->redraw();
}

void MorvaneToolMeasurement::mouseDoubleDown(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return;
  const std::uint64_t k = v->layerIndexForPoint(v->getLocation(e));
  // An index at or beyond the cached count belongs to no layer, and the double click is then
  // ignored.
  if (k >= v->cachedLayerCount()) return;
  if (auto* r = dynamic_cast<platform::Responder*>(v)) r->tryToPerform("setSelectedLayerRange:", std::pair<std::uint64_t, std::uint64_t>{k, 0});
}

// True means the key was used up. "g" needs a layer and both ends of the line; in other cases the
// key is passed on.
bool MorvaneToolMeasurement::keyDown(const platform::Event& e) {
  const QString key = VQStringAdditions::createStringForKey(e.keyCode()).toLower();
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (key == QLatin1String("g") && layer && !VQIsUnsetPoint(draggStart_) && !VQIsUnsetPoint(draggEnd_)) {
    auto g = std::make_unique<VQGuideLine>();
    g->setPosition(draggStart_);
    // Only the direction of the drag goes into the guideline, as an angle in degrees; its length
    // is dropped.
    const QPointF d = draggEnd_ - draggStart_;
    g->setAngle(VQAngleOfVector(d.x(), d.y()));
    g->setShowMeasurement(true);
    VQUndoManager* um = layer->undoManager();
    // The group has to be open before addGuide registers its undo, and the name is set before it
    // closes, so the menu shows one named step.
    if (um) um->beginUndoGrouping();
    addGuide(layer, std::move(g));
    if (um) {
      um->setActionName(QCoreApplication::translate("MorvaneToolMeasurement", "Add Guide"));
      um->endUndoGrouping();
    }
    // Switches guidelines on so that the new one can be seen. This is set outside the undo group,
    // and undoing the guideline does not switch it back.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("showGuidelines"));
    v->redraw();
    return true;
  }
  // The window's tool keys keep working.
  return false;
}

// Collects the crossings of the line with all placed layers of the view, in units of the active
// layer, and leaves them sorted from start to end with both ends included.
void MorvaneToolMeasurement::calculateIntersectionsForDrag() {
  std::vector<QPointF> points;
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v || VQIsUnsetPoint(draggStart_) || VQIsUnsetPoint(draggEnd_)) {
    intersections_.clear();
    return;
  }
  const double s = v->scale() > 0 ? v->scale() : 1;
  for (std::uint64_t n = 0; n < v->cachedLayerCount(); ++n) {
    VQLayer* l = v->cachedGlyphAtIndex(n);
    const QPointF at = v->cachedPositionAtIndex(n);
    if (!l || at.x() >= VQNoValue) continue;
    // Distance of this layer from the active one in glyph units: 500 against 200 at scale 0.5 is
    // 600. The line is moved back by it to cut the layer in its own coordinates, and the crossings
    // are moved forward again.
    const QPointF offset = (at - v->activePosition()) / s;
    const std::vector<QPointF> found = calculateIntersections(*l, draggStart_ - offset, draggEnd_ - offset);
    // The first and last points found are the line's ends. They are left out for each layer and
    // added once below, otherwise every layer would repeat them.
    for (size_t i = 1; found.size() >= 3 && i + 1 < found.size(); ++i) points.push_back(found[i] + offset);
  }
  points.push_back(draggStart_);
  points.push_back(draggEnd_);
  VQPointSort(points, draggStart_, draggEnd_);
  // A line snapped to a node also crosses the outline there. Crossings closer than 0.01 to either
  // end are dropped, so no badge reads 0.0, while the ends themselves stay.
  if (points.size() > 3) {
    while (points.size() >= 3 && dist(points[0], points[1]) < 0.01f) points.erase(points.begin() + 1);
    while (points.size() >= 3 && dist(points[points.size() - 1], points[points.size() - 2]) < 0.01f) points.erase(points.end() - 2);
  }
  intersections_ = std::move(points);
}

// Notes the label as well as drawing it, so labels_ lists what the last paint showed.
void MorvaneToolMeasurement::badge(const QString& text, QPointF at, int alignment, Label::Kind kind) {
  labels_.push_back({text, at, alignment, kind});
  VQBadge(text).drawBadgeAtPoint(at, quint8(alignment), VQOpenVisibleRect, false);
}

void MorvaneToolMeasurement::label(const QString& text, QPointF at, const QColor& color, int alignment, Label::Kind kind) {
  labels_.push_back({text, at, alignment, kind});
  // The text grows with the handle size setting: 0 or less gives 5, 1 gives 7 and anything above
  // gives 9.
  const int handle = int(platform::UserDefaults::standard().integerForKey(QStringLiteral("VQHandleSize")));
  VQDrawTextAtPoint(text, at, color, quint8(alignment), VQOpenVisibleRect, handle <= 0 ? 5 : handle == 1 ? 7 : 9);
}

void MorvaneToolMeasurement::drawBackground() {
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  if (!p) return;
  labels_.clear();
  p->save();
  if (textMode()) {
    const double h = measurementLineHeight();
    QPen pen(QColor::fromRgbF(0.5, 0.5, 0.5, 0.6), 1);
    pen.setCosmetic(true);
    p->setPen(pen);
    for (std::uint64_t n = 0; n < v->cachedLayerCount(); ++n) {
      const QPointF at = v->cachedPositionAtIndex(n);
      if (at.x() >= VQNoValue) continue;
      // Taken from each layer's own origin, so every line of text gets its measuring line: origin
      // 40, scale 0.5 and height 100 give y 90. Rounding to a whole number keeps the thin line
      // from blurring.
      const double y = std::round(at.y() + v->scale() * h);
      p->drawLine(QPointF(-10000, y), QPointF(10000, y));
    }
  } else if (dragging_ && !VQIsUnsetPoint(draggStart_) && !VQIsUnsetPoint(draggEnd_)) {
    const QPointF o = v->activePosition();
    const double s = v->scale();
    QPen pen(selectedColor(), 1);
    pen.setCosmetic(true);
    p->setPen(pen);
    p->drawLine(o + draggStart_ * s, o + draggEnd_ * s);
    // Must run before the dots are drawn; drawForeground uses the same points for the distances.
    calculateIntersectionsForDrag();
    p->setPen(Qt::NoPen);
    p->setBrush(selectedColor());
    p->setRenderHint(QPainter::Antialiasing, true);
    for (QPointF q : intersections_) p->drawEllipse(o + q * s, 3.5, 3.5);
  }
  p->restore();
}

// Relies on drawForeground having checked the view and its painter. For each glyph it draws the
// kerning box, the edges and the side bearings at the measuring height.
void MorvaneToolMeasurement::drawTextMode() {
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v->currentPainter();
  const double h = measurementLineHeight(), s = v->scale();
  QPainterPath dots;
  // Kerning to the glyph before, handed over at the end of each round. A layer that is missing or
  // has no position resets it, so it never reaches across a gap.
  double kL = 0;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  const std::uint64_t count = v->cachedLayerCount();
  for (std::uint64_t n = 0; n < count; ++n) {
    const QPointF pos = v->cachedPositionAtIndex(n);
    VQLayer* L = v->cachedGlyphAtIndex(n);
    if (!L || pos.x() >= VQNoValue) {
      kL = 0;
      continue;
    }
    // The kerning to the next glyph, as the text shows it.
    double kR = 0;
    if (n + 1 < count) {
      const QPointF next = v->cachedPositionAtIndex(n + 1);
      // A next glyph at another y is on another line of text, where the distance in x says nothing
      // about kerning.
      if (next.x() < VQNoValue && std::fabs(next.y() - pos.y()) < 1e-6 && s > 0) {
        // What the distance between origins has beyond the width: (560 - 100) / 0.5 is 920, and
        // with a width of 940 the kerning is -20. Rounding to thousandths removes the noise of the
        // division.
        const double k = (next.x() - pos.x()) / s - L->width();
        if (std::fabs(k) < 1e6) kR = std::round(k * 1000) / 1000;
      }
    }
    const VQGlyphMetrics m = L->glyphMetricsForDirection(0);
    const double W = m.width, A = m.ascender, D = m.descender, alpha = m.italicAngle, c = m.slantCenter;
    // Components are resolved into outlines on a copy, so they are measured too and the glyph
    // itself stays as it is. The copy lives for this round only.
    std::unique_ptr<VQLayer> flat = L->font() ? vqcolor::copyDecomposedLayer(*L, *L->font()) : nullptr;
    intersections_ = calculateIntersections(flat ? *flat : *L, {-10000, h}, {10000, h});
    auto slant = [&](QPointF q) {
      // Shifts x by the italic angle around the slant centre: at 10 degrees, a point 500 above the
      // centre moves about 88 to the right. The edges then lean with the glyph.
      return std::fabs(alpha) > 0.001 ? QPointF(q.x() + std::tan(alpha * M_PI / 180) * (q.y() - c), q.y()) : q;
    };
    const QPointF Lh = slant({0, h}), Rh = slant({W, h}), LD = slant({0, D}), RD = slant({W, D}), LA = slant({0, A}), RA = slant({W, A});
    auto at = [&](QPointF q) { return pos + q * s; };
    // The box is as wide as the kerning, with its sign: negative kerning reaches back into this
    // glyph in blue, positive kerning reaches forward in yellow. One unit or less is not drawn.
    if (std::fabs(kR) > 1) {
      const QColor box = kR < 0 ? QColor::fromRgbF(0.11, 0.62, 0.82, 0.2) : QColor::fromRgbF(0.95, 0.86, 0.2, 0.2);
      QPainterPath quad;
      quad.moveTo(at(RD));
      quad.lineTo(at(RA));
      quad.lineTo(at(RA) + QPointF(s * kR, 0));
      quad.lineTo(at(RD) + QPointF(s * kR, 0));
      quad.closeSubpath();
      p->fillPath(quad, box);
    }
    QPen pen(QColor::fromRgbF(0.5, 0.5, 0.5, 0.6), 1);
    pen.setCosmetic(true);
    p->setPen(pen);
    p->drawLine(at(LD), at(LA));
    p->drawLine(at(RD), at(RA));
    if (intersections_.size() >= 3) {
      // Points 0 and last are the ends of the long line, so 1 and size - 2 are the outermost
      // crossings. In an upright glyph of width 600 with crossings at 50 and 540, the bearings are
      // 50 and 60.
      const QPointF q = intersections_[1], r = intersections_[intersections_.size() - 2];
      dots.addEllipse(QPointF(pos.x() + s * q.x(), pos.y() + s * h), 3.5, 3.5);
      // With negative kerning the neighbours overlap, and each badge moves half the overlap
      // inwards: a kerning of -20 at scale 0.5 shifts it by 5 points.
      badge(number(std::hypot(q.x() - Lh.x(), q.y() - Lh.y())), at(Lh) + QPointF(kL < 0 ? s * std::fabs(kL) / 2 : 0, 0), 3, Label::SideBearing);
      dots.addEllipse(QPointF(pos.x() + s * r.x(), pos.y() + s * h), 3.5, 3.5);
      badge(number(std::hypot(Rh.x() - r.x(), Rh.y() - r.y())), at(Rh) - QPointF(kR < 0 ? s * std::fabs(kR) / 2 : 0, 0), 5, Label::SideBearing);
    }
    kL = kR;
  }
  // Filled after the loop, so the dots lie above the boxes and edges of all the glyphs.
  p->fillPath(dots, QColor::fromRgbF(0.5, 0.5, 0.5, 0.6));
  p->restore();
}

void MorvaneToolMeasurement::drawLayerLabels() {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v->activeLayer();
  if (!layer) return;
  const QPointF o = v->activePosition();
  const double s = v->scale();
  auto at = [&](QPointF q) { return o + q * s; };
  const VQFontMaster* master = layer->font() ? layer->font()->fontMasterForId(layer->associatedMasterId()) : nullptr;
  const double alpha = master ? master->italicAngle() : 0;
  const QColor onCurve = QColor::fromRgbF(0.64, 0.65, 0.85), offCurve = QColor::fromRgbF(0.64, 0.85, 0.65),
               segment = QColor::fromRgbF(0.67, 0.184, 0.184), anchor = QColor::fromRgbF(120 / 255.0, 47 / 255.0, 23 / 255.0, 0.6);
  for (const auto& path : layer->paths()) {
    const long n = long(path->countOfNodes());
    for (long j = 0; j < n; ++j) {
      const VQNode* node = path->nodeAtIndex(j);
      const QPointF B = node->position();
      if (node->type() == LINE || node->type() == CURVE) {
        // A line starts one node back, a curve three, with its two handles between. Without a
        // start node the segment gets no label.
        const VQNode* startNode = path->nodeAtIndex(node->type() == LINE ? j - 1 : j - 3);
        if (startNode) {
          const QPointF A = startNode->position();
          QPointF where;
          // A little off the middle: on a line from 0 to 100 the label sits at 45, on a curve at
          // time 0.55.
          if (node->type() == LINE) {
            where = A * 0.55 + B * 0.45;
          } else {
            const QPointF h1 = path->nodeAtIndex(j - 2)->position(), h2 = path->nodeAtIndex(j - 1)->position();
            where = QPointF(VQPointAtTime({A.x(), A.y()}, {h1.x(), h1.y()}, {h2.x(), h2.y()}, {B.x(), B.y()}, double(0.55f)).x,
                            VQPointAtTime({A.x(), A.y()}, {h1.x(), h1.y()}, {h2.x(), h2.y()}, {B.x(), B.y()}, double(0.55f)).y);
          }
          const double dx = B.x() - A.x(), dy = B.y() - A.y();
          // The slant is taken out of the x difference, so a stem that leans exactly by the italic
          // angle reads as 0 in x, as it would upright.
          label(number(dx - std::tan(alpha * M_PI / 180) * dy) + QStringLiteral(", ") + number(dy), at(where), segment, 0, Label::Segment);
        }
      }
      // Beside the node, away from the outline on both sides of it.
      const QPointF a = pointAtPathTime(*path, j + 0.2);
      const VQNode* next = path->nodeAtIndex(j + 1);
      const QPointF b = pointAtPathTime(*path, j + (next && next->type() == OFFCURVE ? 3.2 : 1.2));
      int code = 0;
      bool leading = false;
      if (a.x() < VQNoValue && b.x() < VQNoValue) {
        auto unit = [&](QPointF q) {
          const double l = std::hypot(float(q.x() - B.x()), float(q.y() - B.y()));
          // A sample lying on the node itself gives a zero vector in place of a division by zero.
          return l > 0 ? (q - B) / l : QPointF();
        };
        // The mean of both unit vectors points to where the outline runs, however long the
        // segments are. As an angle of 300 becomes -60, a negative angle means below. A tangent
        // over 2, about 63 degrees, counts as steep. At 45 degrees it is neither steep, left nor
        // below, which gives code 8.
        const QPointF vsum = (unit(a) + unit(b)) / 2;
        double theta = VQAngleOfVector(vsum.x(), vsum.y());
        const double tau = std::fabs(std::tan(theta * M_PI / 180));
        if (theta > 180) theta -= 360;
        const bool steep = tau > 2, negativeDirection = false;
        const bool left = std::cos(theta * M_PI / 180) < 0, below = theta < 0;
        if (steep) code = below ? 1 : 7;
        else if (left) code = below ? (negativeDirection ? 0 : 2) : (negativeDirection ? 6 : 8);
        else code = below ? 2 : 8;
        leading = left;
      }
      // The blank is on the side facing the node and keeps the text clear of it.
      const QString text = (leading ? QStringLiteral(" ") : QString()) + number(B.x()) + QStringLiteral(", ") + number(B.y()) +
                           (leading ? QString() : QStringLiteral(" "));
      label(text, at(B), node->type() == OFFCURVE ? offCurve : onCurve, code, Label::Node);
    }
  }
  // The shift by (-4, 2) is added after scaling, so it stays the same on screen at every zoom.
  for (const auto& an : layer->anchors())
    label(number(an->position().x()) + QStringLiteral(", ") + number(an->position().y()) + QStringLiteral(" "),
          at(an->position()) + QPointF(-4, 2), anchor, 0, Label::Anchor);
}

void MorvaneToolMeasurement::drawForeground() {
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  if (!p) return;
  if (textMode()) {
    drawTextMode();
    return;
  }
  drawLayerLabels();
  if (!dragging_ || VQIsUnsetPoint(draggStart_) || VQIsUnsetPoint(draggEnd_)) return;
  const QPointF o = v->activePosition();
  const double s = v->scale();
  // One badge between each pair of neighbours, at their midpoint: with points at 0, 50, 150 and
  // 200 along the line, they read 50.0, 100.0 and 50.0.
  for (size_t i = 1; i < intersections_.size(); ++i) {
    const QPointF a = intersections_[i - 1], b = intersections_[i];
    badge(QString::asprintf("%.1f", double(float(dist(a, b)))), o + (a + b) / 2 * s, 4, Label::Distance);
  }
  const QPointF d = draggEnd_ - draggStart_;
  const double theta = VQAngleOfVector(d.x(), d.y());
  QPointF offset(5, 3);
  int code = 0;
  // The angle badge is placed beyond the end, away from the line. Dragging from (100, 0) to (40,
  // 30) goes left and up, giving the offset (-5, 3) and code 2. A straight upright line takes this
  // branch too.
  if (draggEnd_.x() <= draggStart_.x()) {
    offset = draggEnd_.y() > draggStart_.y() ? QPointF(-5, 3) : QPointF(-5, -3);
    code = draggEnd_.y() > draggStart_.y() ? 2 : 8;
  }
  badge(QString::asprintf("%.1f° ", theta), o + draggEnd_ * s + offset, code, Label::Angle);
}

MORVANE_REGISTER_CLASS(MorvaneToolMeasurement);
