#pragma once
// Property helpers of the binding units: each setter opens the run's undo group of the object's
// undo manager before it calls the model's setter.
#include <pybind11/pybind11.h>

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

}  // namespace morvane::python::bridge
