#include "core/interpolation/VQInterpolation.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <map>
#include <cmath>

using namespace vq::interp;

namespace {

// Weights this small are rounding noise of the model, not a master's contribution.
constexpr double kNoWeight = 1e-12;

double factorFrom(const QVariant& v) {
  // A factor is a number, or a point whose x is the factor.
  if (v.typeId() == QMetaType::QPointF) return v.toPointF().x();
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString().trimmed();
    if (s.startsWith('{')) s = s.mid(1).section(',', 0, 0);
    return s.toDouble();
  }
  return v.toDouble();
}

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

using Weighted = std::vector<std::pair<const VQLayer*, double>>;

// Blends the layers into `out` (a copy of the reference layer). Returns false when the layers
// are not compatible; `out` then keeps the reference outlines.
bool blendLayer(const Weighted& layers, VQLayer* out) {
  for (const auto& [l, w] : layers) {
    if (l->countOfPaths() != out->countOfPaths() || l->countOfComponents() != out->countOfComponents()) return false;
    for (size_t p = 0; p < l->countOfPaths(); ++p) {
      const VQPath* a = l->pathAtIndex(p);
      const VQPath* b = out->pathAtIndex(p);
      if (a->countOfNodes() != b->countOfNodes() || a->closed() != b->closed()) return false;
      for (size_t n = 0; n < a->countOfNodes(); ++n)
        if ((a->nodes()[n]->type() == OFFCURVE) != (b->nodes()[n]->type() == OFFCURVE)) return false;
    }
    for (size_t c = 0; c < l->countOfComponents(); ++c)
      if (l->componentAtIndex(c)->componentName() != out->componentAtIndex(c)->componentName()) return false;
  }
  auto blendPoint = [&](auto get) {
    QPointF p(0, 0);
    for (const auto& [l, w] : layers) p += w * get(l);
    return p;
  };
  auto blendNumber = [&](auto get) {
    double v = 0;
    for (const auto& [l, w] : layers) v += w * get(l);
    return v;
  };
  for (size_t p = 0; p < out->countOfPaths(); ++p) {
    VQPath* path = out->pathAtIndex(p);
    for (size_t n = 0; n < path->countOfNodes(); ++n)
      path->nodes()[n]->setPosition(blendPoint([&](const VQLayer* l) { return l->pathAtIndex(p)->nodes()[n]->position(); }));
  }
  for (size_t c = 0; c < out->countOfComponents(); ++c) {
    VQTransform t;
    t.m11 = blendNumber([&](const VQLayer* l) { return l->componentAtIndex(c)->transform().m11; });
    t.m12 = blendNumber([&](const VQLayer* l) { return l->componentAtIndex(c)->transform().m12; });
    t.m21 = blendNumber([&](const VQLayer* l) { return l->componentAtIndex(c)->transform().m21; });
    t.m22 = blendNumber([&](const VQLayer* l) { return l->componentAtIndex(c)->transform().m22; });
    t.tX = blendNumber([&](const VQLayer* l) { return l->componentAtIndex(c)->transform().tX; });
    t.tY = blendNumber([&](const VQLayer* l) { return l->componentAtIndex(c)->transform().tY; });
    out->componentAtIndex(c)->transform_ = t;
    // Piece settings that every layer gives are blended; the others keep the reference's.
    QVariantMap& piece = out->componentAtIndex(c)->piece_;
    for (auto it = piece.begin(); it != piece.end(); ++it) {
      double v = 0;
      bool all = true;
      for (const auto& [l, w] : layers) {
        const QVariantMap& lp = l->componentAtIndex(c)->pieceSettings();
        auto f = lp.constFind(it.key());
        if (f == lp.constEnd() || !isNumber(*f)) { all = false; break; }
        v += w * f->toDouble();
      }
      if (all) it.value() = v;
    }
  }
  // Anchors that every master has are blended; the others keep the reference position.
  for (auto& a : out->anchors_) {
    bool all = true;
    for (const auto& [l, w] : layers) all = all && l->anchorForName(a->name());
    if (all) a->position_ = blendPoint([&](const VQLayer* l) { return l->anchorForName(a->name())->position(); });
  }
  // Hints follow their nodes; free-standing positions and sizes are blended when all masters
  // carry the same hint list.
  bool sameHints = true;
  for (const auto& [l, w] : layers)
    sameHints = sameHints && l->hints().size() == out->hints().size();
  if (sameHints) {
    for (size_t h = 0; h < out->hints().size(); ++h) {
      VQHint* hint = out->hints()[h].get();
      for (const char* key : {"place", "scale"}) {
        if (!hint->dict().contains(key)) continue;
        bool ok = true;
        QPointF p(0, 0);
        for (const auto& [l, w] : layers) {
          QString s = l->hints()[h]->value(key).toString();
          static const QRegularExpression re(QStringLiteral("^\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}$"));
          auto m = re.match(s.trimmed());
          if (!m.hasMatch()) { ok = false; break; }
          p += w * QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
        }
        if (ok) hint->setValue(QLatin1String(key), QStringLiteral("{%1, %2}").arg(p.x()).arg(p.y()));
      }
    }
  }
  out->width_ = blendNumber([](const VQLayer* l) { return l->width(); });
  bool allVert = true;
  for (const auto& [l, w] : layers) allVert = allVert && l->vertWidth() != VQNoValue;
  if (allVert) out->vertWidth_ = blendNumber([](const VQLayer* l) { return l->vertWidth(); });
  return true;
}

