#include "plugins/opentype/import/VQImportCatalogue.h"

#include "core/glyphdata/VADuvivoVeze.h"

#include <QHash>
#include <cstdlib>

namespace VQImportCatalogue {
namespace {

struct NamedClass {
  const char* name;
  int value;
};

// Preferred names first for values that have several.
const NamedClass kWeightClasses[] = {
    {"Thin", 100},     {"ExtraLight", 200}, {"UltraLight", 200}, {"Light", 300},
    {"Regular", 400},  {"Normal", 400},     {"Medium", 500},     {"SemiBold", 600},
    {"DemiBold", 600}, {"Bold", 700},       {"ExtraBold", 800},  {"UltraBold", 800},
    {"Black", 900},    {"Heavy", 900},
};

const NamedClass kWidthClasses[] = {
    {"Ultra Condensed", 1}, {"Extra Condensed", 2}, {"Condensed", 3},
    {"Semi Condensed", 4},   {"Medium (normal)", 5}, {"Semi Expanded", 6},
    {"Expanded", 7},        {"Extra Expanded", 8},  {"Ultra Expanded", 9},
};

template <size_t N>
QStringList namesFor(const NamedClass (&table)[N], int value) {
  QStringList out;
  for (const auto& c : table)
    if (c.value == value) out << QString::fromLatin1(c.name);
  return out;
}

}  // namespace

QStringList weightClassNamesForValue(int value) { return namesFor(kWeightClasses, value); }
QStringList widthClassNamesForValue(int value) { return namesFor(kWidthClasses, value); }

QString closestWeightClass(int value) {
  const NamedClass* best = nullptr;
  for (const auto& c : kWeightClasses)
    if (!best || std::abs(c.value - value) < std::abs(best->value - value)) best = &c;
  return best ? QString::fromLatin1(best->name) : QString();
}

QString winLanguageForLanguageID(int langID) {
  // One table with the export's, so that every language read is written back.
  return VADuvivoVeze::languageForWinLanguageID(langID);
}

}  // namespace VQImportCatalogue
