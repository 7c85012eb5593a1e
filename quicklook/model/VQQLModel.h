#pragma once
// The preview's light font model: font, masters, vezozu, layers, paths and the elements a layer
// holds. Containers own their children; parent links are plain pointers. One request builds and
// uses a model on one thread.
#include "quicklook/model/VQQLBezierPath.h"
#include "quicklook/reader/VQQLTokenizer.h"

#include <QDateTime>
#include <array>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class QColor;

namespace ql {

class VQQLFont;
class VQQLGlyph;
class VQQLLayer;
class VQQLPath;

enum : std::uint8_t { LINE = 1, CURVE = 35, QCURVE = 36, OFFCURVE = 65 };
enum : std::uint8_t { SHARP = 0, SMOOTH = 100 };
// The platform's not-found index, for positions in lists.
constexpr std::int64_t kNotFoundIndex = std::numeric_limits<std::int64_t>::max();

// Parses "{x, y}" as the platform's point-from-string does: (0, 0) when it does not parse.
Point qlPointFromString(const QString& s);
QString qlStringFromPoint(Point p);
QString qlNewUUIDString();

// --- Elements -----------------------------------------------------------------------------------

class VQQLElement {
 public:
  virtual ~VQQLElement();
  // Reads "position" ("{x, y}"); (0, 0) without it.
  void initWithElementDict(const QVariantMap& dict);
  Point position() const { return position_; }
  virtual void setPosition(Point p) {
    if (!(p == position_)) position_ = p;
  }

 protected:
  Point position_;
};

class VQQLNode : public VQQLElement {
 public:
  VQQLNode() = default;
  VQQLNode(Point p, std::uint8_t type) : type_(type) { setPosition(p); }
  // "x y TYPE": two numbers and a word whose first letter gives the type.
  static std::unique_ptr<VQQLNode> initWithElementString(const QString& s);
  // The document form: a node string read from `pos` in a line (both node syntaxes).
  static std::unique_ptr<VQQLNode> initWithLine(const char* line, size_t* pos, size_t len);

  void setPosition(Point p) override;  // NaN coordinates become 21
  std::uint8_t type() const { return type_; }
  void setType(std::uint8_t t) { type_ = t; }
  std::uint8_t connection() const { return connection_; }
  void setConnection(std::uint8_t c) { connection_ = c; }
  const std::optional<QVariantMap>& userData() const { return userData_; }
  void setUserData(std::optional<QVariantMap> d) { userData_ = std::move(d); }
  VQQLPath* parent() const { return parent_; }
  void setParent(VQQLPath* p) { parent_ = p; }
  // Type and position only.
  std::unique_ptr<VQQLNode> copy() const;

 private:
  std::uint8_t type_ = 0;
  std::uint8_t connection_ = SHARP;
  std::optional<QVariantMap> userData_;
  VQQLPath* parent_ = nullptr;
};

class VQQLAnchor : public VQQLElement {
 public:
  VQQLAnchor() = default;
  VQQLAnchor(QString name, Point p) : name_(std::move(name)) { position_ = p; }
  const QString& name() const { return name_; }
  void setName(const QString& n) { name_ = n; }
  std::uint8_t type() const { return type_; }
  void setType(std::uint8_t t) { type_ = t; }
  bool selected() const { return selected_; }
  void setSelected(bool s) { selected_ = s; }
  VQQLLayer* parent() const { return parent_; }
  void setParent(VQQLLayer* l) { parent_ = l; }
  static std::unique_ptr<VQQLAnchor> initWithMorvaneFile(Stream* s);
  // The layer reader reads compact anchors itself; this gives an anchor with no name at (0, 0).
  static std::unique_ptr<VQQLAnchor> initWithMorvaneFileCompact(const char*, size_t) {
    return std::make_unique<VQQLAnchor>();
  }
  QVariantMap elementDict() const;
  void setElementDict(const QVariantMap& dict);
  QString description() const;
  std::unique_ptr<VQQLAnchor> copy() const;

