#include "plugins/opentype/t1source/VQFontMenuNameDB.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQInstanceNames.h"
#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QMap>
#include <QVariantMap>

namespace VQFontMenuNameDB {

VQLanguageIDs languageIDs(const QString& language) {
  // The table the import names localised records with, so that what comes in goes out again.
  return {VADuvivoVeze::winLanguageIDForLanguage(language), VADuvivoVeze::macLanguageIDForLanguage(language),
          VADuvivoVeze::macEncodingIDForLanguage(language)};
}

namespace {

// Text the compiler reads as it stands: printable ASCII without the backslash that starts its
// escapes.
bool isPlain(const QString& name) {
  for (QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'\\') return false;
  return true;
}

// Letters without their accents, and nothing else outside printable ASCII: what a Mac Roman name
// falls back to when the encoding cannot hold it.
QString asciiFallback(const QString& name) {
  QString out;
  for (QChar c : name.normalized(QString::NormalizationForm_KD))
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\') out += c;
  return out.simplified();
}

// The Mac Roman escapes of an English name: the name itself when Mac Roman holds it, else its
// letters without accents, else (no Latin letter at all) the PostScript name. Never empty, or the
// compiler would make the Mac name from the Windows one, which it cannot do for such names.
QString macText(const QString& name, const QString& psName) {
  for (const QString& candidate : {name, asciiFallback(name), psName}) {
    const QString mac = VQNameEncoders::encodeForMac(candidate, 0, true);
    if (!mac.isEmpty()) return mac;
  }
  return QStringLiteral("\\55\\6E\\74\\69\\74\\6C\\65\\64");  // "Untitled"
}

}  // namespace

QString fontMenuNameDB(const VQMenuNames& n, const std::function<VQLanguageIDs(const QString&)>& ids) {
  // The section is named by the PostScript name, in the form a PostScript name takes.
  QString fontName = VQPostScriptName(n.fontName);
  if (fontName.isEmpty()) fontName = QStringLiteral("Untitled");
  QString out = QStringLiteral("[%1]\n").arg(fontName);
  const bool plain = isPlain(n.preferredFamily) && isPlain(n.preferredSubfamilyName) && isPlain(n.windowsFamily) &&
                     isPlain(n.macFullName);
  if (!plain) {
    // Names the compiler cannot read as they stand (accents, other scripts, control characters)
    // go in the escaped long forms, every English record given: the Windows ones in full, the
    // Mac ones in Mac Roman. No name can start a line or a section of its own.
    auto win = [](const char* key, const QString& name) {
      const QString text = VQNameEncoders::encodeForWin(name);
      return text.isNull() ? QString() : QStringLiteral("\t%1=3,1,0x409,%2\n").arg(QLatin1String(key), text);
    };
    auto mac = [&](const char* key, const QString& name) {
      return QStringLiteral("\t%1=1,0,0,%2\n").arg(QLatin1String(key), macText(name, fontName));
    };
    out += win("f", n.preferredFamily) + mac("f", n.preferredFamily) + win("s", n.preferredSubfamilyName) +
           mac("s", n.preferredSubfamilyName);
    // "c=1," is the Mac compatible full name; the Mac family then comes from "f=1,".
    if (n.compatible)
      return out + win("c", n.windowsFamily) + QStringLiteral("\tc=1,%1").arg(macText(n.macFullName, fontName));
    out += win("l", n.windowsFamily) + mac("l", n.windowsFamily);
    if (n.macFullName != n.preferredFamily + u' ' + n.preferredSubfamilyName)
      out += QStringLiteral("\tm=1,%1\n").arg(macText(n.macFullName, fontName));
  } else if (n.compatible) {
    return out + QStringLiteral("\tf=%1\n\ts=%2\n\tc=%3\n\tc=1,%4")
                     .arg(n.preferredFamily, n.preferredSubfamilyName, n.windowsFamily, n.macFullName);
  } else {
    out += QStringLiteral("\tf=%1\n\ts=%2\n").arg(n.preferredFamily, n.preferredSubfamilyName);
    if (n.windowsFamily != n.preferredFamily) out += QStringLiteral("\tl=%1\n").arg(n.windowsFamily);
    if (n.macFullName != n.preferredFamily + u' ' + n.preferredSubfamilyName)
      out += QStringLiteral("\tm=1,%1\n").arg(n.macFullName);
  }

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
