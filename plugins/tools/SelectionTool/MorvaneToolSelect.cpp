/*
 * Selects elements by click, rectangle or lasso, in one layer or in several at once.
 * MorvaneToolSelect is a front that owns a normal and an all-layers tool and forwards activation,
 * modifier changes and drawing to the one in currentTool_; switching stores the mode and has the
 * window take the tool anew. The all-layers tool takes its layers from visibleLayersForLayer, so
 * that picking, drawing and bounds agree on which layers take part. The lasso is a separate tool
 * that gathers a path while the button is down and applies it on release.
 */
#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "core/model/VQColorLayers.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "platform/NotificationCenter.h"

#include "core/plugin/VQHostProtocols.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Binding.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {
// A null icon when the bundle or the image is missing, so a constructor needs no check of its own.
QIcon bundleIcon(const QString& className, const QString& name) {
  const auto b = platform::Bundle::bundleForClass(className);
  const QString path = b ? b->pathForResource(name, QStringLiteral("svg")) : QString();
  return path.isEmpty() ? QIcon() : QIcon(path);
}
// The stored mode: switchTo writes 0 for the normal tool and 1 for the all-layers tool, and the
// constructor of MorvaneToolSelect reads it back.
const QString kSelectMode = QStringLiteral("VQSelectMode");
}  // namespace

MorvaneToolSelectNormal::MorvaneToolSelectNormal() {
  // The image for current systems; the smaller older style is not used.
  toolBarIcon_ = bundleIcon(QStringLiteral("MorvaneToolSelect"), QStringLiteral("VQSelectTemplate"));
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("SelectionTool.Hotkey"), QStringLiteral("v")}});
}
MorvaneToolSelectNormal::~MorvaneToolSelectNormal() = default;

MorvaneToolSelectAllLayers::MorvaneToolSelectAllLayers() {
  toolBarIcon_ = bundleIcon(QStringLiteral("MorvaneToolSelect"), QStringLiteral("VQSelectAllLayersTemplate"));
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("SelectAllLayersTool.Hotkey"), QStringLiteral("w")}});
}
MorvaneToolSelectAllLayers::~MorvaneToolSelectAllLayers() = default;
QString MorvaneToolSelectAllLayers::title() const { return QCoreApplication::translate("MorvaneToolSelect", "Select All Layers"); }
QString MorvaneToolSelectAllLayers::trigger() const {
  return platform::UserDefaults::standard().stringForKey(QStringLiteral("SelectAllLayersTool.Hotkey"));
}

// Refuses only the select tool itself as the temporary one; any other tool, or none, is let
// through.
bool MorvaneToolSelectAllLayers::willSelectTempTool(platform::Object* t) {
  return !t || t->className() != QLatin1String("MorvaneToolSelect");
}

bool MorvaneToolSelectAllLayers::respondsToSelector(std::string_view s) const {
  return s == "willSelectTempTool:" || s == "activeLayers" || VQToolSelect::respondsToSelector(s);
}

// The layers worked on together, in the glyph's order. For a colour layer of a colour glyph these
// are the visible colour layers. Otherwise they are the visible master layers, or every visible
// layer in a smart glyph, and the given layer is added at the end if it is not among them. With
// two visible masters and a non-master layer being edited, the set is both masters, then that
// layer. A layer without a glyph stands alone, and null gives an empty list.
QList<VQLayer*> MorvaneToolSelectAllLayers::visibleLayersForLayer(VQLayer* layer) {
  QList<VQLayer*> set;
  const VQGlyph* g = layer ? layer->parent() : nullptr;
  if (!g) return layer ? QList<VQLayer*>{layer} : set;
  if (vqcolor::isColorGlyph(*g) && vqcolor::isColorLayer(*layer)) {
    // A hidden colour layer being edited is not part of its own set.
    for (size_t i = 0; i < g->countOfLayers(); ++i) {
      VQLayer* l = g->layerAtIndex(i);
      if (l->visible() && vqcolor::isColorLayer(*l)) set.push_back(l);
    }
    return set;
  }
  const bool smart = g->isSmartGlyph();
  for (size_t i = 0; i < g->countOfLayers(); ++i) {
    VQLayer* l = g->layerAtIndex(i);
    // A master layer is one whose own id equals the id of the master it belongs to; other layers
    // take part only in smart glyphs.
    if (l->visible() && (smart || l->layerId() == l->associatedMasterId())) set.push_back(l);
  }
  if (!set.contains(layer)) set.push_back(layer);
  return set;
}

