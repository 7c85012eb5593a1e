#pragma once
// The font model: font, masters, instances, vezozu, layers and what a layer holds.
//
// Ownership runs downwards (containers own their children through unique_ptr); every child links
// to its container with a plain pointer. Objects announce changes by key to observers; while the
// owning font has interface updates disabled, announcements are gathered and delivered, once per
// object and key, when updates are enabled again.
//
// Nodes are by far the most numerous objects (a CJK font holds millions), so VQNode carries no
// observer list and no user-data map unless it needs one.
#include "core/model/VQGatheredChanges.h"
#include "core/model/VQOrderedMap.h"
#include "core/model/VQUndoManager.h"
#include "platform/Error.h"

#include <QHash>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class VQFont;
class VQFontMaster;
class VQInstance;
class VQGlyph;
class VQLayer;
class VQPath;
class VQNode;
class VQComponent;
class VQAnchor;
class VQHint;
class VQGuideLine;
class VQBackgroundImage;
class VQAnnotation;
class VQGlyphInfo;
class VADuvivoVeze;
class QPainterPath;
struct VQLayerPathCache;
struct VQTempFontState;
struct VQGlyphIndexes;
struct VQPathSegment;
namespace fonttools {
class TTFont;
}

// Value that stands for "no value" (kerning lookups, unset positions): 2^63 as a double.
inline constexpr double VQNoValue = 9223372036854775808.0;

enum VQNodeType : uint8_t { LINE = 1, CURVE = 35, QCURVE = 36, OFFCURVE = 65 };
enum VQNodeConnection : uint8_t { SHARP = 0, SMOOTH = 100 };

// One selectable element of a layer, compared by identity.
struct VQElement {
  enum Kind : uint8_t { Node, Anchor, Component, Hint, GuideLine, Annotation };
  void* object = nullptr;
  Kind kind = Node;
  VQElement() = default;
  VQElement(VQNode* n) : object(n), kind(Node) {}
  VQElement(VQAnchor* a) : object(a), kind(Anchor) {}
  VQElement(VQComponent* c) : object(c), kind(Component) {}
  VQElement(VQHint* h) : object(h), kind(Hint) {}
  VQElement(VQGuideLine* g) : object(g), kind(GuideLine) {}
  VQElement(VQAnnotation* a) : object(a), kind(Annotation) {}
  VQNode* node() const { return kind == Node ? static_cast<VQNode*>(object) : nullptr; }
  VQAnchor* anchor() const { return kind == Anchor ? static_cast<VQAnchor*>(object) : nullptr; }
  VQComponent* component() const { return kind == Component ? static_cast<VQComponent*>(object) : nullptr; }
  VQHint* hint() const { return kind == Hint ? static_cast<VQHint*>(object) : nullptr; }
  VQGuideLine* guideLine() const { return kind == GuideLine ? static_cast<VQGuideLine*>(object) : nullptr; }
  VQAnnotation* annotation() const { return kind == Annotation ? static_cast<VQAnnotation*>(object) : nullptr; }
  explicit operator bool() const { return object != nullptr; }
  bool operator==(const VQElement& o) const { return object == o.object; }
};

// A layer's metrics for a writing direction: eight values, in this order.
struct VQGlyphMetrics {
  double width = 0;        // advance (vertical directions: the vertical advance)
  double ascender = 0;
  double capHeight = 0;
  double descender = 0;
  double xHeight = 0;
  double italicAngle = 0;  // slant angle in degrees
  double vertWidth = 0;    // the vertical advance in every direction
  double slantCenter = 0;  // height the slant turns about (half the x-height)
  double operator[](int i) const { return (&width)[i]; }
};

// Affine transformation with the field names the model uses everywhere.
struct VQTransform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
  bool operator==(const VQTransform&) const = default;
  bool isIdentity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && tX == 0 && tY == 0; }
  QPointF map(QPointF p) const { return {m11 * p.x() + m21 * p.y() + tX, m12 * p.x() + m22 * p.y() + tY}; }
  // This transformation first, then `then` (a nested component's matrix followed by its parent's).
  VQTransform followedBy(const VQTransform& then) const {
    return {m11 * then.m11 + m12 * then.m21, m11 * then.m12 + m12 * then.m22,
            m21 * then.m11 + m22 * then.m21, m21 * then.m12 + m22 * then.m22,
            tX * then.m11 + tY * then.m21 + then.tX, tX * then.m12 + tY * then.m22 + then.tY};
  }
};

// ---------------------------------------------------------------------------------------------
// Change announcements and the shared parts of model objects.
class VQModelObject {
 public:
  using Observer = std::function<void(VQModelObject* object, const QString& key)>;

  VQModelObject() = default;
  VQModelObject(const VQModelObject&) = delete;
  VQModelObject& operator=(const VQModelObject&) = delete;
  virtual ~VQModelObject();

  // Observers hear every change of this object by key ("name", "width", "content", ...).
  int addObserver(Observer observer);
  void removeObserver(int token);

  // Announces a change now, or later when the owning font has updates disabled.
  void didChange(const QString& key);
  // Delivers to observers immediately (used when a font flushes gathered changes).
  void notifyObservers(const QString& key);
  // Told of every change at once, before it is announced or gathered: owners drop what they
  // derived from the object (drawn outlines, the compiled temporary font).
  virtual void objectDidChange(const QString& /*key*/) {}

  // The font this object belongs to, if any.
  virtual VQFont* font() const { return nullptr; }
  // The undo manager that records changes of this object (the glyph's, for glyph content).
  virtual VQUndoManager* undoManager() const;
  // Expires when this object goes: undo steps that change it hold it, so that a step whose object
  // was removed without a record is skipped, never run on freed memory.
  std::weak_ptr<void> lifeToken() const {
    if (!life_) life_ = std::make_shared<char>(0);
    return life_;
  }

  // User data: a dictionary of values that scripts and plug-ins keep with the object.
  const QVariantMap& userData() const { return userData_; }
  void setUserData(const QVariantMap& d);
  QVariant userDataForKey(const QString& key) const { return userData_.value(key); }
  void setUserData(const QVariant& value, const QString& key);  // a null value removes the key

  // Entries of the stored record that this version does not know; written back unchanged.
  const QVariantMap& unknownEntries() const { return unknown_; }
  QVariantMap& unknownEntries() { return unknown_; }

 protected:
  // Sets a field, recording the old value for undo and announcing the key. Callers pass the key
  // as QStringLiteral: its text is static, so announcing, gathering and undo copy no string.
  template <class Owner, class T>
  void setField(Owner* self, T Owner::*member, const T& value, const QString& key) {
    if (self->*member == value) return;
    if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled()) {
      T old = self->*member;
      um->registerUndo([self, member, old, key] { self->setField(self, member, old, key); }, self->lifeToken());
    }
    self->*member = value;
    didChange(key);
  }
  QVariantMap userData_;
  QVariantMap unknown_;

 private:
  struct ObserverEntry {
    int token;
    Observer fn;
  };
  std::unique_ptr<std::vector<ObserverEntry>> observers_;
  mutable std::shared_ptr<void> life_;
  int nextToken_ = 1;
  uint32_t pendingCount_ = 0;   // gathered changes of this object not yet delivered
  VQFont* queuedIn_ = nullptr;  // the font holding them
  friend class VQFont;
  friend struct VQBulkEdits;
};

// ---------------------------------------------------------------------------------------------
class VQNode {
 public:
  VQNode() = default;
  VQNode(QPointF p, uint8_t type, uint8_t connection = SHARP) : position_(p), type_(type), connection_(connection) {}
  std::unique_ptr<VQNode> copy() const;

  QPointF position() const { return position_; }
  void setPosition(QPointF p);
  uint8_t type() const { return type_; }
  void setType(uint8_t t);
  uint8_t connection() const { return connection_; }
  void setConnection(uint8_t c);
  bool isSmooth() const { return connection_ == SMOOTH; }
  // Sets the position rounded to multiples of `round` (when above zero) with neither an undo
  // record nor an announcement: for nodes of paths being built, before they join a layer.
  void setPositionFast(QPointF p, double round = 0);

  VQPath* parent() const { return parent_; }
  void setParent(VQPath* p) { parent_ = p; }
  long index() const;  // -1 without a path

  // Present only when the node has user data.
  const QVariantMap* userData() const { return userData_.get(); }
  QVariant userDataForKey(const QString& key) const;
  void setUserData(const QVariant& value, const QString& key);
  void setUserDataMap(const QVariantMap& m);

  bool isEqualTo(const VQNode& o) const;

 private:
  QPointF position_;
  VQPath* parent_ = nullptr;
  std::unique_ptr<QVariantMap> userData_;
  uint8_t type_ = LINE;
  uint8_t connection_ = SHARP;
  friend class VQPath;
};

