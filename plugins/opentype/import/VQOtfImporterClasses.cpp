// The source's own glyph classes (GDEF) kept on import: where the glyph database would class a
// glyph otherwise, the category and subcategory that give the source's class are stored with it.
#include <QStringList>
#include <algorithm>
#include <map>
#include <span>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GDEF/GDEF.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "plugins/opentype/import/VQOtfImporter.h"

using namespace fonttools;

namespace {

const QString kMark = QStringLiteral("Mark"), kLetter = QStringLiteral("Letter"), kLigature = QStringLiteral("Ligature"),
              kNonspacing = QStringLiteral("Nonspacing"), kSpacingCombining = QStringLiteral("Spacing Combining"),
              kSpacing = QStringLiteral("Spacing");

// The GDEF class the export gives a glyph of this category and subcategory: 3 a mark, 2 a
// ligature, 1 a glyph that may be a base (a base once it carries an attachment), 0 none.
int exportClass(const QString& category, const QString& subCategory) {
  if (category == kMark) return subCategory == kNonspacing || subCategory == kSpacingCombining ? 3 : 0;
  return subCategory == kLigature ? 2 : 1;
}

// Glyph IDs a format-2 class definition lists in more than one range with different classes (the
// later range wins, as fontTools and HarfBuzz read it). Format 1 cannot list a glyph twice.
std::vector<uint16_t> listedTwice(std::span<const uint8_t> table, int numGlyphs) {
  auto u16 = [&](size_t at) -> int { return at + 2 <= table.size() ? (table[at] << 8) | table[at + 1] : -1; };
  std::vector<uint16_t> twice;
  const int offset = u16(4);
  if (offset <= 0 || u16(size_t(offset)) != 2) return twice;
  const int count = u16(size_t(offset) + 2);
  if (count < 0) return twice;
  std::vector<int> seen(size_t(std::max(numGlyphs, 0)), -1);
  for (int i = 0; i < count; ++i) {
    const size_t at = size_t(offset) + 4 + size_t(i) * 6;
    const int start = u16(at), end = u16(at + 2), cls = u16(at + 4);
    if (start < 0 || end < 0 || cls < 0) break;
    for (int g = start; g <= end && g < numGlyphs; ++g) {
      if (seen[size_t(g)] >= 0 && seen[size_t(g)] != cls && (twice.empty() || twice.back() != g)) twice.push_back(uint16_t(g));
      seen[size_t(g)] = cls;
    }
  }
  std::sort(twice.begin(), twice.end());
  twice.erase(std::unique(twice.begin(), twice.end()), twice.end());
  return twice;
}

}  // namespace

bool VQOtfImporter::keepSourceGlyphClasses(platform::Error* error) {
  TTFont* tt = TTFont_.get();
  if (!tt || !tt->has_key("GDEF") || !fontMaster_) return true;
  platform::Error e;
  auto* table = dynamic_cast<table_G_D_E_F_*>(tt->tableForKey("GDEF", &e));
  const OTGDEF* gdef = table ? table->gdef() : nullptr;
  if (!gdef) return true;  // a damaged GDEF: the database classes the vezozu
  // A font without glyph classes lets shapers class its glyphs by their characters, as the
  // database does: nothing to keep.
  std::span<const uint8_t> raw;
  for (const TableRecord& record : tt->tableDirectory())
    if (record.tag == "GDEF" && record.offset <= tt->fileData().size() && record.length <= tt->fileData().size() - record.offset)
      raw = std::span<const uint8_t>(tt->fileData().data() + record.offset, record.length);
  if (raw.size() < 6 || ((raw[4] << 8) | raw[5]) == 0) return true;

  const size_t count = font_->countOfVezozu();
  const QString masterId = fontMaster_->id();
  QStringList outOfRange;
  for (size_t gid = 0; gid < count; ++gid) {
    VQGlyph* glyph = font_->glyphAtIndex(gid);
    if (!glyph) continue;
    int source = gid < 0x10000 ? gdef->glyphClassDef.classForGlyph(uint16_t(gid)) : 0;
    if (source > 4) {
      // A class the format does not define classes the glyph as nothing, as shapers read it.
      outOfRange << glyph->name();
      source = 0;
    }
    const QString& category = glyph->category();
    const QString& subCategory = glyph->subCategory();
    const VQLayer* layer = glyph->existingLayerForKey(masterId);
    const bool advance = layer && layer->width() > 0;
    QString newCategory = category, newSubCategory = subCategory;
    const int given = exportClass(category, subCategory);
    if (source == 3) {
      if (given != 3) {
        newCategory = kMark;
        newSubCategory = advance ? kSpacingCombining : kNonspacing;
      } else if (subCategory == kNonspacing && advance) {
        // The export takes the advance of a nonspacing mark away; the source gives it one.
        newSubCategory = kSpacingCombining;
      }
    } else if (source == 2) {
      if (given != 2) {
        if (category == kMark || category.isEmpty()) newCategory = kLetter;
        newSubCategory = kLigature;
      }
    } else if (source == 1) {
      if (given != 1 || subCategory == kNonspacing) {
        if (category == kMark) newCategory = kLetter;
        if (subCategory == kLigature || subCategory == kNonspacing) newSubCategory = kSpacing;
      }
    } else if (given == 3 || given == 2) {
      // Unclassed, or a component (which the export never writes): neither mark nor ligature.
      newSubCategory = kSpacing;
    }
    // Written as the document reader writes: the import's vezozu have no history to record in.
    if (newCategory != category) {
      glyph->category_ = newCategory;
      glyph->storeCategory_ = true;
    }
    if (newSubCategory != subCategory) {
      glyph->subCategory_ = newSubCategory;
      glyph->storeSubCategory_ = true;
    }
  }

  QStringList twice;
  for (uint16_t gid : listedTwice(raw, int(std::min<size_t>(count, 0x10000))))
    if (VQGlyph* glyph = font_->glyphAtIndex(gid)) twice << glyph->name();
  if (twice.isEmpty() && outOfRange.isEmpty()) return true;
  auto named = [](const QStringList& names) {
    constexpr qsizetype kShown = 20;
    QString text = names.mid(0, kShown).join(QStringLiteral(", "));
    if (names.size() > kShown) text += QStringLiteral(" and %1 more").arg(names.size() - kShown);
    return text;
  };
  QStringList parts;
  if (!twice.isEmpty()) parts << QStringLiteral("listed in two glyph classes (the later class is kept): %1").arg(named(twice));
  if (!outOfRange.isEmpty()) parts << QStringLiteral("given a glyph class that does not exist (read as unclassed): %1").arg(named(outOfRange));
  const platform::Error warning = platform::Error::withDescription(
      QString::fromLatin1(platform::kMorvaneWarningDomain), 4,
      QStringLiteral("The 'GDEF' table contradicts itself; glyphs %1.").arg(parts.join(QStringLiteral("; glyphs "))),
      QStringLiteral("Check the category and subcategory of these glyphs."));
  platform::log(warning.localizedDescription());
  if (error && error->isNull()) *error = warning;
  return true;
}
