// The languages of localised names: OpenType language-system tags with the Windows language IDs
// of the name table, and the Mac language and script codes. The import names each localised
// record by its tag; the export writes the records of a tag back. One table serves both ways.
#include "core/glyphdata/VADuvivoVeze.h"

#include <QHash>

namespace {

struct LanguageRow {
  const char* tag;
  const char* code;        // ISO 639 code, also accepted in documents ("de")
  int windows;             // the Windows language ID names are written with
  int otherWindows[4];     // further IDs that read as the same tag (regional variants), 0 ends
  int mac;                 // Mac language code, -1 none
  int macEncoding;         // Mac script code whose encoding can hold the language's names, -1 none
};

// Mac script codes: 0 Roman, 1 Japanese, 2 Traditional Chinese, 3 Korean, 7 Cyrillic,
// 25 Simplified Chinese, 29 Central European. Languages whose Mac encoding is a variant of one of
// these (Turkish, Croatian, Romanian, Icelandic's special letters aside) or another script get
// Windows records only.
const LanguageRow kLanguages[] = {
    {"ENG", "en", 0x0409, {0x0809, 0x0C09, 0x1009, 0x1409}, 0, 0},
    {"DEU", "de", 0x0407, {0x0807, 0x0C07}, 2, 0},
    {"FRA", "fr", 0x040C, {0x080C, 0x0C0C, 0x100C}, 1, 0},
    {"ITA", "it", 0x0410, {0x0810}, 3, 0},
    {"ESP", "es", 0x0C0A, {0x040A, 0x080A}, 6, 0},
    {"PTG", "pt", 0x0816, {0x0416}, 8, 0},
    {"NLD", "nl", 0x0413, {0x0813}, 4, 0},
    {"SVE", "sv", 0x041D, {}, 5, 0},
    {"DAN", "da", 0x0406, {}, 7, 0},
    {"NOR", "nb", 0x0414, {0x0814}, 9, 0},
    {"FIN", "fi", 0x040B, {}, 13, 0},
    {"ISL", "is", 0x040F, {}, 15, 0},
    {"PLK", "pl", 0x0415, {}, 25, 29},
    {"CSY", "cs", 0x0405, {}, 38, 29},
    {"SKY", "sk", 0x041B, {}, 39, 29},
    {"HUN", "hu", 0x040E, {}, 26, 29},
    {"ROM", "ro", 0x0418, {}, 37, -1},
    {"HRV", "hr", 0x041A, {}, 18, -1},
    {"SLV", "sl", 0x0424, {}, 40, -1},
    {"SRB", "sr", 0x0C1A, {}, 42, 7},
    {"RUS", "ru", 0x0419, {}, 32, 7},
    {"UKR", "uk", 0x0422, {}, 45, 7},
    {"BEL", "be", 0x0423, {}, 46, 7},
    {"BGR", "bg", 0x0402, {}, 44, 7},
    {"MKD", "mk", 0x042F, {}, 43, 7},
    {"ELL", "el", 0x0408, {}, 14, -1},
    {"TRK", "tr", 0x041F, {}, 17, -1},
    {"IWR", "he", 0x040D, {}, 10, -1},
    {"ARA", "ar", 0x0401, {}, 12, -1},
    {"FAR", "fa", 0x0429, {}, 31, -1},
    {"URD", "ur", 0x0420, {}, 20, -1},
    {"HIN", "hi", 0x0439, {}, 21, -1},
    {"THA", "th", 0x041E, {}, 22, -1},
    {"VIT", "vi", 0x042A, {}, 80, -1},
    {"JAN", "ja", 0x0411, {}, 11, 1},
    {"KOR", "ko", 0x0412, {}, 23, 3},
    {"ZHS", "zh-Hans", 0x0804, {0x1004}, 33, 25},
    {"ZHT", "zh-Hant", 0x0404, {0x1404}, 19, 2},
    {"ZHH", "zh-HK", 0x0C04, {}, -1, -1},
    {"IND", "id", 0x0421, {}, 81, 0},
    {"MLY", "ms", 0x043E, {}, 83, 0},
    {"PIL", "fil", 0x0464, {}, 82, 0},
    {"ETI", "et", 0x0425, {}, 27, 29},
    {"LVI", "lv", 0x0426, {}, 28, 29},
    {"LTH", "lt", 0x0427, {}, 24, 29},
    {"EUQ", "eu", 0x042D, {}, 129, 0},
    {"CAT", "ca", 0x0403, {}, 130, 0},
    {"GAL", "gl", 0x0456, {}, 140, 0},
    {"AFK", "af", 0x0436, {}, 141, 0},
    {"SWK", "sw", 0x0441, {}, 89, 0},
    {"SQI", "sq", 0x041C, {}, 36, 0},
    {"WEL", "cy", 0x0452, {}, 128, 0},
    {"IRI", "ga", 0x083C, {}, 35, 0},
    {"FRI", "fy", 0x0462, {}, -1, -1},
    {"KAT", "ka", 0x0437, {}, 52, -1},
    {"HYE", "hy", 0x042B, {}, 51, -1},
    {"KAZ", "kk", 0x043F, {}, 48, 7},
    {"UZB", "uz", 0x0443, {}, 47, -1},
    {"KYR", "ky", 0x0440, {}, 54, 7},
    {"MNG", "mn", 0x0450, {}, 58, 7},
    {"BEN", "bn", 0x0445, {}, 67, -1},
    {"TAM", "ta", 0x0449, {}, 74, -1},
    {"TEL", "te", 0x044A, {}, 75, -1},
    {"KAN", "kn", 0x044B, {}, 73, -1},
    {"MAL", "ml", 0x044C, {}, 72, -1},
    {"GUJ", "gu", 0x0447, {}, 69, -1},
    {"PAN", "pa", 0x0446, {}, 70, -1},
    {"MAR", "mr", 0x044E, {}, 66, -1},
    {"NEP", "ne", 0x0461, {}, 64, -1},
    {"SNH", "si", 0x045B, {}, 76, -1},
    {"KHM", "km", 0x0453, {}, 78, -1},
    {"LAO", "lo", 0x0454, {}, 79, -1},
    {"BRM", "my", 0x0455, {}, 77, -1},
    {"AMH", "am", 0x045E, {}, 85, -1},
};

const LanguageRow* rowForLanguage(const QString& language) {
  static const QHash<QString, const LanguageRow*> byName = [] {
    QHash<QString, const LanguageRow*> h;
    for (const LanguageRow& r : kLanguages) {
      h.insert(QString::fromLatin1(r.tag), &r);
      h.insert(QString::fromLatin1(r.code), &r);
    }
    return h;
  }();
  return byName.value(language.trimmed(), nullptr);
}

}  // namespace