class VQPath : public VQModelObject {
 public:
  VQPath() = default;
  std::unique_ptr<VQPath> copy() const;

  VQLayer* parent() const { return parent_; }
  void setParent(VQLayer* l) { parent_ = l; }
  VQFont* font() const override;
  VQUndoManager* undoManager() const override;

  bool closed() const { return closed_; }
  void setClosed(bool c);

  const std::vector<std::unique_ptr<VQNode>>& nodes() const { return nodes_; }
  size_t countOfNodes() const { return nodes_.size(); }
  // Closed paths wrap the index; open paths answer null out of range.
  VQNode* nodeAtIndex(long i) const;
  long indexOfNode(const VQNode* n) const;
  void addNode(std::unique_ptr<VQNode> n);
  void insertNode(std::unique_ptr<VQNode> n, size_t index);
  void removeNodeAtIndex(size_t index);  // undoable: the history keeps the node
  void reverse();
  QRectF bounds() const;  // of the node positions (control points included)

  // The path as segments (core/model/VQPathSegments.cpp): lines, cubics and quadratic runs, each
  // starting where the one before ends. A closed path starts at its last on-curve node, so the
  // first segment ends at the first on-curve node; an open path starts at its first node. A curve
  // node with one handle becomes a cubic of the same shape; an empty path gives no segments.
  std::vector<VQPathSegment> pathSegments() const;
  // Replaces the nodes by those of the segments (one undo step): interior points become handles,
  // each end an on-curve node of the segment's kind; nodes where a curve leaves in the direction it
  // arrived are smooth. A closed path drops the first start, which is the last end. Segments with
  // non-finite points, or fewer than two points, are left out.
  void setPathSegments(const std::vector<VQPathSegment>& segments);
  // Maps every node through `t`, then rounds to multiples of `round` when above zero; one undo
  // step and one announcement for the whole path.
  void transformFast(const VQTransform& t, double round = 0);
  // Turn direction of a closed path by its signed area (y up): -1 counter-clockwise, 1 clockwise,
  // 0 for a path that encloses nothing (or is open). Curves count as finely flattened.
  int direction() const;

  bool isEqualTo(const VQPath& o) const;
  // Fast building by the document reader: no undo, no announcements.
  void reserveNodes(size_t n) { nodes_.reserve(n); }
  void appendNodeRaw(std::unique_ptr<VQNode> n) {
    n->setParent(this);
    nodes_.push_back(std::move(n));
  }
  void setClosedRaw(bool c) { closed_ = c; }
  void nodeDidChange();

 private:
  // Each records its own inverse, so undo and redo alternate.
  void swapNodesUndoably(std::shared_ptr<std::vector<std::unique_ptr<VQNode>>> other);
  void setPositionsUndoably(std::vector<QPointF> positions);
  VQLayer* parent_ = nullptr;
  std::vector<std::unique_ptr<VQNode>> nodes_;
  bool closed_ = true;
};

class VQComponent : public VQModelObject {
 public:
  VQComponent() = default;
  explicit VQComponent(const QString& name, VQTransform t = {}) : componentName_(name), transform_(t) {}
  std::unique_ptr<VQComponent> copy() const;

  VQLayer* parent() const { return parent_; }
  void setParent(VQLayer* l) { parent_ = l; }
  VQFont* font() const override;
  VQUndoManager* undoManager() const override;

  const QString& componentName() const { return componentName_; }
  void setComponentName(const QString& n) { setField(this, &VQComponent::componentName_, n, QStringLiteral("componentName")); }
  VQGlyph* component() const;  // the referenced glyph in the same font, or null

  const VQTransform& transform() const { return transform_; }
  void setTransform(const VQTransform& t) { setField(this, &VQComponent::transform_, t, QStringLiteral("transform")); }
  QPointF position() const { return {transform_.tX, transform_.tY}; }
  void setPosition(QPointF p);

  // -1: not aligned; 0: automatic; 1: forced.
  int alignment() const { return alignment_; }
  void setAlignment(int a) { setField(this, &VQComponent::alignment_, a, QStringLiteral("alignment")); }
  const QString& anchor() const { return anchor_; }
  void setAnchor(const QString& a) { setField(this, &VQComponent::anchor_, a, QStringLiteral("anchor")); }
  bool locked() const { return locked_; }
  void setLocked(bool l) { setField(this, &VQComponent::locked_, l, QStringLiteral("locked")); }
  const QVariantMap& pieceSettings() const { return piece_; }
  void setPieceSettings(const QVariantMap& p) { setField(this, &VQComponent::piece_, p, QStringLiteral("pieceSettings")); }
  double pieceValueForKey(const QString& key) const;  // VQNoValue without an entry
  void setPieceValue(double v, const QString& key);   // VQNoValue removes the key

  bool isEqualTo(const VQComponent& o) const;
  void objectDidChange(const QString& key) override;

  // Plain fields, for the document reader.
  QString componentName_;
  VQTransform transform_;
  QString anchor_;
  QVariantMap piece_;
  int alignment_ = 0;
  bool locked_ = false;

 private:
  VQLayer* parent_ = nullptr;
};

class VQAnchor : public VQModelObject {
 public:
  VQAnchor() = default;
  VQAnchor(const QString& name, QPointF p) : name_(name), position_(p) {}
  std::unique_ptr<VQAnchor> copy() const;

  VQLayer* parent() const { return parent_; }
  void setParent(VQLayer* l) { parent_ = l; }
  VQFont* font() const override;
  VQUndoManager* undoManager() const override;

  const QString& name() const { return name_; }
  // An empty name is refused: anchors are found by name, and documents cannot store one without.
  void setName(const QString& n);
  QPointF position() const { return position_; }
  void setPosition(QPointF p) { setField(this, &VQAnchor::position_, p, QStringLiteral("position")); }
  bool isEqualTo(const VQAnchor& o) const;

  QString name_;
  QPointF position_;

 private:
  VQLayer* parent_ = nullptr;
};

// Objects kept as a dictionary of named values with typed accessors. Their stored form is that
// dictionary, so keys this version does not know survive reading and writing.
class VQDictObject : public VQModelObject {
 public:
  const QVariantMap& dict() const { return dict_; }
  void setDict(const QVariantMap& d) { setField(this, &VQDictObject::dict_, acceptedDict(d), QStringLiteral("dict")); }
  QVariant value(const QString& key) const { return dict_.value(key); }
  void setValue(const QString& key, const QVariant& v);  // a null value removes the key
  bool isEqualTo(const VQDictObject& o) const { return dict_ == o.dict_; }

 protected:
  // What a new dictionary becomes when set: subclasses refuse or mend values a document cannot
  // hold.
  virtual QVariantMap acceptedDict(const QVariantMap& d) const { return d; }
  QString str(const char* k) const { return dict_.value(QLatin1String(k)).toString(); }
  double num(const char* k, double dflt = 0) const;
  bool flag(const char* k, bool dflt = false) const;
  QPointF point(const char* k) const;
  void setPointValue(const char* k, QPointF p);
  QVariantMap dict_;
};

// Hints: PostScript stems and ghosts, TrueType instructions, corner and cap components.
class VQHint : public VQDictObject {
 public:
  enum Type { Stem = 0, TopGhost = -1, BottomGhost = 1, TTAnchor = 2, TTStem = 3, TTAlign = 4,
              TTInterpolate = 5, TTDiagonal = 6, TTDelta = 7, Tag = -2, Corner = 16, Cap = 17 };
  std::unique_ptr<VQHint> copy() const;
  VQLayer* parent() const { return parent_; }
  void setParent(VQLayer* l) { parent_ = l; }
  VQFont* font() const override;
  VQUndoManager* undoManager() const override;

  int type() const;  // from "type": a name or a number; Stem without one
  void setType(int t);
  bool horizontal() const { return flag("horizontal"); }
  void setHorizontal(bool h) { setValue("horizontal", h ? 1 : QVariant()); }
  QString origin() const { return str("origin"); }
  void setOrigin(const QString& indexPath) { setValue("origin", indexPath); }
  QString target() const { return str("target"); }
  void setTarget(const QString& t) { setValue("target", t); }
  QString name() const { return str("name"); }
  void setName(const QString& n) { setValue("name", n); }
  QPointF place() const { return point("place"); }
  bool isPostScript() const { int t = type(); return t == Stem || t == TopGhost || t == BottomGhost; }
  static QString typeName(int t);
  static int typeFromName(const QString& n);  // INT_MIN when unknown
  void objectDidChange(const QString& key) override;

 private:
  VQLayer* parent_ = nullptr;
};