QList<VQLayer*> MorvaneToolSelectAllLayers::activeLayers() { return visibleLayersForLayer(activeLayer()); }

// The selections joined in layer order; an element found in more than one of them is listed once,
// at its first place.
std::vector<VQElement> MorvaneToolSelectAllLayers::selectedObjects() {
  std::vector<VQElement> out;
  for (VQLayer* l : visibleLayersForLayer(activeLayer()))
    for (const VQElement& e : l->selection())
      if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  return out;
}

// The layers are asked in the order of the set, so where elements overlap the earlier layer wins,
// even over the layer passed in.
VQElement MorvaneToolSelectAllLayers::elementAtPoint(QPointF point, VQLayer* layer) {
  for (VQLayer* l : visibleLayersForLayer(layer))
    if (VQElement e = VQToolSelect::elementAtPoint(point, l)) return e;
  return {};
}

namespace {
// Only components and guidelines can be locked here; nodes, anchors and the empty element count as
// unlocked.
bool isLocked(const VQElement& e) {
  if (const VQComponent* c = e.component()) return c->locked();
  if (const VQGuideLine* g = e.guideLine()) return g->locked();
  return false;
}
}  // namespace

// Looks for the first unlocked element under the point across the whole set, then changes the
// selection. Shift toggles that element and leaves the rest alone. Without Shift the element
// replaces the selection in all layers of the set, unless it was selected already.
void MorvaneToolSelectAllLayers::selectAtPoint(QPointF point, std::uint64_t modifier) {
  VQLayer* active = activeLayer();
  if (!active) return;
  const QList<VQLayer*> set = visibleLayersForLayer(active);
  VQElement hit;
  VQLayer* hitLayer = nullptr;
  for (VQLayer* l : set) {
    // A locked element is passed over: the search goes on with the next layer.
    const VQElement e = VQToolSelect::elementAtPoint(point, l);
    if (e && !isLocked(e)) {
      hit = e;
      hitLayer = l;
      break;
    }
  }
  // Set on a miss too, so that an element grabbed by an earlier press does not linger.
  grabbedElement_ = hit;
  const bool shift = modifier & platform::ShiftKeyMask;
  if (shift && hit && hitLayer->isSelected(hit)) {
    hitLayer->removeObjectFromSelection(hit);
    return;
  }
  // A plain press on an element that is already selected keeps the whole selection, so several
  // elements stay selected when one of them is grabbed. A press on anything else, or on nothing,
  // clears every layer of the set.
  if (!shift && !(hit && hitLayer->isSelected(hit)))
    for (VQLayer* l : set) l->clearSelection();
  if (hit && !hitLayer->isSelected(hit)) {
    hitLayer->addSelection(hit);
    if (editViewController_)
      if (std::shared_ptr<VQFont> font = editViewController_->representedObject())
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("ContentSelectionHasChanged"), font.get());
  }
}

namespace {
// The outline bounds of a component as placed in its layer; null when it has none.
QRectF componentBounds(const VQComponent* c, const VQLayer* layer) {
  const VQGlyph* g = c->component();
  // The component's outline is taken from the layer of the same master as the layer it is placed
  // in.
  const VQLayer* cl = g ? g->existingLayerForKey(layer->associatedMasterId()) : nullptr;
  if (!cl) return {};
  const VQTransform& t = c->transform();
  // The path is transformed first and measured afterwards. Turning a finished box and boxing it
  // again would give a larger rectangle for a rotated component.
  return QTransform(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY).map(cl->drawBezierPath()).boundingRect();
}
}  // namespace

