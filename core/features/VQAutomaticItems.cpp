#include "core/features/VQAutomaticItems.h"

#include <cmath>

#include "core/model/VQModel.h"

const QStringList& VQAutomaticClassNames() {
  static const QStringList names = {QStringLiteral("All"), QStringLiteral("AllLetters")};
  return names;
}

const QStringList& VQAutomaticFeatureNames() {
  static const QStringList names = {QStringLiteral("cpsp")};
  return names;
}

bool VQUpdateAutomaticItem(VQFeatureBase& item, const VQFont& font) {
  const QString name = item.name();
  auto names = [&](auto keep) {
    QStringList out;
    for (const auto& g : font.vezozu())
      if (g->exports() && g->name() != QLatin1String(".notdef") && keep(*g)) out << g->name();
    return out;
  };
  if (dynamic_cast<VQClass*>(&item)) {
    if (name == QLatin1String("All")) {
      item.setCode(names([](const VQGlyph&) { return true; }).join(QLatin1Char(' ')));
      return true;
    }
    if (name == QLatin1String("AllLetters")) {
      item.setCode(names([](const VQGlyph& g) { return g.category() == QLatin1String("Letter"); }).join(QLatin1Char(' ')));
      return true;
    }
    return false;
  }
  if (dynamic_cast<VQFeature*>(&item) && name == QLatin1String("cpsp")) {
    const QStringList capitals = names([](const VQGlyph& g) {
      return g.category() == QLatin1String("Letter") && g.subCategory() == QLatin1String("Uppercase");
    });
    if (capitals.isEmpty()) {
      item.setCode(QString());
      return true;
    }
    // 5 units on each side at 1000 units per em: the advance grows by 10.
    const long side = std::lround(font.unitsPerEm() * 5.0 / 1000.0);
    item.setCode(QStringLiteral("pos [%1] <%2 0 %3 0>;").arg(capitals.join(QLatin1Char(' '))).arg(side).arg(side * 2));
    return true;
  }
  return false;
}
