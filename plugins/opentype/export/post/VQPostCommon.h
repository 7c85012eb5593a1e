#pragma once
// Helpers shared by the table writers that rewrite the compiled font after compilation.
#include <QHash>
#include <QString>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"

namespace vqpost {

// The compiled font's name of each exported glyph, by its name in the instance font: production
// names where the export used them, the glyph's own name otherwise.
inline QHash<QString, QString> compiledNames(const VQExportInstanceOperation& op) {
  QHash<QString, QString> names;
  const QVariantMap& p2n = op.production2NiceNames();
  for (auto it = p2n.cbegin(); it != p2n.cend(); ++it) names.insert(it.value().toString(), it.key());
  return names;
}

// The name of an exported glyph in the compiled font.
inline QString compiledName(const QHash<QString, QString>& names, const VQGlyph* glyph) {
  if (auto it = names.constFind(glyph->name()); it != names.constEnd()) return it.value();
  QString n = glyph->name();
  n.remove(QLatin1Char('-'));  // as the glyph order file writes a name without production name
  return n;
}

// The glyph index in the compiled font of a glyph named as in the instance font, or -1 when
// the glyph does not export or the compiled font lacks it.
inline int compiledGlyphID(VQExportInstanceOperation& op, fonttools::TTFont& otf,
                           const QHash<QString, QString>& names, const QString& glyphName) {
  const VQGlyph* g = op.font() ? op.font()->glyphForName(glyphName) : nullptr;
  if (!g || !g->exports()) return -1;
  return otf.glyphIDForName(compiledName(names, g).toStdString());
}

}  // namespace vqpost