// Works out a new selection for each layer on its own and writes it in one go. Without Shift it
// replaces the old one; with Shift the elements inside are toggled, so with A and B selected a
// rectangle over B and C leaves A and C. Option leaves off-curve nodes out and takes in components
// as well.
void MorvaneToolSelectAllLayers::selectInRect(QRectF rect, std::uint64_t modifier) {
  const QRectF r = rect.normalized();
  const double area = r.width() * r.height();
  // A rectangle of at most one square unit is no rectangle.
  if (area * area <= 1) return;
  const bool shift = modifier & platform::ShiftKeyMask, option = modifier & platform::OptionKeyMask;
  // The edges count as inside, so a node lying exactly on the border is taken.
  auto inside = [&r](QPointF p) { return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom(); };
  for (VQLayer* l : visibleLayersForLayer(activeLayer())) {
    std::vector<VQElement> s = shift ? l->selection() : std::vector<VQElement>{};
    // Adding looks for the element first, so the list never holds it twice; removing one that is
    // not there does nothing.
    auto toggle = [&s](const VQElement& e, bool remove) {
      auto it = std::find(s.begin(), s.end(), e);
      if (remove) {
        if (it != s.end()) s.erase(it);
      } else if (it == s.end()) {
        s.push_back(e);
      }
    };
    for (const auto& p : l->paths())
      for (const auto& n : p->nodes()) {
        if (!inside(n->position())) continue;
        const VQElement e(n.get());
        // Looked up in the list being built, not in the layer, because without Shift the layer's
        // old selection must not count.
        const bool selected = std::find(s.begin(), s.end(), e) != s.end();
        if (shift && selected) toggle(e, true);
        else if (option && n->type() == OFFCURVE) toggle(e, true);
        else toggle(e, false);
      }
    // A component is taken only when two opposite corners of its bounds are inside, that is, when
    // it lies wholly in the rectangle. Locked components and those without an outline are passed
    // over.
    if (option)
      for (size_t ci = 0; ci < l->countOfComponents(); ++ci) {
        VQComponent* c = l->componentAtIndex(ci);
        const QRectF b = componentBounds(c, l);
        if (c->locked() || b.isNull() || !inside(b.topLeft()) || !inside(b.bottomRight())) continue;
        const VQElement e(c);
        toggle(e, shift && std::find(s.begin(), s.end(), e) != s.end());
      }
    // Written even when nothing was inside, which is what empties the layer's old selection when
    // Shift is not held.
    l->setSelection(std::move(s));
  }
}

// Replaces the selection of each layer in the set with all its nodes, anchors and components,
// locked components included.
void MorvaneToolSelectAllLayers::selectAll() {
  for (VQLayer* l : visibleLayersForLayer(activeLayer())) {
    std::vector<VQElement> all;
    for (const auto& p : l->paths())
      for (const auto& n : p->nodes()) all.emplace_back(n.get());
    for (const auto& a : l->anchors()) all.emplace_back(a.get());
    for (const auto& c : l->components()) all.emplace_back(c.get());
    l->setSelection(std::move(all));
  }
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

void MorvaneToolSelectAllLayers::deselectAll() {
  for (VQLayer* l : visibleLayersForLayer(activeLayer())) l->clearSelection();
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

// For the active place every layer of the set is drawn as active, one over the other in the order
// of the set; any other place gets just its own layer.
void MorvaneToolSelectAllLayers::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v || !layer) return;
  if (!asActive) {
    v->drawLayer(layer, atPoint, false, attributes);
    return;
  }
  // A layer's colour stays for the layers after it that have none.
  QVariantMap a = attributes;
  for (VQLayer* l : visibleLayersForLayer(layer)) {
    if (vqcolor::isColorLayer(*l)) {
      const VQFont* f = l->font();
      const VQFontMaster* m = f ? f->fontMasterForId(l->associatedMasterId()) : nullptr;
      const QVariantList palettes = m ? m->customValueForKey(QStringLiteral("Color Palettes")).toList() : QVariantList();
      const QVariantList palette = palettes.isEmpty() ? QVariantList() : palettes.first().toList();
      // The index is looked up in the master's first palette. One that is negative or past the end
      // adds no colour, so the layer is drawn with the colour carried over from before: with three
      // entries, index 5 changes nothing.
      const int index = vqcolor::paletteIndexOfName(l->ownName());
      if (index >= 0 && index < palette.size())
        if (const std::optional<QColor> c = vqcolor::colorFromValue(palette[index])) a.insert(QStringLiteral("LayerColor"), *c);
    }
    v->drawLayer(l, atPoint, true, a);
  }
}