class VQGuideLine : public VQDictObject {
 public:
  std::unique_ptr<VQGuideLine> copy() const;
  QPointF position() const { return point("position"); }
  void setPosition(QPointF p) { setPointValue("position", p); }
  double angle() const { return num("angle"); }
  void setAngle(double a) { setValue("angle", a == 0 ? QVariant() : QVariant(a)); }
  bool locked() const { return flag("locked"); }
  bool showMeasurement() const { return flag("showMeasurement"); }
  void setShowMeasurement(bool s) { setValue("showMeasurement", s ? 1 : QVariant()); }
  VQModelObject* parent() const { return parent_; }
  void setParent(VQModelObject* p) { parent_ = p; }

 private:
  VQModelObject* parent_ = nullptr;
};

class VQAnnotation : public VQDictObject {
 public:
  enum Type { Text = 1, Arrow = 2, Circle = 3, Plus = 4, Minus = 5 };
  std::unique_ptr<VQAnnotation> copy() const;
  int type() const { return int(num("type", Text)); }
  void setType(int t) { setValue("type", t); }
  QPointF position() const { return point("position"); }
  void setPosition(QPointF p) { setPointValue("position", p); }
  QString text() const { return str("text"); }
  void setText(const QString& t) { setValue("text", t.isEmpty() ? QVariant() : QVariant(t)); }
  double angle() const { return num("angle"); }
  double width() const { return num("width", 100); }
  VQLayer* parent() const { return parent_; }
  void setParent(VQLayer* l) { parent_ = l; }

 private:
  VQLayer* parent_ = nullptr;
};

class VQBackgroundImage : public VQDictObject {
 public:
  std::unique_ptr<VQBackgroundImage> copy() const;
  QString imagePath() const { return str("imagePath"); }
  void setImagePath(const QString& p) { setValue("imagePath", p); }
  QRectF crop() const;
  void setCrop(const QRectF& r);
  VQTransform transformStruct() const;
  void setTransformStruct(const VQTransform& t);
  bool locked() const { return flag("locked"); }
};

class VQCustomParameter : public VQDictObject {
 public:
  VQCustomParameter() = default;
  VQCustomParameter(const QString& name, const QVariant& value);
  std::unique_ptr<VQCustomParameter> copy() const;
  QString name() const { return str("name"); }
  void setName(const QString& n) { setValue("name", n); }
  QVariant customValue() const { return dict_.value("value"); }
  void setCustomValue(const QVariant& v) { setValue("value", v); }
  bool disabled() const { return flag("disabled"); }
};

// Shared form of features, classes and feature prefixes: a name, code and flags.
class VQFeatureBase : public VQDictObject {
 public:
  QString name() const { return str("name"); }
  void setName(const QString& n) { setValue("name", n); }
  QString code() const { return str("code"); }
  void setCode(const QString& c) { setValue("code", c.isEmpty() ? QVariant() : QVariant(c)); }
  bool automatic() const { return flag("automatic"); }
  void setAutomatic(bool a) { setValue("automatic", a ? 1 : QVariant()); }
  bool disabled() const { return flag("disabled"); }
  void setDisabled(bool d) { setValue("disabled", d ? 1 : QVariant()); }
  // The code as the compiler gets it.
  QString saveCode() const { return code(); }
  QString notes() const { return str("notes"); }
  void setNotes(const QString& n) { setValue("notes", n.isEmpty() ? QVariant() : QVariant(n)); }
  VQFont* font() const override { return font_; }
  void setFont(VQFont* f) { font_ = f; }
  void objectDidChange(const QString& key) override;

 private:
  VQFont* font_ = nullptr;
};
class VQFeature : public VQFeatureBase {
 public:
  std::unique_ptr<VQFeature> copy() const;
  // Language tags of the substitutions an automatic feature was made of.
  QStringList substitutionLanguageTags() const { return value("substitutionLanguages").toStringList(); }
  // Feature code with its tokens expanded for an instance. No tokens are defined: the code comes
  // back as it is.
  static std::optional<QString> applyTokensToCode(const QString& code, const VQInstance* instance, const VQFont* font,
                                                  platform::Error* error);
};
class VQFeaturePrefix : public VQFeatureBase {
 public:
  std::unique_ptr<VQFeaturePrefix> copy() const;
};
class VQClass : public VQFeatureBase {
 public:
  std::unique_ptr<VQClass> copy() const;
};

// Custom parameters of a font, master or instance, kept in the stored "customParameters" list.
class VQCustomParameterList {
 public:
  const std::vector<std::unique_ptr<VQCustomParameter>>& customParameters() const { return params_; }
  VQCustomParameter* customParameterForKey(const QString& name) const;  // first enabled one
  QVariant customValueForKey(const QString& name) const;
  bool customBoolValueForKey(const QString& name) const;
  void setCustomParameter(const QVariant& value, const QString& name);  // a null value removes it
  void addCustomParameter(std::unique_ptr<VQCustomParameter> p) { params_.push_back(std::move(p)); }
  void removeCustomParameterForKey(const QString& name);
  QVariantList customParametersList() const;
  void setCustomParametersList(const QVariantList& list);

 protected:
  std::vector<std::unique_ptr<VQCustomParameter>> params_;
};

class VQFontMaster : public VQDictObject, public VQCustomParameterList {
 public:
  VQFontMaster();  // a new id, ascender 800, cap height 700, x-height 500, descender -200
  explicit VQFontMaster(const QVariantMap& fontMasterDict) { setFontMasterDict(fontMasterDict); }
  std::unique_ptr<VQFontMaster> copy() const;

  VQFont* font() const override { return font_; }
  void setFont(VQFont* f) { font_ = f; }

  // The id is the key of the master's layers: always text, never empty, unique in the font. A
  // change to an empty id or one another master holds is refused.
  QString id() const { return str("id"); }
  void setId(const QString& id) { setValue("id", id); }
  QString name() const;  // "name", else built from weight and width, else "Regular"
  void setName(const QString& n) { setValue("name", n); }
  double ascender() const { return num("ascender"); }
  void setAscender(double v) { setValue("ascender", v); }
  double descender() const { return num("descender"); }
  void setDescender(double v) { setValue("descender", v); }
  double capHeight() const { return num("capHeight"); }
  void setCapHeight(double v) { setValue("capHeight", v); }
  double xHeight() const { return num("xHeight"); }
  void setXHeight(double v) { setValue("xHeight", v); }
  double italicAngle() const { return num("italicAngle"); }
  void setItalicAngle(double v) { setValue("italicAngle", v == 0 ? QVariant() : QVariant(v)); }
  double weightValue() const { return num("weightValue", 100); }
  void setWeightValue(double v) { setValue("weightValue", v); }
  double widthValue() const { return num("widthValue", 100); }
  void setWidthValue(double v) { setValue("widthValue", v); }
  double customValue() const { return num("customValue"); }
  // Interpolation value on axis i (0 weight, 1 width, 2-5 custom).
  double axisValue(int i) const;
  void setAxisValue(int i, double v);
  QList<QPointF> alignmentZones() const;  // (position, size)
  void setAlignmentZones(const QList<QPointF>& z);
  QList<double> horizontalStems() const;
  QList<double> verticalStems() const;
  void setHorizontalStems(const QList<double>& s);
  void setVerticalStems(const QList<double>& s);

  QVariantMap fontMasterDict() const;
  void setFontMasterDict(const QVariantMap& d);

 protected:
  QVariantMap acceptedDict(const QVariantMap& d) const override;

 private:
  VQFont* font_ = nullptr;
};

class VQInstance : public VQDictObject, public VQCustomParameterList {
 public:
  VQInstance() = default;
  explicit VQInstance(const QVariantMap& instanceDict) { setInstanceDict(instanceDict); }
  std::unique_ptr<VQInstance> copy() const;

  VQFont* font() const override { return font_; }
  void setFont(VQFont* f) { font_ = f; }
  QString name() const { return dict_.contains("name") ? str("name") : QStringLiteral("Regular"); }
  void setName(const QString& n) { setValue("name", n); }
  bool exports() const { return flag("exports", true); }
  void setExports(bool e) { setValue("exports", e ? QVariant() : QVariant(0)); }
  bool visible() const { return flag("visible", true); }
  QString weightClass() const { return dict_.contains("weightClass") ? str("weightClass") : QStringLiteral("Regular"); }
  QString widthClass() const { return dict_.contains("widthClass") ? str("widthClass") : QStringLiteral("Medium (normal)"); }
  bool isBold() const { return flag("isBold"); }
  bool isItalic() const { return flag("isItalic"); }
  double interpolationValue(int axis) const;  // "interpolationWeight", "interpolationWidth", ...
  void setInterpolationValue(int axis, double v);
  // Master id → factor: the stored factors when set explicitly, else the variation model's weights
  // at the instance's location (core/interpolation).
  QVariantMap instanceInterpolations() const;
  // A newly generated one-master font for this instance, or null (core/interpolation).
  std::unique_ptr<VQFont> interpolatedFont(platform::Error* error = nullptr) const;
  void setInstanceInterpolations(const QVariantMap& m) { setValue("instanceInterpolations", m.isEmpty() ? QVariant() : QVariant(m)); }

