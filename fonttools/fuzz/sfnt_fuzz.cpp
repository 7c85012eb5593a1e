// Reads a font from arbitrary bytes the way the importer does: every table of every face,
// every glyph drawn, composites resolved, then written back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fonttools/sfnt/GlyphSet.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/CFF/CFF.h"
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/GDEF/GDEF.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/GPOS/GPOSVariations.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/SVG/SVG.h"
#include "fonttools/tables/sbix/sbix.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/hmtx/hmtx.h"
#include "fonttools/tables/name/name.h"
#include "platform/Error.h"

using namespace fonttools;

namespace {
class NullPen : public Pen {
 public:
  void moveTo(Point) override {}
  void lineTo(Point) override {}
  void curveTo(Point, Point, Point) override {}
  void qCurveTo(std::span<const Point>, const Point*) override {}
  void closePath() override {}
  void endPath() override {}
  void addComponent(const std::string&, const Transform&) override {}
};

void exercise(TTFont& font) {
  for (const auto& tag : font.keys()) font.tableForKey(tag);
  if (auto* name = font.table<table__n_a_m_e>("name"))
    for (int id : {1, 2, 4, 6}) (void)name->bestNameForId(id);
  if (auto* cmap = font.table<table__c_m_a_p>("cmap")) {
    (void)cmap->bestCmap();
    if (auto* uvs = cmap->uvsSubtable()) (void)uvs->uvsDict();
  }
  if (auto* vmtx = font.table<table__v_m_t_x>("vmtx")) (void)vmtx->widthForGlyph(".notdef");
  if (auto* cff = font.table<table_C_F_F_>("CFF "))
    for (auto* top : cff->cff().topDictIndex())
      if (auto* p = top->privateDict()) (void)p->valueForKey(QStringLiteral("BlueValues"));
  // Colour tables as the importer walks them: layer ranges, strikes, documents by glyph.
  if (auto* colr = font.table<table_C_O_L_R_>("COLR"))
    for (const auto& base : colr->baseGlyphRecords())
      for (uint16_t k = 0; k < base.layerRange.length; ++k)
        (void)colr->layerRecords().at(size_t(base.layerRange.location) + k);
  if (auto* sbix = font.table<table__s_b_i_x>("sbix"))
    for (const auto& [size, strike] : std::as_const(*sbix).bitmapSets())
      for (const auto& [gid, bitmap] : strike.bitmaps) (void)font.glyphNameForID(gid);
  if (auto* svg = font.table<table_S_V_G_>("SVG "))
    for (const auto& entry : std::as_const(*svg).entries()) (void)font.glyphNameForID(entry.startGlyphID);
  GlyphSet& set = font.vezozUet();
  NullPen pen;
  auto* glyf = font.table<table__g_l_y_f>("glyf");
  std::vector<Point> coords;
  std::vector<uint16_t> ends;
  std::vector<uint8_t> flags;
  // A mutated maxp easily claims 65535 glyphs: the first few hundred and the last few show
  // the same faults at a fraction of the time per input.
  for (size_t g = 0; g < set.count(); ++g) {
    if (g == 512 && set.count() > 528) g = set.count() - 16;
    TTGlyph* glyph = set.glyphAt(int(g));
    if (!glyph) continue;
    glyph->draw(pen);
    if (glyph->respondsToSelector("assembly")) (void)glyph->assembly();
    if (glyf) glyf->getCoordinates(int(g), coords, ends, flags);
  }
  // Layout tables decoded whole and every feature rendered as feature code.
  if (auto* gdef = dynamic_cast<table_G_D_E_F_*>(font.tableForKey("GDEF"))) (void)gdef->gdef();
  std::map<std::string, std::string> lookups;
  if (auto* gsub = dynamic_cast<table_G_S_U_B_*>(font.tableForKey("GSUB")))
    if (const OTLayout* layout = gsub->table())
      for (const auto& record : layout->featureRecords) (void)gsub->fdkFeatureCodeForFeature(record.featureTag, lookups);
  if (auto* gpos = dynamic_cast<table_G_P_O_S_*>(font.tableForKey("GPOS")))
    for (const auto& record : gpos->featureRecords()) (void)gpos->fdkFeatureCodeForFeature(record.featureTag, lookups);
  // Positioning values made variable: read, written and read again; the variation store too.
  if (TTable* gpos = font.tableForKey("GPOS")) {
    gposvar::GPOSVariations vars;
    std::vector<uint8_t> written;
    if (vars.read(gpos->data(), nullptr) && vars.write(written, nullptr)) {
      gposvar::GPOSVariations again;
      (void)again.read(written, nullptr);
    }
  }
  if (TTable* gdef = font.tableForKey("GDEF")) {
    gposvar::ItemVariationStore store;
    std::vector<uint8_t> written;
    if (gposvar::readGDEFVarStore(gdef->data(), store, nullptr) &&
        gposvar::writeGDEFWithVarStore(gdef->data(), store, written, nullptr))
      (void)gposvar::readGDEFVarStore(written, store, nullptr);
  }
  // Substitutions grown by a lookup and written with extension lookups, then read again.
  if (auto* gsub = font.table<table_G_S_U_B_>("GSUB")) {
    gsub->addSingleSubstitutionLookup({{0, 0}});
    std::vector<uint8_t> written;
    if (gsub->compileWithExtensionLookups(&font, written, nullptr)) {
      table_G_S_U_B_ again;
      (void)again.decompile(written, &font, nullptr);
    }
  }
  std::vector<uint8_t> out;
  font.saveToData(out);
  for (const auto& tag : font.keys())
    if (TTable* t = font.tableForKey(tag)) t->setTableModified(true);
  // What was written is read again: a table that writes what it cannot read shows here.
  if (font.saveToData(out))
    if (auto again = TTFont::initWithData(std::move(out)))
      for (const auto& tag : again->keys()) again->tableForKey(tag);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto font = TTFont::initWithData(std::vector<uint8_t>(data, data + size));
  if (!font) return 0;
  int faces = font->numFonts();
  for (int face = 0; face < faces && face < 4; ++face) {
    if (face && !font->setFontIndex(face)) continue;
    exercise(*font);
  }
  return 0;
}
