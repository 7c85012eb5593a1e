#include "fonttools/tables/CFF/CFF.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/TTFont.h"
#include "platform/CNumbers.h"

namespace fonttools {

namespace {
// The CFF standard strings, by SID.
const char* const kStandardStrings[391] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X",
    "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "exclamdown",
    "cent", "sterling", "fraction", "yen", "florin", "section", "currency", "quotesingle",
    "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl", "endash",
    "dagger", "daggerdbl", "periodcentered", "paragraph", "bullet", "quotesinglbase",
    "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", "questiondown",
    "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
    "cedilla", "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash",
    "OE", "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls", "onesuperior",
    "logicalnot", "mu", "trademark", "Eth", "onehalf", "plusminus", "Thorn", "onequarter", "divide",
    "brokenbar", "degree", "thorn", "threequarters", "twosuperior", "registered", "minus", "eth",
    "multiply", "threesuperior", "copyright", "Aacute", "Acircumflex", "Adieresis", "Agrave",
    "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex", "Edieresis", "Egrave", "Iacute",
    "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex", "Odieresis", "Ograve",
    "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute", "Ydieresis",
    "Zcaron", "aacute", "acircumflex", "adieresis", "agrave", "aring", "atilde", "ccedilla",
    "eacute", "ecircumflex", "edieresis", "egrave", "iacute", "icircumflex", "idieresis", "igrave",
    "ntilde", "oacute", "ocircumflex", "odieresis", "ograve", "otilde", "scaron", "uacute",
    "ucircumflex", "udieresis", "ugrave", "yacute", "ydieresis", "zcaron", "exclamsmall",
    "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",
    "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "zerooldstyle",
    "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle",
    "sevenoldstyle", "eightoldstyle", "nineoldstyle", "commasuperior", "threequartersemdash",
    "periodsuperior", "questionsmall", "asuperior", "bsuperior", "centsuperior", "dsuperior",
    "esuperior", "isuperior", "lsuperior", "msuperior", "nsuperior", "osuperior", "rsuperior",
    "ssuperior", "tsuperior", "ff", "ffi", "ffl", "parenleftinferior", "parenrightinferior",
    "Circumflexsmall", "hyphensuperior", "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall",
    "Esmall", "Fsmall", "Gsmall", "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall",
    "Nsmall", "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall",
    "Wsmall", "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall",
    "exclamdownsmall", "centoldstyle", "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall",
    "Brevesmall", "Caronsmall", "Dotaccentsmall", "Macronsmall", "figuredash", "hypheninferior",
    "Ogoneksmall", "Ringsmall", "Cedillasmall", "questiondownsmall", "oneeighth", "threeeighths",
    "fiveeighths", "seveneighths", "onethird", "twothirds", "zerosuperior", "foursuperior",
    "fivesuperior", "sixsuperior", "sevensuperior", "eightsuperior", "ninesuperior", "zeroinferior",
    "oneinferior", "twoinferior", "threeinferior", "fourinferior", "fiveinferior", "sixinferior",
    "seveninferior", "eightinferior", "nineinferior", "centinferior", "dollarinferior",
    "periodinferior", "commainferior", "Agravesmall", "Aacutesmall", "Acircumflexsmall",
    "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall", "Egravesmall",
    "Eacutesmall", "Ecircumflexsmall", "Edieresissmall", "Igravesmall", "Iacutesmall",
    "Icircumflexsmall", "Idieresissmall", "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall",
    "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall", "Oslashsmall", "Ugravesmall",
    "Uacutesmall", "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall",
    "Ydieresissmall", "001.000", "001.001", "001.002", "001.003", "Black", "Bold", "Book", "Light",
    "Medium", "Regular", "Roman", "Semibold",
};
// PostScript StandardEncoding: character code -> glyph name (".notdef" when none), for seac.
const char* const kStandardEncoding[256] = {
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", "space",
    "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal",
    "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", "exclamdown", "cent",
    "sterling", "fraction", "yen", "florin", "section", "currency", "quotesingle", "quotedblleft",
    "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl", ".notdef", "endash", "dagger",
    "daggerdbl", "periodcentered", ".notdef", "paragraph", "bullet", "quotesinglbase",
    "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", ".notdef",
    "questiondown", ".notdef", "grave", "acute", "circumflex", "tilde", "macron", "breve",
    "dotaccent", "dieresis", ".notdef", "ring", "cedilla", ".notdef", "hungarumlaut", "ogonek",
    "caron", "emdash", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    ".notdef", "AE", ".notdef", "ordfeminine", ".notdef", ".notdef", ".notdef", ".notdef", "Lslash",
    "Oslash", "OE", "ordmasculine", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", "ae",
    ".notdef", ".notdef", ".notdef", "dotlessi", ".notdef", ".notdef", "lslash", "oslash", "oe",
    "germandbls", ".notdef", ".notdef", ".notdef", ".notdef",
};

enum class Kind { Number, SID, Array, Delta, Private, ROS, Offset };
struct Operator {
  int op;  // escaped operators are 1200 + second byte
  const char* name;
  Kind kind;
};

constexpr Operator kTopOperators[] = {
    {0, "version", Kind::SID}, {1, "Notice", Kind::SID}, {1200, "Copyright", Kind::SID},
    {2, "FullName", Kind::SID}, {3, "FamilyName", Kind::SID}, {4, "Weight", Kind::SID},
    {1201, "isFixedPitch", Kind::Number}, {1202, "ItalicAngle", Kind::Number},
    {1203, "UnderlinePosition", Kind::Number}, {1204, "UnderlineThickness", Kind::Number},
    {1205, "PaintType", Kind::Number}, {1206, "CharstringType", Kind::Number},
    {1207, "FontMatrix", Kind::Array}, {13, "UniqueID", Kind::Number}, {5, "FontBBox", Kind::Array},
    {1208, "StrokeWidth", Kind::Number}, {14, "XUID", Kind::Array}, {15, "charset", Kind::Offset},
    {16, "Encoding", Kind::Offset}, {17, "CharStrings", Kind::Offset}, {18, "Private", Kind::Private},
    {1220, "SyntheticBase", Kind::Number}, {1221, "PostScript", Kind::SID},
    {1222, "BaseFontName", Kind::SID}, {1223, "BaseFontBlend", Kind::Delta}, {1230, "ROS", Kind::ROS},
    {1231, "CIDFontVersion", Kind::Number}, {1232, "CIDFontRevision", Kind::Number},
    {1233, "CIDFontType", Kind::Number}, {1234, "CIDCount", Kind::Number}, {1235, "UIDBase", Kind::Number},
    {1236, "FDArray", Kind::Offset}, {1237, "FDSelect", Kind::Offset}, {1238, "FontName", Kind::SID},
};

constexpr Operator kPrivateOperators[] = {
    {6, "BlueValues", Kind::Delta}, {7, "OtherBlues", Kind::Delta}, {8, "FamilyBlues", Kind::Delta},
    {9, "FamilyOtherBlues", Kind::Delta}, {1209, "BlueScale", Kind::Number}, {1210, "BlueShift", Kind::Number},
    {1211, "BlueFuzz", Kind::Number}, {10, "StdHW", Kind::Number}, {11, "StdVW", Kind::Number},
    {1212, "StemSnapH", Kind::Delta}, {1213, "StemSnapV", Kind::Delta}, {1214, "ForceBold", Kind::Number},
    {1217, "LanguageGroup", Kind::Number}, {1218, "ExpansionFactor", Kind::Number},
    {1219, "initialRandomSeed", Kind::Number}, {19, "Subrs", Kind::Offset},
    {20, "defaultWidthX", Kind::Number}, {21, "nominalWidthX", Kind::Number},
};

constexpr size_t kMaxDictOperands = 48;
constexpr size_t kMaxStack = 513;
constexpr int kMaxSubrDepth = 10;
// Real glyphs run a few thousand operators; subroutines calling each other over and over
// could run for hours.
constexpr long kMaxOperations = 100000;

bool badCFF(platform::Error* error, const QString& what) { return failTable(error, "CFF ", what); }

bool readIndex(Reader r, size_t at, CFFIndex& out, size_t* end, platform::Error* error, const char* what) {
  out.items.clear();
  if (!r.seek(at)) return badCFF(error, QStringLiteral("the %1 INDEX lies outside the table").arg(QLatin1String(what)));
  uint16_t count = r.u16();
  if (!r.ok()) return badCFF(error, QStringLiteral("the %1 INDEX is truncated").arg(QLatin1String(what)));
  if (count == 0) {
    if (end) *end = r.pos();
    return true;
  }
  uint8_t offSize = r.u8();
  if (offSize < 1 || offSize > 4) return badCFF(error, QStringLiteral("the %1 INDEX has offset size %2").arg(QLatin1String(what)).arg(offSize));
  if (!r.need(size_t(count + 1) * offSize)) return badCFF(error, QStringLiteral("the %1 INDEX offsets are truncated").arg(QLatin1String(what)));
  std::vector<uint32_t> offsets(size_t(count) + 1);
  for (auto& o : offsets) {
    uint32_t v = 0;
    for (int k = 0; k < offSize; ++k) v = v << 8 | r.u8();
    o = v;
  }
  size_t base = r.pos() - 1;  // offsets count from the byte before the data
  if (offsets[0] != 1) return badCFF(error, QStringLiteral("the %1 INDEX does not start at offset 1").arg(QLatin1String(what)));
  out.items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (offsets[i + 1] < offsets[i] || base + offsets[i + 1] > r.size())
      return badCFF(error, QStringLiteral("item %1 of the %2 INDEX lies outside the table").arg(i).arg(QLatin1String(what)));
    out.items.emplace_back(r.data() + base + offsets[i], offsets[i + 1] - offsets[i]);
  }
  if (end) *end = base + offsets[count];
  return true;
}

