// TrueType fonts of the system's font packages imported and compared point by point with what
// fontTools reads: every contour keeps its start point, its points in their stored order and
// their count (the glyphs' instructions address points by number), and every component lands
// where renderers put it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>

#include "plugins/opentype/import/tests/import_test_util.h"

namespace {

using importtest::RealFont;

// A path's points in the order a TrueType contour stores them: the imported path runs the other
// way with point 0 as its closing (last) node, so the points are its nodes read backwards.
QJsonArray storedOrder(const VQPath& path) {
  QJsonArray points;
  const auto& nodes = path.nodes();
  for (size_t k = nodes.size(); k-- > 0;) {
    const VQNode* n = nodes[k].get();
    points.append(QJsonArray{n->position().x(), n->position().y(), n->type() == OFFCURVE ? 0 : 1});
  }
  return points;
}

class TrueTypePointOrder : public importtest::RealFontTest {};

TEST_P(TrueTypePointOrder, EqualsFontTools) {
  const RealFont& font = GetParam();
  QString path;
  std::shared_ptr<VQFont> ours;
  importOrSkip(&ours, &path);
  if (!ours) return;
  QString problem;
  const QByteArray json = importtest::runReference({QStringLiteral("points"), path}, &problem);
  ASSERT_FALSE(json.isEmpty()) << problem.toStdString();
  const QJsonArray glyphs = QJsonDocument::fromJson(json).object().value("glyphs").toArray();
  ASSERT_EQ(ours->countOfVezozu(), size_t(glyphs.size()));
  const QString masterId = ours->fontMasterAtIndex(0)->id();

  int mismatches = 0, contours = 0;
  auto report = [&](const QString& what) {
    if (++mismatches <= 12) ADD_FAILURE() << font.name << ": " << what.toStdString();
  };
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    const QJsonObject theirs = glyphs[i].toObject();
    const VQGlyph* glyph = ours->glyphAtIndex(size_t(i));
    const VQLayer* layer = glyph->existingLayerForKey(masterId);
    ASSERT_TRUE(layer) << glyph->name().toStdString();
    const QJsonArray theirContours = theirs.value("contours").toArray();
    if (size_t(theirContours.size()) != layer->countOfPaths()) {
      report(QStringLiteral("glyph %1 (%2) has %3 paths, not %4")
                 .arg(i)
                 .arg(glyph->name())
                 .arg(layer->countOfPaths())
                 .arg(theirContours.size()));
      continue;
    }
    for (qsizetype c = 0; c < theirContours.size(); ++c, ++contours) {
      const QJsonArray mine = storedOrder(*layer->pathAtIndex(size_t(c)));
      if (mine != theirContours[c].toArray())
        report(QStringLiteral("glyph %1 (%2), contour %3: %4 instead of %5")
                   .arg(i)
                   .arg(glyph->name())
                   .arg(c)
                   .arg(QString::fromUtf8(QJsonDocument(mine).toJson(QJsonDocument::Compact)).left(160),
                        QString::fromUtf8(QJsonDocument(theirContours[c].toArray()).toJson(QJsonDocument::Compact)).left(160)));
    }
    const QJsonArray components = theirs.value("components").toArray();
    if (size_t(components.size()) != layer->countOfComponents()) {
      report(QStringLiteral("glyph %1 (%2) component count").arg(i).arg(glyph->name()));
      continue;
    }
    for (qsizetype c = 0; c < components.size(); ++c) {
      const QJsonArray ref = components[c].toArray();
      const VQComponent* comp = layer->componentAtIndex(size_t(c));
      const VQTransform& t = comp->transform();
      const double values[6] = {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY};
      bool same = true;
      for (int k = 0; k < 6; ++k) same = same && std::abs(values[k] - ref[k + 1].toDouble()) < 0.01;
      // Components name the glyph by the font's own names, which the import may replace.
      const VQGlyph* base = ours->glyphForName(comp->componentName());
      const long baseIndex = base ? ours->indexOfGlyph(base) : -1;
      if (!same || baseIndex < 0)
        report(QStringLiteral("glyph %1 (%2), component %3 (%4) is placed at %5 %6, not %7 %8")
                   .arg(i)
                   .arg(glyph->name())
                   .arg(c)
                   .arg(ref[0].toString())
                   .arg(t.tX)
                   .arg(t.tY)
                   .arg(ref[5].toDouble())
                   .arg(ref[6].toDouble()));
    }
  }
#ifdef MORVANE_HAS_FREETYPE
  // Composites resolved as FreeType resolves them: each component's points where FreeType puts
  // them, taken relative to the glyph's first point (FreeType moves a whole glyph by its side
  // bearing).
  importtest::FreeTypeFace face(path);
  ASSERT_TRUE(face.isValid());
  int composites = 0;
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    const VQLayer* layer = ours->glyphAtIndex(size_t(i))->existingLayerForKey(masterId);
    if (layer->countOfComponents() == 0) continue;
    ++composites;
    std::vector<QPointF> mine, theirs = face.points(int(i));
    importtest::resolvedPoints(*ours, *layer, VQTransform{}, mine);
    bool same = mine.size() == theirs.size();
    for (size_t k = 0; same && k < mine.size(); ++k) {
      const QPointF d = (mine[k] - mine[0]) - (theirs[k] - theirs[0]);
      same = std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;  // FreeType rounds scaled points to units
    }
    if (!same) report(QStringLiteral("glyph %1 (%2): FreeType resolves its components elsewhere").arg(i).arg(ours->glyphAtIndex(size_t(i))->name()));
  }
