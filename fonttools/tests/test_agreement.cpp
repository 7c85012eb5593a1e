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
