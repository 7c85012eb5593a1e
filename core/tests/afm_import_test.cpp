// An AFM file imported into one master of a font: widths, kerning and font-wide metrics as
// fontTools' afmLib reads the same file; the other master keeps its own.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include "core/model/VQFontAFM.h"
#include "core/model/VQModel.h"

namespace {

// Prints one JSON object for the test to compare against. In afmLib a character's entry is a tuple
// whose second item, c[1], is the advance width. Kerning is keyed by a (left, right) tuple, which
// JSON cannot use as an object key, so each pair becomes a [left, right, value] triple. A metric
// absent from the file raises an error and gives a non-zero exit code.
const char* kAfmLib = R"PY(
import json, sys
from fontTools import afmLib
f = afmLib.AFM(sys.argv[1])
print(json.dumps({
    "widths": {n: c[1] for n, c in f._chars.items()},
    "kerning": [[l, r, v] for (l, r), v in f._kerning.items()],
    "metrics": {k: getattr(f, k) for k in ("CapHeight", "XHeight", "Ascender", "Descender", "ItalicAngle")},
}))
)PY";

TEST(AFMImport, WidthsKerningAndMetricsAsAfmLibReadsThem) {
  const QString path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
  if (!QFile::exists(path)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  QProcess py;
  // With -c the script text is the program, so the path after it arrives as sys.argv[1].
  py.start("/usr/bin/python3", {"-c", kAfmLib, path});
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QJsonObject ref = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
  const QJsonObject widths = ref["widths"].toObject();
  // Output that does not parse gives an empty object, and the loops over it below would then pass
  // without checking a thing.
  ASSERT_GT(widths.size(), 100);

  VQFont font;
  font.setDisablesNiceNames(true);  // the file's own names
  // A new font already has one master, so this one lands at index 1 and becomes the import target.
  font.addFontMaster(std::make_unique<VQFontMaster>());
  const QString m0 = font.fontMasterAtIndex(0)->id(), m1 = font.fontMasterAtIndex(1)->id();
  const double ascender0 = font.fontMasterAtIndex(0)->ascender();
  for (const QString& name : widths.keys()) {
    auto g = std::make_unique<VQGlyph>(name);
    for (const QString& m : {m0, m1}) {
      auto l = std::make_unique<VQLayer>();
      // Both masters start at 123, so the import must replace it on m1 and leave it on m0.
      l->setWidth(123);
      g->setLayer(std::move(l), m);
    }
    font.addGlyph(std::move(g));
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  platform::Error error;
  ASSERT_TRUE(importAFM(font, QString::fromUtf8(f.readAll()), font.fontMasterAtIndex(1), true, true, &error))
      << error.toString().toStdString();

  for (const QString& name : widths.keys()) {
    VQGlyph* g = font.glyphForName(name);
    EXPECT_DOUBLE_EQ(g->existingLayerForKey(m1)->width(), widths[name].toDouble()) << name.toStdString();
    EXPECT_DOUBLE_EQ(g->existingLayerForKey(m0)->width(), 123) << name.toStdString();
  }
  const VQKerningTable* k1 = font.masterKerning(m1);
  ASSERT_TRUE(k1);
  const QJsonArray pairs = ref["kerning"].toArray();
  ASSERT_GT(pairs.size(), 100);
  // The kerning table is keyed by glyph ids, so the file's names are resolved to vezozu first.
  for (const auto& p : pairs) {
    const QJsonArray a = p.toArray();
    VQGlyph* l = font.glyphForName(a[0].toString());
    VQGlyph* r = font.glyphForName(a[1].toString());
    ASSERT_TRUE(l && r);
    EXPECT_DOUBLE_EQ(k1->value(l->id()).value(r->id()), a[2].toDouble()) << a[0].toString().toStdString();
  }
  const VQKerningTable* k0 = font.masterKerning(m0);
  // No table and an empty table both count as no kerning.
  EXPECT_TRUE(!k0 || k0->isEmpty());
  const QJsonObject metrics = ref["metrics"].toObject();
  const VQFontMaster* master = font.fontMasterAtIndex(1);
  EXPECT_DOUBLE_EQ(master->capHeight(), metrics["CapHeight"].toDouble());
  EXPECT_DOUBLE_EQ(master->xHeight(), metrics["XHeight"].toDouble());
  // A file that writes 0 for both leaves the master's own (this one does).
  const double ascender = metrics["Ascender"].toDouble(), descender = metrics["Descender"].toDouble();
  // The fallback comes from the first master, which works because both masters start with the same
  // defaults: an Ascender of 0 expects ascender0.
  EXPECT_DOUBLE_EQ(master->ascender(), ascender > 0 ? ascender : ascender0);
  EXPECT_DOUBLE_EQ(master->descender(), descender < 0 ? descender : font.fontMasterAtIndex(0)->descender());
  EXPECT_DOUBLE_EQ(master->italicAngle(), metrics["ItalicAngle"].toDouble());
  EXPECT_DOUBLE_EQ(font.fontMasterAtIndex(0)->ascender(), ascender0);
}

}  // namespace
