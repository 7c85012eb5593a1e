/*
 * Turns kerning pairs into text and back, with a tolerant number reader for the value field. The
 * parser walks the text line by line through views and makes strings only for the lines it
 * accepts, handing the third field to the number reader. Malformed lines are dropped without a
 * report, so a caller sees just the pairs that were understood. The formatter writes the same
 * three fields, which the parser reads back in the same order.
 */
#include "app/fontinfo/kerning/VQKerningTextList.h"

#include <cmath>
#include <cstdlib>
#include <string>

double VQLeadingNumber(QStringView text) {
  // Only the characters a number can hold are copied, so the work stays bounded by the field.
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  std::string s;
  const auto digitsFrom = [&](qsizetype& at) {
    const qsizetype start = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') s.push_back(char(text[at++].unicode()));
    return at > start;
  };
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) s.push_back(char(text[i++].unicode()));
  bool digits = digitsFrom(i);
  if (i < text.size() && text[i] == u'.') {
    s.push_back('.');
    ++i;
    digits |= digitsFrom(i);
  }
  // A lone sign or point ends here as 0, while "5." and ".5" pass, since digits on either side of
  // the point are enough.
  if (!digits) return 0;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == u'-' || text[j] == u'+')) exponent.push_back(char(text[j++].unicode()));
    const size_t before = s.size();
    s += exponent;
    // An "e" without digits is not an exponent: "12e+" goes back to "12".
    if (!digitsFrom(j)) s.resize(before);
  }
  // strtod reads in the "C" locale here: the program never switches LC_NUMERIC.
  const double v = std::strtod(s.c_str(), nullptr);
  // An overflow such as "1e999" reads as infinity and becomes 0.
  return std::isfinite(v) ? v : 0;
}

VQNamedKerningPairs VQParseKerningTextList(const QString& text) {
  VQNamedKerningPairs out;
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    // The last line may lack a line feed; its end is then the text's size, which also ends the
    // loop.
    if (end < 0) end = text.size();
    const QStringView line = QStringView(text).mid(start, end - start);
    start = end + 1;
    if (line.size() < 2 || line.front() == u'#') {
      if (end == text.size()) break;
      continue;
    }
    const qsizetype a = line.indexOf(u';');
    const qsizetype b = a < 0 ? -1 : line.indexOf(u';', a + 1);
    if (a >= 0 && b >= 0 && line.indexOf(u';', b + 1) < 0)
      out[line.left(a).toString()].insert(line.mid(a + 1, b - a - 1).toString(), VQLeadingNumber(line.mid(b + 1)));
    if (end == text.size()) break;
  }
  return out;
}

QString VQFormatKerningTextList(const VQNamedKerningPairs& pairs) {
  QString out;
  for (auto l = pairs.cbegin(); l != pairs.cend(); ++l)
    for (auto r = l->cbegin(); r != l->cend(); ++r)
      out += l.key() + u';' + r.key() + u';' + QString::number(r.value(), 'g', 15) + u'\n';
  return out;
}
