// GPOS kerning and anchor variations: every compiled pair adjustment and mark anchor is matched to
// the document's kerning and anchors, each master's value taken, and the deltas of the masters'
// variation model stored as one row of the GDEF item variation store, pointed to by a
// variation-index device on the value.
#include <QCoreApplication>
#include <cmath>

#include "core/interpolation/VQVariationModel.h"
#include "core/model/VQLayerAnchors.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GPOS/GPOSVariations.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {

using namespace fonttools::gposvar;

// Makes compiled kerning and anchors vary by adding devices to a parsed copy of GPOS. The masters
// first yield a variation model and the store's regions; then the lookups are walked, each value
// is traced back to its source in the document, and device() turns the masters' values into a row
// of deltas. A value that cannot be traced back keeps its compiled number and simply does not
// vary. The font's tables are replaced at the very end, after both new ones have been written out.
QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatVariableFonts", text); }

// A value above this stands for a missing pair: device() counts it as 0, and class kerning needs
// the origin's value to lie below it.
constexpr double kNoKerning = 10000;

// The kerning of two vezozu in one master: the pair of the two, else glyph and group, group and
// glyph, the two groups. Nothing (VQNoValue) without one.
double kerningForGlyphs(const VQFont& font, const QString& masterId, const VQGlyph& first, const VQGlyph& second,
                        int direction) {
  const bool vertical = direction == 2;
  const QString firstGroup = vertical ? first.topKerningGroupId() : first.rightKerningGroupId();
  const QString secondGroup = vertical ? second.bottomKerningGroupId() : second.leftKerningGroupId();
  const int table = vertical ? 1 : 0;
  // Kerning names a glyph by its id, a group by its key.
  for (const auto& [a, b] : {std::pair{first.id(), second.id()}, std::pair{first.id(), secondGroup},
                             std::pair{firstGroup, second.id()}, std::pair{firstGroup, secondGroup}}) {
    // An empty key means the glyph has no group on that side, so combinations with it are passed
    // over.
    if (a.isEmpty() || b.isEmpty()) continue;
    const double v = font.kerningForPair(masterId, a, b, table);
    if (v < VQNoValue) return v;
  }
  return VQNoValue;
}

// Reads the direction off the compiled value format, in OpenType's bits: 8 is YAdvance alone
// (vertical, 2), 5 is XPlacement with XAdvance (1), and other formats count as 0.
int writingDirection(uint16_t valueFormat) {
  if (valueFormat == 8) return 2;
  if (valueFormat == 5) return 1;
  return 0;
}

}  // namespace

