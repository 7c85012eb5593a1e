// The bridge's share of what a layer holds besides outlines: hints, guides, annotations and the
// background image. The model records changes of hints itself; of guides, annotations and the
// image, and of the layer's lists of them, it keeps no history, so the bridge records those on the
// layer's undo manager.
#include <pybind11/stl.h>

#include <climits>

#include "app/python/MorvaneBridgeList.h"
#include "app/python/MorvaneBridgeObjects.h"
#include "app/python/MorvaneBridgeProps.h"

namespace morvane::python::bridge {

namespace {
// Returns a borrowed pointer; the vector keeps ownership. An index at or past the end gives
// nullptr instead of undefined access: with 3 items, i = 2 is the last one found and i = 3 gives
// nullptr.
template <class T>
T* atOf(const std::vector<std::unique_ptr<T>>& v, size_t i) { return i < v.size() ? v[i].get() : nullptr; }

// A layer's hints, guides and annotations: appended by the model, inserted by the bridge.
template <class T, const std::vector<std::unique_ptr<T>>& (VQLayer::*All)() const, void (VQLayer::*Add)(std::unique_ptr<T>),
          std::unique_ptr<T> (VQLayer::*Remove)(size_t)>
struct LayerItemsKind {
  using Owner = VQLayer;
  using Item = T;
  // False for hints as well as for guides and annotations: the model records a hint's own changes,
  // but not its entering or leaving the layer's list.
  static constexpr bool modelUndo = false;
  static size_t size(VQLayer* l) { return (l->*All)().size(); }
  // The pointer stays the layer's and lasts only as long as the item does; nullptr means the index
  // is past the end.
  static T* at(VQLayer* l, size_t i) { return atOf((l->*All)(), i); }
  // Empty because none of these three kinds puts a condition on what may join a layer.
  static void check(VQLayer*, T*) {}
  // Add can put an item only at the end, so reaching place i also needs Remove. The size passed
  // along is the count before x joins.
  static void insert(VQLayer* l, size_t i, std::unique_ptr<T> x) { insertByAppending(l, i, std::move(x), size(l), Add, Remove); }
  // Ownership passes from the layer to the caller, who must keep the item or let it die.
  static std::unique_ptr<T> take(VQLayer* l, size_t i) { return (l->*Remove)(i); }
  static VQUndoManager* undoManager(VQLayer* l) { return l->undoManager(); }
};
struct HintsKind : LayerItemsKind<VQHint, &VQLayer::hints, &VQLayer::addHint, &VQLayer::removeHintAtIndex> {
  static constexpr const char* itemName = "hint";
};
struct GuidesKind : LayerItemsKind<VQGuideLine, &VQLayer::guideLines, &VQLayer::addGuideLine, &VQLayer::removeGuideLineAtIndex> {
  static constexpr const char* itemName = "guide";
};
struct AnnotationsKind
    : LayerItemsKind<VQAnnotation, &VQLayer::annotations, &VQLayer::addAnnotation, &VQLayer::removeAnnotationAtIndex> {
  static constexpr const char* itemName = "annotation";
};

// A node's place in its layer, "{path, node}" as hints keep it; (path, node) in Python. Index
// paths of one number name the phantom points.
py::object indexPathTo(const QString& text) {
  // An empty text is an end that is not set, which Python sees as None.
  if (text.isEmpty()) return py::none();
  QString s = text;
  s.remove('{').remove('}');
  py::list out;
  // "{3, 5}" loses its braces, splits into "3" and " 5", and the trimmed parts become the tuple
  // (3, 5). "{2}" becomes (2,).
  for (const QString& part : s.split(',')) {
    bool ok = false;
    const long v = part.trimmed().toLong(&ok);
    // The first part that is not a number ends the parse, and the whole unaltered text is returned
    // as a string. Callers must therefore check that they got a tuple before they index it.
    if (!ok) return str(text);  // a ghost's "up" or "down"
    out.append(v);
  }
  return py::tuple(out);
}

// The inverse of indexPathTo: None gives an empty text, "up" and "down" pass as they are, (3, 5)
// becomes "{3, 5}" and (2,) becomes "{2}". It checks only the form; whether such a path or node
// exists in the layer is not looked up.
QString indexPathFrom(const py::handle& v) {
  if (v.is_none()) return {};
  // Strings are tested before sequences because a Python string is a sequence too, and "up" would
  // otherwise be read letter by letter and refused.
  if (py::isinstance<py::str>(v)) {
    const QString s = qstr(v.cast<std::string>());
    if (s != QLatin1String("up") && s != QLatin1String("down"))
      throw py::value_error("a hint's end is a node's (path, node) index, \"up\" or \"down\"");
    return s;
  }
  if (!py::isinstance<py::sequence>(v)) throw py::type_error("a hint's end is a node's (path, node) index");
  std::vector<long> parts;
  for (auto x : py::reinterpret_borrow<py::sequence>(v)) {
    // Each element has to be a Python int, so 1.5 is refused rather than cut to 1.
    if (!py::isinstance<py::int_>(x)) throw py::type_error("a hint's end is a node's (path, node) index");
    const long n = x.cast<long>();
    // The upper limit keeps indices within int even where long is wider.
    if (n < 0 || n > INT_MAX) throw py::value_error("an index is not negative");
    parts.push_back(n);
  }
  if (parts.empty() || parts.size() > 2) throw py::value_error("a hint's end has one or two numbers");
  QString s = "{" + QString::number(parts[0]);
  if (parts.size() == 2) s += ", " + QString::number(parts[1]);
  return s + "}";
}

// The node an index path names in the hint's layer, or None.
py::object nodeAt(const H<VQHint>& h, const QString& indexPath) {
  const VQHint* hint = h.get();
  VQLayer* layer = hint->parent();
  py::object place = indexPathTo(indexPath);
  // Ends that name no single node stop here: an unset end, "up" or "down", and a path of one
  // number. The later reads of elements 0 and 1 rely on this check.
  if (!layer || !py::isinstance<py::tuple>(place) || py::len(place) != 2) return py::none();
  const auto pathIndex = place.cast<py::tuple>()[0].cast<size_t>(), nodeIndex = place.cast<py::tuple>()[1].cast<size_t>();
  VQPath* path = layer->pathAtIndex(pathIndex);
  // A hint can hold indices that the layer's outlines no longer reach; such an end reads as None
  // instead of raising.
  if (!path || nodeIndex >= path->countOfNodes()) return py::none();
  H<VQNode> n;
  n.ptr = path->nodes()[nodeIndex].get();
  n.fontToken = h.fontToken;
  // The node is tied to its path by pointer, by the path's token and by its index there, while the
  // font token is carried over from the hint.
  n.nodePath = path;
  n.token = tokenFor(keyOf(path));
  n.hint = nodeIndex;
  return py::cast(std::move(n));
}

// The index path of a node of the hint's layer; a node elsewhere is refused.
QString indexPathOfNode(const VQHint* hint, const py::handle& v) {
  if (v.is_none()) return {};
  const VQNode* node = v.cast<const H<VQNode>&>().get();
  const VQLayer* layer = hint->parent();
  const VQPath* path = node->parent();
  // Finds the path by identity, not by equal content, walking the layer's paths in order. A hint
  // without a layer, a node without a path and a path of another layer all end as -1, which is
  // refused below. The cost grows with the number of paths.
  const long pathIndex = [&]() -> long {
    if (!layer || !path) return -1;
    for (size_t i = 0; i < layer->countOfPaths(); ++i)
      if (layer->pathAtIndex(i) == path) return long(i);
    return -1;
  }();
  if (pathIndex < 0) throw py::value_error("the node is not in the hint's layer");
  return "{" + QString::number(pathIndex) + ", " + QString::number(path->indexOfNode(node)) + "}";
}

// The values the type setter accepts. A new hint type must be added here before Python can assign
// it.
constexpr int kHintTypes[] = {VQHint::Stem,    VQHint::TopGhost,      VQHint::BottomGhost, VQHint::TTAnchor,
                              VQHint::TTStem,  VQHint::TTAlign,       VQHint::TTInterpolate, VQHint::TTDiagonal,
                              VQHint::TTDelta, VQHint::Tag,           VQHint::Corner,      VQHint::Cap};

// Gives None both for an object with no parent and for one whose parent is not a layer, since
// dynamic_cast yields null in either case.
template <class T>
py::object parentLayer(const H<T>& h, VQModelObject* parent) {
  auto* layer = dynamic_cast<VQLayer*>(parent);
  return layer ? py::cast(H<VQLayer>(layer, h.fontToken)) : py::object(py::none());
}

// Position, x and y of an object whose position is a dictionary value.
template <class T>
void positionMembers(py::class_<H<T>>& c) {
  // All three setters go through this one lambda, so a change of x or y is one whole-position
  // change. Setting x to 10 on an object at (3, 7) writes (10, 7). The property lambdas hold it by
  // copy because they outlive this function.
  auto set = [](const H<T>& h, QPointF p) { dictChange(h, [&](T* o) { o->setPosition(p); }); };
  c.def_property(
       "position", [](const H<T>& h) { return pointTo(h.get()->position()); },
       [set](const H<T>& h, const py::object& p) { set(h, pointFrom(p)); })
      .def_property(
          "x", [](const H<T>& h) { return h.get()->position().x(); },
          [set](const H<T>& h, double x) {
            // NaN and the infinities are valid Python floats, so they have to be stopped here
            // before they reach the stored position.
            if (!std::isfinite(x)) throw py::value_error("a position must be finite");
            set(h, QPointF(x, h.get()->position().y()));
          })
      .def_property(
          "y", [](const H<T>& h) { return h.get()->position().y(); },
          [set](const H<T>& h, double y) {
            if (!std::isfinite(y)) throw py::value_error("a position must be finite");
            set(h, QPointF(h.get()->position().x(), y));
          });
}

// A flag the model keeps as 1 or absent.
template <class T>
void flagKey(py::class_<H<T>>& c, const char* name, const char* key) {
  // Setting false writes an invalid QVariant rather than 0, and toBool() of a missing value is
  // false, so the getter agrees. The lambdas keep the key pointer itself, not a copy of the text,
  // so key must be a string literal or live as long as the module.
  c.def_property(
      name, [key](const H<T>& h) { return h.get()->value(QString::fromLatin1(key)).toBool(); },
      [key](const H<T>& h, bool v) { dictChange(h, [&](T* o) { o->setValue(QString::fromLatin1(key), v ? 1 : QVariant()); }); });
}

// T has to be named at the call, as in reprOf<VQHint>: only then can a lambda convert to the
// std::function parameter instead of failing deduction. cls is kept as a pointer and must be a
// literal.
template <class T>
void reprOf(py::class_<H<T>>& c, const char* cls, std::function<std::string(const T*)> describe) {
  c.def("__repr__", [cls, describe](const H<T>& h) {
    // alive() is asked before the raw pointer is used, so printing a deleted object in a Python
    // console gives "(deleted)" and describe never sees a dangling pointer.
    return h.alive() ? "<" + std::string(cls) + " " + describe(h.ptr) + ">" : "<" + std::string(cls) + " (deleted)>";
  });
}

// Ten significant digits without trailing zeros: 100.0 prints as "100" and 0.1 + 0.2 as "0.3".
std::string number(double v) { return QString::number(v, 'g', 10).toStdString(); }

// Sets a layer's background image with undo; the old image stays in the history so that undo
// puts back the same object.
void setBackgroundImage(VQLayer* l, const TokenPtr& layerToken, std::unique_ptr<VQBackgroundImage> image) {
  // Undo calls this same function with the old image, which takes the current one out and
  // registers it in turn; that is how redo comes about. A null image removes the background.
  VQUndoManager* um = l->undoManager();
  willChange(um);
  // The model hands an image over only by replacing it: take the old one out of its field.
  auto old = std::make_shared<std::unique_ptr<VQBackgroundImage>>();
  // After the swap the layer's field is empty, so the setter below has no old image to destroy.
  // Calling the setter first would lose the object that undo needs.
  l->backgroundImage_.swap(*old);
  l->setBackgroundImage(std::move(image));
  // Without an undo manager, or with registration switched off, nothing else holds the old image
  // and it is destroyed when this function returns.
  if (um && um->isUndoRegistrationEnabled())
    registerUndo(um, layerToken, [l, layerToken, old] { setBackgroundImage(l, layerToken, std::move(*old)); });
}

// Callers must first make sure that the layer has a background image; a missing one is not turned
// into None here.
H<VQBackgroundImage> imageHandle(VQLayer* l, const TokenPtr& font) {
  H<VQBackgroundImage> h;
  h.ptr = l->backgroundImage();
  h.joinedLayer(l, font);
  return h;
}
}  // namespace

// Registers the list and object classes that the getters of bindLayerItemMembers return. pybind11
// cannot convert a value of an unregistered class, so this has to run before a script reads those
// members.
void bindLayerItems(py::module_& m) {
  ListOps<HintsKind>::bind(m, "HintList");
  ListOps<GuidesKind>::bind(m, "GuideList");
  ListOps<AnnotationsKind>::bind(m, "AnnotationList");

  // --- Hints ---
  py::class_<H<VQHint>> hint(m, "VQHint");
  // The new hint belongs to no layer yet, so its values are set on it directly and not through
  // dictChange. With no arguments it is a vertical stem.
  hint.def(py::init([](int type, bool horizontal) {
        auto made = std::make_unique<VQHint>();
        made->setType(type);
        made->setHorizontal(horizontal);
        return H<VQHint>(std::move(made));
      }), py::arg("type") = int(VQHint::Stem), py::arg("horizontal") = false)
      .def_property(
          "type", [](const H<VQHint>& h) { return h.get()->type(); },
          [](const H<VQHint>& h, int t) {
            // The types are looked up in a list, so an integer that lies between two valid values
            // but is not itself listed is refused.
            if (std::find(std::begin(kHintTypes), std::end(kHintTypes), t) == std::end(kHintTypes))
              throw py::value_error("not a hint type");
            dictChange(h, [&](VQHint* o) { o->setType(t); });
          })
      .def_property(
          "horizontal", [](const H<VQHint>& h) { return h.get()->horizontal(); },
          [](const H<VQHint>& h, bool v) { dictChange(h, [&](VQHint* o) { o->setHorizontal(v); }); })
      .def_property(
          "origin", [](const H<VQHint>& h) { return indexPathTo(h.get()->origin()); },
          [](const H<VQHint>& h, const py::object& v) {
            // The value is converted before dictChange is entered, so a malformed end raises while
            // the hint is still unchanged. The other end setters keep the same order.
            const QString p = indexPathFrom(v);
            dictChange(h, [&](VQHint* o) { o->setOrigin(p); });
          })
      .def_property(
          "target", [](const H<VQHint>& h) { return indexPathTo(h.get()->target()); },
          [](const H<VQHint>& h, const py::object& v) {
            const QString p = indexPathFrom(v);
            dictChange(h, [&](VQHint* o) { o->setTarget(p); });
          })
      .def_property(
          "originNode", [](const H<VQHint>& h) { return nodeAt(h, h.get()->origin()); },
          [](const H<VQHint>& h, const py::object& v) {
            // Only the node's present (path, node) place is stored, not a link to the node itself.
            // Reading originNode later goes back through that place.
            const QString p = indexPathOfNode(h.get(), v);
            dictChange(h, [&](VQHint* o) { o->setOrigin(p); });
          })
      .def_property(
          "targetNode", [](const H<VQHint>& h) { return nodeAt(h, h.get()->target()); },
          [](const H<VQHint>& h, const py::object& v) {
            const QString p = indexPathOfNode(h.get(), v);
            dictChange(h, [&](VQHint* o) { o->setTarget(p); });
          })
      .def_property(
          "width", [](const H<VQHint>& h) -> py::object {
            // Reads the raw value so that a width that was never set shows as None and stays
            // distinct from a width of 0.0.
            const QVariant w = h.get()->value(QStringLiteral("width"));
            return w.isValid() ? py::object(py::float_(w.toDouble())) : py::object(py::none());
          },
          [](const H<VQHint>& h, const std::optional<double>& w) {
            if (w && !std::isfinite(*w)) throw py::value_error("the width must be finite");
            // None writes an invalid QVariant, which the getter above reads back as None.
            dictChange(h, [&](VQHint* o) { o->setValue(QStringLiteral("width"), w ? QVariant(*w) : QVariant()); });
          })
      .def_property_readonly("isPostScript", [](const H<VQHint>& h) { return h.get()->isPostScript(); })
      .def_property_readonly("parent", [](const H<VQHint>& h) { return parentLayer(h, h.get()->parent()); })
      .def("copy", [](const H<VQHint>& h) { return H<VQHint>(h.get()->copy()); });
  dictString<VQHint>(hint, "name", &VQHint::name, &VQHint::setName);
  reprOf<VQHint>(hint, "VQHint", [](const VQHint* o) {
    return VQHint::typeName(o->type()).toStdString() + (o->horizontal() ? " horizontal" : " vertical");
  });
  commonMembers(hint);

  // --- Guides ---
  py::class_<H<VQGuideLine>> guide(m, "VQGuideLine");
  guide.def(py::init([](const py::object& position, double angle) {
         // Checked before the guide is made, so a bad angle leaves nothing behind.
         if (!std::isfinite(angle)) throw py::value_error("the angle must be finite");
         auto made = std::make_unique<VQGuideLine>();
         // None leaves the position as the model's own constructor set it.
         if (!position.is_none()) made->setPosition(pointFrom(position));
         made->setAngle(angle);
         return H<VQGuideLine>(std::move(made));
       }), py::arg("position") = py::none(), py::arg("angle") = 0.0)
      .def_property(
          "angle", [](const H<VQGuideLine>& h) { return h.get()->angle(); },
          [](const H<VQGuideLine>& h, double a) {
            if (!std::isfinite(a)) throw py::value_error("the angle must be finite");
            dictChange(h, [&](VQGuideLine* o) { o->setAngle(a); });
          })
      .def_property(
          "showMeasurement", [](const H<VQGuideLine>& h) { return h.get()->showMeasurement(); },
          [](const H<VQGuideLine>& h, bool v) { dictChange(h, [&](VQGuideLine* o) { o->setShowMeasurement(v); }); })
      .def_property_readonly("parent", [](const H<VQGuideLine>& h) { return parentLayer(h, h.get()->parent()); });
  positionMembers(guide);
  flagKey(guide, "locked", "locked");
  reprOf<VQGuideLine>(guide, "VQGuideLine", [](const VQGuideLine* o) {
    // A guide at (100, 200) with an angle of 45 prints as "100 200 angle 45".
    return number(o->position().x()) + " " + number(o->position().y()) + " angle " + number(o->angle());
  });
  dictCommon(guide);

  // --- Annotations ---
  py::class_<H<VQAnnotation>> annotation(m, "VQAnnotation");
  // Shared by the constructor and the type setter. It accepts the whole range from Text to Minus,
  // so it relies on the enum having no gaps and on those two staying its first and last values. It
  // returns its argument so that it can be used inside a call.
  auto annotationType = [](int t) {
    if (t < VQAnnotation::Text || t > VQAnnotation::Minus) throw py::value_error("not an annotation type");
    return t;
  };
  annotation.def(py::init([annotationType](int type, const py::object& position, const std::optional<std::string>& text) {
              auto made = std::make_unique<VQAnnotation>();
              made->setType(annotationType(type));
              if (!position.is_none()) made->setPosition(pointFrom(position));
              if (text) made->setText(qstr(*text));
              return H<VQAnnotation>(std::move(made));
            }), py::arg("type") = int(VQAnnotation::Text), py::arg("position") = py::none(), py::arg("text") = py::none())
      .def_property(
          "type", [](const H<VQAnnotation>& h) { return h.get()->type(); },
          [annotationType](const H<VQAnnotation>& h, int t) {
            // Called only for its exception; the returned value is the same t.
            annotationType(t);
            dictChange(h, [&](VQAnnotation* o) { o->setType(t); });
          })
      .def_property(
          "angle", [](const H<VQAnnotation>& h) { return h.get()->angle(); },
          [](const H<VQAnnotation>& h, double a) {
            if (!std::isfinite(a)) throw py::value_error("the angle must be finite");
            // An angle of zero is stored as no value at all, so only rotated annotations carry the
            // key: 45 is written as 45, and 0 takes the entry away.
            dictChange(h, [&](VQAnnotation* o) { o->setValue(QStringLiteral("angle"), a == 0 ? QVariant() : QVariant(a)); });
          })
      .def_property(
          "width", [](const H<VQAnnotation>& h) { return h.get()->width(); },
          [](const H<VQAnnotation>& h, double w) {
            // Both tests are needed: NaN < 0 is false, so the comparison alone would let NaN
            // through. Zero is allowed and is stored as a value, unlike a zero angle.
            if (!std::isfinite(w) || w < 0) throw py::value_error("the width is a number not below zero");
            dictChange(h, [&](VQAnnotation* o) { o->setValue(QStringLiteral("width"), w); });
          })
      .def_property_readonly("parent", [](const H<VQAnnotation>& h) { return parentLayer(h, h.get()->parent()); });
  dictString<VQAnnotation>(annotation, "text", &VQAnnotation::text, &VQAnnotation::setText);
  positionMembers(annotation);
  reprOf<VQAnnotation>(annotation, "VQAnnotation", [](const VQAnnotation* o) {
    return std::to_string(o->type()) + " " + number(o->position().x()) + " " + number(o->position().y());
  });
  dictCommon(annotation);

  // --- Background image ---
  py::class_<H<VQBackgroundImage>> image(m, "VQBackgroundImage");
  image.def(py::init([](const std::optional<std::string>& path) {
         auto made = std::make_unique<VQBackgroundImage>();
         // The path is handed to the image only when given; no path is needed to make one.
         if (path) made->setImagePath(qstr(*path));
         return H<VQBackgroundImage>(std::move(made));
       }), py::arg("path") = py::none())
      .def_property(
          "crop", [](const H<VQBackgroundImage>& h) {
            const QRectF r = h.get()->crop();
            return py::make_tuple(r.x(), r.y(), r.width(), r.height());
          },
          [](const H<VQBackgroundImage>& h, const std::vector<double>& v) {
            // pybind11 accepts a sequence of any length for the vector, so the count has to be
            // checked before v[2] and v[3] are read.
            if (v.size() != 4) throw py::value_error("a crop is (x, y, width, height)");
            for (double x : v)
              if (!std::isfinite(x)) throw py::value_error("a crop must be finite");
            // Only the size is limited; x and y may be negative.
            if (v[2] < 0 || v[3] < 0) throw py::value_error("a crop's width and height are not below zero");
            dictChange(h, [&](VQBackgroundImage* o) { o->setCrop(QRectF(v[0], v[1], v[2], v[3])); });
          })
      .def_property(
          "transform", [](const H<VQBackgroundImage>& h) {
            const VQTransform t = h.get()->transformStruct();
            // The setter fills the struct by position in this same order, so a tuple read here can
            // be assigned back unchanged. In (1, 0, 0, 1, 50, -20) the last two numbers are tX and
            // tY.
            return py::make_tuple(t.m11, t.m12, t.m21, t.m22, t.tX, t.tY);
          },
          [](const H<VQBackgroundImage>& h, const std::vector<double>& v) {
            // Exactly six, for the same reason as with the crop: the elements are read by fixed
            // index below.
            if (v.size() != 6) throw py::value_error("a transformation has six numbers");
            for (double x : v)
              if (!std::isfinite(x)) throw py::value_error("a transformation must be finite");
            dictChange(h, [&](VQBackgroundImage* o) { o->setTransformStruct({v[0], v[1], v[2], v[3], v[4], v[5]}); });
          })
      .def_property_readonly("parent", [](const H<VQBackgroundImage>& h) -> py::object {
        h.get();
        // The layer is taken from the handle's owner and not from the image, so joinedLayer must
        // have been called once a layer holds the image. One still owned from Python has no
        // parent.
        return h.owned() ? py::object(py::none()) : parentLayer(h, h.owner);
      });
  dictString<VQBackgroundImage>(image, "imagePath", &VQBackgroundImage::imagePath, &VQBackgroundImage::setImagePath);
  flagKey(image, "locked", "locked");
  reprOf<VQBackgroundImage>(image, "VQBackgroundImage", [](const VQBackgroundImage* o) { return "\"" + o->imagePath().toStdString() + "\""; });
  dictCommon(image);
}

// The layer's members for what this unit binds.
void bindLayerItemMembers(py::class_<H<VQLayer>>& layer) {
  // The lists are built from the layer's handle alone; no items are copied here. guides and
  // guideLines are two names for the same list.
  layer.def_property_readonly("hints", [](const H<VQLayer>& h) { h.get(); return List<HintsKind>{h}; })
      .def_property_readonly("guideLines", [](const H<VQLayer>& h) { h.get(); return List<GuidesKind>{h}; })
      .def_property_readonly("guides", [](const H<VQLayer>& h) { h.get(); return List<GuidesKind>{h}; })
      .def_property_readonly("annotations", [](const H<VQLayer>& h) { h.get(); return List<AnnotationsKind>{h}; })
      .def_property(
          "backgroundImage", [](const H<VQLayer>& h) -> py::object {
            VQLayer* l = h.get();
            // The test comes first because imageHandle expects an image to be there.
            return l->backgroundImage() ? py::cast(imageHandle(l, h.fontToken)) : py::object(py::none());
          },
          [](const H<VQLayer>& h, const py::object& v) {
            VQLayer* l = h.get();
            if (v.is_none()) {
              // Clearing a layer that has no image does nothing, so no empty step enters the undo
              // history.
              if (l->backgroundImage()) setBackgroundImage(l, h.token, nullptr);
              return;
            }
            if (!py::isinstance<H<VQBackgroundImage>>(v)) throw py::type_error("a background image is a VQBackgroundImage");
            // Taken by reference, so that take and joinedLayer act on the very object the script
            // holds and not on a copy.
            auto& image = v.cast<H<VQBackgroundImage>&>();
            // Assigning a layer's own image back to it ends here, before take is asked for an
            // object the layer already owns. alive() is tested as well because a deleted image's
            // address may have been reused for the present one.
            if (image.ptr == l->backgroundImage() && image.alive()) return;
            // Taking comes before the layer is touched: if it throws, the old background stays in
            // place and nothing is registered for undo.
            std::unique_ptr<VQBackgroundImage> made = image.take("background image");
            setBackgroundImage(l, h.token, std::move(made));
            // Done last, once the layer holds the image, so the script's variable goes on naming
            // the same object, now as part of the layer.
            image.joinedLayer(l, h.fontToken);
          });
}

}  // namespace morvane::python::bridge
