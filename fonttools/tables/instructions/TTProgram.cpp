#include "fonttools/tables/instructions/TTProgram.h"

#include <QHash>
#include <QRegularExpression>

#include "fonttools/sfnt/Errors.h"

namespace fonttools {

namespace {
struct Opcode {
  const char* mnemonic;
  uint8_t first;  // first opcode of the family
  uint8_t bits;   // flag bits carried in the opcode
};

// Every instruction family but the pushes, by first opcode.
constexpr Opcode kOpcodes[] = {
    {"SVTCA", 0x00, 1}, {"SPVTCA", 0x02, 1}, {"SFVTCA", 0x04, 1}, {"SPVTL", 0x06, 1}, {"SFVTL", 0x08, 1},
    {"SPVFS", 0x0A, 0}, {"SFVFS", 0x0B, 0}, {"GPV", 0x0C, 0}, {"GFV", 0x0D, 0}, {"SFVTPV", 0x0E, 0},
    {"ISECT", 0x0F, 0}, {"SRP0", 0x10, 0}, {"SRP1", 0x11, 0}, {"SRP2", 0x12, 0}, {"SZP0", 0x13, 0},
    {"SZP1", 0x14, 0}, {"SZP2", 0x15, 0}, {"SZPS", 0x16, 0}, {"SLOOP", 0x17, 0}, {"RTG", 0x18, 0},
    {"RTHG", 0x19, 0}, {"SMD", 0x1A, 0}, {"ELSE", 0x1B, 0}, {"JMPR", 0x1C, 0}, {"SCVTCI", 0x1D, 0},
    {"SSWCI", 0x1E, 0}, {"SSW", 0x1F, 0}, {"DUP", 0x20, 0}, {"POP", 0x21, 0}, {"CLEAR", 0x22, 0},
    {"SWAP", 0x23, 0}, {"DEPTH", 0x24, 0}, {"CINDEX", 0x25, 0}, {"MINDEX", 0x26, 0}, {"ALIGNPTS", 0x27, 0},
    {"UTP", 0x29, 0}, {"LOOPCALL", 0x2A, 0}, {"CALL", 0x2B, 0}, {"FDEF", 0x2C, 0}, {"ENDF", 0x2D, 0},
    {"MDAP", 0x2E, 1}, {"IUP", 0x30, 1}, {"SHP", 0x32, 1}, {"SHC", 0x34, 1}, {"SHZ", 0x36, 1},
    {"SHPIX", 0x38, 0}, {"IP", 0x39, 0}, {"MSIRP", 0x3A, 1}, {"ALIGNRP", 0x3C, 0}, {"RTDG", 0x3D, 0},
    {"MIAP", 0x3E, 1}, {"WS", 0x42, 0}, {"RS", 0x43, 0}, {"WCVTP", 0x44, 0}, {"RCVT", 0x45, 0},
    {"GC", 0x46, 1}, {"SCFS", 0x48, 0}, {"MD", 0x49, 1}, {"MPPEM", 0x4B, 0}, {"MPS", 0x4C, 0},
    {"FLIPON", 0x4D, 0}, {"FLIPOFF", 0x4E, 0}, {"DEBUG", 0x4F, 0}, {"LT", 0x50, 0}, {"LTEQ", 0x51, 0},
    {"GT", 0x52, 0}, {"GTEQ", 0x53, 0}, {"EQ", 0x54, 0}, {"NEQ", 0x55, 0}, {"ODD", 0x56, 0},
    {"EVEN", 0x57, 0}, {"IF", 0x58, 0}, {"EIF", 0x59, 0}, {"AND", 0x5A, 0}, {"OR", 0x5B, 0},
    {"NOT", 0x5C, 0}, {"DELTAP1", 0x5D, 0}, {"SDB", 0x5E, 0}, {"SDS", 0x5F, 0}, {"ADD", 0x60, 0},
    {"SUB", 0x61, 0}, {"DIV", 0x62, 0}, {"MUL", 0x63, 0}, {"ABS", 0x64, 0}, {"NEG", 0x65, 0},
    {"FLOOR", 0x66, 0}, {"CEILING", 0x67, 0}, {"ROUND", 0x68, 2}, {"NROUND", 0x6C, 2}, {"WCVTF", 0x70, 0},
    {"DELTAP2", 0x71, 0}, {"DELTAP3", 0x72, 0}, {"DELTAC1", 0x73, 0}, {"DELTAC2", 0x74, 0},
    {"DELTAC3", 0x75, 0}, {"SROUND", 0x76, 0}, {"S45ROUND", 0x77, 0}, {"JROT", 0x78, 0}, {"JROF", 0x79, 0},
    {"ROFF", 0x7A, 0}, {"RUTG", 0x7C, 0}, {"RDTG", 0x7D, 0}, {"SANGW", 0x7E, 0}, {"AA", 0x7F, 0},
    {"FLIPPT", 0x80, 0}, {"FLIPRGON", 0x81, 0}, {"FLIPRGOFF", 0x82, 0}, {"SCANCTRL", 0x85, 0},
    {"SDPVTL", 0x86, 1}, {"GETINFO", 0x88, 0}, {"IDEF", 0x89, 0}, {"ROLL", 0x8A, 0}, {"MAX", 0x8B, 0},
    {"MIN", 0x8C, 0}, {"SCANTYPE", 0x8D, 0}, {"INSTCTRL", 0x8E, 0}, {"GETVARIATION", 0x91, 0},
    {"MDRP", 0xC0, 5}, {"MIRP", 0xE0, 5},
};

struct Table {
  const Opcode* byOpcode[256] = {};
  Table() {
    for (const auto& op : kOpcodes)
      for (int i = 0; i < (1 << op.bits); ++i) byOpcode[op.first + i] = &op;
  }
};

void appendBits(QString& out, unsigned value, int bits) {
  for (int b = bits - 1; b >= 0; --b) out.append(QChar((value >> b) & 1 ? '1' : '0'));
}
}  // namespace

QString TTProgram::assembly() const { return disassemble(bytecode_.data(), bytecode_.size()); }

bool TTProgram::isComplete() const {
  bool complete = true;
  disassemble(bytecode_.data(), bytecode_.size(), &complete);
  return complete;
}

QString TTProgram::disassemble(const uint8_t* code, size_t size, bool* complete) {
  static const Table table;
  if (complete) *complete = true;
  QString out;
  out.reserve(qsizetype(size * 6));
  auto line = [&](const QString& s) {
    if (!out.isEmpty()) out.append(QLatin1Char('\n'));
    out.append(s);
  };
  size_t i = 0;
  while (i < size) {
    uint8_t op = code[i];
    bool npushb = op == 0x40, npushw = op == 0x41;
    bool pushb = op >= 0xB0 && op <= 0xB7, pushw = op >= 0xB8 && op <= 0xBF;
    if (npushb || npushw || pushb || pushw) {
      bool words = npushw || pushw;
      const char* name = npushb ? "NPUSHB" : npushw ? "NPUSHW" : pushb ? "PUSHB" : "PUSHW";
      ++i;
      size_t count;
      if (npushb || npushw) {
        if (i >= size && complete) *complete = false;
        count = i < size ? code[i] : 0;
        ++i;
      } else {
        count = size_t(op & 7) + 1;
      }
      QStringList values;
      for (size_t k = 0; k < count; ++k) {
        if (i + (words ? 2 : 1) > size) {
          if (complete) *complete = false;
          i = size;  // the rest of the code belongs to the cut-off push
          break;
        }
        if (words) {
          values.append(QString::number(int16_t(uint16_t(code[i] << 8 | code[i + 1]))));
          i += 2;
        } else {
          values.append(QString::number(code[i]));
          i += 1;
        }
      }
      if (values.size() == 1)
        line(QStringLiteral("%1[ ]\t/* 1 value pushed */").arg(QLatin1String(name)));
      else
        line(QStringLiteral("%1[ ]\t/* %2 values pushed */").arg(QLatin1String(name)).arg(values.size()));
      for (const auto& v : values) line(v);
      continue;
    }
    const Opcode* def = table.byOpcode[op];
    if (!def) {
      line(QStringLiteral("INSTR%1[ ]").arg(op));
    } else if (def->bits) {
      QString s = QLatin1String(def->mnemonic) + QLatin1Char('[');
      appendBits(s, unsigned(op - def->first), def->bits);
      line(s + QLatin1Char(']'));
    } else {
      line(QLatin1String(def->mnemonic) + QLatin1String("[ ]"));
    }
    ++i;
  }
  return out;
}

}  // namespace fonttools

