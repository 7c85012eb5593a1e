// The kerning step: pair adjustments of the GPOS "kern" and "vkrn" features, else the legacy
// 'kern' table. Subtables are read as a shaper applies them: within a lookup the first subtable
// that holds a pair wins, and a glyph covered by a class subtable is not kerned by later
// subtables of that lookup.
#include <QHash>
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/kern/kern.h"
#include "plugins/opentype/import/VQOtfImporter.h"

using fonttools::OTPairPos;
using fonttools::table_G_P_O_S_;

namespace {
constexpr int kHorizontal = 0;
constexpr int kVertical = 2;
// Class pairs beyond this are taken for damage or placeholders and dropped.
constexpr double kMaxClassValue = 9999;

struct Side {
  QString first, second;  // key prefixes of the two sides
};
Side prefixes(int direction) {
  return direction == kHorizontal ? Side{QStringLiteral("@MMK_L_"), QStringLiteral("@MMK_R_")}
                                  : Side{QStringLiteral("@MMK_B_"), QStringLiteral("@MMK_T_")};
}

// Vertical when the pair moves the first glyph's y advance only.
int directionOf(const OTPairPos& pair) {
  return pair.valueFormat1 == fonttools::kValueYAdvance && pair.valueFormat2 == 0 ? kVertical : kHorizontal;
}

// Kerning adjusts the first glyph's advance and nothing of the second. Right-to-left kerning
// also moves the first glyph by the same amount (x placement with x advance): kept too.
bool isKerning(const OTPairPos& pair) {
  if (pair.valueFormat2 != 0) return false;
  return pair.valueFormat1 == fonttools::kValueXAdvance || pair.valueFormat1 == fonttools::kValueYAdvance ||
         pair.valueFormat1 == (fonttools::kValueXAdvance | fonttools::kValueXPlacement);
}

double valueOf(const fonttools::OTValueRecord& v, int direction) {
  return direction == kHorizontal ? v.xAdvance : v.yAdvance;
}
}  // namespace

struct VQOtfImporter::KerningRead {
  VQKerningTable horizontal, vertical;
  // By glyph ID: first glyphs taken by an earlier class subtable of this lookup.
  std::vector<char> blockedFirst;
  bool blocked(uint16_t g) const { return g < blockedFirst.size() && blockedFirst[g]; }
  void block(uint16_t g) {
    if (g >= blockedFirst.size()) blockedFirst.resize(size_t(g) + 1, 0);
    blockedFirst[g] = 1;
  }
  // Group name -> its members (glyph IDs, ascending) per side (0: first side, 1: second side)
  // and direction.
  QHash<QString, std::vector<uint16_t>> groups[2][2];
  VQKerningTable& table(int direction) { return direction == kHorizontal ? horizontal : vertical; }
};

namespace {
// Sets `value` for `key` unless the row has one: an earlier subtable's value is the one applied.
void insertFirst(VQKerningRow& row, const QString& key, double value) {
  if (!row.contains(key)) row.insert(key, value);
}
}  // namespace

