// What the writer writes, the reader reads back to the same model: setters refuse or mend what a
// document cannot hold, the reader mends single bad records instead of refusing the whole font,
// backgrounds, ids and numbers keep what they are, and XML and binary property lists open.
#include "FixtureFont.h"
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"
#include "platform/CNumbers.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The list for warnings travels inside the options, while the error has its own parameter. A
// caller that wants to know whether the reader mended something must pass a list, since a font
// comes back in that case too.
std::unique_ptr<VQFont> readText(const QByteArray& text, platform::Error* e = nullptr, QStringList* warnings = nullptr) {
  vqformat::ReadOptions options;
  options.warnings = warnings;
  return vqformat::readDocument(text.constData(), size_t(text.size()), "Test.morvane", e, options);
}

// Writes the font, reads it back and checks that the reader needed to mend nothing and that the
// model is the one that was saved.
std::unique_ptr<VQFont> roundTrip(const VQFont& f, const char* what) {
  const QByteArray bytes = vqformat::writeDocumentBytes(f);
  platform::Error e;
  QStringList warnings;
  // The text goes through the public reader again, with a warning list, so a font that comes back
  // but needed mending fails the check just like one that does not come back.
  auto back = readText(bytes, &e, &warnings);
  EXPECT_TRUE(back) << what << ": " << e.toString().toStdString() << "\n" << bytes.toStdString();
  // The checks are EXPECT and not ASSERT because this function returns a value, and a fatal check
  // can only stand in a void function. This return therefore guards the uses of back below, and
  // callers must test the result for null.
  if (!back) return nullptr;
  EXPECT_TRUE(warnings.isEmpty()) << what << ": " << warnings.join('\n').toStdString();
  EXPECT_TRUE(back->isEqualTo(f)) << what << "\n" << bytes.toStdString();
  return back;
}

QByteArray doc(const QByteArray& glyphs, const QByteArray& top = {}) {
  return "{\n" + top + "fontMaster = (\n{\nid = M1;\n}\n);\nunitsPerEm = 1000;\nvezozu = (\n" + glyphs + "\n);\n}\n";
}

