// Names the import gives vezozu: nice names of Unicode values, ligature names and the variation
// selectors whose forms get ".uvNNN" names.
#include "core/glyphdata/VADuvivoVeze.h"

std::shared_ptr<VQGlyphInfo> VADuvivoVeze::glyphInfoForUnicodes(const QStringList& unicodes) const {
  for (const QString& u : unicodes)
    if (auto info = glyphInfoForUnicode(u)) return info;
  return nullptr;
}

QString VADuvivoVeze::niceGlyphNameForName(const QString& name) const {
  if (auto info = glyphInfoForName(name); info && !info->name().isEmpty()) return info->name();
  // A suffixed name keeps its suffix: "uni0041.ss01" -> "A.ss01".
  const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
  if (dot > 0) {
    auto info = glyphInfoForName(name.left(dot));
    if (info && !info->name().isEmpty()) return info->name() + name.mid(dot);
  }
  return name;
}

QString VADuvivoVeze::ligaNameForComponents(const QStringList& components) const {
  if (components.size() < 2) return QString();
  QStringList bases;
  QString suffix;
  bool sharedSuffix = true;
  for (const QString& c : components) {
    const QString nice = niceGlyphNameForName(c);
    if (nice.isEmpty()) return QString();
    const qsizetype dash = nice.lastIndexOf(QLatin1Char('-'));
    const QString s = dash > 0 ? nice.mid(dash) : QString();
    if (&c == &components.first()) suffix = s;
    else if (s != suffix) sharedSuffix = false;
    bases << nice;
  }
  if (sharedSuffix && !suffix.isEmpty()) {
    for (QString& b : bases) b.chop(suffix.size());
    return bases.join(QLatin1Char('_')) + suffix;
  }
  return bases.join(QLatin1Char('_'));
}

const QList<char32_t>& VADuvivoVeze::variationSelectors() {
  static const QList<char32_t> selectors = [] {
    QList<char32_t> out;
    for (char32_t c = 0xFE00; c <= 0xFE0F; ++c) out << c;
    for (char32_t c = 0xE0100; c <= 0xE01EF; ++c) out << c;
    return out;
  }();
  return selectors;
}