void MorvaneToolSelectAllLayers::drawForeground() {
  for (VQLayer* l : visibleLayersForLayer(activeLayer())) drawNodesOfLayer(l);
  drawSelection();
  VQGlyphEditViewProtocol* v = graphicView();
  // The bounds span all layers of the set and may be null or carry VQNoValue when nothing is
  // selected. The limit is divided by the scale to compare in glyph units: at scale 0.5 a
  // selection must be more than 8 units wide or high. One side is enough, so a level row of nodes
  // still gets its box.
  const QRectF b = selectionBoundsForLayer(activeLayer());
  // Smaller selections than four view units get no box.
  if (v && !b.isNull() && b.x() < VQNoValue && (b.width() > 4 / v->scale() || b.height() > 4 / v->scale()))
    drawTransformBox(b, v->activePosition());
}

// Starts from the given layer itself, which therefore counts even when the set leaves it out, as
// it does a hidden colour layer.
QRectF MorvaneToolSelectAllLayers::selectionBoundsForLayer(VQLayer* layer) {
  QRectF out = layer ? layer->boundsOfSelection() : QRectF();
  for (VQLayer* l : visibleLayersForLayer(layer)) {
    if (l == layer) continue;
    const QRectF b = l->boundsOfSelection();
    if (b.isNull() || b.x() >= VQNoValue) continue;
    // A null or unset rectangle is replaced and not united, since VQNoValue as a coordinate would
    // stretch the union far beyond the selection.
    out = (!out.isNull() && out.x() < VQNoValue) ? out.united(b) : b;
  }
  return out;
}

// --- Lasso -------------------------------------------------------------------------------------

MorvaneToolLasso::MorvaneToolLasso() {
  toolBarIcon_ = bundleIcon(QStringLiteral("MorvaneToolLasso"), QStringLiteral("VQSelectLassoTemplate"));
}
MorvaneToolLasso::~MorvaneToolLasso() = default;
QString MorvaneToolLasso::title() const { return QCoreApplication::translate("MorvaneToolSelect", "Lasso Select"); }

void MorvaneToolLasso::addPoint(QPointF p) {
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
  // A separate flag is needed because Qt calls a path empty while it holds only its starting
  // point.
  if (!hasPath_) {
    dragPath_ = QPainterPath(p);
    hasPath_ = true;
    return;
  }
  // Measured from the last point kept, not from the last event, so slow steps add up: after steps
  // of 0.2 units the third, at 0.6, is recorded.
  const QPointF d = p - dragPath_.currentPosition();
  // Slow drags leave no crowd of points.
  if (std::hypot(float(d.x()), float(d.y())) > 0.5f) dragPath_.lineTo(p);
}

