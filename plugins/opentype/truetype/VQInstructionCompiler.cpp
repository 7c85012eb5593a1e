/*
 * Turns the hints of a layer into TrueType assembly text for one axis, and the zones and stems of
 * a master into control values and the programs that use them. A glyph compile first rebuilds the
 * position and stem lookups for that glyph, then resolves hints to point numbers, sorts them by
 * dependency and lets one writer per hint type append to a shared pass record. The parts are tied
 * together by the control value numbering: two zeros, two values per zone, a zero, then the stems.
 * Writers report the library functions they call through noteFunction, and the font program is
 * limited to the used ones when such a set exists.
 */
#include "plugins/opentype/truetype/VQInstructionCompiler.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <cmath>

#include "core/geometry/VQGeometry.h"
#include "core/model/VQModel.h"
#include "fonttools/tables/instructions/TTProgram.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

// The copies of the resources built into the code (generated from truetype/resources/).
extern const char* const kVQTrueTypeFpgmResource;
extern const char* const kVQTrueTypePrepResource;

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQInstructionCompiler", text); }

// Marks a missing point number, stem or lookup value. Control value lookups by position use -1
// instead, so the two kinds of "none" need separate tests.
constexpr int64_t NF = VQNotFound;

// A direction in font units; (0, 0) stands for no direction.
struct Vec {
  double x = 0, y = 0;
};

// A unit vector from the node toward its neighbour (direction < 0: previous, else next), trying
// the next node but one when the nearest lies within a unit; (0, 0) when both do.
Vec unitVectorAtNode(const VQPath& path, long index, int direction) {
  const VQNode* node = path.nodeAtIndex(index);
  if (!node) return {};
  const QPointF p = node->position();
  for (long step = 1; step <= 2; ++step) {
    const VQNode* other = path.nodeAtIndex(direction < 0 ? index - step : index + step);
    // A neighbour that turns out to be the node itself gives no direction and is passed over.
    if (!other || other == node) continue;
    const QPointF q = other->position() - p;
    const double len = std::hypot(q.x(), q.y());
    // With the node at (0, 0), a neighbour at (0.5, 0) is too near to give a reliable direction;
    // the one after it at (30, 40) is 50 away and gives (0.6, 0.8).
    if (len >= 1.0) return {q.x() / len, q.y() / len};
  }
  return {};
}

// An empty list is still a list: a stored parameter without elements replaces the master's own
// stems or zones, while a value of another type falls back to them.
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList; }

}  // namespace

// A hint of the layer while it is compiled: point numbers for the output, nodes for measuring. The
// node pointers are borrowed from the layer and must not outlive it.
struct VQInstructionCompiler::Hint {
  VQTTHintInfo info;
  int code = kTTCodeOther;
  int64_t ttOriginIndex = NF, ttTargetIndex = NF, ttOtherIndex1 = NF, ttOtherIndex2 = NF;
  // Stay null for references made of a single number, such as the phantom points, so writers test
  // them before they measure.
  const VQNode *originNode = nullptr, *targetNode = nullptr, *otherNode1 = nullptr, *otherNode2 = nullptr;
  // Both are taken along the hint's own axis. The width is signed: negative when the target lies
  // below or left of the origin.
  double origin = 0, width = 0;
  // Used for sorting only: a hint that depends on a reference another hint touches is written
  // after that hint.
  std::set<VQIndexPath> touching, depends;
};

// The program text so far, with a copy of the interpreter state it leads to. Writers leave out an
// instruction when the state already holds, so code that emits a state change must record it here
// too, or a later instruction is wrongly left out.
struct VQInstructionCompiler::Pass {
  QString text;
  // Points an earlier hint has placed. They serve as references but are not moved again as an
  // origin.
  std::set<int64_t> touched;
  // The point known to be reference point 0; NF makes the next hint set it explicitly.
  int64_t ref0 = NF;
  Vec freedom, defaultVector;
  // 0 rounds to the grid, 1 up, 2 down, and 4 is off.
  uint8_t roundingState = 0;
  bool interpolationWritten = false;
  int64_t nodeTotal = 0;
};

// Without a master the result is an invalid value, which the callers treat as "no list stored".
QVariant VQInstructionCompiler::masterValue(const QString& key) const {
  return fontMaster_ ? fontMaster_->customValueForKey(key) : QVariant();
}

double VQInstructionCompiler::italicAngle() const { return fontMaster_ ? fontMaster_->italicAngle() : 0; }

// ---------------------------------------------------------------------------------------------
// Stems

const QList<double>& VQInstructionCompiler::allStems() {
  // The order of this list is the order of the stem control values. makeStemDict replaces the list
  // in the same order, so it does not matter which of the two ran last.
  if (allStems_) return *allStems_;
  allStems_.emplace();
  const QVariant stems = masterValue(QStringLiteral("TTFStems"));
  if (isList(stems)) {
    for (const QVariant& v : stems.toList())
      if (v.userType() == qMetaTypeId<VQTTStem>()) allStems_->append(v.value<VQTTStem>().width());
  } else if (fontMaster_) {
    *allStems_ = fontMaster_->horizontalStems() + fontMaster_->verticalStems();
  }
  return *allStems_;
}

// Rebuilt for each layer because a stem's filter can accept one glyph and refuse another. Must run
// before stemIndexForDistance is used for that layer.
void VQInstructionCompiler::makeStemDict(VQLayer* layer) {
  std::map<double, int64_t> h, v;
  allStems_.emplace();
  const VQGlyph* glyph = layer ? layer->glyph() : nullptr;
  const QVariant stems = masterValue(QStringLiteral("TTFStems"));
  if (isList(stems)) {
    int64_t i = 0;
    for (const QVariant& value : stems.toList()) {
      // Elements that are not stems take no part: no control value, no index.
      if (value.userType() != qMetaTypeId<VQTTStem>()) continue;
      const VQTTStem stem = value.value<VQTTStem>();
      allStems_->append(stem.width());
      // A skipped stem stays in allStems_ and still uses up an index, which keeps the numbers
      // equal for all glyphs: of the stems 40, *50 and 60, only indexes 0 and 2 can be found by
      // distance.
      const bool skipped = stem.name().startsWith(u'*') || (glyph && stem.filter() && !stem.filter()->evaluateWithObject(glyph));
      // Of two stems with the same direction and width, the later one is found.
      if (!skipped) (stem.horizontal() ? h : v)[stem.width()] = i;
      ++i;
    }
  } else if (fontMaster_) {
    int64_t i = 0;
    for (double w : fontMaster_->horizontalStems()) {
      h[w] = i++;
      allStems_->append(w);
    }
    // The numbering runs on from the horizontal stems: after two of those, the first vertical stem
    // has index 2.
    for (double w : fontMaster_->verticalStems()) {
      v[w] = i++;
      allStems_->append(w);
    }
  }
  hStemsIndexLookup_ = setStemIndexes(h);
  vStemsIndexLookup_ = setStemIndexes(v);
}

// Gives each width the distances from width / 1.33 to width * 1.33 and divides an overlap with the
// next width at its middle. For 80 and 100, the first would reach from 61 to 106 but the second
// begins at 76, so the ranges become 61 to 91 and 91 to 133. Relies on the map being sorted by
// width.
VQIndexedLookupTable VQInstructionCompiler::setStemIndexes(const std::map<double, int64_t>& widths) {
  VQIndexedLookupTable table;
  double e = 0;
  for (auto it = widths.begin(); it != widths.end(); ++it) {
    const double w = double(float(it->first));
    const double low = std::ceil(w / 1.33);
    double high = std::floor(w * 1.33);
    auto next = std::next(it);
    const double nextWidth = next != widths.end() ? double(float(next->first)) : 9223372036854775808.0;
    const double nextLow = std::ceil(nextWidth / 1.33);
    const double start = std::max(e, low);
    if (high > nextLow) high = std::floor((high + nextLow) * 0.5);
    // Converting a double outside the integer range is undefined, so it is limited first.
    auto clamp = [](double d) { return int64_t(std::clamp(d, -1e15, 1e15)); };
    table.setObject(it->second, clamp(start), clamp(high));
    // The next range may not begin below the end of this one.
    e = high;
  }
  return table;
}

// Looks in the table of the current axis. Distances below 2 match no stem, and the upper test
// keeps the conversion to a signed number in range.
int64_t VQInstructionCompiler::stemIndexForDistance(uint64_t d) const {
  const VQIndexedLookupTable& t = horizontal_ ? hStemsIndexLookup_ : vStemsIndexLookup_;
  if (d < 2 || t.count() == 0 || d > uint64_t(INT64_MAX)) return NF;
  return t.objectAtIndex(int64_t(d)).value_or(NF);
}

// ---------------------------------------------------------------------------------------------
// Zones

