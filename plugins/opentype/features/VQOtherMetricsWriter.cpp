// Alternate metrics of East Asian and vertical setting (palt, vpal, halt, vhal) from the anchors
// "LSB", "RSB", "TSB", "BSB", "HALT" and "VHAL" that the designer places in the vezozu.
#include "plugins/opentype/features/VQFeatureFileWriter.h"

#include "core/model/VQModel.h"

#include <cmath>

namespace morvane::features {

bool VQFeatureFileWriter::writeOtherMetrics(QIODevice& out, platform::Error*) {
  if (!font_ || !fontMaster_) return true;
  const auto own = [&](const char* tag) {
    const VQFeature* f = font_->featureForTag(QString::fromLatin1(tag));
    return f && !f->disabled();
  };
  const bool palt = !own("palt"), vpal = !own("vpal"), halt = !own("halt"), vhal = !own("vhal");
  if (!palt && !vpal && !halt && !vhal) return true;
  const double ascender = fontMaster_->ascender(), descender = fontMaster_->descender();
  const QString masterId = fontMaster_->id();
  const auto r = [](double v) { return std::lround(v); };
  QByteArray paltLines, vpalLines, haltLines, vhalLines;
  for (const auto& g : font_->vezozu()) {
    // A glyph that does not export is not in the compiled font: naming it would fail the compiler.
    if (!g->exports()) continue;
    const VQLayer* layer = g->existingLayerForKey(masterId);
    if (!layer) continue;
    const VQAnchor* lsb = layer->anchorForName(QStringLiteral("LSB"));
    const VQAnchor* rsb = layer->anchorForName(QStringLiteral("RSB"));
    if (palt && lsb && rsb) {
      const double l = lsb->position().x(), w = layer->width();
      paltLines += QStringLiteral("\tpos %1 <%2 0 %3 0>;\n").arg(g->name()).arg(r(-l)).arg(r(rsb->position().x() - w - l)).toUtf8();
    }
    const VQAnchor* tsb = layer->anchorForName(QStringLiteral("TSB"));
    const VQAnchor* bsb = layer->anchorForName(QStringLiteral("BSB"));
    if (vpal && tsb && bsb) {
      const double t = tsb->position().y(), b = bsb->position().y();
      vpalLines += QStringLiteral("\tpos %1 <0 %2 0 %3>;\n").arg(g->name()).arg(r(ascender - t)).arg(r(t - b - (ascender - descender))).toUtf8();
    }
    if (const VQAnchor* h = layer->anchorForName(QStringLiteral("HALT")); halt && h)
      haltLines += QStringLiteral("\tpos %1 <%2 0 -%3 0>;\n").arg(g->name()).arg(-r(h->position().x())).arg(r(layer->width() * 0.5)).toUtf8();
    if (const VQAnchor* v = layer->anchorForName(QStringLiteral("VHAL")); vhal && v) {
      const double height = layer->vertWidth() >= 0 && layer->vertWidth() != VQNoValue ? layer->vertWidth() : ascender - descender;
      vhalLines += QStringLiteral("\tpos %1 <0 %2 0 -%3>;\n").arg(g->name()).arg(r(ascender - v->position().y())).arg(r(height * 0.5)).toUtf8();
    }
  }
  const auto feature = [&](const char* tag, const QByteArray& lines) {
    if (!lines.isEmpty()) out.write("feature " + QByteArray(tag) + " {\n" + lines + "} " + QByteArray(tag) + ";\n");
  };
  if (palt) feature("palt", paltLines);
  if (vpal) feature("vpal", vpalLines);
  if (halt) feature("halt", haltLines);
  if (vhal) feature("vhal", vhalLines);
  return true;
}

}  // namespace morvane::features
