// The TrueType assembler: the loose text the instruction compiler and stored programs use, checked
// against fontTools' ttProgram on the same programs.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>

#include "TestSupport.h"
#include "fonttools/tables/instructions/TTProgram.h"

namespace fonttools::test {
namespace {

std::vector<uint8_t> assembled(const QString& text) {
  std::vector<uint8_t> out;
  platform::Error e;
  EXPECT_TRUE(TTProgram::assemble(text, out, &e)) << text.toStdString() << ": " << e.localizedDescription().toStdString();
  return out;
}

QString hex(const std::vector<uint8_t>& b) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex());
}

// fontTools' answers (see tt_program.py) for strict texts and for bytecodes.
QJsonObject fontTools(const QStringList& texts, const QStringList& bytecodes) {
  QTemporaryDir dir;
  QFile f(dir.filePath("programs.json"));
  f.open(QIODevice::WriteOnly);
  f.write(QJsonDocument(QJsonObject{{"texts", QJsonArray::fromStringList(texts)}, {"bytecodes", QJsonArray::fromStringList(bytecodes)}}).toJson());
  f.close();
  ProcessResult r = python(QStringLiteral("tt_program.py"), {f.fileName()});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QJsonDocument::fromJson(r.out).object();
}

TEST(Assembler, PushesChooseTheirEncoding) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {"PUSHB[ ]\n1 2", "b10102"},
      {"\tPUSHB[]\n\t300\n", "b8012c"},                 // a byte push of a word value
      {"\tPUSHB[]\n\t-1\n", "b8ffff"},                  // negative: a word
      {"\tPUSHW[]\n\t192\n", "b0c0"},                   // a word push of a byte value
      {"\tPUSHB[]\n\t57344\n", "b8e000"},               // 2.14 numbers above 32767 keep their bits
      {"PUSHB[ ]\n1\n2\n3 4\n5 6 7 8\n9", "40090102030405060708 09"},  // more than eight: NPUSHB
      {"PUSHB[ ]\n1 300 2", "b001b8012cb002"},          // runs of bytes and words
      {"SRP0[ ]\n5\nCALL[ ]", "10b0052b"},              // numbers after an instruction are pushed
      {"PUSHB[]\n9\nSDB", "b0095e"},                    // SDB without brackets
      {"\t\t PUSHB[ ]  /* 1 value pushed */\n\t\t 9  /* Store */ \n\t\t MIAP[0]\n", "b0093e"},
      {"/* a comment\n over lines */\nIUP[1]", "31"},
      {"MIRP[01101]\nMDRP[00001]\nSVTCA[1]\nMDAP[]", "edc1012e"},
      {"INSTR40[ ]", "28"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hex(assembled(QString::fromLatin1(c.text))), QString::fromLatin1(c.bytes).remove(u' '));
  }
  // 300 values: NPUSHB holds at most 255.
  QString many = QStringLiteral("PUSHB[ ]\n");
  for (int i = 0; i < 300; ++i) many += QString::number(i % 256) + u' ';
  const std::vector<uint8_t> code = assembled(many);
  ASSERT_EQ(code.size(), size_t(2 + 255 + 2 + 45));
  EXPECT_EQ(code[0], 0x40);
  EXPECT_EQ(code[1], 255);
  EXPECT_EQ(code[257], 0x40);
  EXPECT_EQ(code[258], 45);
}

TEST(Assembler, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* words;
  };
  const Case cases[] = {
      {"SVTCA[0]\nFROB[ ]", 2, "FROB"},
      {"PUSHB[ ]\n1\nMIRP[2]", 3, "MIRP"},
      {"RTG[1]", 1, "RTG"},
      {"PUSHB[ ]\n70000", 2, "70000"},
      {"PUSHB[ ]\n1 x", 2, "x"},
      {"PUSHB[ ]\n0\nFDEF[ ]\nIF[ ]\nENDF[ ]", 5, "ENDF"},
      {"PUSHB[ ]\n0\nFDEF[ ]\nRTG[ ]", 3, "FDEF without ENDF"},
      {"IF[ ]\nELSE[ ]", 1, "IF without EIF"},
      {"EIF[ ]", 1, "EIF"},
      {"ELSE[ ]", 1, "ELSE"},
      {"FDEF[ ]\nFDEF[ ]", 2, "definition"},
      {"RTG[ ] /* open", 1, "comment"},
      {"MDAP[1", 1, "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TTProgram p;
    p.setBytecode({1, 2, 3});
    platform::Error e;
    EXPECT_FALSE(p.setAssembly(QString::fromLatin1(c.text), &e));
    EXPECT_TRUE(p.bytecode().empty());
    EXPECT_TRUE(e.localizedDescription().startsWith(QStringLiteral("Line %1:").arg(c.line))) << e.localizedDescription().toStdString();
    EXPECT_TRUE(e.localizedDescription().contains(QLatin1String(c.words))) << e.localizedDescription().toStdString();
  }
}

