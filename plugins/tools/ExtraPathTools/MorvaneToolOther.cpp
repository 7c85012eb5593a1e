/*
 * Edits outlines with the pointer: a press removes a node or opens the outline, and a dragged line
 * cuts outlines or adds nodes once it is released. The mode is kept in the user defaults and read
 * again by each handler. The line is kept in draggStart_ and draggEnd_, which the press sets, the
 * drag moves and the release unsets. Edits made by a press or a release go through asOneStep, so
 * one undo takes back the whole edit. drawBackground previews the line and its crossings for as
 * long as the line is set.
 */
#include "plugins/tools/ExtraPathTools/MorvaneToolOther.h"

#include <QCoreApplication>
#include <QPainter>
#include <cmath>

#include "core/model/VQLayerCutting.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Binding.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {
const QString kMode = QStringLiteral("MorvaneToolEraseMode");

QString bundleFile(const QString& name) {
  const auto b = platform::Bundle::bundleForClass(QStringLiteral("MorvaneToolOther"));
  return b ? b->pathForResource(name, QStringLiteral("svg")) : QString();
}

// The hot spot x, y is counted in pixels of the 24 by 24 picture, so it has to change with that
// size: the knife's 1, 21 lies near the lower left corner. A missing file or an empty picture
// gives the fallback shape.
QCursor cursorFrom(const QString& name, int x, int y, Qt::CursorShape fallback) {
  const QString path = bundleFile(name);
  const QPixmap pm = path.isEmpty() ? QPixmap() : QIcon(path).pixmap(24, 24);
  return pm.isNull() ? QCursor(fallback) : QCursor(pm, x, y);
}

// Compares addresses only and never looks into p, so it can be asked about a path that an edit may
// already have destroyed.
bool hasPath(const VQLayer& layer, const VQPath* p) {
  for (const auto& q : layer.paths())
    if (q.get() == p) return true;
  return false;
}

// Opens the outline at the node and removes the node from both sides of the opening.
void openAtNode(VQLayer& layer, VQNode* node) {
  // Read before the division, which may change the path the node belongs to.
  const bool wasClosed = node->parent()->closed();
  VQNode* end = dividePathAtNode(layer, node);
  if (!end) return;
  VQPath* first = end->parent();
  VQPath* second = first;
  // A closed outline opens into one path, so both removals below work on its two ends. An open one
  // falls into two, and the second part is looked up directly behind the first in the layer.
  if (!wasClosed)
    for (size_t i = 0; i + 1 < layer.countOfPaths(); ++i)
      if (layer.pathAtIndex(i) == first) second = layer.pathAtIndex(i + 1);
  // The copy of the node that starts the part after the opening, then the one that ends the part before.
  if (second && second->countOfNodes()) removeNodeCheck(*second, second->nodeAtIndex(0));
  // The removal above may have taken away the last node and the path with it when both names mean
  // the same path, so the layer is asked again before first is touched.
  if (hasPath(layer, first) && first->countOfNodes()) removeNodeCheck(*first, first->nodeAtIndex(long(first->countOfNodes()) - 1));
}

// Runs an edit of the layer as one named step of its glyph's history.
template <class F>
void asOneStep(VQLayer* layer, const QString& name, F edit) {
  // Without a layer or an undo manager the edit still runs, just ungrouped. The edit is a
  // callable, so a return inside it leaves only the edit and the group is still closed. An empty
  // name leaves the action name alone.
  VQUndoManager* um = layer ? layer->undoManager() : nullptr;
  if (um) um->beginUndoGrouping();
  edit();
  if (um) {
    if (!name.isEmpty()) um->setActionName(name);
    um->endUndoGrouping();
  }
}
}  // namespace

MorvaneToolOther::MorvaneToolOther() {
  eraseCursor_ = cursorFrom(QStringLiteral("eraseCursor"), 10, 10, Qt::CrossCursor);
  knifeCursor_ = cursorFrom(QStringLiteral("knifeCursor"), 1, 21, Qt::CrossCursor);
  if (const QString p = bundleFile(QStringLiteral("EraseTemplate")); !p.isEmpty()) eraseIcon_ = QIcon(p);
  if (const QString p = bundleFile(QStringLiteral("KnifeTemplate")); !p.isEmpty()) knifeIcon_ = QIcon(p);
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("OtherPathsTool.Hotkey"), QStringLiteral("e")}});
  // The names must match those given to the menu items in toolbarMenu(), which send their action
  // to this tool.
  setAction("setErase:", [this](const platform::ActionSender& s) { setErase(s); });
  setAction("setKnife:", [this](const platform::ActionSender& s) { setKnife(s); });
}

MorvaneToolOther::~MorvaneToolOther() = default;

