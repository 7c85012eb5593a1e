// The bridge's plain values: a master's alignment zones and a feature's substitutions, which the
// model keeps as lists of values in the owner's dictionary, and entries of the glyph database.
//
// A zone or substitution read from its list stands for the owner's entry at that place: writing
// it changes the owner (with undo, on the font's history); once the list is shorter than its place
// it is gone (ReferenceError). A new one is the script's own value until a list takes a copy of it.
#include <pybind11/stl.h>

#include "app/python/MorvaneBridgeObjects.h"
#include "app/python/MorvaneBridgeProps.h"
#include "core/glyphdata/VADuvivoVeze.h"

namespace morvane::python::bridge {

namespace {
// ZonesKind and SubstitutionsKind are the policies the templates below are built on: each names
// its owner and value type and says how the whole list is read from the owner, written back and
// checked. ValueItem handles one place of such a list and ValueListOps gives it Python's list
// behaviour, so both lists follow the same rules. Edits share one path: read the whole list,
// change the copy, then hand it to ValueItem::write, which goes through dictChange for undo.
struct ZonesKind {
  using Owner = VQFontMaster;
  using Value = QPointF;  // (position, size)
  static constexpr const char* itemName = "alignment zone";
  static QList<QPointF> read(VQFontMaster* m) { return m->alignmentZones(); }
  static void write(VQFontMaster* m, const QList<QPointF>& z) { m->setAlignmentZones(z); }
  // Nothing to refuse here: the constructor and setters of VQAlignmentZone pass their numbers
  // through finite() before a point is made.
  static void check(const QPointF&) {}
};

// OpenType language tags: one to four printable ASCII characters.
struct SubstitutionsKind {
  using Owner = VQFeature;
  using Value = QString;  // the language tag
  static constexpr const char* itemName = "substitution";
  static QList<QString> read(VQFeature* f) { return f->substitutionLanguageTags(); }
  // An empty list is handed to the model as an invalid QVariant, not as an empty QStringList.
  static void write(VQFeature* f, const QList<QString>& tags) {
    f->setValue(QStringLiteral("substitutionLanguages"), tags.isEmpty() ? QVariant() : QVariant(QStringList(tags)));
  }
  static void check(const QString& tag) {
    bool ok = !tag.isEmpty() && tag.size() <= 4;
    // The space, 0x20, falls outside the range: "DEU" passes, while "DEU " padded to four
    // characters is refused.
    for (QChar c : tag) ok = ok && c.unicode() > 0x20 && c.unicode() < 0x7F;
    if (!ok) throw py::value_error("a language tag has one to four printable ASCII characters");
  }
};

// Has two states. With `own` set it is a free value and `owner` is an empty wrapper; with `own`
// null it names a place in the owner's list and holds no value itself. Because it names a place
// and not a value, an item for place 1 of [A, B, C] reads C once A is removed.
template <class Kind>
struct ValueItem {
  using Owner = typename Kind::Owner;
  using Value = typename Kind::Value;
  H<Owner> owner;  // empty for the script's own value
  size_t index = 0;
  // Shared, so C++ copies of an item refer to one value, and set() can change it although it is
  // const. A separate value comes only from copy(), which allocates a new one.
  std::shared_ptr<Value> own;

  Value get() const {
    if (own) return *own;
    const QList<Value> values = Kind::read(owner.get());
    // Checked against the list's present length on each read. An item for place 2 raises once the
    // list has two entries, and reads again if a third is added later.
    if (index >= size_t(values.size())) throw DeadObject();
    return values[qsizetype(index)];
  }
  // The check comes first, so a refused value leaves both a free value and the owner's list as
  // they were. For a place, the list is read afresh, one entry is replaced and the whole list is
  // written back, which keeps the other entries current.
  void set(const Value& v) const {
    Kind::check(v);
    if (own) {
      *own = v;
      return;
    }
    QList<Value> values = Kind::read(owner.get());
    if (index >= size_t(values.size())) throw DeadObject();
    values[qsizetype(index)] = v;
    write(owner, values);
  }
  static void write(const H<Owner>& owner, const QList<Value>& values) {
    dictChange(owner, [&](Owner* o) { Kind::write(o, values); });
  }
};

// Holds the owner's wrapper and no values, so two list objects of one owner show the same entries
// and see each other's changes.
template <class Kind>
struct ValueList {
  H<typename Kind::Owner> owner;
};

// List operations for one kind. Each change is made on a local copy and written once at the end,
// so an exception on the way leaves the owner untouched and a call makes a single undoable change.
template <class Kind>
struct ValueListOps {
  using Item = ValueItem<Kind>;
  using Value = typename Kind::Value;
  using L = ValueList<Kind>;

