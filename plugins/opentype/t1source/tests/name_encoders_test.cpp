// Escaped name forms for the feature file, the menu name database and PostScript strings.
#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <gtest/gtest.h>

using namespace VQNameEncoders;

namespace {

struct Case {
  QString input;
  QString win, macRoman, postScript;  // null: the encoder refuses
};

TEST(NameEncoders, WindowsMacRomanAndPostScriptForms) {
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  const Case cases[] = {
      {"Plain Name", "Plain Name", "Plain Name", "Plain Name"},
      {"a\\b\"c", "a\\005cb\\0022c", "a\\5cb\\22c", "a\\\\b\"c"},
      {"one\r\ntwo\rthree\nfour\tfive", "one\\000Atwo\\000Athree\\000Afour\\0009five",
       "one\\0Atwo\\0Athree\\0Afour\\09five", "onetwothreefourfive"},
      {QString::fromUtf8("caf\u00e9"), "caf\\00E9", "caf\\8E", "caf_"},
      {emoji, "\\D83D\\DE00", "\\5F\\5F", "__"},
      {QString::fromUtf8("Name (c) \u00a9 2024 \u00ae\u2122"), "Name (c) \\00A9 2024 \\00AE\\2122",
       "Name (c) \\A9 2024 \\A8\\AA", "Name \\(c\\) \\(c\\) 2024 \\(R\\)\\(R\\)"},
      {QString("bell") + QChar(7), QString(), QString(), "bell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    EXPECT_EQ(encodeForWin(c.input), c.win);
    EXPECT_EQ(encodeForWin(c.input).isNull(), c.win.isNull());
    EXPECT_EQ(encodeForMac(QVariant(c.input)), c.macRoman);
    EXPECT_EQ(encodeForMac(QVariant(c.input)).isNull(), c.macRoman.isNull());
    EXPECT_EQ(encodeForPostScript(c.input), c.postScript);
  }
  EXPECT_EQ(encodeForWin(QVariant(42)), "42");
  EXPECT_EQ(encodeForMac(QVariant(42)), "42");
}

TEST(NameEncoders, MacFormInAnEncoding) {
  struct {
    QString input;
    int encoding;
    bool lossless;
    QString expected;  // null: refused
  } cases[] = {
      {"AB", 0, true, "\\41\\42"},
      {QString::fromUtf8("\u00e9"), 0, true, "\\8E"},
      {QString::fromUtf8("A\u0416"), 0, true, QString()},  // Cyrillic is not in Mac Roman
      {QString::fromUtf8("A\u0416"), 0, false, "\\41\\5F"},
      {"a\\b", 0, true, QString()},  // a real backslash cannot be told from a substitute
      {"a\\b", 0, false, "\\61\\5F\\62"},
      {QString::fromUtf8("\u0416"), 7, true, "\\86"},
      {QString::fromUtf8("\u65e5"), 1, true, "\\93\\FA"},
      {"", 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toStdString() + " in " + std::to_string(c.encoding));
    QString got = encodeForMac(c.input, c.encoding, c.lossless);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.isNull(), c.expected.isNull());
  }
}

TEST(NameEncoders, Validation) {
  struct {
    QVariant value;
    bool valid;
    const char* description;
  } cases[] = {
      {QVariant(QString("Line\nbreak")), true, nullptr},
      {QVariant(QString::fromUtf8("Zero\u200dJoiner")), false, "There are illegal characters in the \"familyName\" string."},
      {QVariant(QString(QChar(0xFEFF)) + "BOM"), false, "There are illegal characters in the \"familyName\" string."},
      {QVariant(QString()), false, "The \"familyName\" string is empty."},
      {QVariant(), false, "The \"familyName\" string is empty."},
      {QVariant(12), true, nullptr},
  };
  for (auto& c : cases) {
    QVariant v = c.value;
    platform::Error e;
    EXPECT_EQ(validateValue(&v, "familyName", &e), c.valid) << c.value.toString().toStdString();
    if (c.description) {
      EXPECT_EQ(e.code(), 125);
      EXPECT_EQ(e.domain(), "MorvaneErrorDomain");
      EXPECT_EQ(e.localizedDescription(), c.description);
      EXPECT_EQ(e.localizedRecoverySuggestion(), "Please fix this in the Font Info.");
    }
  }
  QVariant number(12);
  validateValue(&number, "x");
  EXPECT_EQ(number.typeId(), QMetaType::QString);  // replaced by its text
}

}  // namespace
