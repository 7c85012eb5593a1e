#pragma once
// The bridge's short ways for what a walk over a font does millions of times: making a wrapper
// and reading a property.
//
// A wrapper is made without entering it in pybind11's table of instances: that table only serves
// to find the one Python object of a C++ pointer, and a wrapper owns its own small handle (copies
// of one model object's handles are equal, not identical), so nothing looks for it there.
//
// The hottest properties are slots of the type (a getset descriptor with a plain C getter) in
// place of a pybind11 property, whose call goes through argument conversion and overload dispatch.
// Writing such a property still goes through the pybind11 setter it replaced.
#include <pybind11/pybind11.h>

#include <type_traits>

namespace morvane::python::bridge {

namespace py = pybind11;

namespace fast {
// Frees an object that newInstance made: no table entry to drop and no type tables to consult.
// Objects pybind11 made itself (registered in its table, or of a Python subclass) go the usual
// way.
template <class V>
void dealloc(PyObject* self) {
  using Holder = std::unique_ptr<V>;
  static PyTypeObject* const own = py::detail::get_type_info(typeid(V), true)->type;
  auto* inst = reinterpret_cast<py::detail::instance*>(self);
  PyTypeObject* type = Py_TYPE(self);
  if (type != own || !inst->simple_layout || inst->simple_instance_registered || !inst->simple_holder_constructed) {
    py::detail::pybind11_object_dealloc(self);
    return;
  }
  if (inst->weakrefs) PyObject_ClearWeakRefs(self);
  // The value came from Python's small-object allocator (newInstance), not from new.
  V* value = reinterpret_cast<Holder*>(&inst->simple_value_holder[1])->release();
  reinterpret_cast<Holder*>(&inst->simple_value_holder[1])->~Holder();
  if (value) {
    value->~V();
    PyObject_Free(value);
  }
  type->tp_free(self);
  Py_DECREF(type);
}
}  // namespace fast

// A new Python object of a bound class V owning `value` (V's holder is the default unique_ptr).
template <class V>
py::object newInstance(V&& value) {
  using T = std::decay_t<V>;
  using Holder = std::unique_ptr<T>;
  static PyTypeObject* const type = [] {
    py::detail::type_info* info = py::detail::get_type_info(typeid(T), true);
    // Single base, holder within the instance: the layout made below.
    if (py::detail::all_type_info(info->type).size() != 1 || info->holder_size_in_ptrs > py::detail::instance_simple_holder_in_ptrs() ||
        PyType_HasFeature(info->type, Py_TPFLAGS_HAVE_GC))
      throw std::logic_error("a bridge class has a layout the short way does not handle");
    info->type->tp_dealloc = &fast::dealloc<T>;
    PyType_Modified(info->type);
    return info->type;
  }();
  PyObject* self = type->tp_alloc(type, 0);  // zeroed
  if (!self) throw py::error_already_set();
  auto* inst = reinterpret_cast<py::detail::instance*>(self);
  inst->simple_layout = true;
  inst->owned = true;
  // Python's small-object allocator is quicker than the heap's for these few bytes; the fast
  // dealloc gives them back.
  static_assert(alignof(T) <= 16, "Python's allocator aligns to 16 bytes");
  void* memory = PyObject_Malloc(sizeof(T));
  if (!memory) {
    Py_DECREF(self);
    throw std::bad_alloc();
  }
  auto* made = new (memory) T(std::forward<V>(value));
  inst->simple_value_holder[0] = made;
  new (&inst->simple_value_holder[1]) Holder(made);
  inst->simple_holder_constructed = true;
  return py::reinterpret_steal<py::object>(self);
}

// The C++ value inside a bound object (null before __init__ ran).
template <class V>
V* valueOf(PyObject* self) {
  auto* inst = reinterpret_cast<py::detail::instance*>(self);
  if (!inst->simple_layout) return static_cast<V*>(inst->get_value_and_holder().value_ptr());
  return static_cast<V*>(inst->simple_value_holder[0]);
}

namespace fast {
// Runs `f` with pybind11's exception translation (ReferenceError, ValueError, ...); on an
// exception the answer is null with the Python error set.
template <class F>
PyObject* guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    if (py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators))
      return nullptr;
    if (py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
      return nullptr;
    PyErr_SetString(PyExc_SystemError, "an exception escaped the bridge");
    return nullptr;
  }
}

struct Slot {
  getter get = nullptr;
  PyObject* replaced = nullptr;  // the pybind11 property, for writing (strong)
  PyGetSetDef def{};
};

extern "C" inline int slotSet(PyObject* self, PyObject* value, void* closure) {
  auto* slot = static_cast<Slot*>(closure);
  PyObject* descr = slot->replaced;
  if (!descr || !Py_TYPE(descr)->tp_descr_set) {
    PyErr_SetString(PyExc_AttributeError, "this property cannot be written");
    return -1;
  }
  return Py_TYPE(descr)->tp_descr_set(descr, self, value);
}