// Read from the defaults at each call and not cached, so title, icon and mouse handling follow a
// switch at once, and instances of the tool share one mode.
int MorvaneToolOther::mode() { return int(platform::UserDefaults::standard().integerForKey(kMode)); }

QString MorvaneToolOther::title() const {
  return mode() == 1 ? QCoreApplication::translate("MorvaneToolOther", "Knife") : QCoreApplication::translate("MorvaneToolOther", "Erase");
}
QString MorvaneToolOther::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("OtherPathsTool.Hotkey")); }
QIcon MorvaneToolOther::toolBarIcon() const { return mode() == 1 ? knifeIcon_ : eraseIcon_; }

bool MorvaneToolOther::respondsToSelector(std::string_view s) const {
  if (s == "toolbarMenu" || s == "selectNextSubTool:") return true;
  return VQToolSelect::respondsToSelector(s);
}

// Unsetting both ends keeps a line from an earlier use from being drawn, or cut along, after the
// tool is chosen again.
void MorvaneToolOther::willActivate() {
  VQGlyphEditViewProtocol* v = graphicView();
  if (v && mode() == 0) v->setCursor(eraseCursor_);
  if (v && mode() == 1) v->setCursor(knifeCursor_);
  draggStart_ = VQUnsetPoint;
  draggEnd_ = VQUnsetPoint;
}

platform::Menu* MorvaneToolOther::toolbarMenu() {
  auto* menu = new platform::Menu(title());
  platform::MenuItem* erase = menu->addItem(QCoreApplication::translate("MorvaneToolOther", "Erase"), "setErase:");
  erase->setTarget(this);
  platform::MenuItem* knife = menu->addItem(QCoreApplication::translate("MorvaneToolOther", "Knife"), "setKnife:");
  knife->setTarget(this);
  return menu;
}

// The default is written first because title() and toolBarIcon() read it when the window asks for
// them. The edit view controller is then taken from the window, so that the cursor goes to the
// view that is active now. The change notices for "toolInstances" enclose the tool switch, so
// observers see it as one change; with no window the cast gives null and both notices are skipped.
void MorvaneToolOther::setMode(int m) {
  platform::UserDefaults::standard().setInteger(m, kMode);
  VQWindowControllerProtocol* w = windowController();
  if (w) editViewController_ = w->activeEditViewController();
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(m == 1 ? knifeCursor_ : eraseCursor_);
  auto* observable = dynamic_cast<platform::KeyValueObservable*>(w);
  if (observable) observable->willChangeValueForKey(QStringLiteral("toolInstances"));
  if (w) w->setToolForClass(className().isEmpty() ? QStringLiteral("MorvaneToolOther") : className());
  if (observable) observable->didChangeValueForKey(QStringLiteral("toolInstances"));
}

void MorvaneToolOther::setErase(const platform::ActionSender&) { setMode(0); }
void MorvaneToolOther::setKnife(const platform::ActionSender&) { setMode(1); }
void MorvaneToolOther::selectNextSubTool(VQWindowControllerProtocol*) {
  if (mode() != 1)
    setKnife();
  else
    setErase();
}

// Erase acts at the press, knife only notes where the line starts. The second press of a double
// click is ignored, otherwise it would erase again at a spot where the first press has just
// changed the outline.
void MorvaneToolOther::mouseDown(const platform::Event& e) {
  if (e.clickCount() == 2) return;
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer) return;
  const QPointF p = v->getActiveLocation(e);
  draggStart_ = p;
  // Both ends start on the same point, so a click without a drag has length 0 and mouseUp cuts
  // nothing.
  draggEnd_ = p;
  if (mode() != 0) return;
  const bool option = e.modifierFlags() & platform::OptionKeyMask;
  if (VQNode* node = nodeAtPoint(p, layer, nullptr)) {
    VQPath* path = node->parent();
    if (!option) {
      asOneStep(layer, QCoreApplication::translate("MorvaneToolOther", "Remove Node"), [&] { removeNodeCheckKeepShape(*path, node); });
    } else {
      const long i = path->indexOfNode(node);
      // The ends of an open path stay.
      if (!path->closed() && (i == 0 || i == long(path->countOfNodes()) - 1)) return;
      asOneStep(layer, QCoreApplication::translate("MorvaneToolOther", "Remove Node"), [&] { openAtNode(*layer, node); });
    }
  } else if (option) {
    // Opens the first outline within four view points of the pointer.
    const double reach = 4 / (v->scale() > 0 ? v->scale() : 1);
    // The reach is divided by the scale to stay the same on screen: at scale 0.5 it is 8 glyph
    // units, at scale 2 it is 2. The loop must end after the first edit, because opening an
    // outline changes the list of paths it walks over.
    for (const auto& q : layer->paths()) {
      double time = 0;
      const QPointF n = nearestPointOnPath(*q, p, &time);
      // An x of VQNoValue or more means that the path gave no nearest point.
      if (n.x() >= VQNoValue || !(std::hypot(float(n.x() - p.x()), float(n.y() - p.y())) < float(reach))) continue;
      VQPath* path = q.get();
      asOneStep(layer, QString(), [&] {
        // The whole part of the time is a node index. With time 5.4 and handles at 5 and 4, the
        // loop steps from 5 to 4 to 3 and opens at node 3.
        VQNode* at = path->nodeAtIndex(long(std::floor(time)));
        // Inside a curve that index is a handle: the segment's start node.
        for (long k = long(std::floor(time)); at && at->type() == OFFCURVE; --k) at = path->nodeAtIndex(k - 1);
        if (!at) return;
        openAtNode(*layer, at);
      });
      break;
    }
  }
  v->redraw();
}

