// The import entry on small fonts made with fontTools: what each step reads, the tidying of the
// imported font, and clear errors for files that cannot be imported.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <unistd.h>

#include "core/ui/VQDialogController.h"
#include "platform/Log.h"
#include "plugins/opentype/import/VQImportTidy.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/VQSelectFontViewController.h"
#include "plugins/opentype/import/tests/import_test_util.h"

using importtest::fixtures;
using importtest::importFont;
using platform::Error;

namespace {

// Fixture for the tests that import whole fonts. fixtures() makes its folder once per run and
// every test shares it, so a file a test writes there stays for the later ones and must not take
// the name of a made font.
class FontImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests below
    // may rely on dir being filled.
    if (!importtest::hasFontTools()) GTEST_SKIP() << "fontTools is not installed";
    dir = fixtures();
    ASSERT_FALSE(dir.isEmpty()) << "the fixture fonts could not be made";
  }
  // Only joins the folder and the name. It does not look whether the file exists, so it can also
  // spell paths that are still to be written.
  QString fixture(const char* name) const { return QDir(dir).filePath(QString::fromLatin1(name)); }
  QString dir;
};

TEST_F(FontImport, CFFFontThroughTheOutlineTool) {
  Error error;
  auto font = importFont(fixture("cff.otf"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
  EXPECT_EQ(font->familyName(), "Morvane Test CFF");
  EXPECT_EQ(font->unitsPerEm(), 1000);
  // A single-face font comes in with its one set of metrics on the master at index 0; the checks
  // below read everything from there.
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  EXPECT_EQ(master->ascender(), 800);
  EXPECT_EQ(master->descender(), -200);
  EXPECT_EQ(master->xHeight(), 480);
  EXPECT_EQ(master->capHeight(), 700);
  EXPECT_EQ(master->name(), "Bold");
  EXPECT_EQ(font->objectInInstancesAtIndex(0)->weightClass(), "Bold");
  EXPECT_EQ(font->customValueForKey("vendorID").toString(), "MRVN");
  EXPECT_EQ(master->customValueForKey("typoLineGap").toInt(), 0);
  // The private dictionary's zones, read from the dump.
  EXPECT_EQ(master->alignmentZones(), (QList<QPointF>{{0, -12}, {480, 12}, {-240, -10}}));

  // Asserted rather than expected, since the lookups below follow pointers into the glyph list.
  ASSERT_EQ(font->countOfVezozu(), 7u);
  VQGlyph* o = font->glyphForName("O");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->unicodes(), QStringList{"004F"});
  const VQLayer* layer = o->existingLayerForKey(master->id());
  ASSERT_EQ(layer->countOfPaths(), 1u);
  EXPECT_EQ(layer->pathAtIndex(0)->countOfNodes(), 12u);
  EXPECT_EQ(layer->width(), 600);
  // The glyph leaves the import ready for editing: it has an undo manager, and building its
  // outlines has not left it counted as changed.
  EXPECT_NE(o->undoManager(), nullptr);
  EXPECT_EQ(o->changeCount(), 0);
}

// A calt whose contextual lookups call each other in a loop (L2, L1, L0, L2): the outside sanitizer
// takes the font, the feature code cannot spell the loop. The font opens with a warning naming the
// table and the feature; the sound liga comes in.
TEST_F(FontImport, ALoopOfLookupCallsIsReportedAndTheOtherFeaturesStay) {
  // The sanitizer is looked up by name on the search path. If it cannot be started,
  // waitForFinished returns false and the test fails instead of skipping.
  QProcess ots;
  ots.start("ots-sanitize", {fixture("gsub-loop.ttf")});
  ASSERT_TRUE(ots.waitForFinished(60000));
  EXPECT_EQ(ots.exitCode(), 0) << ots.readAll().toStdString();
  Error error;
  auto font = importFont(fixture("gsub-loop.ttf"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  // Font and error come back together here: the warning domain marks a message about a font that
  // did open, so a caller must not take a filled error for a failed import.
  EXPECT_EQ(error.domain(), QLatin1String(platform::kMorvaneWarningDomain));
  EXPECT_TRUE(error.localizedDescription().contains("GSUB")) << error.toString().toStdString();
  EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8("\u2018calt\u2019"))) << error.toString().toStdString();
  // The warning may name only what was left out. Naming liga, which came in, would send the user
  // looking for a loss that did not happen.
  EXPECT_FALSE(error.localizedDescription().contains("liga"));
  ASSERT_TRUE(font->featureForTag("liga"));
  EXPECT_TRUE(font->featureForTag("liga")->code().contains("sub")) << font->featureForTag("liga")->code().toStdString();
  // The same font without the loop opens without a word.
  Error none;
  // Guards against a warning that shows up for every font. Only the word "loop" is excluded, so
  // other messages about this font would not fail the test.
  ASSERT_TRUE(importFont(fixture("tt.ttf"), &none));
  EXPECT_FALSE(none.localizedDescription().contains("loop")) << none.toString().toStdString();
}

TEST_F(FontImport, TrueTypeFontThroughTheTables) {
  Error error;
  auto font = importFont(fixture("tt.ttf"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const VQFontMaster* master = font->fontMasterAtIndex(0);
  // Components of a TrueType font keep the offsets stored in the file, as the acute's position
  // further down shows; automatic alignment would be free to move them.
  EXPECT_TRUE(font->disablesAutomaticAlignment());
  // "UKWN" names no vendor.
  EXPECT_FALSE(font->customValueForKey("vendorID").isValid());
  EXPECT_EQ(master->name(), "Regular");
  // The program is kept as readable assembly text, not as bytes, hence the search for an
  // instruction's spelling.
  const QString prep = master->customValueForKey("Prep Table Assembly").toString();
  EXPECT_TRUE(prep.contains("POP[ ]")) << prep.toStdString();
  // A program the font lacks leaves no parameter behind at all, rather than an empty one.
  EXPECT_FALSE(master->customValueForKey("Fpgm Table Assembly").isValid());

  const VQLayer* aacute = font->glyphForName("Aacute")->existingLayerForKey(master->id());
  // The count is asserted first because componentAtIndex is then called with 0 and 1.
  ASSERT_EQ(aacute->countOfComponents(), 2u);
  EXPECT_EQ(aacute->componentAtIndex(0)->componentName(), "A");
  EXPECT_EQ(aacute->componentAtIndex(1)->componentName(), "acute");
  // The accent's offset is in font units and relative to the composite's origin; the order of the
  // components is that of the file.
  EXPECT_EQ(aacute->componentAtIndex(1)->position(), QPointF(20, 100));
  EXPECT_EQ(font->glyphForName("Aacute")->unicodes(), QStringList{"00C1"});

  // Quadratic outlines keep their off-curve points; the contour runs counter-clockwise.
  const VQPath* o = font->glyphForName("O")->existingLayerForKey(master->id())->pathAtIndex(0);
  ASSERT_NE(o, nullptr);
  int offCurves = 0;
  // Sum of the cross products of neighbouring points, which is twice the signed area of the
  // polygon through all nodes. With y pointing up it is positive for a counter-clockwise contour:
  // the square (0,0) (1,0) (1,1) (0,1) gives 0 + 1 + 1 + 0 = 2.
  double area = 0;
  for (size_t i = 0; i < o->countOfNodes(); ++i) {
    // The comparison adds 1 for an off-curve node and 0 for any other.
    offCurves += o->nodes()[i]->type() == OFFCURVE;
    // The modulo pairs the last node with the first and so closes the contour; without it the sum
    // would depend on where the contour starts.
    const QPointF a = o->nodes()[i]->position(), b = o->nodes()[(i + 1) % o->countOfNodes()]->position();
    area += a.x() * b.y() - b.x() * a.y();
  }
  EXPECT_EQ(o->countOfNodes(), 8u);
  // Four of the eight nodes are off the curve, so the quadratic points came through as they are
  // and were not turned into pairs of cubic handles.
  EXPECT_EQ(offCurves, 4);
  EXPECT_GT(area, 0);
}

TEST_F(FontImport, ExtensionsAreReadWithoutRegardToCase) {
  const QString upper = QDir(dir).filePath("UPPER.TTF");
  // QFile::copy does not overwrite, and the folder outlives the test, so a copy left by an earlier
  // repetition has to go first.
  QFile::remove(upper);
  ASSERT_TRUE(QFile::copy(fixture("tt.ttf"), upper));
  // The type is passed explicitly, so the capital letters in the suffix matter only to the import
  // itself and not to the helper's own guess.
  EXPECT_TRUE(importFont(upper, nullptr, "public.truetype-ttf-font"));
}

TEST_F(FontImport, OtherFilesAreNotThisPluginsFormat) {
  Error error;
  // The type decides here: it is not one of the font types. No font together with a null error
  // means "not mine", whereas a failed import fills the error with code 11, as the tests below
  // expect.
  EXPECT_FALSE(importFont(fixture("tt.ttf") + ".morvane", &error, "com.kestrova.morvane"));
  EXPECT_TRUE(error.isNull());
}

TEST_F(FontImport, MissingTypeOneFilesAreRefusedClearly) {
  for (const char* name : {"font.pfa", "font.pfb"}) {
    Error error;
    // Both names go in under the same type, so the two spellings of the suffix have to reach the
    // same refusal.
    EXPECT_FALSE(importFont(QDir(dir).filePath(name), &error, "com.adobe.postscript-pfb-font"));
    EXPECT_EQ(error.domain(), "VQMorvaneDomain");
    EXPECT_EQ(error.code(), 11);
    // The description has to name the file, and the recovery suggestion must say something; a bare
    // code would not tell the user which font failed.
    EXPECT_TRUE(error.localizedDescription().contains(name)) << name;
    EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty()) << name;
  }
}

TEST_F(FontImport, SuspiciousVerticalMetricsStillOpen) {
  Error error;
  auto font = importFont(fixture("suspicious.ttf"), &error);
  ASSERT_TRUE(font);
  EXPECT_EQ(error.domain(), "VQMorvaneDomain");
  // Code 0 goes with a font that opened and code 11 with one that did not; the domain is the same
  // for both, so the code and the returned font tell them apart.
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(error.localizedDescription(),
            "The Font contains very suspicious vertical metrics. Please check in Font Info > Metrics.");
  EXPECT_EQ(font->countOfVezozu(), 7u);
}

// The first carrier of a code point keeps its name and later ones are renamed. For 03A9 that is
// Omega kept, ohm1 to Ohm, and ohm2 to Ohm.001 because Ohm is then taken; for 03BC it is mu kept
// and mu2 to micro. Delta has no rival and stays.
TEST(ImportTidy, LaterCarriersOfSymbolCodePointsAreRenamed) {
  VQFont font;
  const std::pair<const char*, const char*> vezozu[] = {
      {"Omega", "03A9"}, {"Delta", "0394"}, {"ohm1", "03A9"}, {"mu", "03BC"}, {"ohm2", "03A9,2126"}, {"mu2", "03BC"}};
  // ohm2 carries two code points in one comma-separated string; sharing just one of them with
  // Omega is enough to have it renamed.
  for (const auto& [name, code] : vezozu) {
    auto g = std::make_unique<VQGlyph>(name);
    g->setUnicode(code);
    font.addGlyph(std::move(g));
  }
  font.glyphAtIndex(0)->updateChangeCount(0);
  VQImportTidy::tidyVezozu(font);
  QStringList names;
  for (const auto& g : font.vezozu()) names << g->name();
  // The whole list is compared, so this also shows that renaming leaves the glyph order alone.
  EXPECT_EQ(names, (QStringList{"Omega", "Delta", "Ohm", "mu", "Ohm.001", "micro"}));
  EXPECT_EQ(font.glyphAtIndex(0)->changeCount(), 0);
}

// The limit goes with the em. Taking ascender minus descender, 300 of 1000 (0.30) and 800 of 2048
// (0.39) are refused, while 400 of 1000 (0.40) and 1000 of 2048 (0.49) pass. A span of 800 units
// therefore fails where 400 passes, because its em is larger.
TEST(ImportTidy, VerticalMetricsThreshold) {
  struct Case {
    double ascender, descender;
    int upm;
    bool sound;
  } cases[] = {{200, -100, 1000, false}, {300, -100, 1000, true}, {800, -200, 2048, true}, {600, -200, 2048, false}};
  for (const auto& c : cases) {
    // A newly made font already has a master, so index 0 can be used without adding one.
    VQFont font;
    font.setUnitsPerEm(c.upm);
    font.fontMasterAtIndex(0)->setAscender(c.ascender);
    font.fontMasterAtIndex(0)->setDescender(c.descender);
    Error error;
    EXPECT_EQ(VQImportTidy::checkVerticalMetrics(font, &error), c.sound) << c.ascender << " " << c.upm;
    // The error is filled exactly when the check returns false; a sound font must leave it
    // untouched.
    EXPECT_EQ(error.isNull(), c.sound);
  }
}

// ---------------------------------------------------------------------------------------------
// Collections

TEST_F(FontImport, CollectionFaceIsChosenInTheDialog) {
  // Reading the names needs no dialog and no chosen face, so the chooser can be filled before
  // anything is imported.
  VQOtfImporter probe(std::make_shared<VQFont>(), QUrl::fromLocalFile(fixture("two.ttc")));
  EXPECT_EQ(probe.readFontNames(nullptr), (QStringList{"MorvaneTestTT-Regular", "MorvaneTestTwo-Bold"}));

  QStringList offered;
  int chosen = -1;
  QString title;
  // The responder stands in for the user: it is called with the dialog and its return value counts
  // as the button, 1 to accept and 0 to cancel. The previous one is returned so that it can be put
  // back.
  auto previous = VQDialogController::setTestResponder([&](VQDialogController& dialog) {
    title = dialog.title();
    // Pick the second face in the list the dialog shows.
    auto* list = dialog.contentView()->findChild<QListWidget*>();
    // If the dialog had no list, the loop and the selection would be passed over, and the
    // comparison of the offered names below would fail instead of the test crashing.
    for (int i = 0; list && i < list->count(); ++i) offered << list->item(i)->text();
    // The import takes the face from the list's current row, so it has to be set before the
    // responder returns.
    if (list) list->setCurrentRow(1);
    chosen = 1;
    return 1;
  });
  Error error;
  auto font = importFont(fixture("two.ttc"), &error);
  // Put back before the first assertion: a failing ASSERT leaves the test at once, and a responder
  // still installed would refer to local variables that are gone.
  VQDialogController::setTestResponder(previous);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_EQ(title, "Import TrueType Collection");
  EXPECT_EQ(offered, (QStringList{"MorvaneTestTT-Regular", "MorvaneTestTwo-Bold"}));
  EXPECT_EQ(chosen, 1);
  // Family and weight both belong to the second face, which shows that the row picked in the list
  // reached the tables and not just the dialog.
  EXPECT_EQ(font->familyName(), "Morvane Test Two");
  EXPECT_EQ(font->fontMasterAtIndex(0)->weightValue(), 700);
}

TEST_F(FontImport, CancelledChooserOpensNothingAndSaysNothing) {
  // Answering 0 is a cancel. It must give neither font nor error, or the application would report
  // a problem for something the user chose.
  auto previous = VQDialogController::setTestResponder([](VQDialogController&) { return 0; });
  Error error;
  auto font = importFont(fixture("two.ttc"), &error);
  VQDialogController::setTestResponder(previous);
  EXPECT_FALSE(font);
  EXPECT_TRUE(error.isNull());
}

TEST_F(FontImport, CollectionIndexOutOfRangeIsAnError) {
  // The file has two faces, so 2 is the first number past the end. The last value has its low 32
  // bits all zero: cut down to an int it would become 0, a valid face, so the range has to be
  // checked on the full number.
  for (int64_t index : {int64_t(2), int64_t(-1), int64_t(1) << 40}) {
    VQOtfImporter importer(std::make_shared<VQFont>(), QUrl::fromLocalFile(fixture("two.ttc")));
    importer.setFontIndex(index);
    Error error;
    EXPECT_FALSE(importer.readInfoError(&error)) << index;
    EXPECT_EQ(error.code(), 11);
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains("no font number")) << error.toString().toStdString();
  }
  // No choice at all reads the default face.
  VQOtfImporter importer(std::make_shared<VQFont>(), QUrl::fromLocalFile(fixture("two.ttc")));
  // setFontIndex was not called on this importer. That state differs from the -1 refused above,
  // which counts as a wrong choice and not as none.
  EXPECT_TRUE(importer.readInfoError(nullptr));
  EXPECT_EQ(importer.font()->familyName(), "Morvane Test TT");
}

namespace {
// The top of the glyph "A" (its apex tells the faces of the PostScript collection apart).
double apexOfA(const VQFont& font) {
  const VQGlyph* a = font.glyphForName(QStringLiteral("A"));
  // Stays at this value when there is no "A" or it has no outline, which cannot be mistaken for an
  // apex of 700 or 650.
  double top = -1e9;
  // Without the glyph the loop runs over an empty list of the same type. decltype only names the
  // type and does not evaluate its operand, so the null pointer is not followed there.
  for (const auto& layer : a ? a->layerList() : decltype(a->layerList()){})
    for (const auto& path : layer->paths())
      for (const auto& node : path->nodes()) top = std::max(top, node->position().y());
  return top;
}
}  // namespace

// The outline tool reads no collection without a face number: with none chosen the first face
// is read, outlines too, as every other step reads it.
TEST_F(FontImport, PostScriptCollectionReadsTheChosenOrTheFirstFace) {
  struct Case {
    int64_t face;
    const char* family;
    double apex;
  };
  // kNotFound and 0 must give the same family and the same apex. The family comes from the tables
  // and the apex from the outlines, so both being right shows that the two ways of reading agree
  // on the face.
  for (const Case& c : {Case{VQOtfImporter::kNotFound, "Morvane Test CFF", 700}, Case{0, "Morvane Test CFF", 700},
                        Case{1, "Morvane Test CFF Two", 650}}) {
    auto font = std::make_shared<VQFont>();
    VQOtfImporter importer(font, QUrl::fromLocalFile(fixture("two-cff.ttc")));
    importer.setFontIndex(c.face);
    Error error;
    // The steps run in the order written, and && stops at the first that fails, so the error
    // printed is that step's own.
    ASSERT_TRUE(importer.readInfoError(&error) && importer.readMetricsError(&error) && importer.readGlyphDataError(&error) &&
                importer.readPostReadError(&error))
        << c.face << ": " << error.toString().toStdString() << " " << error.localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(font->familyName(), c.family) << c.face;
    EXPECT_EQ(apexOfA(*font), c.apex) << c.face;
  }
}

// Faces without PostScript names offer no chooser: the application opens the first face.
TEST_F(FontImport, UnnamedPostScriptCollectionOpensItsFirstFace) {
  // Set only if a dialog appears. The responder would also cancel it, so an unexpected chooser
  // shows up both here and as a missing font.
  bool asked = false;
  auto previous = VQDialogController::setTestResponder([&](VQDialogController&) {
    asked = true;
    return 0;
  });
  Error error;
  auto font = importFont(fixture("two-cff-unnamed.ttc"), &error);
  VQDialogController::setTestResponder(previous);
  ASSERT_TRUE(font) << error.toString().toStdString() << " " << error.localizedRecoverySuggestion().toStdString();
  EXPECT_FALSE(asked);
  EXPECT_EQ(font->familyName(), "Morvane Test CFF");
  EXPECT_EQ(apexOfA(*font), 700);
  EXPECT_GT(font->countOfVezozu(), 3u);
}

// The controller and the list widget hold one selection between them: filling the list selects row
// 0, a row picked in the widget reaches the controller, and an emptied list has the index -1.
TEST(SelectFontView, ListAndControllerAgree) {
  VQSelectFontViewController chooser;
  chooser.fontListController().setContent({"One", "Two", "Three"});
  EXPECT_EQ(chooser.fontListController().selectionIndex(), 0);
  auto* list = chooser.view()->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 3);
  list->setCurrentRow(2);
  EXPECT_EQ(chooser.fontListController().selectionIndex(), 2);
  // With three entries, 3 is one past the last. It is refused, and the earlier choice of 2 stays
  // in both places.
  EXPECT_FALSE(chooser.fontListController().setSelectionIndex(3));
  EXPECT_EQ(list->currentRow(), 2);
  chooser.fontListController().setContent({});
  EXPECT_EQ(chooser.fontListController().selectionIndex(), -1);
}

