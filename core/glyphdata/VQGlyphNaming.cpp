// Names the import gives vezozu: nice names of Unicode values, ligature names and the variation
// selectors whose forms get ".uvNNN" names.
#include "core/glyphdata/VQGlyphNaming.h"

namespace glyphnaming {

std::shared_ptr<VQGlyphInfo> glyphInfoForUnicodes(const VADuvivoVeze& info, const QStringList& unicodes,
                                                  VADuvivoVeze::Detail detail) {
  for (const QString& u : unicodes)
    if (auto entry = info.glyphInfoForUnicode(u, detail)) return entry;
  return nullptr;
}

QString niceGlyphNameForName(const VADuvivoVeze& info, const QString& name) {
  // Only names are read here: brief entries.
  constexpr auto brief = VADuvivoVeze::Detail::Brief;
  if (auto entry = info.glyphInfoForName(name, brief); entry && !entry->name().isEmpty()) return entry->name();
  // A suffixed name keeps its suffix.
  const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
  if (dot > 0) {
    auto entry = info.glyphInfoForName(name.left(dot), brief);
    if (entry && !entry->name().isEmpty()) return entry->name() + name.mid(dot);
  }
  return name;
}

QString ligaNameForComponents(const VADuvivoVeze& info, const QStringList& components, QHash<QString, QString>* niceNames) {
  if (components.size() < 2) return QString();
  QStringList bases;
  QString suffix;
  bool sharedSuffix = true;
  for (qsizetype i = 0; i < components.size(); ++i) {
    QString nice;
    if (!niceNames) {
      nice = niceGlyphNameForName(info, components[i]);
    } else if (auto it = niceNames->constFind(components[i]); it != niceNames->constEnd()) {
      nice = *it;
    } else {
      nice = niceGlyphNameForName(info, components[i]);
      niceNames->insert(components[i], nice);
    }
    if (nice.isEmpty()) return QString();
    const qsizetype dash = nice.lastIndexOf(QLatin1Char('-'));
    const QString s = dash > 0 ? nice.mid(dash) : QString();
    if (i == 0) suffix = s;
    else if (s != suffix) sharedSuffix = false;
    bases << nice;
  }
  if (sharedSuffix && !suffix.isEmpty()) {
    for (QString& b : bases) b.chop(suffix.size());
    return bases.join(QLatin1Char('_')) + suffix;
  }
  return bases.join(QLatin1Char('_'));
}

const QList<char32_t>& variationSelectors() {
  static const QList<char32_t> selectors = [] {
    QList<char32_t> out;
    for (char32_t c = 0xFE00; c <= 0xFE0F; ++c) out << c;
    for (char32_t c = 0xE0100; c <= 0xE01EF; ++c) out << c;
    return out;
  }();
  return selectors;
}

}  // namespace glyphnaming
