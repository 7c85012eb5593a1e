/*
 * Turns an instance's compiled CFF font into a TrueType font in place, working on the tables the
 * export operation has opened. The glyph writer builds the outlines first, because its width
 * totals, instruction flag and control value counts are read only afterwards. The new glyph names
 * must equal the compiled order before a table is swapped. Then come metrics, instruction tables
 * and gasp, and the maxp limits last, once the outlines they describe are in the font. One
 * process-wide flag remembers that instruction problems are to be ignored, and a static
 * initializer hooks the conversion into the shared table writers.
 */
#include "plugins/opentype/truetype/VQTrueTypeConversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cmath>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/OS2/OS2.h"
#include "fonttools/tables/gasp/gasp.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/head/head.h"
#include "fonttools/tables/hhea/hhea.h"
#include "fonttools/tables/hmtx/hmtx.h"
#include "fonttools/tables/instructions/instructions.h"
#include "fonttools/tables/maxp/maxp.h"
#include "fonttools/tables/post/post.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/truetype/VQGlyfTableWriter.h"
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"
#include "platform/PropertyList.h"

namespace morvane::truetype {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQGlyfTableWriter", text); }

// Shared by all exports of the process and kept in memory only, so each launch starts with false.
// It is atomic because the recovery attempter may set it while an export on another thread reads
// it.
std::atomic<bool> ignoreInstructionErrors{false};

// Offers "Ignore " on an instruction problem: it holds until the program quits. The other
// options go to the export's delegate.
class IgnoreInstructionErrors : public platform::ErrorRecoveryAttempter {
 public:
  explicit IgnoreInstructionErrors(std::shared_ptr<platform::ErrorRecoveryAttempter> next) : next_(std::move(next)) {}
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override {
    // The index is the position in the options list that writeTTInstructions sets: 0 is "OK", 1 is
    // "Ignore ", 2 is "Show ". Reordering that list would change which choice sets the flag.
    if (optionIndex == 1) setInstructionErrorsIgnoredForExport(true);
    // The choice is passed on even after the flag is set, so the delegate still sees it. With no
    // delegate the recovery counts as done.
    return next_ ? next_->attemptRecoveryFromError(error, optionIndex) : true;
  }

 private:
  std::shared_ptr<platform::ErrorRecoveryAttempter> next_;
};

// The instance wins over the font. The font is asked only when the instance gives an invalid
// value, so an instance value that is valid but useless still hides the font's.
QVariant valueForKey(const VQInstance* instance, const VQFont* font, const QString& key) {
  QVariant v = instance ? instance->customValueForKey(key) : QVariant();
  if (!v.isValid() && font) v = font->customValueForKey(key);
  return v;
}

// The same precedence as valueForKey, but a null result tells "no such parameter" apart from a
// parameter whose value cannot be used.
const VQCustomParameter* parameterForKey(const VQInstance* instance, const VQFont* font, const QString& key) {
  const VQCustomParameter* p = instance ? instance->customParameterForKey(key) : nullptr;
  return p ? p : (font ? font->customParameterForKey(key) : nullptr);
}

// Text is compared by hand because QVariant's own conversion takes any text but the empty one, "0"
// and "false" as true; "no" would then switch an option on.
bool isTrue(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("yes") || s == QLatin1String("true");
  }
  return v.toBool();
}

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t clamp16(long long v) { return int16_t(std::clamp<long long>(v, -32768, 32767)); }

}  // namespace

// For a side bearing of 50, a box from 50 to 450 and an advance of 500, the extent is 450 and the
// right side bearing 50. If glyf or hmtx is absent, hhea keeps its values.
void setHorizontalExtents(fonttools::TTFont& font, fonttools::table__h_h_e_a& hhea) {
  auto* glyf = font.table<fonttools::table__g_l_y_f>("glyf");
  auto* hmtx = font.table<fonttools::table__h_m_t_x>("hmtx");
  if (!glyf || !hmtx) return;
  long long minLeft = 0, minRight = 0, maxExtent = 0;
  // The first outlined glyph seeds the three values. Starting the minima from 0 instead would hide
  // that all bearings are positive.
  bool any = false;
  const auto& metrics = hmtx->metrics();
  for (size_t g = 0; g < glyf->numGlyphs() && g < metrics.size(); ++g) {
    const fonttools::Glyph_g_l_y_f* glyph = glyf->glyph(int(g));
    if (!glyph || (glyph->numberOfContours == 0 && glyph->components.empty())) continue;
    // A composite passes the test above even when it draws nothing; its all-zero box would pull
    // the minima towards values that no outline has.
    if (glyph->xMin == 0 && glyph->xMax == 0 && glyph->yMin == 0 && glyph->yMax == 0) continue;
    const long long lsb = metrics[g].sideBearing, extent = lsb + (glyph->xMax - glyph->xMin);
    const long long rsb = (long long)metrics[g].advance - extent;
    minLeft = any ? std::min(minLeft, lsb) : lsb;
    minRight = any ? std::min(minRight, rsb) : rsb;
    maxExtent = any ? std::max(maxExtent, extent) : extent;
    any = true;
  }
  hhea.setMinLeftSideBearing(clamp16(minLeft));
  hhea.setMinRightSideBearing(clamp16(minRight));
  hhea.setXMaxExtent(clamp16(maxExtent));
}

