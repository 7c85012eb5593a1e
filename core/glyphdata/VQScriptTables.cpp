#include "core/glyphdata/VADuvivoVeze.h"

// Script names are those of Unicode's Scripts.txt in lower case, as the glyph database stores
// them; tags follow the OpenType script tag registry. Devanagari takes the tag of its newer
// shaping model; the three-letter tags are kept without their trailing blanks.

const QHash<QString, QString>& VADuvivoVeze::scriptAbbreviations() {
  static const QHash<QString, QString> table{
      {"adlam", "adlm"}, {"ahom", "ahom"}, {"anatolian_hieroglyphs", "hluw"}, {"arabic", "arab"},
      {"armenian", "armn"}, {"avestan", "avst"}, {"balinese", "bali"}, {"bamum", "bamu"},
      {"bassa_vah", "bass"}, {"batak", "batk"}, {"bengali", "beng"}, {"bhaiksuki", "bhks"},
      {"bopomofo", "bopo"}, {"brahmi", "brah"}, {"braille", "brai"}, {"buginese", "bugi"}, {"buhid", "buhd"},
      {"canadian_aboriginal", "cans"}, {"carian", "cari"}, {"caucasian_albanian", "aghb"}, {"chakma", "cakm"},
      {"cham", "cham"}, {"cherokee", "cher"}, {"chorasmian", "chrs"}, {"coptic", "copt"},
      {"cuneiform", "xsux"}, {"cypriot", "cprt"}, {"cypro_minoan", "cpmn"}, {"cyrillic", "cyrl"},
      {"deseret", "dsrt"}, {"devanagari", "dev2"}, {"dives_akuru", "diak"}, {"dogra", "dogr"},
      {"duployan", "dupl"}, {"egyptian_hieroglyphs", "egyp"}, {"elbasan", "elba"}, {"elymaic", "elym"},
      {"ethiopic", "ethi"}, {"georgian", "geor"}, {"glagolitic", "glag"}, {"gothic", "goth"},
      {"grantha", "gran"}, {"greek", "grek"}, {"gujarati", "gujr"}, {"gunjala_gondi", "gong"},
      {"gurmukhi", "guru"}, {"han", "hani"}, {"hangul", "hang"}, {"hanifi_rohingya", "rohg"},
      {"hanunoo", "hano"}, {"hatran", "hatr"}, {"hebrew", "hebr"}, {"hiragana", "kana"},
      {"imperial_aramaic", "armi"}, {"inscriptional_pahlavi", "phli"}, {"inscriptional_parthian", "prti"},
      {"javanese", "java"}, {"kaithi", "kthi"}, {"kannada", "knda"}, {"katakana", "kana"},
      {"katakana_or_hiragana", "kana"}, {"kawi", "kawi"}, {"kayah_li", "kali"}, {"kharoshthi", "khar"},
      {"khitan_small_script", "kits"}, {"khmer", "khmr"}, {"khojki", "khoj"}, {"khudawadi", "sind"},
      {"lao", "lao"}, {"latin", "latn"}, {"lepcha", "lepc"}, {"limbu", "limb"}, {"linear_a", "lina"},
      {"linear_b", "linb"}, {"lisu", "lisu"}, {"lycian", "lyci"}, {"lydian", "lydi"}, {"mahajani", "mahj"},
      {"makasar", "maka"}, {"malayalam", "mlym"}, {"mandaic", "mand"}, {"manichaean", "mani"},
      {"marchen", "marc"}, {"masaram_gondi", "gonm"}, {"medefaidrin", "medf"}, {"meetei_mayek", "mtei"},
      {"mende_kikakui", "mend"}, {"meroitic_cursive", "merc"}, {"meroitic_hieroglyphs", "mero"},
      {"miao", "plrd"}, {"modi", "modi"}, {"mongolian", "mong"}, {"mro", "mroo"}, {"multani", "mult"},
      {"myanmar", "mymr"}, {"nabataean", "nbat"}, {"nag_mundari", "nagm"}, {"nandinagari", "nand"},
      {"new_tai_lue", "talu"}, {"newa", "newa"}, {"nko", "nko"}, {"nushu", "nshu"},
      {"nyiakeng_puachue_hmong", "hmnp"}, {"ogham", "ogam"}, {"ol_chiki", "olck"}, {"old_hungarian", "hung"},
      {"old_italic", "ital"}, {"old_north_arabian", "narb"}, {"old_permic", "perm"}, {"old_persian", "xpeo"},
      {"old_sogdian", "sogo"}, {"old_south_arabian", "sarb"}, {"old_turkic", "orkh"}, {"old_uyghur", "ougr"},
      {"oriya", "orya"}, {"osage", "osge"}, {"osmanya", "osma"}, {"pahawh_hmong", "hmng"},
      {"palmyrene", "palm"}, {"pau_cin_hau", "pauc"}, {"phags_pa", "phag"}, {"phoenician", "phnx"},
      {"psalter_pahlavi", "phlp"}, {"rejang", "rjng"}, {"runic", "runr"}, {"samaritan", "samr"},
      {"saurashtra", "saur"}, {"sharada", "shrd"}, {"shavian", "shaw"}, {"siddham", "sidd"},
      {"signwriting", "sgnw"}, {"sinhala", "sinh"}, {"sogdian", "sogd"}, {"sora_sompeng", "sora"},
      {"soyombo", "soyo"}, {"sundanese", "sund"}, {"syloti_nagri", "sylo"}, {"syriac", "syrc"},
      {"tagalog", "tglg"}, {"tagbanwa", "tagb"}, {"tai_le", "tale"}, {"tai_tham", "lana"},
      {"tai_viet", "tavt"}, {"takri", "takr"}, {"tamil", "taml"}, {"tangsa", "tnsa"}, {"tangut", "tang"},
      {"telugu", "telu"}, {"thaana", "thaa"}, {"thai", "thai"}, {"tibetan", "tibt"}, {"tifinagh", "tfng"},
      {"tirhuta", "tirh"}, {"toto", "toto"}, {"ugaritic", "ugar"}, {"vai", "vaii"}, {"vithkuqi", "vith"},
      {"wancho", "wcho"}, {"warang_citi", "wara"}, {"yezidi", "yezi"}, {"yi", "yi"},
      {"zanabazar_square", "zanb"},
  };
  return table;
}

