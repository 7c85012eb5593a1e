// The kerning step: pair adjustments of the GPOS "kern" and "vkrn" features, else the legacy
// 'kern' table. Subtables are read as a shaper applies them: within a lookup the first subtable
// that holds a pair wins, and a glyph covered by a class subtable is not kerned by later
// subtables of that lookup.
#include <QHash>
#include <algorithm>
#include <cmath>
#include <QSet>
#include <set>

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
  QSet<uint16_t> blockedFirst;  // first glyphs taken by an earlier class subtable of this lookup
  // Group name -> its members per side (0: first side, 1: second side) and direction.
  QHash<QString, QSet<VQGlyph*>> groups[2][2];
  VQKerningTable& table(int direction) { return direction == kHorizontal ? horizontal : vertical; }
};

bool VQOtfImporter::readKerningError(platform::Error* error) {
  if (!openTableReader(nullptr) || !fontMaster_) return true;
  QStringList names;
  std::vector<std::string> order;
  for (const auto& glyph : font_->vezozu()) {
    names << glyph->name();
    order.push_back(glyph->name().toStdString());
  }
  TTFont_->setGlyphOrder(std::move(order));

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
        readKerningFromLookups({kern.begin(), kern.end()}, *gpos, names);
        readKerningFromLookups({vkrn.begin(), vkrn.end()}, *gpos, names);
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
    read.blockedFirst.clear();
    for (const auto& sub : GPOSTable.lookups()[index].subTables) {
      const fonttools::OTSubtable* s = sub.get();
      if (auto* ext = dynamic_cast<const fonttools::OTExtensionPos*>(s)) s = ext->extSubTable.get();
      if (auto* pair = dynamic_cast<const OTPairPos*>(s)) _readPairPos(*pair, read);
    }
  }
  // QMap keeps its keys sorted: the kerning is sorted as it is set.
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
      if (read.blockedFirst.contains(coverage[i])) continue;
      VQGlyph* first = font_->glyphAtIndex(coverage[i]);
      if (!first) continue;
      for (const auto& record : pair.pairSets[i].pairValueRecords) {
        VQGlyph* second = font_->glyphAtIndex(record.secondGlyph);
        if (!second) continue;
        auto& row = table[first->id()];
        // An earlier subtable's value for the pair is the one applied.
        if (!row.contains(second->id())) row.insert(second->id(), std::round(valueOf(record.value1, direction)));
      }
    }
    return;
  }
  if (pair.format() != 2) return;

  const int numGlyphs = int(font_->countOfVezozu());
  QSet<uint16_t> covered;
  for (uint16_t g : coverage)
    if (!read.blockedFirst.contains(g)) covered.insert(g);
  const auto classes1 = pair.classDef1.classDefs(numGlyphs);
  const auto classes2 = pair.classDef2.classDefs(numGlyphs);
  // Class 0 of the first side is every covered glyph that no other class lists.
  auto firstSide = [&](size_t c1) {
    std::vector<uint16_t> out;
    if (c1 == 0) {
      for (uint16_t g : coverage)
        if (covered.contains(g) && pair.classDef1.classForGlyph(g) == 0 && g < numGlyphs) out.push_back(g);
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
    } else if (c1 < classes1.size()) {
      for (uint16_t g : classes1[c1])
        if (covered.contains(g)) out.push_back(g);
    }
    return out;
  };
  // Class 0 of the second side is every glyph no class lists: too wide to be a group, and
  // kerning against it is rare; it is left out.
  auto secondSide = [&](size_t c2) { return c2 > 0 && c2 < classes2.size() ? classes2[c2] : std::vector<uint16_t>{}; };

  const Side prefix = prefixes(direction);
  const int dirIndex = direction == kHorizontal ? 0 : 1;
  // The group of a class: named after its first glyph; a name another class already holds with
  // other members gets a number, so that no earlier group changes.
  auto groupFor = [&](const std::vector<uint16_t>& glyphs, int side) -> QString {
    QSet<VQGlyph*> members;
    for (uint16_t g : glyphs)
      if (VQGlyph* glyph = font_->glyphAtIndex(g)) members.insert(glyph);
    if (members.isEmpty()) return {};
    auto& groups = read.groups[side][dirIndex];
    const QString base = font_->glyphAtIndex(glyphs.front())->name();
    QString name = base;
    for (int n = 1; groups.contains(name) && groups.value(name) != members; ++n) name = base + u'.' + QString::number(n);
    if (!groups.contains(name)) {
      groups.insert(name, members);
      for (VQGlyph* glyph : members) {
        if (side == 0) direction == kHorizontal ? glyph->setRightKerningGroup(name) : glyph->setTopKerningGroup(name);
        else direction == kHorizontal ? glyph->setLeftKerningGroup(name) : glyph->setBottomKerningGroup(name);
      }
    }
    return name;
  };

  if (kerning) {
    for (size_t c1 = 0; c1 < pair.class1Records.size(); ++c1) {
      const std::vector<uint16_t> firsts = firstSide(c1);
      if (firsts.empty()) continue;
      const auto& records = pair.class1Records[c1].class2Records;
      for (size_t c2 = 0; c2 < records.size(); ++c2) {
        const std::vector<uint16_t> seconds = secondSide(c2);
        if (seconds.empty()) continue;
        const double value = std::round(valueOf(records[c2].value1, direction));
        if (value == 0) continue;
        const QString firstGroup = groupFor(firsts, 0);
        const QString secondGroup = groupFor(seconds, 1);
        if (firstGroup.isEmpty() || secondGroup.isEmpty() || value > kMaxClassValue) continue;
        auto& row = table[prefix.first + firstGroup];
        if (!row.contains(prefix.second + secondGroup)) row.insert(prefix.second + secondGroup, value);
      }
    }
  }
  // A shaper stops at this subtable for every glyph it covers, kerned or not.
  for (uint16_t g : coverage)
    if (pair.classDef1.classForGlyph(g) < pair.class1Count) read.blockedFirst.insert(g);
}