bool VQOtfImporter::readKerningError(platform::Error* error) {
  if (!openTableReader(nullptr) || !fontMaster_) return true;
  // The reader gets the glyphs' names as its glyph order. GPOS and kern are decoded by glyph ID
  // and never ask for them: the names are made only if something reads them, from the glyphs as
  // they are then (the kerning renames no glyph).
  TTFont_->setGlyphOrderMaker([font = font_] {
    std::vector<std::string> order;
    order.reserve(font->countOfVezozu());
    for (const auto& glyph : font->vezozu()) order.push_back(glyph->name().toStdString());
    return order;
  });

  auto warn = [&](const char* tag, const platform::Error& why) {
    if (error && error->isNull())
      *error = platform::Error::withDescription(
          QString::fromLatin1(platform::kMorvaneWarningDomain), 1,
          QStringLiteral("The '%1' table is damaged; the font opens without its kerning.").arg(QString::fromLatin1(tag)),
          why.localizedDescription());
  };

  const QString masterId = fontMaster_->id();
  if (TTFont_->has_key("GPOS")) {
    platform::Error e;
    auto* gpos = dynamic_cast<table_G_P_O_S_*>(TTFont_->tableForKey("GPOS", &e));
    if (!gpos) {
      warn("GPOS", e);
    } else {
      std::set<uint16_t> kern, vkrn;
      for (const auto& feature : gpos->featureRecords()) {
        if (feature.featureTag == "kern") kern.insert(feature.lookupListIndexes.begin(), feature.lookupListIndexes.end());
        if (feature.featureTag == "vkrn") vkrn.insert(feature.lookupListIndexes.begin(), feature.lookupListIndexes.end());
      }
      if (!kern.empty() || !vkrn.empty()) {
        // The lookups read glyphs by ID; the names are not consulted.
        readKerningFromLookups({kern.begin(), kern.end()}, *gpos, glyphOrder_);
        readKerningFromLookups({vkrn.begin(), vkrn.end()}, *gpos, glyphOrder_);
      }
    }
  }
  const VQKerningTable* horizontal = font_->masterKerning(masterId, kHorizontal);
  if (horizontal && !horizontal->isEmpty()) return true;

  if (!TTFont_->has_key("kern")) return true;
  platform::Error e;
  auto* kern = dynamic_cast<fonttools::table__k_e_r_n*>(TTFont_->tableForKey("kern", &e));
  if (!kern) {
    warn("kern", e);
    return true;
  }
  VQKerning all = font_->kerning();
  VQKerningTable table = all.value(masterId);
  for (const auto& sub : std::as_const(*kern).kernTables()) {
    // Vertical, cross-stream and minimum subtables do not kern a line of text.
    if (sub.format() != 0 || !sub.isHorizontalKerning()) continue;
    for (const auto& [pair, value] : sub.kernTable()) {
      VQGlyph* left = font_->glyphAtIndex(pair.first);
      VQGlyph* right = font_->glyphAtIndex(pair.second);
      if (!left || !right) continue;
      auto& row = table[left->id()];
      if (!row.contains(right->id())) row.insert(right->id(), double(value));
    }
  }
  if (table.isEmpty()) return true;
  all[masterId] = table;
  font_->setKerning(all);
  importsupport::sortKerning(*font_);
  return true;
}

void VQOtfImporter::readKerningFromLookups(const std::vector<uint16_t>& lookupIndexes, const table_G_P_O_S_& GPOSTable,
                                           const QStringList&) {
  if (lookupIndexes.empty()) return;
  KerningRead read;
  const QString masterId = fontMaster_->id();
  if (const VQKerningTable* t = font_->masterKerning(masterId, kHorizontal)) read.horizontal = *t;
  if (const VQKerningTable* t = font_->masterKerning(masterId, kVertical)) read.vertical = *t;
  for (uint16_t index : lookupIndexes) {
    // An index past the lookup list names nothing.
    if (index >= GPOSTable.lookups().size()) continue;
    std::fill(read.blockedFirst.begin(), read.blockedFirst.end(), 0);
    for (const auto& sub : GPOSTable.lookups()[index].subTables) {
      const fonttools::OTSubtable* s = sub.get();
      if (auto* ext = dynamic_cast<const fonttools::OTExtensionPos*>(s)) s = ext->extSubTable.get();
      if (auto* pair = dynamic_cast<const OTPairPos*>(s)) _readPairPos(*pair, read);
    }
  }
  // Sorted by key below, as an import has no order of its own.
  VQKerning horizontal = font_->kerning(), vertical = font_->vertKerning();
  if (!read.horizontal.isEmpty()) {
    horizontal[masterId] = read.horizontal;
    font_->setKerning(horizontal);
  }
  if (!read.vertical.isEmpty()) {
    vertical[masterId] = read.vertical;
    font_->setVertKerning(vertical);
  }
  importsupport::sortKerning(*font_);
}

