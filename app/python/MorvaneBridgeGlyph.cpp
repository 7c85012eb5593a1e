// The bridge's glyph share: vezozu, layers, paths, nodes, components and anchors, and drawing a
// layer into a pen.
#include <pybind11/stl.h>

#include <QPainterPath>

#include "app/python/MorvaneBridge.h"
#include "app/python/MorvaneBridgeFast.h"
#include "app/python/MorvaneBridgeList.h"
#include "app/python/MorvaneBridgeObjects.h"
#include "app/python/MorvaneBridgeProps.h"

namespace morvane::python::bridge {

namespace {
// A layer's paths, components and anchors and a path's nodes are recorded by the model itself.
struct PathsKind {
  using Owner = VQLayer;
  using Item = VQPath;
  static constexpr const char* itemName = "path";
  // True means that the model registers its own undo for insertions and removals. The kind
  // therefore offers remove(), which hands nothing back, and not take(); recording these changes
  // in the bridge as well would make one edit undo twice.
  static constexpr bool modelUndo = true;
  static size_t size(VQLayer* l) { return l->countOfPaths(); }
  static VQPath* at(VQLayer* l, size_t i) { return l->pathAtIndex(i); }
  static void check(VQLayer*, VQPath*) {}
  static void insert(VQLayer* l, size_t i, std::unique_ptr<VQPath> p) { l->insertPath(std::move(p), i); }
  static void remove(VQLayer* l, size_t i) { l->removePathAtIndex(i); }
  static VQUndoManager* undoManager(VQLayer* l) { return l->undoManager(); }
};

// Same contract as PathsKind. check() accepts anything, so a component may name a glyph that the
// font does not have; its component property then has no glyph to return.
struct ComponentsKind {
  using Owner = VQLayer;
  using Item = VQComponent;
  static constexpr const char* itemName = "component";
  static constexpr bool modelUndo = true;
  static size_t size(VQLayer* l) { return l->countOfComponents(); }
  static VQComponent* at(VQLayer* l, size_t i) { return l->componentAtIndex(i); }
  static void check(VQLayer*, VQComponent*) {}
  static void insert(VQLayer* l, size_t i, std::unique_ptr<VQComponent> c) { l->insertComponent(std::move(c), i); }
  static void remove(VQLayer* l, size_t i) { l->removeComponentAtIndex(i); }
  static VQUndoManager* undoManager(VQLayer* l) { return l->undoManager(); }
};

// Anchors stay sorted by name and unique: an insert lands at its name's place and replaces an
// anchor of the same name.
struct AnchorsKind {
  using Owner = VQLayer;
  using Item = VQAnchor;
  static constexpr const char* itemName = "anchor";
  static constexpr bool modelUndo = true;
  static size_t size(VQLayer* l) { return l->countOfAnchors(); }
  // Guards the index itself because it reads the vector directly; an index past the end gives
  // null.
  static VQAnchor* at(VQLayer* l, size_t i) { return i < l->anchors().size() ? l->anchors()[i].get() : nullptr; }
  // The name decides an anchor's place and is what remove() looks for, so an anchor without one
  // cannot be stored.
  static void check(VQLayer*, VQAnchor* a) {
    if (a->name().isEmpty()) throw py::value_error("an anchor needs a name");
  }
  // The index is ignored on purpose, since the name fixes the position. Inserting "top" at index 0
  // beside an existing "bottom" puts it at index 1, so a caller must not assume that the new
  // anchor stands at the index it asked for.
  static void insert(VQLayer* l, size_t, std::unique_ptr<VQAnchor> a) { l->addAnchor(std::move(a)); }
  // The model removes by name, and as names are unique in a layer this hits exactly the anchor at
  // i. The index must be valid: unlike at(), this line reads the vector without a bounds test.
  static void remove(VQLayer* l, size_t i) { l->removeAnchorWithName(l->anchors()[i]->name()); }
  static VQUndoManager* undoManager(VQLayer* l) { return l->undoManager(); }
  static VQAnchor* byName(VQLayer* l, const QString& name) { return l->anchorForName(name); }
};

// The owner here is a path, not a layer, so the undo manager is the one the path reports. The
// model records node insertions and removals.
struct NodesKind {
  using Owner = VQPath;
  using Item = VQNode;
  static constexpr const char* itemName = "node";
  static constexpr bool modelUndo = true;
  static size_t size(VQPath* p) { return p->countOfNodes(); }
  // Reads the vector directly, so the bounds test is made here; past the end the result is null.
  static VQNode* at(VQPath* p, size_t i) { return i < p->nodes().size() ? p->nodes()[i].get() : nullptr; }
  static void check(VQPath*, VQNode*) {}
  static void insert(VQPath* p, size_t i, std::unique_ptr<VQNode> n) { p->insertNode(std::move(n), i); }
  static void remove(VQPath* p, size_t i) { p->removeNodeAtIndex(i); }
  static VQUndoManager* undoManager(VQPath* p) { return p->undoManager(); }
};

// A glyph's layers, also by layer id or name. The model keeps no history of them.
struct LayersKind {
  using Owner = VQGlyph;
  using Item = VQLayer;
  static constexpr const char* itemName = "layer";
  static constexpr bool modelUndo = false;
  static size_t size(VQGlyph* g) { return g->countOfLayers(); }
  static VQLayer* at(VQGlyph* g, size_t i) { return g->layerAtIndex(i); }
  // The id is the key under which setLayer stores a layer, so an id already in use is refused here
  // before it reaches setLayer. An empty id passes, because insert() makes a new one.
  static void check(VQGlyph* g, VQLayer* l) {
    if (!l->layerId().isEmpty() && g->existingLayerForKey(l->layerId()))
      throw py::value_error("the glyph already has a layer with this id");
  }
  // A layer without an id becomes an extra layer of the first master.
  static void insert(VQGlyph* g, size_t, std::unique_ptr<VQLayer> l) {
    // Copied out before the layer is moved away in the last line. The index parameter has no name
    // because it is not used: layers are stored by id, and the glyph decides their order.
    QString id = l->layerId();
    if (id.isEmpty()) {
      id = VQNewUUID();
      VQFont* f = g->font();
      // The master is filled in only if the layer names none and the font has at least one. A
      // layer that already names a master keeps it, and in a glyph without a font the field stays
      // empty.
      if (f && f->countOfFontMasters() > 0 && l->associatedMasterId().isEmpty())
        l->setAssociatedMasterId(f->fontMasterAtIndex(0)->id());
    }
    g->setLayer(std::move(l), id);
  }
  // The model removes by key, so the index is first turned into the layer's id. An index without a
  // layer gives null, and the returned pointer owns the layer otherwise.
  static std::unique_ptr<VQLayer> take(VQGlyph* g, size_t i) {
    VQLayer* l = g->layerAtIndex(i);
    return l ? g->removeLayerForKey(l->layerId()) : nullptr;
  }
  static VQUndoManager* undoManager(VQGlyph* g) { return g->undoManager(); }
  // Ids take precedence over names. If one layer's name equals another layer's id, the key finds
  // the layer with the id.
  static VQLayer* byName(VQGlyph* g, const QString& key) {
    if (VQLayer* l = g->existingLayerForKey(key)) return l;
    return g->layerForName(key);
  }
};

// Draws one path the way fontTools pens expect: an on-curve node's type names the segment that
// arrives at it; a closed path starts at its first on-curve node and ends with the segment that
// returns there (as fontTools' point-to-segment conversion orders a contour).
void drawPath(const VQPath* path, const py::object& pen) {
  const auto& nodes = path->nodes();
  const size_t n = nodes.size();
  // An empty path makes no pen calls at all, which also keeps nodes[0] below from reading an empty
  // vector.
  if (n == 0) return;
  auto pt = [](const VQNode* node) { return py::make_tuple(node->position().x(), node->position().y()); };
  // Control points wait here until the on-curve node that ends their segment arrives. The lambda
  // below shares the list between calls, so the nodes have to be fed to it in drawing order.
  py::list offCurves;
  auto segment = [&](const VQNode* node) {
    // An off-curve node draws nothing by itself; it only joins the waiting points.
    if (node->type() == OFFCURVE) {
      offCurves.append(pt(node));
      return;
    }
    // A curve node without control points stays a curve segment, as fontTools' point pens make it.
    if (node->type() == CURVE) {
      // The on-curve point goes last, as pens expect. Off-curve a, off-curve b and curve node c
      // become curveTo(a, b, c); a curve node with nothing waiting becomes curveTo(c).
      offCurves.append(pt(node));
      pen.attr("curveTo")(*offCurves);
    } else if (node->type() == QCURVE) {
      // Quadratic segments may have any number of control points in one call; the pen takes the
      // on-curve points between them as implied.
      offCurves.append(pt(node));
      pen.attr("qCurveTo")(*offCurves);
    } else {
      pen.attr("lineTo")(pt(node));
    }
    // A new list after each on-curve node keeps control points out of the next segment. Points
    // that were waiting before a line node are dropped here too, since lineTo takes only the end
    // point.
    offCurves = py::list();
  };
  if (!path->closed()) {
    // An open path begins at node 0 whatever its type, because there is no closing segment to turn
    // around. Three line nodes give moveTo, lineTo, lineTo and endPath. Off-curve nodes after the
    // last on-curve node are not drawn, as no node ends their segment.
    pen.attr("moveTo")(pt(nodes[0].get()));
    for (size_t i = 1; i < n; ++i) segment(nodes[i].get());
    pen.attr("endPath")();
    return;
  }
  // Signed so that -1 can mean that no on-curve node was found.
  long start = -1;
  for (size_t i = 0; i < n; ++i)
    if (nodes[i]->type() != OFFCURVE) {
      start = long(i);
      break;
    }
  if (start < 0) {
    // A closed quadratic contour of off-curve points only.
    for (const auto& node : nodes) offCurves.append(pt(node.get()));
    // A trailing None is the pen protocol's sign for a contour without on-curve points. The pen
    // derives its own starting point, so no moveTo is sent.
    offCurves.append(py::none());
    pen.attr("qCurveTo")(*offCurves);
    pen.attr("closePath")();
    return;
  }
  pen.attr("moveTo")(pt(nodes[size_t(start)].get()));
  // Runs to k == n, so the last node visited is the start node again and its type names the
  // closing segment. With 4 nodes and start 1 the order is 2, 3, 0, 1. Off-curve nodes stored
  // before the start node are thus drawn as part of the closing segment, where they belong.
  for (size_t k = 1; k <= n; ++k) segment(nodes[(size_t(start) + k) % n].get());
  pen.attr("closePath")();
}

// A glyph's name and Unicode values are indexed by the font; the model's own undo of them restores
// the field only, so the bridge records them itself, through the setters that keep the index.
template <class V, class Get, class Set>
void setIndexed(VQGlyph* g, const TokenPtr& alive, const V& value, Get get, Set set) {
  // May be null for a glyph outside a font, hence the tests below. The value is then still set,
  // just without suspending any registration.
  VQUndoManager* um = g->undoManager();
  willChange(um);
  // A copy taken before the change; it decides whether anything has to be recorded and is the
  // value that undo puts back.
  const V old = get(g);
  // Suspends the model's own registration during the setter. Otherwise the history would hold two
  // entries for one change, and the model's would restore the field without the font's index.
  if (um) um->disableUndoRegistration();
  const bool ok = set(g, value);
  // Must come before the throw below. If a refused value left the function first, registration
  // would stay off and later edits would go unrecorded.
  if (um) um->enableUndoRegistration();
  if (!ok) throw py::value_error("the name is empty or another glyph has it");
  // Compares what the glyph now holds, not what was asked for, so a setter that changes nothing
  // adds no step. The action calls setIndexed again, which registers the opposite change and so
  // provides redo: renaming A to B records "back to A", and undoing that records "on to B".
  if (get(g) != old) registerUndo(um, alive, [g, alive, old, get, set] { setIndexed(g, alive, old, get, set); });
}
// These lambdas capture nothing, so setIndexed can copy them into the undo action without tying it
// to anything but the glyph, the token and the old value.
constexpr auto glyphName = [](VQGlyph* g) { return g->name(); };
constexpr auto setGlyphName = [](VQGlyph* g, const QString& n) { return g->setName(n); };
constexpr auto glyphUnicodes = [](VQGlyph* g) { return g->unicodes(); };
// setIndexed expects a success flag, which setUnicodes is not used for here, so the lambda reports
// success itself. The message about names in setIndexed can therefore come only from the name
// setter.
constexpr auto setGlyphUnicodes = [](VQGlyph* g, const QStringList& u) {
  g->setUnicodes(u);
  return true;
};

// Tight bounds of the drawn outline (components in place), as (xMin, yMin, xMax, yMax); None when
// the layer draws nothing.
py::object layerBounds(const VQLayer* l) {
  // Closed and open outlines are drawn separately, and either may be missing. Only when both are
  // empty does the layer have no bounds.
  const QPainterPath closed = l->drawBezierPath(), open = l->drawOpenBezierPath();
  if (closed.isEmpty() && open.isEmpty()) return py::none();
  // QRectF::united drops rectangles without area; a flat outline still has bounds.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The first outline that is not empty sets the box, and the second only widens it. Starting from
  // the zeros instead would pull the origin into the box of any layer that lies away from it.
  bool any = false;
  for (const QPainterPath* p : {&closed, &open}) {
    if (p->isEmpty()) continue;
    const QRectF r = p->boundingRect();
    // Qt calls the smaller y the top, which in upward font coordinates is the lower edge, so top()
    // gives yMin and bottom() gives yMax. A closed shape from (100, 0) to (300, 700) and an open
    // line from (50, 750) to (350, 750) give (50, 0, 350, 750).
    if (!any) x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
    else x0 = std::min(x0, r.left()), y0 = std::min(y0, r.top()), x1 = std::max(x1, r.right()), y1 = std::max(y1, r.bottom());
    any = true;
  }
  return py::make_tuple(x0, y0, x1, y1);
}
}  // namespace

py::object wrapLayer(VQLayer* layer, TokenPtr font) {
  // Null becomes None, so callers can pass on a missing layer without a test of their own.
  if (!layer) return py::none();
  const ControlLayerClass& c = controlLayerClass();
  // The hook exists only once the edit view has supplied it, so it is tested before the call. The
  // handle type decides which Python class a script sees: cast as a plain H<VQLayer>, a line-break
  // layer would lose its character property and its own equality. Only one of the two returns
  // runs, so the token is moved once.
  if (c.isControlLayer && c.isControlLayer(layer)) return py::cast(ControlLayerRef(H<VQLayer>(layer, std::move(font))));
  return py::cast(H<VQLayer>(layer, std::move(font)));
}

// The order matters in places: a base class is registered before its subclass, as VQLayer before
// VQControlLayer, and the fast properties are added after the classes they belong to. Like
// bindFontLevel it is to run once per module.
void bindGlyphLevel(py::module_& m) {
  ListOps<PathsKind>::bind(m, "PathList");
  ListOps<ComponentsKind>::bind(m, "ComponentList");
  ListOps<AnchorsKind>::bind(m, "AnchorList");
  ListOps<NodesKind>::bind(m, "NodeList");
  ListOps<LayersKind>::bind(m, "LayerList");

  // --- Glyph ---
  py::class_<H<VQGlyph>> glyph(m, "VQGlyph");
  // A glyph may be made without a name, but VezozuKind::check refuses it until it has one that is
  // free in the font.
  glyph.def(py::init([](const std::optional<std::string>& name) {
         return H<VQGlyph>(std::make_unique<VQGlyph>(name ? qstr(*name) : QString()));
       }), py::arg("name") = py::none())
      .def_property(
          "name", [](const H<VQGlyph>& h) { return str(h.get()->name()); },
          [](const H<VQGlyph>& h, const std::string& v) { setIndexed(h.get(), h.token, qstr(v), glyphName, setGlyphName); })
      .def_property(
          "unicode", [](const H<VQGlyph>& h) -> py::object {
            // The model reports a missing value as empty text, which Python sees as None.
            const QString u = h.get()->unicode();
            return u.isEmpty() ? py::object(py::none()) : py::object(str(u));
          },
          [](const H<VQGlyph>& h, const std::optional<std::string>& v) {
            // Setting the single value replaces the whole list. A glyph with 0041 and 0391 that is
            // set to 0042 keeps only 0042, and None removes the values altogether. As with
            // unicodes, the change is one undo step.
            setIndexed(h.get(), h.token, v ? QStringList{qstr(*v)} : QStringList{}, glyphUnicodes, setGlyphUnicodes);
          })
      .def_property(
          "unicodes", [](const H<VQGlyph>& h) {
            // A new list on each read. Appending to it leaves the glyph as it was; a script has to
            // assign the changed list back.
            py::list out;
            for (const QString& u : h.get()->unicodes()) out.append(str(u));
            return out;
          },
          [](const H<VQGlyph>& h, const std::vector<std::string>& v) {
            // The list is converted completely before setIndexed runs, so the glyph gets the new
            // values in one change.
            QStringList l;
            for (const auto& s : v) l << qstr(s);
            setIndexed(h.get(), h.token, l, glyphUnicodes, setGlyphUnicodes);
          })
      .def_property_readonly("id", [](const H<VQGlyph>& h) { return str(h.get()->id()); })
      .def_property_readonly("layers", [](const H<VQGlyph>& h) { h.get(); return List<LayersKind>{h}; })
      .def_property_readonly("parent", [](const H<VQGlyph>& h) { return wrapFont(h.get()->parent()); })
      .def_property(
          "export", [](const H<VQGlyph>& h) { return h.get()->exports(); },
          [](const H<VQGlyph>& h, bool v) { VQGlyph* g = h.get(); willChange(g->undoManager()); g->setExport(v); })
      .def_property(
          "color", [](const H<VQGlyph>& h) -> py::object {
            // Negative means no colour and reads as None; index 0 is a real colour and reads as 0.
            // The setter mirrors this by storing -1 for None, so a value read here can be written
            // back unchanged.
            const int c = h.get()->colorIndex();
            return c < 0 ? py::object(py::none()) : py::object(py::int_(c));
          },
          [](const H<VQGlyph>& h, std::optional<int> c) { VQGlyph* g = h.get(); willChange(g->undoManager()); g->setColorIndex(c ? *c : -1); })
      .def("copy", [](const H<VQGlyph>& h) { return H<VQGlyph>(h.get()->copy()); })
      .def("undoManager", [](const H<VQGlyph>& h) { return undoRefOf(h.get()->undoManager()); })
      .def("__repr__", [](const H<VQGlyph>& h) {
        return h.alive() ? "<VQGlyph \"" + h.ptr->name().toStdString() + "\">" : std::string("<VQGlyph (deleted)>");
      });
  // For these fields the model's own setters do the recording, so they are bound through the
  // simple helpers and do not need setIndexed, which serves only the indexed name and Unicode
  // values.
  stringProp<VQGlyph>(glyph, "category", &VQGlyph::category, &VQGlyph::setCategory);
  stringProp<VQGlyph>(glyph, "subCategory", &VQGlyph::subCategory, &VQGlyph::setSubCategory);
  stringProp<VQGlyph>(glyph, "script", &VQGlyph::script, &VQGlyph::setScript);
  // Whether each of the three is stored with the glyph rather than looked up (setting a value stores it).
  boolProp<VQGlyph>(glyph, "storeCategory", &VQGlyph::storeCategory, &VQGlyph::setStoreCategory);
  boolProp<VQGlyph>(glyph, "storeSubCategory", &VQGlyph::storeSubCategory, &VQGlyph::setStoreSubCategory);
  boolProp<VQGlyph>(glyph, "storeScript", &VQGlyph::storeScript, &VQGlyph::setStoreScript);
  stringProp<VQGlyph>(glyph, "productionName", &VQGlyph::production, &VQGlyph::setProduction);
  stringProp<VQGlyph>(glyph, "note", &VQGlyph::note, &VQGlyph::setNote);
  stringProp<VQGlyph>(glyph, "leftKerningGroup", &VQGlyph::leftKerningGroup, &VQGlyph::setLeftKerningGroup);
  stringProp<VQGlyph>(glyph, "rightKerningGroup", &VQGlyph::rightKerningGroup, &VQGlyph::setRightKerningGroup);
  stringProp<VQGlyph>(glyph, "leftMetricsKey", &VQGlyph::leftMetricsKey, &VQGlyph::setLeftMetricsKey);
  stringProp<VQGlyph>(glyph, "rightMetricsKey", &VQGlyph::rightMetricsKey, &VQGlyph::setRightMetricsKey);
  stringProp<VQGlyph>(glyph, "widthMetricsKey", &VQGlyph::widthMetricsKey, &VQGlyph::setWidthMetricsKey);
  commonMembers(glyph);

  // --- Layer ---
  py::class_<H<VQLayer>> layer(m, "VQLayer");
  // A new layer belongs to no glyph and may have no id; LayersKind::insert supplies one when it is
  // added to a glyph's layers.
  layer.def(py::init([] { return H<VQLayer>(std::make_unique<VQLayer>()); }))
      .def_property(
          "name", [](const H<VQLayer>& h) { return str(h.get()->name()); },
          [](const H<VQLayer>& h, const std::string& v) { VQLayer* l = h.get(); willChange(l->undoManager()); l->setName(qstr(v)); })
      .def_property_readonly("layerId", [](const H<VQLayer>& h) { return str(h.get()->layerId()); })
      .def_property(
          "associatedMasterId", [](const H<VQLayer>& h) { return str(h.get()->associatedMasterId()); },
          [](const H<VQLayer>& h, const std::string& v) { h.get()->setAssociatedMasterId(qstr(v)); })
      .def_property_readonly("isMasterLayer", [](const H<VQLayer>& h) { return h.get()->isMasterLayer(); })
      .def_property_readonly("parent", [](const H<VQLayer>& h) -> py::object {
        // The new handle takes over this layer's font token, so the glyph reached this way depends
        // on the same font. A layer outside a glyph gives None.
        VQGlyph* g = h.get()->glyph();
        return g ? py::cast(H<VQGlyph>(g, h.fontToken)) : py::object(py::none());
      })
      .def_property_readonly("paths", [](const H<VQLayer>& h) { h.get(); return List<PathsKind>{h}; })
      .def_property_readonly("components", [](const H<VQLayer>& h) { h.get(); return List<ComponentsKind>{h}; })
      .def_property_readonly("anchors", [](const H<VQLayer>& h) { h.get(); return List<AnchorsKind>{h}; })
      .def_property_readonly("bounds", [](const H<VQLayer>& h) { return layerBounds(h.get()); })
      .def_property_readonly("background", [](const H<VQLayer>& h) { return H<VQLayer>(h.get()->background(), h.fontToken); })
      .def("draw", [](const H<VQLayer>& h, const py::object& pen) {
        VQLayer* l = h.get();
        // Paths come first, then components, so the pen receives them in that order and not in a
        // mixed one.
        for (const auto& p : l->paths()) drawPath(p.get(), pen);
        for (const auto& c : l->components()) {
          const VQTransform& t = c->transform();
          // A component is passed as a reference with its transformation and is not broken into
          // outlines, so the pen must offer addComponent. The tuple has the order fontTools uses,
          // with the shift in the last two places.
          pen.attr("addComponent")(str(c->componentName()), py::make_tuple(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY));
        }
      }, py::arg("pen"))
      .def("copy", [](const H<VQLayer>& h) { return H<VQLayer>(h.get()->copy()); })
      .def("__repr__", [](const H<VQLayer>& h) {
        if (!h.alive()) return std::string("<VQLayer (deleted)>");
        // A layer without a glyph is still printable; the parentheses then stay empty.
        const VQGlyph* g = h.ptr->glyph();
        return "<VQLayer \"" + h.ptr->name().toStdString() + "\" (" + (g ? g->name().toStdString() : std::string()) + ")>";
      });
  numberProp<VQLayer>(layer, "width", &VQLayer::width, &VQLayer::setWidth);
  stringProp<VQLayer>(layer, "leftMetricsKey", &VQLayer::leftMetricsKey, &VQLayer::setLeftMetricsKey);
  stringProp<VQLayer>(layer, "rightMetricsKey", &VQLayer::rightMetricsKey, &VQLayer::setRightMetricsKey);
  stringProp<VQLayer>(layer, "widthMetricsKey", &VQLayer::widthMetricsKey, &VQLayer::setWidthMetricsKey);
  boolProp<VQLayer>(layer, "visible", &VQLayer::visible, &VQLayer::setVisible);
  commonMembers(layer);
  bindLayerItemMembers(layer);

  // --- Line-break layer (the edit view's, among laid-out layers) ---
  py::class_<ControlLayerRef, H<VQLayer>> control(m, "VQControlLayer");
  control
      .def(py::init([](int character) {
        const ControlLayerClass& c = controlLayerClass();
        // The edit view supplies the factory. Without it there is nothing to build the layer from,
        // so the constructor raises a TypeError.
        if (!c.make) throw py::type_error("line-break layers come from the edit view, which is not loaded");
        // Checked while the value is still an int, because the conversion to char16_t would turn
        // -1 into a large character without complaint.
        if (character < 0 || character > 255) throw py::value_error("a control character is 0 to 255");
        return ControlLayerRef(H<VQLayer>(c.make(char16_t(character))));
      }), py::arg("character") = 0)
      .def_property(
          "character", [](const ControlLayerRef& h) { return controlLayerClass().character(h.get()); },
          [](const ControlLayerRef& h, int character) {
            // The same range as in the constructor, so a layer cannot be given later what it could
            // not be made with.
            if (character < 0 || character > 255) throw py::value_error("a control character is 0 to 255");
            controlLayerClass().setCharacter(h.get(), character);
          })
      // It stands for a character, not for a drawing of a master.
      .def_property_readonly("background", [](const ControlLayerRef& h) { h.get(); return py::none(); })
      .def_property_readonly("associatedMasterId", [](const ControlLayerRef& h) { h.get(); return py::none(); })
      // Two line-break layers are equal when their glyphs carry the same character.
      .def("__eq__", [](const ControlLayerRef& a, const py::object& b) {
        // Anything but a line-break layer compares unequal and raises no error, ordinary layers
        // included.
        if (!py::isinstance<ControlLayerRef>(b)) return false;
        const VQGlyph* x = a.get()->glyph();
        const VQGlyph* y = b.cast<const ControlLayerRef&>().get()->glyph();
        // Both glyphs must exist; two layers without glyphs do not count as equal.
        return x && y && x->unicodeChar() == y->unicodeChar();
      })
      .def("__hash__", [](const ControlLayerRef& h) {
        // Built from the same character that __eq__ compares, so equal layers have equal hashes
        // and work together in sets and dictionaries. If equality ever considers more, this must
        // still give equal results for equal layers.
        const VQGlyph* g = h.get()->glyph();
        return std::hash<uint32_t>()(g ? uint32_t(g->unicodeChar()) : 0u);
      })
      .def("__repr__", [](const ControlLayerRef& h) {
        if (!h.alive()) return std::string("<VQControlLayer (deleted)>");
        // Uses h.ptr after the alive() test and shows 0 when the edit view has supplied no way to
        // read the character, so that printing does not fail.
        return "<VQControlLayer " + std::to_string(controlLayerClass().character ? controlLayerClass().character(h.ptr) : 0) + ">";
      });

  // --- Path ---
  py::class_<H<VQPath>> path(m, "VQPath");
  path.def(py::init([] { return H<VQPath>(std::make_unique<VQPath>()); }))
      .def_property_readonly("nodes", [](const H<VQPath>& h) { h.get(); return List<NodesKind>{h}; })
      .def_property_readonly("parent", [](const H<VQPath>& h) -> py::object {
        // A path that stands in no layer gives None; otherwise the layer's handle carries on this
        // path's font token.
        VQLayer* l = h.get()->parent();
        return l ? py::cast(H<VQLayer>(l, h.fontToken)) : py::object(py::none());
      })
      .def_property_readonly("bounds", [](const H<VQPath>& h) -> py::object {
        VQPath* p = h.get();
        // A path without nodes has no place, so it gives None and not a box at the origin that a
        // script could take for a real one.
        if (p->countOfNodes() == 0) return py::none();
        const QRectF r = p->bounds();
        // Same order as a layer's bounds: top() is the smaller y and so comes out as yMin.
        return py::make_tuple(r.left(), r.top(), r.right(), r.bottom());
      })
      .def("reverse", [](const H<VQPath>& h) { VQPath* p = h.get(); willChange(p->undoManager()); p->reverse(); })
      .def("copy", [](const H<VQPath>& h) { return H<VQPath>(h.get()->copy()); })
      .def("__repr__", [](const H<VQPath>& h) {
        return h.alive() ? "<VQPath " + std::to_string(h.ptr->countOfNodes()) + " nodes>" : std::string("<VQPath (deleted)>");
      });
  boolProp<VQPath>(path, "closed", &VQPath::closed, &VQPath::setClosed);
  commonMembers(path);

  // --- Node ---
  auto setPosition = [](const H<VQNode>& h, QPointF p) {
    VQNode* n = h.get();
    // Tested before willChange, so a NaN or an infinity leaves the node and the history untouched.
    // The x and y setters come through here too, each with the other coordinate filled in: setting
    // x to 15 on a node at (10, 20) sends (15, 20).
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) throw py::value_error("a position must be finite");
    // A node has no undo manager of its own and borrows its path's. One that stands in no path
    // passes null.
    willChange(n->parent() ? n->parent()->undoManager() : nullptr);
    n->setPosition(p);
  };
  py::class_<H<VQNode>> node(m, "VQNode");
  // With no arguments this gives a sharp line node at (0, 0). A position given as None is not
  // converted, since pointFrom expects a point.
  node.def(py::init([](const py::object& position, int type, int connection) {
        const QPointF p = position.is_none() ? QPointF() : pointFrom(position);
        return H<VQNode>(std::make_unique<VQNode>(p, uint8_t(type), uint8_t(connection)));
      }), py::arg("position") = py::none(), py::arg("type") = int(LINE), py::arg("connection") = int(SHARP))
      .def_property(
          "position", [](const H<VQNode>& h) { return pointTo(h.get()->position()); },
          [setPosition](const H<VQNode>& h, const py::object& p) { setPosition(h, pointFrom(p)); })
      .def_property(
          "x", [](const H<VQNode>& h) { return h.get()->position().x(); },
          [setPosition](const H<VQNode>& h, double x) { setPosition(h, QPointF(x, h.get()->position().y())); })
      .def_property(
          "y", [](const H<VQNode>& h) { return h.get()->position().y(); },
          [setPosition](const H<VQNode>& h, double y) { setPosition(h, QPointF(h.get()->position().x(), y)); })
      .def_property(
          "type", [](const H<VQNode>& h) { return int(h.get()->type()); },
          [](const H<VQNode>& h, int t) {
            // Compared as an int before the narrowing to uint8_t below; a number such as 256 +
            // LINE would otherwise wrap round and pass as LINE.
            if (t != LINE && t != CURVE && t != QCURVE && t != OFFCURVE) throw py::value_error("not a node type");
            VQNode* n = h.get();
            willChange(n->parent() ? n->parent()->undoManager() : nullptr);
            n->setType(uint8_t(t));
          })
      .def_property(
          "connection", [](const H<VQNode>& h) { return int(h.get()->connection()); },
          [](const H<VQNode>& h, int c) {
            VQNode* n = h.get();
            willChange(n->parent() ? n->parent()->undoManager() : nullptr);
            // Only SMOOTH is recognised; any other number becomes SHARP and raises no error,
            // unlike an unknown node type.
            n->setConnection(uint8_t(c == SMOOTH ? SMOOTH : SHARP));
          })
      .def_property(
          "smooth", [](const H<VQNode>& h) { return h.get()->isSmooth(); },
          [](const H<VQNode>& h, bool s) {
            // A boolean view of the connection above, not a separate field: setting smooth to
            // False and setting connection to SHARP have the same effect.
            VQNode* n = h.get();
            willChange(n->parent() ? n->parent()->undoManager() : nullptr);
            n->setConnection(s ? SMOOTH : SHARP);
          })
      .def_property_readonly("index", [](const H<VQNode>& h) { return h.get()->index(); })
      .def_property_readonly("parent", [](const H<VQNode>& h) -> py::object {
        VQPath* p = h.get()->parent();
        return p ? py::cast(H<VQPath>(p, h.fontTokenRef())) : py::object(py::none());
      })
      .def("copy", [](const H<VQNode>& h) { return H<VQNode>(h.get()->copy()); })
      .def("__repr__", [](const H<VQNode>& h) {
        if (!h.alive()) return std::string("<VQNode (deleted)>");
        // The coordinates come from std::to_string and so have six decimals, as in 10.000000, and
        // the type is printed as its number.
        return "<VQNode " + std::to_string(h.ptr->position().x()) + " " + std::to_string(h.ptr->position().y()) + " " +
               std::to_string(int(h.ptr->type())) + ">";
      });
  // Nodes get identity alone, where glyphs, layers, paths, components and anchors get
  // commonMembers.
  identity(node);
  // A walk over every node reads these millions of times.
  fastProperty(node, "position", [](H<VQNode>& h) {
    // The point is copied out once and both coordinates are taken from the copy, so the handle is
    // checked a single time per read.
    const QPointF p = h.get()->position();
    return pairOf(p.x(), p.y());
  });
  // Returns a new Python float straight from the C API. Only a getter is passed; the setters are
  // those given with the properties above.
  fastProperty(node, "x", [](H<VQNode>& h) { return PyFloat_FromDouble(h.get()->position().x()); });
  fastProperty(node, "y", [](H<VQNode>& h) { return PyFloat_FromDouble(h.get()->position().y()); });
  // These repeat the list properties defined with their classes and must return the same list
  // types. release() hands the new reference to the caller, and h.get() is kept for its check of
  // the handle.
  fastProperty(path, "nodes", [](H<VQPath>& h) { h.get(); return newInstance(List<NodesKind>{h}).release().ptr(); });
  fastProperty(layer, "paths", [](H<VQLayer>& h) { h.get(); return newInstance(List<PathsKind>{h}).release().ptr(); });
  fastProperty(glyph, "layers", [](H<VQGlyph>& h) { h.get(); return newInstance(List<LayersKind>{h}).release().ptr(); });

