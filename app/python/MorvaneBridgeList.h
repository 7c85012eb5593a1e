#pragma once
// Containers of the model as live Python lists: indexes (negative from the end), slices, append,
// insert, extend, del, pop, remove, index, `in`; some also by name. Every change goes through the
// container's own calls, with undo: where the model keeps no history of a container (the font's
// lists, a glyph's layers), the bridge records it on the owner's undo manager.
//
// A Kind describes one container:
//   using Owner, Item;  static constexpr const char* itemName;
//   static constexpr bool modelUndo;            // the model records inserts and removals itself
//   size(Owner*), at(Owner*, size_t) -> Item*
//   check(Owner*, Item*)                         // raises before an insert that would be refused
//   insert(Owner*, size_t, std::unique_ptr<Item>)
//   take(Owner*, size_t) -> std::unique_ptr<Item>   (modelUndo: remove(Owner*, size_t) instead)
//   undoManager(Owner*) -> VQUndoManager*
//   byName(Owner*, const QString&) -> Item*      (only when hasNames)
#include <pybind11/pybind11.h>

#include <functional>
#include <memory>

#include "app/python/MorvaneBridgeFast.h"
#include "app/python/MorvaneBridgeObjects.h"

namespace morvane::python::bridge {

// Containers that only append (the font's lists, a layer's hints): an insert elsewhere takes the
// tail off and puts it back.
template <class O, class T, class Add, class Remove>
void insertByAppending(O* o, size_t i, std::unique_ptr<T> item, size_t count, Add add, Remove remove) {
  std::vector<std::unique_ptr<T>> tail;
  while (count > i) tail.push_back((o->*remove)(--count));
  (o->*add)(std::move(item));
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) (o->*add)(std::move(*it));
}

template <class Kind>
struct List {
  H<typename Kind::Owner> owner;
};

template <class Kind, class = void>
struct HasNames : std::false_type {};
template <class Kind>
struct HasNames<Kind, std::void_t<decltype(Kind::byName(nullptr, QString()))>> : std::true_type {};

template <class Kind>
struct ListOps {
  using Owner = typename Kind::Owner;
  using Item = typename Kind::Item;
  using L = List<Kind>;

  // `source`, when given, is the Python object that holds `l`.
  static py::object wrap(const L& l, Item* item, size_t index = 0, PyObject* source = nullptr) {
    if (!item) return py::none();
    if constexpr (std::is_same_v<Owner, VQPath>) {
      // A node follows its path: the path's token serves every node of the walk.
      H<Item> h;
      h.ptr = item;
      h.nodePath = l.owner.ptr;
      h.hint = index;
      if (source) {
        h.keeper = PyRef(source);
        h.via = &l.owner;
      } else {
        h.fontToken = l.owner.fontToken;
        h.token = l.owner.token;
      }
      return newInstance(std::move(h));
    } else {
      H<Item> h(item, l.owner.fontToken, index);
      if constexpr (std::is_same_v<Item, VQCustomParameter>) h.owner = l.owner.ptr;
      return newInstance(std::move(h));
    }
  }

  static long normalize(Owner* o, long i, bool forInsert = false) {
    const long n = long(Kind::size(o));
    if (i < 0) i += n;
    if (forInsert) return std::clamp(i, 0L, n);
    if (i < 0 || i >= n) throw py::index_error(std::string(Kind::itemName) + " index out of range");
    return i;
  }

  // Inserts with undo; the bridge records what the model does not.
  static void insertAt(Owner* o, size_t i, std::unique_ptr<Item> item) {
    VQUndoManager* um = Kind::undoManager(o);
    willChange(um);
    Item* raw = item.get();
    Kind::insert(o, i, std::move(item));
    if constexpr (!Kind::modelUndo) {
      TokenPtr ownerToken = tokenFor(keyOf(o));
      registerUndo(um, ownerToken, [o, raw] {
        for (size_t k = 0; k < Kind::size(o); ++k)
          if (Kind::at(o, k) == raw) {
            removeAt(o, k);
            return;
          }
      });
    }
  }