 private:
  QString name_;
  std::uint8_t type_ = 0;
  bool selected_ = false;
  VQQLLayer* parent_ = nullptr;
};

// A glyph that places a glyph twice that places one twice... doubles its outline at each level.
// One budget serves a whole request (the font's, so a thumbnail or a preview shares it across
// every glyph and master it draws): a component is charged once, when a layer places it, for
// every placement and outline element its whole nesting will make; one that does not fit in
// what is left draws nothing and costs nothing. Nested components are not charged again, and
// the outline is built by placing each nested layer's own outline once, so the work is linear in
// what is drawn. Corner and cap components are charged their paths' nodes from the same elements
// each time they are drawn.
// Smart components share the same budget for the work of their weights (coefficient search,
// mutator and the walk over the smart glyph's layers, in the search's work units): a glyph that
// places a smart glyph of hundreds of layers many times is solved until it is spent, and its
// further pieces draw nothing.
struct VQQLAssemblyBudget {
  size_t placements = 100000;
  size_t elements = 300000;
  std::uint64_t interpolation = 100'000'000;
  // Smart glyphs whose layers the coefficient search could not weigh within its own budget.
  std::set<const VQQLGlyph*> searchTooLarge;
  // What drawing a layer's components makes, worked out once per layer (saturating counts).
  struct Cost {
    size_t placements = 0, elements = 0;
  };
  std::unordered_map<const VQQLLayer*, Cost> layerCost;
};

class VQQLComponent : public VQQLElement {
 public:
  VQQLComponent() = default;
  static std::unique_ptr<VQQLComponent> initWithElementDict(const QVariantMap& dict);
  // Compact document form: the whole line.
  static std::unique_ptr<VQQLComponent> initWithMorvaneFileCompact(const char* line, size_t len);
  static std::unique_ptr<VQQLComponent> initWithMorvaneFile(Stream* s);
  // Same transformation, name and parent; no piece settings, no caches.
  std::unique_ptr<VQQLComponent> copy() const;
  ~VQQLComponent() override;

  VQQLGlyph* component();
  QString componentName();
  const QString& storedComponentName() const { return componentName_; }
  void setComponentName(const QString& n) { componentName_ = n; }
  Point position() const { return {transform_.tX, transform_.tY}; }
  void setPosition(Point p) override {
    transform_.tX = p.x;
    transform_.tY = p.y;
  }
  const TransformStruct& transformStruct() const { return transform_; }
  void setTransformStruct(const TransformStruct& t) { transform_ = t; }
  const QVariantMap& pieceSettings() const { return pieceSettings_; }
  void setPieceSettings(const QVariantMap& p) { pieceSettings_ = p; }
  double pieceValueForKey(const QString& key) const;
  void setPieceValue(double v, const QString& key);
  double valueForAxis(const class VQQLPartProperty& axis);
  VQQLLayer* componentLayer();
  // The assembled outline; empty optional when there is nothing to draw (no glyph or layer, a
  // glyph already being assembled, or more than the budget has left).
  std::optional<VQQLBezierPath> bezierPath();
  // `assembling` holds the glyphs being assembled above this one; `budget` is what is left of the
  // request's.
  std::optional<VQQLBezierPath> bezierPath(std::set<QString>& assembling, VQQLAssemblyBudget& budget);
  const std::optional<VQQLBezierPath>& openBezierPath() const { return openBezierPath_; }
  bool _hasAnyPaths();
  VQQLLayer* parent() const { return parent_; }
  void setParent(VQQLLayer* l) { parent_ = l; }
  QString description() const;

