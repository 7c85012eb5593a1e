#include "plugins/opentype/import/VQImportCatalogue.h"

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
  static const QHash<int, QString> languages = [] {
    QHash<int, QString> h;
    const std::pair<int, const char*> table[] = {
        {0x0409, "ENG"}, {0x0809, "ENG"}, {0x0C09, "ENG"}, {0x1009, "ENG"}, {0x1409, "ENG"},
        {0x0407, "DEU"}, {0x0807, "DEU"}, {0x0C07, "DEU"}, {0x040C, "FRA"}, {0x080C, "FRA"},
        {0x0C0C, "FRA"}, {0x100C, "FRA"}, {0x0410, "ITA"}, {0x0810, "ITA"}, {0x0C0A, "ESP"},
        {0x040A, "ESP"}, {0x080A, "ESP"}, {0x0416, "PTG"}, {0x0816, "PTG"}, {0x0413, "NLD"},
        {0x0813, "NLD"}, {0x041D, "SVE"}, {0x0406, "DAN"}, {0x0414, "NOR"}, {0x0814, "NOR"},
        {0x040B, "FIN"}, {0x040F, "ISL"}, {0x0415, "PLK"}, {0x0405, "CSY"}, {0x041B, "SKY"},
        {0x040E, "HUN"}, {0x0418, "ROM"}, {0x041A, "HRV"}, {0x0424, "SLV"}, {0x0419, "RUS"},
        {0x0422, "UKR"}, {0x0423, "BEL"}, {0x0402, "BGR"}, {0x0408, "ELL"}, {0x041F, "TRK"},
        {0x040D, "IWR"}, {0x0401, "ARA"}, {0x0429, "FAR"}, {0x0439, "HIN"}, {0x041E, "THA"},
        {0x042A, "VIT"}, {0x0411, "JAN"}, {0x0412, "KOR"}, {0x0804, "ZHS"}, {0x0404, "ZHT"},
        {0x0C04, "ZHH"}, {0x1004, "ZHS"}, {0x1404, "ZHT"}, {0x0421, "IND"}, {0x043E, "MLY"},
        {0x0425, "ETI"}, {0x0426, "LVI"}, {0x0427, "LTH"}, {0x042D, "EUQ"}, {0x0403, "CAT"},
        {0x0456, "GAL"}, {0x0436, "AFK"}, {0x0441, "SWK"}, {0x042F, "MKD"}, {0x041C, "SQI"},
        {0x0437, "KAT"}, {0x042B, "HYE"}, {0x043F, "KAZ"}, {0x0443, "UZB"}, {0x0440, "KYR"},
        {0x0445, "BEN"}, {0x0449, "TAM"}, {0x044A, "TEL"}, {0x044B, "KAN"}, {0x044C, "MAL"},
        {0x0447, "GUJ"}, {0x0446, "PAN"}, {0x044E, "MAR"}, {0x0461, "NEP"}, {0x045B, "SNH"},
        {0x0453, "KHM"}, {0x0454, "LAO"}, {0x0455, "BRM"}, {0x0450, "MNG"}, {0x045E, "AMH"},
        {0x0420, "URD"}, {0x0464, "PIL"}, {0x0452, "WEL"}, {0x083C, "IRI"}, {0x0462, "FRI"},
    };
    for (const auto& [id, name] : table) h.insert(id, QString::fromLatin1(name));
    return h;
  }();
  return languages.value(langID);
}

}  // namespace VQImportCatalogue
