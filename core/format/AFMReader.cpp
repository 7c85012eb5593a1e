#include "core/format/AFMReader.h"

#include <QObject>
#include <cmath>

namespace afm {

namespace {

// The font-wide keys the import uses.
const char* const kNumberKeys[] = {"Ascender",          "Descender",          "CapHeight", "XHeight",
                                   "ItalicAngle",       "UnderlinePosition",  "UnderlineThickness"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line at blanks; false when a word is longer than the AFM limit.
bool words(const QByteArray& line, QList<QByteArray>* out) {
  out->clear();
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n) {
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) break;
    const qsizetype start = i;
    while (i < n && !isBlank(line[i])) ++i;
    if (i - start > kMaxWordLength) return false;
    out->push_back(line.mid(start, i - start));
  }
  return true;
}

// A finite number of sane size; metrics beyond a million units are damage, not design.
bool number(const QByteArray& word, double* out) {
  bool ok = false;
  const double v = word.toDouble(&ok);
  if (!ok || !std::isfinite(v) || std::abs(v) > 1e6) return false;
  *out = v;
  return true;
}

}  // namespace

bool read(const QByteArray& text, Metrics* out, QString* problem) {
  *out = Metrics();
  qsizetype start = 0;
  // A byte-order mark and leading blank lines are tolerated.
  if (text.startsWith("\xEF\xBB\xBF")) start = 3;
  while (start < text.size() && (isBlank(text[start]) || text[start] == '\n')) ++start;
  if (text.mid(start, 16) != "StartFontMetrics") {
    if (problem) *problem = QObject::tr("The metrics file does not begin with “StartFontMetrics”.");
    return false;
  }
  QList<QByteArray> w;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) end = text.size();
    const qsizetype length = end - start;
    const QByteArray line = length > kMaxLineLength ? QByteArray() : text.mid(start, length);
    start = end + 1;
    if (length > kMaxLineLength) {
      ++out->skipped;
      continue;
    }
    if (!words(line, &w)) {
      ++out->skipped;
      continue;
    }
    if (w.isEmpty()) continue;
    const QByteArray& key = w[0];
    if (key == "KPX" || key == "KP") {
      double v = 0;
      if (w.size() < 4 || !number(w[3], &v)) {
        ++out->skipped;
        continue;
      }
      out->kerning.push_back({QString::fromLatin1(w[1]), QString::fromLatin1(w[2]), v});
      continue;
    }
    if (key == "C" || key == "CH") {
      // "C 65 ; WX 667 ; N A ; B ... ;": the width and the name, wherever they stand.
      double width = 0;
      bool hasWidth = false;
      QString name;
      for (qsizetype k = 1; k + 1 < w.size(); ++k) {
        if (w[k] == "WX" || w[k] == "W0X") hasWidth = number(w[k + 1], &width);
        else if (w[k] == "N" && w[k + 1] != ";") name = QString::fromLatin1(w[k + 1]);
      }
      if (hasWidth && !name.isEmpty()) out->widths.push_back({name, width});
      else ++out->skipped;
      continue;
    }
    for (const char* k : kNumberKeys) {
      if (key != k) continue;
      double v = 0;
      if (w.size() >= 2 && number(w[1], &v)) out->values.insert(QString::fromLatin1(k), v);
      else ++out->skipped;
      break;
    }
  }
  return true;
}

}  // namespace afm
