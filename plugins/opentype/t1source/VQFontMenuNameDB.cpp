#include "plugins/opentype/t1source/VQFontMenuNameDB.h"

#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QMap>
#include <QVariantMap>

namespace VQFontMenuNameDB {

VQLanguageIDs languageIDs(const QString& language) {
  struct Row {
    const char* tag;
    const char* code;
    int win, mac, enc;
  };
  // Windows LCIDs, Mac language codes and Mac script codes of the name table.
  static const Row rows[] = {
      {"ENG", "en", 0x0409, 0, 0},   {"DEU", "de", 0x0407, 2, 0},       {"FRA", "fr", 0x040C, 1, 0},
      {"ESP", "es", 0x0C0A, 6, 0},   {"ITA", "it", 0x0410, 3, 0},       {"NLD", "nl", 0x0413, 4, 0},
      {"SVE", "sv", 0x041D, 5, 0},   {"DAN", "da", 0x0406, 7, 0},       {"PTG", "pt", 0x0816, 8, 0},
      {"NOR", "nb", 0x0414, 9, 0},   {"FIN", "fi", 0x040B, 13, 0},      {"ISL", "is", 0x040F, 15, 0},
      {"JAN", "ja", 0x0411, 11, 1},  {"ZHT", "zh-Hant", 0x0404, 19, 2}, {"KOR", "ko", 0x0412, 23, 3},
      {"ZHS", "zh-Hans", 0x0804, 33, 25}, {"RUS", "ru", 0x0419, 32, 7}, {"PLK", "pl", 0x0415, 25, 29},
      {"CSY", "cs", 0x0405, 38, 29}, {"HUN", "hu", 0x040E, 26, 29},     {"TRK", "tr", 0x041F, 17, -1},
      {"ELL", "el", 0x0408, 14, -1}, {"ARA", "ar", 0x0401, 12, -1},     {"IWR", "he", 0x040D, 10, -1},
  };
  VQLanguageIDs ids;
  for (const Row& r : rows)
    if (language == QLatin1String(r.tag) || language == QLatin1String(r.code)) {
      ids.windows = r.win;
      ids.mac = r.mac;
      if (r.enc >= 0) ids.macEncoding = r.enc;
    }
  return ids;
}

QString fontMenuNameDB(const VQMenuNames& n, const std::function<VQLanguageIDs(const QString&)>& ids) {
  if (n.compatible)
    return QStringLiteral("[%1]\n\tf=%2\n\ts=%3\n\tc=%4\n\tc=1,%5")
        .arg(n.fontName, n.preferredFamily, n.preferredSubfamilyName, n.windowsFamily, n.macFullName);
  QString out = QStringLiteral("[%1]\n\tf=%2\n\ts=%3\n").arg(n.fontName, n.preferredFamily, n.preferredSubfamilyName);
  if (n.windowsFamily != n.preferredFamily) out += QStringLiteral("\tl=%1\n").arg(n.windowsFamily);
  if (n.macFullName != n.preferredFamily + u' ' + n.preferredSubfamilyName)
    out += QStringLiteral("\tm=1,%1\n").arg(n.macFullName);

  // language → kind → name; later values win. QMap keeps the groups in a stable order.
  QMap<QString, QMap<QString, QString>> localized;
  for (const QVariant& p : n.parameters) {
    const QVariantMap m = p.toMap();
    const QString kind = m.value("name").toString();
    if (kind != QLatin1String("localizedFamilyName") && kind != QLatin1String("localizedStyleName") &&
        kind != QLatin1String("localizedStyleMapFamilyName"))
      continue;
    const QString value = m.value("value").toString();
    const qsizetype semi = value.indexOf(u';');
    if (semi < 0) continue;
    localized[value.left(semi)][kind] = value.mid(semi + 1);
  }
  static const QStringList standardStyles = {QStringLiteral("Regular"), QStringLiteral("Bold"),
                                             QStringLiteral("Italic"), QStringLiteral("Bold Italic")};
  for (auto it = localized.cbegin(); it != localized.cend(); ++it) {
    const QString family = it->value(QStringLiteral("localizedFamilyName"));
    const QString style = it->value(QStringLiteral("localizedStyleName"));
    QString link = it->value(QStringLiteral("localizedStyleMapFamilyName"));
    if (link.isEmpty() && !family.isEmpty()) {
      link = family;
      const QString effectiveStyle = style.isEmpty() ? n.preferredSubfamilyName : style;
      if (!standardStyles.contains(effectiveStyle)) link = family + u' ' + effectiveStyle;
    }
    const VQLanguageIDs lang = ids(it.key());
    if (lang.windows) {
      auto line = [&](const char* key, const QString& name) {
        if (name.isEmpty()) return;
        const QString escaped = VQNameEncoders::encodeForWin(name);
        if (escaped.isNull()) return;
        out += QStringLiteral("\t%1=3,1,%2,%3\n").arg(QLatin1String(key)).arg(*lang.windows).arg(escaped);
      };
      line("f", family);
      line("s", style);
      if (link != family) line("l", link);
    }
    if (lang.mac && lang.macEncoding) {
      auto line = [&](const char* key, const QString& name) {
        if (name.isEmpty()) return;
        const QString escaped = VQNameEncoders::encodeForMac(name, *lang.macEncoding, true);
        if (escaped.isEmpty()) return;
        out += QStringLiteral("\t%1=1,%2,%3,%4\n")
                   .arg(QLatin1String(key))
                   .arg(*lang.macEncoding)
                   .arg(*lang.mac)
                   .arg(escaped);
      };
      line("f", family);
      line("s", style);
      if (link != family) line("l", link);
    }
  }
  return out;
}

}  // namespace VQFontMenuNameDB
