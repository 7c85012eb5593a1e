/*
 * Turns mouse and key events into selection changes, moves and deletions on the view's active
 * layer, and draws the result. A press hit-tests and settles the selection; the first drag event
 * then either starts a rubber band or fills shadowLayers_ with copies. Later drag events recompute
 * positions from those copies with the total offset since the press, so rounding and snapping do
 * not add up from event to event. Undo registration is off during such a move, and finishMove must
 * run to turn it on again, record the step and drop the copies. Nudging and deleting open and
 * close their own undo group instead.
 */
#include "core/plugin/VQToolSelect.h"

#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/ClassRegistry.h"
#include "platform/Event.h"
#include "platform/UserDefaults.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <map>

namespace {

using platform::ShiftKeyMask;
using platform::CommandKeyMask;

constexpr unsigned short kKeyBackspace = 51, kKeyDelete = 117, kKeyLeft = 123, kKeyRight = 124, kKeyDown = 125,
                         kKeyUp = 126;

// Shift keeps a move horizontal, vertical or on a diagonal, whichever is nearest.
QPointF constrained(QPointF d) {
  // The angle is rounded to a multiple of 45 degrees and the offset projected onto it: (10, 3)
  // lies at about 17 degrees and gives (10, 0), while (10, 8) lies at about 39 degrees and gives
  // (9, 9).
  const double len = std::hypot(d.x(), d.y());
  if (len == 0) return d;
  const double step = M_PI / 4;
  const double a = std::round(std::atan2(d.y(), d.x()) / step) * step;
  // Project onto the chosen direction.
  const double ux = std::cos(a), uy = std::sin(a);
  const double l = d.x() * ux + d.y() * uy;
  QPointF r(l * ux, l * uy);
  // cos(pi/2) comes out near 6e-17, not 0. mouseDragged compares the components with exactly 0 to
  // tell a horizontal or vertical move from a diagonal one, so the residue has to go.
  if (std::fabs(r.x()) < 1e-9) r.setX(0);
  if (std::fabs(r.y()) < 1e-9) r.setY(0);
  return r;
}

// Positions of every movable element of a layer, to take a layer back to where it stood.
struct Positions {
  // The nodes of all paths stand in one flat list, path after path. finishMove relies on this
  // order when it counts through them. The pointers are borrowed from the layer, so a record is
  // good only while its elements exist.
  std::vector<std::pair<VQNode*, QPointF>> nodes;
  std::vector<std::pair<VQAnchor*, QPointF>> anchors;
  std::vector<std::pair<VQComponent*, QPointF>> components;
};

Positions positionsOf(VQLayer* layer) {
  Positions p;
  for (const auto& path : layer->paths())
    for (const auto& n : path->nodes()) p.nodes.emplace_back(n.get(), n->position());
  for (const auto& a : layer->anchors()) p.anchors.emplace_back(a.get(), a->position());
  for (const auto& c : layer->components()) p.components.emplace_back(c.get(), c->position());
  return p;
}

void apply(const Positions& p) {
  for (auto& [n, q] : p.nodes) n->setPosition(q);
  for (auto& [a, q] : p.anchors) a->setPosition(q);
  for (auto& [c, q] : p.components) c->setPosition(q);
}

QPointF rounded(VQLayer* layer, QPointF p) {
  const VQFont* f = layer ? layer->font() : nullptr;
  // Without a layer or font the grid is 1, so (10.4, 20.6) becomes (10, 21). A grid of 0 or less
  // means no rounding, and the early return also keeps it out of the division.
  const double grid = f ? f->gridLength() : 1;
  if (grid <= 0) return p;
  return {std::round(p.x() / grid) * grid, std::round(p.y() / grid) * grid};
}

}  // namespace

VQToolSelect::VQToolSelect() {
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("SelectionTool.Hotkey"), QStringLiteral("v")}});
  // The actions call virtual methods through this, so a derived tool that overrides selectAll or
  // deleteBackward is reached without setting the action again. The three delete actions share one
  // method, as there is no text direction here.
  setAction("selectAll:", [this](const platform::ActionSender&) { selectAll(); });
  setAction("deselectAll:", [this](const platform::ActionSender&) { deselectAll(); });
  setAction("deleteBackward:", [this](const platform::ActionSender&) { deleteBackward(); });
  setAction("deleteForward:", [this](const platform::ActionSender&) { deleteBackward(); });
  setAction("delete:", [this](const platform::ActionSender&) { deleteBackward(); });
}

VQToolSelect::~VQToolSelect() = default;

QString VQToolSelect::title() const { return QStringLiteral("Select"); }

