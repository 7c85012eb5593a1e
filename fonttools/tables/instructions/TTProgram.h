#pragma once
// TrueType instructions: the bytecode and its text form. The text has one instruction per line,
// "MNEMONIC[bits]" with the opcode's flag bits in binary or "MNEMONIC[ ]"; each push is
// "PUSHB[ ]  /* n values pushed */" (or NPUSHB, PUSHW, NPUSHW) followed by its values, one per
// line. Bytes that are no instruction read "INSTRnnn[ ]" (decimal opcode).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace platform {
class Error;
}

namespace fonttools {

class TTProgram {
 public:
  TTProgram() = default;
  explicit TTProgram(std::vector<uint8_t> bytecode) : bytecode_(std::move(bytecode)) {}
  const std::vector<uint8_t>& bytecode() const { return bytecode_; }
  void setBytecode(std::vector<uint8_t> b) { bytecode_ = std::move(b); }
  bool isEmpty() const { return bytecode_.empty(); }
  // The text form, lines joined with "\n" (empty for no instructions). A push cut short by the
  // end of the code lists the values that are there.
  QString assembly() const;
  // `complete` (when given) tells whether every push found all its values in the code.
  static QString disassemble(const uint8_t* code, size_t size, bool* complete = nullptr);
  // False when a push runs past the end of the code: the program is damaged, and its text would
  // be another, valid program.
  bool isComplete() const;

  // Assembles instruction text into the bytecode. The text has one instruction per line
  // (leading blanks allowed): a mnemonic with its flag bits in brackets ("MIRP[01101]", "SRP0[]",
  // "SRP0[ ]"), or bare ("SDB"); comments in /* */ anywhere. Numbers, several to a line, are
  // pushed: after a push instruction (PUSHB, PUSHW, NPUSHB, NPUSHW: the assembler picks the
  // encoding by the values, so the mnemonic only opens the push) and up to the next instruction,
  // and also bare after any other instruction. Consecutive numbers are pushed together, and their
  // encoding depends on them alone, so a fragment has the same length alone as in a program.
  // Values run from -32768 to 65535 (65535 and below push the same 16 bits as their negative
  // counterparts). IF/ELSE/EIF and FDEF/IDEF/ENDF must balance. On failure the bytecode is left
  // empty and the error names the line.
  bool setAssembly(const QString& text, platform::Error* error = nullptr);
  static bool assemble(const QString& text, std::vector<uint8_t>& out, platform::Error* error = nullptr);

 private:
  std::vector<uint8_t> bytecode_;
};

}  // namespace fonttools