  // The owner's get() runs here, so a list kept after its owner is deleted raises ReferenceError
  // on use, even for len().
  static QList<Value> values(const L& l) { return Kind::read(l.owner.get()); }
  // Copies the value out of the item, so the list and the script's item stay independent
  // afterwards. The check is repeated because VQSubstitution() without a tag starts out empty; a
  // list refuses it until a tag is set.
  static Value valueOf(const py::handle& v) {
    if (!py::isinstance<Item>(v)) throw py::type_error(std::string("this list holds only ") + Kind::itemName + "s");
    const Value value = v.cast<const Item&>().get();
    Kind::check(value);
    return value;
  }
  // Python's index rules. With n = 3, -1 becomes 2, while -4 becomes -1 and raises IndexError. For
  // an insertion nothing is out of range: -10 becomes -7 and is clamped to 0, and 9 is clamped to
  // 3, the end.
  static long normalize(long i, qsizetype n, bool forInsert = false) {
    if (i < 0) i += long(n);
    if (forInsert) return std::clamp(i, 0L, long(n));
    if (i < 0 || i >= long(n)) throw py::index_error(std::string(Kind::itemName) + " index out of range");
    return i;
  }
  static py::object item(const L& l, size_t i) { return py::cast(Item{l.owner, i, nullptr}); }
  // The places a slice names, in its order.
  static std::vector<size_t> places(const py::slice& s, qsizetype n) {
    size_t start, stop, step, count;
    // Fails with a Python error already set, such as for a step of zero; error_already_set passes
    // that error on to the script.
    if (!s.compute(size_t(n), &start, &stop, &step, &count)) throw py::error_already_set();
    std::vector<size_t> out;
    // A negative step arrives as a huge unsigned number, and the sum wraps round to the right
    // place. For [::-1] on four entries start is 3, so the places come out as 3, 2, 1, 0.
    for (size_t k = 0; k < count; ++k) out.push_back(start + k * step);
    return out;
  }

  // Returns items bound to their places, not values, so writing to l[0].position changes the
  // owner. A slice gives a plain Python list of such items: changing that list itself does not
  // touch the owner.
  static py::object getItem(const L& l, const py::object& key) {
    const QList<Value> v = values(l);
    if (py::isinstance<py::slice>(key)) {
      py::list out;
      for (size_t i : places(key.cast<py::slice>(), v.size())) out.append(item(l, i));
      return out;
    }
    return item(l, size_t(normalize(key.cast<long>(), v.size())));
  }

  static void setItem(const L& l, const py::object& key, const py::object& value) {
    QList<Value> v = values(l);
    if (py::isinstance<py::slice>(key)) {
      const auto slice = key.cast<py::slice>();
      std::vector<Value> replacing;
      for (auto x : py::list(value)) replacing.push_back(valueOf(x));  // all checked before anything changes
      size_t start, stop, step, count;
      if (!slice.compute(size_t(v.size()), &start, &stop, &step, &count)) throw py::error_already_set();
      // Only a step of 1 may change the length. Assigning [x] to [1:3] of [a, b, c, d] removes two
      // entries at 1, leaving [a, d], then inserts x at 1 for [a, x, d]. An empty range removes
      // nothing and inserts at start.
      if (step == 1) {
        v.remove(qsizetype(start), qsizetype(count));
        for (size_t k = 0; k < replacing.size(); ++k) v.insert(qsizetype(start + k), replacing[k]);
      } else {
        if (replacing.size() != count)
          throw py::value_error("attempt to assign a sequence of size " + std::to_string(replacing.size()) +
                                " to an extended slice of size " + std::to_string(count));
        // The same unsigned wrap as in places() makes negative steps work: the first replacement
        // goes to start, the next one to the place before it.
        for (size_t k = 0; k < count; ++k) v[qsizetype(start + k * step)] = replacing[k];
      }
    } else {
      v[qsizetype(normalize(key.cast<long>(), v.size()))] = valueOf(value);
    }
    Item::write(l.owner, v);
  }

