// A substitution table that outgrows 16-bit offsets once lookups are added: every lookup becomes
// an extension lookup (type 7), whose 32-bit offset reaches the subtables wherever they lie. The
// small extension lookups come first, then the table as it was read, then the added subtables;
// the ordinary writer then puts its header, lookup list and feature variations around them.
#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/tables/GSUB/GSUB.h"

namespace fonttools {

namespace {

constexpr uint16_t kExtensionLookup = 7;

// One lookup as an extension lookup points at it: its type and flags, and where each of its
// subtables starts (from the start of the bytes read).
struct LookupShape {
  uint16_t type = 0, flag = 0, markFilteringSet = 0;
  std::vector<size_t> subtables;
};

}  // namespace

bool table_G_S_U_B_::compileWithExtensionLookups(TTFont* font, std::vector<uint8_t>& out, platform::Error* error) {
  std::vector<LookupShape> shapes;
  shapes.reserve(lookupCount());
  Reader r(data_.data(), data_.size());
  for (size_t i = 0; i < readLookups_; ++i) {
    const size_t at = size_t(lookupListOffset_) + lookupOffsets_[i];
    Reader l = r.from(at);
    LookupShape shape;
    shape.type = l.u16();
    shape.flag = l.u16();
    const uint16_t count = l.u16();
    std::vector<uint16_t> offsets;
    for (uint16_t k = 0; k < count && l.ok(); ++k) offsets.push_back(l.u16());
    if (shape.flag & kUseMarkFilteringSet) shape.markFilteringSet = l.u16();
    if (!l.ok()) return failTable(error, "GSUB", QStringLiteral("lookup %1 is truncated").arg(i), kErrorCannotCompile);
    for (uint16_t k = 0; k < offsets.size(); ++k) {
      size_t sub = at + offsets[k];
      if (shape.type == kExtensionLookup) {
        // Already an extension: point at what it wraps.
        Reader e = r.from(sub);
        const uint16_t format = e.u16(), type = e.u16();
        const uint32_t offset = e.u32();
        if (!e.ok() || format != 1 || sub + offset > data_.size())
          return failTable(error, "GSUB", QStringLiteral("an extension subtable of lookup %1 cannot be read").arg(i),
                           kErrorCannotCompile);
        sub += offset;
        if (k == 0) shape.type = type;
        if (type != shape.type)
          return failTable(error, "GSUB", QStringLiteral("lookup %1 mixes subtable types").arg(i), kErrorCannotCompile);
      }
      shape.subtables.push_back(sub);
    }
    shapes.push_back(std::move(shape));
  }

  // The layout of the bytes the writer is handed: a header it does not use, a lookup list, the
  // extension lookups with their extension subtables, the bytes read, the added subtables.
  const size_t listAt = 10;
  size_t wrappers = listAt + 2 + 2 * lookupCount();
  for (const auto& s : shapes) wrappers += 6 + 10 * s.subtables.size() + ((s.flag & kUseMarkFilteringSet) ? 2 : 0);
  wrappers += 16 * added_.size();  // one subtable each
  const size_t copyAt = wrappers + (wrappers % 2);
  const size_t addedAt = copyAt + data_.size() + (data_.size() % 2);

  Writer w;
  w.u16(1);
  w.u16(0);
  w.u16(0);
  w.u16(0);
  w.u16(uint16_t(listAt));
  w.u16(uint16_t(lookupCount()));
  const size_t lookupOffsetsAt = w.size();
  for (size_t i = 0; i < lookupCount(); ++i) w.u16(0);
  std::vector<uint16_t> lookupOffsets;
  std::vector<std::pair<size_t, size_t>> extensionTargets;  // extension subtable, its target
  bool fits = true;  // every 16-bit offset of the extension lookups reaches
  auto wrap = [&](const LookupShape& s, const std::vector<size_t>& targets) {
    const size_t at = w.size();
    fits = fits && at - listAt <= 0xFFFF && 6 + 10 * targets.size() + 2 <= 0xFFFF;
    lookupOffsets.push_back(uint16_t(at - listAt));
    w.put16(lookupOffsetsAt + 2 * (lookupOffsets.size() - 1), uint16_t(at - listAt));
    w.u16(kExtensionLookup);
    w.u16(s.flag);
    w.u16(uint16_t(targets.size()));
    const size_t offsetsAt = w.size();
    for (size_t k = 0; k < targets.size(); ++k) w.u16(0);
    if (s.flag & kUseMarkFilteringSet) w.u16(s.markFilteringSet);
    for (size_t k = 0; k < targets.size(); ++k) {
      w.put16(offsetsAt + 2 * k, uint16_t(w.size() - at));
      extensionTargets.emplace_back(w.size(), targets[k]);
      w.u16(1);
      w.u16(s.type);
      w.u32(0);
    }
  };
  for (const auto& s : shapes) {
    std::vector<size_t> targets;
    for (size_t sub : s.subtables) targets.push_back(copyAt + sub);
    wrap(s, targets);
  }
  // The added lookups' subtables, each a single substitution of format 2.
  Writer added;
  std::vector<size_t> addedTargets;
  for (const auto& mapping : added_) {
    while (added.size() % 2) added.u8(0);
    addedTargets.push_back(addedAt + added.size());
    added.u16(2);
    added.u16(uint16_t(6 + 2 * mapping.size()));
    added.u16(uint16_t(mapping.size()));
    for (const auto& entry : mapping) added.u16(entry.second);
    added.u16(1);  // coverage of format 1: the glyphs in order
    added.u16(uint16_t(mapping.size()));
    for (const auto& entry : mapping) added.u16(entry.first);
  }
  for (size_t k = 0; k < added_.size(); ++k) wrap(LookupShape{1, 0, 0, {}}, {addedTargets[k]});
  if (!fits || w.size() > copyAt)
    return failTable(error, "GSUB", QStringLiteral("the extension lookups do not fit"), kErrorCannotCompile);
  while (w.size() < copyAt) w.u8(0);
  w.bytes(data_);
  while (w.size() < addedAt) w.u8(0);
  w.bytes(added.data());
  for (const auto& [at, target] : extensionTargets) w.put32(at + 4, uint32_t(target - at));

  // The ordinary writer lays out the rest; these bytes hold every lookup as one read.
  table_G_S_U_B_ whole;
  whole.minorVersion_ = minorVersion_;
  const size_t scripts = scriptListOffset_ ? copyAt + scriptListOffset_ : 0;
  const size_t features = featureListOffset_ ? copyAt + featureListOffset_ : 0;
  if (scripts > 0xFFFF || features > 0xFFFF)
    return failTable(error, "GSUB", QStringLiteral("the script or feature list lies beyond what its offsets reach"),
                     kErrorCannotCompile);
  whole.scriptListOffset_ = uint16_t(scripts);
  whole.featureListOffset_ = uint16_t(features);
  whole.lookupListOffset_ = uint16_t(listAt);
  whole.lookupOffsets_ = std::move(lookupOffsets);
  whole.readLookups_ = whole.lookupOffsets_.size();
  whole.features_ = features_;
  whole.variations_ = variations_;
  whole.data_ = std::move(w.data());
  return whole.compile(font, out, error);
}

}  // namespace fonttools
