#include "core/fontview/VQNameCompletion.h"

#include "core/glyphdata/VADuvivoVeze.h"

#include <algorithm>

namespace VQNameCompletion {

namespace {

// The database's name for one base word, or empty when it knows none.
QString niceNameOf(const VADuvivoVeze& db, const QString& base) {
  if (base.isEmpty()) return {};
  if (auto info = db.glyphInfoForName(base)) return info->name();
  const QList<uint> ucs = base.toUcs4();
  if (ucs.size() == 1 && !(ucs[0] < 128 && QChar::isLetterOrNumber(ucs[0]))) {
    // One typed character that is not a name on its own (letters and digits are names).
    if (auto info = db.glyphInfoForCodePoint(char32_t(ucs[0]))) return info->name();
  }
  // A hexadecimal value of four to six digits, at least one of them a decimal digit (so that
  // words such as "face" stay words).
  if (base.size() >= 4 && base.size() <= 6 && std::any_of(base.begin(), base.end(), [](QChar c) { return c.isDigit(); })) {
    bool ok = false;
    const uint cp = base.toUInt(&ok, 16);
    if (ok && cp <= 0x10FFFF)
      if (auto info = db.glyphInfoForCodePoint(char32_t(cp))) return info->name();
  }
  return {};
}

}  // namespace

QStringList compleationsForName(const VADuvivoVeze& db, const QString& text, std::pair<int, int> range) {
  const int start = std::clamp(range.first, 0, int(text.size()));
  const int length = std::clamp(range.second, 0, int(text.size()) - start);
  const QString word = text.mid(start, length);
  // The base ends at the first suffix separator: "uni00E4.sc" completes as "adieresis.sc".
  qsizetype cut = word.size();
  for (qsizetype i = 1; i < word.size(); ++i)
    if (word[i] == QLatin1Char('.') || word[i] == QLatin1Char('_')) {
      cut = i;
      break;
    }
  const QString base = word.left(cut), suffix = word.mid(cut);
  QStringList out;
  const QString nice = niceNameOf(db, base);
  if (!nice.isEmpty() && nice != base) {
    QString whole = text;
    whole.replace(start, length, nice + suffix);
    if (whole != text) out << whole;
  }
  return out;
}

}  // namespace VQNameCompletion
