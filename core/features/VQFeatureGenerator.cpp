#include "core/features/VQFeatureGenerator.h"

#include "core/features/VQAutomaticItems.h"
#include "core/features/VQFeatureTokens.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQModel.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

struct Generated {
  QString name;
  QString code;
};

// Suffix → feature tag, in the order the features are written.
const std::vector<std::pair<QString, QString>>& suffixFeatures() {
  static const std::vector<std::pair<QString, QString>> table = [] {
    std::vector<std::pair<QString, QString>> t{
        {"c2sc", "c2sc"}, {"sc", "smcp"},     {"case", "case"}, {"sups", "sups"}, {"subs", "subs"},
        {"sinf", "sinf"}, {"numr", "numr"},   {"dnom", "dnom"}, {"ordn", "ordn"}, {"onum", "onum"},
        {"lnum", "lnum"}, {"tnum", "tnum"},   {"pnum", "pnum"}, {"zero", "zero"}, {"salt", "salt"},
        {"swsh", "swsh"}, {"titl", "titl"},   {"hist", "hist"}, {"init", "init"}, {"medi", "medi"},
        {"fina", "fina"}, {"isol", "isol"}};
    for (int i = 1; i <= 20; ++i) {
      const QString tag = QStringLiteral("ss%1").arg(i, 2, 10, QLatin1Char('0'));
      t.emplace_back(tag, tag);
    }
    for (int i = 1; i <= 99; ++i) {
      const QString tag = QStringLiteral("cv%1").arg(i, 2, 10, QLatin1Char('0'));
      t.emplace_back(tag, tag);
    }
    return t;
  }();
  return table;
}

template <class T>
void replaceAutomatic(VQFont* font, const std::vector<std::unique_ptr<T>>& existing, const QList<Generated>& generated,
                      void (VQFont::*add)(std::unique_ptr<T>), std::unique_ptr<T> (VQFont::*removeAt)(size_t)) {
  QSet<QString> made;
  for (const Generated& g : generated) made.insert(g.name);
  // Automatic entries with nothing left to generate go; the designer's own stay. Those made on
  // request ("All", "AllLetters", "cpsp") are made again instead.
  for (size_t i = existing.size(); i-- > 0;) {
    if (!existing[i]->automatic() || made.contains(existing[i]->name())) continue;
    if (!VQUpdateAutomaticItem(*existing[i], *font)) (font->*removeAt)(i);
  }
  for (const Generated& g : generated) {
    T* found = nullptr;
    for (const auto& e : existing)
      if (e->name() == g.name) found = e.get();
    if (found && !found->automatic()) continue;
    if (found) {
      found->setCode(g.code);
      continue;
    }
    auto item = std::make_unique<T>();
    item->setName(g.name);
    item->setCode(g.code);
    item->setAutomatic(true);
    (font->*add)(std::move(item));
  }
}

}  // namespace

std::optional<QString> VQFeature::applyTokensToCode(const QString& code, const VQInstance* instance, const VQFont* font,
                                                    platform::Error* error) {
  return VQFeatureTokens::applyTokensToCode(code, instance, font, error);
}

VQFeatureGenerator& VQFeatureGenerator::sharedManager() {
  static VQFeatureGenerator manager;
  return manager;
}

void VQFeatureGenerator::makeFeatures(VQFont* font) const {
  if (!font) return;
  QSet<QString> names;
  QStringList order;
  for (const auto& g : font->vezozu())
    if (g->exports() && !g->name().isEmpty()) {
      names.insert(g->name());
      order << g->name();
    }

  // Language systems of the scripts present.
  QStringList tags;
  for (const auto& g : font->vezozu()) {
    if (!g->exports()) continue;
    const QString tag = VADuvivoVeze::scriptAbbreviations().value(g->script());
    if (!tag.isEmpty() && !tags.contains(tag)) tags << tag;
  }
  std::sort(tags.begin(), tags.end());
  QString systems = QStringLiteral("languagesystem DFLT dflt;\n");
  for (const QString& tag : tags) systems += QStringLiteral("languagesystem %1 dflt;\n").arg(tag);
  replaceAutomatic<VQFeaturePrefix>(font, font->featurePrefixes(), {{QStringLiteral("Languagesystems"), systems}},
                                    &VQFont::addFeaturePrefix, &VQFont::removeFeaturePrefixAtIndex);

  QStringList upper, lower;
  for (const auto& g : font->vezozu()) {
    if (!g->exports() || g->category() != QLatin1String("Letter")) continue;
    if (g->subCategory() == QLatin1String("Uppercase")) upper << g->name();
    if (g->subCategory() == QLatin1String("Lowercase")) lower << g->name();
  }
  QList<Generated> classes;
  if (!upper.isEmpty()) classes.append({QStringLiteral("Uppercase"), upper.join(u' ')});
  if (!lower.isEmpty()) classes.append({QStringLiteral("Lowercase"), lower.join(u' ')});
  replaceAutomatic<VQClass>(font, font->classes(), classes, &VQFont::addClass, &VQFont::removeClassAtIndex);

  QList<Generated> features;
  for (const auto& [suffix, tag] : suffixFeatures()) {
    QString code;
    const QString dotted = u'.' + suffix;
    for (const QString& name : order) {
      const qsizetype at = name.indexOf(dotted);
      if (at <= 0) continue;
      // The suffix stands alone or before further suffixes: "a.sc", "a.sc.ss01" (from "a.ss01").
      const qsizetype end = at + dotted.size();
      if (end != name.size() && name[end] != u'.') continue;
      const QString base = name.left(at) + name.mid(end);
      if (names.contains(base)) code += QStringLiteral("sub %1 by %2;\n").arg(base, name);
    }
    if (!code.isEmpty()) features.append({tag, code});
  }
  QList<QPair<QStringList, QString>> ligatures, discretionary;
  for (const QString& name : order) {
    QString base = name;
    const bool dlig = base.endsWith(QLatin1String(".dlig"));
    if (dlig) base.chop(5);
    if (base.contains(u'.') || !base.contains(u'_') || base.startsWith(u'_')) continue;
    const QStringList parts = base.split(u'_');
    if (parts.size() < 2 || !std::all_of(parts.cbegin(), parts.cend(), [&](const QString& p) { return names.contains(p); }))
      continue;
    (dlig ? discretionary : ligatures).append({parts, name});
  }
  for (auto* list : {&ligatures, &discretionary}) {
    // Longer ligatures first, so that "f_f_i" is formed before "f_f".
    std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QString code;
    for (const auto& [parts, name] : *list) code += QStringLiteral("sub %1 by %2;\n").arg(parts.join(u' '), name);
    if (!code.isEmpty()) features.append({list == &ligatures ? QStringLiteral("liga") : QStringLiteral("dlig"), code});
  }
  replaceAutomatic<VQFeature>(font, font->features(), features, &VQFont::addFeature, &VQFont::removeFeatureAtIndex);
}

QStringList VQFeatureGenerator::devaLanguages(const VQFont* font) const {
  QStringList languages;
  if (!font) return languages;
  static const QRegularExpression locl(QStringLiteral("\\.locl([A-Z]{2,3})\\b"));
  for (const auto& g : font->vezozu()) {
    if (!g->exports() || g->script() != QLatin1String("devanagari")) continue;
    const QRegularExpressionMatch m = locl.match(g->name());
    if (m.hasMatch() && !languages.contains(m.captured(1))) languages << m.captured(1);
  }
  return languages;
}