struct Operand {
  double value;
  bool isInt;
};

QVariant numberVariant(const Operand& o) {
  return o.isInt ? QVariant(qlonglong(o.value)) : QVariant(o.value);
}

bool parseReal(Reader& r, double& out) {
  std::string s;
  for (bool done = false; !done;) {
    uint8_t b = r.u8();
    if (!r.ok()) return false;
    for (int nib : {b >> 4, b & 15}) {
      if (nib <= 9) s += char('0' + nib);
      else if (nib == 0xa) s += '.';
      else if (nib == 0xb) s += 'E';
      else if (nib == 0xc) s += "E-";
      else if (nib == 0xe) s += '-';
      else if (nib == 0xf) {
        done = true;
        break;
      }
      if (s.size() > 64) return false;
    }
  }
  char* endp = nullptr;
  out = platform::cnum::strtod(s.c_str(), &endp);
  return true;
}
}  // namespace

// ---- dictionaries

QVariant CFFDict::valueForKey(const QString& key) const {
  if (key == QLatin1String("Private")) return private_ ? QVariant::fromValue(private_.get()) : QVariant();
  if (key == QLatin1String("FDArray") && !fdArray_.empty()) {
    QVariantList list;
    for (const auto& d : fdArray_) list.append(QVariant::fromValue(d.get()));
    return list;
  }
  auto it = values_.find(key);
  return it == values_.end() ? QVariant() : it->second;
}