// A document whose entry `kept` (a whole line) is written back once, as it stands, and which
// reads back to the same font.
struct KeptLine {
  // The text in kept must hold the key, an equals sign, the value and the line's end. The key
  // part, up to the equals sign, is also searched for by itself.
  const char* what;
  QByteArray text;
  QByteArray kept;
};
// A fatal check in here ends only this helper, not the test that called it, so a caller that goes
// on to use the same texts has to check its own reads.
void expectKeptLines(const std::vector<KeptLine>& cases) {
  for (const KeptLine& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Error e;
    auto f = readText(c.text, &e);
    ASSERT_TRUE(f) << e.toString().toStdString();
    const QByteArray out = vqformat::writeDocumentBytes(*f);
    // For "color = -3;" this counts "color =". Exactly one match is wanted: two would mean that
    // both the kept entry and the field's own value were written, and then the later one would win
    // on the next read.
    EXPECT_EQ(out.count(c.kept.left(c.kept.indexOf('=') + 1)), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(c.kept)) << out.toStdString();
    roundTrip(*f, c.what);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// States the model's API accepts are states the document holds.

TEST(DocumentAgreement, SettersRefuseOrMendWhatADocumentCannotHold) {
  // The check runs twice, first on the edited font and then on the one read back, so it may only
  // ask for things that hold in both. It receives a const font and so cannot repair what it looks
  // at.
  struct Case {
    const char* what;
    std::function<void(VQFont&)> edit;
    std::function<void(const VQFont&)> check;
  };
  const Case cases[] = {
      {"a second glyph of one name", [](VQFont& f) { EXPECT_FALSE(f.glyphForName("b")->setName("a")); },
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(1)->name(), "b"); }},
      {"an empty glyph name", [](VQFont& f) { EXPECT_FALSE(f.glyphForName("a")->setName("")); },
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->name(), "a"); }},
      {"a Unicode value beyond U+10FFFF",
       [](VQFont& f) { f.glyphForName("a")->setUnicodes({"1FFFFF", "0041", "110000"}); },
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->unicodes(), QStringList{"0041"}); }},
      {"Unicode values with leading zeros and in lower case",
       [](VQFont& f) { f.glyphForName("a")->setUnicodes({"010FFFF", "00e9", "000041"}); },
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->unicodes(), (QStringList{"10FFFF", "00E9", "0041"})); }},
      {"Unicode values at the edges of the stored form, twice over",
       [](VQFont& f) {
         // Traced: 01000 loses its leading zero and becomes 1000, the second 0041 is dropped, and
         // 00FFFF shortens to the FFFF already there. 110000, 20FFFF and 1000000 lie beyond
         // 10FFFF, 0G41 is not hexadecimal, and 041 adds nothing. Seven values remain, in the
         // order of their first appearance.
         f.glyphForName("a")->setUnicodes({"0000", "FFFF", "10000", "01000", "0041", "0041", "1F600", "10FFFF", "110000",
                                           "20FFFF", "00FFFF", "1000000", "0G41", "041"});
       },
       [](const VQFont& f) {
         EXPECT_EQ(f.glyphAtIndex(0)->unicodes(), (QStringList{"0000", "FFFF", "10000", "1000", "0041", "1F600", "10FFFF"}));
       }},
      {"an anchor without a name",
       [](VQFont& f) {
         VQLayer* l = f.glyphForName("a")->layerForKey(f.fontMasterAtIndex(0)->id());
         // Both ways to a nameless anchor are tried: adding one, which leaves the layer without
         // it, and clearing the name of one already there, which keeps its old name. Hence exactly
         // one anchor, still called top.
         l->addAnchor(std::make_unique<VQAnchor>("", QPointF(1, 2)));
         l->addAnchor(std::make_unique<VQAnchor>("top", QPointF(3, 4)));
         l->anchorForName("top")->setName("");
       },
       [](const VQFont& f) {
         const VQLayer* l = f.glyphAtIndex(0)->layerAtIndex(0);
         ASSERT_EQ(l->countOfAnchors(), 1u);
         EXPECT_EQ(l->anchors()[0]->name(), "top");
       }},
      {"two masters with one id",
       [](VQFont& f) {
         auto m = std::make_unique<VQFontMaster>();
         // The clash is tried at three points: on adding the master, through setId, and through
         // the generic setValue. Each path has to keep ids distinct by itself, because layers find
         // their master by id.
         m->setId(f.fontMasterAtIndex(0)->id());
         f.addFontMaster(std::move(m));
         f.fontMasterAtIndex(1)->setId(f.fontMasterAtIndex(0)->id());
         f.fontMasterAtIndex(1)->setValue("id", f.fontMasterAtIndex(0)->id());
       },
       [](const VQFont& f) {
         ASSERT_EQ(f.countOfFontMasters(), 2u);
         // Only the difference is checked, not which id the second master ends up with, so the way
         // a new id is made up can change without touching this case.
         EXPECT_NE(f.fontMasterAtIndex(0)->id(), f.fontMasterAtIndex(1)->id());
       }},
      {"a master with an empty id",
       [](VQFont& f) {
         f.fontMasterAtIndex(0)->setId("");
         // Replacing the whole dictionary is a second way to lose the id. The master must still
         // have a non-empty one afterwards, or its layers would have nothing to refer to.
         QVariantMap d = f.fontMasterAtIndex(0)->dict();
         d.remove("id");
         f.fontMasterAtIndex(0)->setDict(d);
       },
       [](const VQFont& f) { EXPECT_FALSE(f.fontMasterAtIndex(0)->id().isEmpty()); }},
      {"a master id that looks like a number",
       [](VQFont& f) {
         const QString old = f.fontMasterAtIndex(0)->id();
         // The id is handed over as an integer and must be stored as the text 7. Kept as a number,
         // it would not have the same type as an id read from a document, where ids are text.
         f.fontMasterAtIndex(0)->setValue("id", 7);
         f.glyphForName("a")->layerAtIndex(0)->setLayerId("7");
         (void)old;
       },
       [](const VQFont& f) {
         EXPECT_EQ(f.fontMasterAtIndex(0)->dict().value("id").typeId(), QMetaType::QString);
         EXPECT_EQ(f.fontMasterAtIndex(0)->id(), "7");
       }},
      {"part settings that are not dictionaries",
       [](VQFont& f) {
         // Of the three entries only the first is a dictionary. The number and the string are
         // dropped while the good one stays, so the size is 1, not 0 or 3.
         f.glyphForName("a")->setPartsSettings({QVariantMap{{"name", "Width"}, {"bottomValue", 0}, {"topValue", 100}}, 5, "x"});
       },
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->partsSettings().size(), 1); }},
      {"a layer id another layer holds, and an empty one",
       [](VQFont& f) {
         auto m = std::make_unique<VQFontMaster>();
         m->setId("M2");
         f.addFontMaster(std::move(m));
         VQGlyph* g = f.glyphForName("a");
         VQLayer* second = g->layerForKey("M2");
         // The second layer is asked to take the id of the first and then an empty one. Both are
         // refused and it stays M2. Setting a layer under an empty key adds nothing either, so the
         // count remains 2.
         second->setLayerId(g->layerAtIndex(0)->layerId());
         second->setLayerId("");
         g->setLayer(std::make_unique<VQLayer>(), "");
       },
       [](const VQFont& f) {
         ASSERT_EQ(f.glyphAtIndex(0)->countOfLayers(), 2u);
         EXPECT_EQ(f.glyphAtIndex(0)->layerAtIndex(1)->layerId(), "M2");
       }},
      {"colours below zero", [](VQFont& f) {
         // Different negative numbers all end as -1, the value a glyph has when no colour was set.
         // Nothing is left of -3 or -7 that the document would have to carry.
         f.glyphForName("a")->setColorIndex(-3);
         f.glyphForName("a")->layerAtIndex(0)->setColorIndex(-7);
       },
       [](const VQFont& f) {
         EXPECT_EQ(f.glyphAtIndex(0)->colorIndex(), -1);
         EXPECT_EQ(f.glyphAtIndex(0)->layerAtIndex(0)->colorIndex(), -1);
       }},
      {"units per em out of range",
       [](VQFont& f) {
         // The valid value comes first so that a refusal shows: 0, -1000 and 70000 must each leave
         // 2048 standing. A setter that clamped or fell back to a default would give another
         // number here.
         f.setUnitsPerEm(2048);
         f.setUnitsPerEm(0);
         f.setUnitsPerEm(-1000);
         f.setUnitsPerEm(70000);
       },
       [](const VQFont& f) { EXPECT_EQ(f.unitsPerEm(), 2048); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new font already has one master, which the cases reach as index 0 without adding it. Glyph
    // a is index 0 and b is index 1, and a gets a layer for that master, so the edits can rely on
    // all three.
    VQFont f;
    VQGlyph* a = f.newGlyphWithName("a");
    f.newGlyphWithName("b");
    a->layerForKey(f.fontMasterAtIndex(0)->id());
    c.edit(f);
    // The first check shows that the setter did its work in memory. Without it, a bad state that
    // the reader happens to mend would look like a good setter.
    c.check(f);
    if (auto back = roundTrip(f, c.what)) c.check(*back);
  }
}