QString VQToolSelect::trigger() const {
  return platform::UserDefaults::standard().stringForKey(QStringLiteral("SelectionTool.Hotkey"));
}

bool VQToolSelect::respondsToSelector(std::string_view selector) const {
  // The names listed are answered here; anything else is left to the base class.
  if (selector == "drawForeground" || selector == "drawBackground" || selector == "mouseDragged:" ||
      selector == "selectAll:" || selector == "deleteBackward:")
    return true;
  return MorvanePathPlugin::respondsToSelector(selector);
}

double VQToolSelect::handleSize() {
  // "VQHandleSize": 0 small, 1 regular, 2 large.
  const int s = platform::UserDefaults::standard().integerForKey(QStringLiteral("VQHandleSize"));
  // Negative values count as small and values above 2 as large. The result serves as the diameter
  // of a drawn node but as the radius for hits and snapping, so a node can be caught a little
  // outside its mark.
  return s <= 0 ? 5 : s == 1 ? 7 : 9;
}

VQLayer* VQToolSelect::activeLayer() const {
  const VQGlyphEditViewProtocol* v = graphicView();
  return v ? v->activeLayer() : nullptr;
}

VQUndoManager* VQToolSelect::undoManagerForLayer(VQLayer* layer) { return layer ? layer->undoManager() : nullptr; }

void VQToolSelect::modifierChanged(const platform::Event&) {}
void VQToolSelect::willActivate() {
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(standardCursor());
}
void VQToolSelect::willDeactivate() {
  // A move cut short still ends as one step, and the history records again afterwards.
  finishMove();
  dragging_ = false;
  rubberBand_ = false;
}
bool VQToolSelect::willSelectTempTool(platform::Object*) { return true; }
QCursor VQToolSelect::standardCursor() const { return QCursor(Qt::ArrowCursor); }
QList<VQLayer*> VQToolSelect::activeLayers() { return {}; }
// Dragging and nudging both copy and move exactly the layers returned here, so an override that
// returns more layers widens both.
QList<VQLayer*> VQToolSelect::visibleLayersForLayer(VQLayer* layer) { return layer ? QList<VQLayer*>{layer} : QList<VQLayer*>{}; }

// --- Hit testing and selecting ---------------------------------------------------------------------

VQNode* VQToolSelect::nodeAtPoint(QPointF point, VQLayer* layer, VQNode* excludeNode) {
  if (!layer) return nullptr;
  const VQGlyphEditViewProtocol* view = graphicView();
  // The reach is fixed in view units and turned into glyph units: a handle size of 7 at scale 2
  // reaches 3.5 units. A missing view or a scale near zero counts as scale 1, which avoids a
  // division by zero.
  const double r = handleSize() / (view && view->scale() > 1e-6 ? view->scale() : 1.0);
  VQNode* best = nullptr;
  // Starting at the reach lets one comparison serve both as the limit and as the search for the
  // nearest.
  double bestDistance = r;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) {
      if (n.get() == excludeNode) continue;
      const double d = std::hypot(n->position().x() - point.x(), n->position().y() - point.y());
      // On equal distance the later node wins. Nodes are drawn in the same order, so that is the
      // one lying on top.
      if (d <= bestDistance) {
        best = n.get();
        bestDistance = d;
      }
    }
  return best;
}

void VQToolSelect::selectAtPoint(QPointF point, std::uint64_t modifier) {
  VQLayer* layer = activeLayer();
  if (!layer) return;
  VQElement e = elementAtPoint(point, layer);
  // Stored even when nothing was hit, because mouseDown reads it afterwards to choose between a
  // rubber band and a move.
  grabbedElement_ = e;
  const bool extend = modifier & ShiftKeyMask;
  if (!e) {
    if (!extend) layer->clearSelection();
    return;
  }
  if (extend) {
    if (layer->isSelected(e))
      layer->removeObjectFromSelection(e);
    else
      layer->addSelection(e);
  } else if (!layer->isSelected(e)) {
    // Only an unselected element replaces the selection. A press on a selected one leaves it
    // alone, so a following drag can move several elements together.
    layer->setSelection({e});
  }
}

