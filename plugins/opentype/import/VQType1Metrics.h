#pragma once
// The readers of a Type 1 font's own files that the import needs besides its outlines: the
// PFM metrics file (Printer Font Metrics, little-endian) and the encoding vector in the font's
// clear text. Qt Core only, so that the fuzz targets can build them alone.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

namespace type1 {

// The PFM fields the import reads.
struct PfmHeader {
  uint32_t dfSize = 0;
  uint16_t dfAscent = 0;
  uint16_t dfInternalLeading = 0;
  // 0: the pairs' codes are of the Windows ANSI character set; otherwise of the font's encoding.
  uint8_t dfCharSet = 0;
  uint32_t dfExtMetricsOffset = 0;
  uint32_t dfPairKernTable = 0;
  // The extended text metrics, when their block lies within the file.
  bool hasExtendedMetrics = false;
  uint16_t etmCapHeight = 0, etmXHeight = 0, etmLowerCaseAscent = 0, etmLowerCaseDescent = 0, etmKernPairs = 0;
};

struct PfmKernPair {
  uint8_t first = 0, second = 0;
  int16_t amount = 0;
};

// The header block and the extension take this many bytes.
inline constexpr int kPfmMinimumSize = 147;

// False, with the reason in *problem, for a file shorter than the header and extension or of
// another version than 0x0100.
bool readPfmHeader(const QByteArray& pfm, PfmHeader* out, QString* problem = nullptr);
// The pairs of the kerning table at `offset`: as many as its count says while whole pairs remain
// in the file; none when the table's count lies outside the file.
QList<PfmKernPair> readPfmKernPairs(const QByteArray& pfm, uint32_t offset);

// The glyph names of the Windows ANSI character set, as PostScript names them.
const QMap<int, QString>& winAnsiEncoding();

// The clear text of a Type 1 font file: a PFB's text segments up to its first binary one, or a
// PFA's text up to "eexec". Empty, with the reason in *problem, when a PFB segment is damaged
// or cut short.
QByteArray clearText(const QByteArray& fontFile, QString* problem = nullptr);

// Codes and glyph names longer than this in an encoding line are no encoding entry.
inline constexpr int kMaxGlyphNameLength = 255;

// The font's own encoding vector, code -> glyph name, with ".notdef" for the codes 0 to 254 it
// leaves out. Nothing when the font names the standard encoding or has no readable vector.
std::optional<QMap<int, QString>> readEncoding(const QByteArray& clearText);

}  // namespace type1
