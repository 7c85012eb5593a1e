/*
 * Turns the raw bytes of PFM, PFB and PFA files into plain structs, text and maps, keeping nothing
 * between calls but one constant table. The metrics side chains two calls: readPfmHeader yields
 * the offset that readPfmKernPairs takes, and the latter checks that offset again by itself. On
 * the encoding side, clearText strips the file's framing and readEncoding searches what is left.
 * Multi-byte numbers go through le16 and le32, which give zero outside the file, so code that must
 * tell a missing field from a zero one compares sizes first.
 */
#include "plugins/opentype/import/VQType1Metrics.h"

#include <QObject>
#include <utility>

namespace type1 {

namespace {

// The last valid position is two bytes before the end: in 10 bytes, 8 is read and 9 gives 0.
uint16_t le16(const QByteArray& d, qint64 at) {
  if (at < 0 || at + 2 > d.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const QByteArray& d, qint64 at) {
  if (at < 0 || at + 4 > d.size()) return 0;
  const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Covers every extended field read below; the furthest, two bytes at 48, ends at 50.
constexpr qint64 kExtendedMetricsSize = 52;

}  // namespace

// `out` must not be null and is reset first, so a refused file leaves no values of an earlier one;
// `problem` may be null.
bool readPfmHeader(const QByteArray& pfm, PfmHeader* out, QString* problem) {
  *out = PfmHeader();
  // This one check covers all the fixed offsets below, also the unguarded pfm[85]: the furthest
  // field, four bytes at 131, ends at 135 of at least 147.
  if (pfm.size() < kPfmMinimumSize) {
    if (problem) *problem = QObject::tr("The PFM file is shorter than its header.");
    return false;
  }
  if (le16(pfm, 0) != 0x0100) {
    if (problem) *problem = QObject::tr("The PFM file is of version %1, not 1.0.").arg(le16(pfm, 0), 4, 16, QLatin1Char('0'));
    return false;
  }
  out->dfSize = le32(pfm, 2);
  out->dfAscent = le16(pfm, 74);
  out->dfInternalLeading = le16(pfm, 76);
  out->dfCharSet = uchar(pfm[85]);
  out->dfExtMetricsOffset = le32(pfm, 119);
  out->dfPairKernTable = le32(pfm, 131);
  // Held in 64 bits so that a huge offset cannot wrap: 0xFFFFFFF0 + 52 would be 36 in 32 bits and
  // seem to lie within the file.
  const qint64 etm = out->dfExtMetricsOffset;
  // The file's own dfSize bounds only the block's start; its end is held against the real byte
  // count. A block that fails this is no error: the fields stay zero and hasExtendedMetrics false.
  if (etm < qint64(out->dfSize) && etm + kExtendedMetricsSize <= pfm.size()) {
    out->hasExtendedMetrics = true;
    out->etmCapHeight = le16(pfm, etm + 14);
    out->etmXHeight = le16(pfm, etm + 16);
    out->etmLowerCaseAscent = le16(pfm, etm + 18);
    out->etmLowerCaseDescent = le16(pfm, etm + 20);
    // Only reported here: readPfmKernPairs goes by the count that stands in the table itself.
    out->etmKernPairs = le16(pfm, etm + 48);
  }
  return true;
}

QList<PfmKernPair> readPfmKernPairs(const QByteArray& pfm, uint32_t offset) {
  QList<PfmKernPair> out;
  // Offset 0 stands for a font without a kerning table.
  if (offset == 0 || qint64(offset) + 2 > pfm.size()) return out;
  const int count = le16(pfm, offset);
  qint64 at = qint64(offset) + 2;
  // The count is not trusted beyond the bytes present. With offset 200, count 3 and 211 bytes, the
  // pairs at 202 and 206 are read and the one at 210 is dropped. The amount is signed: 0xFFCE
  // becomes -50.
  for (int i = 0; i < count && at + 4 <= pfm.size(); ++i, at += 4)
    out.push_back({uint8_t(pfm[at]), uint8_t(pfm[at + 1]), int16_t(le16(pfm, at + 2))});
  return out;
}

// Built on the first call and kept for the program's life, so the reference stays valid. Codes
// below 32 have no entry, and names such as "space" (32 and 160) or "hyphen" (45 and 173) repeat,
// so the map has no unique inverse.
const QMap<int, QString>& winAnsiEncoding() {
  static const QMap<int, QString> table = [] {
    // Code page 1252 by its PostScript glyph names; the codes it leaves free print a bullet.
    static const std::pair<int, const char*> entries[] = {
        {32, "space"}, {33, "exclam"}, {34, "quotedbl"}, {35, "numbersign"}, {36, "dollar"},
        {37, "percent"}, {38, "ampersand"}, {39, "quotesingle"}, {40, "parenleft"}, {41, "parenright"},
        {42, "asterisk"}, {43, "plus"}, {44, "comma"}, {45, "hyphen"}, {46, "period"}, {47, "slash"},
        {48, "zero"}, {49, "one"}, {50, "two"}, {51, "three"}, {52, "four"}, {53, "five"}, {54, "six"},
        {55, "seven"}, {56, "eight"}, {57, "nine"}, {58, "colon"}, {59, "semicolon"}, {60, "less"},
        {61, "equal"}, {62, "greater"}, {63, "question"}, {64, "at"}, {65, "A"}, {66, "B"}, {67, "C"},
        {68, "D"}, {69, "E"}, {70, "F"}, {71, "G"}, {72, "H"}, {73, "I"}, {74, "J"}, {75, "K"}, {76, "L"},
        {77, "M"}, {78, "N"}, {79, "O"}, {80, "P"}, {81, "Q"}, {82, "R"}, {83, "S"}, {84, "T"}, {85, "U"},
        {86, "V"}, {87, "W"}, {88, "X"}, {89, "Y"}, {90, "Z"}, {91, "bracketleft"}, {92, "backslash"},
        {93, "bracketright"}, {94, "asciicircum"}, {95, "underscore"}, {96, "grave"}, {97, "a"}, {98, "b"},
        {99, "c"}, {100, "d"}, {101, "e"}, {102, "f"}, {103, "g"}, {104, "h"}, {105, "i"}, {106, "j"},
        {107, "k"}, {108, "l"}, {109, "m"}, {110, "n"}, {111, "o"}, {112, "p"}, {113, "q"}, {114, "r"},
        {115, "s"}, {116, "t"}, {117, "u"}, {118, "v"}, {119, "w"}, {120, "x"}, {121, "y"}, {122, "z"},
        {123, "braceleft"}, {124, "bar"}, {125, "braceright"}, {126, "asciitilde"}, {127, "bullet"},
        {128, "Euro"}, {129, "bullet"}, {130, "quotesinglbase"}, {131, "florin"}, {132, "quotedblbase"},
        {133, "ellipsis"}, {134, "dagger"}, {135, "daggerdbl"}, {136, "circumflex"}, {137, "perthousand"},
        {138, "Scaron"}, {139, "guilsinglleft"}, {140, "OE"}, {141, "bullet"}, {142, "Zcaron"},
        {143, "bullet"}, {144, "bullet"}, {145, "quoteleft"}, {146, "quoteright"}, {147, "quotedblleft"},
        {148, "quotedblright"}, {149, "bullet"}, {150, "endash"}, {151, "emdash"}, {152, "tilde"},
        {153, "trademark"}, {154, "scaron"}, {155, "guilsinglright"}, {156, "oe"}, {157, "bullet"},
        {158, "zcaron"}, {159, "Ydieresis"}, {160, "space"}, {161, "exclamdown"}, {162, "cent"},
        {163, "sterling"}, {164, "currency"}, {165, "yen"}, {166, "brokenbar"}, {167, "section"},
        {168, "dieresis"}, {169, "copyright"}, {170, "ordfeminine"}, {171, "guillemotleft"},
        {172, "logicalnot"}, {173, "hyphen"}, {174, "registered"}, {175, "macron"}, {176, "degree"},
        {177, "plusminus"}, {178, "twosuperior"}, {179, "threesuperior"}, {180, "acute"}, {181, "mu"},
        {182, "paragraph"}, {183, "periodcentered"}, {184, "cedilla"}, {185, "onesuperior"},
        {186, "ordmasculine"}, {187, "guillemotright"}, {188, "onequarter"}, {189, "onehalf"},
        {190, "threequarters"}, {191, "questiondown"}, {192, "Agrave"}, {193, "Aacute"},
        {194, "Acircumflex"}, {195, "Atilde"}, {196, "Adieresis"}, {197, "Aring"}, {198, "AE"},
        {199, "Ccedilla"}, {200, "Egrave"}, {201, "Eacute"}, {202, "Ecircumflex"}, {203, "Edieresis"},
        {204, "Igrave"}, {205, "Iacute"}, {206, "Icircumflex"}, {207, "Idieresis"}, {208, "Eth"},
        {209, "Ntilde"}, {210, "Ograve"}, {211, "Oacute"}, {212, "Ocircumflex"}, {213, "Otilde"},
        {214, "Odieresis"}, {215, "multiply"}, {216, "Oslash"}, {217, "Ugrave"}, {218, "Uacute"},
        {219, "Ucircumflex"}, {220, "Udieresis"}, {221, "Yacute"}, {222, "Thorn"}, {223, "germandbls"},
        {224, "agrave"}, {225, "aacute"}, {226, "acircumflex"}, {227, "atilde"}, {228, "adieresis"},
        {229, "aring"}, {230, "ae"}, {231, "ccedilla"}, {232, "egrave"}, {233, "eacute"},
        {234, "ecircumflex"}, {235, "edieresis"}, {236, "igrave"}, {237, "iacute"}, {238, "icircumflex"},
        {239, "idieresis"}, {240, "eth"}, {241, "ntilde"}, {242, "ograve"}, {243, "oacute"},
        {244, "ocircumflex"}, {245, "otilde"}, {246, "odieresis"}, {247, "divide"}, {248, "oslash"},
        {249, "ugrave"}, {250, "uacute"}, {251, "ucircumflex"}, {252, "udieresis"}, {253, "yacute"},
        {254, "thorn"}, {255, "ydieresis"},
    };
    QMap<int, QString> m;
    for (const auto& [code, name] : entries) m.insert(code, QString::fromLatin1(name));
    return m;
  }();
  return table;
}

// A first byte of 0x80 marks a PFB; anything else is taken as a PFA. Damage in a later segment
// also discards the text gathered before it. An empty result alone is no error, as a PFB may begin
// with a binary segment.
QByteArray clearText(const QByteArray& fontFile, QString* problem) {
  if (fontFile.size() >= 2 && uchar(fontFile[0]) == 0x80) {
    QByteArray text;
    qint64 at = 0;
    while (at < fontFile.size()) {
      if (at + 2 > fontFile.size() || uchar(fontFile[at]) != 0x80) {
        if (problem) *problem = QObject::tr("A segment of the PFB file has no segment mark.");
        return {};
      }
      const int type = uchar(fontFile[at + 1]);
      if (type != 1) break;  // binary (2) or end of file (3): the clear text is over
      // Checked only after the type, because the end marker is two bytes long and carries no
      // length.
      if (at + 6 > fontFile.size()) {
        if (problem) *problem = QObject::tr("The PFB file is cut short in a segment header.");
        return {};
      }
      const qint64 length = le32(fontFile, at + 2);
      if (at + 6 + length > fontFile.size()) {
        if (problem) *problem = QObject::tr("A text segment of the PFB file is cut short.");
        return {};
      }
      text += fontFile.mid(at + 6, length);
      // Moves on by at least the six header bytes, so even segments of length zero end the loop. A
      // segment at 0 of length 1000 puts the next mark at 1006.
      at += 6 + length;
    }
    return text;
  }
  const qsizetype eexec = fontFile.indexOf("eexec");
  return eexec < 0 ? fontFile : fontFile.left(eexec);
}

std::optional<QMap<int, QString>> readEncoding(const QByteArray& text) {
  static const QByteArray key = "/Encoding ";
  const qsizetype found = text.indexOf(key);
  if (found < 0) return std::nullopt;
  qsizetype p = found + key.size();
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  qsizetype wordEnd = p;
  while (wordEnd < text.size() && !isSpace(text[wordEnd])) ++wordEnd;
  // "StandardEncoding" reads as no number, the size of an own vector ("256 array") as one.
  bool isNumber = false;
  // The length limit keeps long words away from toInt. The size only has to be a nonzero number;
  // it does not limit the codes accepted below.
  const int size = wordEnd - p > 0 && wordEnd - p < 12 ? text.mid(p, wordEnd - p).toInt(&isNumber) : 0;
  if (!isNumber || size == 0) return std::nullopt;
  const qsizetype defAt = text.indexOf("readonly def", found);
  if (defAt < 0) return std::nullopt;

  QMap<int, QString> encoding;
  for (int code = 0; code < 255; ++code) encoding.insert(code, QStringLiteral(".notdef"));
  // Every "dup <code> /<name> put" between the two; a line may hold several.
  const QByteArray body = text.mid(found + key.size(), defAt - found - key.size());
  qsizetype at = 0;
  while ((at = body.indexOf("dup", at)) >= 0) {
    qsizetype q = at + 3;
    // Set before any check can fail, so a rejected entry resumes right after its "dup": in "dup
    // dup 65 /A put" the second one is still found.
    at = q;
    if (q >= body.size() || !isSpace(body[q])) continue;
    while (q < body.size() && isSpace(body[q])) ++q;
    const qsizetype codeStart = q;
    while (q < body.size() && !isSpace(body[q]) && body[q] != '/') ++q;
    const QByteArray codeText = body.mid(codeStart, q - codeStart);
    while (q < body.size() && isSpace(body[q])) ++q;
    if (q >= body.size() || body[q] != '/') continue;
    const qsizetype nameStart = ++q;
    while (q < body.size() && !isSpace(body[q]) && body[q] != '/' && body[q] != '(' && body[q] != '[' &&
           body[q] != '{')
      ++q;
    const qsizetype nameLength = q - nameStart;
    while (q < body.size() && isSpace(body[q])) ++q;
    if (body.mid(q, 3) != "put") continue;
    at = q + 3;
    bool ok = false;
    // Longer codes are not parsed and leave `ok` false; three characters may still be "256" or
    // "-1", which the range check below refuses.
    const int code = codeText.size() <= 3 ? codeText.toInt(&ok) : -1;
    if (!ok || code < 0 || code > 255 || nameLength == 0 || nameLength > kMaxGlyphNameLength) continue;
    // Replaces the ".notdef" or an earlier entry, so the last "dup" for a code wins.
    encoding.insert(code, QString::fromLatin1(body.mid(nameStart, nameLength)));
  }
  return encoding;
}

}  // namespace type1