void VQToolSelect::selectInRect(QRectF rect, std::uint64_t modifier) {
  VQLayer* layer = activeLayer();
  if (!layer) return;
  const QRectF r = rect.normalized();
  // The edges count as inside, so a rectangle without width or height still catches points lying
  // on it.
  auto inside = [&r](QPointF p) {
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
  };
  std::vector<VQElement> hits;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes())
      if (inside(n->position())) hits.emplace_back(n.get());
  for (const auto& a : layer->anchors())
    if (inside(a->position())) hits.emplace_back(a.get());
  if (modifier & ShiftKeyMask) {
    // Shift flips what the rectangle covers.
    std::vector<VQElement> s = layer->selection();
    for (const VQElement& e : hits) {
      auto it = std::find(s.begin(), s.end(), e);
      if (it != s.end())
        s.erase(it);
      else
        s.push_back(e);
    }
    layer->setSelection(std::move(s));
  } else {
    // Each call replaces the selection during a drag, so nodes that a shrinking rectangle no
    // longer covers drop out, and a rectangle over nothing leaves it empty.
    layer->setSelection(std::move(hits));
  }
}

void VQToolSelect::selectAll() {
  VQLayer* layer = activeLayer();
  if (!layer) return;
  std::vector<VQElement> all;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) all.emplace_back(n.get());
  for (const auto& a : layer->anchors()) all.emplace_back(a.get());
  // Components are included here, whereas the rubber band collects only nodes and anchors.
  for (const auto& c : layer->components()) all.emplace_back(c.get());
  layer->setSelection(std::move(all));
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