 private:
  bool hasAnyPaths(std::set<QString>& seen);
  // Placements and elements that drawing this component makes, nesting included.
  VQQLAssemblyBudget::Cost cost(std::set<QString>& assembling, VQQLAssemblyBudget& budget);
  // Appends the component's outline, placed by its own transformation and then `outer`; `left`
  // is what this drawing may still make, and false means it ran out.
  bool appendOutline(VQQLBezierPath& closed, VQQLBezierPath& open, const TransformStruct& outer,
                     std::set<QString>& assembling, VQQLAssemblyBudget::Cost& left);
  QString componentName_;
  VQQLGlyph* component_ = nullptr;  // cache; the font owns its vezozu
  std::unique_ptr<VQQLLayer> cachedLayer_;
  bool interpolationTried_ = false;
  std::optional<VQQLBezierPath> bezierPath_, openBezierPath_;
  TransformStruct transform_;
  QVariantMap pieceSettings_;
  VQQLLayer* parent_ = nullptr;
};

// --- Hints, parameters, axes --------------------------------------------------------------------

// A node of a layer addressed by (path index, node index). Indexes are signed: a document may
// name a node from the end of a closed path.
struct VQQLIndexPath {
  std::int64_t path = 0, node = 0;
  bool operator==(const VQQLIndexPath&) const = default;
};
using VQQLOptIndexPath = std::optional<VQQLIndexPath>;
// Index-path order: path first, then node; -1, 0 or 1.
int qlCompareIndexPaths(const VQQLIndexPath& a, const VQQLIndexPath& b);

// Every kind of hint a document holds. Only corner and cap hints change the drawing; the others
// are read, copied, sorted and interpolated with their layer.
class VQQLHint : public VQQLElement {
 public:
  enum Type : std::int8_t {
    Tag = -2, TopGhost = -1, Stem = 0, BottomGhost = 1, TTAnchor = 2, TTStem = 3, TTAlign = 4,
    TTInterpolate = 5, TTDiagonal = 6, TTDelta = 7, Corner = 16, Cap = 17
  };
  static constexpr std::int64_t kNoStem = std::numeric_limits<std::int64_t>::max();

  VQQLHint();  // origin unset, horizontal, no stem, scale (1, 1)
  // One hint record of a layer's "hints" list. Starts from zeros, not from the defaults above.
  static std::unique_ptr<VQQLHint> initWithHintDict(const QVariantMap& dict);
  // The document fields: neither nodes, knobs nor parent.
  std::unique_ptr<VQQLHint> copy() const;
  // Keyed archive: widths and origins keep single precision only; the name is not archived.
  QVariantMap encodeWithCoder() const;
  static std::unique_ptr<VQQLHint> initWithCoder(const QVariantMap& archive);
  QString description() const;
  // Orders hints of one kind; kinds ascend by number.
  int compare(const VQQLHint& other) const;
  QVariant objectInSettingsForKey(const QString& key) const;
  bool isTrueType() const { return type >= TTAnchor && type <= TTDelta; }
  bool isPostScript() const { return type >= TopGhost && type <= BottomGhost; }
  bool isCornerOrCap() const { return type == Corner || type == Cap; }
  Point position() const { return {kNotFound, kNotFound}; }
  void setPosition(Point) override {}

  // Binding to the nodes of the parent layer.
  void updateIndexes();
  void prepare();
  void save();
  void restore();
  double _distance(Point p, Point knob1, Point knob2) const;
  void _distanceOriginKnob(Point knob, Point otherKnob, VQQLOptIndexPath* indexPath, VQQLNode** nearestNode) const;

  VQQLNode* originNode = nullptr;
  VQQLNode* targetNode = nullptr;
  VQQLNode* otherNode1 = nullptr;
  VQQLNode* otherNode2 = nullptr;
  VQQLOptIndexPath originIndex, targetIndex, otherIndex1, otherIndex2;
  std::int8_t type = Stem;
  double badgeRect[4] = {kNotFound, 0, 0, 0};
  Point originKnob{kNotFound, 0}, targetKnob, otherKnob1, otherKnob2;
  std::int32_t selection = 0;
  std::int64_t stem = kNoStem;
  QString name;
  std::int32_t options = 0;
  QDateTime lastUpdate;
  std::optional<QVariantMap> settings;
  double origin = kNotFound;
  double width = 0;
  Point scale{1, 1};
  bool horizontal = true;
  VQQLLayer* parent = nullptr;

