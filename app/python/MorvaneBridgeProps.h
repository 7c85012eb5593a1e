#pragma once
// Property helpers of the binding units: each setter opens the run's undo group of the object's
// undo manager before it calls the model's setter.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "app/python/MorvaneBridgeObjects.h"

namespace morvane::python::bridge {

// An undo manager as scripts see it. Undoing first closes the group the current run has open, so
// that a script (or a test) can undo what it just did.
struct UndoRef {
  VQUndoManager* um = nullptr;
  TokenPtr alive;
};
void endRunGroup(VQUndoManager* um);
// None without a history; the reference dies with the history it names.
inline py::object undoRefOf(VQUndoManager* um) {
  return um ? py::cast(UndoRef{um, tokenFor(um)}) : py::object(py::none());
}

template <class T, class G, class S>
void stringProp(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return str((h.get()->*get)()); },
      [set](const H<T>& h, const std::optional<std::string>& v) {
        T* o = h.get();
        willChange(o->undoManager());
        (o->*set)(v ? qstr(*v) : QString());
      });
}

template <class T, class G, class S>
void numberProp(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return double((h.get()->*get)()); },
      [set](const H<T>& h, double v) {
        if (!std::isfinite(v)) throw py::value_error("the value must be finite");
        T* o = h.get();
        willChange(o->undoManager());
        (o->*set)(v);
      });
}

template <class T, class G, class S>
void intProp(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return int((h.get()->*get)()); },
      [set](const H<T>& h, int v) {
        T* o = h.get();
        willChange(o->undoManager());
        (o->*set)(v);
      });
}

template <class T, class G, class S>
void boolProp(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return bool((h.get()->*get)()); },
      [set](const H<T>& h, bool v) {
        T* o = h.get();
        willChange(o->undoManager());
        (o->*set)(v);
      });
}

// Equality by identity: two wrappers of one object are equal.
template <class T>
void identity(py::class_<H<T>>& c) {
  c.def("__eq__", [](const H<T>& a, const py::object& b) {
     return py::isinstance<H<T>>(b) && a.ptr == b.cast<const H<T>&>().ptr;
   })
      .def("__hash__", [](const H<T>& a) { return std::hash<const void*>()(a.ptr); })
      .def_property_readonly("isAlive", [](const H<T>& h) { return h.alive(); });
}

// Identity and user data of model objects (user data is recorded for undo like any field).
template <class T>
void commonMembers(py::class_<H<T>>& c) {
  identity(c);
  c.def_property(
      "userData", [](const H<T>& h) { return toPython(QVariant(h.get()->userData())); },
      [](const H<T>& h, const py::object& v) {
        T* o = h.get();
        const QVariant d = fromPython(v);
        if (d.isValid() && d.typeId() != QMetaType::QVariantMap) throw py::type_error("user data is a dictionary");
        willChange(o->undoManager());
        o->setUserData(d.toMap());
      });
}

// The history that records a dictionary object's changes: the font's for font-level objects (a
// custom parameter's owner's font), the layer's for what a layer holds.
inline VQUndoManager* fontUndo(const VQModelObject* o) {
  VQFont* f = o ? o->font() : nullptr;
  return f ? f->undoManager() : nullptr;
}
inline VQUndoManager* layerUndo(const VQModelObject* layer) { return layer ? layer->undoManager() : nullptr; }
template <class T>
VQUndoManager* dictUndo(const H<T>& h, T* o) {
  if (h.owner) return fontUndo(h.owner);
  return fontUndo(o);
}
inline VQUndoManager* dictUndo(const H<VQHint>&, VQHint* o) { return layerUndo(o->parent()); }
inline VQUndoManager* dictUndo(const H<VQGuideLine>&, VQGuideLine* o) { return layerUndo(o->parent()); }
inline VQUndoManager* dictUndo(const H<VQAnnotation>&, VQAnnotation* o) { return layerUndo(o->parent()); }
inline VQUndoManager* dictUndo(const H<VQBackgroundImage>& h, VQBackgroundImage*) {
  return h.owned() ? nullptr : layerUndo(h.owner);
}

// Changes a dictionary object through `change`; the bridge records the old dictionary where the
// model keeps no history of the object itself.
template <class T, class F>
void dictChange(const H<T>& h, F change) {
  T* o = h.get();
  VQUndoManager* um = dictUndo(h, o);
  const QVariantMap old = o->dict();
  willChange(um);
  change(o);
  if (!o->undoManager() && o->dict() != old) registerUndo(um, h.token, [o, um, old] { setDictUndoable(o, um, old); });
}

template <class T, class G, class S>
void dictString(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return str((h.get()->*get)()); },
      [set](const H<T>& h, const std::optional<std::string>& v) {
        dictChange(h, [&](T* o) { (o->*set)(v ? qstr(*v) : QString()); });
      });
}
template <class T, class G, class S>
void dictNumber(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return double((h.get()->*get)()); },
      [set](const H<T>& h, double v) {
        if (!std::isfinite(v)) throw py::value_error("the value must be finite");
        dictChange(h, [&](T* o) { (o->*set)(v); });
      });
}
template <class T, class G, class S>
void dictBool(py::class_<H<T>>& c, const char* name, G get, S set) {
  c.def_property(
      name, [get](const H<T>& h) { return bool((h.get()->*get)()); },
      [set](const H<T>& h, bool v) { dictChange(h, [&](T* o) { (o->*set)(v); }); });
}
// A raw dictionary key (for values the model has no setter of its own for).
template <class T>
void dictKey(py::class_<H<T>>& c, const char* name, const char* key) {
  c.def_property(
      name, [key](const H<T>& h) { return toPython(h.get()->value(QString::fromLatin1(key))); },
      [key](const H<T>& h, const py::object& v) {
        const QVariant value = fromPython(v);
        dictChange(h, [&](T* o) { o->setValue(QString::fromLatin1(key), value); });
      });
}

// User data of an object the model keeps no history for; undo and redo both go through here.
template <class T>
void setUserDataUndoable(T* o, VQUndoManager* um, const TokenPtr& alive, const QVariantMap& d) {
  const QVariantMap old = o->userData();
  if (old == d) return;
  willChange(um);
  o->setUserData(d);
  if (!o->undoManager()) registerUndo(um, alive, [o, um, alive, old] { setUserDataUndoable(o, um, alive, old); });
}

template <class T>
void dictCommon(py::class_<H<T>>& c) {
  identity(c);
  c.def_property(
      "userData", [](const H<T>& h) { return toPython(QVariant(h.get()->userData())); },
      [](const H<T>& h, const py::object& v) {
        const QVariant d = fromPython(v);
        if (d.isValid() && d.typeId() != QMetaType::QVariantMap) throw py::type_error("user data is a dictionary");
        T* o = h.get();
        setUserDataUndoable(o, dictUndo(h, o), h.token, d.toMap());
      });
  c.def("copy", [](const H<T>& h) { return H<T>(h.get()->copy()); });
}


}  // namespace morvane::python::bridge
