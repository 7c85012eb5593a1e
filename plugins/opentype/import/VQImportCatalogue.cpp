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

const QList<QPair<int, int>>& codePageRanges() {
  // The OS/2 code-page bits and the code pages they stand for.
  static const QList<QPair<int, int>> ranges = {
      {0, 1252},  {1, 1250},  {2, 1251},  {3, 1253},  {4, 1254},  {5, 1255},  {6, 1256},
      {7, 1257},  {8, 1258},  {16, 874},  {17, 932},  {18, 936},  {19, 949},  {20, 950},
      {21, 1361}, {29, 10000}, {30, 42},  {31, 0},    {48, 869},  {49, 866},  {50, 865},
      {51, 864},  {52, 863},  {53, 862},  {54, 861},  {55, 860},  {56, 857},  {57, 855},
      {58, 852},  {59, 775},  {60, 737},  {61, 708},  {62, 850},  {63, 437},
  };
  return ranges;
}

QString winLanguageForLanguageID(int langID) {
  // One table with the export's, so that every language read is written back.
  return VADuvivoVeze::languageForWinLanguageID(langID);
}

}  // namespace VQImportCatalogue
