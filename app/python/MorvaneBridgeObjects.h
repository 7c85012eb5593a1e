#pragma once
// What the bridge module's binding units share: wrappers of model objects, their liveness, the
// main-thread rule, undo grouping per run and value conversion.
//
// A wrapper is a raw pointer to a model object plus a liveness token. The model tells the bridge
// when any object or node is destroyed (VQObjectGone), which marks its token dead: a script that
// keeps a wrapper of a deleted object gets ReferenceError, never a dangling pointer. A wrapper also
// keeps its font's token, so nothing of a closed font is reached. A new object made by a script is
// owned by its wrapper until a container takes it.
#include <pybind11/pybind11.h>

#include <QPointF>
#include <QString>
#include <QVariant>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/model/VQModel.h"

namespace morvane::python::bridge {

namespace py = pybind11;

// Raised as Python's ReferenceError.
struct DeadObject : std::runtime_error {
  DeadObject() : std::runtime_error("the object this refers to no longer exists") {}
};

struct Token {
  std::atomic<bool> alive{true};
  const void* key = nullptr;
  ~Token();  // the last handle going drops the object's entry
};
using TokenPtr = std::shared_ptr<Token>;

// The token of a live object (one per object while wrappers exist).
TokenPtr tokenFor(const void* key);
void installGoneHook();

// Asked on every access: a thread found to be the main one is remembered, so the usual answer is
// one read of a thread-local flag.
extern thread_local bool onMainThreadKnown;
void checkMainThread();
inline void requireMainThread() {
  if (!onMainThreadKnown) checkMainThread();
}
// Opens the undo manager's group once per run, so that one Undo reverts what a run changed.
void willChange(VQUndoManager* um);

inline const void* keyOf(const VQModelObject* o) { return o; }

// A strong reference to a Python object, taken and dropped with the interpreter lock held (a null
// one needs no lock).
struct PyRef {
  PyObject* p = nullptr;
  PyRef() = default;
  explicit PyRef(PyObject* o) : p(o) { Py_XINCREF(p); }
  PyRef(const PyRef& o) : p(o.p) { Py_XINCREF(p); }
  PyRef(PyRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  PyRef& operator=(PyRef o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~PyRef() { Py_XDECREF(p); }
};

// Nodes carry no announcement machinery (a font holds millions), so a node's wrapper watches its
// path instead: the node lives while the path lives and still holds it. A node that left its path
// counts as gone.
// A layer's background image has no link to its layer, so its wrapper watches the layer (held in
// `owner`) and lives while the layer still shows that image.
template <class T>
struct H {
  static constexpr bool isNode = std::is_same_v<T, VQNode>;
  static constexpr bool followsLayer = std::is_same_v<T, VQBackgroundImage>;
  T* ptr = nullptr;
  TokenPtr token;                           // the object's (a node's: its path's)
  TokenPtr fontToken;                       // the font it was reached from; null for new objects
  std::shared_ptr<std::unique_ptr<T>> own;  // set while the script owns a new object
  VQModelObject* owner = nullptr;           // custom parameters: the font, master or instance
  VQPath* nodePath = nullptr;               // nodes: the path that holds it
  mutable size_t hint = 0;                  // nodes: where it was last found in its path
  // Nodes met walking a path's node list: the list's Python object (`keeper`) holds the path's
  // handle (`via`) and with it the path's and the font's tokens, so a node takes one reference to
  // that object in place of copies of both tokens.
  PyRef keeper;
  const H<VQPath>* via = nullptr;

  H() = default;
  H(T* p, TokenPtr font, size_t index = 0) : ptr(p), fontToken(std::move(font)), hint(index) {
    if constexpr (isNode) {
      nodePath = p ? p->parent() : nullptr;
      if (nodePath) token = tokenFor(keyOf(nodePath));
    } else if (p) {
      token = tokenFor(keyOf(p));
    }
  }
  explicit H(std::unique_ptr<T> made) : ptr(made.get()), own(std::make_shared<std::unique_ptr<T>>(std::move(made))) {
    if constexpr (!isNode) token = tokenFor(keyOf(ptr));
  }

  bool owned() const { return own && *own; }
  const TokenPtr& objectToken() const { return via ? via->token : token; }
  const TokenPtr& fontTokenRef() const { return via ? via->fontToken : fontToken; }
  bool alive() const {
    if (!ptr) return false;
    if (owned()) return true;
    const Token* t = objectToken().get();
    const Token* f = fontTokenRef().get();
    if (!t || !t->alive || (f && !f->alive)) return false;
    if constexpr (isNode) {
      const auto& nodes = nodePath->nodes();
      if (hint < nodes.size() && nodes[hint].get() == ptr) return true;
      for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].get() == ptr) {
          hint = i;
          return true;
        }
      return false;
    }
    if constexpr (followsLayer) return owner && static_cast<VQLayer*>(owner)->backgroundImage() == ptr;
    return true;
  }
  T* get() const {
    requireMainThread();
    if (!alive()) throw DeadObject();
    return ptr;
  }
  // Hands a new object over to a container; an object that already has one is refused.
  std::unique_ptr<T> take(const char* what) {
    get();
    if (!owned())
      throw py::value_error(std::string("this ") + what +
                            " already belongs to a container; add a copy of it (.copy())");
    std::unique_ptr<T> made = std::move(*own);
    if constexpr (isNode || followsLayer) {
      nodePath = nullptr;  // set by the container that takes it
      token.reset();
    }
    return made;
  }
  // A node taken by a path follows that path from now on (an image, its layer).
  void joined(VQPath* path, size_t index) {
    if constexpr (isNode) {
      keeper = PyRef();
      via = nullptr;
      nodePath = path;
      token = tokenFor(keyOf(path));
      hint = index;
    }
  }
  void joinedLayer(VQLayer* layer, TokenPtr font) {
    if constexpr (followsLayer) {
      owner = layer;
      token = tokenFor(keyOf(layer));
      fontToken = std::move(font);
    }
  }
};

// A layer of the edit view's line breaks: VQControlLayer in Python, a VQLayer otherwise.
struct ControlLayerRef : H<VQLayer> {
  explicit ControlLayerRef(H<VQLayer> h) : H<VQLayer>(std::move(h)) {}
};
// A layer's wrapper, of the line-break class when it is one.
py::object wrapLayer(VQLayer* layer, TokenPtr font);

// Model objects are values of one font: the token of the font they belong to.
TokenPtr fontTokenOf(const VQFont* font);

// Conversions.
py::object toPython(const QVariant& v);
QVariant fromPython(const py::handle& o);
inline py::str str(const QString& s) { return py::str(s.toStdString()); }
inline QString qstr(const std::string& s) { return QString::fromStdString(s); }
QPointF pointFrom(const py::handle& o);
inline py::tuple pointTo(QPointF p) { return py::make_tuple(p.x(), p.y()); }

// Sets a dictionary object's whole dictionary with undo on `um` (the model keeps no history for
// font-level objects).
void setDictUndoable(VQDictObject* o, VQUndoManager* um, const QVariantMap& dict);

// Registers an undo action that runs only while the token's object lives.
void registerUndo(VQUndoManager* um, const TokenPtr& alive, std::function<void()> action);

void bindGlyphLevel(py::module_& m);
void bindFontLevel(py::module_& m);
void bindLayerItems(py::module_& m);
void bindLayerItemMembers(py::class_<H<VQLayer>>& layer);
void bindValues(py::module_& m);
void bindValueMembers(py::class_<H<VQFontMaster>>& master, py::class_<H<VQFeature>>& feature);
void bindApplication(py::module_& m);

// The font-level wrapper types, for the application's document objects.
py::object wrapFont(VQFont* font);

}  // namespace morvane::python::bridge