void MorvaneToolLasso::mouseDown(const platform::Event& e) {
  VQToolSelect::mouseDown(e);
  // The base's rubber band has no part in the lasso.
  rubberBand_ = false;
  dragPath_ = QPainterPath();
  hasPath_ = false;
  if (VQGlyphEditViewProtocol* v = graphicView()) addPoint(v->getActiveLocation(e));
}

// Does not call the base, whose own handling of a drag would compete with the lasso. Without a
// press that began a path the event is ignored.
void MorvaneToolLasso::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v || !hasPath_) return;
  addPoint(v->getActiveLocation(e));
  v->redraw();
}

// The path must be closed before selectInPath, which counts its elements. The base's mouseUp is
// not called, so draggStart_ and dragging_ are reset here, whether or not there was a path.
void MorvaneToolLasso::mouseUp(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (v && hasPath_) {
    addPoint(v->getActiveLocation(e));
    dragPath_.closeSubpath();
    selectInPath(dragPath_, e.modifierFlags());
  }
  dragPath_ = QPainterPath();
  hasPath_ = false;
  draggStart_ = VQUnsetPoint;
  dragging_ = false;
  if (v) v->redraw();
}

// A lasso still being drawn is dropped without selecting anything.
void MorvaneToolLasso::willDeactivate() {
  dragPath_ = QPainterPath();
  hasPath_ = false;
  VQToolSelect::willDeactivate();
}

// Toggles the nodes of the active layer that lie inside the path. Without Shift a path that is
// long enough clears the selection first, so all nodes inside end up selected. A shorter one, such
// as a mere click, clears nothing.
void MorvaneToolLasso::selectInPath(const QPainterPath& path, std::uint64_t modifierFlags) {
  VQLayer* layer = activeLayer();
  if (!layer) return;
  QPainterPath p = path;
  // Loops of a figure eight both count as inside.
  p.setFillRule(Qt::WindingFill);
  // The start, at least three segments and the closing element.
  if (!(modifierFlags & platform::ShiftKeyMask) && p.elementCount() >= 5) layer->clearSelection();
  // Sorted into two lists first and applied afterwards, so every node is judged by the selection
  // as it stood before the lasso changed it.
  std::vector<VQElement> remove, add;
  // Within this loop path means an outline of the layer; the lasso is p.
  for (const auto& path : layer->paths())
    for (const auto& n : path->nodes()) {
      if (!p.contains(n->position())) continue;
      (layer->isSelected(VQElement(n.get())) ? remove : add).emplace_back(n.get());
    }
  for (const VQElement& e : remove) layer->removeObjectFromSelection(e);
  for (const VQElement& e : add) layer->addSelection(e);
}

void MorvaneToolLasso::drawSelection() {
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* painter = v ? v->currentPainter() : nullptr;
  if (!painter || !hasPath_) return;
  painter->save();
  // The later call applies first, so points are scaled and then moved: at scale 0.5 with the layer
  // at (20, 40), the point (10, 10) lands at (25, 45). The path is mapped, not the painter, and
  // the cosmetic pen keeps its width at every zoom.
  QTransform t;
  t.translate(v->activePosition().x(), v->activePosition().y());
  t.scale(v->scale(), v->scale());
  QPen pen(QApplication::palette().color(QPalette::Highlight), 1.5);
  pen.setCosmetic(true);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(t.map(dragPath_));
  painter->restore();
}

MorvaneToolSelect::MorvaneToolSelect()
    : selectNormal_(std::make_unique<MorvaneToolSelectNormal>()), selectAllLayers_(std::make_unique<MorvaneToolSelectAllLayers>()) {
  // These names must match the actions given to the items in toolbarMenu, which are sent to this
  // object.
  setAction("setNormal:", [this](const platform::ActionSender& s) { setNormal(s); });
  setAction("setMultiLayer:", [this](const platform::ActionSender& s) { setMultiLayer(s); });
  // The stored mode's tool from the start: drawing and events go through it, and a window without
  // a tool bar never asks for the icon.
  currentTool_ = platform::UserDefaults::standard().integerForKey(kSelectMode) == 1
                     ? static_cast<VQToolSelect*>(selectAllLayers_.get())
                     : static_cast<VQToolSelect*>(selectNormal_.get());
}
MorvaneToolSelect::~MorvaneToolSelect() = default;