const QSet<QString>& VADuvivoVeze::scriptTags() {
  static const QSet<QString> tags = [] {
    QSet<QString> s;
    for (const QString& t : scriptAbbreviations()) s.insert(t);
    return s;
  }();
  return tags;
}

const QStringList& VADuvivoVeze::indicScripts() {
  static const QStringList scripts{"devanagari", "bengali", "gurmukhi", "gujarati", "oriya",
                                   "tamil",      "telugu",  "kannada",  "malayalam"};
  return scripts;
}

bool VADuvivoVeze::isCJKScript(const QString& script) {
  static const QSet<QString> cjk{"han", "hiragana", "katakana", "katakana_or_hiragana", "hangul", "bopomofo"};
  return cjk.contains(script);
}

bool VADuvivoVeze::isRTLScript(const QString& script) {
  static const QSet<QString> rtl = [] {
    const char* names[] = {"adlam", "arabic", "avestan", "chorasmian", "cypriot", "elymaic", "hanifi_rohingya",
                           "hatran", "hebrew", "imperial_aramaic", "inscriptional_pahlavi", "inscriptional_parthian",
                           "kharoshthi", "lydian", "mandaic", "manichaean", "mende_kikakui", "meroitic_cursive",
                           "meroitic_hieroglyphs", "nabataean", "nko", "old_hungarian", "old_north_arabian",
                           "old_sogdian", "old_south_arabian", "old_turkic", "old_uyghur", "palmyrene",
                           "phoenician", "psalter_pahlavi", "samaritan", "sogdian", "syriac", "thaana", "yezidi"};
    QSet<QString> s;
    for (const char* n : names) {
      s.insert(QString::fromLatin1(n));
      s.insert(scriptAbbreviations().value(QString::fromLatin1(n)));
    }
    s.remove(QString());
    return s;
  }();
  return rtl.contains(script);
}

const QHash<QString, QString>& VADuvivoVeze::languageScripts() {
  // Language systems of the OpenType language tag registry for the languages a font is most often
  // localised for, each with the script it is written in.
  static const QHash<QString, QString> table = [] {
    struct Row {
      const char* script;
      const char* languages;
    };
    const Row rows[] = {
        {"latn", "AFK AZE CAT CSY DAN DEU ENG ESP EST FIN FRA GAE HRV HUN IRI ISL ITA KAZ LTH LVI MAH MOL NLD "
                 "NOR PLK PTG ROM ROY SKY SLV SQI SRB SVE TRK VIT WEL"},
        {"cyrl", "BEL BGR BSH CHU KAZ MKD RUS SRB UKR"},
        {"grek", "ELL PGR"},
        {"arab", "ARA FAR KSH MLY SND URD"},
        {"hebr", "IWR JII"},
        {"dev2", "HIN MAR NEP SAN"},
        {"beng", "BEN ASM"},
        {"thai", "THA"},
        {"geor", "KAT"},
        {"armn", "HYE"},
        {"ethi", "AMH TGR TGY"},
        {"hani", "ZHS ZHT ZHH"},
        {"kana", "JAN"},
        {"hang", "KOR"},
    };
    QHash<QString, QString> t;
    for (const Row& r : rows)
      for (const QString& l : QString::fromLatin1(r.languages).split(QLatin1Char(' ')))
        if (!t.contains(l)) t.insert(l, QString::fromLatin1(r.script));
    return t;
  }();
  return table;
}
