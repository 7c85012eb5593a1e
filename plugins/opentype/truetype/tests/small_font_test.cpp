// The small in-memory TrueType font: checked with ots-sanitize, FreeType and fontTools.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/opentype/truetype/VQExportSmallTTFont.h"

using namespace exporttest;

namespace {

// Exports a probe font to TrueType bytes, writes them to a temporary file and compares the table
// values read back by a Python script with fixed numbers. Each test gets one of these records from
// build(): the delegate collects reported errors, facts holds the script's JSON, and ok stays
// false when no font file was written. The directory is deleted with the record, so path is usable
// only while the record lives.
struct Built {
  QTemporaryDir dir;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  QString path;
  QJsonObject facts;
  bool ok = false;
};

std::unique_ptr<Built> build(const std::shared_ptr<VQFont>& font, const QVariantMap& options = {}) {
  auto b = std::make_unique<Built>();
  VQExportSmallTTFont op(font, {}, options);
  op.setDelegate(b->delegate);
  op.main();
  // Without font data the record goes back with ok false and path empty; the reason, if one was
  // reported, is in the delegate's errors.
  if (!op.fontData()) return b;
  b->path = b->dir.filePath("small.ttf");
  QFile f(b->path);
  if (!f.open(QIODevice::WriteOnly) || f.write(*op.fontData()) != op.fontData()->size()) return b;
  // Closing flushes the buffered bytes, which the script, a separate process, must find complete
  // on disk.
  f.close();
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3", {sourceFile("plugins/opentype/truetype/tests/truetype_facts.py"), b->path}, &ok);
  // A failing script marks the test as failed but does not stop it here: ASSERT macros need a void
  // function, and this one returns the record.
  EXPECT_TRUE(ok) << out.toStdString();
  b->facts = QJsonDocument::fromJson(out.toUtf8()).object();
  b->ok = true;
  return b;
}

TEST(SmallTrueTypeFont, BuildsACompleteFont) {
  auto font = makeFont({1, true});
  VQFontMaster* m = font->fontMasterAtIndex(0);
  m->setAscender(800);
  m->setDescender(-200);
  // No character is assigned to this glyph, so it must appear in the glyph order but not among the
  // cmap's values.
  auto extra = std::make_unique<VQGlyph>("nochar");
  font->addGlyph(std::move(extra))->layerForKey(m->id())->setWidth(300);
  // Precondition for the last check of this test: an instance already present would make it pass
  // for nothing.
  ASSERT_EQ(font->objectInInstancesAtIndex(0), nullptr);
  auto b = build(font);
  ASSERT_TRUE(b->ok) << (b->delegate->errors.empty() ? std::string() : b->delegate->errors.front().toString().toStdString());
  EXPECT_TRUE(b->delegate->errors.empty());
  expectSanitized(b->path);
  bool ok = false;
  for (int ppem : {7, 12, 24, 72}) {
    const QString lint = runProgram("ftlint", {"-q", QString::number(ppem), b->path}, &ok);
    EXPECT_FALSE(lint.contains("error", Qt::CaseInsensitive)) << lint.toStdString();
  }
  const QJsonObject& f = b->facts;
  EXPECT_EQ(f["sfntVersion"].toString(), "00010000");
  for (const char* t : {"glyf", "loca", "cmap", "name", "post", "head", "hmtx", "hhea", "OS/2", "cvt ", "gasp", "maxp"})
    EXPECT_TRUE(f["tables"].toVariant().toStringList().contains(t)) << t;
  // The line gap is counted once, in the ascent.
  const QJsonObject hhea = f["hhea"].toObject(), os2 = f["OS/2"].toObject();
  // 800 of ascender plus a gap of 600; lineGap is then 0, so that a layout adding all three does
  // not count the gap twice.
  EXPECT_EQ(hhea["ascent"].toInt(), 1400);
  EXPECT_EQ(hhea["descent"].toInt(), -200);
  EXPECT_EQ(hhea["lineGap"].toInt(), 0);
  EXPECT_NE(hhea["minLeftSideBearing"].toInt(), 32767);
  EXPECT_NE(hhea["xMaxExtent"].toInt(), 32767);
  EXPECT_EQ(os2["sTypoAscender"].toInt(), 800);
  EXPECT_EQ(os2["sTypoDescender"].toInt(), -200);
  EXPECT_EQ(os2["usWinAscent"].toInt(), 1400);
  // The sign flips here: usWinDescent is a positive distance below the baseline, so -200 becomes
  // 200.
  EXPECT_EQ(os2["usWinDescent"].toInt(), 200);
  // 0x6F is "o", the highest character mapped.
  EXPECT_EQ(os2["usLastCharIndex"].toInt(), 0x6F);
  EXPECT_EQ(f["post"].toDouble(), 2.0);
  EXPECT_EQ(f["gasp"].toObject().toVariantMap(), (QVariantMap{{"65535", 15}}));
  const QJsonObject maxp = f["maxp"].toObject();
  EXPECT_EQ(maxp["maxStorage"].toInt(), 22);
  EXPECT_EQ(maxp["maxTwilightPoints"].toInt(), 2);
  EXPECT_GE(maxp["maxSizeOfInstructions"].toInt(), 400);
  EXPECT_TRUE(f["glyphOrder"].toVariant().toStringList().contains("nochar"));
  EXPECT_FALSE(f["cmap"].toObject().toVariantMap().values().contains("nochar"));
  // The facts key the cmap by decimal code point: 72 is "H".
  EXPECT_EQ(f["cmap"].toObject()["72"].toString(), "H");
  EXPECT_EQ(f["names"].toObject()["1"].toString(), "Probe Sans");
  // A font without instances comes back with one.
  EXPECT_NE(font->objectInInstancesAtIndex(0), nullptr);
}

TEST(SmallTrueTypeFont, GaspRanges) {
  struct Case {
    const char* name;
    QVariant value;  // invalid: no parameter
    int renderingMode;
    QVariantMap ranges;
  };
  // The key is a range's upper ppem limit, so 65535 alone covers every size. The value is a sum of
  // flags: 15 sets all four, and 7 is 15 without the 8 for symmetric smoothing.
  const Case cases[] = {
      {"default", QVariant(), 0, {{"65535", 15}}},
      {"default without symmetric smoothing", QVariant(), 1, {{"65535", 7}}},
      {"the empty text is the default", QString(""), 0, {{"65535", 15}}},
      {"ranges", QVariantMap{{"8", 2}, {"65535", 15}}, 0, {{"8", 2}, {"65535", 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = makeFont({1, false});
    // An empty QString still makes a valid QVariant, so the third case does store a parameter,
    // while the first two store none.
    if (c.value.isValid()) font->setCustomParameter(c.value, "GASP Table");
    auto b = build(font, {{"renderingMode", c.renderingMode}});
    ASSERT_TRUE(b->ok);
    expectSanitized(b->path);
    EXPECT_EQ(b->facts["gasp"].toObject().toVariantMap(), c.ranges);
  }
}

TEST(SmallTrueTypeFont, MetricsOfTheParameters) {
  auto font = makeFont({1, false});
  // A negative gap must not pull the ascent down to 750; it is expected to count as none.
  font->setCustomParameter(-50, "openTypeHheaLineGap");
  auto b = build(font);
  ASSERT_TRUE(b->ok);
  EXPECT_EQ(b->facts["hhea"].toObject()["ascent"].toInt(), 800);
  EXPECT_EQ(b->facts["hhea"].toObject()["lineGap"].toInt(), 0);
}

TEST(SmallTrueTypeFont, FailuresAreReported) {
  auto font = makeFont({1, false});
  font->fontMasterAtIndex(0)->setAscender(1);
  auto b = build(font);
  EXPECT_FALSE(b->ok);
  EXPECT_EQ(b->delegate->errors.size(), 1u);
  // An unknown template name is an error too, not a font without its control value program.
  auto other = makeFont({1, false});
  // This record has its own delegate, so its error count starts from zero again.
  auto c = build(other, {{"prepName", "../prep"}});
  EXPECT_FALSE(c->ok);
  EXPECT_EQ(c->delegate->errors.size(), 1u);
}

}  // namespace