QString MorvaneToolSelect::title() const { return QCoreApplication::translate("MorvaneToolSelect", "Select"); }
QString MorvaneToolSelect::trigger() const {
  return platform::UserDefaults::standard().stringForKey(QStringLiteral("SelectionTool.Hotkey"));
}

// Follows the current tool, so the button's image changes with the mode. It relies on the
// constructor having set currentTool_.
QIcon MorvaneToolSelect::toolBarIcon() const {
  return currentTool_->toolBarIcon();
}

platform::Menu* MorvaneToolSelect::toolbarMenu() {
  auto* menu = new platform::Menu(title());
  // The target is set outright, so the item reaches this tool and does not depend on the responder
  // chain as the hand tool's menu items do.
  menu->addItem(QCoreApplication::translate("MorvaneToolSelect", "Selection Tool"), "setNormal:")->setTarget(this);
  menu->addItem(selectAllLayers_->title(), "setMultiLayer:")->setTarget(this);
  return menu;
}

// Stores the mode, swaps the tool and has the window take this object again. currentTool_ is set
// before the window is told, so that the activation that follows reaches the new tool. Without a
// window only the stored mode and the tool change.
void MorvaneToolSelect::switchTo(int mode, VQToolSelect* tool) {
  platform::UserDefaults::standard().setInteger(mode, kSelectMode);
  currentTool_ = tool;
  VQWindowControllerProtocol* w = windowController();
  if (w) editViewController_ = w->activeEditViewController();
  auto* observable = dynamic_cast<platform::KeyValueObservable*>(w);
  // The two notices enclose the change, so that observers of toolInstances can read the tools
  // anew, among them the icon. A window that is not observable is simply not announced.
  if (observable) observable->willChangeValueForKey(QStringLiteral("toolInstances"));
  if (w) {
    // Clearing the delegate first makes the next call a real change from none to this tool;
    // otherwise the window would be handed the object it already holds.
    w->setToolEventDelegate(nullptr);
    w->setToolEventDelegate(this);
  }
  if (observable) observable->didChangeValueForKey(QStringLiteral("toolInstances"));
}

void MorvaneToolSelect::setNormal(const platform::ActionSender&) { switchTo(0, selectNormal_.get()); }
void MorvaneToolSelect::setMultiLayer(const platform::ActionSender&) { switchTo(1, selectAllLayers_.get()); }

void MorvaneToolSelect::selectNextSubTool(VQWindowControllerProtocol*) {
  // Goes by the stored mode, not by currentTool_.
  if (platform::UserDefaults::standard().integerForKey(kSelectMode) == 0)
    setMultiLayer(this);
  else
    setNormal(this);
}

// Both tools get the window, not just the current one, so that either can take over in switchTo.
void MorvaneToolSelect::setWindowController(VQWindowControllerProtocol* w) {
  selectNormal_->setWindowController(w);
  selectAllLayers_->setWindowController(w);
  VQToolPlugin::setWindowController(w);
}

void MorvaneToolSelect::setEditViewController(VQGlyphViewControllerProtocol* c) {
  if (c == editViewController_) return;
  selectNormal_->setEditViewController(c);
  selectAllLayers_->setEditViewController(c);
  VQToolPlugin::setEditViewController(c);
}


