/*
 * Works out a new name from a search text and a replacement and reports whether the name changed.
 * The literal way replaces inside a copy; the expression way matches once and joins the text
 * before the match, the expanded replacement and the text after it. The checks of the search text
 * stand apart from this, and nothing here keeps state between calls.
 */
#include "core/model/VQNameReplace.h"

#include <QRegularExpression>

namespace VQNameReplace {

bool isPlainNameText(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_'))
      return false;
  }
  return true;
}

bool isFaultySearchText(const QString& text) {
  if (text.isEmpty() || isPlainNameText(text)) return false;
  return !QRegularExpression(text).isValid();
}

namespace {

// The replacement with "$n" (all the digits that follow) put in for the n-th group; a group the
// expression lacks, or that took part in no match, gives nothing. Everything else is literal.
QString expand(const QString& replacement, const QRegularExpressionMatch& m) {
  QString out;
  for (qsizetype i = 0; i < replacement.size(); ++i) {
    const QChar c = replacement[i];
    if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1].isDigit()) {
      qsizetype j = i + 1;
      // The bound in the loop keeps the number from overflowing an int: reading stops once it
      // reaches 100000, and digits after that are copied as text.
      int group = 0;
      while (j < replacement.size() && replacement[j].isDigit() && group < 100000) group = group * 10 + replacement[j++].digitValue();
      if (group <= m.lastCapturedIndex()) out += m.captured(group);
      // The loop's own step then lands on the first character after the digits.
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

Outcome replace(const QString& name, const QString& search, const QString& replacement, bool regex,
                bool caseSensitive, QString* result) {
  *result = name;
  if (!regex) {
    if (search.isEmpty()) {
      *result = name + replacement;
    } else {
      QString r = name;
      r.replace(search, replacement, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
      *result = r;
    }
    // Replacing "a" by "a" counts as Unchanged, since only the outcome is compared.
    return *result == name ? Outcome::Unchanged : Outcome::Renamed;
  }
  // An empty expression would match at the start of any name, so it is turned away first.
  if (search.isEmpty()) return Outcome::Unchanged;
  QRegularExpression re(search, caseSensitive ? QRegularExpression::NoPatternOption
                                              : QRegularExpression::CaseInsensitiveOption);
  if (!re.isValid()) return Outcome::BadExpression;
  const QRegularExpressionMatch m = re.match(name);
  if (!m.hasMatch()) return Outcome::Unchanged;
  *result = name.left(m.capturedStart()) + expand(replacement, m) + name.mid(m.capturedEnd());
  return *result == name ? Outcome::Unchanged : Outcome::Renamed;
}

}  // namespace VQNameReplace