void MorvaneToolOther::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v || mode() != 1 || VQIsUnsetPoint(draggStart_)) return;
  QPointF p = v->getActiveLocation(e);
  // Shift keeps the longer direction: from (100, 100) to (130, 112) the end becomes (130, 100).
  // With equal distances the line turns upright.
  if (e.modifierFlags() & platform::ShiftKeyMask) {
    if (std::fabs(p.x() - draggStart_.x()) > std::fabs(p.y() - draggStart_.y()))
      p.setY(draggStart_.y());
    else
      p.setX(draggStart_.x());
  }
  draggEnd_ = p;
  v->redraw();
}

void MorvaneToolOther::mouseUp(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (mode() == 1 && !VQIsUnsetPoint(draggStart_) && layer) {
    const QPointF d = draggEnd_ - draggStart_;
    // The length is in glyph units. At 1 unit or less the release counts as a click and changes
    // nothing, so no empty undo step is left behind.
    if (std::hypot(float(d.x()), float(d.y())) > 1.0f) {
      const bool option = e.modifierFlags() & platform::OptionKeyMask;
      asOneStep(layer, option ? QCoreApplication::translate("MorvaneToolOther", "Add Nodes")
                              : QCoreApplication::translate("MorvaneToolOther", "Cut"), [&] {
        if (option)
          addNodesInLayer(layer, draggStart_, draggEnd_);
        else
          cutPathsInLayer(layer, draggStart_, draggEnd_);
      });
    }
  }
  // Unset only after the edit, which reads both members through this, and also when nothing was
  // cut, so the preview goes away.
  draggStart_ = VQUnsetPoint;
  draggEnd_ = VQUnsetPoint;
  if (v) v->redraw();
}

// Opens no undo group and checks no length, unlike mouseUp; a caller that wants one named step has
// to group the call itself.
void MorvaneToolOther::cutPaths() {
  VQGlyphEditViewProtocol* v = graphicView();
  if (VQLayer* layer = v ? v->activeLayer() : nullptr) cutPathsInLayer(layer, draggStart_, draggEnd_);
}

// The leading :: reaches the free function of the same name. Without it the lookup stops at this
// member, which takes a pointer, and the call does not compile.
void MorvaneToolOther::cutPathsInLayer(VQLayer* layer, QPointF start, QPointF end) {
  if (layer) ::cutPathsInLayer(*layer, start, end);
}
void MorvaneToolOther::addNodesInLayer(VQLayer* layer, QPointF start, QPointF end) {
  if (layer) ::addNodesInLayer(*layer, start, end);
}

void MorvaneToolOther::drawBackground() {
  VQToolSelect::drawBackground();
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* painter = v ? v->currentPainter() : nullptr;
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!painter || !layer || mode() != 1 || VQIsUnsetPoint(draggStart_)) return;
  const double s = float(v->scale());
  const QPointF o = v->activePosition();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  // A cosmetic pen stays one pixel wide whatever transform the painter has.
  QPen pen(Qt::gray, 1);
  pen.setCosmetic(true);
  painter->setPen(pen);
  painter->drawLine(o + draggStart_ * s, o + draggEnd_ * s);
  // The first and last points are the line's own ends, so dots go only on those between: with five
  // points, on 1, 2 and 3. Fewer than three points mean no crossing.
  std::vector<QPointF> points = calculateIntersections(*layer, draggStart_, draggEnd_);
  painter->setPen(Qt::NoPen);
  painter->setBrush(Qt::gray);
  if (points.size() >= 3)
    for (size_t i = 1; i + 1 < points.size(); ++i) painter->drawEllipse(o + points[i] * s, 3.5, 3.5);
  painter->restore();
}

MORVANE_REGISTER_CLASS(MorvaneToolOther);