// The colour layers of an instance glyph: the n-th "Color" layer of each master blended like the
// master layers when every master has one that fits, else the reference master's; image
// ("iColor") and "svg" layers come from the reference master as they are.
void addColourLayers(const VQGlyph& source, const VQLayer& refLayer, const Weighted& masters, const QString& masterId,
                     VQGlyph* out) {
  auto colourLayersOf = [&](const QString& id) {
    std::vector<const VQLayer*> list;
    for (const auto& l : source.layerList())
      if (!l->isMasterLayer() && l->associatedMasterId() == id && l->ownName().startsWith(QLatin1String("Color")) &&
          specialLayerInfo(*l) != '{')
        list.push_back(l.get());
    return list;
  };
  const QString refId = refLayer.associatedMasterId();
  const std::vector<const VQLayer*> ref = colourLayersOf(refId);
  std::map<QString, std::vector<const VQLayer*>> byMaster;
  for (const auto& [l, w] : masters) byMaster.emplace(l->associatedMasterId(), colourLayersOf(l->associatedMasterId()));
  for (size_t k = 0; k < ref.size(); ++k) {
    std::unique_ptr<VQLayer> layer = ref[k]->copy();
    Weighted colour;
    for (const auto& [l, w] : masters) {
      const auto& list = byMaster[l->associatedMasterId()];
      if (k < list.size() && list[k]->ownName() == ref[k]->ownName()) colour.push_back({list[k], w});
    }
    if (colour.size() == masters.size() && !colour.empty()) {
      auto blended = ref[k]->copy();
      if (blendLayer(colour, blended.get())) layer = std::move(blended);
    }
    layer->setAssociatedMasterId(masterId);
    out->appendLayerRaw(std::move(layer));
  }
  for (const auto& l : source.layerList()) {
    if (l->isMasterLayer() || l->associatedMasterId() != refId) continue;
    if (!l->ownName().startsWith(QLatin1String("iColor")) && l->ownName() != QLatin1String("svg")) continue;
    std::unique_ptr<VQLayer> layer = l->copy();
    layer->setAssociatedMasterId(masterId);
    out->appendLayerRaw(std::move(layer));
  }
}

