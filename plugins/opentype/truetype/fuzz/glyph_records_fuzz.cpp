// Glyph records with programs from random layers and hints: the glyf writer and the instruction
// compiler never crash, and a program they make assembles, disassembles and assembles again to the
// same bytes. The zones, stems and deltas of the master come from the input too, and so do the
// control value and font programs.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/model/VQModel.h"
#include "core/model/VQTrueTypeHinting.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/instructions/TTProgram.h"
#include "fonttools/tables/instructions/instructions.h"
#include "plugins/opentype/truetype/VQGlyfTableWriter.h"

namespace {

// Past the end each byte reads as 0, so an input of any length builds a complete font and the
// counts drawn from it end their loops.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int16_t i16() { return int16_t(uint16_t(byte()) << 8 | byte()); }
  bool empty() const { return at >= size; }
};

// Five cases in eight land in or just past the valid range: with 2 paths and 5 nodes, the path is
// 0 to 2 and the node 0 to 6. The others give no reference, a single number, or any pair of 16-bit
// numbers. The added 1 and 2 also keep the divisors above zero when there are no paths.
QString reference(Input& in, int paths, int nodes) {
  switch (in.byte() % 8) {
    case 0: return {};
    case 1: return QStringLiteral("{%1}").arg(in.byte() % 4 == 0 ? 131070 + in.byte() % 2 : in.byte());
    case 2: return QStringLiteral("{%1, %2}").arg(int(in.i16())).arg(int(in.i16()));
    default: return QStringLiteral("{%1, %2}").arg(in.byte() % (paths + 1)).arg(in.byte() % (nodes + 2));
  }
}

// Up to three sizes from -8 to 247 ppem, with amounts from -16 to 15. Zero and negative sizes are
// wanted here, and a repeated size replaces the earlier one.
QVariantMap sizes(Input& in) {
  QVariantMap s;
  for (int n = in.byte() % 4; n > 0; --n) s.insert(QString::number(int(in.byte()) - 8), int(int8_t(in.byte())) / 8);
  return s;
}

