#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QChar>
#include <QMutex>
#include <iconv.h>

namespace {

// Upper half of Mac OS Roman (bytes 0x80 to 0xFF) as UTF-16 values.
const char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

QString textOf(const QVariant& v) { return v.toString(); }

// Control (Cc) and format (Cf) characters, except line feed, carriage return and tab.
bool isForbidden(char32_t c) {
  if (c == '\n' || c == '\r' || c == '\t') return false;
  auto cat = QChar::category(c);
  return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

QString escapeCommon(QString s, bool win) {
  s.replace(u'\\', win ? QStringLiteral("\\005c") : QStringLiteral("\\5c"));
  s.replace(u'"', win ? QStringLiteral("\\0022") : QStringLiteral("\\22"));
  const QString nl = win ? QStringLiteral("\\000A") : QStringLiteral("\\0A");
  s.replace(QStringLiteral("\r\n"), nl);
  s.replace(u'\r', nl);
  s.replace(u'\n', nl);
  s.replace(u'\t', win ? QStringLiteral("\\0009") : QStringLiteral("\\09"));
  return s;
}

// iconv names of the Mac script encodings the name table uses.
const char* iconvName(int encoding) {
  switch (encoding) {
    case 0: return "MACINTOSH";
    case 1: return "SHIFT_JIS";
    case 2: return "BIG5";
    case 3: return "EUC-KR";
    case 7: return "MAC-CYRILLIC";
    case 25: return "GB2312";
    case 29: return "MAC-CENTRALEUROPE";
    default: return nullptr;
  }
}

}  // namespace

namespace VQNameEncoders {

bool validateValue(QVariant* value, const QString& key, platform::Error* error) {
  auto fail = [&](const QString& format) {
    if (error)
      *error = platform::Error::withDescription(platform::kMorvaneErrorDomain, 125, format.arg(key),
                                                QStringLiteral("Please fix this in the Font Info."));
    return false;
  };
  if (!value || value->isNull() || value->toString().isEmpty())
    return fail(QStringLiteral("The \"%1\" string is empty."));
  if (value->typeId() != QMetaType::QString) *value = value->toString();
  const QString s = value->toString();
  for (char32_t c : s.toUcs4())
    if (isForbidden(c)) return fail(QStringLiteral("There are illegal characters in the \"%1\" string."));
  return true;
}

QString encodeForWin(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return textOf(value);
  QString s = escapeCommon(value.toString(), true);
  QString out;
  for (qsizetype i = s.size() - 1; i >= 0; --i) {
    char16_t u = s[i].unicode();
    if (u < 0x20) return QString();
    if (u >= 0x80)
      out.prepend(QString::asprintf("\\%.4X", unsigned(u)));
    else
      out.prepend(QChar(u));
  }
  return out;
}

QString encodeForMac(const QVariant& value) {
  QString s = escapeCommon(textOf(value), false);
  QString out;
  for (qsizetype i = s.size() - 1; i >= 0; --i) {
    char16_t u = s[i].unicode();
    if (u < 0x20) return QString();
    if (u < 0x80) {
      out.prepend(QChar(u));
      continue;
    }
    int byte = 95;  // underscore for what Mac Roman lacks
    for (int k = 0; k < 128; ++k)
      if (kMacRoman[k] == u) {
        byte = 0x80 + k;
        break;
      }
    out.prepend(QString::asprintf("\\%X", unsigned(byte)));
  }
  return out;
}

QString encodeForMac(const QString& string, int encoding, bool lossless) {
  QByteArray bytes;
  const char* name = iconvName(encoding);
  iconv_t cd = name ? iconv_open(name, "UTF-8") : iconv_t(-1);
  // Each character is converted alone so that one the encoding lacks becomes a backslash.
  for (char32_t c : string.toUcs4()) {
    QByteArray in = QString::fromUcs4(&c, 1).toUtf8();
    QByteArray out(16, '\0');
    bool ok = false;
    if (cd != iconv_t(-1)) {
      char* ip = in.data();
      size_t il = size_t(in.size());
      char* op = out.data();
      size_t ol = size_t(out.size());
      ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
      iconv(cd, nullptr, nullptr, &op, &ol);  // flush any shift state
      if (ok) out.truncate(out.size() - qsizetype(ol));
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    bytes += ok ? out : QByteArray("\\");
  }
  if (cd != iconv_t(-1)) iconv_close(cd);
  QString result = QStringLiteral("");
  for (char b : bytes) {
    unsigned char u = static_cast<unsigned char>(b);
    if (u == 0x5C) {
      if (lossless) return QString();
      u = 0x5F;
    }
    result += QString::asprintf("\\%.2X", unsigned(u));
  }
  return result;
}

QString encodeForPostScript(const QString& string) {
  QString out;
  for (QChar ch : string) {
    char16_t u = ch.unicode();
    if (u < 0x20) continue;
    if (u == '(' || u == ')' || u == '\\') {
      out += u'\\';
      out += ch;
    } else if (u == 0x00A9) {
      out += QStringLiteral("\\(c\\)");
    } else if (u == 0x00AE || u == 0x2122) {
      out += QStringLiteral("\\(R\\)");
    } else if (u >= 0x80) {
      out += u'_';
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace VQNameEncoders