  QVariantMap instanceDict() const;
  void setInstanceDict(const QVariantMap& d);

  // Data that plug-ins keep with the instance while its document is open (export caches, say):
  // never saved, not copied with the instance, safe to reach from several export threads. The
  // object under `key` is made by `make` on first use; later calls get the same one.
  template <class T>
  std::shared_ptr<T> tempDataObject(const QString& key, const std::function<std::shared_ptr<T>()>& make) const {
    return std::static_pointer_cast<T>(temp_.object(key, [&] { return std::shared_ptr<void>(make()); }));
  }
  void removeTempData(const QString& key) const { temp_.remove(key); }

 private:
  // Copies start empty: what a plug-in keeps belongs to this instance only.
  class TempData {
   public:
    TempData() = default;
    TempData(const TempData&) {}
    TempData& operator=(const TempData&) { return *this; }
    std::shared_ptr<void> object(const QString& key, const std::function<std::shared_ptr<void>()>& make);
    void remove(const QString& key);

   private:
    std::mutex lock_;
    QHash<QString, std::shared_ptr<void>> objects_;
  };

  VQFont* font_ = nullptr;
  mutable TempData temp_;
};

// ---------------------------------------------------------------------------------------------
class VQLayer : public VQModelObject {
 public:
  VQLayer() = default;
  ~VQLayer() override;
  std::unique_ptr<VQLayer> copy() const;
  QVariantMap layerDict() const;
  static std::unique_ptr<VQLayer> initWithLayerDict(const QVariantMap& d, QString* error = nullptr);

  VQGlyph* parent() const { return parent_; }
  void setParent(VQGlyph* g);
  VQGlyph* glyph() const { return parent_; }
  VQFont* font() const override;
  VQUndoManager* undoManager() const override;

  const QString& layerId() const { return layerId_; }
  // In a glyph, an empty id or one another layer of the glyph holds is refused.
  void setLayerId(const QString& id);
  // The master whose layer this is, or whose master this extra layer follows.
  const QString& associatedMasterId() const { return associatedMasterId_.isEmpty() ? layerId_ : associatedMasterId_; }
  void setAssociatedMasterId(const QString& id) { associatedMasterId_ = id; }
  bool isMasterLayer() const { return associatedMasterId_.isEmpty() || associatedMasterId_ == layerId_; }
  // A brace or bracket layer: an extra layer whose name carries design-space coordinates.
  bool isSpecialLayer() const;
  QString name() const;  // the master's name for a master layer
  const QString& ownName() const { return name_; }
  void setName(const QString& n) { setField(this, &VQLayer::name_, n, QStringLiteral("name")); }

  double width() const { return width_; }
  void setWidth(double w) { setField(this, &VQLayer::width_, w, QStringLiteral("width")); }
  double vertWidth() const { return vertWidth_; }  // VQNoValue when unset
  void setVertWidth(double w) { setField(this, &VQLayer::vertWidth_, w, QStringLiteral("vertWidth")); }
  bool visible() const { return visible_; }
  void setVisible(bool v) { setField(this, &VQLayer::visible_, v, QStringLiteral("visible")); }
  int colorIndex() const { return colorIndex_; }  // -1 none
  void setColorIndex(int c);  // negative: none
  const QString& leftMetricsKey() const { return leftMetricsKey_; }
  void setLeftMetricsKey(const QString& k) { setField(this, &VQLayer::leftMetricsKey_, k, QStringLiteral("leftMetricsKey")); }
  const QString& rightMetricsKey() const { return rightMetricsKey_; }
  void setRightMetricsKey(const QString& k) { setField(this, &VQLayer::rightMetricsKey_, k, QStringLiteral("rightMetricsKey")); }
  const QString& widthMetricsKey() const { return widthMetricsKey_; }
  void setWidthMetricsKey(const QString& k) { setField(this, &VQLayer::widthMetricsKey_, k, QStringLiteral("widthMetricsKey")); }

  // Paths.
  const std::vector<std::unique_ptr<VQPath>>& paths() const { return paths_; }
  size_t countOfPaths() const { return paths_.size(); }
  VQPath* pathAtIndex(size_t i) const { return i < paths_.size() ? paths_[i].get() : nullptr; }
  void addPath(std::unique_ptr<VQPath> p);
  void insertPath(std::unique_ptr<VQPath> p, size_t index);
  // Removal is undoable; the history keeps the removed object so that undo puts back the same one.
  void removePathAtIndex(size_t index);
  std::unique_ptr<VQPath> takePathAtIndex(size_t index);  // not undoable; hands the path over
  void setPaths(std::vector<std::unique_ptr<VQPath>> paths);

  // Components.
  const std::vector<std::unique_ptr<VQComponent>>& components() const { return components_; }
  size_t countOfComponents() const { return components_.size(); }
  VQComponent* componentAtIndex(size_t i) const { return i < components_.size() ? components_[i].get() : nullptr; }
  void addComponent(std::unique_ptr<VQComponent> c);
  void insertComponent(std::unique_ptr<VQComponent> c, size_t index);
  void removeComponentAtIndex(size_t index);
  std::unique_ptr<VQComponent> takeComponentAtIndex(size_t index);

  // Anchors, unique by name, kept sorted by name.
  const std::vector<std::unique_ptr<VQAnchor>>& anchors() const { return anchors_; }
  size_t countOfAnchors() const { return anchors_.size(); }
  VQAnchor* anchorForName(const QString& name) const;
  // Replaces an anchor of the same name; an anchor without a name is refused.
  void addAnchor(std::unique_ptr<VQAnchor> a);
  void removeAnchorWithName(const QString& name);
  std::unique_ptr<VQAnchor> takeAnchorWithName(const QString& name);
  void anchorNameDidChange(VQAnchor* a, const QString& oldName);

  // Hints, guides, annotations.
  const std::vector<std::unique_ptr<VQHint>>& hints() const { return hints_; }
  void addHint(std::unique_ptr<VQHint> h);
  std::unique_ptr<VQHint> removeHintAtIndex(size_t i);
  const std::vector<std::unique_ptr<VQGuideLine>>& guideLines() const { return guides_; }
  void addGuideLine(std::unique_ptr<VQGuideLine> g);
  std::unique_ptr<VQGuideLine> removeGuideLineAtIndex(size_t i);
  const std::vector<std::unique_ptr<VQAnnotation>>& annotations() const { return annotations_; }
  void addAnnotation(std::unique_ptr<VQAnnotation> a);
  std::unique_ptr<VQAnnotation> removeAnnotationAtIndex(size_t i);

  // The background layer (created on first request) and the background image.
  VQLayer* background();
  VQLayer* backgroundIfPresent() const { return background_.get(); }
  void setBackground(std::unique_ptr<VQLayer> bg);
  bool isBackground() const { return isBackground_; }
  VQLayer* foreground() const { return foreground_; }
  VQBackgroundImage* backgroundImage() const { return backgroundImage_.get(); }
  void setBackgroundImage(std::unique_ptr<VQBackgroundImage> img);

  // Smart components: axis name → 1 (bottom) or 2 (top).
  const QVariantMap& partSelection() const { return partSelection_; }
  void setPartSelection(const QVariantMap& p) { setField(this, &VQLayer::partSelection_, p, QStringLiteral("partSelection")); }

  QRectF bounds() const;  // of the paths' nodes

  // --- What the edit view draws and measures (core/model/VQLayerDrawing.cpp) ---
  // The closed outlines (paths and components, corner and cap components in place) as one path in
  // glyph space, and the open outlines. Made on first request and kept until setNeedUpdatePaths or
  // a change of the layer's own content; callers get a copy they may transform.
  QPainterPath drawBezierPath() const;
  QPainterPath drawOpenBezierPath() const;
  // Drops the drawn outlines: a component's glyph or a corner's component changed elsewhere.
  void setNeedUpdatePaths();
  // Whether a hint places a corner or cap component.
  bool hasCorners() const;
  // Metrics for a writing direction (0, 1 horizontal; 2, 3 vertical).
  VQGlyphMetrics glyphMetricsForDirection(int direction) const;
  // Kerning from this layer to the one after it, in this layer's master: glyph pairs, then the
  // exceptions (glyph with group, group with glyph), then group pairs. VQNoValue when none.
  double rightKerningForLayer(const VQLayer* next) const;
  // Vertical kerning from this layer to the one below it.
  double bottomKerningForLayer(const VQLayer* next) const;
  // An anchor of the layer, or else of its components (placed as the component is).
  std::optional<QPointF> anchorPositionTraversingComponents(const QString& name) const;