// The C getter of one property: `Get` is a lambda without captures.
template <class V, class Get>
PyObject* slotGet(PyObject* self, void*) {
  return guarded([self]() -> PyObject* {
    V* v = valueOf<V>(self);
    if (!v) throw py::type_error("the object was not initialised");
    return Get{}(*v);
  });
}
}  // namespace fast

// Makes `name` a slot of the class, read by `get` (a lambda without captures that answers a new
// reference or throws). What the class had under that name before (a pybind11 property) still
// writes it.
template <class V, class Get>
void fastProperty(py::class_<V>& c, const char* name, Get) {
  static_assert(std::is_empty_v<Get>, "a fast property's getter captures nothing");
  auto* slot = new fast::Slot;  // lives as long as the type: for the whole run
  slot->get = &fast::slotGet<V, Get>;
  auto* type = reinterpret_cast<PyTypeObject*>(c.ptr());
  if (PyObject* old = PyDict_GetItemString(type->tp_dict, name)) {
    Py_INCREF(old);
    slot->replaced = old;
  }
  slot->def = {name, slot->get, &fast::slotSet, nullptr, slot};
  PyObject* descr = PyDescr_NewGetSet(type, &slot->def);
  if (!descr) throw py::error_already_set();
  const int failed = PyDict_SetItemString(type->tp_dict, name, descr);
  Py_DECREF(descr);
  if (failed) throw py::error_already_set();
  PyType_Modified(type);
}

// A pair of numbers as a new tuple.
inline PyObject* pairOf(double a, double b) {
  PyObject* t = PyTuple_New(2);
  if (!t) throw py::error_already_set();
  PyTuple_SET_ITEM(t, 0, PyFloat_FromDouble(a));
  PyTuple_SET_ITEM(t, 1, PyFloat_FromDouble(b));
  return t;
}

// A lazy iterator over a live list: each step wraps the item now at the next place (a list that
// changes while it is walked behaves as a Python list does), so a walk holds one wrapper at a time.
// It keeps the list's Python object; `Step(list, listObject, index)` answers a new reference to
// the item at `index`, null past the end, or throws.
template <class V, PyObject* (*Step)(V&, PyObject*, size_t)>
struct LazyIter {
  PyObject_HEAD
  PyObject* source;  // strong
  size_t next;

  static PyTypeObject* type() {
    static PyTypeObject* made = [] {
      static PyType_Slot slots[] = {
          {Py_tp_dealloc, reinterpret_cast<void*>(+[](PyObject* self) {
             Py_XDECREF(reinterpret_cast<LazyIter*>(self)->source);
             PyTypeObject* t = Py_TYPE(self);
             t->tp_free(self);
             Py_DECREF(t);
           })},
          {Py_tp_iter, reinterpret_cast<void*>(&PyObject_SelfIter)},
          {Py_tp_iternext, reinterpret_cast<void*>(+[](PyObject* self) -> PyObject* {
             return fast::guarded([self]() -> PyObject* {
               auto* i = reinterpret_cast<LazyIter*>(self);
               if (!i->source) return nullptr;
               PyObject* item = Step(*valueOf<V>(i->source), i->source, i->next);
               if (!item) {  // the end: no exception set; an ended iterator stays ended
                 Py_CLEAR(i->source);
                 return nullptr;
               }
               ++i->next;
               return item;
             });
           })},
          {0, nullptr}};
      static PyType_Spec layout = {"MorvaneBridge.ListIterator", sizeof(LazyIter), 0, Py_TPFLAGS_DEFAULT, slots};
      auto* t = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&layout));
      if (!t) throw py::error_already_set();
      return t;  // kept for the whole run
    }();
    return made;
  }
  static PyObject* make(PyObject* source) {
    auto* it = PyObject_New(LazyIter, type());
    if (!it) throw py::error_already_set();
    Py_INCREF(source);
    it->source = source;
    it->next = 0;
    return reinterpret_cast<PyObject*>(it);
  }
};

// Makes iter(x) of a bound class call `Iterate(value, self)` (which answers a new iterator)
// directly.
template <class V, PyObject* (*Iterate)(V&, PyObject*)>
void fastIter(py::class_<V>& c) {
  auto* type = reinterpret_cast<PyTypeObject*>(c.ptr());
  type->tp_iter = [](PyObject* self) -> PyObject* {
    return fast::guarded([self]() -> PyObject* {
      V* v = valueOf<V>(self);
      if (!v) throw py::type_error("the object was not initialised");
      return Iterate(*v, self);
    });
  };
  PyType_Modified(type);
}

}  // namespace morvane::python::bridge