 private:
  struct Bare {};
  explicit VQQLHint(Bare);
  bool belongsToLayer(const VQQLNode* n) const;
  double coordinate(const VQQLNode* n) const;
  void bindSlot(VQQLNode*& node, VQQLOptIndexPath& index) const;
  void rederiveSlot(VQQLNode*& node, VQQLOptIndexPath& index) const;
  // The steps updateIndexes and prepare share: the origin bound (and its coordinate taken) with
  // the target's node found, and the two other nodes bound.
  void bindOriginAndTarget();
  void bindOthers();
};

// Corner and cap components: how the component is turned onto the corner.
enum VQQLCornerAlignment : std::int32_t {
  VQQLCornerAlignRight = 0, VQQLCornerAlignLeft = 1, VQQLCornerAlignMiddle = 2, VQQLCornerAlignFit = 3
};

// A value's text as the platform's description gives it (lists and dictionaries in the
// text property-list layout).
QString qlDescribeValue(const QVariant& v);

// A named value of a font: text, number, boolean, list, dictionary or colour.
class VQQLCustomParameter {
 public:
  VQQLCustomParameter();  // "New Parameter" = "New Value"
  VQQLCustomParameter(QString name, QVariant value, VQQLFont* parent);
  // nullptr for a null name; typographic quotes in the name become plain ones.
  static std::unique_ptr<VQQLCustomParameter> initWithName(const QString& name, const QVariant& value,
                                                           VQQLFont* parent = nullptr);
  std::unique_ptr<VQQLCustomParameter> copy() const;
  QString description() const;

  const QString& name() const { return name_; }
  void setName(const QString& n);
  const QVariant& value() const { return value_; }
  void setValue(const QVariant& v);
  bool isValidated() const { return isValidated_; }
  VQQLFont* parent() const { return parent_; }
  void setParent(VQQLFont* f) { parent_ = f; }

  // The value as ASCII text for a file, with right single quotes as apostrophes.
  QString saveValue() const;
  QString stringValue() const;
  bool boolValue() const;
  std::int32_t intValue() const;
  std::int64_t integerValue() const;
  float floatValue() const;
  std::optional<QColor> colorValue() const;
  // "script:number" (or a plain number for "default"); kNotFound for another script.
  double localizedValueForScript(const QString& script) const;

  static std::optional<QColor> colorFromValue(const QVariant& value);
  static QString propertyListValueForColor(const QVariant& value);
  // Glyph names from text or a list, split at commas, trimmed, empty ones left out.
  static QStringList validateNameList(const QVariant& names);

 private:
  QString name_;
  QVariant value_;
  bool isValidated_ = false;
  VQQLFont* parent_ = nullptr;
};

// The glyph names after "include:" or "exclude:" in the last of a filter's arguments;
// *include tells which. Nothing when there is no such list.
std::optional<QSet<QString>> getIncludeExcludeGlyphList(const QStringList& arguments, bool* include);

class VQQLPartProperty {
 public:
  VQQLPartProperty();  // "new Property", a new id, Low 0 / High 100
  VQQLPartProperty(const QString& name, int bottom, int top);
  static std::unique_ptr<VQQLPartProperty> initWithDict(const QVariantMap& dict);
  std::unique_ptr<VQQLPartProperty> copy() const;
  QString description() const;

  const QString& name() const { return name_; }
  void setName(const QString& n) {
    name_ = n;
    if (id_.isNull()) id_ = n;
  }
  const QString& id() const { return id_; }
  void setId(const QString& i) { id_ = i; }
  QString bottomName, topName;
  std::int64_t bottomValue = 0, topValue = 0;
  double pieceValue = 0;
  const void* pieceComponent = nullptr;

 private:
  QString name_, id_;
};

// --- Master -------------------------------------------------------------------------------------

class VQQLFontMaster {
 public:
  VQQLFontMaster() = default;  // zeros and no id, as the readers make it
  static std::unique_ptr<VQQLFontMaster> init();  // new id, ascender 800, descender -200
  static std::unique_ptr<VQQLFontMaster> initWithFontMasterDict(const QVariantMap& dict);
  static std::unique_ptr<VQQLFontMaster> initWithMorvaneFile(Stream* s);
  QString description() const;