  static void delItem(const L& l, const py::object& key) {
    QList<Value> v = values(l);
    std::vector<size_t> gone = py::isinstance<py::slice>(key) ? places(key.cast<py::slice>(), v.size())
                                                             : std::vector<size_t>{size_t(normalize(key.cast<long>(), v.size()))};
    // Highest place first, so that a removal does not shift the places still to go. Deleting [::2]
    // from [a, b, c, d] removes 2, then 0, leaving [b, d]; in rising order the second removal
    // would hit d.
    std::sort(gone.rbegin(), gone.rend());
    for (size_t i : gone) v.removeAt(qsizetype(i));
    Item::write(l.owner, v);
  }

  // Searches by value and gives the first match, or -1. An object of another type also gives -1,
  // so `in` answers False and index() raises ValueError instead of TypeError.
  static long find(const L& l, const py::object& v) {
    if (!py::isinstance<Item>(v)) return -1;
    return long(values(l).indexOf(v.cast<const Item&>().get()));
  }

  static void bind(py::module_& m, const char* name) {
    py::class_<L>(m, name)
        .def("__len__", [](const L& l) { return values(l).size(); })
        .def("__getitem__", &getItem)
        .def("__setitem__", &setItem)
        .def("__delitem__", &delItem)
        .def("__iter__", [](const L& l) { return py::iter(getItem(l, py::slice(py::none(), py::none(), py::none()))); })
        .def("__contains__", [](const L& l, const py::object& v) { return find(l, v) >= 0; })
        .def("append", [](const L& l, const py::object& x) {
          QList<Value> v = values(l);
          v.append(valueOf(x));
          Item::write(l.owner, v);
        })
        .def("insert", [](const L& l, long i, const py::object& x) {
          QList<Value> v = values(l);
          v.insert(qsizetype(normalize(i, v.size(), true)), valueOf(x));
          Item::write(l.owner, v);
        })
        .def("extend", [](const L& l, const py::iterable& items) {
          QList<Value> v = values(l);
          for (auto x : py::list(items)) v.append(valueOf(x));
          Item::write(l.owner, v);
        })
        .def("pop", [](const L& l, long i) {
          QList<Value> v = values(l);
          const long k = normalize(i, v.size());
          // The result is a free value, taken before the removal: an item bound to place k would
          // afterwards show the next entry or be gone. On an empty list the default -1 stays -1 in
          // normalize() and raises IndexError.
          py::object out = py::cast(Item{{}, 0, std::make_shared<Value>(v[qsizetype(k)])});
          v.removeAt(qsizetype(k));
          Item::write(l.owner, v);
          return out;
        }, py::arg("index") = -1)
        .def("index", [](const L& l, const py::object& x) {
          const long k = find(l, x);
          if (k < 0) throw py::value_error(std::string(Kind::itemName) + " is not in the list");
          return k;
        })
        .def("remove", [](const L& l, const py::object& x) {
          const long k = find(l, x);
          if (k < 0) throw py::value_error(std::string(Kind::itemName) + " is not in the list");
          // Removes the first equal entry, not the place the given item stands for: passing the
          // item of place 2 in [A, B, A] removes place 0.
          QList<Value> v = values(l);
          v.removeAt(qsizetype(k));
          Item::write(l.owner, v);
        })
        .def("clear", [](const L& l) {
          // An already empty list is left alone, so clearing it opens no undo group.
          if (!values(l).isEmpty()) Item::write(l.owner, {});
        })
        .def("__repr__", [](const L& l) {
          return "(" + std::to_string(values(l).size()) + " " + Kind::itemName + "s)";
        });
  }

