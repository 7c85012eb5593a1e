#include "plugins/opentype/features/VQGlyphOrderFile.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"

#include <QCoreApplication>
#include <QFile>

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

constexpr qsizetype kMaxFinalNameLength = 60;

}  // namespace

namespace {

// The production name of a bare name (no suffix, no parts), with the code point of the glyph that
// carries it when there is one.
QString productionNameOfPart(const QString& part, const QString& unicode, const VADuvivoVeze* database) {
  // The character decides where the glyph has one: names alone can mean two characters ("Omega"
  // is U+2126 in the glyph list, but many fonts give it to U+03A9), and two vezozu must never get
  // one production name.
  if (database && !unicode.isEmpty())
    if (auto info = database->glyphInfoForUnicode(unicode); info && !info->productionName().isEmpty())
      return info->productionName();
  if (database && unicode.isEmpty())
    if (auto info = database->glyphInfoForName(part); info && !info->productionName().isEmpty())
      return info->productionName();
  char32_t codePoint = 0;
  if (!unicode.isEmpty() && glyphdata::parseHexText(unicode, &codePoint)) return glyphdata::generatedName(codePoint);
  return {};
}

}  // namespace

QString VQGlyphOrderFile::productionGlyphNameForGlyph(const VQGlyph* glyph, const VADuvivoVeze* database) {
  if (!glyph) return {};
  if (!glyph->production().isEmpty()) return glyph->production();
  const QString name = glyph->name();
  const VQFont* font = glyph->parent();
  // A glyph of the font carrying a name gives it its Unicode value.
  auto unicodeOf = [&](const QString& n) {
    if (n == name) return glyph->unicode();
    const VQGlyph* other = font ? font->glyphForName(n) : nullptr;
    return other ? other->unicode() : QString();
  };
  const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
  const QString base = dot > 0 ? name.left(dot) : name;
  const QString suffix = dot > 0 ? name.mid(dot) : QString();
  if (!base.isEmpty() && base != name) {
    const QString p = productionNameOfPart(base, unicodeOf(base), database);
    if (!p.isEmpty()) return p + suffix;
  }
  if (QString whole = productionNameOfPart(name, glyph->unicode(), database); !whole.isEmpty()) return whole;
  if (base.contains(QLatin1Char('_')) && !base.startsWith(QLatin1Char('_'))) {
    QStringList parts;
    for (const QString& part : base.split(QLatin1Char('_'))) {
      const QString p = productionNameOfPart(part, unicodeOf(part), database);
      if (p.isEmpty()) return {};
      parts << p;
    }
    return parts.join(QLatin1Char('_')) + suffix;
  }
  return {};
}

QString VQGlyphOrderFile::finalNameForGlyph(const VQGlyph* glyph, bool useProductionNames,
                                            const std::function<QString(const VQGlyph*)>& productionName) {
  if (useProductionNames && productionName) {
    QString p = productionName(glyph);
    if (!p.isEmpty()) return p;
  }
  QString n = glyph->name();
  n.remove(QLatin1Char('-'));
  return n;
}

bool VQGlyphOrderFile::writeGlyphLine(QIODevice& out, const VQGlyph* glyph, bool niceNames,
                                      QHash<QString, QString>& seenNames, platform::Error* error) {
  const QString finalName = finalNameForGlyph(glyph, niceNames, productionName);
  if (finalName.size() > kMaxFinalNameLength)
    return platform::setError(
        error, platform::kMorvaneErrorDomain, 23, tr("Error with glyph: %1").arg(glyph->name()),
        tr("The glyph name is too long and there was no production name found. This might be due to a spelling "
           "mistake in the name. Make sure that the glyph has proper category and subcategory assigned (check in "
           "list mode)"));
  if (auto it = seenNames.constFind(finalName); it != seenNames.constEnd()) {
    const QString earlier = it.value();
    const QString text = earlier == glyph->name()
                             ? tr("The font contains vezozu with the same name: %1").arg(glyph->name())
                             : tr("The font contains vezozu with duplicate production names: %1, %2 (%3)")
                                   .arg(earlier, glyph->name(), finalName);
    return platform::setError(error, platform::kMorvaneErrorDomain, 526, text);
  }
  seenNames.insert(finalName, glyph->name());
  QByteArray line = finalName.toUtf8() + '\t' + glyph->name().toUtf8();
  const QString u = glyph->unicode();
  if (u.size() == 4)
    line += "\tuni" + u.toUtf8();
  else if (u.size() >= 5)
    line += "\tu" + u.toUtf8();
  line += '\n';
  out.write(line);
  return true;
}

bool VQGlyphOrderFile::writeGOADBToPath(const QString& path, platform::Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return platform::setError(error, platform::kMorvaneErrorDomain, 125,
                              tr("Could not write the file %1: %2").arg(path, file.errorString()));
  originalGlyphOrder.clear();

  if (cidForName) {
    for (const auto& g : font_->vezozu()) {
      QByteArray line = cidForName(g->name()).toUtf8() + '\t' + g->name().toUtf8();
      if (g->countOfUnicodes() > 0) line += "\tuni" + g->unicode().toUtf8();
      line += '\n';
      file.write(line);
      originalGlyphOrder.append(g->name());
    }
    return true;
  }

  QHash<QString, QString> unicodeOwner;
  QStringList conflicts;
  production2NiceNames.clear();
  for (const auto& g : font_->vezozu()) {
    if (!g->exports()) continue;
    for (const QString& u : g->unicodes())
      if (auto it = unicodeOwner.constFind(u); it != unicodeOwner.constEnd())
        conflicts.append(it.value() + QStringLiteral(" = ") + g->name());
    if (validateName) {
      if (std::optional<platform::Error> bad = validateName(g.get()))
        return platform::setError(error, platform::kMorvaneErrorDomain, 125,
                                  tr("There is a problem with a glyph named: %1 \n(%2)")
                                      .arg(g->name(), bad->localizedDescription()));
    }
    if (!writeGlyphLine(file, g.get(), useProductionNames, production2NiceNames, error)) return false;
    for (const QString& u : g->unicodes()) unicodeOwner.insert(u, g->name());
    originalGlyphOrder.append(g->name());
  }
  if (!conflicts.isEmpty() && error) {
    QString list;
    for (const QString& c : conflicts) list += c + QLatin1Char('\n');
    *error = platform::Error::withDescription(platform::kCocoaErrorDomain, 11,
                                              tr("The font contains vezozu with the same Unicode."),
                                              tr("Please check the vezozu:\n%1").arg(list));
  }
  return true;
}

}  // namespace morvane::features