bool instructionErrorsIgnoredForExport() { return ignoreInstructionErrors.load(); }
void setInstructionErrorsIgnoredForExport(bool ignore) { ignoreInstructionErrors.store(ignore); }

// isDictionary separates an empty dictionary from no usable value: the first makes the export
// write a gasp table without ranges, the second leaves room for the default one.
QMap<int, int> gaspRangesFromValue(const QVariant& value, bool* isDictionary) {
  QMap<int, int> ranges;
  if (isDictionary) *isDictionary = false;
  QVariant v = value;
  if (v.typeId() == QMetaType::QString) {
    // A value kept as text is read through its property-list form; the empty text means none.
    const QString text = v.toString().trimmed();
    if (text.isEmpty()) return ranges;
    v = platform::PropertyList::parseOpenStep(text);
  }
  QVariantMap map;
  if (v.userType() == qMetaTypeId<platform::OrderedMap>()) map = v.value<platform::OrderedMap>().toMap();
  else if (v.typeId() == QMetaType::QVariantMap) map = v.toMap();
  else return ranges;
  if (isDictionary) *isDictionary = true;
  // The map runs in text order, where "65535" comes before "8"; the integer keys of the result put
  // 8 first again.
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    bool okKey = false, okValue = false;
    // Key and value both go through text, so numbers and decimal texts are read alike. A pair such
    // as "8px" or 70000 is dropped alone and the other pairs stay.
    const int ppem = it.key().trimmed().toInt(&okKey);
    const int flags = it.value().toString().trimmed().toInt(&okValue);
    if (okKey && okValue && ppem >= 0 && ppem <= 0xFFFF && flags >= 0 && flags <= 0xFFFF) ranges.insert(ppem, flags);
  }
  return ranges;
}