// ---- assembler

namespace fonttools {

namespace {

struct AssemblyTable {
  QHash<QString, const Opcode*> byName;
  AssemblyTable() {
    for (const auto& op : kOpcodes) byName.insert(QLatin1String(op.mnemonic), &op);
  }
};

bool assemblyError(platform::Error* error, int line, const QString& what) {
  return fail(error, kErrorBadAssembly, QStringLiteral("Line %1: %2").arg(line).arg(what));
}

// Encodes the values as pushes: runs of values that fit a byte as byte pushes, the rest as word
// pushes, in chunks of at most 255.
void encodePushes(const std::vector<int32_t>& values, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < values.size()) {
    const bool bytes = values[i] >= 0 && values[i] <= 255;
    size_t j = i;
    while (j < values.size() && j - i < 255 && ((values[j] >= 0 && values[j] <= 255) == bytes)) ++j;
    const size_t n = j - i;
    if (n <= 8) {
      out.push_back(uint8_t((bytes ? 0xB0 : 0xB8) + n - 1));
    } else {
      out.push_back(bytes ? 0x40 : 0x41);
      out.push_back(uint8_t(n));
    }
    for (size_t k = i; k < j; ++k) {
      if (bytes) {
        out.push_back(uint8_t(values[k]));
      } else {
        const uint16_t w = uint16_t(values[k] & 0xFFFF);
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w & 0xFF));
      }
    }
    i = j;
  }
}

