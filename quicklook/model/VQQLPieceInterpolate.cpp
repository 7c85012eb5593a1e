// Smart components: weights for the layers of a smart glyph so that their blend lands on the
// component's piece values. Three engines: the coefficient solver (default), the product of
// per-axis weights, and the mutator (compatibility mode).
#include "quicklook/math/MALocationIndex.h"
#include "quicklook/math/MAMathObject.h"
#include "quicklook/math/MAMutatorIndex.h"
#include "quicklook/math/coefficients.h"
#include "quicklook/model/VQQLModel.h"
#include "quicklook/model/VQQLPieceInterpolate.h"

#include "core/geometry/VQException.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ql {

namespace {

const QString kGroup = QStringLiteral("Group");
// The most layers the mutator blends for one piece.
constexpr size_t kMutatorLayers = 128;

double valueForPartSetting(std::int32_t v) { return v == 1 ? 0 : 1; }

// The coordinate of a layer on an axis: its own part selection, else the reference layer's end.
double axisEnd(const VQQLLayer* layer, const VQQLLayer* reference, const VQQLPartProperty& axis) {
  if (layer && layer->partSelection && layer->partSelection->contains(axis.id())) {
    std::int32_t sel = layer->partSelection->value(axis.id()).toInt();
    return static_cast<double>(axis.bottomValue) +
           valueForPartSetting(sel) * static_cast<double>(axis.topValue - axis.bottomValue);
  }
  std::int32_t refSel = (reference->partSelection && reference->partSelection->contains(axis.id()))
                            ? reference->partSelection->value(axis.id()).toInt()
                            : 0;
  return static_cast<double>(refSel == 1 ? axis.bottomValue : axis.topValue);
}

bool hasWeightAxis(const VQQLGlyph& glyph) {
  for (const auto& a : glyph.partsSettings())
    if (a->name() == QLatin1String("Weight") || a->name().startsWith(QLatin1String("Axis_"))) return true;
  return false;
}

bool eligible(const VQQLLayer& layer, const VQQLLayer& reference, bool weightAxis) {
  return weightAxis || layer.associatedMasterId == reference.associatedMasterId;
}

// The target per axis: the piece value, else the reference layer's end; absurd values become 0.
double targetValue(const VQQLLayer& reference, const VQQLPartProperty& axis, const QVariantMap& pieces) {
  auto it = pieces.find(axis.id());
  double v = it != pieces.end() ? it->toDouble() : axisEnd(nullptr, &reference, axis);
  if (!(std::fabs(v) <= 10000)) {
    QString glyphName = reference.glyph() ? reference.glyph()->name() : QString();
    qWarning().noquote() << QString::asprintf("Very unusual piece setting: %s=%.3f (%s)", qPrintable(axis.name()), v,
                                              qPrintable(glyphName));
    v = 0;
  }
  return v;
}

}  // namespace