  // --- Selection (core/model/VQLayerSelection.cpp) ---
  // Nodes, anchors, components, hints, guides and annotations of this layer; elements that left
  // the layer are dropped when the selection is read.
  const std::vector<VQElement>& selection() const;
  bool isSelected(const VQElement& e) const;
  void addSelection(const VQElement& e);
  void removeObjectFromSelection(const VQElement& e);
  void setSelection(std::vector<VQElement> s);
  void clearSelection();
  std::vector<VQNode*> selectedNodes() const;
  // The bounds of the selected nodes, anchors and components; a null rectangle without any.
  QRectF boundsOfSelection() const;
  void objectDidChange(const QString& key) override;

  // Automatic component alignment. The first component sits at the origin; each further one
  // attaches its "_name" anchor to the "name" anchor of the components before it (the one its
  // `anchor` names, when set), or else follows them at their advance. A layer made of components
  // only takes the advance of its non-attached components as its width. Components with alignment
  // -1 stay where they are; 0 follows the font's disablesAutomaticAlignment and is left alone in a
  // layer that has paths; 1 is always aligned. Components whose matrix scales, mirrors or turns
  // are left where they are unless forced.
  // doAlignComponents moves what needs moving (each change announced and undoable as usual) and
  // answers whether anything changed; alignComponents does the same with the layer's content
  // announced once at the end.
  bool doAlignComponents();
  bool alignComponents();

  // The layer's content is read completely with the document, so nothing is left to load; safe to
  // call from any thread.
  void preloadContent() const {}
  void setDisableUpdates() { ++updatesDisabled_; }
  bool areUpdatesDisabeld() const { return updatesDisabled_ > 0; }
  void setEnableUpdates() {
    if (updatesDisabled_ > 0 && --updatesDisabled_ == 0) didChange(QStringLiteral("content"));
  }
  void enableFutureUpdates() { updatesDisabled_ = 0; }
  // Whether changes of the layer's content are neither announced nor recorded for undo now
  // (updates disabled, a glyph without history): such changes touch the layer alone, so another
  // thread may make them while nothing else uses the layer.
  bool changesQuietly() const;
  void contentDidChange() {
    setNeedUpdatePaths();
    if (updatesDisabled_ == 0) didChange(QStringLiteral("content"));
  }

  bool isEqualTo(const VQLayer& o) const;
  // Whether a background layer holds anything a document stores (its width aside).
  bool hasStoredContent() const;

  // Plain fields, for the document reader.
  QString layerId_, associatedMasterId_, name_;
  QString leftMetricsKey_, rightMetricsKey_, widthMetricsKey_;
  QVariantMap partSelection_;
  double width_ = 600;
  double vertWidth_ = VQNoValue;
  int colorIndex_ = -1;
  bool visible_ = true;
  std::vector<std::unique_ptr<VQPath>> paths_;
  std::vector<std::unique_ptr<VQComponent>> components_;
  std::vector<std::unique_ptr<VQAnchor>> anchors_;
  std::vector<std::unique_ptr<VQHint>> hints_;
  std::vector<std::unique_ptr<VQGuideLine>> guides_;
  std::vector<std::unique_ptr<VQAnnotation>> annotations_;
  std::unique_ptr<VQLayer> background_;
  std::unique_ptr<VQBackgroundImage> backgroundImage_;
  // Links children to this layer after the reader filled the plain fields.
  void adoptChildren();

 private:
  VQGlyph* parent_ = nullptr;
  VQLayer* foreground_ = nullptr;  // for a background layer
  bool isBackground_ = false;
  int updatesDisabled_ = 0;
  mutable std::shared_ptr<VQLayerPathCache> pathCache_;  // shared: its type stays incomplete here
  mutable std::unique_ptr<std::vector<VQElement>> selection_;
};

// ---------------------------------------------------------------------------------------------
class VQGlyph : public VQModelObject {
 public:
  VQGlyph() = default;
  explicit VQGlyph(const QString& name) : name_(name) {}
  ~VQGlyph() override;
  // Counts note changes (VQGlyphNoteChanges.h).
  void objectDidChange(const QString& key) override;
  std::unique_ptr<VQGlyph> copy() const;  // layers copied, no undo history, no font
  // The dictionary form (the glyph's record in a document as property-list values).
  QVariantMap glyphDict() const;
  static std::unique_ptr<VQGlyph> initWithGlyphDict(const QVariantMap& d, QString* error = nullptr);

  VQFont* parent() const { return parent_; }
  // Another font may read another glyph database: what was looked up is forgotten.
  void setParent(VQFont* f) {
    if (f != parent_) forgetLookedUpClasses();
    parent_ = f;
  }
  VQFont* font() const override { return parent_; }
  // The glyph's own history, made on first use unless it was set to null.
  VQUndoManager* undoManager() const override;
  void setUndoManager(std::shared_ptr<VQUndoManager> um);

  const QString& name() const { return name_; }
  // Keeps the font's name index up to date. An empty name, or one another glyph of the font holds,
  // is refused (false).
  bool setName(const QString& n);
  // Stable id, made on first request when the glyph has none (kerning is keyed by it).
  const QString& id() const;
  void setId(const QString& id) { id_ = id; }
  const QString& storedId() const { return id_; }

  // Unicode values as upper-case hexadecimal text, in order; values beyond U+10FFFF and text that
  // is no hexadecimal number are dropped.
  const QStringList& unicodes() const { return unicodes_; }
  void setUnicodes(const QStringList& u);
  QString unicode() const { return unicodes_.isEmpty() ? QString() : unicodes_.first(); }
  void setUnicode(const QString& hexList);  // "0041" or "0041,0042"
  uint unicodeChar() const;                 // 0 without a value
  size_t countOfUnicodes() const { return unicodes_.size(); }

#define VQ_GLYPH_STRING(getter, Setter, member, key)                                  \
  const QString& getter() const { return member; }                                   \
  void Setter(const QString& v) { setField(this, &VQGlyph::member, v, QStringLiteral(key)); }
  VQ_GLYPH_STRING(production, setProduction, production_, "production")
  VQ_GLYPH_STRING(note, setNote, note_, "note")
  VQ_GLYPH_STRING(leftKerningGroup, setLeftKerningGroup, leftKerningGroup_, "leftKerningGroup")
  VQ_GLYPH_STRING(rightKerningGroup, setRightKerningGroup, rightKerningGroup_, "rightKerningGroup")
  VQ_GLYPH_STRING(topKerningGroup, setTopKerningGroup, topKerningGroup_, "topKerningGroup")
  VQ_GLYPH_STRING(bottomKerningGroup, setBottomKerningGroup, bottomKerningGroup_, "bottomKerningGroup")
  VQ_GLYPH_STRING(leftMetricsKey, setLeftMetricsKey, leftMetricsKey_, "leftMetricsKey")
  VQ_GLYPH_STRING(rightMetricsKey, setRightMetricsKey, rightMetricsKey_, "rightMetricsKey")
  VQ_GLYPH_STRING(widthMetricsKey, setWidthMetricsKey, widthMetricsKey_, "widthMetricsKey")
  VQ_GLYPH_STRING(topMetricsKey, setTopMetricsKey, topMetricsKey_, "topMetricsKey")
  VQ_GLYPH_STRING(bottomMetricsKey, setBottomMetricsKey, bottomMetricsKey_, "bottomMetricsKey")
  VQ_GLYPH_STRING(vertWidthMetricsKey, setVertWidthMetricsKey, vertWidthMetricsKey_, "vertWidthMetricsKey")
  VQ_GLYPH_STRING(lastChange, setLastChange, lastChange_, "lastChange")
#undef VQ_GLYPH_STRING
  // Category, subcategory and script. Each is the value stored with the glyph when its store flag
  // is set, and otherwise what the glyph database (the font's own, else the shared one) says of
  // the glyph's name and Unicode values; every reader gets the same answer. Lookups are kept per
  // glyph until its name, its values, its font or the font's database change. Setting a value
  // stores it (sets the flag); clearing the flag lets the value be looked up again, while setting
  // it keeps the value the glyph shows now. Only stored values are written to documents.
  const QString& category() const { return storeCategory_ ? category_ : lookedUpClasses().category; }
  const QString& subCategory() const { return storeSubCategory_ ? subCategory_ : lookedUpClasses().subCategory; }
  const QString& script() const { return storeScript_ ? script_ : lookedUpClasses().script; }
  void setCategory(const QString& v);
  void setSubCategory(const QString& v);
  void setScript(const QString& v);
  bool storeCategory() const { return storeCategory_; }
  bool storeSubCategory() const { return storeSubCategory_; }
  bool storeScript() const { return storeScript_; }
  void setStoreCategory(bool store);
  void setStoreSubCategory(bool store);
  void setStoreScript(bool store);
  // The three as the glyph database gives them, whatever is stored.
  struct LookedUpClasses {
    QString category, subCategory, script;
  };
  const LookedUpClasses& lookedUpClasses() const;
  // Drops what was looked up (the name, the values or the database changed).
  void forgetLookedUpClasses() const { lookedUp_.store(nullptr, std::memory_order_release); }