  // What every item class has: value equality, liveness, a free copy.
  static void common(py::class_<Item>& c) {
    // Equality compares present values, unlike the wrappers of model objects, which compare by
    // identity. Comparing with an item whose place is gone raises ReferenceError.
    c.def("__eq__", [](const Item& a, const py::object& b) { return py::isinstance<Item>(b) && a.get() == b.cast<const Item&>().get(); })
        .def_property_readonly("isAlive", [](const Item& i) {
          // A place has no token of its own, so liveness is found by trying a read, which covers
          // both a dead owner and a list that became too short. A free value reads as alive.
          try {
            i.get();
            return true;
          } catch (const DeadObject&) {
            return false;
          }
        })
        .def("copy", [](const Item& i) { return Item{{}, 0, std::make_shared<Value>(i.get())}; });
  }
};

using ZoneItem = ValueItem<ZonesKind>;
using SubstitutionItem = ValueItem<SubstitutionsKind>;

// Refuses NaN and the infinities with ValueError and passes other numbers through, so it can be
// used inside an expression.
double finite(double v) {
  if (!std::isfinite(v)) throw py::value_error("the value must be finite");
  return v;
}

// Glyph database entries are copies: a script may keep them as long as it likes.
struct GlyphInfo {
  std::shared_ptr<VQGlyphInfo> info;
};
struct GlyphDatabase {
  std::shared_ptr<VADuvivoVeze> db;
};
py::object infoOrNone(std::shared_ptr<VQGlyphInfo> info) {
  return info ? py::cast(GlyphInfo{std::move(info)}) : py::object(py::none());
}
py::list strings(const QStringList& l) {
  py::list out;
  for (const QString& s : l) out.append(str(s));
  return out;
}
}  // namespace

void bindValues(py::module_& m) {
  ValueListOps<ZonesKind>::bind(m, "AlignmentZoneList");
  ValueListOps<SubstitutionsKind>::bind(m, "SubstitutionList");

  py::class_<ZoneItem> zone(m, "VQAlignmentZone");
  // A zone is stored as a point, with position in x and size in y. Each setter reads the other
  // coordinate back and writes the pair, so changing one keeps the other.
  zone.def(py::init([](double position, double size) {
        return ZoneItem{{}, 0, std::make_shared<QPointF>(finite(position), finite(size))};
      }), py::arg("position") = 0.0, py::arg("size") = 0.0)
      .def_property(
          "position", [](const ZoneItem& z) { return z.get().x(); },
          [](const ZoneItem& z, double v) { z.set(QPointF(finite(v), z.get().y())); })
      .def_property(
          "size", [](const ZoneItem& z) { return z.get().y(); },
          [](const ZoneItem& z, double v) { z.set(QPointF(z.get().x(), finite(v))); })
      .def("__repr__", [](const ZoneItem& z) {
        // Printing an item whose place is gone must not raise, so the repr says it is deleted
        // instead.
        try {
          const QPointF v = z.get();
          return "<VQAlignmentZone pos " + QString::number(v.x()).toStdString() + " size " + QString::number(v.y()).toStdString() + ">";
        } catch (const DeadObject&) {
          return std::string("<VQAlignmentZone (deleted)>");
        }
      });
  ValueListOps<ZonesKind>::common(zone);

  py::class_<SubstitutionItem> substitution(m, "VQSubstitution");
  substitution.def(py::init([](const std::optional<std::string>& tag) {
                auto value = std::make_shared<QString>(tag ? qstr(*tag) : QString());
                // Only a given tag is checked. Without one the item starts with an empty tag,
                // which the check would refuse.
                if (tag) SubstitutionsKind::check(*value);
                return SubstitutionItem{{}, 0, value};
              }), py::arg("languageTag") = py::none())
      .def_property(
          "languageTag", [](const SubstitutionItem& s) { return str(s.get()); },
          [](const SubstitutionItem& s, const std::string& v) { s.set(qstr(v)); })
      .def("__repr__", [](const SubstitutionItem& s) {
        try {
          return "<VQSubstitution \"" + s.get().toStdString() + "\">";
        } catch (const DeadObject&) {
          return std::string("<VQSubstitution (deleted)>");
        }
      });
  ValueListOps<SubstitutionsKind>::common(substitution);

  py::class_<GlyphInfo> info(m, "VQGlyphInfo");
  info.def(py::init([] { return GlyphInfo{std::make_shared<VQGlyphInfo>()}; }))
      .def_property_readonly("name", [](const GlyphInfo& i) { return str(i.info->name()); })
      .def_property_readonly("unicode", [](const GlyphInfo& i) -> py::object {
        const QString u = i.info->unicode();
        return u.isEmpty() ? py::object(py::none()) : py::object(str(u));
      })
      .def_property_readonly("unicodes", [](const GlyphInfo& i) { return strings(i.info->unicodes()); })
      .def_property_readonly("category", [](const GlyphInfo& i) { return str(i.info->category()); })
      .def_property_readonly("subCategory", [](const GlyphInfo& i) { return str(i.info->subCategory()); })
      .def_property_readonly("script", [](const GlyphInfo& i) { return str(i.info->script()); })
      .def_property_readonly("productionName", [](const GlyphInfo& i) { return str(i.info->productionName()); })
      .def_property_readonly("altNames", [](const GlyphInfo& i) { return strings(i.info->altNames()); })
      .def_property_readonly("description", [](const GlyphInfo& i) { return str(i.info->description()); })
      .def("__eq__", [](const GlyphInfo& a, const py::object& b) {
        // Compares the entries' contents, so two separate lookups of the same glyph can be equal.
        return py::isinstance<GlyphInfo>(b) && *a.info == *b.cast<const GlyphInfo&>().info;
      })
      .def("__repr__", [](const GlyphInfo& i) {
        return "<VQGlyphInfo \"" + i.info->name().toStdString() + "\" " + i.info->unicode().toStdString() + ">";
      });

  py::class_<GlyphDatabase>(m, "VADuvivoVeze")
      .def_static("sharedManager", [] { return GlyphDatabase{VADuvivoVeze::sharedManager()}; })
      // A database with a user's glyph data file (or folder) over the built-in one; None when the
      // file cannot be read.
      .def_static("initWithLocalFile_", [](const std::string& path) -> py::object {
        platform::Error error;
        auto db = VADuvivoVeze::initWithLocalFile(qstr(path), &error);
        return db ? py::cast(GlyphDatabase{db}) : py::object(py::none());
      })
      .def_static("applicationSupportFolder", [] { return str(VADuvivoVeze::applicationSupportFolder()); })
      .def("glyphInfoForName_", [](const GlyphDatabase& d, const std::string& name) {
        return infoOrNone(d.db->glyphInfoForName(qstr(name)));
      })
      .def("glyphInfoForUnicode_", [](const GlyphDatabase& d, const std::string& hex) {
        return infoOrNone(d.db->glyphInfoForUnicode(qstr(hex)));
      });
}

void bindValueMembers(py::class_<H<VQFontMaster>>& master, py::class_<H<VQFeature>>& feature) {
  // The getter calls h.get() only for its checks, so a dead master raises here and not at the
  // list's first use. The setter collects all values before writing, so one wrong item leaves the
  // old zones in place, and assigning another master's list copies its values.
  master.def_property(
      "alignmentZones", [](const H<VQFontMaster>& h) { h.get(); return ValueList<ZonesKind>{h}; },
      [](const H<VQFontMaster>& h, const py::iterable& zones) {
        QList<QPointF> v;
        for (auto z : py::list(zones)) v.append(ValueListOps<ZonesKind>::valueOf(z));
        ZoneItem::write(h, v);
      });
  // Works as alignmentZones does; valueOf() also checks each tag, so an item without a tag makes
  // the whole assignment fail before anything is written.
  feature.def_property(
      "substitutions", [](const H<VQFeature>& h) { h.get(); return ValueList<SubstitutionsKind>{h}; },
      [](const H<VQFeature>& h, const py::iterable& items) {
        QList<QString> v;
        for (auto s : py::list(items)) v.append(ValueListOps<SubstitutionsKind>::valueOf(s));
        SubstitutionItem::write(h, v);
      });
}

}  // namespace morvane::python::bridge