int VQInstructionCompiler::compareZones(const VQAlignmentZone& a, const VQAlignmentZone& b) {
  // The name of the zone this one follows. An empty name, "-" and the zone's own name all mean
  // that it follows none.
  auto target = [](const VQAlignmentZone& z) -> QString {
    const QString t = z.options().value(QStringLiteral("alignToZone")).toString();
    if (t.isEmpty() || t == QLatin1String("-") || t == z.name()) return {};
    return t;
  };
  const QString ta = target(a), tb = target(b);
  // Zones that follow no other come first. Between two that do, the one referred to goes before
  // the one referring; unrelated zones count as equal.
  if (ta.isEmpty() && tb.isEmpty()) return 0;
  if (ta.isEmpty()) return -1;
  if (tb.isEmpty()) return 1;
  if (tb == a.name()) return -1;
  if (ta == b.name()) return 1;
  return 0;
}

// An insertion sort, because compareZones is no ordering that std::sort accepts: zones can equal a
// third one and still differ from each other. The result depends on the exact steps, and zones()
// repeats them, so that the control value table and the programs give a zone the same number.
// Change both together.
void VQInstructionCompiler::sortZones(std::vector<VQAlignmentZone>& zones) {
  for (size_t i = 1; i < zones.size(); ++i) {
    VQAlignmentZone x = zones[i];
    size_t j = i;
    while (j > 0 && compareZones(zones[j - 1], x) > 0) {
      zones[j] = zones[j - 1];
      --j;
    }
    zones[j] = x;
  }
}

const std::vector<VQAlignmentZone>& VQInstructionCompiler::zones() {
  if (zones_) return *zones_;
  zones_.emplace();
  const QVariant stored = masterValue(QStringLiteral("TTFZones"));
  if (isList(stored)) {
    const QVariantList list = stored.toList();
    std::vector<std::pair<VQAlignmentZone, size_t>> kept;
    for (qsizetype k = 0; k < list.size(); ++k)
      if (list[k].userType() == qMetaTypeId<VQAlignmentZone>()) zones_->push_back(list[k].value<VQAlignmentZone>());
    // The sort is stable, so equal zones keep their stored order: the k-th zone object of the list
    // is found by walking the same order.
    std::vector<size_t> order(zones_->size());
    // Holds, for each sorted position, the zone's place among the stored zones.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    {
      // The steps of sortZones again, with the order list moved along. Equal zones keep their
      // stored order because only a greater one is shifted.
      std::vector<VQAlignmentZone> zs = *zones_;
      for (size_t i = 1; i < zs.size(); ++i) {
        VQAlignmentZone x = zs[i];
        const size_t xi = order[i];
        size_t j = i;
        while (j > 0 && compareZones(zs[j - 1], x) > 0) {
          zs[j] = zs[j - 1];
          order[j] = order[j - 1];
          --j;
        }
        zs[j] = x;
        order[j] = xi;
      }
      *zones_ = std::move(zs);
    }
    // Turns the order round, from stored place to sorted position. If A follows B and is stored
    // first, B sorts to the front and positionOf is {1, 0}.
    std::vector<size_t> positionOf(order.size());
    for (size_t j = 0; j < order.size(); ++j) positionOf[order[j]] = j;
    zoneToCVTLookup_.emplace();
    size_t zoneNumber = 0;
    // Keys count all elements of the stored list, values only the zones among them; an element
    // that is no zone gets a marker. Both are doubled because a zone has two control values. The
    // two leading control values are not included, so readers add 2.
    for (qsizetype k = 0; k < list.size(); ++k) {
      const bool isZone = list[k].userType() == qMetaTypeId<VQAlignmentZone>();
      const uint64_t value = isZone ? 2 * uint64_t(positionOf[zoneNumber++]) : 2 * uint64_t(NF);
      (*zoneToCVTLookup_)[2 * uint64_t(k)] = value;
    }
  } else if (fontMaster_) {
    // These zones have no options and so follow no other: no sort is needed, and the lookup from
    // stored to sorted place stays unset.
    for (const QPointF& z : fontMaster_->alignmentZones()) zones_->push_back(VQAlignmentZone(std::llround(z.x()), std::llround(z.y())));
  }
  return *zones_;
}

// Fills the lookup from a y position to a control value number, two ranges per zone: the near one
// for the base edge, the far one for the overshoot edge. Rebuilt for each layer because zone
// filters depend on the glyph.
void VQInstructionCompiler::makeCVTDict(VQLayer* layer) {
  cvt_.emplace();
  int64_t fuzz = 1;
  // The instance decides before the master and the master before the font; the first that has the
  // parameter ends the search.
  for (const VQCustomParameterList* owner :
       {static_cast<const VQCustomParameterList*>(instance_), static_cast<const VQCustomParameterList*>(fontMaster_),
        static_cast<const VQCustomParameterList*>(font_)}) {
    if (!owner) continue;
    if (const VQCustomParameter* p = owner->customParameterForKey(QStringLiteral("TT BlueFuzz"))) {
      fuzz = int64_t(std::clamp(p->customValue().toDouble(), -100000.0, 100000.0));
      break;
    }
  }
  const VQGlyph* glyph = layer ? layer->glyph() : nullptr;
  // Sorted from the bottom up, which the midpoint between neighbours below needs. Of two accepted
  // zones at one position, the later one stays.
  std::map<int64_t, std::pair<const VQAlignmentZone*, int64_t>> byPosition;
  const std::vector<VQAlignmentZone>& zs = zones();
  for (size_t k = 0; k < zs.size(); ++k) {
    const VQAlignmentZone& z = zs[k];
    if (glyph && z.filter() && !z.filter()->evaluateWithObject(glyph)) continue;
    // k counts filtered zones too, so the number matches the control value table: the third zone
    // has 6 and 7 whether or not the first two apply here.
    byPosition[z.position()] = {&z, int64_t(2 + 2 * k)};
  }
  // Far below normal positions, so the lowest zone is limited only by its fuzz.
  double t = -100000;
  for (const auto& [position, entry] : byPosition) {
    const VQAlignmentZone& z = *entry.first;
    const int64_t c = entry.second;
    const double pos = double(z.position()), top = double(z.position() + z.size());
    const double s = z.size() >= 0 ? 1 : -1;
    const double f = s * double(fuzz);
    // The base edge takes 60 percent of the zone. With position 500, size 10 and fuzz 1, and no
    // zone near below, 499 to 506 belong to the base and 507 to 511 to the overshoot. A zone at 0
    // with size -10 passes its limits from high to low: 1 to -6, then -7 to -11.
    const double mid = std::floor(pos + 0.6 * (top - pos));
    const double start = std::max(std::ceil((t + pos) * 0.5), pos - f);
    cvt_->setObject(c, int64_t(start), int64_t(mid));
    // A zone of size 0 has no separate overshoot range, though its second control value still
    // exists in the table.
    if (top != pos) {
      const double a = z.size() >= 0 ? std::min(mid + 1, top) : std::max(mid - 1, top);
      cvt_->setObject(c + 1, int64_t(a), int64_t(top + f));
    }
    t = top;
  }
}

// Lays out the control values. Two zones and three stems give 2 zeros, 4 zone values, a zero, 3
// stems and a last zero: 11 values, with a zone count of 7 and a stem count of 3.
std::optional<std::vector<int32_t>> VQInstructionCompiler::CVTTableZoneCount(int* zoneCount, int* stemCount, platform::Error* error) {
  std::vector<int32_t> values{0, 0};
  auto zoneList = [](const QVariant& v) {
    std::vector<VQAlignmentZone> out;
    for (const QVariant& e : v.toList())
      if (e.userType() == qMetaTypeId<VQAlignmentZone>()) out.push_back(e.value<VQAlignmentZone>());
    return out;
  };
  const QVariant masterZones = masterValue(QStringLiteral("TTFZones"));
  // A plain string does not count as a list of zones; the master's alignment zones are used then.
  const bool masterHasList = masterZones.isValid() && masterZones.typeId() != QMetaType::QString;
  const QVariant fontZones = font_ ? font_->customValueForKey(QStringLiteral("TTFZones")) : QVariant();
  std::vector<VQAlignmentZone> list;
  auto masterList = [&] {
    if (masterHasList) return zoneList(masterZones);
    std::vector<VQAlignmentZone> out;
    if (fontMaster_)
      for (const QPointF& z : fontMaster_->alignmentZones()) out.push_back(VQAlignmentZone(std::llround(z.x()), std::llround(z.y())));
    return out;
  };
  // Zones set in the font take the place of the master's values. Their count must agree, because
  // the programs number the zones by the master's list.
  if (fontZones.isValid() && fontZones.typeId() != QMetaType::QString) {
    const qsizetype masterCount = masterHasList ? masterZones.toList().size() : (fontMaster_ ? fontMaster_->alignmentZones().size() : 0);
    if (fontZones.toList().size() != masterCount) {
      platform::setError(error, platform::kMorvaneErrorDomain, 526,
                         tr("Count of TTFZones defined in the Font is different to the count of the zones in the masters"));
      return std::nullopt;
    }
    list = zoneList(fontZones);
  } else {
    list = masterList();
  }
  // Must give the order zones() gives, since that order fixes the numbers used in the programs.
  sortZones(list);
  auto clamp32 = [](double v) { return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0)); };
  for (const VQAlignmentZone& z : list) {
    values.push_back(clamp32(double(z.position())));
    values.push_back(clamp32(double(z.position() + z.size())));
  }
  values.push_back(0);
  // Includes the two leading zeros and the separator, so it is also the number of the first stem.
  if (zoneCount) *zoneCount = int(values.size());
  // Stems lose their fraction while zone values are rounded: a stem of 80.7 is stored as 80.
  for (double w : allStems()) values.push_back(int32_t(std::clamp(std::trunc(w), -2147483648.0, 2147483647.0)));
  if (stemCount) *stemCount = int(allStems().size());
  values.push_back(0);
  return values;
}

