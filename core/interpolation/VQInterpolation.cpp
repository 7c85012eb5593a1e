#include "core/interpolation/VQInterpolation.h"

#include <QRegularExpression>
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
  const VQFontMaster* origin = originMaster(font);
  if (!origin) {
    if (error) *error = QStringLiteral("The font has no masters.");
    return out;
  }
  const QStringList tags = axisTags(font);
  // Each axis is normalized by the masters' minimum, the origin's value and the masters' maximum,
  // as a variable font's axis is (values are design coordinates on both sides).
  std::vector<Location> locations;
  for (const auto& m : font.fontMasters()) locations.emplace_back();
  Location target;
  for (int a = 0; a < tags.size(); ++a) {
    double lo = origin->axisValue(a), hi = lo;
    for (const auto& m : font.fontMasters()) {
      lo = std::min(lo, m->axisValue(a));
      hi = std::max(hi, m->axisValue(a));
    }
    if (lo == hi) continue;  // an axis all masters share does not vary
    const double dflt = origin->axisValue(a);
    for (size_t i = 0; i < font.countOfFontMasters(); ++i) {
      double v = normalizeValue(font.fontMasterAtIndex(i)->axisValue(a), lo, dflt, hi, false);
      if (v != 0) locations[i][tags[a]] = v;
    }
    double v = normalizeValue(instance.interpolationValue(a), lo, dflt, hi, true);
    if (v != 0) target[tags[a]] = v;
  }
  VariationModel model(locations, tags, true, error);
  if (!model.isValid()) return out;
  std::vector<double> w = model.masterWeights(target);
  for (size_t i = 0; i < w.size(); ++i)
    if (std::abs(w[i]) > kNoWeight) out.emplace_back(font.fontMasterAtIndex(i), w[i]);
  return out;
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

  QStringList incompatible;
  for (const auto& g : vezozu_) {
    auto glyph = g->copy();
    std::vector<std::unique_ptr<VQLayer>> dropped;
    while (glyph->countOfLayers() > 0) dropped.push_back(glyph->removeLayerForKey(glyph->layerAtIndex(0)->layerId()));
    Weighted layers;
    bool complete = true;
    for (const auto& [m, w] : weights) {
      const VQLayer* l = g->existingLayerForKey(m->id());
      if (l)
        layers.emplace_back(l, w);
      else
        complete = false;
    }
    const VQLayer* refLayer = g->existingLayerForKey(ref->id());
    if (!refLayer && !layers.empty()) refLayer = layers.front().first;
    std::unique_ptr<VQLayer> out = refLayer ? refLayer->copy() : std::make_unique<VQLayer>();
    out->setAssociatedMasterId(QString());
    if (refLayer && (!complete || !blendLayer(layers, out.get()))) {
      incompatible << g->name();
      out = refLayer->copy();
      out->setAssociatedMasterId(QString());
    }
    out->setLayerId(masterId);
    glyph->appendLayerRaw(std::move(out));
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
                       QStringLiteral("They are exported with the outlines of the master \u201C%1\u201D.").arg(ref->name()));
  }
  return font;
}