// ---------------------------------------------------------------------------------------------
// Damaged files and a missing or failing outline tool

TEST_F(FontImport, DamagedFilesGiveAClearErrorAndNoFont) {
  QFile source(fixture("tt.ttf"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray good = source.readAll();
  struct Case {
    const char* name;
    QByteArray data;
  };
  // A QByteArray copy shares its bytes until data() is called for writing, so good stays whole for
  // the other cases.
  QByteArray badOffset = good;
  // The first table record's offset points far outside the file.
  qToBigEndian<quint32>(0x7FFFFF00u, badOffset.data() + 12 + 8);
  QByteArray badCount = good;
  // The table count follows the 4-byte version. 65535 records of 16 bytes would need more than a
  // megabyte for the directory alone, so reading must be bounded by the file's length and not by
  // this number.
  qToBigEndian<quint16>(0xFFFF, badCount.data() + 4);  // numTables
  // The cuts go from no bytes at all, over a bare header without table records, to a file that
  // lacks only its last 40 bytes and whose directory is still intact.
  const Case cases[] = {
      {"empty.ttf", QByteArray()},
      {"header.ttf", good.left(12)},
      {"half.ttf", good.left(good.size() / 2)},
      {"almost.ttf", good.left(good.size() - 40)},
      {"offset.ttf", badOffset},
      {"count.ttf", badCount},
      {"text.ttf", QByteArray("This is not a font at all, only some text.")},
  };
  for (const auto& c : cases) {
    const QString path = QDir(dir).filePath(QString::fromLatin1(c.name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.data);
    // Closing writes out what is still buffered; the import opens the file by its path and would
    // otherwise see less.
    f.close();
    Error error;
    auto font = importFont(path, &error);
    EXPECT_FALSE(font) << c.name;
    EXPECT_EQ(error.domain(), "VQMorvaneDomain") << c.name;
    EXPECT_EQ(error.code(), 11) << c.name;
    // The description is the same for every kind of damage and carries the full path; what exactly
    // is wrong goes into the recovery suggestion.
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Problem reading font at: %1.").arg(path)) << c.name;
    EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty()) << c.name;
  }
}

TEST_F(FontImport, ComponentsFollowEveryRenamingOfTheGlyphsTheyUse) {
  // Renamed by a value of the character map, by a substitution, and for the feature syntax: the
  // composite's components name each glyph by its final name, in their order.
  importtest::KeepNames keep(false);
  Error error;
  auto font = importFont(fixture("follow.ttf"), &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const QString masterId = font->fontMasterAtIndex(0)->id();
  for (const char* name : {"B", "A.smcp", "caf_", "both"}) EXPECT_NE(font->glyphForName(QString::fromUtf8(name)), nullptr) << name;
  // A renamed glyph keeps the name it had in the file as its note, so the origin can still be
  // found after the renaming.
  EXPECT_EQ(font->glyphForName(QStringLiteral("A.smcp"))->note(), "glyph4");
  EXPECT_EQ(font->glyphForName(QStringLiteral("caf_"))->note(), QString::fromUtf8("caf\u00e9"));
  const VQGlyph* both = font->glyphForName(QStringLiteral("both"));
  ASSERT_NE(both, nullptr);
  const VQLayer* layer = both->existingLayerForKey(masterId);
  ASSERT_NE(layer, nullptr);
  QStringList names;
  for (const auto& component : layer->components()) names << component->componentName();
  EXPECT_EQ(names, (QStringList{"B", "A.smcp", "caf_"}));
  // The feature code names the glyph by its replaced name too.
  QString code;
  for (const auto& feature : font->features()) code += feature->code();
  for (const auto& prefix : font->featurePrefixes()) code += prefix->code();
  // The code must use the new name and nowhere the old one: a rule left with the old name would
  // refer to a glyph the font no longer has.
  EXPECT_TRUE(code.contains(QStringLiteral("sub caf_ by A;"))) << code.toStdString();
  EXPECT_FALSE(code.contains(QString::fromUtf8("caf\u00e9"))) << code.toStdString();
  // The kerning pair reaches the renamed glyph.
  const VQKerningTable* kerning = font->masterKerning(masterId);
  const VQGlyph* cafe = font->glyphForName(QStringLiteral("caf_"));
  const VQGlyph* a = font->glyphForName(QStringLiteral("A"));
  ASSERT_TRUE(kerning && cafe && a);
  // Kerning is looked up by the glyphs' ids, first the left glyph and then the right one, so the
  // pair is found whatever the glyphs are called by now.
  EXPECT_EQ(kerning->value(cafe->id()).value(a->id()), -50);
  // With the file's names kept, the glyph order the font records has the replaced name.
  importtest::KeepNames kept(true);
  // The two settings are undone in reverse order at the end of the test: the inner one goes back
  // to off, then the outer one to what was registered before.
  auto again = importFont(fixture("follow.ttf"), &error);
  ASSERT_TRUE(again) << error.toString().toStdString();
  const VQCustomParameter* order = again->customParameterForKey(QStringLiteral("glyphOrder"));
  ASSERT_TRUE(order);
  QStringList keptNames;
  for (const auto& glyph : again->vezozu()) keptNames << glyph->name();
  // Compared as a whole, so the recorded order has to match the glyph list in names, sequence and
  // length.
  EXPECT_EQ(order->customValue().toStringList(), keptNames);
  EXPECT_TRUE(keptNames.contains(QStringLiteral("caf_"))) << keptNames.join(u' ').toStdString();
}

TEST_F(FontImport, NamesComponentsAndProgramsOfATrickyTrueTypeFont) {
  QStringList logged;
  // Log lines are caught only during this import. The handler refers to the local list, so the
  // previous one is put back before any assertion can leave the test.
  const platform::LogHandler previous = platform::setLogHandler([&](const QString& line) { logged << line; });
  Error error;
  auto font = importFont(fixture("tricky.ttf"), &error);
  platform::setLogHandler(previous);
  ASSERT_TRUE(font) << error.toString().toStdString();
  const QString masterId = font->fontMasterAtIndex(0)->id();
  // Gives null for a missing glyph as well as for one without a layer for the master, so a test
  // for null covers both.
  auto layer = [&](const char* name) {
    const VQGlyph* g = font->glyphForName(QString::fromUtf8(name));
    return g ? g->existingLayerForKey(masterId) : nullptr;
  };

  // Latin-1 names of the post table stay two names, and the components find each its own glyph.
  // A name whose bytes are UTF-8 reads as such; meeting a name already taken it becomes another.
  ASSERT_TRUE(layer("caf\u00e9") && layer("caf\u00e8"));
  ASSERT_TRUE(layer("caf\u00e9#1"));
  // The boxes tell the two glyphs apart. Their names alone would not show whether the outlines had
  // been swapped when the duplicate name was resolved.
  EXPECT_EQ(layer("caf\u00e9#1")->bounds(), QRectF(QPointF(500, 500), QPointF(600, 600)));
  EXPECT_EQ(layer("caf\u00e9")->bounds(), QRectF(QPointF(100, 100), QPointF(200, 200)));
  const VQLayer* twice = layer("twice");
  ASSERT_EQ(twice->countOfComponents(), 2u);
  EXPECT_EQ(twice->componentAtIndex(0)->componentName(), QString::fromUtf8("caf\u00e8"));
  EXPECT_EQ(twice->componentAtIndex(1)->componentName(), QString::fromUtf8("caf\u00e9"));

  // The O attached by points lands with its point 0 on the acute's point 2; the half A's offset is
  // halved with it. FreeType places both so.
  const VQLayer* attached = layer("Oattached");
  ASSERT_EQ(attached->countOfComponents(), 2u);
  // This position is worked out and not read: the file gives two point numbers, and the offset is
  // whatever brings those points together.
  EXPECT_EQ(attached->componentAtIndex(1)->position(), QPointF(50, 850));
  const VQLayer* scaled = layer("Ascaled");
  ASSERT_EQ(scaled->countOfComponents(), 1u);
  EXPECT_EQ(scaled->componentAtIndex(0)->position(), QPointF(50, 25));
#ifdef MORVANE_HAS_FREETYPE
  // FreeType serves as an independent reader of the same file, with hinting and scaling off so
  // that its points are in font units like ours.
  importtest::FreeTypeFace face(fixture("tricky.ttf"));
  for (const char* name : {"Oattached", "Ascaled", "twice", "Aacute"}) {
    const VQGlyph* g = font->glyphForName(QString::fromLatin1(name));
    std::vector<QPointF> ours;
    importtest::resolvedPoints(*font, *g->existingLayerForKey(masterId), VQTransform{}, ours);
    // The glyph's index in the font is used as the glyph number, which works only while the import
    // keeps the file's glyph order. The points are compared in sequence, so start point and
    // direction count too.
    EXPECT_EQ(ours, face.points(int(font->indexOfGlyph(g)))) << name;
  }
#endif

  // A program cut short is refused, with a line in the log, and the glyph still comes in.
  const VQLayer* cut = layer("Acut");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->countOfPaths(), 1u);
  EXPECT_FALSE(cut->userDataForKey("assembly").isValid());
  // Filtering twice keeps the lines that name both the glyph and the reason; exactly one is
  // wanted, so the refusal is not logged repeatedly.
  EXPECT_TRUE(logged.filter("Acut").filter("cut short").size() == 1) << logged.join('\n').toStdString();
}

// A composite that reaches itself has no end when its components are resolved; resolvedPoints, for
// one, recurses without a depth limit. Such a font therefore has to stop at the import.
TEST_F(FontImport, ComponentLoopIsRefused) {
  Error error;
  auto font = importFont(fixture("loop.ttf"), &error);
  EXPECT_FALSE(font);
  EXPECT_EQ(error.code(), 11);
  EXPECT_TRUE(error.localizedRecoverySuggestion().contains("contains itself")) << error.toString().toStdString();
}

TEST_F(FontImport, MissingOrFailingOutlineToolIsAnError) {
  QTemporaryDir tools;
  ASSERT_TRUE(tools.isValid());
  // One way for the tool to let the import down, with the words the error must contain. "fails"
  // prints part of a dump before leaving with status 1, so partial output must not hide the
  // status; "silent" leaves with status 0 but without any output.
  struct Case {
    const char* name;
    const char* script;  // null: no tool at all
    const char* reason;
  } cases[] = {
      {"missing", nullptr, "was not found"},
      {"fails", "#!/bin/sh\necho '## glyph[tag] {name,encoding,path}'\necho 'glyph[0] {A,-,'\nexit 1\n",
       "exit status 1"},
      {"silent", "#!/bin/sh\nexit 0\n", "gave no outlines"},
      {"crashes", "#!/bin/sh\nkill -9 $$\n", "stopped abnormally"},
  };
  for (const auto& c : cases) {
    // Each case has a folder of its own, so the script of one cannot be found by another; for
    // "missing" the folder stays empty.
    QDir(tools.path()).mkpath(c.name);
    const QString folder = QDir(tools.path()).filePath(c.name);
    if (c.script) {
      QFile tx(folder + "/tx");
      ASSERT_TRUE(tx.open(QIODevice::WriteOnly));
      tx.write(c.script);
      // Closed before it is run: the script must be complete on disk, and Linux refuses to execute
      // a file that is still open for writing.
      tx.close();
      tx.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The plug-in is called directly because importFont would set the tools folder back to the
    // real one.
    VQExternalTools::setToolsFolder(folder);
    MorvaneFileFormatOTF plugin;
    Error error;
    auto font = plugin.fontFromURL(QUrl::fromLocalFile(fixture("cff.otf")), "public.opentype-font", &error);
    VQExternalTools::setToolsFolder(QString());
    EXPECT_FALSE(font) << c.name;
    EXPECT_EQ(error.code(), 11) << c.name;
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains(c.reason))
        << c.name << ": " << error.toString().toStdString();
  }
}

// ---------------------------------------------------------------------------------------------
// Suitcases

// A resource file with one 'sfnt' resource holding `font`.
QByteArray suitcaseWith(const QByteArray& font) {
  // The file is laid out as a 16-byte header, zeros up to byte 256, the data and then the map. The
  // map is built first since the header records its length.
  QByteArray data;
  // Writes the number high byte first whatever the machine's own order, as the resource format
  // wants it.
  auto be32 = [](QByteArray& d, quint32 v) { char b[4]; qToBigEndian(v, b); d.append(b, 4); };
  auto be16 = [](QByteArray& d, quint16 v) { char b[2]; qToBigEndian(v, b); d.append(b, 2); };
  QByteArray body;
  // Each resource in the data part is preceded by its length in four bytes.
  be32(body, quint32(font.size()));
  body += font;
  QByteArray map(16, '\0');
  be32(map, 0);  // next map handle
  be16(map, 0);  // file reference
  be16(map, 0);  // attributes
  // Counted from the start of the map: 16 reserved bytes, 4 for the handle, 2 for the file
  // reference, 2 for the attributes and 2 for each of the two list offsets make 28.
  be16(map, 28); // type list offset
  be16(map, 0xFFFF);  // no names
  // Counts in the map are stored less one, so 0 stands for one type here and for one resource
  // below.
  be16(map, 0);  // one type
  map += "sfnt";
  be16(map, 0);   // one resource
  // The type list has 2 bytes of count and 8 bytes for its single entry, so the reference list
  // begins 10 bytes after its start.
  be16(map, 10);  // reference list, from the type list
  be16(map, quint16(qint16(-1)));  // id
  be16(map, 0xFFFF);  // no name
  be32(map, 0);   // attributes and data offset 0
  be32(map, 0);
  // The header in order: start of the data, start of the map, length of the data, length of the
  // map. For a font of 1000 bytes body has 1004, and the map starts at 1260.
  be32(data, 256);
  be32(data, quint32(256 + body.size()));
  be32(data, quint32(body.size()));
  be32(data, quint32(map.size()));
  // The header has already filled 16 bytes, so 240 zeros bring the data to the promised offset of
  // 256.
  data += QByteArray(256 - 16, '\0');
  data += body;
  data += map;
  return data;
}

// Every entry under a folder, links included.
QStringList filesUnder(const QString& folder) {
  QStringList out;
  // Hidden and System are asked for so that dot files and dangling links are listed as well;
  // either could be something left behind.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  // The iterator promises no order, and the lists are compared with ==.
  out.sort();
  return out;
}

TEST_F(FontImport, SuitcaseFontIsUnpackedIntoAPrivateFolderThatGoes) {
  QFile source(fixture("tt.ttf"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  // A space, two dots and no suffix: the name has to be carried over as it is, while the copy
  // still lands in the given folder.
  const QString path = QDir(dir).filePath("Odd ..name");
  QFile suitcase(path);
  ASSERT_TRUE(suitcase.open(QIODevice::WriteOnly | QIODevice::Truncate));
  suitcase.write(suitcaseWith(source.readAll()));
  suitcase.close();

  // The unpacked copy goes into the folder it is given, under the suitcase's name.
  QTemporaryDir own;
  MorvaneFileFormatOTF plugin;
  const QUrl unpacked = plugin.getFontFromResourceFork(QUrl::fromLocalFile(path), own.path());
  ASSERT_FALSE(unpacked.isEmpty());
  EXPECT_EQ(QFileInfo(unpacked.toLocalFile()).absolutePath(), own.path());
  EXPECT_EQ(QFileInfo(unpacked.toLocalFile()).fileName(), "Odd ..name.ttf");

  // A whole import, with the system's temporary folder watched: another user's folder under the
  // old fixed name is neither used nor followed, and nothing of the font stays behind.
  QTemporaryDir temp;
  const QString shared = temp.filePath("com.kestrova.morvane");
  ASSERT_TRUE(QDir().mkpath(shared));
  // Only root may hand a folder to another user. In an ordinary run it keeps its owner and is
  // merely open to everyone.
  if (::geteuid() == 0) ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
  QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
  // Taken once the shared folder exists, so that folder is part of what must be found unchanged.
  const QStringList before = filesUnder(temp.path());
  const QByteArray oldTemp = qgetenv("TMPDIR");
  // Qt looks up the temporary folder through this variable, so from here on the import's own
  // temporary files land in the watched folder.
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  Error error;
  auto font = importtest::importFont(path, &error, "com.apple.font-suitcase");
  // A null value means that the variable was not set before; it is then removed again rather than
  // left behind empty. This comes before the assertion, so a failure does not pass the setting on
  // to later tests.
  if (oldTemp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", oldTemp);
  ASSERT_TRUE(font) << error.toString().toStdString();
  EXPECT_EQ(font->familyName(), "Morvane Test TT");
  // The same entries before and after, so the private folder was removed together with the
  // unpacked font, while the font itself is already in memory.
  EXPECT_EQ(filesUnder(temp.path()), before);
  EXPECT_TRUE(filesUnder(shared).isEmpty());

  // A resource file whose map points outside it gives nothing.
  QByteArray broken = suitcaseWith("short");
  // Bytes 4 to 7 of the header hold the start of the map, which now lies far beyond the end of the
  // file.
  qToBigEndian<quint32>(0x7FFFFFFF, broken.data() + 4);
  QFile b(path);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
  b.write(broken);
  b.close();
  EXPECT_TRUE(plugin.getFontFromResourceFork(QUrl::fromLocalFile(path), own.path()).isEmpty());
}

}  // namespace

namespace {

// An imported font is saved as a document that an outside property-list reader accepts and that
// reads back with the same vezozu and outlines.
TEST_F(FontImport, ImportedFontsSaveAsReadableDocuments) {
  for (const char* name : {"cff.otf", "tt.ttf"}) {
    Error error;
    auto font = importFont(fixture(name), &error);
    ASSERT_TRUE(font) << name;
    font->postProcess();
    // The full font name stays in the saved name, so the two fonts do not overwrite each other's
    // document.
    const QString saved = QDir(dir).filePath(QString::fromLatin1(name) + ".morvane");
    ASSERT_TRUE(font->saveToURL(saved, &error)) << error.toString().toStdString();

    QProcess plparse;
    plparse.start(QStringLiteral("plparse"), {saved});
    // The outside reader is optional: where it cannot be started, this check is passed over and
    // reading back below still runs.
    if (plparse.waitForStarted(10000)) {
      ASSERT_TRUE(plparse.waitForFinished(60000));
      // Both output channels are joined, so the verdict is found on either and a complaint shows
      // up in the failure text.
      const QString said = QString::fromUtf8(plparse.readAllStandardOutput() + plparse.readAllStandardError());
      EXPECT_TRUE(said.contains("a dictionary")) << name << ": " << said.toStdString();
    }

    std::unique_ptr<VQFont> back = VQFont::initWithURL(saved, &error);
    ASSERT_TRUE(back) << error.toString().toStdString();
    // Asserted because the loop uses one index for both fonts and would run past the end of a
    // shorter list.
    ASSERT_EQ(back->countOfVezozu(), font->countOfVezozu());
    for (size_t i = 0; i < font->countOfVezozu(); ++i) {
      const VQGlyph* a = font->glyphAtIndex(i);
      const VQGlyph* b = back->glyphAtIndex(i);
      EXPECT_EQ(a->name(), b->name());
      EXPECT_EQ(a->unicodes(), b->unicodes());
      // Only the first layer is compared: its width and paths in full, its components by their
      // number.
      const VQLayer* la = a->layerAtIndex(0);
      const VQLayer* lb = b->layerAtIndex(0);
      ASSERT_TRUE(la && lb);
      EXPECT_EQ(la->width(), lb->width());
      ASSERT_EQ(la->countOfPaths(), lb->countOfPaths()) << a->name().toStdString();
      for (size_t p = 0; p < la->countOfPaths(); ++p)
        EXPECT_TRUE(la->pathAtIndex(p)->isEqualTo(*lb->pathAtIndex(p))) << a->name().toStdString();
      EXPECT_EQ(la->countOfComponents(), lb->countOfComponents());
    }
    EXPECT_EQ(back->familyName(), font->familyName());
    EXPECT_EQ(back->fontMasterAtIndex(0)->alignmentZones(), font->fontMasterAtIndex(0)->alignmentZones());
  }
}

}  // namespace
