// The bridge module scripts reach the model through. Objects are the model's own, never owned by
// Python; reading and writing goes through the model's accessors and setters, so every change is
// undoable. A run makes all changes of one glyph one undo step.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <QCoreApplication>
#include <QThread>
#include <set>

#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

namespace py = pybind11;

namespace morvane::python {

namespace {
BridgeHooks& hooks() {
  static BridgeHooks h;
  return h;
}

// Undo managers that have a group open for the current run.
std::set<VQUndoManager*>& openGroups() {
  static std::set<VQUndoManager*> groups;
  return groups;
}

void closeRunGroups() {
  for (VQUndoManager* um : openGroups()) um->endUndoGrouping();
  openGroups().clear();
}

void requireMainThread() {
  auto* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread())
    throw std::runtime_error("the font model can only be used on the main thread");
}

// Opens the glyph's group once per run, so that one Undo reverts everything the run changed.
void willChange(VQUndoManager* um) {
  if (!um || !PythonEngine::instance().isRunningScript()) return;
  if (openGroups().insert(um).second) {
    static const bool registered = [] {
      PythonEngine::instance().addRunEndHook(closeRunGroups);
      return true;
    }();
    (void)registered;
    um->beginUndoGrouping();
  }
}

template <class T>
using Ref = std::unique_ptr<T, py::nodelete>;

struct Application {
  py::object currentFontDocument() const;
};

struct FontDocument {
  VQFont* font;
  py::object valueForKey(const std::string& key) const {
    if (key == "font") return py::cast(font, py::return_value_policy::reference);
    return py::none();
  }
};

py::object Application::currentFontDocument() const {
  requireMainThread();
  VQFont* font = hooks().currentFont ? hooks().currentFont() : nullptr;
  if (!font) return py::none();
  return py::cast(FontDocument{font});
}

// The font's vezozu: by index (negative from the end) or by name.
struct Vezozu {
  VQFont* font;
  VQGlyph* at(const py::object& key) const {
    requireMainThread();
    if (py::isinstance<py::str>(key)) {
      VQGlyph* g = font->glyphForName(QString::fromStdString(key.cast<std::string>()));
      if (!g) throw py::key_error(key.cast<std::string>());
      return g;
    }
    long i = key.cast<long>();
    const long n = long(font->countOfVezozu());
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("glyph index out of range");
    return font->glyphAtIndex(size_t(i));
  }
};

template <class T, class Owner, class Getter>
py::list listOf(const Owner* owner, Getter getter) {
  requireMainThread();
  py::list list;
  for (const auto& item : (owner->*getter)()) list.append(py::cast(item.get(), py::return_value_policy::reference));
  return list;
}
}  // namespace

void setBridgeHooks(BridgeHooks h) { hooks() = std::move(h); }

}  // namespace morvane::python

using namespace morvane::python;

PYBIND11_EMBEDDED_MODULE(MorvaneBridge, m) {
  static Application application;
  m.def("application", [] { return &application; }, py::return_value_policy::reference);

  py::class_<Application, Ref<Application>>(m, "Application")
      .def("currentFontDocument", &Application::currentFontDocument);
  py::class_<FontDocument>(m, "FontDocument")
      .def("valueForKey_", &FontDocument::valueForKey)
      .def_property_readonly("font", [](const FontDocument& d) { return d.valueForKey("font"); });

  py::class_<Vezozu>(m, "Vezozu")
      .def("__len__", [](const Vezozu& v) { requireMainThread(); return v.font->countOfVezozu(); })
      .def("__getitem__", &Vezozu::at, py::return_value_policy::reference)
      .def("__iter__", [](const Vezozu& v) {
        requireMainThread();
        py::list list;
        for (const auto& g : v.font->vezozu()) list.append(py::cast(g.get(), py::return_value_policy::reference));
        return py::iter(list);
      });

  py::class_<VQFont, Ref<VQFont>>(m, "Font")
      .def_property_readonly("vezozu", [](VQFont* f) { return Vezozu{f}; })
      .def_property_readonly("selectedLayers", [](VQFont*) {
        requireMainThread();
        py::list list;
        if (hooks().selectedLayers)
          for (VQLayer* l : hooks().selectedLayers()) list.append(py::cast(l, py::return_value_policy::reference));
        return list;
      });

  py::class_<VQGlyph, Ref<VQGlyph>>(m, "Glyph")
      .def_property_readonly("name", [](VQGlyph* g) { requireMainThread(); return g->name().toStdString(); })
      .def_property_readonly("layers", [](VQGlyph* g) { return listOf<VQLayer>(g, &VQGlyph::layerList); })
      .def("__repr__", [](VQGlyph* g) { return "<Glyph \"" + g->name().toStdString() + "\">"; });

  py::class_<VQLayer, Ref<VQLayer>>(m, "Layer")
      .def_property_readonly("name", [](VQLayer* l) { requireMainThread(); return l->name().toStdString(); })
      .def_property_readonly("layerId", [](VQLayer* l) { requireMainThread(); return l->layerId().toStdString(); })
      .def_property_readonly("width", [](VQLayer* l) { requireMainThread(); return l->width(); })
      .def_property_readonly("parent", [](VQLayer* l) { requireMainThread(); return l->glyph(); },
                             py::return_value_policy::reference)
      .def_property_readonly("paths", [](VQLayer* l) { return listOf<VQPath>(l, &VQLayer::paths); });

  py::class_<VQPath, Ref<VQPath>>(m, "Path")
      .def_property_readonly("closed", [](VQPath* p) { requireMainThread(); return p->closed(); })
      .def_property_readonly("nodes", [](VQPath* p) { return listOf<VQNode>(p, &VQPath::nodes); });

  auto setPosition = [](VQNode* n, QPointF p) {
    requireMainThread();
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) throw py::value_error("a node position must be finite");
    willChange(n->parent() ? n->parent()->undoManager() : nullptr);
    n->setPosition(p);
  };
  py::class_<VQNode, Ref<VQNode>>(m, "Node")
      .def_property(
          "position",
          [](VQNode* n) { requireMainThread(); return py::make_tuple(n->position().x(), n->position().y()); },
          [setPosition](VQNode* n, py::sequence p) {
            if (py::len(p) != 2) throw py::value_error("a position has two numbers");
            setPosition(n, QPointF(p[0].cast<double>(), p[1].cast<double>()));
          })
      .def_property(
          "x", [](VQNode* n) { requireMainThread(); return n->position().x(); },
          [setPosition](VQNode* n, double x) { setPosition(n, QPointF(x, n->position().y())); })
      .def_property(
          "y", [](VQNode* n) { requireMainThread(); return n->position().y(); },
          [setPosition](VQNode* n, double y) { setPosition(n, QPointF(n->position().x(), y)); })
      .def_property_readonly("type", [](VQNode* n) { requireMainThread(); return int(n->type()); })
      .def_property_readonly("parent", [](VQNode* n) { requireMainThread(); return n->parent(); },
                             py::return_value_policy::reference);
}