std::vector<CFFDict*> CFFFontSet::topDictIndex() const {
  std::vector<CFFDict*> out;
  for (const auto& d : topDicts_) out.push_back(d.get());
  return out;
}

table_C_F_F_::table_C_F_F_() = default;
table_C_F_F_::~table_C_F_F_() = default;

QString table_C_F_F_::stringForSID(int sid) const {
  if (sid < 0) return QString();
  if (sid < 391) return QLatin1String(kStandardStrings[sid]);
  size_t i = size_t(sid - 391);
  if (i >= strings_.size()) return QString();
  return QString::fromLatin1(reinterpret_cast<const char*>(strings_[i].data()), qsizetype(strings_[i].size()));
}

bool table_C_F_F_::readDict(std::span<const uint8_t> bytes, bool isPrivate, CFFDict& dict, platform::Error* error) {
  Reader r(bytes.data(), bytes.size());
  std::vector<Operand> ops;
  while (r.remaining() > 0) {
    uint8_t b0 = r.u8();
    if (b0 <= 21) {
      int op = b0;
      if (b0 == 12) op = 1200 + r.u8();
      if (!r.ok()) return badCFF(error, QStringLiteral("a dictionary ends inside an operator"));
      const Operator* def = nullptr;
      for (const auto& o : isPrivate ? std::span<const Operator>(kPrivateOperators) : std::span<const Operator>(kTopOperators))
        if (o.op == op) def = &o;
      if (def) {
        QString name = QLatin1String(def->name);
        QVariant v;
        auto need = [&](size_t n) {
          if (ops.size() < n) return badCFF(error, QStringLiteral("operator %1 has %2 operands").arg(name).arg(ops.size()));
          return true;
        };
        switch (def->kind) {
          case Kind::Number:
          case Kind::Offset:
            if (!need(1)) return false;
            v = numberVariant(ops.back());
            break;
          case Kind::SID:
            if (!need(1)) return false;
            v = stringForSID(int(ops.back().value));
            break;
          case Kind::Array: {
            QVariantList list;
            for (const auto& o : ops) list.append(numberVariant(o));
            v = list;
            break;
          }
          case Kind::Delta: {
            QVariantList list;
            Operand sum{0, true};
            for (const auto& o : ops) {
              sum.value += o.value;
              sum.isInt = sum.isInt && o.isInt;
              list.append(numberVariant(sum));
            }
            v = list;
            break;
          }
          case Kind::Private:
            if (!need(2)) return false;
            v = QVariantList{numberVariant(ops[ops.size() - 2]), numberVariant(ops.back())};
            break;
          case Kind::ROS:
            if (!need(3)) return false;
            v = QVariantList{stringForSID(int(ops[0].value)), stringForSID(int(ops[1].value)), numberVariant(ops[2])};
            break;
        }
        if (!dict.values_.count(name)) dict.order_.push_back(name);
        dict.values_[name] = v;
      }
      ops.clear();
      continue;
    }
    if (ops.size() >= kMaxDictOperands) return badCFF(error, QStringLiteral("a dictionary has too many operands"));
    Operand o{0, true};
    if (b0 >= 32 && b0 <= 246) o.value = int(b0) - 139;
    else if (b0 >= 247 && b0 <= 250) o.value = (int(b0) - 247) * 256 + r.u8() + 108;
    else if (b0 >= 251 && b0 <= 254) o.value = -(int(b0) - 251) * 256 - r.u8() - 108;
    else if (b0 == 28) o.value = r.i16();
    else if (b0 == 29) o.value = r.i32();
    else if (b0 == 30) {
      o.isInt = false;
      if (!parseReal(r, o.value)) return badCFF(error, QStringLiteral("a real number in a dictionary is malformed"));
    } else {
      return badCFF(error, QStringLiteral("a dictionary holds the reserved byte %1").arg(b0));
    }
    if (!r.ok()) return badCFF(error, QStringLiteral("a dictionary ends inside a number"));
    ops.push_back(o);
  }
  return true;
}

