// Numbers in stored text read and write with "." whatever the user's locale.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cstdlib>

#include "platform/CNumbers.h"
#include "platform/PropertyList.h"
#include "tests/support/CommaLocale.h"

namespace cnum = platform::cnum;

// The second test run sets LC_ALL to a comma-decimal locale: the guard makes sure it took hold,
// so that run cannot pass by running in the C locale after all.
TEST(CommaLocale, IsInEffectWhenTheRunAsksForIt) {
  if (qEnvironmentVariable("MORVANE_EXPECT_COMMA_LOCALE") != QLatin1String("1"))
    GTEST_SKIP() << "this run uses the C locale";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(std::strtod("1.5", nullptr), 1.0);  // the hazard is live here
  EXPECT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
}

TEST(CNumbers, ReadAndWriteWithAPointUnderACommaLocale) {
  morvane_test::CommaLocale comma;
  if (!comma.valid()) GTEST_SKIP() << "no comma-decimal locale can be made here";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", 100.5);
  ASSERT_STREQ(buffer, "100,50");  // what the plain C library does now

  struct Case {
    const char* text;
    double value;
    int consumed;
  };
  const Case cases[] = {
      {"100.50", 100.5, 6}, {"-97.5 176", -97.5, 5}, {"  1e3x", 1000, 5}, {"+.25", 0.25, 4}, {"100,5", 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char* end = nullptr;
    EXPECT_EQ(cnum::strtod(c.text, &end), c.value);
    EXPECT_EQ(end - c.text, c.consumed);
    EXPECT_EQ(double(cnum::strtof(c.text, nullptr)), double(float(c.value)));
  }
  cnum::snprintf(buffer, sizeof buffer, "%.2f %g", 100.5, -0.25);
  EXPECT_STREQ(buffer, "100.50 -0.25");
  float a = 0, b = 0;
  EXPECT_EQ(cnum::sscanf("{12.5, -3.25}", "{%f, %f}", &a, &b), 2);
  EXPECT_EQ(a, 12.5f);
  EXPECT_EQ(b, -3.25f);
  // The scope ends with the call: the thread's locale is the comma one again.
  std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
  EXPECT_STREQ(buffer, "0,5");

  // Property lists in every form keep their reals.
  const QVariantMap value{{"r", 100.5}, {"n", -0.125}};
  for (auto format : {platform::PropertyList::Format::XML, platform::PropertyList::Format::Binary}) {
    const QByteArray bytes = platform::PropertyList::write(value, format);
    EXPECT_EQ(platform::PropertyList::read(bytes), QVariant(value));
  }
  EXPECT_TRUE(platform::PropertyList::write(value, platform::PropertyList::Format::XML).contains("<real>100.5</real>"));
}