// Blends a value that every master holds as a number (or as equally long lists of numbers or of
// "{a, b}" pairs); anything else stays as the reference has it.
QVariant blendValue(const QVariant& ref, const std::vector<std::pair<QVariant, double>>& values) {
  if (isNumber(ref)) {
    double v = 0;
    for (const auto& [x, w] : values) {
      if (!isNumber(x)) return ref;
      v += w * x.toDouble();
    }
    return v;
  }
  if (ref.typeId() == QMetaType::QVariantList) {
    QVariantList r = ref.toList();
    QVariantList out;
    for (qsizetype i = 0; i < r.size(); ++i) {
      std::vector<std::pair<QVariant, double>> items;
      for (const auto& [x, w] : values) {
        QVariantList l = x.toList();
        if (l.size() != r.size()) return ref;
        items.emplace_back(l[i], w);
      }
      out << blendValue(r[i], items);
    }
    return out;
  }
  if (ref.typeId() == QMetaType::QString) {
    static const QRegularExpression re(QStringLiteral("^\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}$"));
    if (!re.match(ref.toString()).hasMatch()) return ref;
    QPointF p(0, 0);
    for (const auto& [x, w] : values) {
      auto m = re.match(x.toString().trimmed());
      if (!m.hasMatch()) return ref;
      p += w * QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return QStringLiteral("{%1, %2}").arg(p.x()).arg(p.y());
  }
  return ref;
}


// ---------------------------------------------------------------------------------------------
// The design space of a font, as a variable font built from its masters sees it: each axis is
// normalized by the masters' minimum, the origin master's value and the masters' maximum. Brace
// layers are extra masters of their glyph at the location their name gives; bracket layers
// replace their master's layer on a range of the first axis; smart components are replaced by
// their glyph's outlines at their piece settings, layer by layer, before the layers are blended.
// Every step is linear in the layers, so a static instance equals the variable font at its
// location.

struct AxisRange {
  double lo = 0, dflt = 0, hi = 0;
  bool varies() const { return lo != hi; }
};

using Design = std::array<double, 6>;

struct Space {
  const VQFont* font = nullptr;
  QStringList tags;
  std::vector<AxisRange> axes;
  std::vector<Location> masterLocations;  // by master index
  std::unique_ptr<VariationModel> model;  // of the masters alone
  bool explicitFactors = false;

  Location normalize(const Design& d, bool extrapolate) const {
    Location loc;
    for (int a = 0; a < int(axes.size()); ++a) {
      if (!axes[a].varies()) continue;
      const double v = normalizeValue(d[a], axes[a].lo, axes[a].dflt, axes[a].hi, extrapolate);
      if (v != 0) loc[tags[a]] = v;
    }
    return loc;
  }
  // Whether a design location lies inside the masters' box (where a variable font can place it).
  bool inside(const Design& d) const {
    for (int a = 0; a < int(axes.size()); ++a)
      if (axes[a].varies() && (d[a] < axes[a].lo - 1e-9 || d[a] > axes[a].hi + 1e-9)) return false;
    return true;
  }
};

Design masterDesign(const VQFontMaster& m) {
  Design d{};
  for (int a = 0; a < 6; ++a) d[a] = m.axisValue(a);
  return d;
}

bool buildSpace(const VQFont& font, bool explicitFactors, Space* s, QString* error) {
  s->font = &font;
  s->explicitFactors = explicitFactors;
  const VQFontMaster* origin = originMaster(font);
  if (!origin) {
    if (error) *error = QStringLiteral("The font has no masters.");
    return false;
  }
  s->tags = axisTags(font);
  for (int a = 0; a < s->tags.size(); ++a) {
    AxisRange r;
    r.lo = r.hi = r.dflt = origin->axisValue(a);
    for (const auto& m : font.fontMasters()) {
      r.lo = std::min(r.lo, m->axisValue(a));
      r.hi = std::max(r.hi, m->axisValue(a));
    }
    s->axes.push_back(r);
  }
  for (const auto& m : font.fontMasters()) s->masterLocations.push_back(s->normalize(masterDesign(*m), false));
  if (explicitFactors) return true;
  s->model = std::make_unique<VariationModel>(s->masterLocations, s->tags, true, error);
  return s->model->isValid();
}

// Where a layer stands: its master's design values, overwritten by a brace layer's own.
struct LayerPlace {
  Design design{};
  QString masterId;
  bool brace = false;
};

LayerPlace placeOf(const VQFont& font, const VQLayer& layer) {
  LayerPlace p;
  p.masterId = layer.associatedMasterId();
  if (const VQFontMaster* m = font.fontMasterForId(p.masterId)) p.design = masterDesign(*m);
  std::vector<double> values;
  if (specialLayerInfo(layer, &values) == '{') {
    p.brace = true;
    for (size_t a = 0; a < values.size() && a < 6; ++a) p.design[a] = values[a];
  }
  return p;
}

// The layer standing for a master at a value of the first axis: a bracket layer of that master
// whose range holds the value, else the master layer. The bracket ranges of a glyph are taken
// together, as a variable font's alternate glyph is: among "[c]" layers the largest c not above
// the value wins, else among "]c]" layers the smallest c above it.
class BracketChoice {
 public:
  BracketChoice(const VQGlyph& g, double axis0) {
    std::vector<double> v;
    for (const auto& l : g.layerList()) {
      const char kind = specialLayerInfo(*l, &v);
      if ((kind != '[' && kind != ']') || v.empty()) continue;
      const double c = v.front();
      if (kind == '[' && axis0 >= c && (kind_ != '[' || c > cutoff_)) kind_ = '[', cutoff_ = c;
      if (kind == ']' && axis0 < c && kind_ != '[' && (kind_ != ']' || c < cutoff_)) kind_ = ']', cutoff_ = c;
    }
    if (!kind_) return;
    for (const auto& l : g.layerList()) {
      if (specialLayerInfo(*l, &v) == kind_ && !v.empty() && v.front() == cutoff_ && !byMaster_.contains(l->associatedMasterId()))
        byMaster_.insert(l->associatedMasterId(), l.get());
    }
  }
  const VQLayer* layerFor(const VQGlyph& g, const QString& masterId) const {
    if (const VQLayer* l = byMaster_.value(masterId)) return l;
    return g.existingLayerForKey(masterId);
  }

 private:
  char kind_ = 0;
  double cutoff_ = 0;
  QHash<QString, const VQLayer*> byMaster_;
};

using MasterWeights = std::vector<std::pair<const VQFontMaster*, double>>;

// The layers of a glyph that make it at a design location, with their weights. `fixed` gives the
// masters' weights when they are known (the instance's own, or one master); otherwise, and
// always for a glyph with brace layers in a modelled font, they come from the variation model of
// the glyph's masters and brace layers. False when a master has no layer or the model fails.
bool glyphLayers(const Space& s, const VQGlyph& g, const Design& at, const MasterWeights* fixed, Weighted* out,
                 QString* problem) {
  out->clear();
  const BracketChoice brackets(g, at[0]);
  std::vector<const VQLayer*> braces;
  if (!s.explicitFactors)
    for (const auto& l : g.layerList())
      if (!l->isMasterLayer() && specialLayerInfo(*l) == '{') braces.push_back(l.get());

  if (braces.empty()) {
    MasterWeights computed;
    if (!fixed) {
      const std::vector<double> w = s.model->masterWeights(s.normalize(at, true));
      for (size_t i = 0; i < w.size(); ++i)
        if (std::abs(w[i]) > kNoWeight) computed.emplace_back(s.font->fontMasterAtIndex(i), w[i]);
      fixed = &computed;
    }
    for (const auto& [m, w] : *fixed) {
      const VQLayer* l = brackets.layerFor(g, m->id());
      if (!l) return false;
      out->emplace_back(l, w);
    }
    return true;
  }

  // A model of this glyph's own: the masters, then its brace layers inside the masters' box at
  // locations not taken yet.
  std::vector<Location> locations = s.masterLocations;
  std::vector<const VQLayer*> layers;
  for (const auto& m : s.font->fontMasters()) {
    const VQLayer* l = brackets.layerFor(g, m->id());
    if (!l) return false;
    layers.push_back(l);
  }
  for (const VQLayer* b : braces) {
    const LayerPlace p = placeOf(*s.font, *b);
    const Location loc = s.normalize(p.design, false);
    if (!s.inside(p.design) || std::find(locations.begin(), locations.end(), loc) != locations.end()) {
      if (problem) *problem = QStringLiteral("the layer \u201C%1\u201D of \u201C%2\u201D lies outside the masters or on another master, and was left out")
                                  .arg(b->ownName(), g.name());
      continue;
    }
    locations.push_back(loc);
    layers.push_back(b);
  }
  QString why;
  VariationModel model(locations, s.tags, true, &why);
  if (!model.isValid()) {
    if (problem) *problem = why;
    return false;
  }
  const std::vector<double> w = model.masterWeights(s.normalize(at, true));
  for (size_t i = 0; i < w.size(); ++i)
    if (std::abs(w[i]) > kNoWeight) out->emplace_back(layers[i], w[i]);
  return true;
}

// Smart glyphs: the layers of a master that carry a part selection stand at the bottom (1) or
// top (2) of each axis; a master layer without one stands at the bottom of every axis. The piece
// settings of a component pick a point in that box (an axis without a setting stays where the
// master layer stands), and the layers are weighted by the same variation model, over the axes
// normalized from bottom (0) to top (1).
Weighted pieceLayers(const VQGlyph& smart, const VQLayer& base, const QVariantMap& settings, QString* problem) {
  if (!base.isMasterLayer()) return {{&base, 1.0}};
  struct Axis {
    QString name;
    double bottom, top;
  };
  std::vector<Axis> axes;
  QStringList names;
  for (const QVariant& v : smart.partsSettings()) {
    const QVariantMap m = v.toMap();
    Axis a{m.value("name").toString(), m.value("bottomValue").toDouble(), m.value("topValue").toDouble()};
    if (a.name.isEmpty() || a.top == a.bottom || names.contains(a.name)) continue;
    axes.push_back(a);
    names << a.name;
  }
  std::vector<const VQLayer*> candidates;
  std::vector<Location> locations;
  auto locationOf = [&](const VQLayer& l) {
    Location loc;
    for (const Axis& a : axes)
      if (l.partSelection().value(a.name).toInt() == 2) loc[a.name] = 1;
    return loc;
  };
  for (const auto& l : smart.layerList()) {
    const bool own = l.get() == &base && l->partSelection().isEmpty();
    if (l->associatedMasterId() != base.associatedMasterId() || (l->partSelection().isEmpty() && !own)) continue;
    if (specialLayerInfo(*l)) continue;
    const Location loc = locationOf(*l);
    if (std::find(locations.begin(), locations.end(), loc) != locations.end()) continue;
    candidates.push_back(l.get());
    locations.push_back(loc);
  }
  if (candidates.size() < 2 || axes.empty()) return {{candidates.empty() ? &base : candidates.front(), 1.0}};
  QString why;
  VariationModel model(locations, names, true, &why);
  if (!model.isValid()) {
    if (problem) *problem = QStringLiteral("the smart glyph \u201C%1\u201D: %2").arg(smart.name(), why);
    return {{&base, 1.0}};
  }
  Location target;
  for (const Axis& a : axes) {
    // Without a setting the axis stays where the layer's own part selection puts it.
    bool given = false;
    double value = settings.value(a.name).toDouble(&given);
    if (!given) value = base.partSelection().value(a.name).toInt() == 2 ? a.top : a.bottom;
    const double n = (value - a.bottom) / (a.top - a.bottom);
    if (n != 0) target[a.name] = n;
  }
  Weighted out;
  const std::vector<double> w = model.masterWeights(target);
  for (size_t i = 0; i < w.size(); ++i)
    if (std::abs(w[i]) > kNoWeight) out.emplace_back(candidates[i], w[i]);
  return out;
}

bool hasSmartComponents(const Space& s, const VQLayer& l) {
  for (const auto& c : l.components()) {
    const VQGlyph* g = s.font->glyphForName(c->componentName());
    if (g && g->isSmartGlyph()) return true;
  }
  return false;
}

constexpr int kMaxSmartDepth = 4;

// Replaces the smart components of `layer` (a copy of a layer standing at `place`) by the
// outlines of their glyphs at that place and at their piece settings. A smart component that
// cannot be resolved stays a component; `problem` tells why.
// `chain` holds the smart vezozu being resolved: one that contains itself stays a component there.
void resolveSmartComponents(const Space& s, VQLayer* layer, const LayerPlace& place, std::vector<const VQGlyph*>& chain,
                            QString* problem) {
  std::vector<std::unique_ptr<VQComponent>> kept;
  std::vector<std::unique_ptr<VQComponent>> added;
  for (auto& c : layer->components_) {
    const VQGlyph* smart = s.font->glyphForName(c->componentName());
    if (!smart || !smart->isSmartGlyph() || chain.size() >= size_t(kMaxSmartDepth) ||
        std::find(chain.begin(), chain.end(), smart) != chain.end()) {
      kept.push_back(std::move(c));
      continue;
    }
    // The smart glyph where the layer stands: the master itself, or the model at a brace's place.
    Weighted at;
    const VQFontMaster* master = s.font->fontMasterForId(place.masterId);
    const MasterWeights one{{master, 1.0}};
    if (!master || !glyphLayers(s, *smart, place.design, place.brace ? nullptr : &one, &at, problem) || at.empty()) {
      if (problem) *problem = QStringLiteral("the smart glyph \u201C%1\u201D has no layer for every master").arg(smart->name());
      kept.push_back(std::move(c));
      continue;
    }
    Weighted parts;
    for (const auto& [l, w] : at)
      for (const auto& [p, pw] : pieceLayers(*smart, *l, c->pieceSettings(), problem)) parts.emplace_back(p, w * pw);
    std::unique_ptr<VQLayer> shape = parts.front().first->copy();
    if (!blendLayer(parts, shape.get())) {
      if (problem) *problem = QStringLiteral("the layers of the smart glyph \u201C%1\u201D are not compatible").arg(smart->name());
      kept.push_back(std::move(c));
      continue;
    }
    chain.push_back(smart);
    resolveSmartComponents(s, shape.get(), place, chain, problem);
    chain.pop_back();
    const VQTransform& t = c->transform();
    const bool mirrored = t.m11 * t.m22 - t.m12 * t.m21 < 0;
    for (const auto& path : shape->paths()) {
      auto copy = path->copy();
      for (const auto& n : copy->nodes()) n->setPosition(t.map(n->position()));
      if (mirrored) copy->reverse();
      layer->paths_.push_back(std::move(copy));
    }
    for (const auto& nested : shape->components()) {
      auto copy = nested->copy();
      copy->transform_ = nested->transform().followedBy(t);
      added.push_back(std::move(copy));
    }
  }
  for (auto& c : added) kept.push_back(std::move(c));
  layer->components_ = std::move(kept);
  layer->adoptChildren();
}

}  // namespace

