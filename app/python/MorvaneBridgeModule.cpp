// The bridge module scripts reach the application and the model through. Objects are the model's
// own: reading and writing goes through the model's accessors and setters, so every change is
// undoable, and a run makes all changes of one glyph one undo step.
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include "app/python/MorvaneBridge.h"
#include "app/python/MorvaneBridgeObjects.h"
#include "app/python/MorvaneBridgeProps.h"
#include "app/python/PythonEngine.h"
#include "platform/UserDefaults.h"

namespace morvane::python {

namespace {
// Builds the Python module MorvaneBridge and keeps the callbacks it uses to reach the application.
// The application sets the callbacks through setBridgeHooks, and methods of the Python
// VQApplication object look them up at each call, after a main-thread check, with a fallback for
// those that are not set. Fonts reach scripts inside a FontDocument, whose token tells whether the
// font still exists. Module setup has a fixed order: classes are bound first, then the factory
// methods and the class table, which fetch those classes from the module by name.
BridgeHooks& hooks() {
  static BridgeHooks h;
  return h;
}
}  // namespace

void setBridgeHooks(BridgeHooks h) { hooks() = std::move(h); }
const BridgeHooks& bridgeHooks() { return hooks(); }

namespace {
// A function-local static like the one in hooks(): it is built on first use, so it can be set
// during start-up whatever the order in which other statics are initialised.
ControlLayerClass& controlClass() {
  static ControlLayerClass c;
  return c;
}
}  // namespace
void setControlLayerClass(ControlLayerClass c) { controlClass() = std::move(c); }
const ControlLayerClass& controlLayerClass() { return controlClass(); }

}  // namespace morvane::python

namespace morvane::python::bridge {
namespace {

// What Python sees as VQDocument. It holds a raw font pointer, so it keeps the font's token beside
// it: a script may hold the document longer than the font exists.
struct FontDocument {
  BridgeDocument document;
  TokenPtr fontToken;
  // The token is made from document.font, not from d, which has been moved from by then. This
  // relies on document being declared before fontToken, since members are initialised in order of
  // declaration.
  explicit FontDocument(BridgeDocument d) : document(std::move(d)), fontToken(fontTokenOf(document.font)) {}
  VQFont* font() const {
    requireMainThread();
    // The token is null when the document was made without a font, and no longer alive once the
    // font has gone. Both raise DeadObject before the pointer is handed out.
    if (!fontToken || !fontToken->alive) throw DeadObject();
    return document.font;
  }
  py::object valueForKey(const std::string& key) const {
    if (key == "font") return wrapFont(font());
    if (key == "filePath" || key == "fileName") {
      // Called only for its checks: the path could still be read from the document after the font
      // has gone, but the script should get the same error as for "font".
      font();
      // Both keys return the whole filePath, or None while it is empty.
      return document.filePath.isEmpty() ? py::object(py::none()) : py::object(str(document.filePath));
    }
    // An unknown key gives None and raises nothing, even when the font has gone, as font() is not
    // called on this way.
    return py::none();
  }
};

// Turns "no font" into None, so that scripts can test the result directly and do not receive a
// FontDocument whose font() would raise.
py::object documentOrNone(BridgeDocument d) {
  if (!d.font) return py::none();
  return py::cast(FontDocument(std::move(d)));
}

// Has no state of its own: its methods work on the hooks, the class table and PythonEngine.
struct Application {};

// Reads the table from the module at each call, so entries added to _classes later are found too.
// An unknown name gives None, not an exception.
py::object lookUpClass(const std::string& name) {
  py::module_ bridge = py::module_::import("MorvaneBridge");
  py::dict classes = bridge.attr("_classes");
  if (classes.contains(name)) return classes[py::str(name)];
  return py::none();
}
}  // namespace
}  // namespace morvane::python::bridge

using namespace morvane::python;
using namespace morvane::python::bridge;