// Finds the control value of the zone edge a node lies on, by its rounded y only. Gives -1 outside
// the zones and before makeCVTDict has run.
int64_t VQInstructionCompiler::positionCVT(const VQNode* node) const {
  if (!node || !cvt_) return -1;
  const double y = std::round(node->position().y());
  if (std::abs(y) > 1e15) return -1;
  return cvt_->objectAtIndex(int64_t(y)).value_or(-1);
}

// ---------------------------------------------------------------------------------------------
// Glyph programs

uint16_t VQInstructionCompiler::F2DOT14(double x) {
  // Written as a negated test so that a value that is not a number ends here too.
  if (!(x > -2.0)) return 0x8000;
  if (x >= 1.99993896484375) return 0x7FFF;
  // Rounding down keeps the fraction positive for negative numbers: -0.5 is -1 plus a half, which
  // gives 0xE000, and 1.0 gives 0x4000.
  const int64_t i = int64_t(std::floor(x));
  // The factor 16383 keeps the rounded-up fraction within 14 bits, so it cannot spill into the
  // integer bits.
  const int64_t f = int64_t(std::ceil((x - double(i)) * 16383));
  return uint16_t(uint64_t((i << 14) | f) & 0xFFFF);
}

// Tells which way round the four points run, by the sign of the area sum. The square (0,0),
// (10,0), (10,10), (0,10) runs counterclockwise, sums to -200 and gives -1; an area of zero gives
// 1.
int16_t VQInstructionCompiler::direction(VQPoint p1, VQPoint p2, VQPoint p3, VQPoint p4) {
  const VQPoint pts[4] = {p1, p2, p3, p4};
  float s = 0;
  for (int i = 0; i < 4; ++i) {
    const VQPoint a = pts[i], b = pts[(i + 1) % 4];
    s = float(double(s) + (a.y - b.y) * (a.x + b.x));
  }
  return s < 0 ? -1 : 1;
}

// Fills in the point numbers, nodes and width of a hint. False means that a reference leads
// nowhere and the hint must be dropped; a reference that is simply absent stays NF and is no
// failure.
bool VQInstructionCompiler::prepareHint(Hint& h, VQLayer* layer, const std::vector<int64_t>& pathsCount,
                                        const std::vector<int64_t>& map, uint64_t nodeCount) const {
  if (nodeCount == 0) return true;
  // The phantom points are numbered after the outline: with 20 nodes they are 20 and 21.
  const int64_t points = int64_t(nodeCount) + 2;
  // A point number for a reference; nullopt when the reference leads outside the glyph's tables,
  // so that the hint is left out rather than placed on a wrong point.
  auto resolve = [&](const VQIndexPath& ref, const VQNode** node, bool limit) -> std::optional<int64_t> {
    if (ref.empty()) return NF;
    if (ref.size() == 1) {
      // A single number names a point directly, or is one of the two placeholders for the phantom
      // points.
      int64_t v = ref[0];
      if (v == kFirstPhantomReference) v = int64_t(nodeCount);
      else if (v == kSecondPhantomReference) v = int64_t(nodeCount) + 1;
      if (v < 0 || v >= points) return std::nullopt;
      return v;
    }
    const int64_t p = ref[0], q = ref[1];
    if (p < 0 || uint64_t(p) >= layer->countOfPaths() || size_t(p) + 1 >= pathsCount.size()) return std::nullopt;
    const VQPath* path = layer->pathAtIndex(size_t(p));
    if (q < 0 || uint64_t(q) >= path->countOfNodes()) return std::nullopt;
    // The place where the path starts plus the node's place in it, looked up in the map to the
    // TrueType order. If the path starts at 12, reference (1, 3) reads map[15].
    const int64_t j = pathsCount[size_t(p)] + q;
    if (j < 0 || uint64_t(j) >= map.size()) return std::nullopt;
    const int64_t v = map[size_t(j)];
    if (v < 0 || v >= points) return std::nullopt;
    // Asked for on the origin and target only; the writers that use the other points do their own
    // checks.
    if (limit && v > 1000) return std::nullopt;
    if (node && !*node) *node = path->nodes()[size_t(q)].get();
    return v;
  };
  const VQTTHintInfo& info = h.info;
  if (info.originIndex.empty()) return true;
  const std::optional<int64_t> o = resolve(info.originIndex, &h.originNode, true);
  if (!o) {
    if (info.originIndex.size() == 2 && (info.originIndex[0] < 0 || uint64_t(info.originIndex[0]) >= layer->countOfPaths()))
      platform::log(QStringLiteral("__0 Problem with hint, wrong origin path index: %1 (%2)")
                        .arg(info.originIndex[0])
                        .arg(VQStringFromIndexPath(info.originIndex)));
    return false;
  }
  h.ttOriginIndex = *o;
  auto axis = [&](const VQNode* n) { return info.horizontal ? n->position().y() : n->position().x(); };
  if (h.originNode) h.origin = axis(h.originNode);
  const std::optional<int64_t> t = resolve(info.targetIndex, &h.targetNode, true);
  if (!t) return false;
  h.ttTargetIndex = *t;
  if (h.originNode && h.targetNode) h.width = axis(h.targetNode) - h.origin;
  const std::optional<int64_t> o1 = resolve(info.otherIndex1, &h.otherNode1, false);
  if (!o1) return false;
  h.ttOtherIndex1 = *o1;
  const std::optional<int64_t> o2 = resolve(info.otherIndex2, &h.otherNode2, false);
  if (!o2) return false;
  h.ttOtherIndex2 = *o2;
  // Ends less than 2 units apart in height have no width worth a stem, so the two points are
  // aligned instead.
  if (h.code == kTTCodePSStem && h.originNode && h.targetNode &&
      std::abs(h.originNode->position().y() - h.targetNode->position().y()) < 2.0)
    h.code = kTTCodeAlign;
  return true;
}

// State 8 is written as 0 because its rounding is done by library functions, not by the rounding
// state.
void VQInstructionCompiler::setRoundingState(uint8_t state, Pass& p) const {
  if (state == 8) state = 0;
  if (state == p.roundingState) return;
  switch (state) {
    case 1: p.text += QLatin1String("\tRUTG[]\n"); break;
    case 2: p.text += QLatin1String("\tRDTG[]\n"); break;
    case 4: p.text += QLatin1String("\tROFF[]\n"); break;
    default: p.text += QLatin1String("\tRTG[]\n"); break;
  }
  p.roundingState = state;
}

// The cross product of unit vectors is the sine of their angle, so a change below about 3 degrees
// is not written, nor is an exact reversal. From (0, 1), an italic direction of 12 degrees gives
// 0.21 and is written.
void VQInstructionCompiler::setFreedomVector(double x, double y, Pass& p) const {
  if (!preserveDiagonals_) return;
  if (std::abs(x * p.freedom.y - y * p.freedom.x) > 0.05) {
    p.text += QStringLiteral("\tPUSHB[]\n\t%1\n\t%2\n").arg(F2DOT14(x)).arg(F2DOT14(y));
    p.text += QLatin1String("\tSFVFS[] /* Set Freedom Vector From Stack */\n");
    p.freedom = {x, y};
  }
}