  // --- Component ---
  py::class_<H<VQComponent>> component(m, "VQComponent");
  component.def(py::init([](const std::string& name, const py::object& position) {
             auto c = std::make_unique<VQComponent>(qstr(name));
             // Left out for None, so the component keeps the placement that its constructor gave
             // it.
             if (!position.is_none()) c->setPosition(pointFrom(position));
             return H<VQComponent>(std::move(c));
           }), py::arg("name") = std::string(), py::arg("position") = py::none())
      .def_property(
          "position", [](const H<VQComponent>& h) { return pointTo(h.get()->position()); },
          [](const H<VQComponent>& h, const py::object& p) {
            VQComponent* c = h.get();
            // The argument is converted before willChange, so something that is not a point raises
            // its error before an edit begins.
            const QPointF q = pointFrom(p);
            willChange(c->undoManager());
            c->setPosition(q);
          })
      .def_property(
          "transform", [](const H<VQComponent>& h) {
            // The order is the one that the setter below and a pen's addComponent use: four scale
            // and skew numbers, then the shift. (1, 0, 0, 1, 50, 0) moves the component 50 units
            // along x and changes nothing else.
            const VQTransform& t = h.get()->transform();
            return py::make_tuple(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
          },
          [](const H<VQComponent>& h, const std::vector<double>& v) {
            // pybind11 accepts a sequence of any length for the vector, so the length is tested
            // here before v[0] to v[5] are read.
            if (v.size() != 6) throw py::value_error("a transformation has six numbers");
            // One NaN or infinity refuses the whole transformation, and this happens before
            // willChange, so the component is never left with part of it.
            for (double x : v)
              if (!std::isfinite(x)) throw py::value_error("a transformation must be finite");
            VQComponent* c = h.get();
            willChange(c->undoManager());
            c->setTransform({v[0], v[1], v[2], v[3], v[4], v[5]});
          })
      .def_property_readonly("component", [](const H<VQComponent>& h) -> py::object {
        // None when the model finds no glyph for the component's name. Otherwise the handle refers
        // to the base glyph itself, so editing it changes that glyph and not just this use of it.
        VQGlyph* g = h.get()->component();
        return g ? py::cast(H<VQGlyph>(g, h.fontToken)) : py::object(py::none());
      })
      .def_property_readonly("parent", [](const H<VQComponent>& h) -> py::object {
        VQLayer* l = h.get()->parent();
        return l ? py::cast(H<VQLayer>(l, h.fontToken)) : py::object(py::none());
      })
      .def("copy", [](const H<VQComponent>& h) { return H<VQComponent>(h.get()->copy()); })
      .def("__repr__", [](const H<VQComponent>& h) {
        return h.alive() ? "<VQComponent \"" + h.ptr->componentName().toStdString() + "\">" : std::string("<VQComponent (deleted)>");
      });
  stringProp<VQComponent>(component, "componentName", &VQComponent::componentName, &VQComponent::setComponentName);
  // A second name for componentName: writing either one changes which glyph the component refers
  // to.
  stringProp<VQComponent>(component, "name", &VQComponent::componentName, &VQComponent::setComponentName);
  stringProp<VQComponent>(component, "anchor", &VQComponent::anchor, &VQComponent::setAnchor);
  boolProp<VQComponent>(component, "locked", &VQComponent::locked, &VQComponent::setLocked);
  intProp<VQComponent>(component, "alignment", &VQComponent::alignment, &VQComponent::setAlignment);
  commonMembers(component);

  // --- Anchor ---
  auto setAnchorPosition = [](const H<VQAnchor>& h, QPointF p) {
    // Shared by the position, x and y setters. The last two read the other coordinate first, so
    // the anchor moves along one axis only.
    VQAnchor* a = h.get();
    willChange(a->undoManager());
    a->setPosition(p);
  };
  py::class_<H<VQAnchor>> anchor(m, "VQAnchor");
  // An anchor can be built without a name, but AnchorsKind::check refuses it in a layer until it
  // has one.
  anchor.def(py::init([](const std::string& name, const py::object& position) {
          return H<VQAnchor>(std::make_unique<VQAnchor>(qstr(name), position.is_none() ? QPointF() : pointFrom(position)));
        }), py::arg("name") = std::string(), py::arg("position") = py::none())
      .def_property(
          "name", [](const H<VQAnchor>& h) { return str(h.get()->name()); },
          [](const H<VQAnchor>& h, const std::string& v) {
            // Keeps the rule of AnchorsKind::check after insertion as well: an anchor in a layer
            // is found and removed by its name, so the name must not be emptied. The test comes
            // before willChange, so a refused name begins no edit.
            if (v.empty()) throw py::value_error("an anchor needs a name");
            VQAnchor* a = h.get();
            willChange(a->undoManager());
            a->setName(qstr(v));
          })
      .def_property(
          "position", [](const H<VQAnchor>& h) { return pointTo(h.get()->position()); },
          [setAnchorPosition](const H<VQAnchor>& h, const py::object& p) { setAnchorPosition(h, pointFrom(p)); })
      .def_property(
          "x", [](const H<VQAnchor>& h) { return h.get()->position().x(); },
          [setAnchorPosition](const H<VQAnchor>& h, double x) { setAnchorPosition(h, QPointF(x, h.get()->position().y())); })
      .def_property(
          "y", [](const H<VQAnchor>& h) { return h.get()->position().y(); },
          [setAnchorPosition](const H<VQAnchor>& h, double y) { setAnchorPosition(h, QPointF(h.get()->position().x(), y)); })
      .def_property_readonly("parent", [](const H<VQAnchor>& h) -> py::object {
        // None for an anchor that stands in no layer; otherwise the layer's handle shares this
        // anchor's font token.
        VQLayer* l = h.get()->parent();
        return l ? py::cast(H<VQLayer>(l, h.fontToken)) : py::object(py::none());
      })
      .def("copy", [](const H<VQAnchor>& h) { return H<VQAnchor>(h.get()->copy()); })
      .def("__repr__", [](const H<VQAnchor>& h) {
        return h.alive() ? "<VQAnchor \"" + h.ptr->name().toStdString() + "\">" : std::string("<VQAnchor (deleted)>");
      });
  commonMembers(anchor);
}

}  // namespace morvane::python::bridge