bool MorvaneToolSelect::willSelectTempTool(platform::Object* t) { return currentTool_ ? currentTool_->willSelectTempTool(t) : false; }
void MorvaneToolSelect::willActivate() {
  if (currentTool_) currentTool_->willActivate();
}
void MorvaneToolSelect::willDeactivate() {
  if (currentTool_) currentTool_->willDeactivate();
}
void MorvaneToolSelect::modifierChanged(const platform::Event& e) {
  if (currentTool_) currentTool_->modifierChanged(e);
}
void MorvaneToolSelect::drawBackground() {
  if (currentTool_) currentTool_->drawBackground();
}
void MorvaneToolSelect::drawSelection() {
  if (currentTool_) currentTool_->drawSelection();
}
void MorvaneToolSelect::drawForeground() {
  // Asked for first, since a tool need not offer this method; the one-argument layer methods and
  // the autohint calls below follow the same pattern.
  if (currentTool_ && currentTool_->respondsToSelector("drawForeground")) currentTool_->drawForeground();
}
void MorvaneToolSelect::drawLayer(VQLayer* l, QPointF p, bool a, const QVariantMap& attrs) {
  if (currentTool_) currentTool_->drawLayer(l, p, a, attrs);
}
void MorvaneToolSelect::drawMetricsForLayer(VQLayer* l, QPointF p, bool a) {
  if (currentTool_) currentTool_->drawMetricsForLayer(l, p, a);
}
void MorvaneToolSelect::drawBackgroundForLayer(VQLayer* l, QPointF p, bool a) {
  if (currentTool_) currentTool_->drawBackgroundForLayer(l, p, a);
}
void MorvaneToolSelect::drawBackgroundForLayer(VQLayer* l) {
  if (currentTool_ && currentTool_->respondsToSelector("drawBackgroundForLayer:")) currentTool_->drawBackgroundForLayer(l);
}
void MorvaneToolSelect::drawForegroundForLayer(VQLayer* l) {
  if (currentTool_ && currentTool_->respondsToSelector("drawForegroundForLayer:")) currentTool_->drawForegroundForLayer(l);
}
QList<platform::ViewController*> MorvaneToolSelect::inspectorViewControllers() {
  // The qualified name switches off virtual dispatch: the version of MorvaneToolEvent runs on the
  // current tool even if that tool's class overrides it.
  return currentTool_ ? currentTool_->MorvaneToolEvent::inspectorViewControllers() : QList<platform::ViewController*>{};
}
platform::Menu* MorvaneToolSelect::defaultContextMenu() {
  return currentTool_ && currentTool_->respondsToSelector("defaultContextMenu") ? currentTool_->defaultContextMenu() : nullptr;
}

void MorvaneToolSelect::autohint(const QList<VQLayer*>& layers) {
  if (currentTool_ && currentTool_->respondsToSelector("autohint:")) currentTool_->autohint(layers);
}
void MorvaneToolSelect::autohintLayers(const QList<VQLayer*>& layers) {
  if (currentTool_ && currentTool_->respondsToSelector("autohintLayers:")) currentTool_->autohintLayers(layers);
}

// The first group is answered by this object whatever the mode. The second depends on the current
// tool, so an answer must not be kept across a switch. Everything else is refused without asking
// the base class, so a new optional method has to be added here before callers that ask will use
// it. defaultContextMenu is in the first group, yet the call itself can return null.
bool MorvaneToolSelect::respondsToSelector(std::string_view s) const {
  if (s == "eventHandler" || s == "toolbarMenu" || s == "selectNextSubTool:" || s == "setNextResponder:" ||
      s == "drawLayer:atPoint:asActive:attributes:" || s == "defaultContextMenu")
    return true;
  if (s == "drawBackgroundForLayer:" || s == "drawForegroundForLayer:" || s == "drawBackgroundForLayer:atPoint:asActive:" ||
      s == "drawForeground" || s == "autohint:" || s == "autohintLayers:")
    return currentTool_ && currentTool_->respondsToSelector(s);
  return false;
}

MORVANE_REGISTER_CLASS(MorvaneToolSelect);
MORVANE_REGISTER_CLASS(MorvaneToolSelectAllLayers);
MORVANE_REGISTER_CLASS(MorvaneToolLasso);