// A fragment is as long alone as inside a program: the stem deltas jump over themselves by it.
TEST(Assembler, FragmentsKeepTheirLength) {
  const QString deltas = QStringLiteral("\tPUSHB[]\n\t63\n\t5\n\t1\n\tDELTAC1[]\n\tPUSHB[]\n\t9\n\tSDB\n");
  const size_t alone = assembled(deltas).size();
  const QString frame = QStringLiteral("PUSHB[ ]\t/* 3 values pushed */\n%1 64 1 /* Number of bytes to jump over */\nRCVT[ ]\nEQ[ ]\nJROF[ ]\n%2\n\tPUSHB[ ]\n\t13\n\tSMD[]\n")
                            .arg(alone + 1)
                            .arg(deltas);
  const std::vector<uint8_t> whole = assembled(frame);
  // PUSHB 3 values (4 bytes), RCVT, EQ, JROF: the fragment starts at 7 and the jump lands after it.
  ASSERT_GT(whole.size(), 7 + alone);
  EXPECT_EQ(std::vector<uint8_t>(whole.begin() + 7, whole.begin() + 7 + long(alone)), assembled(deltas));
  EXPECT_EQ(whole[7 + alone], 0xB0);  // the next push starts right after
}

TEST(Assembler, DisassemblyAssemblesToTheSameBytes) {
  std::mt19937 random(102);
  std::uniform_int_distribution<int> kind(0, 9), value(-40000, 70000), small(0, 255), op(0, 255);
  for (int round = 0; round < 200; ++round) {
    QString text;
    for (int i = 0; i < 30; ++i) {
      const int k = kind(random);
      if (k < 3) {
        text += QStringLiteral("PUSHB[]\n");
        for (int n = 0; n < 1 + small(random) % 12; ++n)
          text += QString::number(k == 0 ? small(random) : std::clamp(value(random), -32768, 65535)) + u' ';
        text += u'\n';
      } else {
        int o = op(random);
        if (o == 0x40 || o == 0x41 || (o >= 0xB0 && o <= 0xBF) || o == 0x58 || o == 0x59 || o == 0x1B || o == 0x2C ||
            o == 0x2D || o == 0x89)
          o = 0x20;
        text += TTProgram::disassemble(std::vector<uint8_t>{uint8_t(o)}.data(), 1) + u'\n';
      }
    }
    const std::vector<uint8_t> first = assembled(text);
    const std::vector<uint8_t> second = assembled(TTProgram::disassemble(first.data(), first.size()));
    ASSERT_EQ(hex(first), hex(second)) << text.toStdString();
  }
}

