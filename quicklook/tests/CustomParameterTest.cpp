// Custom parameters: names, typed views, colours, script-localized values and glyph lists.
#include "quicklook/model/VQQLModel.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace ql;

namespace {

TEST(CustomParameter, NamesLoseTheirTypographicQuotes) {
  auto p = VQQLCustomParameter::initWithName(QString::fromUtf8("Don\u2019t \u201Cfix\u201D \u2018x\u2019"), 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name(), QStringLiteral("Don't \"fix\" 'x'"));
  EXPECT_FALSE(VQQLCustomParameter::initWithName(QString(), 1));
  VQQLCustomParameter fresh;
  EXPECT_EQ(fresh.name(), QStringLiteral("New Parameter"));
  EXPECT_EQ(fresh.value().toString(), QStringLiteral("New Value"));
  fresh.setName(QString());
  EXPECT_EQ(fresh.name(), QStringLiteral(""));
}

TEST(CustomParameter, TypedViews) {
  struct {
    QVariant value;
    bool b;
    int i;
    float f;
  } cases[] = {{QStringLiteral("YES"), true, 0, 0},   {QStringLiteral("12.5abc"), true, 12, 12.5f},
               {1, true, 1, 1},                       {QVariant(2.75), true, 2, 2.75f},
               {QVariantList{1, 2}, false, 0, 0},     {QStringLiteral("no"), false, 0, 0}};
  for (auto& c : cases) {
    VQQLCustomParameter p(QStringLiteral("x"), c.value, nullptr);
    EXPECT_EQ(p.boolValue(), c.b) << c.value.toString().toStdString();
    EXPECT_EQ(p.intValue(), c.i) << c.value.toString().toStdString();
    EXPECT_EQ(p.floatValue(), c.f) << c.value.toString().toStdString();
  }
  VQQLCustomParameter q(QStringLiteral("x"), QString::fromUtf8("Caf\u00e9\u2019s"), nullptr);
  EXPECT_EQ(q.saveValue(), QStringLiteral("Cafe's"));
}

TEST(CustomParameter, ColoursFromText) {
  auto red = VQQLCustomParameter::colorFromValue(QStringLiteral("255,0,0"));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->rgba(), QColor(255, 0, 0, 255).rgba());
  EXPECT_FALSE(VQQLCustomParameter::colorFromValue(QStringLiteral("10,20")));
  auto blue = VQQLCustomParameter::colorFromValue(QVariantList{0, 0, 255, 128});
  ASSERT_TRUE(blue);
  EXPECT_NEAR(blue->alphaF(), 128 / 255.0, 1e-6);
  EXPECT_EQ(blue->blue(), 255);
  EXPECT_FALSE(VQQLCustomParameter::colorFromValue(5));
  EXPECT_EQ(VQQLCustomParameter::propertyListValueForColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f)),
            QStringLiteral("128,128,128,255"));
  EXPECT_EQ(VQQLCustomParameter::propertyListValueForColor(QStringLiteral("plain")), QStringLiteral("plain"));
  VQQLCustomParameter p(QStringLiteral("Color"), QStringLiteral("0,255,0,255"), nullptr);
  ASSERT_TRUE(p.colorValue());
  EXPECT_EQ(p.colorValue()->green(), 255);
}

TEST(CustomParameter, LocalizedValues) {
  VQQLCustomParameter latn(QStringLiteral("x"), QStringLiteral("latn:0.5"), nullptr);
  EXPECT_EQ(latn.localizedValueForScript(QStringLiteral("latn")), 0.5);
  EXPECT_EQ(latn.localizedValueForScript(QStringLiteral("cyrl")), kNotFound);
  VQQLCustomParameter plain(QStringLiteral("x"), QStringLiteral("0.7"), nullptr);
  EXPECT_EQ(plain.localizedValueForScript(QStringLiteral("default")), static_cast<double>(0.7f));
  EXPECT_EQ(plain.localizedValueForScript(QStringLiteral("latn")), kNotFound);
  VQQLCustomParameter number(QStringLiteral("x"), 3, nullptr);
  EXPECT_EQ(number.localizedValueForScript(QStringLiteral("default")), kNotFound);
}

TEST(CustomParameter, NameLists) {
  EXPECT_EQ(VQQLCustomParameter::validateNameList(QStringLiteral("a, b,,c ")),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(VQQLCustomParameter::validateNameList(QStringList{QStringLiteral("a, b"), QStringLiteral("c")}),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(VQQLCustomParameter::validateNameList(QStringList{QStringLiteral("a,b")}), (QStringList{QStringLiteral("a,b")}));
  EXPECT_TRUE(VQQLCustomParameter::validateNameList(QStringLiteral("")).isEmpty());
}

TEST(GlyphList, IncludeAndExclude) {
  bool include = false;
  auto s = getIncludeExcludeGlyphList({QStringLiteral("Filter"), QStringLiteral(" include: a, b ")}, &include);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_TRUE(include);
  s = getIncludeExcludeGlyphList({QStringLiteral("Filter"), QStringLiteral("exclude:a")}, &include);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (QSet<QString>{QStringLiteral("a")}));
  EXPECT_FALSE(include);
  s = getIncludeExcludeGlyphList({QStringLiteral("Filter"), QStringLiteral("include:")}, &include);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isEmpty());
  EXPECT_TRUE(include);
  include = false;
  EXPECT_FALSE(getIncludeExcludeGlyphList({QStringLiteral("include:a")}, &include));
  EXPECT_FALSE(getIncludeExcludeGlyphList({QStringLiteral("Filter"), QStringLiteral("10;20")}, &include));
  EXPECT_FALSE(include);
}

}  // namespace