// ---------------------------------------------------------------------------------------------
// One bad record does not lose the whole font: it is mended or passed over, with a warning that
// names its line.

TEST(DocumentAgreement, ReaderMendsSingleBadRecordsAndNamesTheirLines) {
  struct Case {
    const char* what;
    QByteArray text;
    // The line on which the warning places the bad record. It counts only when a warning text is
    // given; a null text means the input must be read with no warning at all.
    int line;
    const char* warning;
    std::function<void(const VQFont&)> check;
  };
  const Case cases[] = {
      {"two glyphs of one name", doc("{\nglyphname = a;\n},\n{\nglyphname = a;\nnote = second;\n}"), 12, "read as \"a.001\"",
       [](const VQFont& f) {
         // The later glyph is renamed and the earlier one keeps its name, so references to a still
         // reach the same glyph. The note shows that the renamed record kept its content.
         ASSERT_EQ(f.countOfVezozu(), 2u);
         EXPECT_EQ(f.glyphAtIndex(1)->name(), "a.001");
         EXPECT_EQ(f.glyphAtIndex(1)->note(), "second");
       }},
      {"a glyph without a name", doc("{\nnote = x;\n}"), 9, "without a name",
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->name(), "unnamed"); }},
      {"a Unicode value beyond U+10FFFF", doc("{\nglyphname = a;\nunicode = \"0041,1FFFFF\";\n}"), 11, "\"1FFFFF\"",
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->unicodes(), QStringList{"0041"}); }},
      {"a Unicode value of six digits beyond the range", doc("{\nglyphname = a;\nunicode = 1FFFFF;\n}"), 11, "\"1FFFFF\"",
       [](const VQFont& f) { EXPECT_TRUE(f.glyphAtIndex(0)->unicodes().isEmpty()); }},
      {"a Unicode value with a leading zero", doc("{\nglyphname = a;\nunicode = 01FFFF;\n}"), 0, nullptr,
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->unicodes(), QStringList{"1FFFF"}); }},
      {"an anchor without a name",
       doc("{\nglyphname = a;\nlayers = (\n{\nanchors = (\n{\nposition = \"{1, 2}\";\n},\n{\nname = top;\nposition = \"{3, 4}\";\n}\n);\nlayerId = M1;\n}\n);\n}"),
       14, "anchor without a name",
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->layerAtIndex(0)->countOfAnchors(), 1u); }},
      {"a layer without an id", doc("{\nglyphname = a;\nlayers = (\n{\nwidth = 10;\n},\n{\nlayerId = M1;\nwidth = 20;\n}\n);\n}"), 12,
       "without a layer id",
       [](const VQFont& f) {
         // The layer without an id is passed over whole. Width 20 shows that the survivor is the
         // second record, not the first one under a borrowed id.
         ASSERT_EQ(f.glyphAtIndex(0)->countOfLayers(), 1u);
         EXPECT_EQ(f.glyphAtIndex(0)->layerAtIndex(0)->width(), 20);
       }},
      {"two masters with one id", "{\nfontMaster = (\n{\nid = M1;\n},\n{\nid = M1;\nascender = 9;\n}\n);\nvezozu = (\n);\n}\n", 2,
       "gets the id \"M1.001\"",
       [](const VQFont& f) {
         // For masters the warning gives the line on which the list opens, here 2, and not that of
         // the master's own brace. The part settings and the master without an id below are placed
         // the same way.
         ASSERT_EQ(f.countOfFontMasters(), 2u);
         EXPECT_NE(f.fontMasterAtIndex(1)->id(), "M1");
         EXPECT_EQ(f.fontMasterAtIndex(1)->ascender(), 9);
       }},
      {"a master repeated in a second master list",
       "{\nfontMaster = (\n{\nid = M1;\n}\n);\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n);\n}\n", 7, "gets the id \"M1.001\"",
       [](const VQFont& f) {
         ASSERT_EQ(f.countOfFontMasters(), 2u);
         EXPECT_NE(f.fontMasterAtIndex(1)->id(), "M1");
       }},
      {"a Unicode value that is no number", doc("{\nglyphname = a;\nunicode = ZZ;\n}"), 11, "\"ZZ\"",
       [](const VQFont& f) { EXPECT_TRUE(f.glyphAtIndex(0)->unicodes().isEmpty()); }},
      {"a master without an id", "{\nfontMaster = (\n{\nascender = 9;\n}\n);\nvezozu = (\n);\n}\n", 2, "gets the id \"master\"",
       [](const VQFont& f) { EXPECT_FALSE(f.fontMasterAtIndex(0)->id().isEmpty()); }},
      {"part settings that are not dictionaries",
       doc("{\nglyphname = a;\npartsSettings = (\n{\nname = Width;\n},\n5\n);\n}"), 11, "not a dictionary",
       [](const VQFont& f) { EXPECT_EQ(f.glyphAtIndex(0)->partsSettings().size(), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Error e;
    QStringList warnings;
    auto f = readText(c.text, &e, &warnings);
    ASSERT_TRUE(f) << e.toString().toStdString();
    if (c.warning) {
      // This check is fatal because the next lines index the first warning. Exactly one is wanted:
      // a single bad record must not set off follow-up warnings about its neighbours.
      ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
      EXPECT_TRUE(warnings[0].contains(QStringLiteral("line %1:").arg(c.line))) << warnings[0].toStdString();
      EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.warning))) << warnings[0].toStdString();
    } else {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    c.check(*f);
    // What was mended is written so that it needs no mending again.
    if (auto back = roundTrip(*f, c.what)) c.check(*back);
  }
}

