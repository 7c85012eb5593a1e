// The bridge's font share: the font, its vezozu, masters, instances, features, classes, feature
// prefixes and custom parameters. The model keeps no history of the font's lists nor of masters',
// instances', features' and parameters' values: the bridge records them on the font's undo
// manager.
#include <pybind11/stl.h>

#include "app/python/MorvaneBridge.h"
#include "app/python/MorvaneBridgeFast.h"
#include "app/python/MorvaneBridgeList.h"
#include "app/python/MorvaneBridgeObjects.h"
#include "app/python/MorvaneBridgeProps.h"

namespace morvane::python::bridge {

namespace {
// Puts a font and the things it holds within reach of Python scripts through pybind11. Each list
// is described by a stateless kind struct with the same static calls for size, access, checking,
// insertion and removal, and ListOps turns such a struct into a Python list class. Objects travel
// as H handles, which pair a model pointer with a liveness token and the font's token, so a
// script's reference can be tested before the pointer is used. bindFontLevel registers undo access
// first, then the list classes, then the object classes whose properties return those lists.
struct VezozuKind {
  using Owner = VQFont;
  using Item = VQGlyph;
  static constexpr const char* itemName = "glyph";
  // False goes together with take(): removal hands the object back as a unique_ptr, so whoever
  // records the removal can own the glyph and put it back. The kinds whose lists the model records
  // set this to true and offer remove() instead, which returns nothing.
  static constexpr bool modelUndo = false;
  static size_t size(VQFont* f) { return f->countOfVezozu(); }
  static VQGlyph* at(VQFont* f, size_t i) { return f->glyphAtIndex(i); }
  // Names act as keys here, because byName and the model's own lookup find a glyph by name. An
  // empty or already used name is therefore refused with a ValueError in Python. Inserting a
  // second "A" fails, even if its contents differ from the first.
  static void check(VQFont* f, VQGlyph* g) {
    if (g->name().isEmpty()) throw py::value_error("a glyph needs a name");
    if (f->glyphForName(g->name())) throw py::value_error("the font already has a glyph named " + g->name().toStdString());
  }
  static void insert(VQFont* f, size_t i, std::unique_ptr<VQGlyph> g) { f->insertGlyph(std::move(g), i); }
  // The model removes by pointer, so the index is first resolved to a glyph. The returned
  // unique_ptr is then the owner, and dropping it destroys the glyph.
  static std::unique_ptr<VQGlyph> take(VQFont* f, size_t i) { return f->removeGlyph(f->glyphAtIndex(i)); }
  static VQUndoManager* undoManager(VQFont* f) { return f->undoManager(); }
  static VQGlyph* byName(VQFont* f, const QString& name) { return f->glyphForName(name); }
};

// Builds a kind for a font list from the names of the model's count, access, append and remove
// methods. The names are used both as direct calls and as member pointers, which is why this is a
// macro and not a function. Insertion goes through insertByAppending, which gets the length before
// the insertion along with the append and remove calls. Nothing is checked on insertion, and there
// is no byName, so these lists offer no lookup by name of their own.
#define VQ_FONT_LIST_KIND(KindName, ItemType, label, countCall, atCall, addCall, removeCall) \
  struct KindName {                                                                         \
    using Owner = VQFont;                                                                   \
    using Item = ItemType;                                                                  \
    static constexpr const char* itemName = label;                                          \
    static constexpr bool modelUndo = false;                                                \
    static size_t size(VQFont* f) { return f->countCall(); }                                \
    static ItemType* at(VQFont* f, size_t i) { return f->atCall(i); }                       \
    static void check(VQFont*, ItemType*) {}                                                \
    static void insert(VQFont* f, size_t i, std::unique_ptr<ItemType> x) {                  \
      insertByAppending(f, i, std::move(x), size(f), &VQFont::addCall, &VQFont::removeCall); \
    }                                                                                       \
    static std::unique_ptr<ItemType> take(VQFont* f, size_t i) { return f->removeCall(i); } \
    static VQUndoManager* undoManager(VQFont* f) { return f->undoManager(); }               \
  };

// Reads past the end give null instead of undefined behaviour: with three items, index 2 is the
// last one and index 3 gives null. The pointer is borrowed; the vector stays the owner, so it
// dangles once the item is erased.
template <class T>
T* atOf(const std::vector<std::unique_ptr<T>>& v, size_t i) { return i < v.size() ? v[i].get() : nullptr; }
// These three adapters give the feature, class and prefix lists the index access that
// FeatureListKind expects. They are plain functions because a function's address can be a template
// argument.
inline VQFeature* featureAt(VQFont* f, size_t i) { return atOf(f->features(), i); }
inline VQClass* classAt(VQFont* f, size_t i) { return atOf(f->classes(), i); }
inline VQFeaturePrefix* prefixAt(VQFont* f, size_t i) { return atOf(f->featurePrefixes(), i); }

// The first call name serves size(), the second at(), the third insert() and the last take(). A
// swapped pair with matching signatures would still compile, so keep the order.
VQ_FONT_LIST_KIND(MastersKind, VQFontMaster, "master", countOfFontMasters, fontMasterAtIndex, addFontMaster, removeFontMasterAtIndex)
VQ_FONT_LIST_KIND(InstancesKind, VQInstance, "instance", countOfInstances, objectInInstancesAtIndex, addInstance, removeInstanceAtIndex)
#undef VQ_FONT_LIST_KIND

template <class T, T* (*At)(VQFont*, size_t), size_t (VQFont::*Count)() const, void (VQFont::*Add)(std::unique_ptr<T>),
          std::unique_ptr<T> (VQFont::*Remove)(size_t)>
struct FeatureListKind {
  using Owner = VQFont;
  using Item = T;
  static constexpr const char* itemName = "feature";
  static constexpr bool modelUndo = false;
  // Count is a member pointer fixed by the template argument, so the three aliases below share
  // this body and differ only in which font methods it reaches.
  static size_t size(VQFont* f) { return (f->*Count)(); }
  static T* at(VQFont* f, size_t i) { return At(f, i); }
  static void check(VQFont*, T*) {}
  // The length is taken before anything is appended. The index i says where the item should end
  // up, and insertByAppending gets there with the append and remove calls alone.
  static void insert(VQFont* f, size_t i, std::unique_ptr<T> x) { insertByAppending(f, i, std::move(x), size(f), Add, Remove); }
  static std::unique_ptr<T> take(VQFont* f, size_t i) { return (f->*Remove)(i); }
  static VQUndoManager* undoManager(VQFont* f) { return f->undoManager(); }
  // A linear scan with an exact, case-sensitive comparison. Since check() accepts anything,
  // several entries may share a name, and the one with the lowest index wins: with "liga", "kern",
  // "liga" a lookup of "liga" gives index 0. No match gives null.
  static T* byName(VQFont* f, const QString& name) {
    for (size_t i = 0; i < size(f); ++i)
      if (At(f, i)->name() == name) return At(f, i);
    return nullptr;
  }
};
using FeaturesKind = FeatureListKind<VQFeature, featureAt, &VQFont::countOfFeatures, &VQFont::addFeature, &VQFont::removeFeatureAtIndex>;
using ClassesKind = FeatureListKind<VQClass, classAt, &VQFont::countOfClasses, &VQFont::addClass, &VQFont::removeClassAtIndex>;
using PrefixesKind = FeatureListKind<VQFeaturePrefix, prefixAt, &VQFont::countOfFeaturePrefixes, &VQFont::addFeaturePrefix,
                                     &VQFont::removeFeaturePrefixAtIndex>;

// The parameter list is protected in the model; a member pointer taken through a subclass reaches
// it.
struct ParamsAccess : VQCustomParameterList {
  // Protected access requires naming the member through the derived class, yet the pointer's type
  // belongs to the class that declares params_. It can therefore be applied to a plain
  // VQCustomParameterList pointer, and no object has to be a ParamsAccess.
  static constexpr auto member = &ParamsAccess::params_;
};
// Returns the owner's own vector by reference, so a caller edits the model's storage directly.
// Nothing is announced on the way: code that changes the vector must call didChange itself, as
// insert() and take() below do. O has to derive from VQCustomParameterList, since the static_cast
// selects that base.
template <class O>
std::vector<std::unique_ptr<VQCustomParameter>>& paramsOf(O* o) {
  return static_cast<VQCustomParameterList*>(o)->*ParamsAccess::member;
}

// One description for the parameter lists of a font, a master and an instance. Unlike the kinds
// above it works on the vector itself and not through list methods of the owner, so bounds,
// ownership and change notices are handled here.
template <class O>
struct ParamsKind {
  using Owner = O;
  using Item = VQCustomParameter;
  static constexpr const char* itemName = "custom parameter";
  static constexpr bool modelUndo = false;
  static size_t size(O* o) { return paramsOf(o).size(); }
  static VQCustomParameter* at(O* o, size_t i) { return atOf(paramsOf(o), i); }
  // Only the empty name is refused. Two parameters with the same name may stand in one list, so a
  // name does not identify a single entry.
  static void check(O*, VQCustomParameter* p) {
    if (p->name().isEmpty()) throw py::value_error("a custom parameter needs a name");
  }
  static void insert(O* o, size_t i, std::unique_ptr<VQCustomParameter> p) {
    auto& v = paramsOf(o);
    // An index past the end is clamped and becomes an append: with 3 parameters, index 9 turns
    // into 3, which is end(). Without the clamp the iterator would leave the vector.
    v.insert(v.begin() + long(std::min(i, v.size())), std::move(p));
    // Sent after the vector has changed, so whoever reacts to the notice reads the new list.
    o->didChange(QStringLiteral("customParameters"));
  }
  static std::unique_ptr<VQCustomParameter> take(O* o, size_t i) {
    auto& v = paramsOf(o);
    // An index past the end gives null and sends no notice, because nothing has changed.
    if (i >= v.size()) return nullptr;
    // The object is moved out before its slot is erased. Erasing first would destroy it, and there
    // would be nothing to hand back for a later reinsertion.
    auto p = std::move(v[i]);
    v.erase(v.begin() + long(i));
    o->didChange(QStringLiteral("customParameters"));
    return p;
  }
  // Goes through fontUndo and not o->undoManager(), because O may be a master or an instance as
  // well as the font.
  static VQUndoManager* undoManager(O* o) { return fontUndo(o); }
  static VQCustomParameter* byName(O* o, const QString& name) { return o->customParameterForKey(name); }
};

// Every owner type makes a separate C++ list type, and pybind11 needs a separate registration with
// its own Python name for each one. An owner whose customParameters property returns such a list
// needs a call of this function.
template <class O>
void bindParams(py::module_& m, const char* name) {
  ListOps<ParamsKind<O>>::bind(m, name);
}

// Members shared by features, classes and feature prefixes. T needs the same accessors as those
// three: name, code, notes, automatic, disabled and font. Values are written through the dict
// helpers so that they are recorded, and a member added here appears on all three Python classes.
template <class T>
void featureMembers(py::class_<H<T>>& c) {
  dictString<T>(c, "name", &T::name, &T::setName);
  dictString<T>(c, "code", &T::code, &T::setCode);
  dictString<T>(c, "notes", &T::notes, &T::setNotes);
  dictBool<T>(c, "automatic", &T::automatic, &T::setAutomatic);
  dictBool<T>(c, "disabled", &T::disabled, &T::setDisabled);
  // "active" is the opposite of "disabled".
  c.def_property(
      "active", [](const H<T>& h) { return !h.get()->disabled(); },
      [](const H<T>& h, bool v) { dictChange(h, [&](T* o) { o->setDisabled(!v); }); });
  // An object that belongs to no font yields None here, since wrapFont turns a null font into
  // None.
  c.def_property_readonly("parent", [](const H<T>& h) { return wrapFont(h.get()->font()); });
  // The alive() test comes before any use of h.ptr, so printing a stale handle gives a text and
  // does not touch the object. The class name is read from the Python type at run time because
  // this lambda serves three classes.
  c.def("__repr__", [](const H<T>& h) {
    return h.alive() ? "<" + std::string(py::str(py::type::of(py::cast(h)).attr("__name__"))) + " \"" +
                           h.ptr->name().toStdString() + "\">"
                     : std::string("<deleted>");
  });
  dictCommon(c);
}
}  // namespace

// Makes a handle that does not own the font. Handles of things inside a font receive its token
// from outside, but a font is the root of that chain, so it is built with no font token and then
// given its own. Layers and lists reached from this handle pass that token on.
py::object wrapFont(VQFont* font) {
  if (!font) return py::none();
  H<VQFont> h(font, nullptr);
  // Possible only after construction, because the handle's own token does not exist before.
  // Without it, objects reached through this font would carry an empty font token.
  h.fontToken = h.token;
  return py::cast(std::move(h));
}

// Call once per module, since pybind11 refuses to register a type twice. Lists are registered
// before the classes that return them, which also lets pybind11 write their Python names into the
// generated signatures.
void bindFontLevel(py::module_& m) {
  py::class_<UndoRef>(m, "UndoManager")
      .def("undo", [](const UndoRef& u) {
        // The thread is checked before anything else, so a call from another thread fails without
        // reading the token or the undo manager.
        requireMainThread();
        // Two tests in this order: the reference may hold no token at all, and a token it does
        // hold may be marked dead. Only after both may u.um be used, because it is a raw pointer.
        if (!u.alive || !u.alive->alive) throw DeadObject();
        // The script's edits so far are gathered in a group that is still open. Closing it first
        // makes them a complete step, so undo() takes back that step and not something from the
        // middle of it.
        endRunGroup(u.um);
        // With nothing to undo the call does nothing and raises no error; a script that needs to
        // know asks canUndo first.
        if (u.um->canUndo()) u.um->undo();
      })
      .def("redo", [](const UndoRef& u) {
        requireMainThread();
        if (!u.alive || !u.alive->alive) throw DeadObject();
        // Closed for the same reason as in undo: redo must not run inside a half-finished group.
        // An empty redo stack is again no error.
        endRunGroup(u.um);
        if (u.um->canRedo()) u.um->redo();
      })
      // Ends the run's group here: what follows is a step of its own.
      .def("checkpoint", [](const UndoRef& u) {
        requireMainThread();
        if (!u.alive || !u.alive->alive) throw DeadObject();
        endRunGroup(u.um);
      })
      .def("removeAllActions", [](const UndoRef& u) {
        requireMainThread();
        if (!u.alive || !u.alive->alive) throw DeadObject();
        // Closing the open group first puts its actions among those that the next line discards.
        endRunGroup(u.um);
        u.um->removeAllActions();
      })
      .def("canUndo", [](const UndoRef& u) { return u.alive && u.alive->alive && u.um->canUndo(); })
      .def("canRedo", [](const UndoRef& u) { return u.alive && u.alive->alive && u.um->canRedo(); })
      .def("beginUndoGrouping", [](const UndoRef& u) { requireMainThread(); u.um->beginUndoGrouping(); })
      .def("endUndoGrouping", [](const UndoRef& u) { requireMainThread(); u.um->endUndoGrouping(); });

  ListOps<VezozuKind>::bind(m, "VezozuList");
  ListOps<MastersKind>::bind(m, "MasterList");
  ListOps<InstancesKind>::bind(m, "InstanceList");
  ListOps<FeaturesKind>::bind(m, "FeatureList");
  ListOps<ClassesKind>::bind(m, "ClassList");
  ListOps<PrefixesKind>::bind(m, "FeaturePrefixList");
  bindParams<VQFont>(m, "FontParameterList");
  bindParams<VQFontMaster>(m, "MasterParameterList");
  bindParams<VQInstance>(m, "InstanceParameterList");

  // --- Font ---
  py::class_<H<VQFont>> font(m, "VQFont");
  // A font made by a script is owned by its handle. As in wrapFont the handle becomes its own font
  // token, so its lists and layers behave like those of an open document.
  font.def(py::init([] {
        H<VQFont> h(std::make_unique<VQFont>());
        h.fontToken = h.token;
        return h;
      }))
      .def_property_readonly("vezozu", [](const H<VQFont>& h) { h.get(); return List<VezozuKind>{h}; })
      .def_property_readonly("masters", [](const H<VQFont>& h) { h.get(); return List<MastersKind>{h}; })
      .def_property_readonly("fontMasters", [](const H<VQFont>& h) { h.get(); return List<MastersKind>{h}; })
      .def_property_readonly("instances", [](const H<VQFont>& h) { h.get(); return List<InstancesKind>{h}; })
      .def_property_readonly("features", [](const H<VQFont>& h) { h.get(); return List<FeaturesKind>{h}; })
      .def_property_readonly("classes", [](const H<VQFont>& h) { h.get(); return List<ClassesKind>{h}; })
      .def_property_readonly("featurePrefixes", [](const H<VQFont>& h) { h.get(); return List<PrefixesKind>{h}; })
      .def_property_readonly("customParameters", [](const H<VQFont>& h) { h.get(); return List<ParamsKind<VQFont>>{h}; })
      // The selected layers of the front document's window (for the front font only).
      .def_property_readonly("selectedLayers", [](const H<VQFont>& h) {
        // The result is a fresh Python list, a snapshot that does not follow later selection
        // changes.
        VQFont* f = h.get();
        py::list out;
        const BridgeHooks& hooks = bridgeHooks();
        // The hooks may be unset, for instance without an application window, so each is tested
        // before it is called. For a font that is not the current one the list stays empty,
        // because the selection belongs to another font.
        if (hooks.selectedLayers && hooks.currentFont && hooks.currentFont() == f)
          for (VQLayer* l : hooks.selectedLayers()) out.append(wrapLayer(l, h.fontToken));
        return out;
      })
      .def_property_readonly("countOfVezozu", [](const H<VQFont>& h) { return h.get()->countOfVezozu(); })
      .def_property(
          "unitsPerEm", [](const H<VQFont>& h) { return h.get()->unitsPerEm(); },
          [](const H<VQFont>& h, int u) {
            // Checked before willChange, so a refused value leaves neither a change nor an opened
            // undo step. 0 and negative numbers fail, 1 is the smallest accepted value.
            if (u < 1 || u > VQFont::kMaxUnitsPerEm) throw py::value_error("units per em run from 1 to 65535");
            VQFont* f = h.get();
            // Has to precede the setter, so that the undo manager is prepared when the model
            // registers the change.
            willChange(f->undoManager());
            f->setUnitsPerEm(u);
          })
      .def("customValueForKey_", [](const H<VQFont>& h, const std::string& key) { return toPython(h.get()->customValueForKey(qstr(key))); })
      .def("undoManager", [](const H<VQFont>& h) { return undoRefOf(h.get()->undoManager()); })
      .def("__repr__", [](const H<VQFont>& h) {
        return h.alive() ? "<VQFont \"" + h.ptr->familyName().toStdString() + "\">" : std::string("<VQFont (closed)>");
      });
  // Font fields use stringProp, intProp and boolProp. The masters, instances and features below
  // use the dict helpers instead, since the model keeps no history of their values.
  stringProp<VQFont>(font, "familyName", &VQFont::familyName, &VQFont::setFamilyName);
  stringProp<VQFont>(font, "copyright", &VQFont::copyright, &VQFont::setCopyright);
  stringProp<VQFont>(font, "designer", &VQFont::designer, &VQFont::setDesigner);
  stringProp<VQFont>(font, "designerURL", &VQFont::designerURL, &VQFont::setDesignerURL);
  stringProp<VQFont>(font, "manufacturer", &VQFont::manufacturer, &VQFont::setManufacturer);
  stringProp<VQFont>(font, "manufacturerURL", &VQFont::manufacturerURL, &VQFont::setManufacturerURL);
  stringProp<VQFont>(font, "note", &VQFont::note, &VQFont::setNote);
  intProp<VQFont>(font, "versionMajor", &VQFont::versionMajor, &VQFont::setVersionMajor);
  intProp<VQFont>(font, "versionMinor", &VQFont::versionMinor, &VQFont::setVersionMinor);
  boolProp<VQFont>(font, "disablesAutomaticAlignment", &VQFont::disablesAutomaticAlignment, &VQFont::setDisablesAutomaticAlignment);
  boolProp<VQFont>(font, "disablesNiceNames", &VQFont::disablesNiceNames, &VQFont::setDisablesNiceNames);
  commonMembers(font);
  // The same list as the vezozu property above, built by a shorter route. release() gives up the
  // reference so that the caller receives it; otherwise the new object would be freed on return.
  // h.get() is called for its check of the handle, not for its result.
  fastProperty(font, "vezozu", [](H<VQFont>& h) { h.get(); return newInstance(List<VezozuKind>{h}).release().ptr(); });

  // --- Masters ---
  py::class_<H<VQFontMaster>> master(m, "VQFontMaster");
  // A master made by a script belongs to its handle and has no font at first. Putting it into a
  // font's masters list passes the object to the font.
  master.def(py::init([] { return H<VQFontMaster>(std::make_unique<VQFontMaster>()); }))
      .def_property_readonly("id", [](const H<VQFontMaster>& h) { return str(h.get()->id()); })
      .def_property_readonly("customParameters", [](const H<VQFontMaster>& h) { h.get(); return List<ParamsKind<VQFontMaster>>{h}; })
      .def_property_readonly("font", [](const H<VQFontMaster>& h) { return wrapFont(h.get()->font()); })
      .def("__repr__", [](const H<VQFontMaster>& h) {
        return h.alive() ? "<VQFontMaster \"" + h.ptr->name().toStdString() + "\">" : std::string("<VQFontMaster (deleted)>");
      });
  dictString<VQFontMaster>(master, "name", &VQFontMaster::name, &VQFontMaster::setName);
  dictNumber<VQFontMaster>(master, "ascender", &VQFontMaster::ascender, &VQFontMaster::setAscender);
  dictNumber<VQFontMaster>(master, "descender", &VQFontMaster::descender, &VQFontMaster::setDescender);
  dictNumber<VQFontMaster>(master, "capHeight", &VQFontMaster::capHeight, &VQFontMaster::setCapHeight);
  dictNumber<VQFontMaster>(master, "xHeight", &VQFontMaster::xHeight, &VQFontMaster::setXHeight);
  dictNumber<VQFontMaster>(master, "italicAngle", &VQFontMaster::italicAngle, &VQFontMaster::setItalicAngle);
  dictNumber<VQFontMaster>(master, "weightValue", &VQFontMaster::weightValue, &VQFontMaster::setWeightValue);
  dictNumber<VQFontMaster>(master, "widthValue", &VQFontMaster::widthValue, &VQFontMaster::setWidthValue);
  dictCommon(master);

  // --- Instances ---
  py::class_<H<VQInstance>> instance(m, "VQInstance");
  // Weight and width have no accessors of their own here; they are slots 0 and 1 of the
  // interpolation values. Setting widthValue to 75 calls setInterpolationValue(1, 75). Swapping
  // the indexes would exchange the two without any error.
  instance.def(py::init([] { return H<VQInstance>(std::make_unique<VQInstance>()); }))
      .def_property_readonly("customParameters", [](const H<VQInstance>& h) { h.get(); return List<ParamsKind<VQInstance>>{h}; })
      .def_property_readonly("font", [](const H<VQInstance>& h) { return wrapFont(h.get()->font()); })
      .def_property(
          "weightValue", [](const H<VQInstance>& h) { return h.get()->interpolationValue(0); },
          [](const H<VQInstance>& h, double v) { dictChange(h, [&](VQInstance* o) { o->setInterpolationValue(0, v); }); })
      .def_property(
          "widthValue", [](const H<VQInstance>& h) { return h.get()->interpolationValue(1); },
          [](const H<VQInstance>& h, double v) { dictChange(h, [&](VQInstance* o) { o->setInterpolationValue(1, v); }); })
      .def("__repr__", [](const H<VQInstance>& h) {
        return h.alive() ? "<VQInstance \"" + h.ptr->name().toStdString() + "\">" : std::string("<VQInstance (deleted)>");
      });
  dictString<VQInstance>(instance, "name", &VQInstance::name, &VQInstance::setName);
  dictBool<VQInstance>(instance, "exports", &VQInstance::exports, &VQInstance::setExports);
  // A second name for exports with the same accessors, so writing either one changes both. On
  // features the same word means something else: there it is the inverse of disabled.
  dictBool<VQInstance>(instance, "active", &VQInstance::exports, &VQInstance::setExports);
  // dictKey takes a key instead of a getter and setter pair. The first string is the Python
  // attribute, the second the key in the stored data.
  dictKey<VQInstance>(instance, "weightClass", "weightClass");
  dictKey<VQInstance>(instance, "widthClass", "widthClass");
  dictKey<VQInstance>(instance, "isBold", "isBold");
  dictKey<VQInstance>(instance, "isItalic", "isItalic");
  dictCommon(instance);

  // --- Features, classes, feature prefixes ---
  auto featureInit = [](auto made, const std::optional<std::string>& name, const std::optional<std::string>& code) {
    // None leaves what the constructor set, while an empty string is written as a value. The
    // setters are called without any undo recording, because the new object is not part of a font
    // yet.
    if (name) made->setName(qstr(*name));
    if (code) made->setCode(qstr(*code));
    return made;
  };
  py::class_<H<VQFeature>> feature(m, "VQFeature");
  feature.def(py::init([featureInit](const std::optional<std::string>& name, const std::optional<std::string>& code) {
    return H<VQFeature>(featureInit(std::make_unique<VQFeature>(), name, code));
  }), py::arg("name") = py::none(), py::arg("code") = py::none());
  featureMembers(feature);
  // Needs both class objects, so it cannot move above the point where the feature class is
  // created.
  bindValueMembers(master, feature);
  py::class_<H<VQClass>> klass(m, "VQClass");
  klass.def(py::init([featureInit](const std::optional<std::string>& name, const std::optional<std::string>& code) {
    return H<VQClass>(featureInit(std::make_unique<VQClass>(), name, code));
  }), py::arg("name") = py::none(), py::arg("code") = py::none());
  featureMembers(klass);
  py::class_<H<VQFeaturePrefix>> prefix(m, "VQFeaturePrefix");
  prefix.def(py::init([featureInit](const std::optional<std::string>& name, const std::optional<std::string>& code) {
    return H<VQFeaturePrefix>(featureInit(std::make_unique<VQFeaturePrefix>(), name, code));
  }), py::arg("name") = py::none(), py::arg("code") = py::none());
  featureMembers(prefix);

  // --- Custom parameters ---
  py::class_<H<VQCustomParameter>> param(m, "VQCustomParameter");
  // The name may be left empty here, but ParamsKind::check refuses such a parameter when it is
  // added to a list, so it has to be named before that.
  param.def(py::init([](const std::string& name, const py::object& value) {
         return H<VQCustomParameter>(std::make_unique<VQCustomParameter>(qstr(name), fromPython(value)));
       }), py::arg("name") = std::string(), py::arg("value") = py::none())
      .def_property(
          "value", [](const H<VQCustomParameter>& h) { return toPython(h.get()->customValue()); },
          [](const H<VQCustomParameter>& h, const py::object& v) {
            // Converted before dictChange begins. If the Python value cannot be converted, the
            // exception leaves the parameter and the undo history as they were.
            const QVariant value = fromPython(v);
            dictChange(h, [&](VQCustomParameter* o) { o->setCustomValue(value); });
          })
      .def("__repr__", [](const H<VQCustomParameter>& h) {
        // The value is shown by Python's own repr, so text and numbers stay distinguishable: 3
        // prints as 3, the string prints as '3'.
        return h.alive() ? "<VQCustomParameter " + h.ptr->name().toStdString() + ": " +
                               std::string(py::repr(toPython(h.ptr->customValue()))) + ">"
                         : std::string("<VQCustomParameter (deleted)>");
      });
  dictString<VQCustomParameter>(param, "name", &VQCustomParameter::name, &VQCustomParameter::setName);
  dictKey<VQCustomParameter>(param, "disabled", "disabled");
  dictCommon(param);
}

}  // namespace morvane::python::bridge