// Lets a point that is moved vertically slide along the steep side of its outline, so that a
// diagonal keeps its slope. Has no effect in the vertical pass or when diagonals are not
// preserved.
void VQInstructionCompiler::setFreedomVectorForNode(const VQNode* node, Pass& p) const {
  if (!preserveDiagonals_ || !horizontal_ || !node || !node->parent()) return;
  const VQPath& path = *node->parent();
  const long index = path.indexOfNode(node);
  const Vec a = unitVectorAtNode(path, index, -1), b = unitVectorAtNode(path, index, 1);
  // Sides that form a nearly straight line, or a missing side, give no corner to judge by.
  if (std::abs(a.x * b.y - a.y * b.x) > 0.02) {
    std::optional<Vec> v;
    // Both neighbours lie on the same side in height: only sides steeper than 45 degrees count,
    // and two such sides are averaged. A flat side (-1, 0) with a stem side (0.2, 0.98) gives the
    // stem side.
    if ((a.y >= 0 && b.y >= 0) || (a.y <= 0 && b.y <= 0)) {
      const bool ca = std::abs(a.y) > std::abs(a.x), cb = std::abs(b.y) > std::abs(b.x);
      if (ca && cb) {
        const Vec sum{a.x + b.x, a.y + b.y};
        const double len = double(std::sqrt(float(sum.x * sum.x + sum.y * sum.y)));
        if (len > 0) v = Vec{sum.x / len, sum.y / len};
      } else if (ca) {
        v = a;
      } else if (cb) {
        v = b;
      }
    } else {
      // With one neighbour above and one below, the steeper side is followed.
      v = std::abs(b.x) > std::abs(a.x) ? a : b;
    }
    if (v) {
      setFreedomVector(v->x, v->y, p);
      return;
    }
  }
  // No side was chosen: the vector goes to vertical, unless the one in effect is already the
  // italic direction.
  const double theta = (90.0 - italicAngle()) * M_PI / 180.0;
  const double dx = p.freedom.x - std::cos(theta), dy = p.freedom.y - std::sin(theta);
  if (double(std::sqrt(float(dx * dx + dy * dy))) > 0.001) setFreedomVector(0, 1, p);
}

// Hands three marked stems to function 0 as one unit, so that the middle stem is placed with
// regard to the outer two. Runs before the other hints and takes the three out of the list; if a
// needed value is missing, the list stays as it was.
void VQInstructionCompiler::writeTripleHints(std::vector<Hint*>& hints, Pass& p) const {
  std::vector<Hint*> candidates;
  for (Hint* h : hints)
    if (h->code == kTTCodePSStem && (h->info.options & 0x80)) candidates.push_back(h);
  if (candidates.size() != 3) return;
  // Relies on the list being sorted already: the first candidate is one outer stem, the last the
  // other.
  Hint &C = *candidates[0], &B = *candidates[1], &A = *candidates[2];
  const int64_t cvtA = positionCVT(A.originNode), cvtC = positionCVT(C.originNode);
  auto stemCVT = [&](const Hint& h) -> int64_t {
    int64_t s = h.info.stem;
    // Measured either way: the third stem runs down from its zone.
    if (s == NF) s = stemIndexForDistance(uint64_t(std::min(std::abs(std::trunc(h.width)), 1e15)));
    if (s == NF || s < 0) return NF;
    return int64_t(countOfZones()) + s;
  };
  const int64_t sA = stemCVT(A), sB = stemCVT(B), sC = stemCVT(C);
  // The function places the outer stems from their zones with their stem values: without either,
  // the triple would address control values that do not exist, so it is left out.
  if (cvtA < 0 || cvtC < 0 || sA == NF || sB == NF || sC == NF || sA > 1000 || sB > 1000 || sC > 1000) return;
  for (Hint* h : {&A, &B, &C})
    if (h->ttOriginIndex == NF || h->ttTargetIndex == NF) return;
  int64_t low = B.ttOriginIndex, high = B.ttTargetIndex;
  // The middle stem may be drawn in either direction, but slots 12 and 13 take the lower edge
  // first.
  if (B.originNode && B.targetNode && B.originNode->position().y() > B.targetNode->position().y()) std::swap(low, high);
  const QString one = QStringLiteral("\t\t PUSHB[ ]  /* 1 value pushed */\n");
  QString t;
  t += one + QStringLiteral("\t\t %1  /* node index */\n").arg(A.ttOriginIndex);
  t += one + QStringLiteral("\t\t %1  /* CVT */\n\t\t MIAP[0]\n").arg(cvtA);
  t += one + QStringLiteral("\t\t %1\n").arg(C.ttOriginIndex);
  t += one + QStringLiteral("\t\t %1\n\t\t MIAP[0]\n").arg(cvtC);
  // WS takes the value from the top of the stack and the slot below it, so the slot is pushed
  // first. Function 0 receives its arguments in slots 8 to 16.
  auto store = [&](int slot, int64_t value) {
    t += one + QStringLiteral("\t\t %1  /* Store */ \n").arg(slot);
    t += one + QStringLiteral("\t\t %1\n\t\t WS[ ]\n").arg(value);
  };
  store(9, C.ttOriginIndex);
  store(10, C.ttTargetIndex);
  store(8, sC);
  store(12, low);
  store(13, high);
  store(11, sB);
  store(15, A.ttTargetIndex);
  store(16, A.ttOriginIndex);
  store(14, sA);
  t += one + QStringLiteral("\t\t %1\n\t\t CALL[ ]\n").arg(0);
  p.text += t;
  noteFunction(0);
  // Later hints may now refer to these points without placing them again. ref0 is not set, so the
  // next hint names its reference itself.
  for (int64_t v : {A.ttTargetIndex, A.ttOriginIndex, low, high, C.ttOriginIndex, C.ttTargetIndex}) p.touched.insert(v);
  hints.erase(std::remove_if(hints.begin(), hints.end(), [&](Hint* h) { return h == &A || h == &B || h == &C; }), hints.end());
}

// Function 4 finds its point in storage slot 7. WS uses up the point and the 7, which leaves the 4
// for CALL.
void VQInstructionCompiler::autoRoundPoint(int64_t point, Pass& p) const {
  p.text += QStringLiteral("\t%1 7 %2\n\tWS[ ]\t /* WriteStore */\n\tCALL[ ]\t /* CallFunction */\n").arg(4).arg(point);
  p.roundingState = 0;
  noteFunction(4);
}

// Places a single point: on the control value of its own zone, by its offset from a zone the hint
// names, or by rounding it where it stands. The caller has set the rounding state.
void VQInstructionCompiler::alignAnchor(Hint& h, Pass& p) const {
  const int64_t P = h.ttOriginIndex;
  const uint8_t r = h.info.options & 0x0F;
  int64_t zoneCVT = -1, pointCVT = -1;
  if (horizontal_) {
    int64_t s = h.info.stem;
    if (s >= 0 && s != NF) {
      // The hint names a zone by its place in the stored list, the control values follow the
      // sorted order. If the third element sorts to the front, 4 becomes 0, and adding the two
      // leading values gives control value 2.
      if (zoneToCVTLookup_) {
        auto it = zoneToCVTLookup_->find(uint64_t(s));
        if (it != zoneToCVTLookup_->end()) s = int64_t(it->second);
      }
      zoneCVT = s + 2;
    }
    pointCVT = positionCVT(h.originNode);
  }
  // The point's own zone decides when the hint names none or the same one. The test against
  // pointCVT - 1 accepts a point on the overshoot edge, whose number is one above the base.
  if (pointCVT >= 0 && (zoneCVT == -1 || zoneCVT > 1000 || zoneCVT == pointCVT || zoneCVT == pointCVT - 1)) {
    // The point was placed by an earlier hint and must not move again; it only becomes the
    // reference.
    if (p.touched.count(P)) {
      if (p.ref0 != P) {
        p.text += QStringLiteral("\tPUSHB[]\n\t%1\n\tSRP0[]\n").arg(P);
        p.ref0 = P;
      }
    } else {
      p.text += QStringLiteral("\tPUSHB[]\n\t%1\n").arg(P);
      p.text += QStringLiteral("\t%1\n\tMIAP[1]\n").arg(pointCVT);
      p.ref0 = P;
    }
    p.touched.insert(P);
    return;
  }
  // The named zone is not the one the point lies in, so function 1 gets the offset from the start
  // of that zone's range.
  if (zoneCVT >= 0 && zoneCVT != NF && cvt_ && h.originNode) {
    int64_t start = 0, end = 0;
    if (cvt_->rangeForObject(zoneCVT, &start, &end)) {
      const double dd = std::round(h.originNode->position().y() - double(start));
      if (std::abs(dd) <= 999) {
        const int d = int(dd);
        // The three WS empty the stack from the top: the point goes to slot 3, the offset to 2 and
        // the control value to 4, which leaves the 1 for CALL.
        p.text += QStringLiteral(
                      "\tPUSHB[ ] /* 5 values pushed */\n\t%1 4 %2 2\n\tPUSH%3[ ] /* 1 value pushed */\n\t%4\n\tPUSHB[ ] /* 2 values "
                      "pushed */\n\t3 %5\n\tWS[ ]\t /* WriteStore */\n\tWS[ ]\t /* WriteStore */\n\tWS[ ]\t /* WriteStore */\n\tCALL[ ]\t "
                      "/* CallFunction */\n")
                      .arg(1)
                      .arg(zoneCVT)
                      .arg(std::abs(d) > 127 ? QStringLiteral("W") : QStringLiteral("B"))
                      .arg(d)
                      .arg(P);
        noteFunction(1);
      }
    }
  }
  // MDAP[1] rounds by the current state, so these options differ only in what setRoundingState
  // wrote before. The last branch uses MDAP[0], which marks the point as touched without moving
  // it.
  if (r == 0 || r == 1 || r == 2) {
    setFreedomVectorForNode(h.originNode, p);
    p.text += QStringLiteral("\tPUSHB[]\n\t%1\n\tMDAP[1]\n").arg(P);
    p.ref0 = P;
  } else if (r == 8) {
    autoRoundPoint(P, p);
  } else {
    p.text += QStringLiteral("\tPUSHB[]\n\t%1\n\tMDAP[0]\n").arg(P);
    p.ref0 = P;
  }
  p.touched.insert(P);
}