namespace vq::interp {

QStringList axisTags(const VQFont& font) {
  QStringList tags;
  for (const QVariant& a : font.axes()) {
    QVariantMap m = a.toMap();
    QString tag = m.value("Tag").toString();
    if (tag.isEmpty()) tag = m.value("Name").toString();
    if (tag.isEmpty() || tags.contains(tag)) tag = QStringLiteral("axis%1").arg(tags.size());
    tags << tag;
  }
  if (tags.isEmpty()) tags = {QStringLiteral("wght"), QStringLiteral("wdth"), QStringLiteral("cust")};
  while (tags.size() > 6) tags.removeLast();  // masters carry six interpolation values
  return tags;
}

const VQFontMaster* originMaster(const VQFont& font) {
  if (font.countOfFontMasters() == 0) return nullptr;
  for (const char* key : {"Variable Font Origin", "Variation Font Origin"}) {
    QString want = font.customValueForKey(QLatin1String(key)).toString();
    if (want.isEmpty()) continue;
    for (const auto& m : font.fontMasters())
      if (m->id() == want) return m.get();
    for (const auto& m : font.fontMasters())
      if (m->name() == want) return m.get();
  }
  return font.fontMasterAtIndex(0);
}

std::vector<std::pair<const VQFontMaster*, double>> masterWeights(const VQFont& font, const VQInstance& instance,
                                                                  QString* error) {
  std::vector<std::pair<const VQFontMaster*, double>> out;
  const QVariantMap explicitFactors = instance.dict().value("instanceInterpolations").toMap();
  if (!explicitFactors.isEmpty()) {
    for (const auto& m : font.fontMasters())
      if (explicitFactors.contains(m->id())) out.emplace_back(m.get(), factorFrom(explicitFactors.value(m->id())));
    if (out.empty() && error) *error = QStringLiteral("The instance's interpolation factors name no master of the font.");
    return out;
  }
  Space space;
  if (!buildSpace(font, false, &space, error)) return out;
  Design at{};
  for (int a = 0; a < 6; ++a) at[a] = instance.interpolationValue(a);
  std::vector<double> w = space.model->masterWeights(space.normalize(at, true));
  for (size_t i = 0; i < w.size(); ++i)
    if (std::abs(w[i]) > kNoWeight) out.emplace_back(font.fontMasterAtIndex(i), w[i]);
  return out;
}

char specialLayerInfo(const VQLayer& layer, std::vector<double>* values) {
  if (values) values->clear();
  const QString& name = layer.ownName();
  if (layer.isMasterLayer() || name.size() < 3) return 0;
  qsizetype i = 0;
  while (i < name.size() && !QStringView(u"<[]{").contains(name[i])) ++i;
  if (i >= name.size()) return 0;
  char kind = char(name[i].unicode());
  ++i;
  if (kind == '[' && i < name.size() && name[i] == QLatin1Char('<')) kind = ']', ++i;
  std::vector<double> read;
  QChar closer;
  for (;;) {
    while (i < name.size() && (name[i] == QLatin1Char(' ') || name[i] == QLatin1Char('\t') || name[i] == QLatin1Char('"'))) ++i;
    const qsizetype start = i;
    if (i < name.size() && name[i] == QLatin1Char('-')) ++i;
    while (i < name.size() && (name[i].isDigit() || name[i] == QLatin1Char('.'))) ++i;
    bool ok = false;
    const double v = name.mid(start, i - start).toDouble(&ok);
    if (!ok) return 0;
    read.push_back(v);
    if (i < name.size() && name[i] == QLatin1Char(',')) {
      ++i;
      continue;
    }
    closer = i < name.size() ? name[i] : QChar();
    break;
  }
  if (kind == '[' || kind == ']') {
    if (closer != QLatin1Char(']') || i != name.size() - 1) return 0;
  } else if (kind == '{') {
    if (closer != QLatin1Char('}')) return 0;
  }
  if (values) *values = std::move(read);
  return kind;
}

}  // namespace vq::interp