bool table_C_F_F_::readPrivate(CFFDict& owner, CFFDict*& out, platform::Error* error) {
  out = nullptr;
  QVariant p = owner.values_.count(QStringLiteral("Private")) ? owner.values_[QStringLiteral("Private")] : QVariant();
  if (!p.isValid()) return true;
  QVariantList sizeOffset = p.toList();
  qlonglong size = sizeOffset.value(0).toLongLong(), offset = sizeOffset.value(1).toLongLong();
  if (size < 0 || offset < 0 || size_t(offset) > data_.size() || size_t(size) > data_.size() - size_t(offset))
    return badCFF(error, QStringLiteral("the Private dictionary lies outside the table"));
  auto priv = std::make_unique<CFFDict>();
  if (!readDict(std::span<const uint8_t>(data_.data() + offset, size_t(size)), true, *priv, error)) return false;
  QVariant subrs = priv->values_.count(QStringLiteral("Subrs")) ? priv->values_[QStringLiteral("Subrs")] : QVariant();
  if (subrs.isValid()) {
    qlonglong at = offset + subrs.toLongLong();
    if (subrs.toLongLong() < 0 || !readIndex(Reader(data_.data(), data_.size()), size_t(at), priv->subrs_, nullptr, error, "Subrs"))
      return subrs.toLongLong() < 0 ? badCFF(error, QStringLiteral("the Subrs offset is negative")) : false;
  }
  if (priv->values_.count(QStringLiteral("nominalWidthX"))) priv->nominalWidthX_ = priv->values_[QStringLiteral("nominalWidthX")].toDouble();
  if (priv->values_.count(QStringLiteral("defaultWidthX"))) priv->defaultWidthX_ = priv->values_[QStringLiteral("defaultWidthX")].toDouble();
  owner.private_ = std::move(priv);
  out = owner.private_.get();
  return true;
}

