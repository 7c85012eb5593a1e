// CID-keyed fonts: a glyph keeps its CID through renaming. The export numbers a CID-keyed font by
// the collection's map (glyph name -> CID); a glyph whose final name the map gives another CID, or
// none, would get a new CID there, so it records its CID as its production name.
#include "core/model/VQModel.h"
#include "plugins/opentype/import/VQOtfImporter.h"

namespace {
// The CID of a name the outline reader gives CID glyphs ("cid" and digits, ".notdef" for 0), or -1.
long cidOfFileName(const QString& name) {
  if (name == QLatin1String(".notdef")) return 0;
  if (!name.startsWith(QLatin1String("cid")) || name.size() < 4) return -1;
  bool ok = false;
  const long cid = name.mid(3).toLong(&ok);
  return ok && cid >= 0 && cid <= 65535 ? cid : -1;
}
}  // namespace

void VQOtfImporter::keepCIDs(const std::vector<QString>& fileNames, const QHash<QString, QString>& cidMap) {
  if (ROS_.isEmpty()) return;  // not a CID-keyed font
  // Names the map gives, to find the glyph the export would give a name's CID.
  QHash<QString, QString> cidOfMapName;
  cidOfMapName.reserve(cidMap.size());
  for (auto it = cidMap.cbegin(); it != cidMap.cend(); ++it) cidOfMapName.insert(it.value(), it.key());
  for (size_t i = 0; i < fileNames.size() && i < font_->countOfVezozu(); ++i) {
    const long cid = cidOfFileName(fileNames[i]);
    if (cid <= 0) continue;  // CID 0 is always the .notdef
    VQGlyph* glyph = font_->glyphAtIndex(i);
    const QString cidName = QStringLiteral("cid%1").arg(cid, 5, 10, QLatin1Char('0'));
    if (cidOfMapName.value(glyph->name()) == cidName) continue;  // the map names it: its CID follows
    glyph->setProduction(cidName);
  }
}