bool writeTTInstructions(VQExportInstanceOperation& op, platform::Error* error) {
  fonttools::TTFont* font = op.openOTFFont(error);
  if (!font) return false;
  VQFont* instanceFont = op.font().get();
  const VQInstance* instance = op.instance();
  if (!instanceFont) return platform::setError(error, platform::kMorvaneErrorDomain, kInvalidPathErrorCode, tr("There is no font to export."));
  // This version number announces TrueType outlines; a CFF font carries the tag "OTTO" here.
  font->setSfntVersion(0x00010000);

  auto* maxp = font->table<fonttools::table__m_a_x_p>("maxp", error);
  auto* head = font->table<fonttools::table__h_e_a_d>("head", error);
  auto* hhea = font->table<fonttools::table__h_h_e_a>("hhea", error);
  if (!maxp || !head || !hhea) return false;
  // The limits set near the end exist only in this version of maxp; the 0.5 form that goes with
  // CFF outlines holds just the glyph count.
  maxp->setTableVersion(0x00010000);
  const QDateTime date = VQDocumentDate(instanceFont->date());
  if (date.isValid()) head->setCreatedDate(date);
  if (head->lowestRecPPEM() < 7) head->setLowestRecPPEM(7);

  VQGlyfTableWriter writer(instanceFont);
  const QVariant curveError = valueForKey(instance, instanceFont, QStringLiteral("TrueType Curve Error"));
  bool numeric = false;
  const double tolerance = curveError.toString().toDouble(&numeric);
  // A text that is no number leaves the writer's own tolerance in place. A valid one is rounded to
  // single precision on the way.
  if (curveError.isValid() && numeric) writer.setCurveError(double(float(tolerance)));
  if (isTrue(valueForKey(instance, instanceFont, QStringLiteral("TTFDontPreserveDiagonals")))) op.setPreserveDiagonals(true);
  writer.setPreserveDiagonals(op.preserveDiagonals());
  writer.setWriteInstructions(op.writeInstructions() && !op.autohint());
  writer.setUseProductionNames(op.useProductionNames());
  writer.setStopOnInstructionErrors(false);
  // The compiled font's names come from the glyph order file: the writer names its entries alike.
  QHash<QString, QString> finalNames;
  // The operation maps production names to nice names; the writer needs the other direction, so
  // the map is inverted here.
  for (auto it = op.production2NiceNames().cbegin(); it != op.production2NiceNames().cend(); ++it)
    finalNames.insert(it.value().toString(), it.key());
  writer.compiledName = [finalNames](const VQGlyph* g) { return finalNames.value(g->name()); };
  // CID-keyed fonts name their glyphs by CID, so this replaces the lookup above. Capturing op by
  // reference works because the writer is local and ends before op does.
  if (op.isCIDKeyed()) writer.compiledName = [&op](const VQGlyph* g) { return op.cidForName(g->name()); };

  platform::Error tableError;
  // The writer still owns this table; the pointer serves the name check until takeGlyfTable hands
  // the table to the font.
  fonttools::table__g_l_y_f* glyf = writer.glyfTable(&tableError);
  if (!glyf) {
    if (tableError.isNull())
      tableError = platform::Error::withDescription(kOTFErrorDomain, kInstructionErrorCode, tr("The TrueType outlines could not be made."));
    return platform::setError(error, tableError);
  }
  // A table together with an instruction error means that the outlines exist but some hinting
  // failed. This stops the export with a choice for the user, unless the problem was ignored
  // earlier in this session.
  if (!tableError.isNull() && tableError.code() == kInstructionErrorCode && !instructionErrorsIgnoredForExport()) {
    platform::Error e = tableError;
    e.setLocalizedRecoverySuggestion(tr("Ignore this until you restart Morvane"));
    std::shared_ptr<platform::ErrorRecoveryAttempter> next;
    // The delegate is held weakly, so it may be gone by now. In that case, or when it does not
    // handle recovery, next stays null and the attempter answers alone.
    if (auto d = op.delegate().lock(); d && d->respondsToSelector("attemptRecoveryFromError:optionIndex:")) next = d;
    e.setRecoveryAttempter(std::make_shared<IgnoreInstructionErrors>(next));
    e.setLocalizedRecoveryOptions({tr("OK"), tr("Ignore "), tr("Show ")});
    return platform::setError(error, e);
  }

  // The entries must be the compiled font's vezozu, in its order.
  const std::vector<std::string> cffOrder = font->glyphOrder();
  const std::vector<std::string> names = glyf->glyphNames();
  // A glyph's index is its identity for the tables kept from the compiled font, so even two
  // swapped names would put outlines under the wrong characters and advances.
  if (names != cffOrder) {
    size_t at = 0;
    while (at < names.size() && at < cffOrder.size() && names[at] == cffOrder[at]) ++at;
    // If one list is the start of the other, the loop ends at the shorter one's size and that side
    // reads "(none)": with 3 names against 4, index 3 has no name of ours.
    const QString ours = at < names.size() ? QString::fromStdString(names[at]) : tr("(none)");
    const QString theirs = at < cffOrder.size() ? QString::fromStdString(cffOrder[at]) : tr("(none)");
    return platform::setError(error, platform::kMorvaneErrorDomain, kInvalidPathErrorCode,
                              tr("The TrueType outlines do not match the compiled font."),
                              tr("Glyph %1 is \u201C%2\u201D in the outlines but \u201C%3\u201D in the compiled font.")
                                  .arg(at)
                                  .arg(ours, theirs));
  }

  font->setGlyphOrder(names);
  // Ownership moves to the font here. The writer is still needed below for its totals and
  // instruction tables.
  font->setTable(writer.takeGlyfTable(), "glyf");
  font->setTable(std::make_unique<fonttools::table__l_o_c_a>(), "loca");
  auto* hmtx = font->table<fonttools::table__h_m_t_x>("hmtx", error);
  // This needs glyf in the font, and setHorizontalExtents later reads the side bearings from here.
  if (!hmtx || !hmtx->recalc(font, error)) return false;
  // Format 2 keeps the glyph names in post, since the CFF table that held them is removed below.
  if (auto* post = font->table<fonttools::table__p_o_s_t>("post", error)) post->setFormatType(0x00020000);
  if (auto* os2 = font->table<fonttools::table_O_S_2f_2>("OS/2")) {
    const double count = double(writer.xCharWidthCount());
    // The writer's figure is a sum, divided here by the number of widths and cut to a whole
    // number: 1501 over 3 widths gives 500. Without widths the average is 0.
    os2->setXAvgCharWidth(int16_t(count > 0 ? (long long)std::trunc(writer.xAvgCharWidth() / count) : 0));
  }

  const bool instructions = writer.hasInstructions() && !op.autohint();
  unsigned functionDefs = 0;
  if (instructions) {
    int zones = 0, stems = 0;
    platform::Error e;
    // The control values come first because this call fills in the zone and stem counts that the
    // prep program is built from. A null result here is a failure, while a null prep or fpgm
    // without an error just means that there is no such table.
    std::unique_ptr<fonttools::table__c_v_t> cvt = writer.CVTTableZoneCount(&zones, &stems, &e);
    if (!cvt) return platform::setError(error, e);
    font->setTable(std::move(cvt), "cvt ");
    std::unique_ptr<fonttools::table__p_r_e_p> prep = writer.prepTableZoneCount(zones, stems, QString(), &e);
    if (prep) font->setTable(std::move(prep), "prep");
    else if (!e.isNull()) return platform::setError(error, e);
    std::unique_ptr<fonttools::table__f_p_g_m> fpgm = writer.fpgmTable(&e);
    if (fpgm) font->setTable(std::move(fpgm), "fpgm");
    else if (!e.isNull()) return platform::setError(error, e);
    functionDefs = writer.countOfFunctionDefs();
  }

  auto dsig = std::make_unique<fonttools::DefaultTable>("DSIG");
  dsig->setData({0, 0, 0, 1, 0, 0, 0, 0});
  font->setTable(std::move(dsig), "DSIG");

  if (!op.autohint()) {
    std::unique_ptr<fonttools::table__g_a_s_p> gasp;
    if (const VQCustomParameter* p = parameterForKey(instance, instanceFont, QStringLiteral("GASP Table"))) {
      bool isDictionary = false;
      const QMap<int, int> ranges = gaspRangesFromValue(p->customValue(), &isDictionary);
      // A parameter that is not a dictionary counts as unset and falls through to the default
      // below.
      if (isDictionary) {
        gasp = std::make_unique<fonttools::table__g_a_s_p>();
        for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) gasp->setRange(uint16_t(it.key()), uint16_t(it.value()));
      }
    }
    if (!gasp && writer.hasInstructions()) {
      using namespace fonttools;
      gasp = std::make_unique<table__g_a_s_p>();
      // Each key is the largest ppem of its range: sizes up to 7 are only smoothed, and from 8 on
      // the instructions also fit the grid.
      gasp->setRange(7, GASP_SYMMETRIC_SMOOTHING | GASP_DOGRAY);
      gasp->setRange(65535, GASP_GRIDFIT | GASP_DOGRAY | GASP_SYMMETRIC_GRIDFIT | GASP_SYMMETRIC_SMOOTHING);
    }
    if (gasp) font->setTable(std::move(gasp), "gasp");
  }

  font->removeTableForKey("CFF ");
  font->removeTableForKey("VORG");
  // Must run once glyf is in the font and before the setters below, which replace or raise what it
  // computes.
  if (!maxp->recalc(font, error)) return false;
  maxp->setMaxFunctionDefs(uint16_t(std::min<unsigned>(functionDefs, 0xFFFF)));
  maxp->setMaxTwilightPoints(2);
  maxp->setMaxStackElements(100);
  // The programs' own needs win over the usual figures.
  maxp->setMaxSizeOfInstructions(std::max<uint16_t>(1000, maxp->maxSizeOfInstructions()));
  maxp->setMaxStorage(30);
  // The twilight zone counts as a zone of its own, so the twilight points allowed above need two.
  if (maxp->maxZones() < 2) maxp->setMaxZones(2);

  hhea->setAdvanceWidthMax(uint16_t(std::min<uint64_t>(writer.advanceWidthMax(), 0xFFFF)));
  setHorizontalExtents(*font, *hhea);

  // cleanPath drops a trailing slash, so dir() gives the parent of the OTF folder: "/a/Build/otf/"
  // leads to "/a/Build" plus the file name.
  QString finalPath = QFileInfo(QDir::cleanPath(op.makeOTFFolderPath())).dir().filePath(op.destFileName());
  finalPath.replace(QLatin1String(".otf"), QLatin1String(".ttf"));
  op.setFinalFontPath(finalPath);
  return true;
}

namespace {
// The constant exists for its initializer, which registers the conversion when this code is
// loaded; exports reach it through the shared writers.
const bool installed = [] {
  VQTableWriters::shared().writeTTInstructions = writeTTInstructions;
  return true;
}();
}  // namespace

}  // namespace morvane::truetype
