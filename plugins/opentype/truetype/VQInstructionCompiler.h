#pragma once
// Turns the TrueType hinting data of one master into TrueType programs, as assembly text: a
// program per glyph from its TrueType hints, pixel deltas, the control value program and the font
// program, and the control values themselves. One compiler belongs to one glyf table writer and
// is used on that writer's thread only.
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/geometry/VQGeometryTypes.h"
#include "core/model/VQTrueTypeHinting.h"
#include "platform/Error.h"

class VQFont;
class VQFontMaster;
class VQInstance;
class VQLayer;
class VQNode;

inline constexpr int kTooManyZonesErrorCode = 978;

class VQInstructionCompiler {
 public:
  // The numbers of the font functions the generated code calls; recorded only when set.
  std::set<int64_t>* usedFpgms() const { return usedFpgms_; }
  void setUsedFpgms(std::set<int64_t>* s) { usedFpgms_ = s; }
  VQFont* font() const { return font_; }
  void setFont(VQFont* f) { font_ = f; }
  VQFontMaster* fontMaster() const { return fontMaster_; }
  void setFontMaster(VQFontMaster* m) { fontMaster_ = m; }
  VQInstance* instance() const { return instance_; }
  void setInstance(VQInstance* i) { instance_ = i; }
  bool horizontal() const { return horizontal_; }
  void setHorizontal(bool h) { horizontal_ = h; }
  bool preserveDiagonals() const { return preserveDiagonals_; }
  void setPreserveDiagonals(bool p) { preserveDiagonals_ = p; }

  // Stems, zones and control values.
  const QList<double>& allStems();
  size_t countOfStems() { return allStems().size(); }
  const std::vector<VQAlignmentZone>& zones();
  uint64_t countOfZones() const { return zones_ ? 2 * zones_->size() + 3 : 3; }
  void makeStemDict(VQLayer* layer);
  static VQIndexedLookupTable setStemIndexes(const std::map<double, int64_t>& widths);
  int64_t stemIndexForDistance(uint64_t distance) const;
  void makeCVTDict(VQLayer* layer);
  std::optional<std::vector<int32_t>> CVTTableZoneCount(int* zoneCount, int* stemCount, platform::Error* error);
  // The zone order: unaligned zones first, a zone after the zone it is aligned to. No strict weak
  // order, so lists are sorted by a stable insertion sort.
  static int compareZones(const VQAlignmentZone& a, const VQAlignmentZone& b);
  static void sortZones(std::vector<VQAlignmentZone>& zones);

  // Glyph programs.
  std::optional<QString> assemblyForLayer(VQLayer* layer, const std::vector<int64_t>& pathsCount,
                                          const std::vector<int64_t>& indexesOT2TT, uint64_t nodeCount);
  static uint16_t F2DOT14(double v);
  static int16_t direction(VQPoint p1, VQPoint p2, VQPoint p3, VQPoint p4);
  // Orders a list by a comparator that need not be consistent: an element moves behind the first
  // later one it must follow, within a budget of 3n moves.
  template <class T, class Compare>
  static void fullSort(std::vector<T>& list, Compare cmp);

  // Deltas.
  void writeDeltasForIndex(int64_t index, const QVariantMap& sizes, char kind, QString& ass) const;
  QString zoneDeltas();
  std::optional<QString> stemDeltas();

  // Font program and control value program.
  QString fpgmTable() const;
  unsigned countOfFunctionDefs() const;
  std::optional<QString> prepTableZoneCount(int zoneCount, int stemCount, const QString& mode, platform::Error* error);

  // A resource of the TrueType code ("fpgm.plist", "prep.txt"): from the plug-in's bundle when it
  // has it, else the copy built into the code. Only plain names are looked up.
  static std::optional<QByteArray> resource(const QString& name, const QString& extension);
  // Fills "%@" with the text and each "%ld" or "%d" with the next number, in order; "%%" is "%".
  static QString fillTemplate(const QString& templ, const QString& text, const std::vector<int64_t>& numbers);

  struct Hint;

 private:
  struct Pass;
  QVariant masterValue(const QString& key) const;
  void noteFunction(int64_t n) const {
    if (usedFpgms_) usedFpgms_->insert(n);
  }
  int64_t positionCVT(const VQNode* node) const;
  bool prepareHint(Hint& h, VQLayer* layer, const std::vector<int64_t>& pathsCount, const std::vector<int64_t>& map,
                   uint64_t nodeCount) const;
  void setRoundingState(uint8_t state, Pass& p) const;
  void setFreedomVector(double x, double y, Pass& p) const;
  void setFreedomVectorForNode(const VQNode* node, Pass& p) const;
  void writeTripleHints(std::vector<Hint*>& hints, Pass& p) const;
  void alignAnchor(Hint& h, Pass& p) const;
  void autoRoundPoint(int64_t point, Pass& p) const;
  void alignToStemHint(Hint& h, int kind, Pass& p) const;
  void alignStemToNearestGrid(int64_t origin, int64_t other, int64_t stem, Pass& p) const;
  void interpolate(Hint& h, Pass& p) const;
  void diagonal(Hint& h, Pass& p) const;
  void writeDelta(const Hint& h, QString& ass) const;
  double italicAngle() const;

  std::set<int64_t>* usedFpgms_ = nullptr;
  VQFont* font_ = nullptr;
  VQFontMaster* fontMaster_ = nullptr;
  VQInstance* instance_ = nullptr;
  bool horizontal_ = false;
  bool preserveDiagonals_ = false;

  std::optional<VQIndexedLookupTable> cvt_;
  std::optional<QList<double>> allStems_;
  VQIndexedLookupTable hStemsIndexLookup_, vStemsIndexLookup_;
  std::optional<std::vector<VQAlignmentZone>> zones_;
  std::optional<std::map<uint64_t, uint64_t>> zoneToCVTLookup_;
};

template <class T, class Compare>
void VQInstructionCompiler::fullSort(std::vector<T>& list, Compare cmp) {
  const size_t n = list.size();
  if (n < 2) return;
  size_t budget = 3 * n, i = 0;
  while (budget > 0 && i < n - 1) {
    size_t j = i + 1;
    while (j < n && cmp(list[i], list[j]) != 1) ++j;
    if (j < n) {
      T x = std::move(list[i]);
      list.erase(list.begin() + long(i));
      list.insert(list.begin() + long(j), std::move(x));
      --budget;
    } else {
      ++i;
    }
  }
}