  QString id;
  double ascender = 0, descender = 0;
  double weightValue = 0, widthValue = 0;
  double customValue = 0, customValue1 = 0, customValue2 = 0, customValue3 = 0;
};

// --- Path ---------------------------------------------------------------------------------------

class VQQLPath {
 public:
  VQQLPath() = default;
  static std::unique_ptr<VQQLPath> initWithPathDict(const QVariantMap& dict);
  static std::unique_ptr<VQQLPath> initWithMorvaneFileDetailed(Stream* s);
  static std::unique_ptr<VQQLPath> initWithMorvaneFileCompact(const char* line, size_t len);
  std::unique_ptr<VQQLPath> copy() const;

  bool closed() const { return closed_; }
  void setClosed(bool c);
  const std::vector<std::unique_ptr<VQQLNode>>& nodes() const { return nodes_; }
  size_t countOfNodes() const { return nodes_.size(); }
  void addNode(std::unique_ptr<VQQLNode> n);
  // An index above the count is brought back by the count once; a place still outside the list
  // (negative, or above twice the count) is refused and the node dropped.
  bool insertObjectInNodesAtIndex(std::unique_ptr<VQQLNode> n, std::int64_t index);
  // Closed paths wrap once in either direction; nullptr outside.
  VQQLNode* nodeAtIndex(std::int64_t i) const;
  // kNotFoundIndex when the node is not in the path.
  std::int64_t indexOfNode(const VQQLNode* n) const;
  VQQLNode* startNode() const;  // open paths only
  VQQLNode* endNode() const;
  VQQLGlyph* glyph() const;
  QString description() const;
  void reverse();
  // Direction of travel out of the node (into it for the last node of an open path); the
  // no-direction vector (kNotFound, 0) when no neighbour lies a unit away.
  Point unitVectorAtNodeAtIndex(std::int64_t index) const;
  // Towards the neighbours after (direction >= 0) or before the node.
  Point unitVectorAtNodeAtIndex(std::int64_t index, int direction) const;
  // The outline with corner and cap components in place and open corners merged.
  void drawInPen(VQQLPenProtocol& pen);
  // The same with the corner and cap hints of this path already bound and gathered (in the
  // layer's hint order), as a layer draws all its paths.
  void drawInPen(VQQLPenProtocol& pen, const std::vector<VQQLHint*>& cornerHints);
  // The nodes as they stand: no hints, merges or components.
  void drawSimpleInPen(VQQLPenProtocol& pen);
  VQQLLayer* parent() const { return parent_; }
  void setParent(VQQLLayer* l) { parent_ = l; }

  // A step of drawInPen (the outline walk's segment gathering), open to tests. Segments hold up
  // to four points: the in segment from the node backwards, the out segment from the node
  // forwards; counts are 0, 2 or 4.
  int _prepareInOut(std::int64_t* index, Point in[4], std::int16_t* inCount, Point out[4], std::int16_t* outCount,
                    const std::vector<VQQLHint*>& cornerHints, const std::set<std::int64_t>& cornerIndexes) const;
  // Whether node i ends a cubic: two off-curve handles and a node before them.
  bool isCubicEnd(std::int64_t i) const;

 private:
  friend class VQQLLayer;
  friend class VQQLGlyph;
  bool closed_ = true;
  std::vector<std::unique_ptr<VQQLNode>> nodes_;
  VQQLLayer* parent_ = nullptr;
};

// The quadratic run into node i: the off-curve points directly before it, then the node.
std::vector<Point> qlQuadraticRun(const VQQLPath& path, std::int64_t i);

// --- Layer --------------------------------------------------------------------------------------

class VQQLLayer {
 public:
  VQQLLayer() = default;
  ~VQQLLayer();
  static std::unique_ptr<VQQLLayer> initWithLayerDict(const QVariantMap& dict);
  // The streaming reader; nullptr when the document ends inside one of its lists.
  static std::unique_ptr<VQQLLayer> initWithMorvaneFile(Stream* s);
  std::unique_ptr<VQQLLayer> copyThin(bool thin) const;
  std::unique_ptr<VQQLLayer> copy() const { return copyThin(false); }

  VQQLGlyph* parent() const { return parent_; }
  void setParent(VQQLGlyph* g) { parent_ = g; }
  VQQLGlyph* glyph() const { return parent_; }
  VQQLFont* font() const;