  // Kerning keys as used in the font's kerning dictionaries. A glyph's left group stands on the
  // right of a pair and its right group on the left, so they carry those sides' prefixes.
  QString leftKerningGroupId() const { return leftKerningGroup_.isEmpty() ? QString() : "@MMK_R_" + leftKerningGroup_; }
  QString rightKerningGroupId() const { return rightKerningGroup_.isEmpty() ? QString() : "@MMK_L_" + rightKerningGroup_; }
  QString topKerningGroupId() const { return topKerningGroup_.isEmpty() ? QString() : "@MMK_T_" + topKerningGroup_; }
  QString bottomKerningGroupId() const { return bottomKerningGroup_.isEmpty() ? QString() : "@MMK_B_" + bottomKerningGroup_; }

  bool exports() const { return export_; }
  void setExport(bool e) { setField(this, &VQGlyph::export_, e, QStringLiteral("export")); }
  int colorIndex() const { return colorIndex_; }  // -1 none
  void setColorIndex(int c);  // negative: none
  // Smart-component axes: dictionaries with "name", "bottomName", "bottomValue", "topName",
  // "topValue". Elements that are not dictionaries are dropped.
  const QVariantList& partsSettings() const { return partsSettings_; }
  void setPartsSettings(const QVariantList& p);
  bool isSmartGlyph() const { return !partsSettings_.isEmpty(); }

  // Layers by layer id, in stored order (master layers first as they were added).
  const std::vector<std::unique_ptr<VQLayer>>& layerList() const { return layers_; }
  QMap<QString, VQLayer*> layers() const;
  size_t countOfLayers() const { return layers_.size(); }
  VQLayer* layerAtIndex(size_t i) const { return i < layers_.size() ? layers_[i].get() : nullptr; }
  // The layer with that id; for a master id of the font a missing layer is created.
  VQLayer* layerForKey(const QString& key);
  VQLayer* existingLayerForKey(const QString& key) const;
  VQLayer* layerForName(const QString& name) const;
  // The layers in display order: each master's layer in the font's master order followed by its
  // extra layers, then layers of masters the font no longer has.
  std::vector<VQLayer*> sortedLayers() const;
  // Replaces the layer with that id; an empty id is refused (the layer is dropped).
  void setLayer(std::unique_ptr<VQLayer> layer, const QString& key);
  std::unique_ptr<VQLayer> removeLayerForKey(const QString& key);

  // Change state, kept per glyph: 0 unchanged; updateChangeCount counts edits (0 done, 1 undone,
  // 2 cleared, as the document's change kinds).
  int changeCount() const { return changeCount_; }
  void updateChangeCount(int kind);

  bool isEqualTo(const VQGlyph& o) const;

  // Takes category, subcategory, script and production name from a glyph database entry, and its
  // name and Unicode values when asked. Each class is stored only where the glyph would look up
  // another answer (an entry of its own name and values from its font's database stores none). A name another glyph of the font already holds is not
  // taken (the font's name index stays sound); the production name is kept only when it differs
  // from the glyph's name. A null entry changes nothing.
  void applyGlyphInfo(const VQGlyphInfo* info, bool changeName, bool changeUnicode);

  // Plain fields, for the document reader.
  QString name_, id_;
  QStringList unicodes_;
  QString category_, subCategory_, script_, production_, note_;
  // Whether category_, subCategory_ and script_ hold the glyph's values (else they are looked up).
  bool storeCategory_ = false, storeSubCategory_ = false, storeScript_ = false;
  QString leftKerningGroup_, rightKerningGroup_, topKerningGroup_, bottomKerningGroup_;
  QString leftMetricsKey_, rightMetricsKey_, widthMetricsKey_, topMetricsKey_, bottomMetricsKey_,
      vertWidthMetricsKey_, lastChange_;
  QVariantList partsSettings_;
  int colorIndex_ = -1;
  bool export_ = true;
  void appendLayerRaw(std::unique_ptr<VQLayer> layer);  // reader: no undo, no announcements

 private:
  VQFont* parent_ = nullptr;
  std::vector<std::unique_ptr<VQLayer>> layers_;
  // The last lookup: an entry of a table that keeps every distinct answer for the program's life,
  // so that a reader on another thread never holds one that was freed.
  mutable std::atomic<const LookedUpClasses*> lookedUp_{nullptr};
  void setClassField(QString VQGlyph::*member, bool VQGlyph::*flag, const QString& value, bool stored, const QString& key);
  mutable std::shared_ptr<VQUndoManager> undoManager_;
  bool undoManagerCleared_ = false;
  int changeCount_ = 0;
  friend class VQLayer;
};

// ---------------------------------------------------------------------------------------------
// Kerning of one master: first key → second key → value. Keys are glyph ids or group keys
// ("@MMK_L_name" first, "@MMK_R_name" second; "@MMK_T_"/"@MMK_B_" for vertical kerning).
// Tables keep the order their entries were added in (a document's own order).
using VQKerningRow = VQOrderedMap<QString, double>;
using VQKerningTable = VQOrderedMap<QString, VQKerningRow>;
using VQKerning = VQOrderedMap<QString, VQKerningTable>;  // master id → table
// The table as a key-sorted map, for writers whose output must not depend on the stored order.
QMap<QString, QMap<QString, double>> VQSortedKerning(const VQKerningTable& table);

class VQFont : public VQModelObject, public VQCustomParameterList {
 public:
  VQFont();  // an empty font with one master
  explicit VQFont(bool withMaster);
  ~VQFont() override;

  // Reads a native document; null with *error filled when it cannot be read. Records the reader
  // had to mend (a second glyph of one name...) are logged and, when asked, listed in *warnings.
  static std::unique_ptr<VQFont> initWithURL(const QString& path, platform::Error* error = nullptr,
                                             QStringList* warnings = nullptr);
  // Writes the native document safely: a temporary file in the same folder, then a rename. A failed
  // save leaves the existing file as it was.
  bool saveToURL(const QString& path, platform::Error* error = nullptr) const;
  // The dictionary forms (property-list values).
  static std::unique_ptr<VQFont> initWithFontDict(const QVariantMap& fontDict, platform::Error* error = nullptr);
  QVariantMap fontDict() const;
  std::unique_ptr<VQFont> copy() const;
  // A new font whose only master is the instance blended from this font's masters; null with
  // *error filled when it cannot be made. A font may come with a warning ("MorvaneWarning").
  std::unique_ptr<VQFont> generateInstance(const VQInstance* instance, platform::Error* error = nullptr) const;

  VQFont* font() const override { return const_cast<VQFont*>(this); }
  VQUndoManager* undoManager() const override { return &fontUndoManager_; }
  void* parent() const { return parent_; }  // the owning document
  void setParent(void* document) { parent_ = document; }

  // Interface updates: changes are gathered while disabled and announced when enabled again.
  void disableUpdateInterface() { ++updateDisabled_; }
  void stopUpdateInterface() { disableUpdateInterface(); }
  void enableUpdateInterface();
  void enableFutureUpdates() { enableUpdateInterface(); }
  bool isUpdateInterfaceEnabled() const { return updateDisabled_ == 0; }
  void queueChange(VQModelObject* object, const QString& key);
  void forgetObject(VQModelObject* object);  // an object is going away: drop its queued changes
  // Tidies the font after reading: links, indexes and defaults.
  void postProcess();

