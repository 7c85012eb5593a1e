// Every font of Debian's DejaVu, Cantarell and a sample of Noto opens, and what we read agrees
// with fontTools field by field and outline point by point.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "OurDump.h"

using namespace fonttools;
using namespace fonttools::test;

namespace {

std::vector<std::string> debianFontList() {
  std::vector<std::string> out;
  for (const auto& f : debianFonts()) out.push_back(f.toStdString());
  return out;
}

void expectAgreement(const QString& path, int face = 0) {
  platform::Error error;
  auto font = TTFont::initWithPath(path, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  if (face) ASSERT_TRUE(font->setFontIndex(face, &error)) << error.toString().toStdString();
  ProcessResult ref = python(QStringLiteral("dump_fonttools.py"), {path, QString::number(face)});
  ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
  QJsonObject theirs = QJsonDocument::fromJson(ref.out).object();
  QStringList problems;
  QJsonObject ours = dumpOurs(*font, true, problems);
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  QStringList diffs;
  compareJson(ours, theirs, QStringLiteral("font"), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
}

class DebianFontAgreement : public ::testing::TestWithParam<std::string> {};

TEST_P(DebianFontAgreement, TablesAndOutlinesMatchFontTools) { expectAgreement(QString::fromStdString(GetParam())); }

std::string fontTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = QFileInfo(QString::fromStdString(info.param)).completeBaseName().toStdString();
  for (char& c : s)
    if (!isalnum(uchar(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Debian, DebianFontAgreement, ::testing::ValuesIn(debianFontList()), fontTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DebianFontAgreement);

}  // namespace