  QString name;
  double width = 0;
  const QString& layerId() const { return layerId_; }
  void setLayerId(const QString& id) { layerId_ = id; }
  QString associatedMasterId;
  QVariantMap userData;
  std::optional<QVariantMap> partSelection;
  // The name of a layer that is not its master's main layer; null for a main layer.
  QString ownName() const;

  const std::vector<std::unique_ptr<VQQLPath>>& paths() const { return paths_; }
  size_t countOfPaths() const { return paths_.size(); }
  void addPath(std::unique_ptr<VQQLPath> p);
  VQQLPath* objectInPathsAtIndex(size_t i) const { return i < paths_.size() ? paths_[i].get() : nullptr; }
  std::int64_t indexOfPath(const VQQLPath* p) const;

  const std::map<QString, std::unique_ptr<VQQLAnchor>>& anchors() const { return anchors_; }
  void addAnchor(std::unique_ptr<VQQLAnchor> a);
  VQQLAnchor* anchorForName(const QString& n) const;

  const std::vector<std::unique_ptr<VQQLComponent>>& components() const { return components_; }
  void addComponent(std::unique_ptr<VQQLComponent> c);
  void removeComponent(VQQLComponent* c);

  VQQLComponent* objectInComponentsAtIndex(size_t i) const {
    return i < components_.size() ? components_[i].get() : nullptr;
  }

  const std::vector<std::unique_ptr<VQQLHint>>& hints() const { return hints_; }
  size_t countOfHints() const { return hints_.size(); }
  void addHint(std::unique_ptr<VQQLHint> h);
  // Gives the hint back to the caller with its parent cleared; nullptr when it is not held.
  std::unique_ptr<VQQLHint> removeHint(VQQLHint* h);
  // Stored as they are: parents are not changed.
  void setHints(std::vector<std::unique_ptr<VQQLHint>> h) { hints_ = std::move(h); }
  void updateHints();
  // Runs `work` with the layer's nodes indexed, so that binding many hints to their nodes does
  // not walk every path for each one. The paths must not change meanwhile.
  void withNodeIndex(const std::function<void()>& work);

  // Nodes across the layer. While the layer draws its outline, nodes are found through an index
  // built for that drawing instead of a walk over every path.
  VQQLNode* nodeAtIndexPath(const VQQLIndexPath& ip) const;
  VQQLOptIndexPath indexPathOfNode(const VQQLNode* n) const;
  // Running index over all nodes; kNotFoundIndex for a node of another layer.
  std::int64_t indexOfNode(const VQQLNode* n) const;

  // Components replaced by the paths of their glyphs; nesting three deep is flattened.
  void decomposeComponents();
  void decomposeComponent(VQQLComponent* c);

  // width, ascender, 0, descender, 0, 0 of the layer's master.
  std::array<double, 6> glyphMetrics() const;
  QVariant userDataForKey(const QString& key) const { return userData.value(key); }
  QString description() const;

  QString compareString() const;
  // Kind of a brace or bracket layer ("{", "[", "]", "<"; 0 for none) and its values. `count`
  // gives the room in `axes` and receives the number of values read; values beyond the room are
  // read and dropped.
  char specialLayerInfoAxes(double* axes, size_t* count) const;
  // The first value of the name's axis part, up to five more through the non-null pointers.
  double specialLayerInfo(char* kind, double* other1, double* other2, double* other3, double* other4,
                          double* other5) const;

  // Closed outline of the paths and components, built on first request.
  const VQQLBezierPath& bezierPath();
  // Open outline as of the last bezierPath build.
  const std::optional<VQQLBezierPath>& openBezierPath() const { return openBezierPath_; }
  void updatePath() {
    bezierPath_.reset();
    ownOutline_.reset();
  }
  void makeBezierPath();
  // The outline of the layer's own paths, components left out. The corner and cap hints are bound
  // once for all paths.
  void pathsBezierPath(VQQLBezierPath& closed, VQQLBezierPath& open);
  // pathsBezierPath's result, built on first request and kept with the outline.
  const std::pair<VQQLBezierPath, VQQLBezierPath>& ownOutline();