void VQInstructionCompiler::alignStemToNearestGrid(int64_t origin, int64_t other, int64_t stem, Pass& p) const {
  // The leading 1 lies lowest on the stack and is meant for the SZP2 after the call. A stem
  // without a control value is passed as 0.
  p.text += QStringLiteral("\tPUSHB[ ]\t/* alignStemToNearestGrid */\n\t1 %1 %2 %3 %4\n\tCALL[ ]\t/* CallFunction */\n\tSZP2[ ]\t/* "
                           "SetZonePointer2 */\n")
                .arg(stem < 0 ? 0 : stem)
                .arg(other)
                .arg(origin)
                .arg(5);
  // Recorded as off, so that the next hint that rounds writes its rounding instruction again.
  p.roundingState = 4;
  noteFunction(5);
}

// Places the origin if no hint has done so, then the target relative to it. The numbers are pushed
// in reverse order of use: target, stem value, origin, zone value. MIAP takes the last two and
// leaves the first two for MIRP; writing them in another order would mix up points and control
// values.
void VQInstructionCompiler::alignToStemHint(Hint& h, int kind, Pass& p) const {
  const uint8_t r = h.info.options & 0x0F;
  const int64_t O = h.ttOriginIndex, T = h.ttTargetIndex;
  const int64_t pointCVT = horizontal_ ? positionCVT(h.originNode) : -1;
  int64_t stemCVT = -1;
  if (kind == kTTCodeStem) {
    int64_t s = h.info.stem;
    // The hint names no stem, so the nearest one is looked up by the measured width, in either
    // direction.
    if (s == NF) s = stemIndexForDistance(uint64_t(std::min(std::abs(h.width), 1e15)));
    if (s != NF && s >= 0) s = int64_t(countOfZones()) + s;
    // Numbers above 1000, among them a stem that was not found, count as none; the distance is
    // then taken from the outline.
    stemCVT = s <= 1000 ? s : -1;
  }
  // Option 8 outside a zone: function 5 fits both edges to the grid together, so the stem value
  // goes to it and not to MIRP.
  const bool grid = pointCVT == -1 && r == 8;
  p.text += QStringLiteral("\tPUSHB[]\n\t%1\n").arg(T);
  if (stemCVT >= 0 && !grid) p.text += QStringLiteral("\t%1\n").arg(stemCVT);
  if (p.touched.count(O)) {
    if (p.ref0 != O) {
      p.text += QStringLiteral("\t%1\n\tSRP0[]\t/* Set Reference Point 0 */\n").arg(O);
      p.ref0 = O;
    }
  } else if (h.originNode && pointCVT >= 0) {
    p.text += QStringLiteral("\t%1\n").arg(O);
    p.text += QStringLiteral("\t%1\n").arg(pointCVT);
    setFreedomVectorForNode(h.originNode, p);
    p.text += QLatin1String("\tMIAP[1]\t/* Move Indirect Absolute Point */\n");
    p.touched.insert(O);
    p.ref0 = O;
  } else {
    // With option 8 the origin is left for function 5 to place below.
    if (r != 8) autoRoundPoint(O, p);
    p.touched.insert(O);
    p.ref0 = O;
  }
  setFreedomVectorForNode(h.targetNode, p);
  if (kind == kTTCodeStem) {
    // The flags 01101 keep the minimum distance and round, so a thin stem does not vanish. 00001
    // does neither, since function 5 decides the final positions.
    if (stemCVT >= 0 && !grid) p.text += QLatin1String("\tMIRP[01101]\t/* Move Indirect Relative Point */\n");
    else if (grid) p.text += QLatin1String("\tMDRP[00001]\t/* Move Direct Relative Point */\n");
    else p.text += QLatin1String("\tMDRP[01101]\t/* Move Direct Relative Point */\n");
  } else {
    // Aligned points get no minimum distance: edges at the same height may stay at distance 0.
    p.text += r == 4 ? QLatin1String("\tMDRP[00001]\t/* Move Direct Relative Point */\n")
                     : QLatin1String("\tMDRP[00101]\t/* Move Direct Relative Point */\n");
  }
  if (grid) alignStemToNearestGrid(O, T, stemCVT, p);
  p.touched.insert(T);
}

// Does nothing unless both reference points have been placed, which is why the sort puts
// interpolations after the hints they share references with.
void VQInstructionCompiler::interpolate(Hint& h, Pass& p) const {
  const int64_t O = h.ttOriginIndex, T = h.ttTargetIndex, O1 = h.ttOtherIndex1;
  if (O1 == NF || O1 > 999 || !p.touched.count(O) || !p.touched.count(T)) return;
  const uint8_t r = h.info.options & 0x0F;
  // Used from the top: SRP1 takes the origin, SRP2 the target and IP the point between them.
  p.text += QStringLiteral("\tPUSHB[]\n\t%1\n\t%2\n\t%3\n\tSRP1[]\n\tSRP2[]\n\tIP[]\n").arg(O1).arg(T).arg(O);
  // Option 4 leaves the point where the interpolation puts it, without rounding.
  if (r == 4) {
  } else if (r == 8) {
    autoRoundPoint(O1, p);
  } else {
    setRoundingState(r, p);
    p.text += QStringLiteral("\tPUSHB[ ]\n\t%1\n\tMDAP[1]\n").arg(O1);
    p.ref0 = O1;
  }
  p.touched.insert(O1);
}

