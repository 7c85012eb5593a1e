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
  return niceGlyphNameForName(info, name, nullptr);
}

QString niceGlyphNameForName(const VADuvivoVeze& info, const QString& name, bool* unknown) {
  if (unknown) *unknown = false;
  // Only names are read here: entries without values.
  constexpr auto named = VADuvivoVeze::Detail::NoUnicodes;
  const auto entry = info.glyphInfoForName(name, named);
  if (entry && !entry->name().isEmpty()) return entry->name();
  // A suffixed name keeps its suffix.
  const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
  bool known = bool(entry);
  if (dot > 0) {
    const auto base = info.glyphInfoForName(QStringView(name).left(dot), named);
    known = known || base;
    if (base && !base->name().isEmpty()) {
      QString nice;
      nice.reserve(base->name().size() + name.size() - dot);
      nice += base->name();
      nice += QStringView(name).mid(dot);
      return nice;
    }
  }
  if (unknown) *unknown = !known;
  return name;
}

QString ligaNameForComponents(const VADuvivoVeze& info, const QStringList& components, QHash<QString, QString>* niceNames) {
  if (components.size() < 2) return QString();
  QList<QString> nice;
  nice.reserve(components.size());
  for (const QString& component : components) {
    if (!niceNames) {
      nice << niceGlyphNameForName(info, component);
    } else if (auto it = niceNames->constFind(component); it != niceNames->constEnd()) {
      nice << *it;
    } else {
      nice << niceGlyphNameForName(info, component);
      niceNames->insert(component, nice.last());
    }
  }
  return ligaNameForNiceNames(nice.constData(), nice.size());
}

QString ligaNameForNiceNames(const QString* niceNames, qsizetype count) {
  if (count < 2) return QString();
  // A suffix ("-ar") every component has is written once, at the end.
  auto suffixOf = [](QStringView nice) {
    const qsizetype dash = nice.lastIndexOf(u'-');
    return dash > 0 ? nice.mid(dash) : QStringView();
  };
  const QStringView suffix = suffixOf(niceNames[0]);
  bool sharedSuffix = !suffix.isEmpty();
  qsizetype length = count - 1;
  for (qsizetype i = 0; i < count; ++i) {
    if (niceNames[i].isEmpty()) return QString();
    if (sharedSuffix && suffixOf(niceNames[i]) != suffix) sharedSuffix = false;
    length += niceNames[i].size();
  }
  const qsizetype chop = sharedSuffix ? suffix.size() : 0;
  QString out;
  out.reserve(length - chop * (count - 1));
  for (qsizetype i = 0; i < count; ++i) {
    if (i) out += u'_';
    out += QStringView(niceNames[i]).chopped(chop);
  }
  if (chop) out += suffix;
  return out;
}

std::shared_ptr<VQGlyphInfo> glyphInfoForGlyph(const VADuvivoVeze& info, const QString& name, const QStringList& unicodes) {
  constexpr auto brief = VADuvivoVeze::Detail::Brief;
  std::shared_ptr<VQGlyphInfo> entry = info.glyphInfoForName(name, brief);
  if (!entry && !unicodes.isEmpty()) entry = glyphInfoForUnicodes(info, unicodes, brief);
  if (entry) return entry;
  // A suffixed name takes the category of its base ("a.smcp" is a letter), not its name.
  const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
  if (dot <= 0) return nullptr;
  // The base's name and values are replaced below: only its classes are made.
  entry = info.glyphInfoForName(QStringView(name).left(dot), VADuvivoVeze::Detail::Classes);
  if (!entry) return nullptr;
  entry->setName(QString());
  entry->setUnicodes(unicodes);
  entry->setProductionName(QString());
  return entry;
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