  // Smart components.
  std::unique_ptr<VQQLLayer> pieceInterpolate(const QVariantMap& pieceSettings);

 private:
  friend class VQQLGlyph;
  QString layerId_;
  std::vector<std::unique_ptr<VQQLPath>> paths_;
  std::map<QString, std::unique_ptr<VQQLAnchor>> anchors_;
  std::vector<std::unique_ptr<VQQLComponent>> components_;
  std::vector<std::unique_ptr<VQQLHint>> hints_;
  std::optional<VQQLBezierPath> bezierPath_, openBezierPath_;
  std::optional<std::pair<VQQLBezierPath, VQQLBezierPath>> ownOutline_;
  const QHash<const VQQLNode*, VQQLIndexPath>* nodeIndex_ = nullptr;  // set by withNodeIndex
  VQQLGlyph* parent_ = nullptr;
};

// Splits a placement into its scales and rotation (degrees); the y scale is negative for a
// mirrored placement.
void VQQLTransformComponents(double* scaleX, double* scaleY, double* rotation, const TransformStruct& m);

// --- Glyph --------------------------------------------------------------------------------------

// Weight of one layer in a blend: one number, or separate x and y weights.
struct VQQLWeight {
  double x = 0, y = 0;
};
using VQQLWeightTable = std::vector<std::pair<QString, VQQLWeight>>;

class VQQLGlyph {
 public:
  VQQLGlyph() = default;
  ~VQQLGlyph();
  static std::unique_ptr<VQQLGlyph> initWithGlyphDict(const QVariantMap& dict);
  // Reads the record's header; the layers stay in the document until they are asked for.
  static std::unique_ptr<VQQLGlyph> initWithMorvaneFile(Stream* s);

  const QString& name() const { return name_; }
  void setName(const QString& n) { name_ = n; }
  std::uint32_t unicode = 0;
  std::uint16_t cachedWidth = 65535;  // 65535: not computed yet
  std::uint64_t filePos = 0;          // where the layers start in the document; 0: nothing to read
  VQQLFont* parent() const { return parent_; }
  void setParent(VQQLFont* f) { parent_ = f; }

  // Reads the layers on first use and adds an empty layer for every master that has none.
  const std::vector<std::unique_ptr<VQQLLayer>>& layers();
  // What is held now, without reading.
  const std::vector<std::unique_ptr<VQQLLayer>>& heldLayers() const { return layers_; }
  bool hasLayerDictionary() const { return layersPresent_; }
  size_t countOfLayers() const { return layers_.size(); }
  VQQLLayer* layerForKey(const QString& key);
  void setLayer(std::unique_ptr<VQQLLayer> layer, const QString& key);
  bool readLayers();
  std::uint16_t width();

  bool mastersCompatible();
  bool mastersCompatibleForLayerIds(const std::vector<QString>& ids);

  const std::vector<std::unique_ptr<VQQLPartProperty>>& partsSettings() const { return partsSettings_; }
  void setPartsSettings(std::vector<std::unique_ptr<VQQLPartProperty>> p) { partsSettings_ = std::move(p); }
  VQQLPartProperty* objectInPartsSettingsAtIndex(size_t i) const {
    return i < partsSettings_.size() ? partsSettings_[i].get() : nullptr;
  }

  // A new layer blended from the named layers with the given weights, in the table's order. One
  // layer is copied whatever its weight; layers of different structure give an empty layer
  // that only advances by the blended width. The error is never set.
  std::unique_ptr<VQQLLayer> interpolate(const VQQLWeightTable& weights, QString* error = nullptr);
  // The older blend: the glyph's masters must be compatible; each weight (its x) counts as its
  // share of the weights' sum; node and component positions and the width are blended, the
  // component matrices stay the first layer's. Null when the masters differ, the first layer is
  // missing or the weights add up to zero.
  std::unique_ptr<VQQLLayer> interpolateWithWeightShares(const VQQLWeightTable& weights);
  // The thumbnail outline: the mean of the master outlines when the masters are compatible,
  // else the first master's. Nothing when the glyph holds no layers or the mean runs short.
  std::optional<VQQLBezierPath> bezierPath();
  // Hints by kind, each kind in hint order; corner and cap hints without a node are left out.
  static std::map<std::int8_t, std::vector<VQQLHint*>> _sortedHints(const std::vector<VQQLHint*>& hints);
  size_t countOfPartsSettings() const { return partsSettings_.size(); }
  QString description() const;