// Moves the four corners of a diagonal stem so that its thickness approaches the control value.
// Each corner slides along its own outline side, while distances are measured across the stem.
void VQInstructionCompiler::diagonal(Hint& h, Pass& p) const {
  setRoundingState(4, p);
  if (!p.interpolationWritten) {
    // Untouched points are interpolated in y once, before the first diagonal, because its
    // directions and distances are read from the moved outline. With no text yet, there is nothing
    // to interpolate.
    if (!p.text.isEmpty()) {
      p.text += QLatin1String("\tIUP[0]\n");
      p.interpolationWritten = true;
    }
  }
  const int64_t O = h.ttOriginIndex, T = h.ttTargetIndex, O1 = h.ttOtherIndex1, O2 = h.ttOtherIndex2;
  if (!h.originNode || !h.targetNode || !h.otherNode1 || !h.otherNode2 || O == NF || T == NF || O1 == NF || O2 == NF) return;
  auto pt = [](const VQNode* n) { return VQPoint{n->position().x(), n->position().y()}; };
  int64_t s = h.info.stem;
  if (s == NF) {
    // The thickness is the distance of the target from the line through the origin and the first
    // other point.
    const double d = VQDistanceOfPointFromLine(pt(h.targetNode), pt(h.originNode), pt(h.otherNode1));
    // Origin and first other point on one spot give no line: no stem.
    if (!std::isfinite(d)) return;
    s = stemIndexForDistance(uint64_t(std::min(std::abs(std::round(d)), 1e15)));
  }
  if (s == NF || s < 0) return;
  const int64_t c = int64_t(countOfZones()) + s;
  // The way round the corners decides which neighbour continues each side and whether the stem
  // value is added or subtracted.
  const int dir = direction(pt(h.originNode), pt(h.targetNode), pt(h.otherNode2), pt(h.otherNode1));
  const int64_t N = p.nodeTotal;
  // Wraps over the nodes of the whole glyph: with 20 nodes, 20 becomes 0 and -1 becomes 19.
  auto wrap = [N](int64_t v) { return v >= N ? 0 : (v < 0 ? v + N : v); };
  const QString addSub = dir == 1 ? QStringLiteral("\tADD[]\n\t") : QStringLiteral("\tSUB[]\n\t");
  QString& t = p.text;
  auto pair = [&](int64_t a, int64_t b, const char* op) { t += QStringLiteral("\tPUSHB[]\n\t%1\n\t%2\n\t%3\n").arg(a).arg(b).arg(QLatin1String(op)); };
  auto single = [&](int64_t a) { t += QStringLiteral("\tPUSHB[]\n\t%1\n").arg(a); };
  // Sets the projection at right angles to the line from origin to first other point, so MD and
  // MSIRP work on the stem's thickness.
  pair(O, O1, "SPVTL[1]");
  pair(T, wrap(T - dir), "SFVTL[0]");
  single(O), t += QLatin1String("\tSRP0[]\n");
  // Stays on the stack under the arithmetic until MSIRP takes it along with the computed distance.
  single(T);
  pair(O, T, "MD[0]");
  // Numbers are fixed point with 64 to the unit: 192 is 3, -256 is -4 and 128 is 2. The target
  // goes to (3 * distance ± stem) / -4 from the origin.
  t += QStringLiteral("\tPUSHW[]\n\t%1\n\tMUL[]\n\t").arg(192);
  single(c), t += QLatin1String("\tRCVT[]\n");
  t += addSub;
  t += QStringLiteral("\tPUSHW[]\n\t%1\n\tDIV[]\n\t").arg(-256);
  t += QLatin1String("\tMSIRP[1]\n");
  pair(O, wrap(O + dir), "SFVTL[0]");
  single(O);
  // Measured again because the target has moved; the origin then takes half of the distance with
  // the stem value added or subtracted.
  pair(O, T, "MD[0]");
  single(c), t += QLatin1String("\tRCVT[]\n");
  t += addSub;
  t += QStringLiteral("\tPUSHW[]\n\t%1\n\tDIV[]\n").arg(128);
  t += QLatin1String("\tMSIRP[0]\n");
  // The same two moves for the other end of the stem, with the first other point as the reference.
  pair(O2, wrap(O2 + dir), "SFVTL[0]");
  single(O1), t += QLatin1String("\tSRP0[]\n");
  single(O2);
  pair(O1, O2, "MD[0]");
  t += QStringLiteral("\tPUSHW[]\n\t%1\n\tMUL[]\n").arg(192);
  single(c), t += QLatin1String("\tRCVT[]\n");
  t += addSub;
  t += QStringLiteral("\tPUSHW[]\n\t%1\n\tDIV[]\n\t").arg(-256);
  t += QLatin1String("\tMSIRP[1]\n");
  pair(O1, wrap(O1 - dir), "SFVTL[0]");
  single(O1);
  pair(O, T, "MD[0]");
  single(c), t += QLatin1String("\tRCVT[]\n");
  t += addSub;
  t += QStringLiteral("\tPUSHW[]\n\t%1\n\tDIV[]\n").arg(128);
  t += QLatin1String("\tMSIRP[0]\n");
}

// Compiles the hints of the current axis. An empty text means that there is nothing to write;
// nullopt means that a hint touches no point and the program cannot be made.
std::optional<QString> VQInstructionCompiler::assemblyForLayer(VQLayer* layer, const std::vector<int64_t>& pathsCount,
                                                               const std::vector<int64_t>& indexesOT2TT, uint64_t nodeCount) {
  if (!layer) return QString();
  makeCVTDict(layer);
  makeStemDict(layer);
  zones();
  std::vector<Hint> store;
  std::set<VQIndexPath> touchingReferences;
  Pass p;
  for (const auto& path : layer->paths()) p.nodeTotal += int64_t(path->countOfNodes());
  store.reserve(layer->hints().size());
  for (const auto& hint : layer->hints()) {
    VQTTHintInfo info = VQTTHintInfoForHint(*hint);
    if (info.horizontal != horizontal_ || !info.isTrueType) continue;
    const std::vector<VQIndexPath> touching = info.touchingIndexes();
    if (touching.empty()) return std::nullopt;
    Hint h;
    h.info = std::move(info);
    h.code = h.info.code;
    for (const VQIndexPath& t : touching) touchingReferences.insert(t), h.touching.insert(t);
    for (const VQIndexPath& d : h.info.dependenIndexes()) h.depends.insert(d);
    // A hint whose references lead outside the glyph's points is left out.
    if (!prepareHint(h, layer, pathsCount, indexesOT2TT, nodeCount)) continue;
    store.push_back(std::move(h));
  }
  if (store.empty()) return QString();
  if (horizontal_) {
    // The freedom vector starts as the axis set by the SVTCA that is put in front at the end. An
    // italic angle of 10 degrees makes the default direction (0.17, 0.98).
    const double theta = (90.0 - italicAngle()) * M_PI / 180.0;
    p.freedom = {0, 1};
    p.defaultVector = {std::cos(theta), std::sin(theta)};
  } else {
    p.freedom = p.defaultVector = {1, 0};
  }
  setFreedomVector(p.defaultVector.x, p.defaultVector.y, p);

  // Pointers are taken only once the store is complete, since a growing vector could move the
  // hints.
  std::vector<Hint*> list;
  for (Hint& h : store) list.push_back(&h);
  auto meets = [](const std::set<VQIndexPath>& a, const std::set<VQIndexPath>& b) {
    for (const VQIndexPath& x : a)
      if (b.count(x)) return true;
    return false;
  };
  // Diagonals go last. Among hints that share a dependency, anchors go first and interpolations
  // last, with deltas ahead of the remaining types. After that a hint follows those that touch
  // what it depends on, and references of a single number decide the rest.
  auto cmp = [&](const Hint* a, const Hint* b) -> int {
    const int ca = a->code, cb = b->code;
    if (ca == kTTCodeDiagonal && cb != kTTCodeDiagonal) return 1;
    if (cb == kTTCodeDiagonal && ca != kTTCodeDiagonal) return -1;
    const bool dm = meets(a->depends, b->depends);
    if (ca == kTTCodeAnchor && cb != kTTCodeAnchor && dm) return -1;
    if (cb == kTTCodeAnchor && ca != kTTCodeAnchor && dm) return 1;
    if (ca == kTTCodeInterpolate && cb != kTTCodeInterpolate && dm) return 1;
    if (cb == kTTCodeInterpolate && ca != kTTCodeInterpolate && dm) return -1;
    if (ca == kTTCodeDelta && cb != kTTCodeDelta && dm) return -1;
    if (cb == kTTCodeDelta && ca != kTTCodeDelta && dm) return 1;
    if (a->depends == b->depends) return 0;
    // Every touching reference is in the set of the pass, so what a hint touches of it is all it
    // touches.
    if (meets(a->depends, b->touching)) return 1;
    if (meets(b->depends, a->touching)) return -1;
    const size_t ao = a->info.originIndex.size(), bo = b->info.originIndex.size();
    if (ao == 1 && bo > 1) return -1;
    if (bo == 1 && ao > 1) return 1;
    const size_t at = a->info.targetIndex.size(), bt = b->info.targetIndex.size();
    if (at == 1 && bt > 1) return 1;
    if (bt == 1 && at >= 2) return -1;
    return 0;
  };
  (void)touchingReferences;
  // The comparison gives 0 for unrelated hints and is not transitive, so std::sort must not be
  // used with it.
  fullSort(list, cmp);

  writeTripleHints(list, p);
  // Round to grid is the interpreter's state at the start of a glyph program, so no instruction is
  // needed for it.
  p.roundingState = 0;
  p.interpolationWritten = false;
  for (Hint* h : list) {
    const uint8_t r = h->info.options & 0x0F;
    switch (h->code) {
      case kTTCodeAnchor:
        if (h->ttOriginIndex != NF) {
          setRoundingState(r, p);
          alignAnchor(*h, p);
        }
        break;
      case kTTCodeStem:
      case kTTCodeAlign: {
        int kind = h->code;
        if (h->originNode && h->targetNode) {
          const double a = horizontal_ ? h->originNode->position().y() : h->originNode->position().x();
          const double b = horizontal_ ? h->targetNode->position().y() : h->targetNode->position().x();
          // Ends less than 3 units apart are aligned: a stem would get the minimum distance and be
          // pushed apart.
          if (std::abs(a - b) < 3.0) kind = kTTCodeAlign;
        }
        if ((!h->originNode || !h->targetNode) && (h->ttOriginIndex == NF || h->ttTargetIndex == NF)) break;
        setRoundingState(r, p);
        alignToStemHint(*h, kind, p);
        break;
      }
      case kTTCodeInterpolate:
        interpolate(*h, p);
        break;
      case kTTCodeDiagonal:
        diagonal(*h, p);
        break;
      case kTTCodeDelta:
        if (h->ttOriginIndex != NF) writeDelta(*h, p.text);
        break;
      default:
        break;
    }
  }
  if (p.text.isEmpty()) return QString();
  const int axis = horizontal_ ? 0 : 1;
  // Added only to a text that is not empty, so that a glyph without instructions has no program.
  // Horizontal hints move points in y, which is axis 0; IUP comes last to carry the untouched
  // points along.
  return QStringLiteral("\tSVTCA[%1]  /* SetFreedomAndProjectionVectorToAxis */\n").arg(axis) + p.text + QStringLiteral("\tIUP[%1]\n").arg(axis);
}

