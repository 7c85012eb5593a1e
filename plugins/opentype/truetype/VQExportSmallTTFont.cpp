/*
 * Builds a complete TrueType font in memory from the first master and keeps its bytes in
 * fontData_. main() prepares the layers, lets a VQGlyfTableWriter turn them into glyf records,
 * then adds the remaining tables to a TTFont and saves it. The order matters: glyph names come out
 * of the finished glyf table, hmtx and maxp are recalculated on a TTFont that already holds the
 * glyphs, and the zone and stem counts from the cvt step feed the prep step. A table that cannot
 * be made goes through showError() to the delegate or the application and ends the build without
 * data. A process-wide flag, set by a recovery option, lets later instruction failures end
 * quietly.
 */
#include "plugins/opentype/truetype/VQExportSmallTTFont.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cmath>

#include "core/plugin/MorvaneFilter.h"
#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/OS2/OS2.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/gasp/gasp.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/head/head.h"
#include "fonttools/tables/hhea/hhea.h"
#include "fonttools/tables/hmtx/hmtx.h"
#include "fonttools/tables/instructions/instructions.h"
#include "fonttools/tables/maxp/maxp.h"
#include "fonttools/tables/name/name.h"
#include "fonttools/tables/post/post.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"
#include "plugins/exportkit/VQExportServices.h"
#include "plugins/opentype/truetype/VQGlyfTableWriter.h"
#include "plugins/opentype/truetype/VQTrueTypeConversion.h"
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportSmallTTFont", text); }

// Shared by all exporters in the process. It is atomic because showError() allows for builds that
// run off the main thread, while the recovery choice may be made on another one.
std::atomic<bool> ignoreInstructionErrors{false};

// Clamping comes before the cast, since converting a double outside the target range is undefined.
// 40000 becomes 32767. The cast cuts fractions towards zero, so callers that want rounding do it
// first.
int16_t clamp16(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }
uint16_t clampU16(double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); }

// Text is compared with a short list of accepted words because QVariant::toBool() takes any text
// other than empty, "0" and "false" as true, so "no" would switch an option on. Values of other
// types follow toBool().
bool isTrue(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
  }
  return v.toBool();
}

}  // namespace

VQExportSmallTTFont::VQExportSmallTTFont(std::shared_ptr<VQFont> font, QStringList vezozu, QVariantMap options)
    : font_(std::move(font)), vezozu_(std::move(vezozu)), options_(std::move(options)) {}

VQExportSmallTTFont::~VQExportSmallTTFont() = default;

bool VQExportSmallTTFont::instructionErrorsIgnored() { return ignoreInstructionErrors.load(); }
void VQExportSmallTTFont::setInstructionErrorsIgnored(bool ignore) { ignoreInstructionErrors.store(ignore); }

// Index 1 is the second entry of the recovery options that main() attaches, so the order there and
// the number here must stay in step. Any other index or error code changes nothing, and the result
// is true either way.
bool VQExportSmallTTFont::attemptRecoveryFromError(const platform::Error& error, int optionIndex) {
  if (optionIndex == 1 && error.code() == kInstructionErrorCode) {
    setInstructionErrorsIgnored(true);
    if (VQExportServices::shared().setTempData) VQExportServices::shared().setTempData(true, QStringLiteral("VQIgnoreInstructionErrors"));
  }
  return true;
}

void VQExportSmallTTFont::showErrorOnMainThread(const platform::Error& error) {
  // Locking the weak pointer keeps the delegate alive for the length of the call. A delegate that
  // does not answer to the selector is passed over in favour of the application's handler.
  if (auto d = delegate_.lock(); d && d->respondsToSelector("collectResults:")) {
    d->collectResults(error);
    return;
  }
  if (VQExportServices::shared().presentError) VQExportServices::shared().presentError(nullptr, error);
}

void VQExportSmallTTFont::showError(const platform::Error& error) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    showErrorOnMainThread(error);
    return;
  }
  // Queued to the main thread; the delegate is held weakly, the error by value.
  std::weak_ptr<VQExportOperationDelegate> delegate = delegate_;
  // The lambda does not capture the exporter, which may be gone when the event runs; calling
  // showErrorOnMainThread() from it would need the exporter to be alive. Passing app as the
  // context makes the call run on the thread that owns it.
  QMetaObject::invokeMethod(
      app,
      [delegate, error] {
        if (auto d = delegate.lock(); d && d->respondsToSelector("collectResults:")) d->collectResults(error);
        else if (VQExportServices::shared().presentError) VQExportServices::shared().presentError(nullptr, error);
      },
      Qt::QueuedConnection);
}