  static void removeAt(Owner* o, size_t i) {
    VQUndoManager* um = Kind::undoManager(o);
    willChange(um);
    if constexpr (Kind::modelUndo) {
      Kind::remove(o, i);
    } else {
      auto box = std::make_shared<std::unique_ptr<Item>>(Kind::take(o, i));
      if (!*box) return;
      if (um && um->isUndoRegistrationEnabled()) {
        TokenPtr ownerToken = tokenFor(keyOf(o));
        registerUndo(um, ownerToken, [o, box, i] {
          if (*box) insertAt(o, std::min(i, Kind::size(o)), std::move(*box));
        });
      }
    }
  }

  // Takes a new object from its wrapper and inserts it.
  static void insertFrom(Owner* o, size_t i, const py::handle& value) {
    auto& h = value.cast<H<Item>&>();
    std::unique_ptr<Item> item = h.take(Kind::itemName);
    insertAt(o, i, std::move(item));
    if constexpr (std::is_same_v<Owner, VQPath>) h.joined(o, i);
  }

  static void insertValue(Owner* o, long i, const py::handle& value) {
    auto& h = value.cast<H<Item>&>();
    Kind::check(o, h.get());
    insertFrom(o, size_t(normalize(o, i, true)), value);
  }

  static py::object getItem(const L& l, const py::object& key) {
    Owner* o = l.owner.get();
    if (py::isinstance<py::slice>(key)) {
      size_t start, stop, step, count;
      if (!key.cast<py::slice>().compute(Kind::size(o), &start, &stop, &step, &count)) throw py::error_already_set();
      py::list out;
      for (size_t k = 0; k < count; ++k) out.append(wrap(l, Kind::at(o, start + k * step), start + k * step));
      return out;
    }
    if (py::isinstance<py::str>(key)) {
      if constexpr (HasNames<Kind>::value) {
        Item* item = Kind::byName(o, qstr(key.cast<std::string>()));
        if (!item) throw py::key_error(key.cast<std::string>());
        return wrap(l, item);
      }
      throw py::type_error(std::string(Kind::itemName) + " lists are indexed by number");
    }
    const size_t i = size_t(normalize(o, key.cast<long>()));
    return wrap(l, Kind::at(o, i), i);
  }

  static void delItem(const L& l, const py::object& key) {
    Owner* o = l.owner.get();
    if (py::isinstance<py::slice>(key)) {
      size_t start, stop, step, count;
      if (!key.cast<py::slice>().compute(Kind::size(o), &start, &stop, &step, &count)) throw py::error_already_set();
      std::vector<size_t> indexes;
      for (size_t k = 0; k < count; ++k) indexes.push_back(start + k * step);
      std::sort(indexes.rbegin(), indexes.rend());
      for (size_t i : indexes) removeAt(o, i);
      return;
    }
    if (py::isinstance<py::str>(key)) {
      if constexpr (HasNames<Kind>::value) {
        Item* item = Kind::byName(o, qstr(key.cast<std::string>()));
        if (!item) throw py::key_error(key.cast<std::string>());
        removeAt(o, size_t(indexOf(o, item)));
        return;
      }
      throw py::type_error(std::string(Kind::itemName) + " lists are indexed by number");
    }
    removeAt(o, size_t(normalize(o, key.cast<long>())));
  }

  static void setItem(const L& l, const py::object& key, const py::object& value) {
    Owner* o = l.owner.get();
    if (py::isinstance<py::slice>(key)) {
      size_t start, stop, step, count;
      if (!key.cast<py::slice>().compute(Kind::size(o), &start, &stop, &step, &count)) throw py::error_already_set();
      py::list items(value);
      // Everything is checked before anything changes.
      for (auto v : items) {
        auto& h = v.cast<H<Item>&>();
        Kind::check(o, h.get());
        if (!h.owned())
          throw py::value_error(std::string("this ") + Kind::itemName +
                                " already belongs to a container; add a copy of it (.copy())");
      }
      if (step != 1) {
        if (py::len(items) != count)
          throw py::value_error("attempt to assign a sequence of size " + std::to_string(py::len(items)) +
                                " to an extended slice of size " + std::to_string(count));
      }
      return setSlice(o, start, count, step, items);
    }
    const long i = normalize(o, key.cast<long>());
    auto& h = value.cast<H<Item>&>();
    Kind::check(o, h.get());
    if (!h.owned())
      throw py::value_error(std::string("this ") + Kind::itemName +
                            " already belongs to a container; add a copy of it (.copy())");
    removeAt(o, size_t(i));
    insertFrom(o, size_t(i), value);
  }