bool table_C_F_F_::decompile(std::span<const uint8_t> data, TTFont*, platform::Error* error) {
  data_.assign(data.begin(), data.end());
  Reader r(data_.data(), data_.size());
  uint8_t major = r.u8();
  r.u8();
  uint8_t hdrSize = r.u8();
  if (!r.ok() || hdrSize < 4) return badCFF(error, QStringLiteral("the header is truncated"));
  if (major != 1) return badCFF(error, QStringLiteral("CFF version %1 is not supported").arg(major));
  CFFIndex names, tops, strings;
  size_t at = hdrSize;
  if (!readIndex(r, at, names, &at, error, "Name") || !readIndex(r, at, tops, &at, error, "Top DICT") ||
      !readIndex(r, at, strings, &at, error, "String") || !readIndex(r, at, globalSubrs_, &at, error, "Global Subrs"))
    return false;
  strings_ = strings.items;
  if (tops.size() == 0) return badCFF(error, QStringLiteral("the table holds no font"));
  for (const auto& n : names.items) fontSet_.fontNames_.push_back(QString::fromLatin1(reinterpret_cast<const char*>(n.data()), qsizetype(n.size())));
  for (const auto& t : tops.items) {
    auto dict = std::make_unique<CFFDict>();
    if (!readDict(t, false, *dict, error)) return false;
    fontSet_.topDicts_.push_back(std::move(dict));
  }
  CFFDict& top = *fontSet_.topDicts_.front();
  cid_ = top.has(QStringLiteral("ROS"));
  CFFDict* priv = nullptr;
  if (!readPrivate(top, priv, error)) return false;

  QVariant cs = top.valueForKey(QStringLiteral("CharStrings"));
  if (!cs.isValid()) return badCFF(error, QStringLiteral("the font has no CharStrings"));
  if (cs.toLongLong() < 0 || !readIndex(r, size_t(cs.toLongLong()), charStrings_, nullptr, error, "CharStrings"))
    return cs.toLongLong() < 0 ? badCFF(error, QStringLiteral("the CharStrings offset is negative")) : false;
  size_t n = charStrings_.size();
  if (n == 0) return badCFF(error, QStringLiteral("the font has no glyphs"));

  if (cid_) {
    QVariant fda = top.values_.count(QStringLiteral("FDArray")) ? top.values_[QStringLiteral("FDArray")] : QVariant();
    CFFIndex fdIndex;
    if (!fda.isValid() || fda.toLongLong() < 0 || !readIndex(r, size_t(fda.toLongLong()), fdIndex, nullptr, error, "FDArray"))
      return fda.isValid() && fda.toLongLong() >= 0 ? false : badCFF(error, QStringLiteral("the CID-keyed font has no FDArray"));
    for (const auto& item : fdIndex.items) {
      auto fd = std::make_unique<CFFDict>();
      CFFDict* unused = nullptr;
      if (!readDict(item, false, *fd, error) || !readPrivate(*fd, unused, error)) return false;
      top.fdArray_.push_back(std::move(fd));
    }
    fdSelect_.assign(n, 0);
    QVariant fds = top.values_.count(QStringLiteral("FDSelect")) ? top.values_[QStringLiteral("FDSelect")] : QVariant();
    if (fds.isValid()) {
      Reader s = r;
      if (fds.toLongLong() < 0 || !s.seek(size_t(fds.toLongLong()))) return badCFF(error, QStringLiteral("FDSelect lies outside the table"));
      uint8_t format = s.u8();
      if (format == 0) {
        for (size_t g = 0; g < n; ++g) fdSelect_[g] = s.u8();
      } else if (format == 3) {
        uint16_t ranges = s.u16();
        std::vector<std::pair<uint16_t, uint8_t>> rs;
        for (int i = 0; i < ranges; ++i) {
          uint16_t first = s.u16();
          uint8_t fd = s.u8();
          rs.emplace_back(first, fd);
        }
        uint16_t sentinel = s.u16();
        for (size_t i = 0; i < rs.size(); ++i) {
          size_t end = i + 1 < rs.size() ? rs[i + 1].first : sentinel;
          for (size_t g = rs[i].first; g < end && g < n; ++g) fdSelect_[g] = rs[i].second;
        }
      } else {
        return badCFF(error, QStringLiteral("FDSelect format %1 is not supported").arg(format));
      }
      if (!s.ok()) return badCFF(error, QStringLiteral("FDSelect is truncated"));
    }
  }

  // The charset: glyph names (or CIDs) for glyphs 1..n-1.
  std::vector<int> sids(n, 0);
  QVariant charset = top.valueForKey(QStringLiteral("charset"));
  qlonglong charsetOffset = charset.isValid() ? charset.toLongLong() : 0;
  if (charsetOffset == 0) {
    for (size_t g = 0; g < n; ++g) sids[g] = g < 229 ? int(g) : -1;  // ISOAdobe
  } else if (charsetOffset == 1 || charsetOffset == 2) {
    return badCFF(error, QStringLiteral("the predefined Expert charsets are not supported"));
  } else {
    Reader s = r;
    if (charsetOffset < 0 || !s.seek(size_t(charsetOffset))) return badCFF(error, QStringLiteral("the charset lies outside the table"));
    uint8_t format = s.u8();
    size_t g = 1;
    if (format == 0) {
      for (; g < n; ++g) sids[g] = s.u16();
    } else if (format == 1 || format == 2) {
      while (g < n && s.ok()) {
        int first = s.u16();
        int left = format == 1 ? s.u8() : s.u16();
        for (int k = 0; k <= left && g < n; ++k) sids[g++] = first + k;
      }
    } else {
      return badCFF(error, QStringLiteral("charset format %1 is not supported").arg(format));
    }
    if (!s.ok()) return badCFF(error, QStringLiteral("the charset is truncated"));
  }
  glyphNames_.assign(n, std::string());
  char buf[24];
  for (size_t g = 0; g < n; ++g) {
    if (g == 0) {
      glyphNames_[g] = ".notdef";
    } else if (cid_) {
      std::snprintf(buf, sizeof buf, "cid%05d", sids[g]);
      glyphNames_[g] = buf;
    } else {
      glyphNames_[g] = stringForSID(sids[g]).toStdString();
    }
  }
  // Names must identify glyphs: make up missing ones, tell repeated ones apart.
  std::unordered_map<std::string, int> seen;
  for (size_t g = 0; g < n; ++g) {
    std::string& name = glyphNames_[g];
    if (name.empty()) {
      std::snprintf(buf, sizeof buf, "glyph%05d", int(g));
      name = buf;
    }
    auto it = seen.find(name);
    if (it != seen.end()) {
      int k = it->second;
      while (seen.count(name + "#" + std::to_string(k))) ++k;
      it->second = k + 1;
      name += "#" + std::to_string(k);
    }
    seen.emplace(name, 1);
  }
  return true;
}

// ---- Type 2 charstrings

namespace {
int subrBias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

class T2Runner {
 public:
  T2Runner(Pen& pen, const CFFIndex& global, const CFFIndex& local, platform::Error* error, int glyphID)
      : pen_(pen), global_(global), local_(local), error_(error), glyphID_(glyphID) {}

