// Typographic family names where applications look for them: a compiled font whose name ID 16
// stands only on other platforms also gets IDs 16 and 17 on Windows Unicode BMP and Macintosh
// Roman.
#include "fonttools/tables/name/name.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace {

bool onWindowsOrMac(const fonttools::TTNameRecord& r) {
  return (r.platformID() == 3 && r.platEncID() == 1) || (r.platformID() == 1 && r.platEncID() == 0);
}

bool fixUpNameTable(VQExportInstanceOperation& op, platform::Error* error) {
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  auto* name = otf->table<fonttools::table__n_a_m_e>("name", error);
  if (!name) return otf->has_key("name") ? false : true;
  const std::vector<fonttools::TTNameRecord*> family = name->namesForId(16);
  if (family.empty()) return true;
  for (const fonttools::TTNameRecord* r : family)
    if (onWindowsOrMac(*r)) return true;
  const QString familyName = name->bestNameForId(1), styleName = name->bestNameForId(2);
  auto& records = name->names();
  const struct {
    int nameID, platformID, encodingID, languageID;
    const QString& text;
  } added[] = {{16, 3, 1, 0x409, familyName}, {16, 1, 0, 0, familyName}, {17, 3, 1, 0x409, styleName}, {17, 1, 0, 0, styleName}};
  for (const auto& a : added) {
    // An ID 17 record already there for the same platform, encoding and language is replaced:
    // two records under one key are invalid.
    fonttools::TTNameRecord* record = nullptr;
    for (const auto& r : records)
      if (r->nameID() == a.nameID && r->platformID() == a.platformID && r->platEncID() == a.encodingID &&
          r->langID() == a.languageID)
        record = r.get();
    if (!record) {
      records.push_back(std::make_unique<fonttools::TTNameRecord>());
      record = records.back().get();
    }
    record->setNameID(a.nameID);
    record->setPlatformID(a.platformID);
    record->setPlatEncID(a.encodingID);
    record->setLangID(a.languageID);
    record->setString(a.text);
  }
  return true;
}

const bool installed = (VQTableWriters::shared().fixUpNameTable = fixUpNameTable, true);

}  // namespace