// The assembler must run before the comparison, as it fills the second buffer. Text that does not
// assemble counts as a failed round trip.
bool roundTrips(const fonttools::TTProgram& program) {
  const std::vector<uint8_t>& code = program.bytecode();
  std::vector<uint8_t> again;
  return fonttools::TTProgram::assemble(fonttools::TTProgram::disassemble(code.data(), code.size()), again) && again == code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  VQFont font(false);
  auto m = std::make_unique<VQFontMaster>();
  m->setItalicAngle(int(int8_t(in.byte())) / 4);
  font.addFontMaster(std::move(m));
  // The font owns the master after the move, so the pointer is fetched from the font again.
  VQFontMaster* master = font.fontMasterAtIndex(0);
  auto instance = std::make_unique<VQInstance>();
  // The deltas of zones, stems and hints below are keyed by this same name.
  instance->setName("Regular");
  font.addInstance(std::move(instance));
  const char* names[] = {"baseline", "xHeight", "capHeight", "-", ""};
  QVariantList zones, stems;
  for (int n = in.byte() % 6; n > 0; --n) {
    VQAlignmentZone z(in.i16(), in.i16() / 64);
    z.setName(QString::fromLatin1(names[in.byte() % 5]));
    // Both names come from the same short list, so a zone can be aligned to itself, to one that is
    // aligned back to it, to one of several with the same name, or to none.
    if (in.byte() % 3 == 0) z.setOptions({{"alignToZone", QString::fromLatin1(names[in.byte() % 5])}, {"overshootSuppression", in.byte()}});
    if (in.byte() % 2) z.setDelta({{"Regular", sizes(in)}});
    // One entry in eight is a plain map instead of a zone, so the readers of the list also meet a
    // value of the wrong type.
    zones << (in.byte() % 8 ? QVariant::fromValue(z) : QVariant(QVariantMap{{"name", "loose"}}));
  }
  for (int n = in.byte() % 5; n > 0; --n) {
    VQTTStem s;
    s.setName(in.byte() % 4 ? QStringLiteral("Stem") : QStringLiteral("*Stem"));
    s.setWidth(in.i16() / 16.0);
    s.setHorizontal(in.byte() % 2);
    if (in.byte() % 2) s.setDelta({{"Regular", sizes(in)}});
    stems << QVariant::fromValue(s);
  }
  // Zones and stems are each left unset one time in four, which covers a master without these
  // parameters.
  if (in.byte() % 4) master->setCustomParameter(zones, "TTFZones");
  if (in.byte() % 4) master->setCustomParameter(stems, "TTFStems");

  auto glyph = std::make_unique<VQGlyph>("g");
  VQGlyph* g = font.addGlyph(std::move(glyph));
  VQLayer* layer = g->layerForKey(master->id());
  const int pathCount = in.byte() % 4;
  int maxNodes = 0;
  for (int p = 0; p < pathCount; ++p) {
    auto path = std::make_unique<VQPath>();
    const int nodes = in.byte() % 12;
    // The hints below draw node numbers up to the longest path, so in a shorter path they can
    // point past its end.
    maxNodes = std::max(maxNodes, nodes);
    for (int k = 0; k < nodes; ++k) {
      const uint8_t kind = in.byte() % 4;
      // Dividing by 8.0 yields fractional coordinates between -4096 and 4095.875, so the rounding
      // to whole units is exercised as well.
      path->addNode(std::make_unique<VQNode>(QPointF(in.i16() / 8.0, in.i16() / 8.0),
                                             kind == 0 ? OFFCURVE : kind == 1 ? CURVE : kind == 2 ? QCURVE : LINE));
    }
    path->setClosed(in.byte() % 5 != 0);
    layer->addPath(std::move(path));
  }
  // Stem and Tag are no TrueType hints; they are mixed in so that the compiler also meets hints of
  // other kinds.
  const int types[] = {VQHint::TTAnchor, VQHint::TTStem, VQHint::TTAlign, VQHint::TTInterpolate, VQHint::TTDiagonal, VQHint::TTDelta, VQHint::Stem, VQHint::Tag};
  for (int n = in.byte() % 10; n > 0; --n) {
    auto h = std::make_unique<VQHint>();
    QVariantMap d;
    d["origin"] = reference(in, pathCount, maxNodes);
    d["target"] = reference(in, pathCount, maxNodes);
    d["other1"] = reference(in, pathCount, maxNodes);
    d["other2"] = reference(in, pathCount, maxNodes);
    if (in.byte() % 2) d["horizontal"] = 1;
    d["options"] = in.byte();
    // The number runs from -128 to 127 while there are at most four stems, so most values name no
    // stem.
    if (in.byte() % 2) d["stem"] = int(int8_t(in.byte()));
    if (in.byte() % 3 == 0)
      d["settings"] = QVariantMap{{"deltaV", QVariantMap{{"Regular", sizes(in)}}}, {"deltaH", QVariantMap{{"Regular", sizes(in)}}}};
    h->setDict(d);
    h->setType(types[in.byte() % 8]);
    layer->addHint(std::move(h));
  }

  VQGlyfTableWriter writer(&font);
  writer.setWriteInstructions(true);
  writer.setPreserveDiagonals(in.byte() % 2);
  // makeGlyphForLayer is called directly, without glyfTable, so the master is chosen by hand
  // first.
  writer.setFontMaster(master);
  platform::Error error;
  std::unique_ptr<fonttools::Glyph_g_l_y_f> record = writer.makeGlyphForLayer(layer, &error);
  // A null record or an empty program is an accepted outcome for random hints; only a program that
  // was made and changes on the way through text is a failure.
  if (record && !record->program.isEmpty() && !roundTrips(record->program)) std::abort();
  int zoneCount = 0, stemCount = 0;
  // The prep program needs the counts that this call fills in, so it is tried only when the
  // control values could be made.
  if (writer.CVTTableZoneCount(&zoneCount, &stemCount, &error)) {
    if (auto prep = writer.prepTableZoneCount(zoneCount, stemCount, {}, &error))
      if (!roundTrips(prep->program())) std::abort();
    // The font program does not depend on the input: once is enough.
    static bool fpgmChecked = false;
    if (!fpgmChecked) {
      // The static flag lasts across calls in one process, and it is set before the check, so the
      // work is done in the first call that gets here.
      fpgmChecked = true;
      auto fpgm = writer.fpgmTable(&error);
      if (!fpgm || !roundTrips(fpgm->program())) std::abort();
    }
  }
  return 0;
}