  bool run(std::span<const uint8_t> code, int depth) {
    if (depth > kMaxSubrDepth) return bad(QStringLiteral("subroutines nest more than %1 deep").arg(kMaxSubrDepth));
    Reader r(code.data(), code.size());
    while (r.remaining() > 0) {
      if (++operations_ > kMaxOperations) return bad(QStringLiteral("the charstring does not end"));
      uint8_t b0 = r.u8();
      if (b0 >= 32 || b0 == 28) {
        double v;
        if (b0 == 28) v = r.i16();
        else if (b0 <= 246) v = int(b0) - 139;
        else if (b0 <= 250) v = (int(b0) - 247) * 256 + r.u8() + 108;
        else if (b0 <= 254) v = -(int(b0) - 251) * 256 - r.u8() - 108;
        else v = r.i32() / 65536.0;
        if (!r.ok()) return bad(QStringLiteral("a number is cut off"));
        if (!push(v)) return false;
        continue;
      }
      switch (b0) {
        case 1: case 3: case 18: case 23:  // hstem vstem hstemhm vstemhm
          takeWidth(n_ % 2 == 1);
          stems_ += n_ / 2;
          n_ = 0;
          break;
        case 19: case 20: {  // hintmask cntrmask
          takeWidth(n_ % 2 == 1);
          stems_ += n_ / 2;  // operands here are an implied vstem
          n_ = 0;
          if (!r.skip(size_t((stems_ + 7) / 8))) return bad(QStringLiteral("a hint mask is cut off"));
          break;
        }
        case 21:  // rmoveto
          takeWidth(n_ > 2);
          if (n_ < 2) return few("rmoveto");
          moveTo(arg(0), arg(1));
          break;
        case 22:  // hmoveto
          takeWidth(n_ > 1);
          if (n_ < 1) return few("hmoveto");
          moveTo(arg(0), 0);
          break;
        case 4:  // vmoveto
          takeWidth(n_ > 1);
          if (n_ < 1) return few("vmoveto");
          moveTo(0, arg(0));
          break;
        case 5:  // rlineto
          if (n_ < 2) return few("rlineto");
          for (size_t i = 0; i + 1 < n_; i += 2) lineTo(arg(i), arg(i + 1));
          n_ = 0;
          break;
        case 6: case 7:  // hlineto vlineto
          if (n_ < 1) return few("hlineto");
          for (size_t i = 0; i < n_; ++i) {
            bool horizontal = (i % 2 == 0) == (b0 == 6);
            horizontal ? lineTo(arg(i), 0) : lineTo(0, arg(i));
          }
          n_ = 0;
          break;
        case 8:  // rrcurveto
          if (n_ < 6) return few("rrcurveto");
          for (size_t i = 0; i + 5 < n_; i += 6) curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
          n_ = 0;
          break;
        case 24: {  // rcurveline
          if (n_ < 8) return few("rcurveline");
          size_t i = 0;
          for (; i + 6 <= n_ - 2; i += 6) curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
          lineTo(arg(n_ - 2), arg(n_ - 1));
          n_ = 0;
          break;
        }
        case 25: {  // rlinecurve
          if (n_ < 8) return few("rlinecurve");
          size_t i = 0;
          for (; i + 2 <= n_ - 6; i += 2) lineTo(arg(i), arg(i + 1));
          size_t c = n_ - 6;
          curve(arg(c), arg(c + 1), arg(c + 2), arg(c + 3), arg(c + 4), arg(c + 5));
          n_ = 0;
          break;
        }
        case 26: {  // vvcurveto
          if (n_ < 4) return few("vvcurveto");
          size_t i = 0;
          double dx1 = 0;
          if (n_ % 2) dx1 = arg(i++);
          for (; i + 3 < n_; i += 4) {
            curve(dx1, arg(i), arg(i + 1), arg(i + 2), 0, arg(i + 3));
            dx1 = 0;
          }
          n_ = 0;
          break;
        }
        case 27: {  // hhcurveto
          if (n_ < 4) return few("hhcurveto");
          size_t i = 0;
          double dy1 = 0;
          if (n_ % 2) dy1 = arg(i++);
          for (; i + 3 < n_; i += 4) {
            curve(arg(i), dy1, arg(i + 1), arg(i + 2), arg(i + 3), 0);
            dy1 = 0;
          }
          n_ = 0;
          break;
        }
        case 30: case 31: {  // vhcurveto hvcurveto
          if (n_ < 4) return few("hvcurveto");
          bool horizontal = b0 == 31;
          size_t i = 0;
          while (i + 3 < n_) {
            double last = (n_ - i == 5) ? arg(i + 4) : 0;
            if (horizontal) curve(arg(i), 0, arg(i + 1), arg(i + 2), last, arg(i + 3));
            else curve(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), last);
            i += (n_ - i == 5) ? 5 : 4;
            horizontal = !horizontal;
          }
          n_ = 0;
          break;
        }
        case 10: case 29: {  // callsubr callgsubr
          if (n_ < 1) return few("callsubr");
          const CFFIndex& subrs = b0 == 10 ? local_ : global_;
          long index = long(stack_[--n_]) + subrBias(subrs.size());
          if (index < 0 || size_t(index) >= subrs.size()) return bad(QStringLiteral("it calls subroutine %1, which does not exist").arg(index));
          if (!run(subrs.items[size_t(index)], depth + 1)) return false;
          if (ended_) return true;
          break;
        }
        case 11:  // return
          return true;
        case 14:  // endchar
          takeWidth(n_ == 1 || n_ == 5);
          closeOpen();
          if (n_ >= 4) {
            // The deprecated accented-character form: base and accent by standard code.
            int bchar = int(arg(n_ - 2)), achar = int(arg(n_ - 1));
            if (bchar < 0 || bchar > 255 || achar < 0 || achar > 255) return bad(QStringLiteral("endchar names characters outside the standard encoding"));
            pen_.addComponent(kStandardEncoding[bchar], Transform{});
            pen_.addComponent(kStandardEncoding[achar], Transform{1, 0, 0, 1, arg(n_ - 4), arg(n_ - 3)});
          }
          n_ = 0;
          ended_ = true;
          return true;
        case 12: {
          uint8_t b1 = r.u8();
          if (!r.ok()) return bad(QStringLiteral("an operator is cut off"));
          if (!escaped(b1)) return false;
          break;
        }
        default:
          return bad(QStringLiteral("it uses the reserved operator %1").arg(b0));
      }
    }
    return true;
  }