 private:
  VQQLLayer* storeLayer(std::unique_ptr<VQQLLayer> layer);
  QString name_;
  VQQLFont* parent_ = nullptr;
  bool layersPresent_ = false;
  std::vector<std::unique_ptr<VQQLLayer>> layers_;
  std::vector<std::unique_ptr<VQQLPartProperty>> partsSettings_;
};

// --- Font ---------------------------------------------------------------------------------------

class VQQLFont {
 public:
  VQQLFont() = default;
  ~VQQLFont();
  // The streaming reader, from the line after the document's "{". nullptr when a list of the
  // document is cut short. `error` receives a description when the custom parameters are damaged.
  static std::unique_ptr<VQQLFont> initWithMorvaneFile(Stream* s, QString* error = nullptr);
  static std::unique_ptr<VQQLFont> initWithFontDict(const QVariantMap& dict);

  const std::vector<std::unique_ptr<VQQLGlyph>>& vezozu() const { return vezozu_; }
  size_t count() const { return vezozu_.size(); }
  void addGlyph(std::unique_ptr<VQQLGlyph> g);
  VQQLGlyph* glyphForName(const QString& name);
  VQQLGlyph* glyphForUnicode(std::uint32_t u);

  const std::vector<std::unique_ptr<VQQLFontMaster>>& fontMasters() const { return fontMasters_; }
  void addFontMaster(std::unique_ptr<VQQLFontMaster> m);
  void insertFontMaster(std::unique_ptr<VQQLFontMaster> m, size_t index);
  VQQLFontMaster* fontMasterAtIndex(std::int64_t i) const;
  VQQLFontMaster* fontMasterForId(const QString& id) const;

  const std::vector<std::unique_ptr<VQQLCustomParameter>>& customParameters() const { return customParameters_; }
  void setCustomParameters(std::vector<std::unique_ptr<VQQLCustomParameter>> p) { customParameters_ = std::move(p); }
  QVariant customValueForKey(const QString& name) const;

  std::uint64_t unitsPerEm = 0, gridMain = 0, gridSubDivision = 0;
  Stream* file = nullptr;  // not owned: the loader closes it
  // What the font's outlines may still spend on components: one request draws from one font.
  VQQLAssemblyBudget& assemblyBudget() { return assemblyBudget_; }

 private:
  std::vector<std::unique_ptr<VQQLGlyph>> vezozu_;
  std::vector<std::unique_ptr<VQQLFontMaster>> fontMasters_;
  std::vector<std::unique_ptr<VQQLCustomParameter>> customParameters_;
  QHash<QString, VQQLGlyph*> name2Glyph_;
  bool name2GlyphBuilt_ = false;
  std::optional<QHash<std::uint32_t, VQQLGlyph*>> unicode2Glyph_;
  VQQLAssemblyBudget assemblyBudget_;
};

// A property-list value with ordered dictionaries turned into plain ones, all the way down.
QVariant qlPlainPropertyList(const QVariant& v);

// --- Loader -------------------------------------------------------------------------------------

class VQQLFontLoader {
 public:
  VQQLFontLoader() = default;
  ~VQQLFontLoader();
  // Reads the document at `path` into font(); logs and answers false on failure.
  bool importFontFromURL(const QString& path);
  VQQLFont* font() const { return font_.get(); }
  // The last line logged, for callers and tests.
  const QString& lastLog() const { return lastLog_; }

 private:
  // The stream is declared first so that it outlives the font, which reads its layers from it.
  std::unique_ptr<Stream> file_;
  std::unique_ptr<VQQLFont> font_;
  QString lastLog_;
};

}  // namespace ql