void VQOtfImporter::_readPairPos(const OTPairPos& pair, KerningRead& read) {
  const int direction = directionOf(pair);
  VQKerningTable& table = read.table(direction);
  const bool kerning = isKerning(pair);
  const auto& coverage = pair.coverage.glyphs;

  if (pair.format() == 1) {
    if (!kerning) return;
    for (size_t i = 0; i < pair.pairSets.size() && i < coverage.size(); ++i) {
      if (read.blocked(coverage[i])) continue;
      VQGlyph* first = font_->glyphAtIndex(coverage[i]);
      if (!first) continue;
      VQKerningRow* row = nullptr;  // made for the first pair it holds
      for (const auto& record : pair.pairSets[i].pairValueRecords) {
        VQGlyph* second = font_->glyphAtIndex(record.secondGlyph);
        if (!second) continue;
        if (!row) row = &table[first->id()];
        insertFirst(*row, second->id(), std::round(valueOf(record.value1, direction)));
      }
    }
    return;
  }
  if (pair.format() != 2) return;

  const int numGlyphs = int(font_->countOfVezozu());
  // By glyph ID: the coverage's glyphs that no earlier subtable took.
  std::vector<char> covered;
  for (uint16_t g : coverage) {
    if (read.blocked(g)) continue;
    if (g >= covered.size()) covered.resize(std::max<size_t>(size_t(g) + 1, size_t(numGlyphs)), 0);
    covered[g] = 1;
  }
  auto isCovered = [&covered](uint16_t g) { return g < covered.size() && covered[g]; };
  const auto classes1 = pair.classDef1.classDefs(numGlyphs);
  const auto classes2 = pair.classDef2.classDefs(numGlyphs);
  // Class 0 of the first side is every covered glyph that no other class lists.
  auto firstSide = [&](size_t c1) {
    std::vector<uint16_t> out;
    if (c1 == 0) {
      for (uint16_t g : coverage)
        if (isCovered(g) && pair.classDef1.classForGlyph(g) == 0 && g < numGlyphs) out.push_back(g);
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
    } else if (c1 < classes1.size()) {
      for (uint16_t g : classes1[c1])
        if (isCovered(g)) out.push_back(g);
    }
    return out;
  };
  // Class 0 of the second side is every glyph no class lists: too wide to be a group, and
  // kerning against it is rare; it is left out.
  static const std::vector<uint16_t> none;
  auto secondSide = [&](size_t c2) -> const std::vector<uint16_t>& { return c2 > 0 && c2 < classes2.size() ? classes2[c2] : none; };

  const Side prefix = prefixes(direction);
  const int dirIndex = direction == kHorizontal ? 0 : 1;
  // The group of a class (glyph IDs, ascending and each once): named after its first glyph; a
  // name another class already holds with other members gets a number, so that no earlier group
  // changes.
  auto groupFor = [&](const std::vector<uint16_t>& glyphs, int side) -> QString {
    if (glyphs.empty()) return {};
    auto& groups = read.groups[side][dirIndex];
    const QString base = font_->glyphAtIndex(glyphs.front())->name();
    QString name = base;
    for (int n = 1;; ++n) {
      auto it = groups.constFind(name);
      if (it == groups.constEnd()) break;
      if (*it == glyphs) return name;
      name = base + u'.' + QString::number(n);
    }
    groups.insert(name, glyphs);
    for (uint16_t g : glyphs) {
      VQGlyph* glyph = font_->glyphAtIndex(g);
      if (side == 0) direction == kHorizontal ? glyph->setRightKerningGroup(name) : glyph->setTopKerningGroup(name);
      else direction == kHorizontal ? glyph->setLeftKerningGroup(name) : glyph->setBottomKerningGroup(name);
    }
    return name;
  };

  if (kerning) {
    // The key of each second class, found once per subtable (a class met again finds the same
    // group).
    size_t class2Records = 0;
    for (const auto& record : pair.class1Records) class2Records = std::max(class2Records, record.class2Records.size());
    std::vector<QString> secondKeys(class2Records);
    std::vector<char> secondKnown(class2Records, 0);
    for (size_t c1 = 0; c1 < pair.class1Records.size(); ++c1) {
      const std::vector<uint16_t> firsts = firstSide(c1);
      if (firsts.empty()) continue;
      QString firstKey;
      VQKerningRow* row = nullptr;
      const auto& records = pair.class1Records[c1].class2Records;
      for (size_t c2 = 0; c2 < records.size(); ++c2) {
        const std::vector<uint16_t>& seconds = secondSide(c2);
        if (seconds.empty()) continue;
        const double value = std::round(valueOf(records[c2].value1, direction));
        if (value == 0) continue;
        if (firstKey.isEmpty()) firstKey = prefix.first + groupFor(firsts, 0);
        if (!secondKnown[c2]) {
          secondKeys[c2] = prefix.second + groupFor(seconds, 1);
          secondKnown[c2] = 1;
        }
        if (value > kMaxClassValue) continue;
        if (!row) row = &table[firstKey];
        insertFirst(*row, secondKeys[c2], value);
      }
    }
  }
  // A shaper stops at this subtable for every glyph it covers, kerned or not.
  for (uint16_t g : coverage)
    if (pair.classDef1.classForGlyph(g) < pair.class1Count) read.block(g);
}