// ---------------------------------------------------------------------------------------------
// Deltas

void VQInstructionCompiler::writeDeltasForIndex(int64_t index, const QVariantMap& sizes, char kind, QString& ass) const {
  // Sorted as numbers, because the stored text keys would put "10" before "9". The base handling
  // below needs rising sizes.
  std::map<int, int> bySize;
  for (auto it = sizes.constBegin(); it != sizes.constEnd(); ++it) {
    bool ok = false;
    const double size = it.key().trimmed().toDouble(&ok);
    if (!ok || size < 1 || size > 65535) continue;
    bool vok = false;
    const double v = it.value().toDouble(&vok);
    if (!vok || !std::isfinite(v)) continue;
    bySize[int(size)] = int(std::clamp(v, -1e6, 1e6));
  }
  if (bySize.empty()) return;
  // The delta base an interpreter starts with; the base is put back to it at the end.
  int base = 9;
  const int smallest = bySize.begin()->first;
  if (smallest <= 8) {
    ass += QStringLiteral("\tPUSHB[]\n\t%1\n\tSDB\n").arg(smallest);
    base = smallest;
  }
  const bool point = kind == 'P';
  const char* const names[2][3] = {{"DELTAC1", "DELTAC2", "DELTAC3"}, {"DELTAP1", "DELTAP2", "DELTAP3"}};
  QStringList pending;
  int current = -1;
  // DELTA takes the number of pairs from the top of the stack, then the pairs, so the count is
  // pushed last.
  auto flush = [&] {
    if (current < 0 || pending.isEmpty()) return;
    ass += QStringLiteral("\tPUSHB[]\n%1\t%2\n\t%3[]\n").arg(pending.join(QString())).arg(pending.size()).arg(QLatin1String(names[point][current]));
    pending.clear();
  };
  for (const auto& [size, value] : bySize) {
    // The three instructions reach 16 sizes each, 48 above the base. A larger size becomes the
    // last one in reach: 60 sets the base to 13 and falls into the third instruction at offset 15.
    if (size >= base + 48) {
      flush();
      base = size - 47;
      ass += QStringLiteral("\tPUSHB[]\n\t%1\n\tSDB\n").arg(base);
    }
    const int which = (size - base) / 16;
    const int first = base + 16 * which;
    if (current != which) {
      flush();
      current = which;
    }
    // A delta instruction has codes for 1 to 8 steps in either direction and none for zero; other
    // values are left out.
    if (value == 0 || value < -8 || value > 8) continue;
    // -8 to -1 become 0 to 7, and 1 to 8 become 8 to 15. With base 9, size 12 and value 1 this
    // gives 3 * 16 + 8 = 56.
    const int selector = value < 0 ? value + 8 : value + 7;
    pending << QStringLiteral("\t%1\n\t%2\n").arg((size - first) * 16 + selector).arg(index);
  }
  flush();
  // Other delta instructions are written for base 9 and would act on the wrong sizes otherwise.
  if (base != 9) ass += QStringLiteral("\tPUSHB[]\n\t%1\n\tSDB\n").arg(9);
}

void VQInstructionCompiler::writeDelta(const Hint& h, QString& ass) const {
  // The horizontal pass moves points in y and reads "deltaV"; the other pass reads "deltaH".
  const QVariantMap setting = h.info.settings.value(horizontal_ ? QStringLiteral("deltaV") : QStringLiteral("deltaH")).toMap();
  const QVariant entry = setting.value(VQInstanceKey(instance_));
  if (entry.typeId() != QMetaType::QVariantMap) return;
  writeDeltasForIndex(h.ttOriginIndex, entry.toMap(), 'P', ass);
}

QString VQInstructionCompiler::zoneDeltas() {
  QString text;
  const QVariant stored = masterValue(QStringLiteral("TTFZones"));
  if (!isList(stored)) return text;
  // Makes sure that the lookup from stored to sorted zones is filled.
  zones();
  // The key comes from the font's first instance; the current instance is used only when there is
  // none.
  const VQInstance* first = font_ ? font_->objectInInstancesAtIndex(0) : nullptr;
  const QString key = VQInstanceKey(first ? first : instance_);
  const QVariantList list = stored.toList();
  for (qsizetype k = 0; k < list.size(); ++k) {
    if (list[k].userType() != qMetaTypeId<VQAlignmentZone>()) continue;
    const VQAlignmentZone z = list[k].value<VQAlignmentZone>();
    const QVariant entry = z.delta().value(key);
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    // The zone's own control values, whatever the last glyph's filters left in the position lookup.
    if (!zoneToCVTLookup_) continue;
    auto it = zoneToCVTLookup_->find(2 * uint64_t(k));
    // Passes over the marker for list elements that are no zones.
    if (it == zoneToCVTLookup_->end() || it->second >= 2 * uint64_t(NF)) continue;
    const int64_t i = int64_t(it->second) + 2;
    // Both edges get the same deltas, so the overshoot moves with its base.
    writeDeltasForIndex(i, entry.toMap(), 'C', text);
    writeDeltasForIndex(i + 1, entry.toMap(), 'C', text);
  }
  return text;
}

// Puts the stem deltas behind a test: they run only when control value 1 reads 64 at that moment,
// and are jumped over otherwise.
std::optional<QString> VQInstructionCompiler::stemDeltas() {
  const QVariant stored = masterValue(QStringLiteral("TTFStems"));
  if (!isList(stored)) return std::nullopt;
  zones();
  QString d;
  const QString key = VQInstanceKey(instance_);
  // Counts stems only, as makeStemDict does, so the number fits the control value table.
  int64_t j = 0;
  for (const QVariant& v : stored.toList()) {
    if (v.userType() == qMetaTypeId<VQTTStem>()) {
      const QVariant entry = v.value<VQTTStem>().delta().value(key);
      if (entry.typeId() == QMetaType::QVariantMap) writeDeltasForIndex(int64_t(countOfZones()) + j, entry.toMap(), 'C', d);
      ++j;
    }
  }
  if (d.isEmpty()) return std::nullopt;
  // The jump needs the length in bytes, which is known only once the text is assembled.
  fonttools::TTProgram program;
  if (!program.setAssembly(d)) return std::nullopt;
  // The jump is counted from the JROF instruction itself, hence one more: 20 bytes of deltas need
  // a jump of 21.
  const qsizetype length = qsizetype(program.bytecode().size()) + 1;
  return QStringLiteral(
             "PUSHB[ ]\t/* 3 values pushed */\n%1 64 1 /* Number of bytes to jump over */\nRCVT[ ]\t/* ReadStore */\nEQ[ ]\t/* Equal "
             "*/\nJROF[ ]\t/* JumpRelativeOnFalse */\n%2\n")
      .arg(length)
      .arg(d);
}

// ---------------------------------------------------------------------------------------------
// Font program and control value program

std::optional<QByteArray> VQInstructionCompiler::resource(const QString& name, const QString& extension) {
  // The name can come from a caller's mode and becomes part of a file path, so only plain file
  // names are accepted.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_ .-]{0,100}$"));
  if (!plain.match(name).hasMatch() || !plain.match(extension).hasMatch() || name.contains(QLatin1String(".."))) return std::nullopt;
  // Resources do not change while the program runs: each is read once.
  static QMutex lock;
  static QHash<QString, std::optional<QByteArray>> cache;
  const QString key = name + u'.' + extension;
  QMutexLocker locker(&lock);
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  // Creates the entry as "none" first, so a resource that is not found is remembered too and not
  // searched again.
  std::optional<QByteArray>& entry = cache[key];
  if (auto bundle = platform::Bundle::bundleForClass(QStringLiteral("VQGlyfTableWriter"))) {
    const QString path = bundle->pathForResource(name, extension);
    if (!path.isEmpty()) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly)) return entry = f.readAll();
    }
  }
  // The built-in copies stand in only for these two names; another mode needs its file in the
  // bundle.
  if (extension == QLatin1String("plist") && name == QLatin1String("fpgm")) entry = QByteArray(kVQTrueTypeFpgmResource);
  else if (extension == QLatin1String("txt") && name == QLatin1String("prep")) entry = QByteArray(kVQTrueTypePrepResource);
  return entry;
}

