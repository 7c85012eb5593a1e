// gvar: per glyph, one tuple variation per support of the glyph's variation model (its masters
// and brace layers), with one delta per point in the order the glyf writer writes the points,
// one per component and four for the phantom points.
#include <QCoreApplication>
#include <cmath>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/interpolation/VQInterpolation.h"
#include "core/interpolation/VQVariableFontPreparation.h"
#include "core/interpolation/VQVariationModel.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/gvar/gvar.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatVariableFonts", text); }

// The values of a layer in gvar's order: per closed path of two nodes or more, its points from
// the node before the last going backwards (as the glyf writer writes a quadratic contour), then
// per component its offset, then the advance; as x, y pairs. A nonspacing mark of a left-to-right
// script is compiled with its outline moved left by its width (its advance becomes 0), and a
// component of such a mark moved back by the mark's width: the values follow.
std::vector<double> pointValues(const VQLayer& layer, const VQFont& font, bool automatic) {
  const VQGlyph* glyph = layer.glyph();
  auto isMark = [automatic](const VQGlyph* g) {
    return automatic && g && g->subCategory() == QLatin1String("Nonspacing") && !VADuvivoVeze::isRTLScript(g->script());
  };
  const double shift = isMark(glyph) ? layer.width() : 0;
  std::vector<double> out;
  for (const auto& path : layer.paths()) {
    const long n = long(path->countOfNodes());
    if (n < 2 || !path->closed()) continue;
    const long start = (n - 2 + n) % n;
    for (long m = 0; m < n; ++m) {
      const QPointF p = path->nodes()[size_t(((start - m) % n + n) % n)]->position();
      out.push_back(p.x() - shift);
      out.push_back(p.y());
    }
  }
  for (const auto& c : layer.components()) {
    VQTransform t = c->transform();
    const VQGlyph* ref = font.glyphForName(c->componentName());
    if (isMark(ref) && !(glyph && VADuvivoVeze::isRTLScript(glyph->script()))) {
      const VQLayer* refLayer = ref->existingLayerForKey(layer.layerId());
      if (!refLayer) refLayer = ref->existingLayerForKey(layer.associatedMasterId());
      const double w = refLayer ? refLayer->width() : 0;
      t.tX += t.m11 * w;
      t.tY += t.m12 * w;
    }
    out.push_back(t.tX);
    out.push_back(t.tY);
  }
  const bool nonspacing = automatic && glyph && glyph->subCategory() == QLatin1String("Nonspacing");
  out.push_back(nonspacing ? 0 : layer.width());
  out.push_back(0);
  return out;
}

}  // namespace

bool MorvaneFileFormatVariableFonts::writeGvar(fonttools::TTFont& font, platform::Error* error) {
  auto gvar = std::make_unique<fonttools::table__g_v_a_r>();
  const QStringList tags = axisTags();
  std::map<std::vector<vq::interp::Location>,
           std::pair<std::shared_ptr<vq::interp::VariationModel>, std::vector<std::vector<double>>>>
      models;
  for (const auto& g : trueTypefont_->vezozu()) {
    if (!g->exports()) continue;
    const QString compiled = compiledNameForGlyph(g.get());
    if (font.glyphIDForName(compiled.toStdString()) < 0) continue;

    std::vector<VQLayer*> layers = vq::varfont::variationLayers(*g, *trueTypefont_);
    if (layers.size() < 2) continue;
    bool compatible = true;
    for (const auto& m : trueTypefont_->fontMasters()) compatible = compatible && g->existingLayerForKey(m->id());
    QStringList ids;
    for (VQLayer* l : layers) ids << l->layerId();
    if (!compatible || !vq::varfont::mastersCompatibleForLayerIds(*g, ids)) {
      warn(tr("The layers of the glyph \u201C%1\u201D are not compatible: it does not vary.").arg(g->name()));
      continue;
    }
    // The glyph's model: its masters, then its brace layers at places no layer takes yet.
    std::vector<vq::interp::Location> locations;
    std::vector<const VQLayer*> used;
    int origin = -1;
    for (VQLayer* l : layers) {
      const vq::interp::Location loc = normalizedLocation(*l);
      if (std::find(locations.begin(), locations.end(), loc) != locations.end()) {
        if (!l->isMasterLayer())
          warn(tr("The layer \u201C%1\u201D of \u201C%2\u201D lies on another master and was left out.").arg(l->ownName(), g->name()));
        continue;
      }
      if (loc.empty() && origin < 0) origin = int(used.size());
      locations.push_back(loc);
      used.push_back(l);
    }
    if (origin < 0 || used.size() < 2) continue;
    // Most vezozu share their masters' places: one model serves them all.
    auto cached = models.find(locations);
    if (cached == models.end()) {
      QString why;
      auto model = std::make_shared<vq::interp::VariationModel>(locations, tags, false, &why);
      if (!model->isValid()) {
        warn(tr("The glyph \u201C%1\u201D does not vary: %2").arg(g->name(), why));
        continue;
      }
      cached = models.emplace(locations, std::make_pair(model, model->deltaCoefficients())).first;
    }
    const vq::interp::VariationModel& model = *cached->second.first;
    const auto& coefficients = cached->second.second;
    std::vector<std::vector<double>> values;
    for (const VQLayer* l : used) values.push_back(pointValues(*l, *trueTypefont_, !disableAllAutomaticBehaviour_));
    const size_t count = values.front().size();
    std::vector<fonttools::GXTupleVariation> tuples;
    tuples.reserve(model.supports().size());
    for (size_t i = 0; i < model.supports().size(); ++i) {
      const vq::interp::Support& support = model.supports()[i];
      if (support.empty()) continue;
      std::vector<double> delta(count, 0.0);
      for (size_t m = 0; m < used.size(); ++m) {
        const double c = coefficients[i][m];
        if (c == 0) continue;
        for (size_t k = 0; k < count; ++k) delta[k] += c * values[m][k];
      }
      bool moves = std::abs(delta[count - 2]) > 0.001;
      fonttools::GXTupleVariation tuple;
      tuple.coordinates.reserve(count / 2 + 3);
      for (const auto& [tag, t] : support) tuple.axes[tag.toStdString()] = {t.lower, t.peak, t.upper};
      for (size_t k = 0; k + 1 < count; k += 2) {
        if (std::abs(fonttools::tuplevariation::roundDelta(delta[k])) > 32767 ||
            std::abs(fonttools::tuplevariation::roundDelta(delta[k + 1])) > 32767)
          return platform::setError(error, platform::kMorvaneDomain, 987,
                                    tr("The glyph \u201C%1\u201D changes by more than a variable font can hold (32767 units) between its masters.")
                                        .arg(g->name()));
        if (k + 2 < count) moves = moves || std::abs(delta[k]) >= 0.01 || std::abs(delta[k + 1]) >= 0.01;
        // The phantom points: the left side bearing's, the advance's, and the two vertical ones.
        if (k + 2 == count) {
          tuple.coordinates.push_back(fonttools::GXDelta{0, 0});
          tuple.coordinates.push_back(fonttools::GXDelta{delta[k], 0});
          tuple.coordinates.push_back(fonttools::GXDelta{0, 0});
          tuple.coordinates.push_back(fonttools::GXDelta{0, 0});
        } else {
          tuple.coordinates.push_back(fonttools::GXDelta{delta[k], delta[k + 1]});
        }
      }
      if (moves) tuples.push_back(std::move(tuple));
    }
    if (!tuples.empty()) gvar->variations()[compiled.toStdString()] = std::move(tuples);
  }
  font.setTable(std::move(gvar), "gvar");
  return true;
}