  bool finish() {
    if (!ended_) closeOpen();
    return true;
  }

 private:
  bool bad(const QString& what) {
    return fail(error_, kErrorBadGlyph, QStringLiteral("Table 'CFF ': glyph %1: %2").arg(glyphID_).arg(what));
  }
  bool few(const char* op) { return bad(QStringLiteral("%1 has too few operands").arg(QLatin1String(op))); }
  bool push(double v) {
    if (n_ >= kMaxStack) return bad(QStringLiteral("the operand stack overflows"));
    stack_[n_++] = v;
    return true;
  }
  double arg(size_t i) const { return stack_[first_ + i]; }
  // The first stack-clearing operator may carry the advance width before its operands.
  void takeWidth(bool hasWidth) {
    first_ = 0;
    if (!widthSeen_ && hasWidth && n_ > 0) {
      first_ = 1;
      --n_;
    }
    widthSeen_ = true;
    if (first_) {
      for (size_t i = 0; i < n_; ++i) stack_[i] = stack_[i + 1];
      first_ = 0;
    }
  }
  void closeOpen() {
    if (open_) pen_.closePath();
    open_ = false;
  }
  void moveTo(double dx, double dy) {
    closeOpen();
    x_ += dx, y_ += dy;
    pen_.moveTo({x_, y_});
    open_ = true;
    n_ = 0;
  }
  void ensureOpen() {
    if (!open_) {
      pen_.moveTo({x_, y_});
      open_ = true;
    }
  }
  void lineTo(double dx, double dy) {
    ensureOpen();
    x_ += dx, y_ += dy;
    pen_.lineTo({x_, y_});
  }
  void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    ensureOpen();
    Point c1{x_ + dx1, y_ + dy1};
    Point c2{c1.x + dx2, c1.y + dy2};
    Point p{c2.x + dx3, c2.y + dy3};
    x_ = p.x, y_ = p.y;
    pen_.curveTo(c1, c2, p);
  }

  bool escaped(uint8_t op) {
    auto needN = [&](size_t k) { return n_ >= k ? true : few("an arithmetic operator"); };
    switch (op) {
      case 35:  // flex
        if (n_ < 13) return few("flex");
        curve(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
        curve(arg(6), arg(7), arg(8), arg(9), arg(10), arg(11));
        n_ = 0;
        return true;
      case 34: {  // hflex
        if (n_ < 7) return few("hflex");
        double dy2 = arg(2);
        curve(arg(0), 0, arg(1), dy2, arg(3), 0);
        curve(arg(4), 0, arg(5), -dy2, arg(6), 0);
        n_ = 0;
        return true;
      }
      case 36: {  // hflex1
        if (n_ < 9) return few("hflex1");
        double dy1 = arg(1), dy2 = arg(3), dy5 = arg(7);
        curve(arg(0), dy1, arg(2), dy2, arg(4), 0);
        curve(arg(5), 0, arg(6), dy5, arg(8), -(dy1 + dy2 + dy5));
        n_ = 0;
        return true;
      }
      case 37: {  // flex1
        if (n_ < 11) return few("flex1");
        double dx = 0, dy = 0;
        for (int i = 0; i < 10; i += 2) dx += arg(size_t(i)), dy += arg(size_t(i) + 1);
        double d6 = arg(10);
        double dx6 = std::fabs(dx) > std::fabs(dy) ? d6 : -dx;
        double dy6 = std::fabs(dx) > std::fabs(dy) ? -dy : d6;
        curve(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
        curve(arg(6), arg(7), arg(8), arg(9), dx6, dy6);
        n_ = 0;
        return true;
      }
      case 3: case 4: case 10: case 11: case 12: case 15: case 24: {  // and or add sub div eq mul
        if (!needN(2)) return false;
        double b = stack_[--n_], a = stack_[--n_], v = 0;
        switch (op) {
          case 3: v = (a != 0 && b != 0); break;
          case 4: v = (a != 0 || b != 0); break;
          case 10: v = a + b; break;
          case 11: v = a - b; break;
          case 12: v = b == 0 ? 0 : a / b; break;
          case 15: v = a == b; break;
          case 24: v = a * b; break;
        }
        return push(v);
      }
      case 5: case 9: case 14: case 26: {  // not abs neg sqrt
        if (!needN(1)) return false;
        double& a = stack_[n_ - 1];
        a = op == 5 ? (a == 0) : op == 9 ? std::fabs(a) : op == 14 ? -a : std::sqrt(std::fabs(a));
        return true;
      }
      case 18:  // drop
        if (!needN(1)) return false;
        --n_;
        return true;
      case 27:  // dup
        if (!needN(1)) return false;
        return push(stack_[n_ - 1]);
      case 28:  // exch
        if (!needN(2)) return false;
        std::swap(stack_[n_ - 1], stack_[n_ - 2]);
        return true;
      case 22: {  // ifelse
        if (!needN(4)) return false;
        double v2 = stack_[--n_], v1 = stack_[--n_], s2 = stack_[--n_], s1 = stack_[--n_];
        return push(v1 <= v2 ? s1 : s2);
      }
      case 29: {  // index
        if (!needN(1)) return false;
        long i = long(stack_[--n_]);
        if (i < 0) i = 0;
        if (size_t(i) >= n_) return bad(QStringLiteral("index reaches below the stack"));
        return push(stack_[n_ - 1 - size_t(i)]);
      }
      case 30: {  // roll
        if (!needN(2)) return false;
        long j = long(stack_[--n_]);
        long count = long(stack_[--n_]);
        if (count < 0 || size_t(count) > n_) return bad(QStringLiteral("roll reaches below the stack"));
        if (count > 0) {
          double* base = stack_ + n_ - size_t(count);
          long shift = ((j % count) + count) % count;
          std::rotate(base, base + (count - shift) % count, base + count);
        }
        return true;
      }
      case 20: {  // put
        if (!needN(2)) return false;
        long i = long(stack_[--n_]);
        double v = stack_[--n_];
        if (i >= 0 && i < 32) transient_[i] = v;
        return true;
      }
      case 21: {  // get
        if (!needN(1)) return false;
        long i = long(stack_[n_ - 1]);
        stack_[n_ - 1] = (i >= 0 && i < 32) ? transient_[i] : 0;
        return true;
      }
      case 23:  // random: a fixed value keeps drawing repeatable
        return push(0.5);
      default:
        return bad(QStringLiteral("it uses the reserved operator 12 %1").arg(op));
    }
  }

  Pen& pen_;
  const CFFIndex& global_;
  const CFFIndex& local_;
  platform::Error* error_;
  int glyphID_;
  double stack_[kMaxStack] = {};
  double transient_[32] = {};
  size_t n_ = 0, first_ = 0;
  long stems_ = 0;
  long operations_ = 0;
  bool widthSeen_ = false, open_ = false, ended_ = false;
  double x_ = 0, y_ = 0;
};
}  // namespace