void VQToolSelect::deselectAll() {
  if (VQLayer* layer = activeLayer()) layer->clearSelection();
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

// --- Moving ----------------------------------------------------------------------------------------

void VQToolSelect::keepSmooth(VQLayer* layer, const VQLayer* shadow, const std::vector<VQNode*>& moved) {
  // For every smooth on-curve node with one handle moved and the other not, the other handle turns
  // to stay opposite, keeping its own length. A smooth node next to a line keeps its handle on
  // the line's direction.
  std::vector<VQNode*> sorted = moved;
  // Sorted by address solely for the binary search below; the order has no other meaning.
  std::sort(sorted.begin(), sorted.end());
  auto isMoved = [&sorted](const VQNode* n) { return std::binary_search(sorted.begin(), sorted.end(), n); };
  for (size_t pi = 0; pi < layer->countOfPaths(); ++pi) {
    VQPath* p = layer->pathAtIndex(pi);
    const VQPath* sp = shadow ? shadow->pathAtIndex(pi) : nullptr;
    const long count = long(p->countOfNodes());
    // Nodes are paired with their copies by index, which holds only while both paths have the same
    // number of nodes.
    if (!sp || long(sp->countOfNodes()) != count) continue;
    for (long i = 0; i < count; ++i) {
      VQNode* n = p->nodeAtIndex(i);
      if (!n || n->type() == OFFCURVE || !n->isSmooth()) continue;
      VQNode* prev = p->nodeAtIndex(i - 1);
      VQNode* next = p->nodeAtIndex(i + 1);
      // A missing neighbour, or a node that is its own neighbour, leaves no opposite side to
      // adjust.
      if (!prev || !next || prev == n || next == n) continue;
      const bool prevMoved = isMoved(prev), nextMoved = isMoved(next), selfMoved = isMoved(n);
      // A node that moved took its handles along in moveSelectionLayer. If both neighbours moved
      // or neither did, there is no single one to lead the other.
      if (selfMoved || prevMoved == nextMoved) continue;
      VQNode* lead = prevMoved ? prev : next;
      VQNode* follow = prevMoved ? next : prev;
      // When the moved neighbour is an on-curve node, this node's handle is left as it is.
      if (lead->type() != OFFCURVE) continue;
      const VQNode* followShadow = sp->nodeAtIndex(prevMoved ? i + 1 : i - 1);
      const QPointF c = n->position();
      const QPointF d = lead->position() - c;
      const double dl = std::hypot(d.x(), d.y());
      if (dl < 1e-9) continue;
      if (follow->type() == OFFCURVE) {
        // The length is measured in the copy, not in the layer, so turning the handle again at
        // each drag event cannot slowly change it. The node itself has not moved, so c serves as
        // the centre for both.
        const QPointF fs = followShadow->position() - c;
        const double fl = std::hypot(fs.x(), fs.y());
        // With the node at (0, 0), the leading handle at (30, 40) and a following length of 10,
        // the factor is 10 / 50 and the follower lands on (-6, -8). This position is not rounded
        // to the grid, since that would bend the curve slightly.
        follow->setPosition(c - d * (fl / dl));
      } else {
        // The handle follows the straight segment's direction instead.
        const QPointF line = c - follow->position();
        const double ll = std::hypot(line.x(), line.y());
        if (ll < 1e-9) continue;
        const QPointF u = line / ll;
        const double along = d.x() * u.x() + d.y() * u.y();
        // The handle is projected onto the line carried on beyond the node. With the line coming
        // from (-100, 0) to a node at (0, 0), a handle at (30, 20) goes to (30, 0). One at (-5,
        // 20) would fall back onto the line, so it stops at the node.
        lead->setPosition(c + u * std::max(0.0, along));
      }
    }
  }
}

void VQToolSelect::moveSelectionLayer(VQLayer* layer, const VQLayer* shadow, QPointF delta, std::uint64_t) {
  if (!layer || !shadow) return;
  layer->setDisableUpdates();
  std::vector<VQNode*> moved;
  // Selected on-curve nodes carry their handles.
  for (size_t pi = 0; pi < layer->countOfPaths() && pi < shadow->countOfPaths(); ++pi) {
    VQPath* p = layer->pathAtIndex(pi);
    const VQPath* sp = shadow->pathAtIndex(pi);
    const long count = long(p->countOfNodes());
    if (long(sp->countOfNodes()) != count) continue;
    // Nodes are marked first and moved afterwards, so a handle that is both selected and carried
    // by its node is moved once and listed once in moved.
    std::vector<char> move(size_t(count), 0);
    for (long i = 0; i < count; ++i) {
      VQNode* n = p->nodeAtIndex(i);
      if (!layer->isSelected(VQElement(n))) continue;
      move[size_t(i)] = 1;
      if (n->type() == OFFCURVE) continue;
      for (long d : {-1L, 1L}) {
        VQNode* h = p->nodeAtIndex(i + d);
        // The remainder of a negative number is negative in C++, hence the added count: for the
        // first of 4 nodes, index -1 becomes 3.
        if (h && h->type() == OFFCURVE) move[size_t(((i + d) % count + count) % count)] = 1;
      }
    }
    for (long i = 0; i < count; ++i) {
      if (!move[size_t(i)]) continue;
      VQNode* n = p->nodeAtIndex(i);
      // The position comes from the copy, so calling again with another delta replaces the earlier
      // move. The sum is rounded, not the delta: 10.4 + 3.2 on a grid of 1 gives 14.
      n->setPosition(rounded(layer, sp->nodeAtIndex(i)->position() + delta));
      moved.push_back(n);
    }
  }
  // Runs once all nodes are placed, because it reads the new positions of the moved handles.
  keepSmooth(layer, shadow, moved);
  for (const auto& a : layer->anchors())
    if (layer->isSelected(VQElement(a.get())))
      if (const VQAnchor* sa = shadow->anchorForName(a->name())) a->setPosition(rounded(layer, sa->position() + delta));
  for (size_t ci = 0; ci < layer->countOfComponents() && ci < shadow->countOfComponents(); ++ci) {
    VQComponent* c = layer->componentAtIndex(ci);
    if (layer->isSelected(VQElement(c))) c->setPosition(rounded(layer, shadow->componentAtIndex(ci)->position() + delta));
  }
  layer->setEnableUpdates();
}

void VQToolSelect::moveSelectionWithPoint(QPointF delta, std::uint64_t modifier) {
  for (auto& [layer, shadow] : shadowLayers_) moveSelectionLayer(layer, shadow.get(), delta, modifier);
}

void VQToolSelect::transformSelectionInLayer(VQLayer* layer, const VQLayer* shadow, const VQTransform& t) {
  if (!layer || !shadow) return;
  layer->setDisableUpdates();
  for (size_t pi = 0; pi < layer->countOfPaths() && pi < shadow->countOfPaths(); ++pi) {
    VQPath* p = layer->pathAtIndex(pi);
    const VQPath* sp = shadow->pathAtIndex(pi);
    if (sp->countOfNodes() != p->countOfNodes()) continue;
    for (size_t i = 0; i < p->countOfNodes(); ++i) {
      VQNode* n = p->nodes()[i].get();
      // Unlike a move, a transform touches only the nodes selected themselves: handles are not
      // carried along, nothing is rounded to the grid and keepSmooth is not run.
      if (layer->isSelected(VQElement(n))) n->setPosition(t.map(sp->nodes()[i]->position()));
    }
  }
  for (const auto& a : layer->anchors())
    if (layer->isSelected(VQElement(a.get())))
      if (const VQAnchor* sa = shadow->anchorForName(a->name())) a->setPosition(t.map(sa->position()));
  for (size_t ci = 0; ci < layer->countOfComponents() && ci < shadow->countOfComponents(); ++ci) {
    VQComponent* c = layer->componentAtIndex(ci);
    // Built from the copy's transform, so repeated calls with a growing t do not pile up on one
    // another.
    if (layer->isSelected(VQElement(c))) c->setTransform(shadow->componentAtIndex(ci)->transform().followedBy(t));
  }
  layer->setEnableUpdates();
}

void VQToolSelect::transformSelection(const VQTransform& t) {
  // Works on shadowLayers_ alone, so the copies must be in place before the call; without them
  // nothing happens.
  for (auto& [layer, shadow] : shadowLayers_) transformSelectionInLayer(layer, shadow.get(), t);
}

QPointF VQToolSelect::snapAtPoint(QPointF point, std::uint64_t) {
  VQLayer* layer = activeLayer();
  if (!layer) return point;
  // First a node or an anchor that is not moving with the selection, then the metric lines
  // (baseline, x-height, cap height, ascender, descender) and the sidebearings, each axis alone.
  VQNode* excluded = grabbedElement_.node();
  if (VQNode* n = nodeAtPoint(point, layer, excluded); n && !layer->isSelected(VQElement(n))) return n->position();
  const VQGlyphEditViewProtocol* view = graphicView();
  const double reach = handleSize() / (view && view->scale() > 1e-6 ? view->scale() : 1.0);
  for (const auto& a : layer->anchors()) {
    // A selected anchor travels with the drag and is no fixed target. Among the rest, the first
    // within reach is taken, not the nearest.
    if (a.get() == grabbedElement_.anchor() || layer->isSelected(VQElement(a.get()))) continue;
    if (std::hypot(a->position().x() - point.x(), a->position().y() - point.y()) <= reach) return a->position();
  }
  auto nearest = [reach](double v, std::initializer_list<double> lines) {
    double best = v, bestDistance = reach;
    for (double line : lines)
      if (std::fabs(line - v) <= bestDistance) {
        best = line;
        bestDistance = std::fabs(line - v);
      }
    return best;
  };
  // The sidebearings are x = 0 and x = width.
  QPointF snapped(nearest(point.x(), {0.0, layer->width()}), point.y());
  const VQGlyph* glyph = layer->parent();
  const VQFont* font = glyph ? glyph->parent() : nullptr;
  // Without a glyph, font or master there are no metric lines, and only x can snap.
  if (const VQFontMaster* m = font ? font->fontMasterForId(layer->associatedMasterId()) : nullptr)
    snapped.setY(nearest(point.y(), {0.0, m->xHeight(), m->capHeight(), m->ascender(), m->descender()}));
  return snapped;
}

QPointF VQToolSelect::grabbedPosition() const {
  if (const VQNode* n = grabbedElement_.node()) return n->position();
  if (const VQAnchor* a = grabbedElement_.anchor()) return a->position();
  // A grabbed component ends up here, and mouseDragged then moves it without snapping.
  return VQUnsetPoint;
}

void VQToolSelect::nudgeSelection(QPointF delta) {
  VQLayer* layer = activeLayer();
  if (!layer || layer->selection().empty()) return;
  // moveSelectionLayer needs a copy to start from, so each key press takes new ones and drops them
  // at the end.
  shadowLayers_.clear();
  for (VQLayer* l : visibleLayersForLayer(layer)) shadowLayers_.emplace_back(l, l->copy());
  // One step for each glyph, however many of its layers move.
  const std::vector<VQUndoManager*> managers = undoManagersOfShadowLayers();
  // The groups are opened before the first change so that the changes of all layers fall inside
  // them. The same list is used to close them again.
  for (VQUndoManager* um : managers) um->beginUndoGrouping();
  for (auto& [l, shadow] : shadowLayers_) moveSelectionLayer(l, shadow.get(), delta, 0);
  for (VQUndoManager* um : managers) {
    um->setActionName(QStringLiteral("Move"));
    um->endUndoGrouping();
  }
  shadowLayers_.clear();
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

std::vector<VQUndoManager*> VQToolSelect::undoManagersOfShadowLayers() const {
  std::vector<VQUndoManager*> out;
  for (const auto& [l, shadow] : shadowLayers_)
    if (VQUndoManager* um = undoManagerForLayer(l); um && std::find(out.begin(), out.end(), um) == out.end()) out.push_back(um);
  return out;
}

void VQToolSelect::deleteBackward() {
  VQLayer* layer = activeLayer();
  if (!layer) return;
  const std::vector<VQElement> sel = layer->selection();
  // Leaving before the group is opened keeps an empty step out of the history.
  if (sel.empty()) return;
  VQUndoManager* um = undoManagerForLayer(layer);
  if (um) um->beginUndoGrouping();
  layer->setDisableUpdates();
  // Nodes: removed from the back of each path so indexes stay valid; a path left without an
  // on-curve node goes too.
  for (size_t pi = layer->countOfPaths(); pi-- > 0;) {
    VQPath* p = layer->pathAtIndex(pi);
    for (size_t i = p->countOfNodes(); i-- > 0;)
      if (std::find(sel.begin(), sel.end(), VQElement(p->nodes()[i].get())) != sel.end()) p->removeNodeAtIndex(i);
    const bool anyOnCurve =
        std::any_of(p->nodes().begin(), p->nodes().end(), [](const auto& n) { return n->type() != OFFCURVE; });
    // any_of is false for an empty list, so a path that lost all its nodes is removed as well as
    // one with only handles left.
    if (!anyOnCurve) layer->removePathAtIndex(pi);
  }
  for (const VQElement& e : sel) {
    if (const VQAnchor* a = e.anchor()) layer->removeAnchorWithName(a->name());
  }
  for (size_t ci = layer->countOfComponents(); ci-- > 0;)
    if (std::find(sel.begin(), sel.end(), VQElement(layer->componentAtIndex(ci))) != sel.end())
      layer->removeComponentAtIndex(ci);
  layer->clearSelection();
  layer->setEnableUpdates();
  if (um) {
    um->setActionName(QStringLiteral("Delete"));
    um->endUndoGrouping();
  }
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

// --- Events ------------------------------------------------------------------------------------------

void VQToolSelect::mouseDown(const platform::Event& event) {
  VQGlyphEditViewProtocol* view = graphicView();
  if (!view || !view->activeLayer()) return;
  const QPointF p = view->getActiveLocation(event);
  draggStart_ = p;
  draggEnd_ = p;
  // The rubber band uses the modifiers held at the press for the whole drag, while a move reads
  // those of each drag event, so Shift can be pressed or released on the way.
  dragModifierFlag = event.modifierFlags();
  dragging_ = false;
  rubberBand_ = false;
  grabStart_ = VQUnsetPoint;
  shadowLayers_.clear();
  selectAtPoint(p, event.modifierFlags());
  // Has to follow selectAtPoint, which sets grabbedElement_.
  rubberBand_ = !grabbedElement_;
  view->redraw();
}

void VQToolSelect::mouseDragged(const platform::Event& event) {
  VQGlyphEditViewProtocol* view = graphicView();
  VQLayer* layer = view ? view->activeLayer() : nullptr;
  // mouseUp unsets the start, so drag events without a press before them are ignored.
  if (!layer || VQIsUnsetPoint(draggStart_)) return;
  const QPointF p = view->getActiveLocation(event);
  // The copies are taken at the first drag event, so a plain click makes none and leaves no step
  // in the history.
  if (!dragging_) {
    dragging_ = true;
    if (!rubberBand_ && !layer->selection().empty()) {
      grabStart_ = grabbedPosition();
      // The move is applied to untouched copies taken now; the history gets one step at the end.
      for (VQLayer* l : visibleLayersForLayer(layer)) {
        shadowLayers_.emplace_back(l, l->copy());
        // Turned off once for each layer, even where layers share a manager; finishMove turns it
        // on by the same count, and the two loops must stay paired.
        if (VQUndoManager* um = undoManagerForLayer(l)) um->disableUndoRegistration();
      }
      // The controller gets a bare pointer to the first copy; shadowLayers_ keeps the ownership.
      if (editViewController_ && !shadowLayers_.empty()) editViewController_->setShadowLayer(shadowLayers_.front().second.get());
    }
  }
  draggEnd_ = p;
  if (rubberBand_) {
    selectInRect(QRectF(draggStart_, p), dragModifierFlag);
  } else if (!shadowLayers_.empty()) {
    QPointF delta = p - draggStart_;
    const std::uint64_t flags = event.modifierFlags();
    if (flags & ShiftKeyMask) delta = constrained(delta);
    // The grabbed node or anchor lands on what is near it, unless Control is held; a constrained
    // move snaps only along its own axis.
    if (!(flags & platform::ControlKeyMask) && !VQIsUnsetPoint(grabStart_)) {
      // Snapping looks at the place where the grabbed element would land, not at the pointer. From
      // (490, 0) with delta (8, 3) the target is (498, 3); with a width of 500, a baseline at 0
      // and a reach of 7 it snaps to (500, 0), so delta becomes (10, 0).
      const QPointF target = grabStart_ + delta;
      QPointF snapped = snapAtPoint(target, flags);
      if (flags & ShiftKeyMask) {
        // A vertical move keeps its x and a horizontal one its y, and a diagonal move gives up
        // snapping, as either change would push it off its line.
        if (delta.x() == 0) snapped.setX(target.x());
        else if (delta.y() == 0) snapped.setY(target.y());
        else snapped = target;
      }
      delta = snapped - grabStart_;
    }
    moveSelectionWithPoint(delta, flags);
  }
  view->redraw();
}

void VQToolSelect::mouseUp(const platform::Event& event) {
  VQGlyphEditViewProtocol* view = graphicView();
  finishMove();
  (void)event;
  dragging_ = false;
  rubberBand_ = false;
  draggStart_ = VQUnsetPoint;
  draggEnd_ = VQUnsetPoint;
  if (view) view->redraw();
}

void VQToolSelect::finishMove() {
  // After a click or a rubber band there are no copies and nothing is recorded. For the same
  // reason a second call, as from willDeactivate after mouseUp, does no harm.
  if (!shadowLayers_.empty()) {
    // Registration was turned off once for every moved layer; layers of one glyph share its history.
    for (auto& [layer, shadow] : shadowLayers_)
      if (VQUndoManager* um = undoManagerForLayer(layer)) um->enableUndoRegistration();
    const std::vector<VQUndoManager*> managers = undoManagersOfShadowLayers();
    for (VQUndoManager* um : managers) um->beginUndoGrouping();
    for (auto& [layer, shadow] : shadowLayers_) {
      VQUndoManager* um = undoManagerForLayer(layer);
      // One step of the glyph's history: from the copy's positions to the final ones.
      const Positions after = positionsOf(layer);
      // Starting from the final positions means that an element without a counterpart in the copy
      // has the same place before and after.
      Positions before = after;
      for (size_t pi = 0, k = 0; pi < layer->countOfPaths(); ++pi) {
        const VQPath* sp = shadow->pathAtIndex(pi);
        const VQPath* p = layer->pathAtIndex(pi);
        // k counts on for nodes the copy lacks too, so it stays in step with the flat list made by
        // positionsOf.
        for (size_t i = 0; i < p->countOfNodes(); ++i, ++k)
          if (sp && i < sp->countOfNodes()) before.nodes[k].second = sp->nodes()[i]->position();
      }
      for (auto& [a, q] : before.anchors)
        if (const VQAnchor* sa = shadow->anchorForName(a->name())) q = sa->position();
      for (size_t ci = 0; ci < before.components.size() && ci < shadow->countOfComponents(); ++ci)
        before.components[ci].second = shadow->componentAtIndex(ci)->position();
      // The way back to the start is not recorded, the way forward is. A node dragged from 10 by
      // way of 14 and 19 to 25 thus gives a single change from 10 to 25.
      if (um) um->disableUndoRegistration();
      layer->setDisableUpdates();
      apply(before);
      if (um) um->enableUndoRegistration();
      apply(after);
      layer->setEnableUpdates();
    }
    for (VQUndoManager* um : managers) {
      um->setActionName(QStringLiteral("Move"));
      um->endUndoGrouping();
    }
    shadowLayers_.clear();
    if (editViewController_) editViewController_->setShadowLayer(nullptr);
  }
}

bool VQToolSelect::keyDown(const platform::Event& event) {
  const std::uint64_t m = event.modifierFlags();
  // Command takes precedence when Shift is held too.
  const double step = (m & CommandKeyMask) ? 100 : (m & ShiftKeyMask) ? 10 : 1;
  VQLayer* layer = activeLayer();
  // Returning false with nothing selected reports the key as not used, also for the arrows.
  if (!layer || layer->selection().empty()) return false;
  switch (event.keyCode()) {
    case kKeyLeft: nudgeSelection({-step, 0}); return true;
    case kKeyRight: nudgeSelection({step, 0}); return true;
    // Up is positive, since glyph coordinates grow upwards.
    case kKeyUp: nudgeSelection({0, step}); return true;
    case kKeyDown: nudgeSelection({0, -step}); return true;
    case kKeyBackspace:
    case kKeyDelete: deleteBackward(); return true;
    default: return false;
  }
}

// --- Drawing (view units) ----------------------------------------------------------------------------

void VQToolSelect::drawBackground() {}

void VQToolSelect::drawSelection() {
  VQGlyphEditViewProtocol* view = graphicView();
  QPainter* painter = view ? view->currentPainter() : nullptr;
  // dragging_ is needed as well, so a press on empty space draws no box until the pointer moves.
  if (!painter || !rubberBand_ || !dragging_ || VQIsUnsetPoint(draggStart_)) return;
  const double s = view->scale();
  const QPointF o = view->activePosition();
  // Glyph points are scaled and then shifted by the active position: at scale 2 with o at (100,
  // 50), the point (10, 20) lands on (120, 90). A drag to the left or down gives negative sizes,
  // which normalized() turns round.
  const QRectF r = QRectF(o + draggStart_ * s, o + draggEnd_ * s).normalized();
  painter->save();
  // A pen of width 0 is cosmetic in Qt: it stays one pixel wide whatever the painter's transform.
  painter->setPen(QPen(QColor(0, 0, 0, 160), 0, Qt::DashLine));
  painter->setBrush(QColor(0, 0, 0, 20));
  painter->drawRect(r);
  painter->restore();
}

void VQToolSelect::drawTransformBox(QRectF box, QPointF atPoint) {
  VQGlyphEditViewProtocol* view = graphicView();
  QPainter* painter = view ? view->currentPainter() : nullptr;
  // isNull() is true only if width and height are both 0, so a flat box around nodes in a row is
  // still drawn.
  if (!painter || box.isNull()) return;
  const double s = view->scale();
  const QRectF r(atPoint + box.topLeft() * s, box.size() * s);
  painter->save();
  painter->setPen(QPen(QColor(0, 0, 0, 100), 0));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(r);
  painter->restore();
}

void VQToolSelect::drawForeground() {
  VQGlyphEditViewProtocol* view = graphicView();
  drawNodesOfLayer(view ? view->activeLayer() : nullptr);
  drawSelection();
}

void VQToolSelect::drawNodesOfLayer(VQLayer* layer) {
  VQGlyphEditViewProtocol* view = graphicView();
  QPainter* painter = view ? view->currentPainter() : nullptr;
  if (!painter || !layer) return;
  const double s = view->scale();
  const QPointF o = view->activePosition();
  const double h = handleSize();
  auto at = [&](QPointF p) { return o + p * s; };
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  // Handle lines, then handles, then on-curve nodes (squares for corners, circles for smooth).
  painter->setPen(QPen(QColor(128, 128, 128), 0));
  for (const auto& p : layer->paths()) {
    const long n = long(p->countOfNodes());
    for (long i = 0; i < n; ++i) {
      const VQNode* nd = p->nodeAtIndex(i);
      if (nd->type() != OFFCURVE) continue;
      const VQNode* prev = p->nodeAtIndex(i - 1);
      const VQNode* next = p->nodeAtIndex(i + 1);
      // Lines start from handles and end at on-curve neighbours only, so the two handles in the
      // middle of a curve are not joined.
      if (prev && prev->type() != OFFCURVE) painter->drawLine(at(prev->position()), at(nd->position()));
      if (next && next->type() != OFFCURVE) painter->drawLine(at(nd->position()), at(next->position()));
    }
  }
  // A second pass over the paths, so that the marks cover the ends of the handle lines.
  for (const auto& p : layer->paths())
    for (const auto& nd : p->nodes()) {
      const bool selected = layer->isSelected(VQElement(nd.get()));
      const QPointF c = at(nd->position());
      const QColor ink = nd->type() == OFFCURVE ? QColor(90, 90, 90) : nd->isSmooth() ? QColor(30, 160, 60) : QColor(30, 90, 200);
      painter->setPen(QPen(ink, 1));
      painter->setBrush(selected ? QBrush(ink) : QBrush(Qt::white));
      // For a handle size of 7 the radius is 3.5 for on-curve nodes and 2.45 for handles.
      const double r = (nd->type() == OFFCURVE ? h * 0.7 : h) / 2;
      if (nd->type() == OFFCURVE || nd->isSmooth())
        painter->drawEllipse(c, r, r);
      else
        painter->drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
    }
  for (const auto& a : layer->anchors()) {
    const bool selected = layer->isSelected(VQElement(a.get()));
    const QPointF c = at(a->position());
    painter->setPen(QPen(QColor(200, 40, 40), 1));
    painter->setBrush(selected ? QBrush(QColor(200, 40, 40)) : QBrush(Qt::white));
    const double r = h / 2;
    // The four corners, each r from the centre, make a diamond that sets anchors apart from nodes.
    painter->drawPolygon(QPolygonF({c + QPointF(0, -r), c + QPointF(r, 0), c + QPointF(0, r), c + QPointF(-r, 0)}));
  }
  painter->restore();
}

void VQToolSelect::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  if (VQGlyphEditViewProtocol* view = graphicView()) view->drawLayer(layer, atPoint, asActive, attributes);
}
// drawMetricsForLayer: core/plugin/VQToolSelectMetrics.cpp.
