// The TrueType disassembler: its text form, pushes cut short, unknown opcodes, and every
// opcode against fontTools' reading.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "fonttools/tables/instructions/TTProgram.h"

using namespace fonttools;
using namespace fonttools::test;

namespace {

TEST(Disassembler, TextForm) {
  struct Case {
    std::vector<uint8_t> code;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x00, 0x01}, "SVTCA[0]\nSVTCA[1]"},
      {{0xB1, 1, 2}, "PUSHB[ ]\t/* 2 values pushed */\n1\n2"},
      {{0xB8, 0xFF, 0x38}, "PUSHW[ ]\t/* 1 value pushed */\n-200"},
      {{0x40, 2, 255, 0, 0x2B}, "NPUSHB[ ]\t/* 2 values pushed */\n255\n0\nCALL[ ]"},
      {{0x41, 1, 0x80, 0x00}, "NPUSHW[ ]\t/* 1 value pushed */\n-32768"},
      {{0xCD, 0xE0, 0x6A}, "MDRP[01101]\nMIRP[00000]\nROUND[10]"},
      {{0x7B, 0x91}, "INSTR123[ ]\nGETVARIATION[ ]"},
      // Code that ends inside a push lists the values that are there.
      {{0x40, 5, 1, 2}, "NPUSHB[ ]\t/* 2 values pushed */\n1\n2"},
      {{0xB9, 0x01}, "PUSHW[ ]\t/* 0 values pushed */"},
      {{0x41}, "NPUSHW[ ]\t/* 0 values pushed */"},
  };
  for (const auto& c : cases) EXPECT_EQ(TTProgram(c.code).assembly(), QString::fromLatin1(c.text));
}

TEST(Disassembler, EveryOpcodeReadsAsFontToolsReadsIt) {
  // Each opcode followed by enough bytes for the longest push it could start.
  std::vector<uint8_t> code;
  for (int op = 0; op < 256; ++op) {
    code.push_back(uint8_t(op));
    if (op == 0x40 || op == 0x41) code.push_back(1);
    if (op == 0x40 || (op >= 0xB0 && op <= 0xB7)) code.insert(code.end(), size_t(op == 0x40 ? 1 : op - 0xAF), 7);
    if (op == 0x41 || op >= 0xB8 && op <= 0xBF) code.insert(code.end(), size_t(op == 0x41 ? 2 : 2 * (op - 0xB7)), 0xF0);
  }
  QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(code.data()), qsizetype(code.size())).toHex());
  const QString script = QStringLiteral(
      "import sys\n"
      "from fontTools.ttLib.tables.ttProgram import Program\n"
      "p = Program(); p.fromBytecode(bytes.fromhex(sys.argv[1]))\n"
      "print('\\n'.join(p.getAssembly()))\n");
  ProcessResult r = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, hex});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QJsonArray theirs = normalizedAssembly(QString::fromUtf8(r.out).split(QLatin1Char('\n')));
  QJsonArray ours = normalizedAssembly(TTProgram(code).assembly().split(QLatin1Char('\n')));
  QStringList diffs;
  compareJson(ours, theirs, QStringLiteral("assembly"), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