bool table_C_F_F_::drawGlyph(int glyphID, Pen& pen, platform::Error* error) const {
  if (glyphID < 0 || size_t(glyphID) >= charStrings_.size())
    return fail(error, kErrorBadGlyph, QStringLiteral("Table 'CFF ': no glyph %1").arg(glyphID));
  const CFFDict& top = *fontSet_.topDicts_.front();
  static const CFFIndex empty;
  const CFFIndex* local = &empty;
  if (cid_) {
    size_t fd = size_t(glyphID) < fdSelect_.size() ? fdSelect_[size_t(glyphID)] : 0;
    if (fd >= top.fdArray_.size())
      return fail(error, kErrorBadGlyph, QStringLiteral("Table 'CFF ': glyph %1 selects font dictionary %2, which does not exist").arg(glyphID).arg(fd));
    if (const CFFDict* p = top.fdArray_[fd]->private_.get()) local = &p->subrs_;
  } else if (top.private_) {
    local = &top.private_->subrs_;
  }
  auto runner = std::make_unique<T2Runner>(pen, globalSubrs_, *local, error, glyphID);
  if (!runner->run(charStrings_.items[size_t(glyphID)], 0)) return false;
  return runner->finish();
}

FONTTOOLS_REGISTER_TABLE("CFF ", table_C_F_F_);

}  // namespace fonttools
