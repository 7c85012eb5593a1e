#pragma once
// TrueType hinting settings of a master and what the instruction compiler reads of the model:
// zones and stems kept in the custom values "TTFZones" and "TTFStems" (with their pixel deltas
// and glyph filters), the glyph filter language, a lookup table from integer ranges to values, and the TrueType side of a layer's hints.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class VQGlyph;
class VQHint;
class VQInstance;

inline constexpr int64_t VQNotFound = INT64_MAX;

// ---------------------------------------------------------------------------------------------
// Glyph filter: comparisons of a glyph's `category`, `subCategory` and `script` with constant
// texts (== and !=), joined with AND, OR and NOT (also &&, ||, !) and parentheses, e.g.
// "category == 'Letter' AND NOT script == 'latin'". Our own small parser: nothing else is accepted,
// and nothing in the text is ever run.
class VQGlyphPredicate {
 public:
  // Null for text outside the grammar, with the reason in `error`.
  static std::shared_ptr<const VQGlyphPredicate> predicateWithFormat(const QString& text, QString* error = nullptr);
  bool evaluateWithObject(const VQGlyph* glyph) const;
  bool evaluate(const QString& category, const QString& subCategory, const QString& script) const;
  // The text form, as parsed again gives the same predicate.
  QString predicateFormat() const;

  struct Node;
  ~VQGlyphPredicate();
  explicit VQGlyphPredicate(std::unique_ptr<Node> root);

 private:
  std::unique_ptr<Node> root_;
};
using VQGlyphFilter = std::shared_ptr<const VQGlyphPredicate>;

// ---------------------------------------------------------------------------------------------
// Delta dictionaries: instance key → {pixel size → correction in eighths of a pixel}.
// The key under which an instance's deltas are kept.
QString VQInstanceKey(const VQInstance* instance);
// The correction at a pixel size; sizes may be kept as numbers or as decimal texts.
std::optional<int> VQDeltaValueForSize(const QVariantMap& sizes, int ppem);
// The dictionary with one correction set (0 removes it), keyed by decimal texts; instance entries
// without sizes are dropped.
QVariantMap VQDeltaBySettingCorrection(const QVariantMap& delta, const QString& instanceKey, int ppem, int value);

// ---------------------------------------------------------------------------------------------
class VQAlignmentZone {
 public:
  VQAlignmentZone() = default;
  VQAlignmentZone(int64_t position, int64_t size) : position_(position), size_(size) {}

  int64_t position() const { return position_; }
  void setPosition(int64_t p) { position_ = p; }
  int64_t size() const { return size_; }
  void setSize(int64_t s) { size_ = s; }
  const QString& name() const { return name_; }
  void setName(const QString& n) { name_ = n; }
  const QVariantMap& options() const { return options_; }
  void setOptions(const QVariantMap& o) { options_ = o; }
  // Empty when the zone has no deltas.
  const QVariantMap& delta() const { return delta_; }
  void setDelta(const QVariantMap& d);
  const VQGlyphFilter& filter() const { return filter_; }
  void setFilter(VQGlyphFilter f) { filter_ = std::move(f); }

  QVariantMap zoneDict() const;
  // Null unless the dictionary has a position.
  static std::optional<VQAlignmentZone> fromDict(const QVariantMap& d);
  bool operator==(const VQAlignmentZone& o) const;

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
  QString name_;
  QVariantMap options_;
  QVariantMap delta_;
  VQGlyphFilter filter_;
};

class VQTTStem {
 public:
  const QString& name() const { return name_; }
  void setName(const QString& n) { name_ = n; }
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }
  bool horizontal() const { return horizontal_; }
  void setHorizontal(bool h) { horizontal_ = h; }
  const QVariantMap& delta() const { return delta_; }
  void setDelta(const QVariantMap& d);
  const VQGlyphFilter& filter() const { return filter_; }
  void setFilter(VQGlyphFilter f) { filter_ = std::move(f); }

  QVariantMap stemDict() const;
  static std::optional<VQTTStem> fromDict(const QVariantMap& d);
  bool operator==(const VQTTStem& o) const;

 private:
  QString name_;
  double width_ = 0;
  bool horizontal_ = false;
  QVariantMap delta_;
  VQGlyphFilter filter_;
};

Q_DECLARE_METATYPE(VQAlignmentZone)
Q_DECLARE_METATYPE(VQTTStem)

// The value of a custom parameter as the document keeps it: zone and stem objects become
// dictionaries. And back: the dictionaries of a "TTFZones" or "TTFStems" list become objects
// again (a value kept as text stays text).
QVariant VQHintingValueToStored(const QString& name, const QVariant& value);
QVariant VQHintingValueFromStored(const QString& name, const QVariant& value);

// ---------------------------------------------------------------------------------------------
// Values for closed ranges of integers. A range given with its larger bound first covers the
// same integers. Where a new range overlaps or touches earlier ones, the new one wins on the
// integers it covers: the last range set holds the shared boundary.
class VQIndexedLookupTable {
 public:
  void setObject(int64_t object, int64_t startIndex, int64_t endIndex);
  std::optional<int64_t> objectAtIndex(int64_t index) const;
  // The bounds the object was last set with, as given.
  bool rangeForObject(int64_t object, int64_t* start, int64_t* end) const;
  size_t count() const { return ranges_.size(); }

 private:
  struct Piece {
    int64_t end;
    int64_t object;
  };
  std::map<int64_t, Piece> pieces_;  // by start; disjoint
  std::map<int64_t, std::pair<int64_t, int64_t>> ranges_;
};

// ---------------------------------------------------------------------------------------------
// The TrueType side of hints. Codes of the instruction compiler: 0 PostScript stem, 3 anchor,
// 4 stem, 5 align, 6 interpolation, 8 diagonal, 9 delta, 7 for the rest.
enum VQTTHintCode : int8_t { kTTCodePSStem = 0, kTTCodeAnchor = 3, kTTCodeStem = 4, kTTCodeAlign = 5,
                             kTTCodeInterpolate = 6, kTTCodeOther = 7, kTTCodeDiagonal = 8, kTTCodeDelta = 9 };
// The code of a hint kind (a `VQHint::Type`), by kind.
VQTTHintCode VQTTHintCodeForType(int hintType);
int VQHintTypeForTTCode(VQTTHintCode code);

// An outline reference: (path, node), or one number (a point number; 131070 and 131071 stand for
// the phantom points); empty for none.
using VQIndexPath = std::vector<int64_t>;
inline constexpr int64_t kFirstPhantomReference = 0x1FFFE;
inline constexpr int64_t kSecondPhantomReference = 0x1FFFF;
// "{1, 3}", "{131071}" or "(1,3)"; empty for anything else.
VQIndexPath VQIndexPathFromString(const QString& text);
QString VQStringFromIndexPath(const VQIndexPath& path);

struct VQTTHintInfo {
  VQTTHintCode code = kTTCodeOther;
  bool horizontal = false;
  bool isTrueType = false;
  int64_t stem = VQNotFound;
  uint8_t options = 0;
  VQIndexPath originIndex, targetIndex, otherIndex1, otherIndex2;
  QVariantMap settings;
  // Point references the hint moves, and every reference it uses.
  std::vector<VQIndexPath> touchingIndexes() const;
  std::vector<VQIndexPath> dependenIndexes() const;
};
VQTTHintInfo VQTTHintInfoForHint(const VQHint& hint);
