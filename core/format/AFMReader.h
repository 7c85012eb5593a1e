#pragma once
// Reads Adobe Font Metrics text: the font-wide metrics and the kerning pairs. Qt Core only, so
// that the fuzz target can build it alone.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <utility>

namespace afm {

struct KernPair {
  QString left, right;
  double value = 0;
};

struct Metrics {
  // Font-wide numbers by their AFM key ("Ascender", "CapHeight", "ItalicAngle"...).
  QMap<QString, double> values;
  // KPX (and the x of KP) pairs in file order; a later pair of the same glyphs wins.
  QList<KernPair> kerning;
  // Advance widths (WX of the C and CH records) by glyph name, in file order.
  QList<std::pair<QString, double>> widths;
  // Records left out: overlong words, numbers that are no numbers.
  int skipped = 0;
};

// Glyph names and keys longer than this are no AFM words: their record is skipped.
inline constexpr int kMaxWordLength = 255;
// Lines longer than this are skipped whole.
inline constexpr int kMaxLineLength = 65536;

// False, with the reason in *problem, when the text is no AFM file (it must begin with
// "StartFontMetrics"); damaged records are skipped and counted.
bool read(const QByteArray& text, Metrics* out, QString* problem = nullptr);

}  // namespace afm
