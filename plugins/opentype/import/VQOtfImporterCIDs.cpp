// CID-keyed fonts: a glyph keeps its CID through renaming. The export numbers a CID-keyed font by
// the collection's map (glyph name -> CID), or an identity collection by glyph order; a glyph that
// would get another CID there records its CID as its production name, which the export follows.
#include <algorithm>

#include "core/model/VQModel.h"
#include "plugins/opentype/features/VQFeatureParsers.h"
#include "plugins/opentype/import/VQOtfImporter.h"

namespace {
// The CID of a name the outline reader gives CID glyphs ("cid" and digits), or -1.
long cidOfFileName(const QString& name) {
  if (name.size() < 4 || name.size() > 8 || name[0] != u'c' || name[1] != u'i' || name[2] != u'd') return -1;
  long cid = 0;
  for (qsizetype i = 3; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (c < u'0' || c > u'9') return -1;
    cid = cid * 10 + (c - u'0');
  }
  return cid <= 65535 ? cid : -1;
}
}  // namespace

void VQOtfImporter::keepCIDs(std::vector<QString>& fileNames, const QHash<QString, QString>& cidMap) {
  const bool cidKeyed = !ROS_.isEmpty() && font_->countOfVezozu();
  const auto ros = cidKeyed ? morvane::features::VQROS::parse(ROS_) : std::nullopt;
  // An identity collection has no map: the export numbers the glyphs in order, from 0 when the
  // first is the .notdef.
  const bool identity = cidMap.isEmpty() && ros && ros->shortName() == QLatin1String("Adobe-Identity");
  const long offset = cidKeyed && font_->glyphAtIndex(0)->name() == QLatin1String(".notdef") ? 0 : 1;
  const size_t count = cidKeyed ? std::min(fileNames.size(), font_->countOfVezozu()) : 0;
  // The CIDs to record are found on several threads for a large font (reading only), then
  // recorded here in glyph order. Each name is dropped by the thread that read it, while its
  // text is in that processor's cache.
  std::vector<long> recorded(count, -1);
  inNamingSlices(fileNames.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      // The names' texts lie scattered over the heap: asked for a few names ahead.
      if (i + 8 < end) __builtin_prefetch(fileNames[i + 8].constData());
      if (i < count) {
        const long cid = cidOfFileName(fileNames[i]);
        // CID 0 is the .notdef's. The map file names each glyph once: the name the map gives
        // this CID leads back to it. Without a map (other than for an identity collection) the
        // CID is always recorded.
        if (cid > 0 && !(identity && cid == long(i) + offset) &&
            (identity || cidMap.isEmpty() || cidMap.value(fileNames[i]) != font_->glyphAtIndex(i)->name()))
          recorded[i] = cid;
      }
      fileNames[i] = QString();
    }
  });
  fileNames = {};
  for (size_t i = 0; i < count; ++i)
    if (recorded[i] > 0) font_->glyphAtIndex(i)->setProduction(QStringLiteral("cid%1").arg(recorded[i], 5, 10, QLatin1Char('0')));
}