std::optional<int> VADuvivoVeze::winLanguageIDForLanguage(const QString& language) {
  const LanguageRow* r = rowForLanguage(language);
  return r ? std::optional<int>(r->windows) : std::nullopt;
}

std::optional<int> VADuvivoVeze::macLanguageIDForLanguage(const QString& language) {
  const LanguageRow* r = rowForLanguage(language);
  return r && r->mac >= 0 ? std::optional<int>(r->mac) : std::nullopt;
}

std::optional<int> VADuvivoVeze::macEncodingIDForLanguage(const QString& language) {
  const LanguageRow* r = rowForLanguage(language);
  return r && r->macEncoding >= 0 ? std::optional<int>(r->macEncoding) : std::nullopt;
}

QString VADuvivoVeze::languageForWinLanguageID(int languageID) {
  static const QHash<int, QString> byID = [] {
    QHash<int, QString> h;
    for (const LanguageRow& r : kLanguages) {
      h.insert(r.windows, QString::fromLatin1(r.tag));
      for (int other : r.otherWindows)
        if (other) h.insert(other, QString::fromLatin1(r.tag));
    }
    return h;
  }();
  return byID.value(languageID);
}

QStringList VADuvivoVeze::languageTags() {
  QStringList tags;
  for (const LanguageRow& r : kLanguages) tags << QString::fromLatin1(r.tag);
  return tags;
}