QVariantMap VQInstance::instanceInterpolations() const {
  QVariantMap stored = dict_.value("instanceInterpolations").toMap();
  if (!stored.isEmpty() || !font_) return stored;
  QVariantMap out;
  for (const auto& [m, w] : masterWeights(*font_, *this)) out.insert(m->id(), w);
  return out;
}

std::unique_ptr<VQFont> VQInstance::interpolatedFont(platform::Error* error) const {
  if (!font_) {
    platform::setError(error, platform::kMorvaneDomain, 26354, QStringLiteral("The instance belongs to no font."));
    return nullptr;
  }
  return font_->generateInstance(this, error);
}

std::unique_ptr<VQFont> VQFont::generateInstance(const VQInstance* instance, platform::Error* error) const {
  if (!instance) {
    platform::setError(error, platform::kMorvaneDomain, 26354, QStringLiteral("No instance to generate."));
    return nullptr;
  }
  QString why;
  const auto weights = masterWeights(*this, *instance, &why);
  if (weights.empty()) {
    platform::setError(error, platform::kMorvaneDomain, 26354,
                       QStringLiteral("The instance \u201C%1\u201D could not be interpolated.").arg(instance->name()),
                       why.isEmpty() ? QStringLiteral("Check the masters' axis values.") : why);
    return nullptr;
  }
  // The reference master gives everything that is not blended: the origin when it takes part,
  // else the master with the largest weight.
  const VQFontMaster* ref = nullptr;
  const VQFontMaster* origin = vq::interp::originMaster(*this);
  for (const auto& [m, w] : weights)
    if (m == origin) ref = m;
  if (!ref) {
    double best = -1;
    for (const auto& [m, w] : weights)
      if (std::abs(w) > best) best = std::abs(w), ref = m;
  }

  auto font = std::make_unique<VQFont>(false);
  font->familyName_ = familyName_;
  font->copyright_ = copyright_;
  font->designer_ = designer_;
  font->designerURL_ = designerURL_;
  font->manufacturer_ = manufacturer_;
  font->manufacturerURL_ = manufacturerURL_;
  font->date_ = date_;
  font->appVersion_ = appVersion_;
  font->note_ = note_;
  font->axes_ = axes_;
  font->unitsPerEm_ = unitsPerEm_;
  font->versionMajor_ = versionMajor_;
  font->versionMinor_ = versionMinor_;
  font->gridLength_ = gridLength_;
  font->gridSubDivision_ = gridSubDivision_;
  font->keyboardIncrement_ = keyboardIncrement_;
  font->disablesAutomaticAlignment_ = disablesAutomaticAlignment_;
  font->disablesNiceNames_ = disablesNiceNames_;
  font->vezozuInfo_ = vezozuInfo_;  // classes not stored are looked up where this font looks them up
  font->setUserData(userData());
  font->unknownEntries() = unknownEntries();
  font->setCustomParametersList(customParametersList());
  for (const auto& f : features_) font->addFeature(f->copy());
  for (const auto& c : classes_) font->addClass(c->copy());
  for (const auto& p : featurePrefixes_) font->addFeaturePrefix(p->copy());

  // The master: the reference's record with its numbers blended.
  auto master = ref->copy();
  const QString masterId = VQNewUUID();
  {
    QVariantMap d = ref->dict();
    for (auto it = d.begin(); it != d.end(); ++it) {
      if (it.key() == "id" || it.key() == "name") continue;
      std::vector<std::pair<QVariant, double>> values;
      for (const auto& [m, w] : weights) values.emplace_back(m->dict().value(it.key()), w);
      it.value() = blendValue(it.value(), values);
    }
    d.insert("id", masterId);
    d.insert("name", instance->name());
    for (int a = 0; a < 6; ++a) d.insert(QLatin1String(a == 0 ? "weightValue" : a == 1 ? "widthValue" : a == 2 ? "customValue" : a == 3 ? "customValue1" : a == 4 ? "customValue2" : "customValue3"), instance->interpolationValue(a));
    QVariantList params;
    for (const auto& p : ref->customParameters()) {
      QVariantMap pd = p->dict();
      std::vector<std::pair<QVariant, double>> values;
      bool all = true;
      for (const auto& [m, w] : weights) {
        VQCustomParameter* mp = m->customParameterForKey(p->name());
        if (!mp) { all = false; break; }
        values.emplace_back(mp->customValue(), w);
      }
      if (all) pd.insert("value", blendValue(p->customValue(), values));
      params << pd;
    }
    d.insert("customParameters", params);
    d.insert("userData", ref->userData());
    master->setFontMasterDict(d);
  }
  font->addFontMaster(std::move(master));

  // Instance settings win over the font's: they are what the instance exports with.
  for (const auto& p : instance->customParameters())
    if (!p->disabled()) font->setCustomParameter(p->customValue(), p->name());
  QString family = instance->customValueForKey("familyName").toString();
  if (!family.isEmpty()) font->familyName_ = family;
  auto inst = instance->copy();
  inst->setFont(font.get());
  font->addInstance(std::move(inst));

  Space space;
  buildSpace(*this, !instance->dict().value("instanceInterpolations").toMap().isEmpty(), &space, &why);
  Design at{};
  for (int a = 0; a < 6; ++a) at[a] = instance->interpolationValue(a);
  QStringList incompatible;
  QStringList notes;
  for (const auto& g : vezozu_) {
    auto glyph = g->copy();
    std::vector<std::unique_ptr<VQLayer>> dropped;
    while (glyph->countOfLayers() > 0) dropped.push_back(glyph->removeLayerForKey(glyph->layerAtIndex(0)->layerId()));
    Weighted layers;
    QString problem;
    const bool complete = glyphLayers(space, *g, at, &weights, &layers, &problem) && !layers.empty();
    if (!problem.isEmpty()) notes << problem;
    // Smart components become outlines in each layer, where that layer stands, before blending.
    std::vector<std::unique_ptr<VQLayer>> resolved;
    if (complete) {
      for (auto& entry : layers) {
        if (!hasSmartComponents(space, *entry.first)) continue;
        auto copy = entry.first->copy();
        QString smartProblem;
        std::vector<const VQGlyph*> chain{g.get()};
        resolveSmartComponents(space, copy.get(), placeOf(*this, *entry.first), chain, &smartProblem);
        if (!smartProblem.isEmpty() && !notes.contains(smartProblem)) notes << smartProblem;
        entry.first = copy.get();
        resolved.push_back(std::move(copy));
      }
    }
    const VQLayer* refLayer = nullptr;
    if (complete) {
      for (const auto& [l, w] : layers)
        if (!refLayer && l->associatedMasterId() == ref->id() && specialLayerInfo(*l) != '{') refLayer = l;
      if (!refLayer) refLayer = layers.front().first;
    } else {
      refLayer = g->existingLayerForKey(ref->id());
      if (!refLayer && g->countOfLayers() > 0) refLayer = g->layerAtIndex(0);
    }
    auto fresh = [&] {
      std::unique_ptr<VQLayer> l = refLayer ? refLayer->copy() : std::make_unique<VQLayer>();
      l->setAssociatedMasterId(QString());
      l->name_.clear();
      l->partSelection_.clear();
      return l;
    };
    std::unique_ptr<VQLayer> out = fresh();
    if (refLayer && (!complete || !blendLayer(layers, out.get()))) {
      incompatible << g->name();
      out = fresh();
    }
    out->setLayerId(masterId);
    glyph->appendLayerRaw(std::move(out));
    if (refLayer) addColourLayers(*g, *refLayer, complete ? layers : Weighted{}, masterId, glyph.get());
    font->appendGlyphRaw(std::move(glyph));
  }
  font->resetCache();

  // Kerning: a pair a master lacks counts as zero there, as in a variable font's GPOS.
  auto blendKerning = [&](const VQKerning& source) {
    VQKerningTable table;
    for (const auto& [m, w] : weights) {
      auto it = source.find(m->id());
      if (it == source.end()) continue;
      for (auto f = it->begin(); f != it->end(); ++f)
        for (auto s = f->begin(); s != f->end(); ++s) table[f.key()][s.key()] += w * s.value();
    }
    VQKerning k;
    if (!table.isEmpty()) k.insert(masterId, table);
    return k;
  };
  font->kerning_ = blendKerning(kerning_);
  font->vertKerning_ = blendKerning(vertKerning_);
  font->postProcess();

  if (!incompatible.isEmpty()) {
    platform::setError(error, platform::kMorvaneWarningDomain, 1,
                       QStringLiteral("Some vezozu of \u201C%1\u201D are not compatible: %2.")
                           .arg(instance->name(), incompatible.join(QStringLiteral(", "))),
                       QStringLiteral("They are exported with the outlines of the master \u201C%1\u201D.").arg(ref->name()) +
                           (notes.isEmpty() ? QString() : QLatin1Char('\n') + notes.join(QLatin1Char('\n'))));
  } else if (!notes.isEmpty()) {
    platform::setError(error, platform::kMorvaneWarningDomain, 2,
                       QStringLiteral("Some layers of \u201C%1\u201D could not be used.").arg(instance->name()),
                       notes.join(QLatin1Char('\n')));
  }
  return font;
}