// Fills %@ once with the text and %d or %ld with the numbers in turn. The inserted text is not
// scanned, so a percent sign in it stays, and placeholders left without a value are copied as they
// are.
QString VQInstructionCompiler::fillTemplate(const QString& templ, const QString& text, const std::vector<int64_t>& numbers) {
  QString out;
  out.reserve(templ.size() + text.size() + 32);
  size_t next = 0;
  bool textUsed = false;
  for (qsizetype i = 0; i < templ.size(); ++i) {
    const QChar c = templ[i];
    if (c != u'%' || i + 1 >= templ.size()) {
      out += c;
      continue;
    }
    if (templ[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else if (templ[i + 1] == u'@' && !textUsed) {
      out += text;
      textUsed = true;
      ++i;
    } else if (templ[i + 1] == u'd' && next < numbers.size()) {
      out += QString::number(numbers[next++]);
      ++i;
    } else if (templ.mid(i + 1, 2) == QLatin1String("ld") && next < numbers.size()) {
      out += QString::number(numbers[next++]);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Without a record of used functions the whole library is written; an empty record gives an empty
// program.
QString VQInstructionCompiler::fpgmTable() const {
  const std::optional<QByteArray> data = resource(QStringLiteral("fpgm"), QStringLiteral("plist"));
  if (!data) return {};
  const QVariant plist = platform::PropertyList::read(*data);
  QVariantMap library;
  if (plist.userType() == qMetaTypeId<platform::OrderedMap>()) library = plist.value<platform::OrderedMap>().toMap();
  else library = plist.toMap();
  QString text;
  if (!usedFpgms_) {
    QStringList keys = library.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& k : keys) text += library.value(k).toString();
    return text;
  }
  if (usedFpgms_->empty()) return text;
  // Runs from the lowest to the highest used number and includes those between: 1 and 4 in use
  // also bring in 2 and 3 if the library has them.
  for (int64_t n = *usedFpgms_->begin(); n <= *usedFpgms_->rbegin(); ++n) {
    const QString key = QString::number(n);
    if (library.contains(key)) text += QStringLiteral("\n/*** Function %1 */\n\n%2").arg(n).arg(library.value(key).toString());
  }
  return text;
}

// Function numbers start at 0, so the count is the highest number plus one: with 1 and 4 in use it
// is 5. Without a record it covers functions 0 to 5.
unsigned VQInstructionCompiler::countOfFunctionDefs() const {
  if (!usedFpgms_) return 6;
  if (usedFpgms_->empty()) return 0;
  return unsigned(std::clamp<int64_t>(*usedFpgms_->rbegin() + 1, 0, 65535));
}

// Puts together the zone calls, the template, the deltas and the minimum distance, in that order.
// The two counts must be those from CVTTableZoneCount, since they set the range of the stems.
std::optional<QString> VQInstructionCompiler::prepTableZoneCount(int zoneCount, int stemCount, const QString& mode, platform::Error* error) {
  QString zoneText;
  const std::vector<VQAlignmentZone>& zs = zones();
  QHash<QString, size_t> byName;
  for (size_t i = 0; i < zs.size(); ++i)
    if (!zs[i].name().isEmpty()) byName.insert(zs[i].name(), i);
  auto fontValue = [&](const QString& key) { return font_ ? font_->customValueForKey(key) : QVariant(); };
  auto instanceOrFont = [&](const QString& key) {
    QVariant v = instance_ ? instance_->customValueForKey(key) : QVariant();
    return v.isValid() ? v : fontValue(key);
  };
  // Suppression holds below 40 pixels per em unless the font says otherwise, and a zone's own
  // option comes before both. Values outside 1 to 219 are ignored.
  int p0 = 40;
  {
    bool ok = false;
    const QVariant v = fontValue(QStringLiteral("TTFOvershootSuppressionBelowPPM"));
    const int n = int(std::clamp(v.toDouble(&ok), -1e6, 1e6));
    if (ok && n >= 1 && n <= 219) p0 = n;
  }
  const QVariant threshold = instanceOrFont(QStringLiteral("TTZoneRoundingThreshold"));
  const QVariant minimumDistance = instanceOrFont(QStringLiteral("TTMinimumDistance"));
  const double xHeight = fontMaster_ ? fontMaster_->xHeight() : 0;
  for (size_t i = 0; i < zs.size(); ++i) {
    const VQAlignmentZone& z = zs[i];
    const int64_t k = 2 + 2 * int64_t(i);
    QString target = z.options().value(QStringLiteral("alignToZone")).toString();
    if (target == QLatin1String("-")) target.clear();
    int suppression = p0;
    {
      bool ok = false;
      const int n = int(std::clamp(z.options().value(QStringLiteral("overshootSuppression")).toDouble(&ok), -1e6, 1e6));
      if (ok && n >= 1 && n <= 219) suppression = n;
    }
    auto other = byName.constFind(target);
    // A zone that names itself or an unknown zone is treated as standing alone.
    if (!target.isEmpty() && other != byName.constEnd() && *other != i) {
      const int64_t j = int64_t(*other);
      if (2 * j + 2 != k) {
        // The WS instructions work from the top: this zone's control value goes to slot 2, the
        // other zone's to 8, its position to 5 and the suppression size to 7, which leaves the 3
        // for CALL.
        zoneText += QStringLiteral(
                        "\tPUSHB[ ]\t/* 4 values pushed */\n\t%1 7 %2 5\n\tPUSHW[ ]\t/* 1 value pushed */\n\t%3\n\tPUSHB[ ]\t/* 4 values "
                        "pushed */\n\t8 %4 2 %5\n\tWS[ ]\t/* WriteStore */\n\tWS[ ]\t/* WriteStore */\n\tWS[ ]\t/* WriteStore */\n\tWS[ ]\t/* "
                        "WriteStore */\n\tCALL[ ]\t/* CallFunction */\n")
                        .arg(3)
                        .arg(suppression)
                        .arg(zs[size_t(j)].position())
                        .arg(2 * j + 2)
                        .arg(k);
        noteFunction(3);
      }
      continue;
    }
    int t = 0;
    // Zones below 11 units, the baseline and descenders among them, get no threshold. Elsewhere it
    // is in 64ths of a pixel: a parameter of 0.25 gives 16, and 32 for the x-height zone.
    if (z.position() >= 11) {
      t = 6;
      bool ok = false;
      const double v = threshold.toDouble(&ok);
      if (threshold.isValid() && ok && std::isfinite(v)) t = int(std::lround(std::clamp(double(float(v)) * 64, -1e6, 1e6)));
      if (z.name() == QLatin1String("xHeight") || std::abs(double(z.position()) - xHeight) < 2.0) t *= 2;
    }
    // Slot 5 receives the control value, 10 the suppression size and 9 the threshold, which leaves
    // the 2 for CALL.
    zoneText += QStringLiteral(
                    "\tPUSHB[ ]  /* 7 values pushed */\n\t%1 9 %2 10 %3 5 %4\n\tWS[ ]  /* WriteStore */\n\tWS[ ]  /* WriteStore */\n\tWS[ ]  "
                    "/* WriteStore */\n\tCALL[ ]  /* CallFunction */\n")
                    .arg(2)
                    .arg(t)
                    .arg(suppression)
                    .arg(k);
    noteFunction(2);
  }
  QString text;
  if (!zoneText.isEmpty() || stemCount != 0) {
    // The glyph writers ignore stem numbers above 1000, so a larger table is refused here.
    if (int64_t(zoneCount) + stemCount > 1000) {
      platform::setError(error, platform::kMorvaneErrorDomain, kTooManyZonesErrorCode, tr("Something is wrong with the zones or stems"));
      return std::nullopt;
    }
    const std::optional<QByteArray> templ = resource(mode.isEmpty() ? QStringLiteral("prep") : mode, QStringLiteral("txt"));
    if (!templ) {
      platform::setError(error, platform::kMorvaneErrorDomain, kTooManyZonesErrorCode,
                         tr("The control value program \u201C%1\u201D is missing.").arg(mode.isEmpty() ? QStringLiteral("prep") : mode));
      return std::nullopt;
    }
    const int64_t sum = int64_t(zoneCount) + stemCount;
    // With a zone count of 7 and 3 stems the template gets 7, 10 and 10: the first stem number and
    // twice the end of the stems.
    text = fillTemplate(QString::fromLatin1(*templ), zoneText, {zoneCount, sum, sum});
    const QString zd = zoneDeltas();
    if (!zd.isEmpty()) text += zd;
    if (const std::optional<QString> sd = stemDeltas(); sd && !sd->isEmpty()) text += *sd;
  }
  double md = 13;
  if (minimumDistance.isValid()) {
    bool ok = false;
    const double f = minimumDistance.toDouble(&ok);
    // In 64ths of a pixel: 0.5 gives 32. The negated range test also sends a value that is not a
    // number to the default of 13.
    md = (!ok || !(f >= -0.001 && f <= 2.001)) ? 13 : 64 * f;
  }
  // Written even without zones or stems, because the relative moves in glyph programs that keep a
  // minimum distance depend on it.
  text += QStringLiteral("\tPUSHB[ ]\t/* 1 value pushed */ \n\t%1\n\tSMD[] /*Set Minimum Distance*/\n").arg(std::lround(md));
  return text;
}
