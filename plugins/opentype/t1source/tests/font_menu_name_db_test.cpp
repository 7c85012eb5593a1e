// The font menu name database: plain, localised and compatible forms.
#include "plugins/opentype/t1source/VQFontMenuNameDB.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using namespace VQFontMenuNameDB;

namespace {

VQMenuNames names(const QString& style = "Light") {
  VQMenuNames n;
  n.fontName = "MySans-" + style;
  n.preferredFamily = "My Sans";
  n.preferredSubfamilyName = style;
  n.windowsFamily = "My Sans";
  n.macFullName = "My Sans " + style;
  return n;
}

QVariant param(const char* name, const QString& value) { return QVariantMap{{"name", name}, {"value", value}}; }

TEST(FontMenuNameDB, PlainNamesOnly) {
  EXPECT_EQ(fontMenuNameDB(names()), "[MySans-Light]\n\tf=My Sans\n\ts=Light\n");
  VQMenuNames n = names();
  n.windowsFamily = "My Sans Light";
  n.macFullName = "My Sans Lite";
  EXPECT_EQ(fontMenuNameDB(n), "[MySans-Light]\n\tf=My Sans\n\ts=Light\n\tl=My Sans Light\n\tm=1,My Sans Lite\n");
}

// Names the compiler cannot read as they stand go in the escaped long forms of every English
// record: Windows in full, Mac in Mac Roman (or the letters without accents, or the PostScript
// name). Nothing can start a line or a section of its own.
TEST(FontMenuNameDB, NamesWithAccentsOtherScriptsAndControlCharacters) {
  struct {
    const char* what;
    const char* family;
    const char* expectedFamilyLines;
  } cases[] = {
      {"accents", "Café Sans", "\tf=3,1,0x409,Caf\\00E9 Sans\n\tf=1,0,0,\\43\\61\\66\\8E\\20\\53\\61\\6E\\73\n"},
      {"another script: the Mac record holds what Mac Roman can", "Шрифт Sans",
       "\tf=3,1,0x409,\\0428\\0440\\0438\\0444\\0442 Sans\n\tf=1,0,0,\\53\\61\\6E\\73\n"},
      {"no Latin letter: the Mac record takes the PostScript name", "Шрифт",
       "\tf=3,1,0x409,\\0428\\0440\\0438\\0444\\0442\n"
       "\tf=1,0,0,\\50\\72\\6F\\62\\65\\2D\\42\\6F\\6C\\64\n"},
      {"a line break and a section of its own", "A\n[B]",
       "\tf=3,1,0x409,A\\000A[B]\n\tf=1,0,0,\\41\\0A\\5B\\42\\5D\n"},
      {"a backslash", "A\\B", "\tf=3,1,0x409,A\\005cB\n\tf=1,0,0,\\41\\42\n"},
  };
  for (const auto& c : cases) {
    VQMenuNames n;
    n.preferredFamily = QString::fromUtf8(c.family);
    n.preferredSubfamilyName = QStringLiteral("Bold");
    n.fontName = QStringLiteral("Probe-Bold");  // as the operation makes it
    n.windowsFamily = n.preferredFamily;
    n.macFullName = n.preferredFamily + u' ' + n.preferredSubfamilyName;
    const QString text = fontMenuNameDB(n);
    const QString family = QString::fromUtf8(c.expectedFamilyLines);
    const QString section = QStringLiteral("[Probe-Bold]\n");
    const QString link = QString(family).replace(QStringLiteral("\tf="), QStringLiteral("\tl="));
    EXPECT_EQ(text, section + family + "\ts=3,1,0x409,Bold\n\ts=1,0,0,\\42\\6F\\6C\\64\n" + link) << c.what << "\n" << text.toStdString();
    EXPECT_EQ(text.count('\n'), 7) << c.what;
  }
}

TEST(FontMenuNameDB, CompatibleFormHasNoLocalisedLinesAndNoFinalLineFeed) {
  VQMenuNames n = names();
  n.compatible = true;
  n.parameters << param("localizedFamilyName", "DEU;Meine");
  EXPECT_EQ(fontMenuNameDB(n), "[MySans-Light]\n\tf=My Sans\n\ts=Light\n\tc=My Sans\n\tc=1,My Sans Light");
}

TEST(FontMenuNameDB, LocalisedNames) {
  struct {
    const char* name;
    QString style;
    QVariantList params;
    const char* expectedTail;
  } cases[] = {
      {"german family, non-standard style: link with the style", "Light",
       {param("localizedFamilyName", QString::fromUtf8("DEU;Meine Schrift"))},
       "\tf=3,1,1031,Meine Schrift\n\tl=3,1,1031,Meine Schrift Light\n\tf=1,0,2,\\4D\\65\\69\\6E\\65\\20\\53\\63\\68"
       "\\72\\69\\66\\74\n\tl=1,0,2,\\4D\\65\\69\\6E\\65\\20\\53\\63\\68\\72\\69\\66\\74\\20\\4C\\69\\67\\68\\74\n"},
      {"standard style: no link line", "Bold", {param("localizedFamilyName", "DEU;Ab")},
       "\tf=3,1,1031,Ab\n\tf=1,0,2,\\41\\62\n"},
      {"character outside the Mac encoding: Windows line only", "Bold",
       {param("localizedFamilyName", QString::fromUtf8("DEU;A\u0416"))}, "\tf=3,1,1031,A\\0416\n"},
      {"no semicolon: ignored", "Bold", {param("localizedFamilyName", "Nothing")}, ""},
      {"later value wins; style given", "Bold",
       {param("localizedFamilyName", "DEU;Old"), param("localizedFamilyName", "DEU;New"),
        param("localizedStyleName", "DEU;Fett")},
       "\tf=3,1,1031,New\n\ts=3,1,1031,Fett\n\tl=3,1,1031,New Fett\n\tf=1,0,2,\\4E\\65\\77\n\ts=1,0,2,\\46\\65\\74\\74\n"
       "\tl=1,0,2,\\4E\\65\\77\\20\\46\\65\\74\\74\n"},
      {"unknown language: no lines", "Bold", {param("localizedFamilyName", "XYZ;Name")}, ""},
  };
  for (auto& c : cases) {
    VQMenuNames n = names(c.style);
    n.parameters = c.params;
    const QString head = QStringLiteral("[MySans-%1]\n\tf=My Sans\n\ts=%1\n").arg(c.style);
    EXPECT_EQ(fontMenuNameDB(n), head + c.expectedTail) << c.name;
  }
}

}  // namespace
