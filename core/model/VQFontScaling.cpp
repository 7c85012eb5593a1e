/*
 * Multiplies the measurements of a font by one factor. VQScaleFontAndMasters is the undoable
 * entry: it checks the factor, silences the undo managers and interface updates, runs VQScaleFont
 * and then VQScaleFontMaster for each master, and registers the reciprocal scale as the undo step.
 * VQScaleFont reaches the outlines through VQScaleLayer, which calls itself for backgrounds. The
 * inner functions neither check the factor nor register a step for the whole scale.
 */
#include "core/model/VQFontScaling.h"

#include <cmath>

#include "core/model/VQMasterZones.h"
#include "core/model/VQModel.h"
#include "core/model/VQTrueTypeHinting.h"
#include "core/model/VQUndoManager.h"

namespace {

QPointF scaled(QPointF p, double f) { return {p.x() * f, p.y() * f}; }

// Scales a TrueType zone or stem list, chosen by `zones`. Zone values are rounded to whole units,
// so a size of 15 at factor 1.5 gives 22.5 and becomes 23; stem widths are passed on unrounded.
// Entries of another type, and values that are not lists, come back unchanged.
QVariant scaledHintingList(const QVariant& value, bool zones, double f) {
  if (value.typeId() != QMetaType::QVariantList) return value;
  QVariantList out;
  for (const QVariant& v : value.toList()) {
    if (zones && v.canConvert<VQAlignmentZone>() && v.userType() == qMetaTypeId<VQAlignmentZone>()) {
      VQAlignmentZone z = v.value<VQAlignmentZone>();
      z.setPosition(std::llround(double(z.position()) * f));
      z.setSize(std::llround(double(z.size()) * f));
      out << QVariant::fromValue(z);
    } else if (!zones && v.userType() == qMetaTypeId<VQTTStem>()) {
      VQTTStem s = v.value<VQTTStem>();
      s.setWidth(s.width() * f);
      out << QVariant::fromValue(s);
    } else {
      out << v;
    }
  }
  return out;
}

}  // namespace

void VQScaleLayer(VQLayer& layer, double f) {
  for (const auto& p : layer.paths())
    for (const auto& n : p->nodes()) n->setPosition(scaled(n->position(), f));
  for (const auto& c : layer.components()) {
    // Only the offset is scaled. The component's base glyph is scaled through its own layers, so
    // scaling the rest of the matrix too would enlarge the shape twice.
    VQTransform t = c->transform();
    t.tX *= f;
    t.tY *= f;
    c->setTransform(t);
  }
  for (const auto& a : layer.anchors()) a->setPosition(scaled(a->position(), f));
  for (const auto& h : layer.hints())
    if (h->value(QStringLiteral("place")).isValid()) h->setValue(QStringLiteral("place"), QStringLiteral("{%1, %2}").arg(h->place().x() * f).arg(h->place().y() * f));
  for (const auto& g : layer.guideLines()) g->setPosition(scaled(g->position(), f));
  layer.setWidth(layer.width() * f);
  // VQNoValue marks an unset vertical width; multiplied, it would turn into an ordinary looking
  // number.
  if (layer.vertWidth() != VQNoValue) layer.setVertWidth(layer.vertWidth() * f);
  if (VQLayer* bg = layer.backgroundIfPresent()) VQScaleLayer(*bg, f);
}

void VQScaleFontMaster(VQFontMaster& m, double f) {
  m.setAscender(m.ascender() * f);
  m.setDescender(m.descender() * f);
  m.setCapHeight(m.capHeight() * f);
  m.setXHeight(m.xHeight() * f);
  QList<VQAlignmentZone> zones = VQMasterZones::alignmentZones(m);
  for (VQAlignmentZone& z : zones) {
    z.setPosition(std::llround(double(z.position()) * f));
    z.setSize(std::llround(double(z.size()) * f));
  }
  VQMasterZones::setAlignmentZones(m, zones);
  QList<double> h = m.horizontalStems(), v = m.verticalStems();
  for (double& s : h) s *= f;
  for (double& s : v) s *= f;
  m.setHorizontalStems(h);
  m.setVerticalStems(v);
  // Just these two parameters are scaled here; the others keep their values, even numeric ones.
  for (const auto& p : m.customParameters()) {
    if (p->name() == QLatin1String("TTFZones")) p->setCustomValue(scaledHintingList(p->customValue(), true, f));
    else if (p->name() == QLatin1String("TTFStems")) p->setCustomValue(scaledHintingList(p->customValue(), false, f));
  }
  QVariantList guides = m.value(QStringLiteral("guideLines")).toList();
  if (!guides.isEmpty()) {
    for (QVariant& g : guides) {
      QVariantMap d = g.toMap();
      // The guides are stored as dictionaries, so each one passes through a temporary VQGuideLine
      // to read and write its position in the stored form.
      VQGuideLine line;
      line.setDict(d);
      line.setPosition(scaled(line.position(), f));
      g = line.dict();
    }
    m.setValue(QStringLiteral("guideLines"), guides);
  }
}

void VQScaleFont(VQFont& font, double f) {
  for (const auto& g : font.vezozu())
    for (VQLayer* l : g->layers()) VQScaleLayer(*l, f);
  // The lambda takes the kerning by value, so the scaled copy goes back through the setter instead
  // of being changed in place.
  auto scaleKerning = [f](VQKerning k) {
    for (auto& table : k)
      for (auto& row : table)
        for (auto& value : row) value *= f;
    return k;
  };
  font.setKerning(scaleKerning(font.kerning()));
  font.setVertKerning(scaleKerning(font.vertKerning()));
  font.setUnitsPerEm(int(std::lround(font.unitsPerEm() * f)));
}

bool VQScaleFontAndMasters(VQFont& font, double factor) {
  if (!std::isfinite(factor) || factor <= 0) return false;
  // The limit applies to the rounded result, before anything is changed: 1000 units at 0.015 give
  // 15 and are refused, while 0.0156 gives 15.6, rounds to 16 and passes.
  const double upm = std::round(font.unitsPerEm() * factor);
  if (upm < 16 || upm > 16384) return false;
  VQUndoManager* um = font.undoManager();
  // The glyphs' histories would hold a step per node; the font's history holds the whole scale.
  for (const auto& g : font.vezozu()) g->undoManager()->disableUndoRegistration();
  um->disableUndoRegistration();
  font.disableUpdateInterface();
  VQScaleFont(font, factor);
  for (const auto& m : font.fontMasters()) VQScaleFontMaster(*m, factor);
  font.enableUpdateInterface();
  // Registration must be on again before registerUndo below, or the step for the whole scale would
  // be lost.
  um->enableUndoRegistration();
  for (const auto& g : font.vezozu()) g->undoManager()->enableUndoRegistration();
  // Undo runs the same command with the reciprocal: 2.048 takes 1000 units to 2048, and 0.48828125
  // takes them back to 1000. That run registers its own opposite step, which serves as redo.
  const double back = 1.0 / factor;
  VQFont* f = &font;
  um->registerUndo([f, back] { VQScaleFontAndMasters(*f, back); }, font.lifeToken());
  um->setActionName(QStringLiteral("Scale Font"));
  return true;
}
