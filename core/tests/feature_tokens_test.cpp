// Tokens in feature code: found on one line only, evaluated from a fixed list of names, and
// refused (with the export) when unknown; and the automatic classes and "cpsp".
#include <gtest/gtest.h>

#include "core/features/VQAutomaticItems.h"
#include "core/features/VQFeatureTokens.h"
#include "core/model/VQModel.h"

TEST(FeatureTokens, SpansStayOnOneLine) {
  struct Case {
    const char* code;
    QStringList tokens;
  };
  // Only the text between the braces is compared, and it is not trimmed, so "{{{ x }}}" gives " x
  // " with both spaces. With six opening braces the leftmost three open the token and the other
  // three become part of it, giving "{{{x". Closing braces that come before an opening form no
  // token.
  const std::vector<Case> cases = {
      {"pos A {{{upm/100}}};", {"upm/100"}},
      {"a {{{x}}} b {{{y}}}", {"x", "y"}},
      {"a {{{x\n}}} b", {}},
      {"{{{ x }}}", {" x "}},
      {"{{{{{{x}}}", {"{{{x"}},
      {"no tokens }}} {{{", {}},
  };
  for (const Case& c : cases) {
    QStringList got;
    for (const auto& s : VQFeatureTokens::tokenSpans(QString::fromUtf8(c.code))) got << s.token;
    EXPECT_EQ(got, c.tokens) << c.code;
  }
}

TEST(FeatureTokens, ValuesComeFromTheInstanceAndTheFont) {
  VQFont font;
  font.setFamilyName("Brisk");
  font.setUnitsPerEm(2048);
  font.setVersionMajor(3);
  // The instance holds class names, not numbers. The cases below expect them as numbers: "Bold"
  // becomes 700 and "Condensed" becomes 3.
  VQInstance inst;
  inst.setName("Bold Italic");
  inst.setValue("weightClass", "Bold");
  inst.setValue("widthClass", "Condensed");
  struct Case {
    const char* code;
    const VQInstance* instance;
    std::optional<QString> out;
  };
  // A null instance is accepted as long as the tokens need only the font; styleName without one
  // gives nullopt. With 2048 units, upm/100 is 20.48 and comes out as the whole number 20, and
  // spaces inside the braces do not matter here. A token broken by a line end is not an error: its
  // text passes through unchanged.
  const std::vector<Case> cases = {
      {"# {{{familyName}}} {{{styleName}}}", &inst, QString("# Brisk Bold Italic")},
      {"{{{weightClass}}}/{{{widthClass}}}", &inst, QString("700/3")},
      {"pos A <{{{ upm/100 }}} 0 0 0>;", nullptr, QString("pos A <20 0 0 0>;")},
      {"{{{unitsPerEm}}} {{{versionMajor}}}.{{{versionMinor}}}", nullptr, QString("2048 3.0")},
      {"{{{styleName}}}", nullptr, std::nullopt},
      {"{{{upm/0}}}", &inst, std::nullopt},
      {"{{{include(/etc/passwd)}}}", &inst, std::nullopt},
      {"a {{{nothing\n}}} b", &inst, QString("a {{{nothing\n}}} b")},
  };
  for (const Case& c : cases) {
    platform::Error e;
    const auto got = VQFeatureTokens::applyTokensToCode(QString::fromUtf8(c.code), c.instance, &font, &e);
    EXPECT_EQ(got, c.out) << c.code;
    // A refusal must also explain itself, so an empty message fails the test.
    if (!c.out) EXPECT_FALSE(e.localizedDescription().isEmpty()) << c.code;
    // The feature writer's entry point answers the same.
    EXPECT_EQ(VQFeature::applyTokensToCode(QString::fromUtf8(c.code), c.instance, &font, nullptr), c.out) << c.code;
  }
}

TEST(AutomaticItems, AllAllLettersAndCapitalSpacing) {
  VQFont font;
  auto glyph = [&](const char* name, const char* category, const char* sub, bool exports = true) {
    VQGlyph* g = font.newGlyphWithName(QString::fromLatin1(name), false);
    g->setCategory(QString::fromLatin1(category));
    g->setSubCategory(QString::fromLatin1(sub));
    g->setExport(exports);
  };
  glyph(".notdef", "Separator", "");
  glyph("A", "Letter", "Uppercase");
  glyph("a", "Letter", "Lowercase");
  glyph("one", "Number", "Decimal Digit");
  // B is an uppercase letter that does not export, so it must be missing from all three results
  // below.
  glyph("B", "Letter", "Uppercase", false);
  VQClass all, letters, other;
  all.setName("All");
  letters.setName("AllLetters");
  other.setName("Mine");
  // The return value tells whether the name is an automatic one. "Mine" is not, so the call
  // answers false for it.
  EXPECT_TRUE(VQUpdateAutomaticItem(all, font));
  EXPECT_EQ(all.code(), "A a one");
  EXPECT_TRUE(VQUpdateAutomaticItem(letters, font));
  EXPECT_EQ(letters.code(), "A a");
  EXPECT_FALSE(VQUpdateAutomaticItem(other, font));
  VQFeature cpsp;
  cpsp.setName("cpsp");
  EXPECT_TRUE(VQUpdateAutomaticItem(cpsp, font));
  // Just the exporting capital is listed. In the value record, 5 shifts the glyph right and 10
  // widens its advance, which puts half of the extra space on each side.
  EXPECT_EQ(cpsp.code(), "pos [A] <5 0 10 0>;");
}
