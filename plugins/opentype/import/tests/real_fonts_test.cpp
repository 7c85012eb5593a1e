// Fonts of the system's font packages imported through the plug-in and compared with what
// fontTools reads from the same files: glyph order, advance widths, outlines, components,
// Unicode values and the main metrics.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>
#include <cmath>
#include <functional>

#include "plugins/opentype/import/tests/import_test_util.h"

namespace {

using importtest::RealFont;

QString pointKey(double x, double y) {
  return QStringLiteral("%1,%2").arg(std::round(x * 100) / 100).arg(std::round(y * 100) / 100);
}

// Twice the signed area by the shoelace sum, positive when the nodes run counter-clockwise.
// Handles count as corners, so this is the area of the control polygon, not of the drawn curve.
// The square (0,0), (10,0), (10,10), (0,10) adds 0 + 100 + 100 + 0 = 200. A path without nodes
// gives 0.
double area2(const VQPath& path) {
  double a = 0;
  const size_t n = path.countOfNodes();
  for (size_t i = 0; i < n; ++i) {
    // The modulo pairs the last node with the first; without that closing term the sum would
    // depend on where the path starts.
    const QPointF p = path.nodes()[i]->position(), q = path.nodes()[(i + 1) % n]->position();
    a += p.x() * q.y() - q.x() * p.y();
  }
  return a;
}

class RealFontImport : public importtest::RealFontTest {};

// The metrics are compared one by one, then the glyphs by their position in the font. Glyph
// differences go through report() and the loop carries on, so one run shows several faulty glyphs.
TEST_P(RealFontImport, AgreesWithFontTools) {
  QString path;
  std::shared_ptr<VQFont> ours;
  importOrSkip(&ours, &path);
  // A skip or fatal failure inside a helper only leaves that helper, so the test has to return by
  // itself when no font came back.
  if (!ours) return;

  QString problem;
  const QByteArray json = importtest::runReference({QStringLiteral("dump"), path}, &problem);
  ASSERT_FALSE(json.isEmpty()) << problem.toStdString();
  const QJsonObject reference = QJsonDocument::fromJson(json).object();
  const QJsonObject info = reference.value("info").toObject();
  const QJsonObject glyphs = reference.value("glyphs").toObject();
  const bool trueType = QFileInfo(path).suffix().toLower() == u"ttf";

  // Metrics.
  const VQFontMaster* master = ours->fontMasterAtIndex(0);
  EXPECT_EQ(ours->unitsPerEm(), info.value("unitsPerEm").toInt());
  EXPECT_EQ(ours->familyName(), info.value("familyName").toString());
  EXPECT_EQ(master->ascender(), info.value("ascender").toDouble());
  const int descender = info.value("descender").toInt();
  // A descender from -9999 to -1 is expected unchanged. Any other value, 0 included, is expected
  // to be replaced by minus a quarter of the ascender: with an ascender of 800, that is -200.
  EXPECT_EQ(master->descender(), descender <= -1 && descender >= -9999 ? descender : master->ascender() * -0.25);
  // The null test on xHeight decides for both heights; capHeight is not compared either when
  // xHeight is null.
  if (!info.value("xHeight").isNull()) {
    EXPECT_EQ(master->xHeight(), info.value("xHeight").toDouble());
    EXPECT_EQ(master->capHeight(), info.value("capHeight").toDouble());
  }
  EXPECT_EQ(master->weightValue(), info.value("weightClass").toDouble());
  // The model's angle has the opposite sign: a reference angle of -12 expects 12 here, give or
  // take one degree.
  EXPECT_NEAR(master->italicAngle(), -info.value("italicAngle").toDouble(), 1.0);

  // Vezozu, in the font's order.
  const QJsonArray order = info.value("glyphOrder").toArray();
  // Fatal, because the loop below uses one index for both glyph lists.
  ASSERT_EQ(ours->countOfVezozu(), size_t(order.size()));
  const QJsonObject unicodes = info.value("unicodes").toObject();
  int mismatches = 0;
  // Counts every mismatch but prints only the first twelve, so a fault shared by thousands of
  // glyphs does not flood the log.
  auto report = [&](const QString& what) {
    if (++mismatches <= 12) ADD_FAILURE() << QFileInfo(path).fileName().toStdString() << ": " << what.toStdString();
  };
  for (qsizetype i = 0; i < order.size(); ++i) {
    const QString name = order[i].toString();
    const VQGlyph* glyph = ours->glyphAtIndex(size_t(i));
    if (glyph->name() != name) {
      report(QStringLiteral("glyph %1 is named %2, not %3").arg(i).arg(glyph->name(), name));
      // The reference data is looked up by name, so under a wrong name the remaining comparisons
      // would be against another glyph.
      continue;
    }
    const QJsonObject theirs = glyphs.value(name).toObject();
    const VQLayer* layer = glyph->existingLayerForKey(master->id());
    if (!layer) {
      report(name + " has no layer");
      continue;
    }
    if (layer->width() != theirs.value("w").toDouble()) report(name + " width");
    QStringList theirUnicodes;
    // Control codes (below U+0020) are never given to a glyph.
    for (const auto& u : unicodes.value(name).toArray())
      if (u.toString().toUInt(nullptr, 16) >= 0x20) theirUnicodes << u.toString();
    QStringList ourUnicodes = glyph->unicodes();
    // The lists are compared in order and as text, so sorting removes the order in which the glyph
    // holds its values. A duplicate or a different letter case still counts as a difference.
    ourUnicodes.sort();
    if (ourUnicodes != theirUnicodes) report(name + " Unicode values: " + ourUnicodes.join(' '));

    const QJsonArray components = theirs.value("components").toArray();
    if (size_t(components.size()) != layer->countOfComponents()) {
      // No continue here: the glyph's own contours are still compared when its components are
      // wrong.
      report(name + " component count");
    } else {
      for (qsizetype c = 0; c < components.size(); ++c) {
        const QJsonArray ref = components[c].toArray();
        const VQComponent* comp = layer->componentAtIndex(size_t(c));
        const VQTransform& t = comp->transform();
        const double values[6] = {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY};
        bool same = comp->componentName() == ref[0].toString();
        // Entry 0 of the reference component is the base glyph's name, so the six transform values
        // start at entry 1, in the order of the array above.
        for (int k = 0; k < 6; ++k) same = same && std::abs(values[k] - ref[k + 1].toDouble()) < 0.01;
        if (!same) report(name + " component " + QString::number(c));
      }
    }

    if (size_t(theirs.value("contours").toInt()) != layer->countOfPaths()) {
      report(QStringLiteral("%1 has %2 contours, not %3").arg(name).arg(layer->countOfPaths()).arg(theirs.value("contours").toInt()));
      continue;
    }
    // Sets ignore the starting point, the node order and repeated points, so the two readers may
    // start a contour at different nodes. The signed area below adds a check on order and
    // direction.
    QSet<QString> theirPoints, ourPoints;
    for (const auto& p : theirs.value("pts").toArray())
      theirPoints << pointKey(p.toArray()[0].toDouble(), p.toArray()[1].toDouble());
    double area = 0;
    for (const auto& p : layer->paths()) {
      for (const auto& n : p->nodes()) ourPoints << pointKey(n->position().x(), n->position().y());
      area += area2(*p);
    }
    if (ourPoints != theirPoints) report(name + " points differ");
    // TrueType contours turn the other way once imported.
    const double expected = trueType ? -theirs.value("area2").toDouble() : theirs.value("area2").toDouble();
    // The slack grows with the outline: a doubled area of 1000000 allows 1 + 0.5 = 1.5, while an
    // empty glyph allows just 0.5.
    if (std::abs(area - expected) > 1e-6 * std::abs(expected) + 0.5)
      report(QStringLiteral("%1 outline area %2, expected %3").arg(name).arg(area).arg(expected));
  }
  // Gives the full count, since the messages stop at twelve.
  EXPECT_EQ(mismatches, 0) << "mismatching vezozu";
}

const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
const QString noto = QStringLiteral("/usr/share/fonts/truetype/noto/");
const QString cantarell = QStringLiteral("/usr/share/fonts/opentype/cantarell/");

INSTANTIATE_TEST_SUITE_P(
    Fonts, RealFontImport,
    ::testing::Values(RealFont{"DejaVuSans", dejavu + "DejaVuSans.ttf"},
                      RealFont{"DejaVuSerifBoldItalic", dejavu + "DejaVuSerif-BoldItalic.ttf"},
                      RealFont{"DejaVuSansMono", dejavu + "DejaVuSansMono.ttf"},
                      RealFont{"NotoSans", noto + "NotoSans-Regular.ttf"},
                      RealFont{"NotoSerifItalic", noto + "NotoSerif-Italic.ttf"},
                      RealFont{"NotoSansArabic", noto + "NotoSansArabic-Regular.ttf"},
                      RealFont{"NotoSansDevanagari", noto + "NotoSansDevanagari-Regular.ttf"},
                      RealFont{"NotoMusic", noto + "NotoMusic-Regular.ttf"},
                      RealFont{"CantarellRegular", cantarell + "Cantarell-Regular.otf"},
                      RealFont{"CantarellThin", cantarell + "Cantarell-Thin.otf"},
                      RealFont{"FontBuilderCFF", "fixture:cff.otf"}),
    [](const auto& info) { return info.param.name; });

// What the OS/2, hhea and name tables say about style linking and line spacing reaches the values
// the export reads: the italic flag of an "Oblique", the whole legacy family name, the selection
// flags and the hhea line gap; code pages without a number of their own stay "bit N".
TEST(RealFontStyle, LinkingAndSpacingSurviveTheImport) {
  // Pairs a font with the checks meant for it; they receive the font and its first instance.
  struct Case {
    QString path;
    std::function<void(const VQFont&, const VQInstance&)> check;
  } cases[] = {
      {dejavu + "DejaVuSans-Oblique.ttf",
       [](const VQFont&, const VQInstance& i) {
         EXPECT_TRUE(i.isItalic());
         EXPECT_FALSE(i.isBold());
       }},
      {dejavu + "DejaVuSansCondensed-Bold.ttf",
       [](const VQFont& f, const VQInstance& i) {
         // The two family names differ in this font, so the checks notice if one is stored in
         // place of the other.
         EXPECT_EQ(f.familyName(), "DejaVu Sans");
         EXPECT_EQ(i.customValueForKey("styleMapFamilyName").toString(), "DejaVu Sans Condensed");
         EXPECT_TRUE(i.isBold());
       }},
      {dejavu + "DejaVuMathTeXGyre.ttf",
       [](const VQFont& f, const VQInstance&) {
         EXPECT_EQ(f.fontMasterAtIndex(0)->customValueForKey("hheaLineGap").toInt(), 200);
         EXPECT_TRUE(f.customBoolValueForKey("Use Typo Metrics"));
       }},
      {noto + "NotoSans-Regular.ttf",
       [](const VQFont& f, const VQInstance&) {
         // One flag set and the other clear in the same font shows that the two are read
         // separately.
         EXPECT_TRUE(f.customBoolValueForKey("Has WWS Names"));
         EXPECT_FALSE(f.customBoolValueForKey("Use Typo Metrics"));
       }},
      {dejavu + "DejaVuSansMono.ttf",
       [](const VQFont& f, const VQInstance&) {
         // The list mixes text and numbers: bits 29 and 30 stay text, while 1252 is an integer.
         const QVariantList pages = f.customValueForKey("codePageRanges").toList();
         EXPECT_TRUE(pages.contains(QVariant(QStringLiteral("bit 29"))));
         EXPECT_TRUE(pages.contains(QVariant(QStringLiteral("bit 30"))));
         EXPECT_TRUE(pages.contains(QVariant(1252)));
         for (int refused : {10000, 42, 0}) EXPECT_FALSE(pages.contains(QVariant(refused))) << refused;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Passes over just this font; a skip would end the test before the remaining cases.
    if (!QFileInfo::exists(c.path)) continue;
    platform::Error error;
    auto font = importtest::importFont(c.path, &error);
    ASSERT_TRUE(font) << error.toString().toStdString();
    c.check(*font, *font->objectInInstancesAtIndex(0));
  }
}

}  // namespace