#endif
  EXPECT_EQ(mismatches, 0) << "of " << contours << " contours";
}

std::vector<RealFont> pointFonts() {
  std::vector<RealFont> fonts;
  const QDir dejavu(QStringLiteral("/usr/share/fonts/truetype/dejavu"));
  for (const QString& file : dejavu.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
    fonts.push_back({QFileInfo(file).completeBaseName().remove(u'-').toStdString(), dejavu.filePath(file)});
  // Thirty of Noto's: Latin, Greek and Cyrillic, and scripts whose outlines differ in make.
  const char* const noto[] = {
      "NotoSans-Regular",          "NotoSans-Bold",
      "NotoSans-Italic",           "NotoSerif-Regular",
      "NotoSerif-Italic",          "NotoSansArabic-Regular",
      "NotoSansDevanagari-Regular", "NotoSansHebrew-Regular",
      "NotoSansThai-Regular",      "NotoSansArmenian-Regular",
      "NotoSansGeorgian-Regular",  "NotoSansEthiopic-Regular",
      "NotoSansBengali-Regular",   "NotoSansTamil-Regular",
      "NotoSansMyanmar-Regular",   "NotoSansKhmer-Regular",
      "NotoSansSinhala-Regular",   "NotoSansSymbols-Regular",
      "NotoSansSymbols2-Regular",  "NotoMusic-Regular",
      "NotoSansMath-Regular",      "NotoKufiArabic-Regular",
      "NotoNaskhArabic-Regular",   "NotoSansCanadianAboriginal-Regular",
      "NotoSerifDisplay-Regular",  "NotoSansDisplay-Bold",
      "NotoSansCherokee-Regular",  "NotoSansTifinagh-Regular",
      "NotoSansGujarati-Regular",  "NotoSansKannada-Regular",
  };
  for (const char* name : noto)
    fonts.push_back({QString::fromLatin1(name).remove(u'-').toStdString(),
                     QStringLiteral("/usr/share/fonts/truetype/noto/%1.ttf").arg(QLatin1String(name))});
  fonts.push_back({"Tricky", QStringLiteral("fixture:tricky.ttf")});
  return fonts;
}

INSTANTIATE_TEST_SUITE_P(Fonts, TrueTypePointOrder, ::testing::ValuesIn(pointFonts()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