  // Vezozu: in order, found by name, by Unicode value and by id.
  const std::vector<std::unique_ptr<VQGlyph>>& vezozu() const { return vezozu_; }
  size_t countOfVezozu() const { return vezozu_.size(); }
  VQGlyph* glyphAtIndex(size_t i) const { return i < vezozu_.size() ? vezozu_[i].get() : nullptr; }
  long indexOfGlyph(const VQGlyph* g) const;
  VQGlyph* glyphForName(const QString& name) const;
  VQGlyph* glyphForUnicode(const QString& hex) const;  // "0041"
  VQGlyph* glyphForCharacter(uint codePoint) const;
  VQGlyph* glyphForId(const QString& id) const;
  // A new glyph named `name`, or with a free variant of it ("name.001") when changeName is set and
  // the name is taken; null when the name is taken and changeName is not set.
  VQGlyph* newGlyphWithName(const QString& name, bool changeName = true);
  QString saveNameForName(const QString& name) const;
  // The number saveNameForName tries n-th (from 1; under 100000), written over the end of
  // `candidate` after its first `stem` characters (a name and its dot): "001" to "999", then
  // four and five digits.
  static void writeVariantNumber(QString& candidate, qsizetype stem, int n);
  // For loops that rename many vezozu of a large font in turn, a few renamings ahead: asks for the
  // slot of the name index a name of this hash (VQGlyphIndexes::hashOf) is looked up in first;
  // once that is close, for the glyph listed there under the same hash, then for its name's text,
  // which the lookup compares. Reads and changes nothing else.
  enum class NameLookupPart { Slot, Holder, HolderName };
  void prefetchNameLookup(size_t hash, NameLookupPart part) const;
  // Appends a glyph (its name must be free); returns it, or null when refused.
  VQGlyph* addGlyph(std::unique_ptr<VQGlyph> glyph);
  VQGlyph* insertGlyph(std::unique_ptr<VQGlyph> glyph, size_t index);
  void addVezozuFromArray(std::vector<std::unique_ptr<VQGlyph>> vezozu);
  // Appends every given glyph, in one pass: a glyph whose name the font holds takes a free
  // variant of it (saveNameForName), a Unicode value another glyph carries is dropped. With an
  // undo history the addition is one step there (named `actionName` when given). Answers the
  // added vezozu in order.
  std::vector<VQGlyph*> addVezozuKeepingAll(std::vector<std::unique_ptr<VQGlyph>> vezozu, VQUndoManager* undo = nullptr,
                                            const QString& actionName = {});
  // Removes the given vezozu of the font in one pass (others are ignored). With an undo history
  // the removal is one step there, whose undo puts every glyph back at its place and whose redo
  // removes them again. Answers how many were removed.
  size_t removeVezozu(const std::vector<VQGlyph*>& vezozu, VQUndoManager* undo = nullptr, const QString& actionName = {});
  std::unique_ptr<VQGlyph> removeGlyph(VQGlyph* glyph);
  // The character that stands for a glyph in edit texts: its first Unicode value, or a private
  // code of planes 15 and 16 given on first request and kept for the font's life (also for a
  // glyph whose value another glyph answers first). glyphForCharacter finds the glyph again.
  char32_t characterForGlyph(const VQGlyph* glyph) const;
  // The characters of an edit text from its display string: "//" a slash, "/Placeholder" U+0081,
  // "/name" (ending at a space, slash, line break or the end; one space after it is dropped) the
  // glyph's character; names the font lacks are left out.
  QString charStringFromDisplayString(const QString& displayString) const;

  // --- The temporary font for shaping (core/shaping/VQTempFont.cpp) ---
  // Path of the compiled temporary font; empty when there is none or the features or vezozu
  // changed since it was compiled.
  QString tempOTFFont() const;
  // Compiles the temporary font (every glyph empty, with its character as code point, U+0081
  // for the placeholder, the font's feature code) in a folder of its own. False with *error
  // ("FeatureTag", "ClassTag", "GlyphError", "LineNumber" in its user info where known).
  bool compileTempFontError(platform::Error* error = nullptr);
  // The compiled temporary font read by the sfnt library, its GSUB feature list decoded; null
  // without a current temporary font.
  std::shared_ptr<fonttools::TTFont> compositorFont() const;
  // (The compile itself; compileTempFontError remembers a failure until the input changes.)
  bool compileTempFontOnce(platform::Error* error);
  // Compiles the temporary font on a thread of its own, from a copy of the font's names, codes
  // and features; when it ends, the font announces "tempOTFFont" on the main thread. True when
  // a compile runs or the current one is there; false when the current input failed before.
  bool compileTempFontInBackground();
  bool isCompilingTempFont() const;
  // Feature tags of the compiled GSUB feature list, in order, each once, without "aalt".
  QStringList compositorFeatureTags() const;
  // Counts changes that make the temporary font stale (vezozu, names, Unicode values, features,
  // classes, prefixes).
  quint64 shapingGeneration() const { return shapingGeneration_.load(); }
  void shapingInputDidChange() { ++shapingGeneration_; }
  void objectDidChange(const QString& key) override;

  void glyphNameDidChange(VQGlyph* g, const QString& oldName);
  void glyphUnicodesDidChange(VQGlyph* g, const QStringList& oldUnicodes);
  void resetCache();  // rebuilds the indexes
  // The glyph database the vezozu' categories, subcategories and scripts are looked up in: the
  // document's own when one was set, else the shared one. Setting another one makes every glyph
  // look up again.
  std::shared_ptr<VADuvivoVeze> vezozuInfo() const;
  const VADuvivoVeze* vezozuInfoIfSet() const { return vezozuInfo_.get(); }
  void setVezozuInfo(std::shared_ptr<VADuvivoVeze> info);
  // Renames many vezozu at once (wanted[i] for the glyph at index i; an empty text keeps the
  // name): as if every glyph to rename first gave up its name and then, in glyph order, took its
  // wanted name or, when another glyph holds it, the free variant saveNameForName gives. The name
  // index is updated once; each renamed glyph records its undo and announces "name" as setName
  // does, after all names are in place.
  void setNamesOfVezozu(std::vector<QString> wanted);
  // Bulk edits for the import, each as if the glyph at every listed index, in the list's order,
  // had its setter called with the value: the same fields, indexes, undo records and announcements
  // (gathered while updates are off, in that order). Indexes past the vezozu are ignored.
  void setUnicodesOfVezozu(std::vector<std::pair<size_t, QStringList>> values);
  void setNotesOfVezozu(std::vector<std::pair<size_t, QString>> notes);
  // applyGlyphInfo(entry, false, false) for every listed glyph; a null entry changes nothing.
  void applyGlyphInfosToVezozu(const std::vector<std::pair<size_t, const VQGlyphInfo*>>& entries);
  // What resetCache does, for a caller whose every change went through the setters above and the
  // glyphs' own (no plain field written): the indexes followed them.
  void cachesFollowedEveryChange();
  // Whether every glyph has a name and no other glyph has it, as the name index knows without a
  // rebuild (false when it cannot tell).
  bool namesKnownDistinct() const;

  // Masters.
  const std::vector<std::unique_ptr<VQFontMaster>>& fontMasters() const { return masters_; }
  size_t countOfFontMasters() const { return masters_.size(); }
  VQFontMaster* fontMasterAtIndex(size_t i) const { return i < masters_.size() ? masters_[i].get() : nullptr; }
  VQFontMaster* fontMasterForId(const QString& id) const;
  long indexOfFontMasterId(const QString& id) const;
  // A master whose id is empty or held by another master of the font gets a new id.
  void addFontMaster(std::unique_ptr<VQFontMaster> m);
  std::unique_ptr<VQFontMaster> removeFontMasterAtIndex(size_t i);

  // Instances.
  const std::vector<std::unique_ptr<VQInstance>>& instances() const { return instances_; }
  size_t countOfInstances() const { return instances_.size(); }
  VQInstance* objectInInstancesAtIndex(size_t i) const { return i < instances_.size() ? instances_[i].get() : nullptr; }
  void addInstance(std::unique_ptr<VQInstance> i);
  std::unique_ptr<VQInstance> removeInstanceAtIndex(size_t i);

  // Features, classes, feature prefixes.
  const std::vector<std::unique_ptr<VQFeature>>& features() const { return features_; }
  const std::vector<std::unique_ptr<VQClass>>& classes() const { return classes_; }
  const std::vector<std::unique_ptr<VQFeaturePrefix>>& featurePrefixes() const { return featurePrefixes_; }
  void addFeature(std::unique_ptr<VQFeature> f);
  void addClass(std::unique_ptr<VQClass> c);
  void addFeaturePrefix(std::unique_ptr<VQFeaturePrefix> p);
  std::unique_ptr<VQFeature> removeFeatureAtIndex(size_t i);
  std::unique_ptr<VQClass> removeClassAtIndex(size_t i);
  std::unique_ptr<VQFeaturePrefix> removeFeaturePrefixAtIndex(size_t i);
  VQFeature* featureForTag(const QString& tag) const;
  VQClass* classForTag(const QString& name) const;
  VQFeaturePrefix* featurePrefixForTag(const QString& name) const;
  size_t countOfFeatures() const { return features_.size(); }
  size_t countOfClasses() const { return classes_.size(); }
  size_t countOfFeaturePrefixes() const { return featurePrefixes_.size(); }