// fontTools reads our bytecode as the instructions and values of the loose text; each loose text
// has a strict twin that fontTools' own assembler takes.
TEST(Assembler, FontToolsReadsWhatTheTextSays) {
  QString many = QStringLiteral("PUSHB[ ]\n"), manyStrict = QStringLiteral("NPUSHB[ ]\n");
  for (int i = 0; i < 40; ++i) many += QString::number(i * 6) + u'\n', manyStrict += QString::number(i * 6) + u' ';
  many += QStringLiteral("CLEAR[ ]\n");
  manyStrict += QStringLiteral("\nCLEAR[ ]");
  const std::vector<std::pair<QString, QString>> pairs = {
      {"\tPUSHB[ ] /* 5 values pushed */\n\t1 4 6 2\n\tPUSHW[ ] /* 1 value pushed */\n\t200\n\tPUSHB[ ] /* 2 values pushed */\n"
       "\t3 17\n\tWS[ ]\t /* WriteStore */\n\tWS[ ]\t /* WriteStore */\n\tWS[ ]\t /* WriteStore */\n\tCALL[ ]\t /* CallFunction */\n",
       "NPUSHB[ ]\n1 4 6 2 200 3 17\nWS[ ]\nWS[ ]\nWS[ ]\nCALL[ ]"},
      {"\tSVTCA[0]  /* SetFreedomAndProjectionVectorToAxis */\n\tPUSHB[]\n\t3407\n\t16025\n\tSFVFS[] /* Set Freedom Vector From Stack */\n",
       "SVTCA[0]\nPUSHW[ ]\n3407 16025\nSFVFS[ ]"},
      {"\tPUSHB[]\n\t57344\n\t-1\n\t5\n\tSRP0[]\n", "PUSHW[ ]\n-8192 -1\nPUSHB[ ]\n5\nSRP0[ ]"},
      {"\tMDAP[1]\n\t4 7 12\n\tWS[ ]\t /* WriteStore */\n\tCALL[ ]\t /* CallFunction */\n", "MDAP[1]\nPUSHB[ ]\n4 7 12\nWS[ ]\nCALL[ ]"},
      {"\tPUSHB[]\n\t7\n\tSDB\n\tPUSHB[]\n\t0\n\t3\n\t1\n\tDELTAP1[]\n", "PUSHB[ ]\n7\nSDB[ ]\nPUSHB[ ]\n0 3 1\nDELTAP1[ ]"},
      {"\tPUSHB[]\n\t1\n\t2 3\n\t4\n\tMIRP[01101]\t/* Move Indirect Relative Point */\n", "PUSHB[ ]\n1 2 3 4\nMIRP[01101]"},
      {"PUSHB[ ]\n0\nFDEF[ ]\nPUSHB[ ]\n7\nRS[ ]\nMDAP[1]\nRTG[ ]\nENDF[ ]\n",
       "PUSHB[ ]\n0\nFDEF[ ]\nPUSHB[ ]\n7\nRS[ ]\nMDAP[1]\nRTG[ ]\nENDF[ ]"},
      {"PUSHB[ ]\n1\nIF[ ]\nRTG[ ]\nELSE[ ]\nRDTG[ ]\nEIF[ ]\nPUSHW[ ]\n-256\nDIV[ ]\nPUSHB[ ]\n9 64 1\nRCVT[ ]\nEQ[ ]\nJROF[ ]\n",
       "PUSHB[ ]\n1\nIF[ ]\nRTG[ ]\nELSE[ ]\nRDTG[ ]\nEIF[ ]\nPUSHW[ ]\n-256\nDIV[ ]\nPUSHB[ ]\n9 64 1\nRCVT[ ]\nEQ[ ]\nJROF[ ]"},
      {many, manyStrict},
  };
  QStringList strict, ours;
  for (const auto& [loose, twin] : pairs) {
    strict << twin;
    ours << hex(assembled(loose));
  }
  // Every instruction by itself, as fontTools names it.
  QStringList singles;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x40 || b == 0x41 || (b >= 0xB0 && b <= 0xBF)) continue;
    singles << QString::fromLatin1(QByteArray(1, char(b)).toHex());
  }
  const QJsonObject answer = fontTools(strict, ours + singles);
  const QJsonArray texts = answer["texts"].toArray(), codes = answer["bytecodes"].toArray();
  ASSERT_EQ(texts.size(), qsizetype(pairs.size()));
  ASSERT_EQ(codes.size(), qsizetype(pairs.size() + singles.size()));
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].first.toStdString());
    EXPECT_EQ(codes[qsizetype(i)].toArray(), texts[qsizetype(i)].toObject()["instructions"].toArray());
  }
  // fontTools' disassembly of each instruction assembles back to its byte (the ones that open or
  // close a block inside a block of their kind).
  const QMap<QString, std::pair<QString, QString>> blocks = {
      {"1b", {"IF[ ]", "EIF[ ]"}}, {"2c", {"", "ENDF[ ]"}}, {"89", {"", "ENDF[ ]"}},
      {"2d", {"FDEF[ ]", ""}},     {"58", {"", "EIF[ ]"}},  {"59", {"IF[ ]", ""}}};
  for (qsizetype i = 0; i < singles.size(); ++i) {
    const QJsonArray ins = codes[qsizetype(pairs.size()) + i].toArray();
    ASSERT_EQ(ins.size(), 1);
    const QString line = ins[0].toArray()[0].toString();
    const auto [before, after] = blocks.value(singles[i]);
    const QString code = hex(assembled(before + u'\n' + line + u'\n' + after));
    EXPECT_EQ(code.mid(before.isEmpty() ? 0 : 2, 2), singles[i]) << line.toStdString();
  }
}

}  // namespace
}  // namespace fonttools::test