// Runs the whole build in one pass. fontData_ is cleared first and set in the last statement, so
// each early return leaves it empty, even after an earlier successful build. A null font returns
// without an error.
void VQExportSmallTTFont::main() {
  fontData_.reset();
  if (!font_) return;
  VQFont* font = font_.get();
  using namespace fonttools;
  auto ttFont = std::make_unique<TTFont>();
  ttFont->setSfntVersion(0x00010000);
  font->disableUpdateInterface();
  // Interface updates come back on however the build ends.
  struct Reenable {
    VQFont* f;
    ~Reenable() { f->enableUpdateInterface(); }
  } reenable{font};

  // The filter is found by name and may be null. The loop below tests for that and then leaves
  // overlaps as they are.
  std::shared_ptr<MorvaneFilter> remover = platform::ClassRegistry::shared().createAs<MorvaneFilter>(QStringLiteral("MorvaneFilterRemoveOverlap"));
  const QVariantMap removerOptions{{QStringLiteral("GridSize"), 0}, {QStringLiteral("CheckSelection"), false}};
  VQFontMaster* master = font->fontMasterAtIndex(0);
  if (!master) {
    showError(platform::Error::withDescription(platform::kMorvaneErrorDomain, kInvalidPathErrorCode, tr("The font has no master.")));
    return;
  }
  const QString masterId = master->id();
  // May be null for a font without instances; the parameter lookups test for it, and the name
  // table step adds one before it needs it.
  VQInstance* instance = font->objectInInstancesAtIndex(0);
  QStringList names;
  if (options_.contains(QStringLiteral("glyphOrder"))) {
    names = options_.value(QStringLiteral("glyphOrder")).toStringList();
  } else {
    for (const auto& g : font->vezozu()) names << g->name();
  }
  const int renderingMode = options_.value(QStringLiteral("renderingMode")).toInt();
  const bool keepOverlapping = instance && isTrue(instance->customValueForKey(QStringLiteral("Keep Overlapping Components")));

  // Layer preparation: components that TrueType cannot keep, overlaps.
  platform::Error removerError;
  std::vector<VQGlyph*> prepared;
  std::vector<std::unique_ptr<VQGlyph>> made;
  for (const QString& name : names) {
    VQGlyph* glyph = font->glyphForName(name);
    const bool special = name == QLatin1String(".notdef") || name == QLatin1String("space");
    if (!glyph && !special) continue;
    if (glyph && !glyph->exports()) continue;
    if (!glyph) continue;  // the writer makes a missing .notdef or space itself
    prepared.push_back(glyph);
    // Preparing the layer edits the glyph in the font itself. The change date is put back at the
    // end of the loop body, so that a build does not count as an edit; the writer compares this
    // date with the time of the last failure.
    const QString lastChange = glyph->lastChange();
    VQLayer* layer = glyph->layerForKey(masterId);
    // The writer leaves out a glyph that has no layer for the master, so .notdef and space get an
    // empty one here to stay in the font.
    if (!layer && special) {
      auto empty = std::make_unique<VQLayer>();
      empty->setLayerId(masterId);
      glyph->setLayer(std::move(empty), masterId);
      layer = glyph->layerForKey(masterId);
    }
    if (layer) {
      morvane::truetype::prepareComponentsForTrueTypeExport(layer, keepOverlapping, false);
      // Paths are counted after the component step, so any that it adds are included.
      if (remover && layer->countOfPaths() > 0) {
        platform::Error e;
        // A failed filter run does not stop the loop. The last such error is kept and becomes the
        // starting value of the error handed to the writer.
        if (!remover->runFilterWithLayer(layer, removerOptions, &e)) removerError = e;
      }
    }
    glyph->setLastChange(lastChange);
  }

  VQGlyfTableWriter writer(font);
  // Hyphens stay in the entry names, as they do in the glyph names used for the cmap below.
  writer.setUseSaveNames(false);
  bool diagonals = preserveDiagonals_;
  QVariant dont = instance ? instance->customValueForKey(QStringLiteral("TTFDontPreserveDiagonals")) : QVariant();
  if (!dont.isValid()) dont = font->customValueForKey(QStringLiteral("TTFDontPreserveDiagonals"));
  if (dont.isValid() && isTrue(dont)) diagonals = preserveDiagonals_ = true;
  writer.setPreserveDiagonals(diagonals);
  writer.setWriteInstructions(true);
  if (options_.contains(QStringLiteral("glyphOrder"))) writer.setGlyphOrder(names);
  // With this set, the first glyph whose instructions cannot be compiled makes glyfTable() return
  // null, so the build ends there.
  writer.setStopOnInstructionErrors(true);

  platform::Error error = removerError;
  // The pointer serves only as a test for success, since the writer still owns the table.
  // takeGlyfTable() moves it out below, after which glyfTable() would return null.
  table__g_l_y_f* glyf = writer.glyfTable(&error);
  if (!glyf) {
    if (error.isNull() || (error.code() == kInstructionErrorCode && instructionErrorsIgnored())) return;
    if (error.code() == kInstructionErrorCode) {
      // The error is rebuilt with the same code, because attemptRecoveryFromError() recognises it
      // by that code. Both the option texts and their order matter to the user's choice.
      platform::Error e = platform::Error::withDescription(kOTFErrorDomain, kInstructionErrorCode, error.localizedDescription());
      e.setLocalizedRecoverySuggestion(tr("Ignore this until you restart Morvane"));
      e.setLocalizedRecoveryOptions({tr("OK"), tr("Ignore ")});
      e.setRecoveryAttempter(std::shared_ptr<platform::ErrorRecoveryAttempter>(this, [](platform::ErrorRecoveryAttempter*) {}));
      e.userInfo().insert(QStringLiteral("VQExportedFont"), font->familyName());
      error = e;
    }
    showError(error);
    return;
  }
  std::unique_ptr<table__g_l_y_f> glyfTable = writer.takeGlyfTable();
  // The names are copied before the table is moved into ttFont. Taking them from the table keeps
  // the glyph order equal to the order of the glyf entries, including suffixes the writer gave to
  // duplicate names.
  const std::vector<std::string> glyphNames = glyfTable->glyphNames();
  ttFont->setTable(std::move(glyfTable), "glyf");
  ttFont->setGlyphOrder(glyphNames);
  ttFont->setTable(std::make_unique<table__l_o_c_a>(), "loca");

  // cmap: the first subtable maps, the second is its copy for Windows.
  std::map<uint32_t, std::string> mapping;
  uint32_t lastChar = 0;
  for (VQGlyph* g : prepared) {
    if (!g->exports()) continue;
    const uint c = g->unicodeChar();
    // Format 4 holds the Basic Multilingual Plane only.
    if (c == 0 || c > 0xFFFF) continue;
    // When two glyphs share a code, the later one in the list replaces the earlier.
    mapping[c] = g->name().toStdString();
    if (g->name() != QLatin1String(".notdef")) lastChar = std::max<uint32_t>(lastChar, c);
  }
  auto cmap = std::make_unique<table__c_m_a_p>();
  cmap->setTableVersion(0);
  auto unicode = std::make_unique<cmap_format_4>();
  unicode->setPlatformID(0);
  unicode->setPlatEncID(3);
  unicode->setLanguageID(0);
  unicode->setCmap(mapping);
  auto windows = std::make_unique<cmap_format_4>();
  windows->setPlatformID(3);
  windows->setPlatEncID(1);
  windows->setLanguageID(0);
  windows->setCmap(mapping);
  cmap->addSubtable(std::move(unicode));
  cmap->addSubtable(std::move(windows));
  ttFont->setTable(std::move(cmap), "cmap");

  // name
  if (!instance) {
    // The new instance becomes part of the font and stays there after the build. The pointer is
    // fetched again because ownership of the new object has moved to the font.
    auto made = std::make_unique<VQInstance>();
    font->addInstance(std::move(made));
    instance = font->objectInInstancesAtIndex(0);
  }
  auto name = std::make_unique<table__n_a_m_e>();
  std::vector<std::unique_ptr<TTNameRecord>> records;
  auto record = [&](int id, const QString& text) {
    auto r = std::make_unique<TTNameRecord>();
    r->setPlatformID(3);
    r->setPlatEncID(1);
    r->setLangID(0x409);
    r->setNameID(id);
    r->setString(text);
    records.push_back(std::move(r));
  };
  record(1, VQInstanceWindowsFamily(*instance));
  record(2, VQInstanceWindowsStyle(*instance));
  // A fresh identifier is made for each build, so two builds of an unchanged font differ in their
  // bytes.
  record(3, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  record(4, VQInstanceFullName(*instance));
  name->setNames(std::move(records));
  ttFont->setTable(std::move(name), "name");

  auto post = std::make_unique<table__p_o_s_t>();
  post->setFormatType(0x00020000);
  post->setUnderlinePosition(-75);
  post->setUnderlineThickness(50);
  ttFont->setTable(std::move(post), "post");

  auto head = std::make_unique<table__h_e_a_d>();
  head->setTableVersion(0x00010000);
  head->setMagicNumber(0x5F0F3CF5);
  head->setCreatedDate(QDateTime::currentDateTimeUtc());
  head->setModifiedDate(QDateTime::currentDateTimeUtc());
  head->setUnitsPerEm(clampU16(font->unitsPerEm()));
  head->setFlags(3);
  head->setMacStyle(0);
  head->setLowestRecPPEM(7);
  head->setFontDirectionHint(2);
  head->setIndexToLocFormat(0);
  head->setGlyphDataFormat(0);
  ttFont->setTable(std::move(head), "head");

  // Vertical metrics: the line gap goes into the ascent and descent, so hhea does not add it again.
  const double A = std::abs(std::round(master->ascender())), D = std::abs(std::round(master->descender()));
  const double upm = font->unitsPerEm();
  double G = std::round(double(float(float(upm) * 1.2f - float(A) + float(D))));
  const QVariant lineGap = font->customValueForKey(QStringLiteral("openTypeHheaLineGap"));
  // The parameter replaces the computed gap. It is bounded, then cut to a whole number, so 12.7
  // gives 12, and a negative gap ends as 0.
  if (lineGap.isValid()) G = std::trunc(std::clamp(lineGap.toDouble(), -1e6, 1e6));
  if (G < 0) G = 0;
  // Stops here before A is used as a divisor.
  if (A <= 1) {
    platform::log(QStringLiteral("__Ascender value invalide"));
    showError(platform::Error::withDescription(platform::kMorvaneErrorDomain, kInvalidPathErrorCode,
                                               tr("The ascender of the master \u201C%1\u201D is too small to build a font.").arg(master->name())));
    return;
  }
  double ascent, descent;
  if (D >= 2) {
    const double q = std::trunc(D / A);
    ascent = std::round((1 - q) * G + A);
    descent = std::round(q * G - D);
  } else {
    // With almost no descender, both sides are scaled instead of sharing the gap: A = 800 and D =
    // 1 give an ascent of 960 and a descent of -1.
    ascent = std::round(A * 1.2);
    descent = std::round(-D * 1.2);
  }
  auto hmtx = std::make_unique<table__h_m_t_x>();
  auto hhea = std::make_unique<table__h_h_e_a>();
  hhea->setTableVersion(0x00010000);
  hhea->setAscent(clamp16(ascent));
  // Forces the sign, so the stored descent is zero or negative whichever branch produced it.
  hhea->setDescent(clamp16(-std::abs(descent)));
  hhea->setLineGap(0);
  hhea->setAdvanceWidthMax(uint16_t(std::min<uint64_t>(writer.advanceWidthMax(), 0xFFFF)));
  hhea->setCaretSlopeRise(1);
  hhea->setCaretSlopeRun(0);
  hhea->setCaretOffset(0);
  hhea->setMetricDataFormat(0);
  hhea->setNumberOfHMetrics(uint16_t(std::min<size_t>(glyphNames.size(), 0xFFFF)));
  ttFont->setTable(std::move(hhea), "hhea");
  ttFont->setTable(std::move(hmtx), "hmtx");
  platform::Error metricsError;
  auto* hmtxTable = ttFont->table<table__h_m_t_x>("hmtx");
  // Both metrics tables are already in ttFont, because recalc() works on the whole font. A failure
  // that brings no error of its own gets a general one, so the user still sees a reason.
  if (!hmtxTable || !hmtxTable->recalc(ttFont.get(), &metricsError)) {
    showError(metricsError.isNull() ? platform::Error::withDescription(kOTFErrorDomain, kInstructionErrorCode, tr("The metrics could not be made."))
                                    : metricsError);
    return;
  }
  if (auto* h = ttFont->table<table__h_h_e_a>("hhea")) morvane::truetype::setHorizontalExtents(*ttFont, *h);

  auto os2 = std::make_unique<table_O_S_2f_2>();
  os2->setVersion(0);
  os2->setUsWeightClass(400);
  os2->setUsWidthClass(5);
  // The typographic values are the master's own, without the line gap, while the Windows values
  // below use the ascent and descent that were worked out with it.
  os2->setSTypoAscender(clamp16(A));
  os2->setSTypoDescender(clamp16(-D));
  os2->setSTypoLineGap(0);
  os2->setUsWinAscent(clampU16(ascent));
  os2->setUsWinDescent(clampU16(std::abs(descent)));
  const double count = double(writer.xCharWidthCount());
  // The writer sums the rounded widths of spacing glyphs wider than 0.1 and counts them. Three
  // glyphs totalling 1700 give 566, and a font with none gives 0 instead of a division by zero.
  os2->setXAvgCharWidth(clamp16(count > 0 ? std::trunc(writer.xAvgCharWidth() / count) : 0));
  os2->setUsFirstCharIndex(0x20);
  os2->setUsLastCharIndex(uint16_t(lastChar));
  os2->setUlUnicodeRange1(0);
  os2->setUlUnicodeRange2(0);
  os2->setUlUnicodeRange3(0);
  os2->setUlUnicodeRange4(0);
  ttFont->setTable(std::move(os2), "OS/2");

  int zones = 0, stems = 0;
  // Fills in zones and stems, which the prep step needs, so it must come first. When the master
  // brings its own stored programs, both stay 0 and the stored prep does not read them.
  std::unique_ptr<table__c_v_t> cvt = writer.CVTTableZoneCount(&zones, &stems, &error);
  if (!cvt) {
    showError(error);
    return;
  }
  ttFont->setTable(std::move(cvt), "cvt ");
  platform::Error programError;
  // A null result has two meanings: with an error the program failed and the build ends; without
  // one there is no program, and the font goes out without the table. The fpgm step follows the
  // same rule.
  if (auto prep = writer.prepTableZoneCount(zones, stems, options_.value(QStringLiteral("prepName")).toString(), &programError))
    ttFont->setTable(std::move(prep), "prep");
  else if (!programError.isNull()) {
    showError(programError);
    return;
  }
  if (auto fpgm = writer.fpgmTable(&programError)) ttFont->setTable(std::move(fpgm), "fpgm");
  else if (!programError.isNull()) {
    showError(programError);
    return;
  }

  // gasp: the parameter's ranges; the empty text, or no parameter, gives the default range.
  auto gasp = std::make_unique<table__g_a_s_p>();
  // The instance's parameter wins over the font's.
  const VQCustomParameter* gaspParameter = instance ? instance->customParameterForKey(QStringLiteral("GASP Table")) : nullptr;
  if (!gaspParameter) gaspParameter = font->customParameterForKey(QStringLiteral("GASP Table"));
  const bool emptyText = gaspParameter && gaspParameter->customValue().typeId() == QMetaType::QString &&
                         gaspParameter->customValue().toString().isEmpty();
  if (gaspParameter && !emptyText) {
    const QMap<int, int> ranges = morvane::truetype::gaspRangesFromValue(gaspParameter->customValue());
    for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) gasp->setRange(uint16_t(it.key()), uint16_t(it.value()));
  } else {
    uint16_t flags = GASP_GRIDFIT | GASP_DOGRAY | GASP_SYMMETRIC_GRIDFIT;
    // A missing option reads as 0, so symmetric smoothing is on unless the mode is 1.
    if (renderingMode != 1) flags |= GASP_SYMMETRIC_SMOOTHING;
    // 65535 is the highest size a range can name, so this single range covers all sizes.
    gasp->setRange(65535, flags);
  }
  ttFont->setTable(std::move(gasp), "gasp");

  auto maxp = std::make_unique<table__m_a_x_p>();
  maxp->setTableVersion(0x00010000);
  ttFont->setTable(std::move(maxp), "maxp");
  auto* maxpTable = ttFont->table<table__m_a_x_p>("maxp");
  platform::Error maxpError;
  if (!maxpTable->recalc(ttFont.get(), &maxpError)) {
    showError(maxpError);
    return;
  }
  // These values are set after recalc(), so they stand whatever it worked out. The function count
  // relies on the fpgm step having stored it; otherwise the writer compiles the program again to
  // find it.
  maxpTable->setMaxFunctionDefs(uint16_t(std::min<unsigned>(writer.countOfFunctionDefs(), 0xFFFF)));
  maxpTable->setMaxTwilightPoints(2);
  maxpTable->setMaxStackElements(100);
  maxpTable->setMaxStorage(22);
  // Never below what the longest program needs.
  maxpTable->setMaxSizeOfInstructions(std::max<uint16_t>(400, maxpTable->maxSizeOfInstructions()));
  if (maxpTable->maxZones() < 2) maxpTable->setMaxZones(2);

  std::vector<uint8_t> bytes;
  platform::Error saveError;
  if (!ttFont->saveToData(bytes, &saveError)) {
    showError(saveError);
    return;
  }
  // This constructor copies the bytes, so the local vector may go out of scope.
  fontData_ = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