  // Kerning per master, horizontal and vertical (direction: 0 horizontal, 1 vertical).
  const VQKerning& kerning() const { return kerning_; }
  const VQKerning& vertKerning() const { return vertKerning_; }
  void setKerning(const VQKerning& k) { kerning_ = k; didChange(QStringLiteral("kerning")); }
  void setVertKerning(const VQKerning& k) { vertKerning_ = k; didChange(QStringLiteral("vertKerning")); }
  const VQKerningTable* masterKerning(const QString& masterId, int direction = 0) const;
  // VQNoValue when there is no pair.
  double kerningForPair(const QString& masterId, const QString& first, const QString& second, int direction = 0) const;
  // Sets one pair (a new pair goes last in its row, a new first key last in the table); a value
  // that is not finite or does not fit a 16-bit signed number is refused (false). VQNoValue
  // removes the pair.
  bool setKerningForPair(const QString& masterId, const QString& first, const QString& second, double value, int direction = 0);
  // Removes one pair; undo puts it back at its place.
  void removeKerningForPair(const QString& masterId, const QString& first, const QString& second, int direction = 0);
  // Replaces a master's whole table in one undoable step (an empty table removes it).
  void setMasterKerning(const QString& masterId, const VQKerningTable& table, int direction = 0);
  // Renames a first-side key (side 0) or a second-side key in every row (side 1) of a master's
  // table, each entry keeping its place. Onto a key already present the entries merge: with
  // `overwrite` the renamed entries' values win where both have a pair, else the existing ones
  // stay. Answers how many pairs met an existing one. One undoable step.
  int renameKerningKey(const QString& masterId, const QString& oldKey, const QString& newKey, int side, int direction,
                       bool overwrite);
  // How many pairs a rename would find already set under the new key (0: no question to ask).
  int kerningRenameConflicts(const QString& masterId, const QString& oldKey, const QString& newKey, int side,
                             int direction) const;
  // Removes, in every master and both directions, the pairs that decide no glyph pair
  // differently from what the rest of the table gives (an exception equal to its group's value,
  // a zero pair with nothing under it). Answers how many pairs went.
  int compressKerning();
  // Removes pairs whose keys name nothing (a glyph id without its glyph, a group no glyph
  // belongs to on that side), zero pairs that override nothing, and empty rows. Answers how
  // many pairs went.
  int cleanUpKerning();
  static bool isValidKerningValue(double v) { return std::isfinite(v) && v >= -32768.0 && v <= 32767.0; }

  // Font info.
#define VQ_FONT_STRING(getter, Setter, member, key)                 \
  const QString& getter() const { return member; }                 \
  void Setter(const QString& v) { setField(this, &VQFont::member, v, QStringLiteral(key)); }
  VQ_FONT_STRING(familyName, setFamilyName, familyName_, "familyName")
  VQ_FONT_STRING(copyright, setCopyright, copyright_, "copyright")
  VQ_FONT_STRING(designer, setDesigner, designer_, "designer")
  VQ_FONT_STRING(designerURL, setDesignerURL, designerURL_, "designerURL")
  VQ_FONT_STRING(manufacturer, setManufacturer, manufacturer_, "manufacturer")
  VQ_FONT_STRING(manufacturerURL, setManufacturerURL, manufacturerURL_, "manufacturerURL")
  VQ_FONT_STRING(date, setDate, date_, "date")
  VQ_FONT_STRING(appVersion, setAppVersion, appVersion_, "appVersion")
  VQ_FONT_STRING(note, setNote, note_, "note")
#undef VQ_FONT_STRING
  // Values plug-ins keep with the open font and never save ("DefaultImagePath" of the import's
  // images, "DocumentFolder" against which relative image paths resolve).
  QVariantMap& tempData() const { return tempData_; }
  int unitsPerEm() const { return unitsPerEm_; }
  // Units per em run from 1 to 65535 (what a font's header holds); other values are refused.
  static constexpr int kMaxUnitsPerEm = 65535;
  void setUnitsPerEm(int u) {
    if (u >= 1 && u <= kMaxUnitsPerEm) setField(this, &VQFont::unitsPerEm_, u, QStringLiteral("unitsPerEm"));
  }
  int versionMajor() const { return versionMajor_; }
  void setVersionMajor(int v) { setField(this, &VQFont::versionMajor_, v, QStringLiteral("versionMajor")); }
  int versionMinor() const { return versionMinor_; }
  void setVersionMinor(int v) { setField(this, &VQFont::versionMinor_, v, QStringLiteral("versionMinor")); }
  int gridMain() const { return gridLength_; }
  void setGridMain(int g) { setField(this, &VQFont::gridLength_, g, QStringLiteral("gridLength")); }
  int gridSubDivision() const { return gridSubDivision_; }
  void setGridSubDivision(int g) { setField(this, &VQFont::gridSubDivision_, g, QStringLiteral("gridSubDivision")); }
  double gridLength() const { return gridSubDivision_ > 0 ? double(gridLength_) / gridSubDivision_ : gridLength_; }
  int keyboardIncrement() const { return keyboardIncrement_; }
  void setKeyboardIncrement(int k) { setField(this, &VQFont::keyboardIncrement_, k, QStringLiteral("keyboardIncrement")); }
  bool disablesAutomaticAlignment() const { return disablesAutomaticAlignment_; }
  void setDisablesAutomaticAlignment(bool d) { setField(this, &VQFont::disablesAutomaticAlignment_, d, QStringLiteral("disablesAutomaticAlignment")); }
  bool disablesNiceNames() const { return disablesNiceNames_; }
  void setDisablesNiceNames(bool d) { setField(this, &VQFont::disablesNiceNames_, d, QStringLiteral("disablesNiceNames")); }
  // Variation axes: dictionaries with "Name" and "Tag" (and "Hidden").
  const QVariantList& axes() const { return axes_; }
  void setAxes(const QVariantList& a) { setField(this, &VQFont::axes_, a, QStringLiteral("axes")); }
  // Display strings of the edit tabs, stored in the document.
  const QStringList& displayStrings() const { return displayStrings_; }
  void setDisplayStrings(const QStringList& s) { displayStrings_ = s; }

  bool isEqualTo(const VQFont& o) const;

  // Plain fields, for the document reader and writer.
  QString familyName_, copyright_, designer_, designerURL_, manufacturer_, manufacturerURL_, date_,
      appVersion_, note_;
  QStringList displayStrings_;
  QVariantList axes_;
  VQKerning kerning_, vertKerning_;
  int unitsPerEm_ = 1000;
  int versionMajor_ = 1;
  int versionMinor_ = 0;
  int gridLength_ = 1;
  int gridSubDivision_ = 1;
  int keyboardIncrement_ = 1;
  bool disablesAutomaticAlignment_ = false;
  bool disablesNiceNames_ = false;
  void appendGlyphRaw(std::unique_ptr<VQGlyph> g);  // reader: indexes are built by resetCache
  void clearVezozuRaw() { vezozu_.clear(); }

 private:
  void indexGlyph(VQGlyph* g);
  void unindexGlyph(VQGlyph* g);
  // Undo of removeVezozu: the taken vezozu (its own record) back at their places.
  void putBackVezozu(const std::shared_ptr<void>& taken, VQUndoManager* undo, const QString& actionName);

  // Destroyed after the parts below: a large font's freed blocks are merged at once.
  struct MergeOnRelease {
    bool large = false;
    ~MergeOnRelease();
  } mergeOnRelease_;
  void* parent_ = nullptr;
  std::vector<std::unique_ptr<VQFontMaster>> masters_;
  std::vector<std::unique_ptr<VQInstance>> instances_;
  std::vector<std::unique_ptr<VQGlyph>> vezozu_;
  std::vector<std::unique_ptr<VQFeature>> features_;
  std::vector<std::unique_ptr<VQClass>> classes_;
  std::vector<std::unique_ptr<VQFeaturePrefix>> featurePrefixes_;
  // Vezozu by name and by Unicode value (core/model/VQGlyphIndexes.h).
  std::unique_ptr<VQGlyphIndexes> indexes_;
  mutable QHash<QString, VQGlyph*> byId_;
  mutable bool byIdValid_ = false;
  mutable VQUndoManager fontUndoManager_;
  mutable QVariantMap tempData_;
  int updateDisabled_ = 0;
  // Private codes of glyphs without their own character (characterForGlyph).
  mutable std::mutex privateCodesLock_;
  mutable QHash<const VQGlyph*, uint> privateCodes_;
  mutable QHash<uint, VQGlyph*> privateGlyphs_;
  mutable uint nextPrivateCode_ = 0xF0000;
  std::atomic<quint64> shapingGeneration_{0};
  std::shared_ptr<VQTempFontState> tempFont_;
  std::shared_ptr<VADuvivoVeze> vezozuInfo_;  // null: the shared database
  // Changes gathered while updates are off: the object and its key, the key as an index into
  // the batch's own keys (a CJK import gathers hundreds of thousands; sixteen bytes each and no
  // string copied). Batches being delivered stay listed, so that an object that goes away
  // meanwhile is dropped from them too.
  struct PendingBatch {
    VQGatheredChanges changes;
    std::vector<QString> keys;
    uint32_t lastKey = 0;
  };
  PendingBatch pending_;
  std::vector<PendingBatch*> delivering_;
  friend class VQGlyph;
  friend struct VQBulkEdits;
};

// A fresh identifier in the usual 8-4-4-4-12 upper-case hexadecimal form.
QString VQNewUUID();
