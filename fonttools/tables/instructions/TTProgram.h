#pragma once
// TrueType instructions: the bytecode and its text form. The text has one instruction per line,
// "MNEMONIC[bits]" with the opcode's flag bits in binary or "MNEMONIC[ ]"; each push is
// "PUSHB[ ]  /* n values pushed */" (or NPUSHB, PUSHW, NPUSHW) followed by its values, one per
// line. Bytes that are no instruction read "INSTRnnn[ ]" (decimal opcode).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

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

 private:
  std::vector<uint8_t> bytecode_;
};

}  // namespace fonttools