PYBIND11_EMBEDDED_MODULE(MorvaneBridge, m) {
  installGoneHook();
  // Only DeadObject is caught here. Any other exception leaves the translator again, and pybind11
  // then offers it to the translators registered before this one.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const DeadObject& e) {
      PyErr_SetString(PyExc_ReferenceError, e.what());
    }
  });

  bindLayerItems(m);
  bindValues(m);
  bindGlyphLevel(m);
  bindFontLevel(m);

  py::class_<FontDocument>(m, "VQDocument")
      .def("valueForKey_", &FontDocument::valueForKey)
      .def("font", [](const FontDocument& d) { return wrapFont(d.font()); })
      .def("fileName", [](const FontDocument& d) { return d.valueForKey("filePath"); })
      .def("__eq__", [](const FontDocument& a, const py::object& b) {
        // Compares addresses only, so it also works after the font has gone. Two calls of
        // fontDocuments() make separate wrappers of one font; they compare equal and, as the hash
        // uses the same pointer, count as one dictionary key.
        return py::isinstance<FontDocument>(b) && a.document.font == b.cast<const FontDocument&>().document.font;
      })
      .def("__hash__", [](const FontDocument& d) { return std::hash<const void*>()(d.document.font); });

  // Python gets references to this one static object. The nodelete holder below keeps pybind11
  // from deleting it when the last wrapper goes.
  static Application application;
  // Fetches the hooks anew at each call, so methods bound here also see hooks that are set after
  // the module was imported.
  auto hook = [] { requireMainThread(); return &bridgeHooks(); };
  py::class_<Application, std::unique_ptr<Application, py::nodelete>>(m, "VQApplication")
      .def_static("sharedApplication", [] { return &application; }, py::return_value_policy::reference)
      .def("currentFontDocument", [hook](const Application&) -> py::object {
        const BridgeHooks* h = hook();
        // The fontDocuments hook has precedence, and its first entry counts as the current
        // document. currentFont is asked only when that hook is not set; an empty list gives None
        // without trying it.
        if (h->fontDocuments) {
          auto docs = h->fontDocuments();
          return docs.empty() ? py::object(py::none()) : documentOrNone(docs.front());
        }
        VQFont* font = h->currentFont ? h->currentFont() : nullptr;
        return documentOrNone(BridgeDocument{font, nullptr, {}});
      })
      .def("fontDocuments", [hook](const Application&) {
        const BridgeHooks* h = hook();
        py::list out;
        if (h->fontDocuments) {
          for (auto& d : h->fontDocuments()) out.append(documentOrNone(d));
        } else if (h->currentFont && h->currentFont()) {
          // This fallback document has only a font, without a path, so its filePath reads as None.
          out.append(documentOrNone(BridgeDocument{h->currentFont(), nullptr, {}}));
        }
        return out;
      })
      .def("openDocumentWithContentsOfFile_display_", [hook](const Application&, const std::string& path, bool display) {
        const BridgeHooks* h = hook();
        return h->openDocument ? documentOrNone(h->openDocument(qstr(path), display)) : py::object(py::none());
      })
      .def("openDocumentWithContentsOfURL_display_", [hook](const Application&, const py::object& url, bool display) {
        const BridgeHooks* h = hook();
        // Takes an object with a path() method, as NSURL has, or else anything whose text form is
        // a path or a file URL.
        std::string path = py::hasattr(url, "path") ? py::str(url.attr("path")()).cast<std::string>() : py::str(url).cast<std::string>();
        if (path.rfind("file://", 0) == 0) path = path.substr(7);
        return h->openDocument ? documentOrNone(h->openDocument(qstr(path), display)) : py::object(py::none());
      })
      .def("newDocument", [hook](const Application&) {
        if (const BridgeHooks* h = hook(); h->newDocument) h->newDocument();
      })
      .def("showAlert_message_OKButton_", [hook](const Application&, const std::string& title, const std::string& message, const std::optional<std::string>& button) {
        if (const BridgeHooks* h = hook(); h->showAlert) h->showAlert(qstr(title), qstr(message), button ? qstr(*button) : QString());
      }, py::arg("title"), py::arg("message"), py::arg("button") = py::none())
      .def("clearLog", [hook](const Application&) {
        if (const BridgeHooks* h = hook(); h->clearLog) h->clearLog();
      })
      .def("versionString", [hook](const Application&) -> py::object {
        const BridgeHooks* h = hook();
        return h->versionString ? py::object(str(h->versionString())) : py::object(py::none());
      })
      .def("buildNumber", [hook](const Application&) -> py::object {
        const BridgeHooks* h = hook();
        return h->buildNumber ? py::object(str(h->buildNumber())) : py::object(py::none());
      })
      .def("activeMasterUndoManager", [hook](const Application&) -> py::object {
        const BridgeHooks* h = hook();
        VQUndoManager* um = h->activeMasterUndoManager ? h->activeMasterUndoManager() : nullptr;
        return undoRefOf(um);
      })
      .def_property(
          "quitScript", [](const Application&) { return PythonEngine::instance().quitScript(); },
          [](const Application&, bool q) { PythonEngine::instance().setQuitScript(q); })
      .def("objectWithClassName_", [](const Application&, const std::string& name) -> py::object {
        py::object cls = lookUpClass(name);
        if (cls.is_none()) return py::none();
        try {
          // A class that cannot be made without arguments gives None as well. VQElement, for one,
          // is in the table, but its __new__ raises TypeError.
          return cls();
        } catch (py::error_already_set&) {
          return py::none();
        }
      });

  // New, empty objects, as the application object makes them.
  auto factory = [&m](const char* method, const char* cls) {
    // Looks the class up once, during module setup, so the bind calls above must have run. The
    // method keeps its own reference to the class, because it outlives this lambda.
    py::object klass = m.attr(cls);
    // is_method makes Python pass the application object as the first argument, which the lambda
    // accepts and ignores. Without it the function would be called with no argument and fail.
    m.attr("VQApplication").attr(method) = py::cpp_function(
        [klass](const py::object&) { return klass(); }, py::is_method(m.attr("VQApplication")));
  };
  factory("font", "VQFont");
  factory("glyph", "VQGlyph");
  factory("path", "VQPath");
  factory("node", "VQNode");
  factory("anchor", "VQAnchor");
  factory("component", "VQComponent");
  factory("feature", "VQFeature");

  m.def("application", [] { return &application; }, py::return_value_policy::reference);

  // The class table behind lookUpClass.
  py::dict classes;
  // A name that no bind call has defined makes m.attr raise, so the import fails at once and not
  // at a later lookup.
  for (const char* name : {"VQApplication", "VQFeature", "VQClass", "VQFontMaster", "VQInstance", "VQCustomParameter",
                           "VQFeaturePrefix", "VQGlyph", "VQAnchor", "VQFont", "VQNode", "VQPath", "VQLayer",
                           "VQComponent", "VQDocument", "VQHint", "VQGuideLine", "VQAnnotation", "VQBackgroundImage",
                           "VQAlignmentZone", "VQSubstitution", "VQGlyphInfo", "VADuvivoVeze", "VQControlLayer"})
    classes[name] = m.attr(name);
  // An alias: looking up this name returns the VQLayer class itself, so isinstance cannot tell the
  // two apart.
  classes["VQBackgroundLayer"] = m.attr("VQLayer");
  // A layer's selectable items have no class of their own in the model (a selection entry is a
  // tagged pointer to one of them): in Python their common class, for isinstance.
  {
    // Serves as the globals of the Python text below. __name__ becomes the __module__ of the new
    // class, and items is what its closing loop registers.
    py::dict scope;
    scope["__name__"] = "MorvaneBridge";
    scope["items"] = py::make_tuple(m.attr("VQNode"), m.attr("VQAnchor"), m.attr("VQComponent"), m.attr("VQHint"),
                                    m.attr("VQGuideLine"), m.attr("VQAnnotation"));
    // Registering with an abstract base class makes isinstance and issubclass answer yes without
    // changing the bases of the bound classes.
    py::exec(R"py(
import abc

class VQElement(metaclass=abc.ABCMeta):
    """What a layer's selection holds: nodes, anchors, components, hints, guides and annotations."""
    __slots__ = ()

    def __new__(cls, *args, **kwargs):
        raise TypeError("VQElement is the common class of a layer's selectable items; "
                        "make a VQNode, VQAnchor, VQComponent, VQHint, VQGuideLine or VQAnnotation")

for item in items:
    VQElement.register(item)
)py", scope);
    m.attr("VQElement") = scope["VQElement"];
    classes["VQElement"] = scope["VQElement"];
  }
  m.attr("_classes") = classes;
  m.def("lookUpClass", &lookUpClass, py::arg("name"));

  // Node types and connections as the model numbers them.
  m.attr("LINE") = int(LINE);
  m.attr("CURVE") = int(CURVE);
  m.attr("QCURVE") = int(QCURVE);
  m.attr("OFFCURVE") = int(OFFCURVE);
  m.attr("SHARP") = int(SHARP);
  m.attr("SMOOTH") = int(SMOOTH);


  // The application's settings, for NSUserDefaults.
  m.def("defaultsObjectForKey", [](const std::string& key) {
    requireMainThread();
    return toPython(platform::UserDefaults::standard().objectForKey(qstr(key)));
  });
  m.def("setDefaultsObject", [](const py::object& value, const std::string& key) {
    requireMainThread();
    // Two different failures: fromPython raises a type error for a kind of value it does not know,
    // and setObject returning false becomes the value error below.
    if (!platform::UserDefaults::standard().setObject(fromPython(value), qstr(key)))
      throw py::value_error("this value cannot be kept in the settings");
  });
}
