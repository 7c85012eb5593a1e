// The kern table: the flat glyph pairs the feature writer collected for "Write Kern Table",
// for applications that read no GPOS kerning.
#include <algorithm>
#include <cmath>

#include "fonttools/tables/kern/kern.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace {

bool writeKernTable(VQExportInstanceOperation& op, platform::Error* error) {
  const QVariantList& pairs = op.flatKerningPairs();
  if (pairs.isEmpty()) return true;
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  const QHash<QString, QString> names = vqpost::compiledNames(op);
  fonttools::KernTable_format_0 sub;
  sub.setCoverage(1);
  // A glyph stands in many pairs: its index is looked up once.
  QHash<QString, int> ids;
  auto glyphID = [&](const QString& name) {
    auto it = ids.constFind(name);
    if (it == ids.constEnd()) it = ids.insert(name, vqpost::compiledGlyphID(op, *otf, names, name));
    return it.value();
  };
  for (const QVariant& item : pairs) {
    const QVariantList triple = item.toList();
    if (triple.size() < 3) continue;
    // A name the compiled font lacks (the feature writer makes none) is left out rather than
    // kerning glyph 0.
    const int left = glyphID(triple[0].toString());
    const int right = glyphID(triple[1].toString());
    if (left < 0 || right < 0) continue;
    const double value = triple[2].toDouble();
    sub.kernTable()[{uint16_t(left), uint16_t(right)}] = int16_t(std::clamp(std::lround(value), -32768L, 32767L));
  }
  if (sub.kernTable().empty()) return true;
  auto kern = std::make_unique<fonttools::table__k_e_r_n>();
  kern->setVersion(0);
  kern->setKernTables({std::move(sub)});
  otf->setTable(std::move(kern), "kern");
  return true;
}

const bool installed = (VQTableWriters::shared().writeKernTable = writeKernTable, true);

}  // namespace
