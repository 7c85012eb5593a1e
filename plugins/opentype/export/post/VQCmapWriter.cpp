// The character map of the compiled font, rebuilt from the instance's Unicode values: formats 4
// and 12 for the characters, format 14 for the variation sequences of ".uvNNN" vezozu.
#include <map>

#include "fonttools/tables/OS2/OS2.h"
#include "fonttools/tables/cmap/cmap.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace {

constexpr uint32_t kHighestMappedCodePoint = 0x10FFFE;

// Variation selector n (1 to 256): VS1 to VS16 in the BMP, VS17 to VS256 in plane 14.
uint32_t variationSelector(int n) { return n <= 16 ? 0xFE00 + uint32_t(n - 1) : 0xE0100 + uint32_t(n - 17); }

fonttools::cmap_format_14::UvsDict variationSequences(const VQFont& font, const QHash<QString, QString>& names) {
  // ".uv" and three digits at the end, checked by hand: a pattern match per glyph costs more than
  // the rest of the character map in a large font.
  auto isVariant = [](const QString& n) {
    const qsizetype k = n.size() - 6;
    return k >= 0 && n[k] == u'.' && n[k + 1] == u'u' && n[k + 2] == u'v' && n[k + 3].isDigit() && n[k + 4].isDigit() &&
           n[k + 5].isDigit() && n[k + 3].unicode() < 128 && n[k + 4].unicode() < 128 && n[k + 5].unicode() < 128;
  };
  fonttools::cmap_format_14::UvsDict dict;
  for (const auto& g : font.vezozu()) {
    if (!g->exports() || !isVariant(g->name())) continue;
    const QString baseName = g->name().chopped(6);
    const VQGlyph* base = baseName.isEmpty() ? nullptr : font.glyphForName(baseName);
    if (!base || !base->exports() || base->unicode().isEmpty()) continue;
    const int n = g->name().right(3).toInt();
    bool ok = false;
    const uint32_t cp = base->unicode().toUInt(&ok, 16);
    if (n < 1 || n > 256 || !ok) continue;
    // The variant is named as the compiled font names it, so that production names find it.
    dict[variationSelector(n)].emplace_back(cp, vqpost::compiledName(names, g.get()).toStdString());
  }
  return dict;
}

// One mapping twice: under the Unicode platform with `unicodeEncoding`, and under Windows with
// `windowsEncoding`.
void addUnicodeAndWindows(fonttools::table__c_m_a_p& cmap, std::unique_ptr<fonttools::CmapSubtable> unicode,
                          const std::map<uint32_t, std::string>& mapping, int unicodeEncoding, int windowsEncoding) {
  unicode->setPlatformID(0);
  unicode->setPlatEncID(unicodeEncoding);
  unicode->setLanguageID(0);
  unicode->setCmap(mapping);
  std::unique_ptr<fonttools::CmapSubtable> windows = unicode->copy();
  windows->setPlatformID(3);
  windows->setPlatEncID(windowsEncoding);
  cmap.addSubtable(std::move(unicode));
  cmap.addSubtable(std::move(windows));
}

bool writeCMAP(VQExportInstanceOperation& op, platform::Error* error) {
  if (op.isCIDKeyed() || !op.font()) return true;
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  const QHash<QString, QString> names = vqpost::compiledNames(op);
  std::map<uint32_t, std::string> bmp, full;
  uint32_t lowest = 0xFFFF, highest = 0;
  for (const auto& g : op.font()->vezozu()) {
    if (!g->exports()) continue;
    std::string name;
    for (const QString& text : g->unicodes()) {
      bool ok = false;
      const uint32_t cp = text.toUInt(&ok, 16);
      if (!ok || cp > kHighestMappedCodePoint) continue;
      lowest = std::min(lowest, cp);
      highest = std::max(highest, cp);
      if (name.empty()) name = vqpost::compiledName(names, g.get()).toStdString();
      if (cp <= 0xFFFF) bmp[cp] = name;
      full[cp] = name;
    }
  }
  auto cmap = std::make_unique<fonttools::table__c_m_a_p>();
  cmap->setTableVersion(0);
  addUnicodeAndWindows(*cmap, std::make_unique<fonttools::cmap_format_4>(), bmp, 3, 1);
  if (bmp.size() < full.size()) addUnicodeAndWindows(*cmap, std::make_unique<fonttools::cmap_format_12>(), full, 4, 10);
  fonttools::cmap_format_14::UvsDict uvs = variationSequences(*op.font(), names);
  if (!uvs.empty()) {
    auto sequences = std::make_unique<fonttools::cmap_format_14>();
    sequences->setPlatformID(0);
    sequences->setPlatEncID(5);
    sequences->setLanguageID(0);
    sequences->setUvsDict(std::move(uvs));
    cmap->addSubtable(std::move(sequences));
  }
  cmap->sortSubtables();
  otf->setTable(std::move(cmap), "cmap");
  if (auto* os2 = otf->table<fonttools::table_O_S_2f_2>("OS/2")) {
    os2->setUsFirstCharIndex(uint16_t(lowest));
    os2->setUsLastCharIndex(uint16_t(std::min<uint32_t>(highest, 0xFFFF)));
  }
  return true;
}

const bool installed = (VQTableWriters::shared().writeCMAP = writeCMAP, true);

}  // namespace