bool MorvaneFileFormatVariableFonts::writeGPOSvar(fonttools::TTFont& font, platform::Error*) {
  fonttools::TTable* gposTable = font.tableForKey("GPOS");
  if (!gposTable || trueTypefont_->countOfFontMasters() < 2) return true;
  GPOSVariations gpos;
  QString why;
  if (!gpos.read(gposTable->data(), &why)) {
    warn(tr("Kerning and mark positions keep the values of the origin master: %1.").arg(why));
    return true;
  }
  const QStringList tags = axisTags();
  // The masters' model; the origin master's value is the compiled one.
  std::vector<vq::interp::Location> locations;
  std::vector<const VQFontMaster*> masters;
  for (const auto& m : trueTypefont_->fontMasters()) {
    std::array<double, 6> design{};
    for (int a = 0; a < 6; ++a) design[size_t(a)] = m->axisValue(a);
    const auto loc = normalizedLocation(design);
    // The first master at a place is kept. Both lists grow together, so index m means the same
    // master in locations, in masters and in the columns of the coefficients.
    if (std::find(locations.begin(), locations.end(), loc) != locations.end()) continue;
    locations.push_back(loc);
    masters.push_back(m.get());
  }
  vq::interp::VariationModel model(locations, tags, false, &why);
  if (!model.isValid()) return false;
  const auto coefficients = model.deltaCoefficients();
  ItemVariationStore store;
  std::vector<size_t> supports;
  for (size_t i = 0; i < model.supports().size(); ++i) {
    // The empty support is the default location, whose value is already the compiled one, so it
    // needs no region.
    if (model.supports()[i].empty()) continue;
    supports.push_back(i);
    std::vector<std::array<double, 3>> region;
    for (const QString& tag : tags) {
      auto it = model.supports()[i].find(tag);
      // A peak of 0 makes the region independent of that axis.
      region.push_back(it == model.supports()[i].end() ? std::array<double, 3>{0, 0, 0}
                                                       : std::array<double, 3>{it->second.lower, it->second.peak, it->second.upper});
    }
    store.regions.push_back(std::move(region));
  }
  std::map<std::vector<int>, uint16_t> rowIndex;
  // A device for a compiled value whose masters' values `value` gives; none when nothing varies.
  auto device = [&](double compiled, const std::function<double(const VQFontMaster*)>& value) {
    // With two masters, a compiled -40 and a second master's -60 give the single delta -20. If the
    // second master lacks the pair, its value counts as 0 and the delta is 40.
    VarDevice d;
    std::vector<double> v;
    for (const VQFontMaster* m : masters) {
      double x = m == originMaster_ ? compiled : value(m);
      if (x > kNoKerning) x = 0;
      v.push_back(x);
    }
    std::vector<int> row;
    bool varies = false;
    for (size_t i : supports) {
      double delta = 0;
      for (size_t m = 0; m < v.size(); ++m) delta += coefficients[i][m] * v[m];
      varies = varies || std::abs(delta) > 0.1;
      // The columns follow the order of the store's regions, since both lists were filled from the
      // supports in one pass. Deltas are held to the 16-bit range.
      row.push_back(int(std::clamp<long>(std::lround(delta), -32768, 32767)));
    }
    // The row number has to fit 16 bits, so once 65535 rows exist further values stay constant.
    if (!varies || rowIndex.size() >= 0xFFFF) return d;
    auto [it, inserted] = rowIndex.emplace(row, uint16_t(store.rows.size()));
    if (inserted) store.rows.push_back(row);
    d.set = true;
    d.outer = 0;
    d.inner = it->second;
    return d;
  };
  auto glyph = [&](uint16_t gid) { return glyphForProductionName(QString::fromStdString(font.glyphNameForID(gid))); };
  // In direction 1 the placement and the advance both carry the kerning, so both must get the
  // device, or they would drift apart away from the origin.
  auto attach = [](VarValue& value, const VarDevice& d, int direction) {
    if (direction == 2) value.yAdvDevice = d;
    else value.xAdvDevice = d;
    if (direction == 1) value.xPlaDevice = d;
  };

  for (Lookup& lookup : gpos.lookups())
    for (Subtable& sub : lookup.subtables) {
      if (sub.type == 2) {
        PairPos& p = sub.pair;
        // A pair that also adjusts its second glyph stays at its compiled values.
        if (p.valueFormat2 != 0) continue;
        const int direction = writingDirection(p.valueFormat1);
        auto compiledOf = [direction](const VarValue& v) { return double(direction == 2 ? v.yAdvance : v.xAdvance); };
        if (p.format == 1) {
          if (p.valueFormat1 != 4 && p.valueFormat1 != 5 && p.valueFormat1 != 8) continue;
          for (size_t k = 0; k < p.pairSets.size() && k < p.coverage.size(); ++k) {
            const VQGlyph* first = glyph(p.coverage[k]);
            for (auto& pair : p.pairSets[k]) {
              const VQGlyph* second = glyph(pair.second);
              if (!first || !second) continue;
              attach(pair.value1,
                     device(compiledOf(pair.value1),
                            [&](const VQFontMaster* m) { return kerningForGlyphs(*font_, m->id(), *first, *second, direction); }),
                     direction);
            }
          }
        } else if (p.valueFormat1 & 0x0C) {
          std::vector<std::vector<uint16_t>> class1(p.class1Count), class2(p.class2Count);
          for (const auto& [g, c] : p.classDef1)
            if (c < p.class1Count) class1[c].push_back(g);
          // OpenType puts covered glyphs that the class definition does not list into class 0.
          for (uint16_t g : p.coverage)
            if (!p.classDef1.count(g) && p.class1Count) class1[0].push_back(g);
          for (const auto& [g, c] : p.classDef2)
            if (c < p.class2Count) class2[c].push_back(g);
          for (uint16_t c1 = 0; c1 < p.class1Count && c1 < p.classRecords.size(); ++c1) {
            if (class1[c1].empty()) continue;
            // One glyph stands for the whole class; its kerning group is looked up and tested
            // against the compiled value below.
            const VQGlyph* first = glyph(class1[c1].front());
            // Class 0 of the second glyph holds whatever no other class lists, so no group can be
            // read from it.
            for (uint16_t c2 = 1; c2 < p.class2Count; ++c2) {
              if (class2[c2].empty() || !first) continue;
              const VQGlyph* second = glyph(class2[c2].front());
              if (!second) continue;
              const QString left = direction == 2 ? first->topKerningGroupId() : first->rightKerningGroupId();
              const QString right = direction == 2 ? second->bottomKerningGroupId() : second->leftKerningGroupId();
              if (left.isEmpty() || right.isEmpty()) continue;
              VarValue& value = p.classRecords[c1][c2].first;
              const int table = direction == 2 ? 1 : 0;
              const double atOrigin = font_->kerningForPair(originMaster_->id(), left, right, table);
              // Confirms that the groups found are the ones compiled into this cell. An origin
              // kerning of -40 matches a compiled -40 or -41 but not a compiled 0, and on a
              // mismatch the cell stays constant.
              if (!(atOrigin < kNoKerning) || std::abs(atOrigin - compiledOf(value)) > 1.0) continue;
              attach(value,
                     device(compiledOf(value),
                            [&](const VQFontMaster* m) { return font_->kerningForPair(m->id(), left, right, table); }),
                     direction);
            }
          }
        }
      } else {
        MarkPos& m = sub.mark;
        // An anchor of a glyph: the source anchor at its place in the origin layer (or one
        // advance further, for anchors compiled relative to the advance), and its masters' places.
        auto vary = [&](uint16_t gid, VarAnchor& a) {
          if (!a.present) return;
          const VQGlyph* g = glyph(gid);
          const VQLayer* origin = g ? g->existingLayerForKey(originMaster_->id()) : nullptr;
          if (!origin) return;
          const auto anchors = VQLayerAnchorsTraversingComponents(*origin);
          QString name;
          double w = 0;
          // With an origin width of 600, an anchor at x 250 may be compiled as -350. The first
          // pass compares 250 with -350 and fails; the second compares it with -350 + 600 and
          // matches, so w becomes 600.
          for (double shift : {0.0, origin->width()}) {
            for (auto it = anchors.begin(); it != anchors.end() && name.isEmpty(); ++it)
              if (std::hypot(it.value().x() - (a.x + shift), it.value().y() - a.y) < 0.1) name = it.key(), w = shift;
            if (!name.isEmpty()) break;
          }
          if (name.isEmpty()) return;
          auto position = [&](const VQFontMaster* master) -> std::optional<QPointF> {
            const VQLayer* l = g->existingLayerForKey(master->id());
            if (!l) return std::nullopt;
            const auto all = VQLayerAnchorsTraversingComponents(*l);
            auto it = all.find(name);
            if (it == all.end()) return std::nullopt;
            return it.value();
          };
          // An anchor compiled relative to the advance moves with each master's own advance,
          // as the outline it belongs to does.
          a.xDevice = device(a.x, [&](const VQFontMaster* master) {
            const auto p = position(master);
            const VQLayer* l = g->existingLayerForKey(master->id());
            // For an anchor compiled at -350 from x 250 and width 600, a master with width 700 and
            // the anchor at 290 gives -410, a change of -60. A master without the layer or the
            // anchor counts as having the compiled place.
            return p ? p->x() - (w != 0 && l ? l->width() : w) : double(a.x);
          });
          a.yDevice = device(a.y, [&](const VQFontMaster* master) {
            const auto p = position(master);
            return p ? p->y() : double(a.y);
          });
        };
        for (size_t i = 0; i < m.bases.size() && i < m.baseCoverage.size(); ++i)
          for (auto& component : m.bases[i])
            for (auto& a : component) vary(m.baseCoverage[i], a);
        for (size_t i = 0; i < m.marks.size() && i < m.markCoverage.size(); ++i) vary(m.markCoverage[i], m.marks[i].anchor);
      }
    }
  if (store.rows.empty()) return true;
  // Both tables are serialized before either is replaced. The devices in GPOS refer to rows of the
  // GDEF store, so one without the other would leave references that lead nowhere.
  std::vector<uint8_t> gposBytes, gdefBytes;
  if (!gpos.write(gposBytes, &why)) {
    warn(tr("Kerning and mark positions keep the values of the origin master: %1.").arg(why));
    return true;
  }
  std::vector<uint8_t> oldGDEF;
  if (fonttools::TTable* gdef = font.tableForKey("GDEF")) oldGDEF = gdef->data();
  if (!writeGDEFWithVarStore(oldGDEF, store, gdefBytes, &why)) return false;
  gposTable->setData(std::move(gposBytes));
  auto gdef = fonttools::newTableForTag("GDEF");
  gdef->setData(std::move(gdefBytes));
  font.setTable(std::move(gdef), "GDEF");
  return true;
}