// Blanks out comments, keeping line breaks so that line numbers stay. False for an unclosed one.
bool stripComments(QString& text, int* openLine) {
  int line = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') ++line;
    if (text[i] == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
      const int start = line;
      qsizetype j = i + 2;
      while (j + 1 < text.size() && !(text[j] == u'*' && text[j + 1] == u'/')) ++j;
      if (j + 1 >= text.size()) {
        *openLine = start;
        return false;
      }
      for (qsizetype k = i; k <= j + 1; ++k)
        if (text[k] != u'\n') text[k] = u' ';
        else ++line;
      i = j + 1;
    }
  }
  return true;
}

bool isNumberStart(QChar c) { return c.isDigit() || c == u'-' || c == u'+'; }

}  // namespace

bool TTProgram::assemble(const QString& source, std::vector<uint8_t>& out, platform::Error* error) {
  static const AssemblyTable table;
  out.clear();
  QString text = source;
  int openLine = 0;
  if (!stripComments(text, &openLine)) return assemblyError(error, openLine, QStringLiteral("a comment is not closed"));
  text.replace(u'\r', u'\n');
  const QStringList lines = text.split(u'\n');
  std::vector<int32_t> pending;
  enum Block { kIf, kElse, kFunction };
  std::vector<std::pair<Block, int>> blocks;  // open blocks with the line that opened them
  auto flush = [&] {
    encodePushes(pending, out);
    pending.clear();
  };
  auto readNumbers = [&](const QString& rest, int line) -> bool {
    for (const QString& token : rest.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
      bool ok = false;
      const long long v = token.toLongLong(&ok);
      if (!ok) return assemblyError(error, line, QStringLiteral("\u201C%1\u201D is not a number").arg(token));
      if (v < -32768 || v > 65535)
        return assemblyError(error, line, QStringLiteral("%1 cannot be pushed (values run from -32768 to 65535)").arg(token));
      pending.push_back(int32_t(v));
    }
    return true;
  };
  for (qsizetype li = 0; li < lines.size(); ++li) {
    const int line = int(li + 1);
    const QString s = lines[li].trimmed();
    if (s.isEmpty()) continue;
    if (isNumberStart(s[0])) {
      if (!readNumbers(s, line)) return false;
      continue;
    }
    qsizetype k = 0;
    while (k < s.size() && (s[k].isLetterOrNumber() || s[k] == u'_')) ++k;
    const QString name = s.left(k).toUpper();
    QString bitsText, rest = s.mid(k).trimmed();
    if (rest.startsWith(u'[')) {
      const qsizetype close = rest.indexOf(u']');
      if (close < 0) return assemblyError(error, line, QStringLiteral("\u201C[\u201D without \u201C]\u201D"));
      bitsText = rest.mid(1, close - 1);
      bitsText.remove(u' ').remove(u'\t');
      rest = rest.mid(close + 1).trimmed();
    }
    if (name.isEmpty()) return assemblyError(error, line, QStringLiteral("\u201C%1\u201D is no instruction").arg(s));
    if (name == u"PUSHB" || name == u"PUSHW" || name == u"NPUSHB" || name == u"NPUSHW" || name == u"PUSH") {
      if (!bitsText.isEmpty()) return assemblyError(error, line, QStringLiteral("%1 takes no flags").arg(name));
      if (!readNumbers(rest, line)) return false;
      continue;
    }
    int opcode = -1;
    if (name.startsWith(u"INSTR")) {
      // Bytes that are no instruction, as the disassembly names them.
      static const Table known;
      bool ok = false;
      opcode = name.mid(5).toInt(&ok);
      if (!ok || opcode < 0 || opcode > 255 || !bitsText.isEmpty() || known.byOpcode[opcode] || opcode == 0x40 ||
          opcode == 0x41 || (opcode >= 0xB0 && opcode <= 0xBF))
        return assemblyError(error, line, QStringLiteral("\u201C%1\u201D is no instruction").arg(name));
    } else {
      const Opcode* def = table.byName.value(name);
      if (!def) return assemblyError(error, line, QStringLiteral("unknown instruction \u201C%1\u201D").arg(name));
      unsigned bits = 0;
      if (!bitsText.isEmpty()) {
        if (def->bits == 0 || bitsText.size() > def->bits)
          return assemblyError(error, line, QStringLiteral("%1 does not take the flags [%2]").arg(name, bitsText));
        for (QChar c : bitsText) {
          if (c != u'0' && c != u'1')
            return assemblyError(error, line, QStringLiteral("the flags of %1 must be binary digits, not [%2]").arg(name, bitsText));
          bits = bits * 2 + (c == u'1' ? 1 : 0);
        }
      }
      opcode = def->first + int(bits);
    }
    switch (opcode) {
      case 0x58:  // IF
        blocks.push_back({kIf, line});
        break;
      case 0x1B:  // ELSE
        if (blocks.empty() || blocks.back().first != kIf) return assemblyError(error, line, QStringLiteral("ELSE without IF"));
        blocks.back().first = kElse;
        break;
      case 0x59:  // EIF
        if (blocks.empty() || blocks.back().first == kFunction) return assemblyError(error, line, QStringLiteral("EIF without IF"));
        blocks.pop_back();
        break;
      case 0x2C:  // FDEF
      case 0x89:  // IDEF
        if (!blocks.empty()) return assemblyError(error, line, QStringLiteral("a definition inside another definition or an IF"));
        blocks.push_back({kFunction, line});
        break;
      case 0x2D:  // ENDF
        if (blocks.empty() || blocks.back().first != kFunction)
          return assemblyError(error, line, QStringLiteral("ENDF without FDEF, or with an IF still open"));
        blocks.pop_back();
        break;
      default:
        break;
    }
    flush();
    out.push_back(uint8_t(opcode));
    if (!rest.isEmpty() && !readNumbers(rest, line)) return false;
  }
  if (!blocks.empty()) {
    const auto& [kind, line] = blocks.back();
    out.clear();
    return assemblyError(error, line, kind == kFunction ? QStringLiteral("FDEF without ENDF") : QStringLiteral("IF without EIF"));
  }
  flush();
  return true;
}

bool TTProgram::setAssembly(const QString& text, platform::Error* error) {
  std::vector<uint8_t> code;
  const bool ok = assemble(text, code, error);
  bytecode_ = ok ? std::move(code) : std::vector<uint8_t>();
  return ok;
}

}  // namespace fonttools