// ---------------------------------------------------------------------------------------------
// Backgrounds are saved whatever they hold.

TEST(DocumentAgreement, BackgroundsHoldingAnythingAreSaved) {
  struct Case {
    const char* what;
    // Receives the background layer itself. Each case puts only one kind of content there, so a
    // kind that the writer does not count as content would make the whole background vanish and
    // fail its own case.
    std::function<void(VQLayer&)> fill;
  };
  const Case cases[] = {
      {"a guide", [](VQLayer& bg) {
         auto g = std::make_unique<VQGuideLine>();
         g->setPosition(QPointF(10, 20));
         g->setAngle(45);
         bg.addGuideLine(std::move(g));
       }},
      {"an annotation", [](VQLayer& bg) {
         auto a = std::make_unique<VQAnnotation>();
         a->setText("check the join");
         a->setPosition(QPointF(5, 5));
         bg.addAnnotation(std::move(a));
       }},
      {"a background image", [](VQLayer& bg) {
         auto img = std::make_unique<VQBackgroundImage>();
         img->setImagePath("scan.png");
         bg.setBackgroundImage(std::move(img));
       }},
      {"metrics keys", [](VQLayer& bg) {
         // These strings begin with an equals sign, which also separates key and value in the text
         // form. They must come back as plain text with the sign in place.
         bg.setLeftMetricsKey("=n");
         bg.setRightMetricsKey("=|n");
         bg.setWidthMetricsKey("=600");
       }},
      {"a name and a colour", [](VQLayer& bg) {
         bg.setName("sketch");
         bg.setColorIndex(4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VQFont f;
    VQLayer* l = f.newGlyphWithName("a")->layerForKey(f.fontMasterAtIndex(0)->id());
    // Calling background creates the layer when there is none, which is why this works on a fresh
    // glyph. The checks below use backgroundIfPresent instead, since creating one there would hide
    // that it was lost.
    c.fill(*l->background());
    auto back = roundTrip(f, c.what);
    ASSERT_TRUE(back);
    const VQLayer* bg = back->glyphAtIndex(0)->layerAtIndex(0)->backgroundIfPresent();
    ASSERT_TRUE(bg);
    EXPECT_TRUE(bg->hasStoredContent());
    // Comparing the two backgrounds directly shows that the content arrived, and not merely that
    // some background did.
    EXPECT_TRUE(bg->isEqualTo(*l->backgroundIfPresent()));
  }
  // An empty background is no background.
  VQFont f;
  VQLayer* l = f.newGlyphWithName("a")->layerForKey(f.fontMasterAtIndex(0)->id());
  // The call alone leaves an empty background in memory. The writer must leave it out, so that
  // merely looking at a background does not change the saved document.
  l->background();
  EXPECT_FALSE(vqformat::writeDocumentBytes(f).contains("background ="));
}

// ---------------------------------------------------------------------------------------------
// Ids are text wherever they stand.

TEST(DocumentAgreement, MasterIdsThatLookLikeNumbersStayText) {
  // Each form would lose something as a number: 0001 would become 1, 1.50 would become 1.5, and
  // the last is two to the power of 64, one more than an unsigned 64-bit integer holds.
  for (const char* id : {"0001", "1.50", "-2", "1", "007.0", "18446744073709551616"}) {
    SCOPED_TRACE(id);
    // The text is put together by hand because the doc helper fixes the master id to M1, and here
    // the same id has to stand in the master and in its layer.
    const QByteArray text = QByteArray("{\nfontMaster = (\n{\nid = ") + id +
                            ";\nascender = 700;\n}\n);\nunitsPerEm = 1000;\nvezozu = (\n{\nglyphname = a;\nlayers = (\n{\nlayerId = " +
                            id + ";\nwidth = 500;\n}\n);\n}\n);\n}\n";
    platform::Error e;
    auto f = readText(text, &e);
    ASSERT_TRUE(f) << e.toString().toStdString();
    EXPECT_EQ(f->fontMasterAtIndex(0)->id(), QString::fromLatin1(id));
    // The lookup takes the id exactly as spelled. If only one of the two places had turned it into
    // a number, the layer would no longer be found under its master.
    VQLayer* layer = f->glyphAtIndex(0)->existingLayerForKey(QString::fromLatin1(id));
    ASSERT_TRUE(layer);
    EXPECT_EQ(f->fontMasterForId(layer->associatedMasterId()), f->fontMasterAtIndex(0));
    auto back = roundTrip(*f, id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fontMasterAtIndex(0)->id(), QString::fromLatin1(id));
    // Other numbers of the master stay numbers.
    EXPECT_EQ(back->fontMasterAtIndex(0)->dict().value("ascender").typeId(), QMetaType::Int);
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers in user data and custom parameters keep their value, as stored.

TEST(DocumentAgreement, NumbersKeepTheirValueAsStored) {
  struct Case {
    const char* text;     // as stored
    const char* written;  // as written back (the same number)
  };
  // The first two are the limits of unsigned and signed 64-bit integers. The two whole numbers
  // after them fit neither and must keep every digit. Spelling may be tidied where the value is
  // the same: 1.50 becomes 1.5, 00012 becomes 12, and -0.0 becomes -0 with its sign.
  const Case cases[] = {
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"18446744073709551616", "18446744073709551616"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"3.141592653589793238462643383279", "3.141592653589793238462643383279"},
      {"0.1", "0.1"},
      {"1.50", "1.5"},
      {"-12.25", "-12.25"},
      {"00012", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same number goes into a glyph's user data and into a font's custom parameter, so both
    // places are held to the same result.
    const QByteArray text = doc("{\nglyphname = a;\nuserData = {\nn = " + QByteArray(c.text) + ";\n};\n}",
                                "customParameters = (\n{\nname = big;\nvalue = " + QByteArray(c.text) + ";\n}\n);\n");
    platform::Error e;
    auto f = readText(text, &e);
    ASSERT_TRUE(f) << e.toString().toStdString();
    const QByteArray out = vqformat::writeDocumentBytes(*f);
    // The semicolon and line end belong to the search, so a number written with extra digits, such
    // as 0.10 for 0.1, does not pass.
    EXPECT_TRUE(out.contains("n = " + QByteArray(c.written) + ";\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("value = " + QByteArray(c.written) + ";\n")) << out.toStdString();
    // The value is still a number for those who use it.
    bool ok = false;
    const double v = f->glyphAtIndex(0)->userDataForKey("n").toDouble(&ok);
    EXPECT_TRUE(ok);
    // This compares doubles, so a long number only has to give the nearest double here, while its
    // digits were checked above. Zero and negative zero compare equal, which is why the sign gets
    // its own check at the end.
    EXPECT_EQ(v, platform::cnum::strtod(c.written, nullptr));
    roundTrip(*f, c.text);
  }
  // Negative zero set through the model.
  VQFont f;
  f.newGlyphWithName("a")->setUserData(QVariant(-0.0), "z");
  auto back = roundTrip(f, "negative zero");
  ASSERT_TRUE(back);
  // The sign bit is read directly because comparing with -0.0 would also accept a plain zero.
  EXPECT_TRUE(std::signbit(back->glyphAtIndex(0)->userDataForKey("z").toDouble()));
}

// ---------------------------------------------------------------------------------------------
// Values the reader cannot take as they are.

TEST(DocumentAgreement, UnitsPerEmOutOfRangeIsRefusedWithItsLine) {
  struct Case {
    const char* value;
    bool ok;
  };
  // The edges 1 and 65535 pass, while 0 and 70000 do not. A fraction is refused rather than cut
  // off: 1000.7 must not quietly open as 1000. Other than the setter, which ignores a bad value,
  // the reader gives back no font at all.
  for (const Case& c : {Case{"1000.7", false}, Case{"0", false}, Case{"-5", false}, Case{"70000", false}, Case{"x", false},
                        Case{"2048", true}, Case{"1", true}, Case{"65535", true}}) {
    SCOPED_TRACE(c.value);
    const QByteArray text = "{\nfontMaster = (\n{\nid = M1;\n}\n);\nunitsPerEm = " + QByteArray(c.value) + ";\nvezozu = (\n);\n}\n";
    platform::Error e;
    auto f = readText(text, &e);
    EXPECT_EQ(bool(f), c.ok);
    if (c.ok) {
      EXPECT_EQ(f->unitsPerEm(), QByteArray(c.value).toInt());
    } else {
      EXPECT_EQ(e.userInfo().value("line").toInt(), 7);
      EXPECT_TRUE(e.localizedDescription().contains("units per em")) << e.localizedDescription().toStdString();
    }
  }
}

TEST(DocumentAgreement, ValuesTheReaderCannotInterpretAreKeptAsStored) {
  // None of these values fits its field: a negative or listed colour, a fractional version, a word
  // for an alignment. The reader sets them aside and the writer puts them back unchanged, so
  // opening and saving does not lose them.
  const std::vector<KeptLine> cases = {
      {"a layer colour below zero", doc("{\nglyphname = a;\nlayers = (\n{\ncolor = -3;\nlayerId = M1;\n}\n);\n}"), "color = -3;\n"},
      {"a layer colour as a list", doc("{\nglyphname = a;\nlayers = (\n{\ncolor = (1, 0.5, 0, 1);\nlayerId = M1;\n}\n);\n}"),
       "color = (1, 0.5, 0, 1);\n"},
      {"a glyph colour below zero", doc("{\ncolor = -1;\nglyphname = a;\n}"), "color = -1;\n"},
      {"a fractional version", doc("{\nglyphname = a;\n}", "versionMinor = 1.5;\n"), "versionMinor = 1.5;\n"},
      {"a component alignment as text",
       doc("{\nglyphname = a;\nlayers = (\n{\ncomponents = (\n{\nalignment = maybe;\nname = b;\n}\n);\nlayerId = M1;\n}\n);\n}"),
       "alignment = maybe;\n"},
  };
  expectKeptLines(cases);
  // A colour set through the model replaces the kept one.
  auto f = readText(cases[0].text);
  ASSERT_TRUE(f);
  // Once a usable value is set, the stored entry has to go. If it stayed, the document would hold
  // two colour lines, and the old one could win on the next read.
  f->glyphAtIndex(0)->layerAtIndex(0)->setColorIndex(2);
  const QByteArray out = vqformat::writeDocumentBytes(*f);
  EXPECT_TRUE(out.contains("color = 2;\n"));
  EXPECT_FALSE(out.contains("color = -3;"));
}

TEST(DocumentAgreement, AKeyGivenTwiceCountsByItsLastEntry) {
  // Both orders are needed. A later number must remove an entry kept earlier, and a later kept
  // entry must undo a number already taken, so that only the last one is written.
  const std::vector<KeptLine> cases = {
      {"a version kept, then a number", doc("{\nglyphname = a;\n}", "versionMajor = x;\nversionMajor = 2;\n"), "versionMajor = 2;\n"},
      {"a number, then a version kept", doc("{\nglyphname = a;\n}", "versionMajor = 3;\nversionMajor = x;\n"), "versionMajor = x;\n"},
      {"a glyph colour kept, then a number", doc("{\ncolor = -1;\ncolor = 2;\nglyphname = a;\n}"), "color = 2;\n"},
      {"a glyph colour, then one kept", doc("{\ncolor = 2;\ncolor = -1;\nglyphname = a;\n}"), "color = -1;\n"},
  };
  expectKeptLines(cases);
  // A kept entry leaves the field at its default.
  auto f = readText(cases[1].text);
  ASSERT_TRUE(f);
  // The 3 that came first does not survive: the later entry x takes its place, and since that is
  // no number, the field falls back to its default of 1.
  EXPECT_EQ(f->versionMajor(), 1);
  EXPECT_EQ(f->glyphAtIndex(0)->colorIndex(), -1);
  f = readText(cases[2].text);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->glyphAtIndex(0)->colorIndex(), 2);
}

// ---------------------------------------------------------------------------------------------
// XML and binary property lists hold the same documents.

TEST(DocumentAgreement, PropertyListDocumentsOpen) {
  auto fixture = makeFixtureFont();
  // All files in this test come from this dictionary and not from the text writer, so they check
  // that the reader takes the same structure in another encoding.
  const QVariantMap dict = fixture->fontDict();
  QTemporaryDir dir;
  for (auto format : {platform::PropertyList::Format::XML, platform::PropertyList::Format::Binary}) {
    SCOPED_TRACE(int(format));
    const QString path = dir.filePath(format == platform::PropertyList::Format::XML ? "xml.morvane" : "binary.morvane");
    platform::Error e;
    ASSERT_TRUE(platform::PropertyList::writeFile(dict, path, format, &e)) << e.toString().toStdString();
    // Python's reader takes the file as a property list of that form.
    if (QFileInfo::exists("/usr/bin/python3")) {
      QProcess p;
      // The arguments go to the process as a list without a shell, so the script and the path need
      // no quoting. It prints the number of glyphs, which is compared with the fixture's.
      p.start("/usr/bin/python3", {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(len(d['vezozu']))", path});
      ASSERT_TRUE(p.waitForFinished(30000));
      EXPECT_EQ(p.readAllStandardOutput().trimmed().toInt(), int(fixture->countOfVezozu())) << p.readAllStandardError().toStdString();
    }
    // The file is opened by path alone, with no hint about its form. XML and binary files carry
    // the same extension, so the form has to be found from the content.
    auto font = VQFont::initWithURL(path, &e);
    ASSERT_TRUE(font) << e.toString().toStdString();
    EXPECT_TRUE(font->isEqualTo(*fixture));
  }
  // A property list that holds no font says so.
  const QString list = dir.filePath("list.morvane");
  // A valid property list whose top level is an array: parsing succeeds, and the failure has to
  // come from the step that expects a font. The message must name the file.
  ASSERT_TRUE(platform::PropertyList::writeFile(QVariantList{1, 2}, list, platform::PropertyList::Format::XML));
  platform::Error e;
  EXPECT_FALSE(VQFont::initWithURL(list, &e));
  EXPECT_TRUE(e.localizedDescription().contains("list.morvane")) << e.localizedDescription().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Random edits through the model's public API, saved and read back: the model is what was saved.

namespace {

// Makes random edits that follow entirely from the seed, so a failing sequence can be run again.
// It does not look at whether an edit was accepted: a refused one is as good a test, because the
// font must be storable either way.
class Editor {
 public:
  explicit Editor(quint32 seed) : rng_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1. Callers check for an empty list first, or rely on a
  // font having at least one master.
  int below(int n) { return int(rng_.bounded(n)); }
  bool chance(int percent) { return below(100) < percent; }

  QString name() {
    static const QStringList pieces = {"a", "b", "A", "uni0041", ".alt", "_part", "-", "0", "1.5", "0001", "",
                                       " ", "\"", "\\", "\u00FC", "\u00E9t\u00E9", "\U0001D49C", "\n", "top", "x y"};
    QString s;
    // Joins 0 to 3 pieces. The pieces include quotes, backslashes, a line break, characters
    // outside ASCII and text that looks like a number, and an empty name can arise as well, so
    // setters and quoting both get hard input.
    for (int i = below(3) + (chance(90) ? 1 : 0); i > 0; --i) s += pieces[below(int(pieces.size()))];
    return s;
  }
  QString hex() {
    // Mixes valid values with ones out of range, with leading zeros, in lower case, too short, not
    // hexadecimal and empty, so most lists need some cleaning before they can be stored.
    static const QStringList forms = {"0041", "00E9", "1F600", "10FFFF", "110000", "1FFFFF", "01FFFFF", "e9", "0", "zz", "", "10000", "FFFF"};
    return forms[below(int(forms.size()))];
  }
  double number() {
    switch (below(6)) {
      case 0: return below(2001) - 1000;
      case 1: return (below(200001) - 100000) / 1000.0;
      case 2: return -0.0;
      // Reaches up to about two to the power of 64, where a double no longer holds each whole
      // number. The case after it spans very small and very large powers of two, and the last
      // gives fractions such as 3/7 with no short decimal form.
      case 3: return double(rng_.generate64()) * (chance(50) ? 1 : -1);
      case 4: return std::ldexp(double(below(1000)), below(200) - 100);
      default: return below(10) / 7.0;
    }
  }
  QVariant value(int depth = 0) {
    // From depth 3 on only the first seven cases can be drawn, which are plain values, so the
    // recursion ends. Lists and dictionaries can sit at depths 0 to 2 with at most three entries
    // each, which keeps a value to 27 leaves or fewer.
    switch (below(depth > 2 ? 7 : 9)) {
      case 0: return below(1000) - 500;
      case 1: return number();
      case 2: return qulonglong(rng_.generate64());
      case 3: return qlonglong(rng_.generate64());
      case 4: return name();
      // Passed on as a byte array and not as a string, so it stands for binary data although its
      // bytes are hexadecimal digits.
      case 5: return QByteArray::number(rng_.generate(), 16);
      case 6: return QString::number(below(100));  // text that looks like a number stays text
      case 7: {
        QVariantList l;
        for (int i = below(4); i > 0; --i) l << value(depth + 1);
        return l;
      }
      default: {
        QVariantMap m;
        // Two equal names fall on the same key, so the dictionary may end up with fewer entries
        // than were drawn.
        for (int i = below(4); i > 0; --i) m.insert(name(), value(depth + 1));
        return m;
      }
    }
  }

  VQGlyph* someGlyph(VQFont& f) { return f.countOfVezozu() ? f.glyphAtIndex(size_t(below(int(f.countOfVezozu())))) : nullptr; }
  VQFontMaster* someMaster(VQFont& f) { return f.fontMasterAtIndex(size_t(below(int(f.countOfFontMasters())))); }
  VQLayer* someLayer(VQFont& f) {
    VQGlyph* g = someGlyph(f);
    // Asking for the layer of a master creates it when the glyph has none, so picking a layer can
    // itself change the font. The result is null only when there are no glyphs.
    return g ? g->layerForKey(someMaster(f)->id()) : nullptr;
  }

  void edit(VQFont& f) {
    switch (below(16)) {
      case 0: f.newGlyphWithName(name(), chance(50)); break;
      case 1: f.addGlyph(std::make_unique<VQGlyph>(name())); break;
      case 2: if (VQGlyph* g = someGlyph(f)) g->setName(name()); break;
      case 3:
        if (VQGlyph* g = someGlyph(f)) {
          QStringList u;
          for (int i = below(4); i > 0; --i) u << hex();
          chance(50) ? g->setUnicodes(u) : g->setUnicode(u.join(','));
        }
        break;
      case 4: {
        auto m = std::make_unique<VQFontMaster>();
        // About a third of the new masters take the id of an existing one, about a third get a
        // random name, which may be empty, and the rest keep the id they were made with.
        if (chance(70)) m->setId(chance(50) ? someMaster(f)->id() : name());
        f.addFontMaster(std::move(m));
        break;
      }
      case 5:
        if (chance(50)) someMaster(f)->setId(name());
        else someMaster(f)->setValue("id", chance(50) ? QVariant(below(100)) : QVariant(name()));
        break;
      case 6:
        if (VQLayer* l = someLayer(f)) l->addAnchor(std::make_unique<VQAnchor>(name(), QPointF(number(), number())));
        break;
      case 7:
        // The count is tested first because a draw from an empty list is not possible. The new
        // name may be empty, which the anchor has to refuse.
        if (VQLayer* l = someLayer(f); l && l->countOfAnchors()) l->anchors()[size_t(below(int(l->countOfAnchors())))]->setName(name());
        break;
      case 8:
        if (VQGlyph* g = someGlyph(f)) {
          QVariantList settings;
          for (int i = below(3); i > 0; --i)
            settings << (chance(70) ? QVariant(QVariantMap{{"name", name()}, {"bottomValue", below(100)}, {"topValue", number()}})
                                    : value());
          g->setPartsSettings(settings);
        }
        break;
      case 9: {
        VQModelObject* target = &f;
        // someGlyph is called twice and may pick different glyphs, but whether it gives null
        // depends only on the font having glyphs, so the second result is usable when the first
        // was. The later draw for a layer overrides this choice.
        if (chance(60)) target = someGlyph(f) ? static_cast<VQModelObject*>(someGlyph(f)) : target;
        if (chance(30)) target = someLayer(f) ? static_cast<VQModelObject*>(someLayer(f)) : target;
        target->setUserData(value(), name());
        break;
      }
      case 10:
        (chance(50) ? static_cast<VQCustomParameterList&>(f) : *someMaster(f)).setCustomParameter(value(), name());
        break;
      case 11:
        if (VQLayer* l = someLayer(f)) {
          l->setWidth(number());
          if (chance(30)) l->setColorIndex(below(20) - 5);
        }
        break;
      case 12:
        if (VQGlyph* g = someGlyph(f)) g->setColorIndex(below(20) - 5);
        // One time in three the value lies between -70000 and 69999 and may be out of range.
        // Otherwise it is from 1000 to 2099 and must be taken.
        f.setUnitsPerEm(below(3) == 0 ? below(140000) - 70000 : 1000 + below(1100));
        break;
      case 13:
        if (VQLayer* l = someLayer(f)) {
          VQLayer* bg = l->background();
          switch (below(3)) {
            case 0: {
              auto g = std::make_unique<VQGuideLine>();
              g->setPosition(QPointF(number(), number()));
              bg->addGuideLine(std::move(g));
              break;
            }
            case 1: bg->setLeftMetricsKey(name()); break;
            default: {
              auto a = std::make_unique<VQAnnotation>();
              a->setText(name());
              bg->addAnnotation(std::move(a));
            }
          }
        }
        break;
      case 14:
        if (VQLayer* l = someLayer(f)) {
          auto p = std::make_unique<VQPath>();
          // Up to four nodes of random kind, possibly none. Paths that no drawing tool would make,
          // such as ones with only off-curve points, must still be stored as they are.
          for (int i = below(5); i > 0; --i) p->addNode(std::make_unique<VQNode>(QPointF(number(), number()), chance(70) ? LINE : OFFCURVE));
          p->setClosed(chance(70));
          l->addPath(std::move(p));
          if (chance(50)) l->addComponent(std::make_unique<VQComponent>(name(), VQTransform{1, 0, 0, 1, number(), number()}));
        }
        break;
      default:
        if (VQLayer* l = someLayer(f)) {
          QVariantMap sel;
          sel.insert(name(), below(2) + 1);
          l->setPartSelection(sel);
        }
        break;
    }
  }

 private:
  // The single source of all draws. Adding or removing a draw in a method shifts the ones after
  // it, so a sequence number then stands for other edits than before.
  QRandomGenerator rng_;
};

}  // namespace

TEST(DocumentAgreement, RandomEditsSaveAndReopenAsTheyWere) {
  // Without the variable this is 0, so an ordinary run repeats the same sequences. Another value
  // tries others, and the failure message names it for a rerun.
  const quint32 seed = quint32(qEnvironmentVariableIntValue("MORVANE_ROUNDTRIP_SEED"));
  const int sequences = 10000;
  int failures = 0;
  for (int i = 0; i < sequences && failures < 3; ++i) {
    // Each sequence starts its own generator, so it can be repeated without running those before
    // it. Sequence 5 under seed 2 starts from 2 * 7919 + 5 = 15843.
    Editor ed(seed * 7919u + quint32(i));
    VQFont f;
    f.newGlyphWithName("a")->layerForKey(f.fontMasterAtIndex(0)->id());
    for (int n = ed.below(12) + 1; n > 0; --n) ed.edit(f);
    const QByteArray bytes = vqformat::writeDocumentBytes(f);
    platform::Error e;
    QStringList warnings;
    auto back = readText(bytes, &e, &warnings);
    // The null test must stay first, since the later parts use the font. Beyond an equal model,
    // writing it again must give the same bytes, which also catches differences that the
    // comparison does not see.
    const bool ok = back && warnings.isEmpty() && back->isEqualTo(f) && vqformat::writeDocumentBytes(*back) == bytes;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "sequence " << i << " (seed " << seed << "): " << e.toString().toStdString() << "\n"
                    << warnings.join('\n').toStdString() << "\n"
                    << bytes.left(4000).toStdString();
    }
  }
}