  static void setSlice(Owner*, size_t, size_t, size_t, const py::list&);

  static long indexOf(Owner* o, const Item* item) {
    for (size_t k = 0; k < Kind::size(o); ++k)
      if (Kind::at(o, k) == item) return long(k);
    return -1;
  }

  // iter(list): one wrapper at a time, of the item at each place as the list is then.
  static PyObject* step(L& l, PyObject* source, size_t i) {
    Owner* o = l.owner.get();
    if (i >= Kind::size(o)) return nullptr;
    return wrap(l, Kind::at(o, i), i, source).release().ptr();
  }
  static PyObject* iterate(L& l, PyObject* self) {
    l.owner.get();
    return LazyIter<L, &step>::make(self);
  }

  static void bind(py::module_& m, const char* name) {
    py::class_<L> c(m, name);
    c
        .def("__len__", [](const L& l) { return Kind::size(l.owner.get()); })
        .def("__getitem__", &getItem)
        .def("__setitem__", &setItem)
        .def("__delitem__", &delItem)
        .def("__iter__", [](py::object self) { return py::reinterpret_steal<py::object>(iterate(self.cast<L&>(), self.ptr())); })
        .def("__contains__", [](const L& l, const py::object& v) {
          Owner* o = l.owner.get();
          if (py::isinstance<py::str>(v)) {
            if constexpr (HasNames<Kind>::value) return Kind::byName(o, qstr(v.cast<std::string>())) != nullptr;
            return false;
          }
          if (!py::isinstance<H<Item>>(v)) return false;
          return indexOf(o, v.cast<H<Item>&>().ptr) >= 0;
        })
        .def("append", [](const L& l, const py::object& v) {
          Owner* o = l.owner.get();
          insertValue(o, long(Kind::size(o)), v);
        })
        .def("insert", [](const L& l, long i, const py::object& v) { insertValue(l.owner.get(), i, v); })
        .def("extend", [](const L& l, const py::iterable& items) {
          Owner* o = l.owner.get();
          for (auto v : py::list(items)) insertValue(o, long(Kind::size(o)), v);
        })
        .def("pop", [](const L& l, long i) {
          Owner* o = l.owner.get();
          const long k = normalize(o, i);
          py::object item = wrap(l, Kind::at(o, size_t(k)));
          removeAt(o, size_t(k));
          return item;
        }, py::arg("index") = -1)
        .def("index", [](const L& l, const py::object& v) {
          Owner* o = l.owner.get();
          const long k = py::isinstance<H<Item>>(v) ? indexOf(o, v.cast<H<Item>&>().ptr) : -1;
          if (k < 0) throw py::value_error(std::string(Kind::itemName) + " is not in the list");
          return k;
        })
        .def("remove", [](const L& l, const py::object& v) {
          Owner* o = l.owner.get();
          const long k = py::isinstance<H<Item>>(v) ? indexOf(o, v.cast<H<Item>&>().ptr) : -1;
          if (k < 0) throw py::value_error(std::string(Kind::itemName) + " is not in the list");
          removeAt(o, size_t(k));
        })
        .def("clear", [](const L& l) {
          Owner* o = l.owner.get();
          while (Kind::size(o) > 0) removeAt(o, Kind::size(o) - 1);
        })
        .def("values", [](const L& l) { return getItem(l, py::slice(py::none(), py::none(), py::none())); })
        .def("__repr__", [](const L& l) {
          Owner* o = l.owner.get();
          return "(" + std::to_string(Kind::size(o)) + " " + Kind::itemName + "s)";
        });
    fastIter<L, &iterate>(c);  // after __iter__: defining that resets the slot
  }
};

// Slice assignment: the old items go, the new ones take their places (an extended slice replaces
// item by item).
template <class Kind>
void ListOps<Kind>::setSlice(Owner* o, size_t start, size_t count, size_t step, const py::list& items) {
  if (step == 1) {
    for (size_t k = 0; k < count; ++k) removeAt(o, start);
    size_t at = start;
    for (auto v : items) insertFrom(o, at++, v);
    return;
  }
  size_t k = 0;
  for (auto v : items) {
    const size_t i = start + k++ * step;
    removeAt(o, i);
    insertFrom(o, i, v);
  }
}

}  // namespace morvane::python::bridge