namespace {

// Takes `units` from the font's budget for smart components; false (and the budget spent) when
// they do not fit. Without a font there is no shared budget.
bool spend(const VQQLLayer& reference, std::uint64_t units) {
  VQQLFont* font = reference.font();
  if (!font) return true;
  std::uint64_t& left = font->assemblyBudget().interpolation;
  if (units > left) {
    left = 0;
    return false;
  }
  left -= units;
  return true;
}

std::uint64_t budgetLeft(const VQQLLayer& reference) {
  VQQLFont* font = reference.font();
  return font ? font->assemblyBudget().interpolation : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

double VQQLPieceInterpolate::_valueForPartSetting(std::int32_t v) { return valueForPartSetting(v); }

void VQQLPieceInterpolate::computeMastersCoef(const VQQLLayer& reference, bool weightAxis, bool doBraceLayer,
                                              std::vector<QString>& masterIds, std::vector<double>& axesMax,
                                              std::vector<double>& axesMin, CoeffLocations& masters) {
  VQQLGlyph* glyph = reference.glyph();
  const auto& axes = glyph->partsSettings();
  const size_t n = axes.size();
  axesMax.assign(n, -1000000);
  axesMin.assign(n, 1000000);
  QSet<QString> seen;
  masters.reserve(glyph->countOfLayers());
  auto add = [&](const std::vector<double>& loc, const QString& id) {
    for (size_t k = 0; k < n; ++k) {
      axesMin[k] = std::min(axesMin[k], loc[k]);
      axesMax[k] = std::max(axesMax[k], loc[k]);
    }
    masters.push_back(loc);
    masterIds.push_back(id);
  };
  for (const auto& layer : glyph->layers()) {
    if (!eligible(*layer, reference, weightAxis)) continue;
    if (doBraceLayer && layer->ownName().contains(QLatin1Char('{'))) {
      double values[20];
      size_t count = 20;
      if (layer->specialLayerInfoAxes(values, &count) == '{') {
        std::vector<double> loc(n);
        for (size_t k = 0; k < n; ++k) loc[k] = k < count ? values[k] : axisEnd(nullptr, &reference, *axes[k]);
        add(loc, layer->layerId());
      }
      continue;
    }
    if (!layer->partSelection) continue;
    std::vector<double> loc(n);
    QString text;
    for (size_t k = 0; k < n; ++k) {
      loc[k] = axisEnd(layer.get(), &reference, *axes[k]);
      text += QString::asprintf("%.4f,", loc[k]);
    }
    if (seen.contains(text)) {
      qWarning().noquote() << QStringLiteral("Illegal setup of smart component in %1").arg(glyph->name());
      continue;
    }
    seen.insert(text);
    add(loc, layer->layerId());
  }
}

std::vector<double> VQQLPieceInterpolate::computeTargetCoeff(const VQQLLayer& reference,
                                                             const std::vector<double>& axesMax,
                                                             const std::vector<double>& axesMin,
                                                             const QVariantMap& pieces) {
  const auto& axes = reference.glyph()->partsSettings();
  std::vector<double> target(axes.size());
  for (size_t k = 0; k < axes.size(); ++k) {
    double v = targetValue(reference, *axes[k], pieces);
    if (axes.size() >= 5) {
      double r = axesMax[k] - axesMin[k];
      v = std::clamp(v, axesMin[k] - 1.5 * r, axesMax[k] + 1.5 * r);
    }
    target[k] = v;
  }
  return target;
}

std::vector<double> VQQLPieceInterpolate::computeMM(const CoeffLocations& masters, const std::vector<double>& target,
                                                    const std::vector<double>& axesMax,
                                                    const std::vector<double>& axesMin) {
  std::vector<double> w(masters.size(), 1.0);
  for (size_t i = 0; i < masters.size(); ++i) {
    for (size_t k = 0; k < target.size(); ++k) {
      double r = axesMax[k] - axesMin[k];
      // An axis on which every master sits at one value cannot tell them apart: it weighs nothing
      // instead of dividing by zero.
      if (r == 0) continue;
      double m = masters[i][k];
      double t = target[k];
      if (std::fabs(m - axesMin[k]) <= 0.01) w[i] *= (r - (t - m)) / r;
      else w[i] *= (r - (m - t)) / r;
    }
  }
  return w;
}

std::optional<VQQLWeightTable> VQQLPieceInterpolate::computeInterplationMasters(
    const CoeffLocations& masters, std::vector<double> solution, const std::vector<QString>& masterIds) {
  VQQLWeightTable table;
  if (solution.size() != masters.size()) return table;
  remove_very_small_results(solution, 0.0005);
  for (size_t i = 0; i < solution.size(); ++i) {
    double c = solution[i];
    if (std::isnan(c) || std::fabs(c) <= 0.0001) continue;
    if (std::fabs(c) > 100) return std::nullopt;
    table.push_back({masterIds[i], {c, c}});
  }
  return table;
}

std::optional<VQQLWeightTable> VQQLPieceInterpolate::factorsCoeff(const VQQLLayer& reference,
                                                                  const QVariantMap& pieces, bool productMode) {
  VQQLGlyph* glyph = reference.glyph();
  if (!spend(reference, (glyph->countOfLayers() + 1) * (glyph->countOfPartsSettings() + 1))) return std::nullopt;
  std::vector<QString> ids;
  std::vector<double> axesMax, axesMin;
  CoeffLocations masters;
  computeMastersCoef(reference, hasWeightAxis(*glyph), !productMode, ids, axesMax, axesMin, masters);
  if (masters.empty()) return VQQLWeightTable{{reference.layerId(), {1, 1}}};
  if (masters.size() == 1) return VQQLWeightTable{{ids[0], {1, 1}}};
  std::vector<double> target = computeTargetCoeff(reference, axesMax, axesMin, pieces);
  std::vector<double> coefficients;
  if (productMode) {
    coefficients = computeMM(masters, target, axesMax, axesMin);
  } else {
    // A glyph the search gave up on once goes straight to the mutator.
    VQQLFont* font = reference.font();
    if (font && font->assemblyBudget().searchTooLarge.count(glyph)) return factorsMA(reference, pieces);
    std::uint64_t spent = 0;
    CoeffBudget budget;
    budget.work = std::min(budget.work, budgetLeft(reference));
    budget.spent = &spent;
    try {
      coefficients = anyCoeffs(masters, target, target.size() > 9, budget);
      spend(reference, spent);
    } catch (const CoeffSearchTooLarge&) {
      spend(reference, spent);
      // Too many layers for the search to finish in bounded time and memory: the mutator weighs
      // them instead, as in compatibility mode. Said once per glyph.
      qWarning().noquote() << QStringLiteral("Smart component %1: too many layers for the coefficient search, "
                                             "blended by the mutator")
                                  .arg(glyph->name());
      if (font) font->assemblyBudget().searchTooLarge.insert(glyph);
      return factorsMA(reference, pieces);
    }
  }
  return computeInterplationMasters(masters, coefficients, ids);
}

std::optional<VQQLWeightTable> VQQLPieceInterpolate::factorsMA(const VQQLLayer& reference, const QVariantMap& pieces) {
  VQQLGlyph* glyph = reference.glyph();
  const auto& axes = glyph->partsSettings();
  const bool weightAxis = hasWeightAxis(*glyph);
  if (!spend(reference, (glyph->countOfLayers() + 1) * (axes.size() + 1))) return std::nullopt;
  MALocationIndex target;
  for (size_t k = 0; k < axes.size(); ++k)
    target.setPos(targetValue(reference, *axes[k], pieces), static_cast<unsigned>(k));
  std::vector<MALocationIndexPtr> locations;
  std::vector<double> distance;  // from the target, in each axis's own range
  for (const auto& layer : glyph->layers()) {
    if (!eligible(*layer, reference, weightAxis) || !layer->partSelection) continue;
    auto loc = std::make_shared<MALocationIndex>();
    double d = 0;
    for (size_t k = 0; k < axes.size(); ++k) {
      const double v = axisEnd(layer.get(), &reference, *axes[k]);
      loc->setPos(v, static_cast<unsigned>(k));
      const double range = std::fabs(static_cast<double>(axes[k]->topValue - axes[k]->bottomValue));
      d += std::fabs(v - target.posAtIndex(static_cast<unsigned>(k))) / (range > 0 ? range : 1);
    }
    loc->setId(layer->layerId().toStdString());
    locations.push_back(loc);
    distance.push_back(d);
  }
  if (locations.empty()) return VQQLWeightTable{{reference.layerId(), {1, 1}}};
  // The mutator's work grows with the cube of its layers and its memory with their square: past
  // kMutatorLayers, only the layers nearest the target take part (in their own order).
  if (locations.size() > kMutatorLayers) {
    std::vector<size_t> order(locations.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance[a] < distance[b]; });
    order.resize(kMutatorLayers);
    std::sort(order.begin(), order.end());
    std::vector<MALocationIndexPtr> nearest;
    for (size_t i : order) nearest.push_back(locations[i]);
    locations = std::move(nearest);
  }
  // Each layer's value is predicted from those before it, over vectors as long as there are layers.
  const std::uint64_t n = locations.size();
  if (!spend(reference, n * n * (n + axes.size()))) return std::nullopt;
  for (size_t i = 0; i < locations.size(); ++i) {
    auto value = std::make_shared<MAMathObject>();
    value->setActiveMaster(static_cast<unsigned>(i), static_cast<unsigned>(locations.size()));
    locations[i]->setMathObject(value);
  }
  MAMutatorIndex mutator(locations);
  MAMathSupportPtr result = mutator.makeInstance(target);
  auto* factors = dynamic_cast<MAMathObject*>(result.get());
  VQQLWeightTable table;
  if (!factors) return table;
  for (size_t i = 0; i < locations.size(); ++i) {
    if (i >= factors->countOfFactors()) break;
    double f = factors->factorAtIndex(static_cast<unsigned>(i));
    if (std::fabs(f) > 1e-5) table.push_back({QString::fromStdString(locations[i]->id()), {f, f}});
  }
  return table;
}

std::unique_ptr<VQQLLayer> VQQLLayer::pieceInterpolate(const QVariantMap& pieceSettings) {
  VQQLGlyph* glyph = this->glyph();
  VQQLFont* font = this->font();
  if (!glyph) return nullptr;
  bool compatibility = font && font->customValueForKey(QStringLiteral("Smart Components Compatibility Mode")).toBool();
  bool mm = font && font->customValueForKey(QStringLiteral("Smart Components MM Mode")).toBool();
  std::optional<VQQLWeightTable> table;
  try {
    if (compatibility) table = VQQLPieceInterpolate::factorsMA(*this, pieceSettings);
    else table = VQQLPieceInterpolate::factorsCoeff(*this, pieceSettings, mm);
  } catch (const VQException& e) {
    // A setup the engines refuse (more axes than a location holds, say): the piece draws nothing.
    qWarning().noquote() << QString::fromStdString(e.name()) << QString::fromStdString(e.reason());
    return nullptr;
  }
  if (!table || table->empty()) return nullptr;
  return glyph->interpolate(*table);
}

}  // namespace ql
