// Header of the Type 1 source font: values, defaults and the fixed layout.
#include "plugins/opentype/t1source/VQT1FontHeader.h"
#include "plugins/opentype/t1source/tests/test_util.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace VQT1FontHeader;

namespace {

const qint64 kNow = 1700000000;  // 2023-11-14 22:13:20 UTC

QString headerText(const VQT1HeaderInfo& info) { return QString::fromUtf8(header(info, kNow)); }

TEST(T1Header, FixedLayoutWithAllOptionalLines) {
  VQT1HeaderInfo info;
  info.familyName = "My Sans";
  info.versionMajor = 1;
  info.versionMinor = 2;
  info.date = QString("2020-01-02 03:04:05 +0000");
  info.copyright = QString::fromUtf8("Copyright (c) \u00a9 2020\tX");
  info.italicAngle = 7.25;
  info.weight = "Bold";
  info.fontName = "MySans-Bold";
  info.fullName = "My Sans Bold";
  info.bbox.setCoords(-10, -250, 900, 800);
  info.verticalStems = {92, 88, 92};
  info.horizontalStems = {70.4, 70.2};
  info.alignmentZones = {{0, -16}, {500, 16}, {-250, -16}};
  info.familyZones = {{0, -10}, {700, 10}, {-200, -12}};
  EXPECT_EQ(headerText(info),
            "%!PS-AdobeFont-1.0: MySans 001.002\n"
            "%%CreationDate: 2020-01-02 03:04:05 +0000\n"
            "%%VMusage: 120000 150000\n"
            "11 dict begin\n"
            "/FontInfo 13 dict dup begin\n"
            "/version (001.002) readonly def\n"
            "/Notice (Copyright \\(c\\) \\(c\\) 2020X) readonly def\n"
            "/ItalicAngle -7.25 def\n"
            "/isFixedPitch false def\n"
            "/UnderlinePosition -100 def\n"
            "/UnderlineThickness 50 def\n"
            "/Weight (Bold) readonly def\n"
            "/Encoding StandardEncoding def\n"
            "end readonly def\n"
            "/FontName /MySans-Bold def\n"
            "/FullName (My Sans Bold) def\n"
            "/PaintType 0 def\n"
            "/FontType 1 def\n"
            "/FontMatrix [ 0.00100000000 0 0 0.00100000000 0 0 ] readonly def\n"
            "/FontBBox[-10 -250 900 800] def\n"
            "currentdict end\n"
            "%currentfile eexec\n"
            "dup /Private 18 dict dup begin\n"
            "/RD { string currentfile exch readstring pop } executeonly def\n"
            "/ND { noaccess def } executeonly def\n"
            "/NP { noaccess put } executeonly def\n"
            "/BlueValues [ -16 0 500 516 ] def\n"
            "/OtherBlues [ -266 -250 ] def\n"
            "/FamilyBlues [ -10 0 700 710 ] def\n"
            "/FamilyOtherBlues [ -212 -200 ] def\n"
            "/BlueScale 0.03700 def\n"
            "/StdVW [92] def\n"
            "/StemSnapV [88 92 ] def\n"
            "/StdHW [70] def\n"
            "/StemSnapH [70 70 ] def\n"
            "/BlueShift 7 def\n"
            "/BlueFuzz 0 def\n"
            "/MinFeature { 16 16 } ND\n"
            "/ForceBold false def\n"
            "/password 5839 def\n\n");
}

TEST(T1Header, DefaultsAndRanges) {
  struct {
    const char* name;
    std::function<void(VQT1HeaderInfo&)> set;
    const char* expectedLine;
  } cases[] = {
      {"no copyright", [](auto&) {}, "/Notice (copyright missing) readonly def"},
      {"no stems", [](auto&) {}, "/BlueScale 0.03700 def\n/BlueShift 7 def"},
      {"underline 1000", [](auto& i) { i.underlinePosition = 1000; }, "/UnderlinePosition -100 def"},
      {"underline -999", [](auto& i) { i.underlinePosition = -999; }, "/UnderlinePosition -999 def"},
      {"thickness", [](auto& i) { i.underlineThickness = 80; }, "/UnderlineThickness 80 def"},
      {"blueScale 0", [](auto& i) { i.blueScale = 0; }, "/BlueScale 0.03700 def"},
      {"blueScale 1.5", [](auto& i) { i.blueScale = 1.5; }, "/BlueScale 0.03700 def"},
      {"blueScale 1", [](auto& i) { i.blueScale = 1; }, "/BlueScale 1.00000 def"},
      {"blueShift 2048 upm", [](auto& i) { i.unitsPerEm = 2048; }, "/BlueShift 14 def"},
      {"blueShift 3.9", [](auto& i) { i.blueShift = 3.9; }, "/BlueShift 3 def"},
      {"blueFuzz", [](auto& i) { i.blueFuzz = 1.7; }, "/BlueFuzz 1 def"},
      {"italic 12", [](auto& i) { i.italicAngle = 12; }, "/ItalicAngle -12 def"},
      {"fixed pitch", [](auto& i) { i.fixedPitch = true; }, "/isFixedPitch true def"},
      {"no date", [](auto&) {}, "%%CreationDate: 1970-01-01 00:00:00 +0000"},
      {"future date", [](auto& i) { i.date = QString("2100-01-01 00:00:00 +0000"); },
       "%%CreationDate: 2023-11-14 22:13:20 +0000"},
      {"date before 1970", [](auto& i) { i.date = QString("1960-01-01 00:00:00 +0000"); },
       "%%CreationDate: 2023-11-14 22:13:20 +0000"},
      {"empty zones", [](auto&) {}, "/BlueValues [  ] def\n/BlueScale"},
  };
  for (auto& c : cases) {
    VQT1HeaderInfo info;
    c.set(info);
    EXPECT_TRUE(headerText(info).contains(c.expectedLine)) << c.name << "\n" << headerText(info).toStdString();
  }
}

TEST(T1Header, BoundingBoxAndInstanceName) {
  VQFont font;
  font.setFamilyName("Test");
  VQFontMaster* master = font.fontMasterAtIndex(0);
  auto inst = std::make_unique<VQInstance>();
  inst->setName("");
  VQInstance* instance = inst.get();
  font.addInstance(std::move(inst));
  VQT1HeaderInfo info = headerInfo(&font, instance, master);
  EXPECT_EQ(instance->name(), "Regular");
  EXPECT_EQ(info.bbox, QRect(QPoint(0, 0), QPoint(0, 0)));  // no outlines: four zeros

  auto addGlyph = [&](const char* name, std::unique_ptr<VQPath> p, double width, const char* sub = "") {
    auto g = std::make_unique<VQGlyph>(name);
    g->setSubCategory(sub);
    VQGlyph* added = font.addGlyph(std::move(g));
    VQLayer* layer = added->layerForKey(master->id());
    layer->setWidth(width);
    layer->addPath(std::move(p));
    return added;
  };
  addGlyph("a", t1test::rect(20, -10, 100, 500), 500);
  addGlyph("acutecomb", t1test::rect(10, 600, 50, 100), 80, "Nonspacing");  // counts from -70 to -20
  VQGlyph* hidden = addGlyph("hidden", t1test::rect(-500, -500, 10, 10), 500);
  hidden->setExport(false);
  addGlyph("far", t1test::rect(200000, 0, 10, 10), 500);  // beyond 100000: the bound becomes 0
  QRect box = fontBBox(&font, master);
  EXPECT_EQ(box.left(), -70);
  EXPECT_EQ(box.top(), -10);
  EXPECT_EQ(box.right(), 0);
  EXPECT_EQ(box.bottom(), 700);
}

TEST(T1Header, FloatToStringWithPrecision) {
  struct {
    int precision;
    double value;
    const char* expected;
  } cases[] = {{3, 12, "12"}, {3, -7.25, "-7.25"}, {3, 0.0000001, "0"}, {3, 1.0000001, "1"}, {3, 1.23456, "1.235"},
               {1, 2.96, "3"}, {3, -0.5, "-0.5"}};
  for (auto c : cases) EXPECT_EQ(floatToStringWithPrecision(c.precision, c.value), c.expected) << c.value;
}

}  // namespace
