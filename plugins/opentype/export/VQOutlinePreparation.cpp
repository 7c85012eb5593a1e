#include "plugins/opentype/export/VQOutlinePreparation.h"

#include "core/model/VQModel.h"
#include "core/plugin/MorvaneFilter.h"
#include "platform/ClassRegistry.h"
#include "plugins/opentype/features/VQNameValidation.h"
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQPSHints.h"
#include "plugins/opentype/t1source/VQPens.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>

namespace morvane::opentype {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

// Layers have no lock of their own; a fixed set of locks picked by address serves the callers
// that may decompose one layer from several threads.
QMutex& lockForLayer(const VQLayer* layer) {
  static std::array<QMutex, 64> locks;
  return locks[(reinterpret_cast<quintptr>(layer) >> 4) % locks.size()];
}

void runCallback(const VQFontCallback& callback, VQFont* font) {
  try {
    callback.processFont(font);
  } catch (const std::exception& e) {
    qWarning("Error in callback: %s: %s", qUtf8Printable(callback.className), e.what());
  } catch (...) {
    qWarning("Error in callback: %s: %s", qUtf8Printable(callback.className), "unknown exception");
  }
}

int countOfPostScriptHints(const VQLayer* layer) {
  int n = 0;
  for (const auto& h : layer->hints()) n += h->isPostScript() ? 1 : 0;
  return n;
}

// "{3, 1}" moved by `pathOffset` paths. With `reversedFrom` (the layer whose paths were turned
// round on the way), the node index follows its node through VQPath::reverse.
QString shiftedIndexPath(const QString& indexPath, size_t pathOffset, const VQLayer* reversedFrom = nullptr) {
  static const QRegularExpression form(QStringLiteral("^\\s*\\{\\s*(-?\\d+)\\s*,\\s*(-?\\d+)\\s*\\}\\s*$"));
  const QRegularExpressionMatch m = form.match(indexPath);
  if (!m.hasMatch()) return indexPath;  // "up", "down" or nothing
  const qint64 pathIndex = m.captured(1).toLongLong();
  qint64 node = m.captured(2).toLongLong();
  if (const VQPath* path = reversedFrom && pathIndex >= 0 ? reversedFrom->pathAtIndex(size_t(pathIndex)) : nullptr) {
    const qint64 count = qint64(path->countOfNodes());
    if (node >= 0 && node < count) {
      if (!path->closed()) node = count - 1 - node;
      else if (node != count - 1) node = count - 2 - node;  // the closing node stays last
    }
  }
  return QStringLiteral("{%1, %2}").arg(pathIndex + qint64(pathOffset)).arg(node);
}

QPointF parsePlace(const QString& s) {
  static const QRegularExpression form(QStringLiteral("\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}"));
  const QRegularExpressionMatch m = form.match(s);
  return m.hasMatch() ? QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QPointF();
}

QString placeText(double position, double width) {
  return QStringLiteral("{%1, %2}").arg(QString::number(position, 'g', 12), QString::number(width, 'g', 12));
}

// A hint position through the component's transformation: the point whose coordinates both
// equal the position, mapped, read on the hint's axis.
double mapPosition(const VQTransform& t, double position, bool horizontal) {
  const QPointF p = t.map(QPointF(position, position));
  return horizontal ? p.y() : p.x();
}

// Numbers of a charstring text: plain numbers and "a b div".
std::vector<double> charStringArguments(const QStringList& tokens) {
  std::vector<double> values;
  for (const QString& t : tokens) {
    if (t == QLatin1String("div") && values.size() >= 2) {
      const double b = values.back();
      values.pop_back();
      values.back() = b != 0 ? values.back() / b : 0;
      continue;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok) values.push_back(v);
  }
  return values;
}

// Stem hints of a Type 1 charstring text ("y dy hstem", "x dx vstem", and the three-stem forms),
// each once, in order.
std::vector<std::unique_ptr<VQHint>> hintsFromCharString(const QString& charString) {
  std::vector<std::unique_ptr<VQHint>> hints;
  QSet<QString> seen;
  for (const QString& line : charString.split(QLatin1Char('\n'))) {
    QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty()) continue;
    const QString op = tokens.takeLast();
    const bool horizontal = op == QLatin1String("hstem") || op == QLatin1String("hstem3");
    if (!horizontal && op != QLatin1String("vstem") && op != QLatin1String("vstem3")) continue;
    const std::vector<double> args = charStringArguments(tokens);
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
      const QString key = QStringLiteral("%1 %2 %3").arg(horizontal).arg(args[i]).arg(args[i + 1]);
      if (seen.contains(key)) continue;
      seen.insert(key);
      auto h = std::make_unique<VQHint>();
      h->setType(VQHint::Stem);
      h->setHorizontal(horizontal);
      h->setValue(QStringLiteral("place"), placeText(args[i], args[i + 1]));
      hints.push_back(std::move(h));
    }
  }
  return hints;
}

// The layer's anchors with those of its components (moved with them); the layer's own anchors win,
// and of the components a later one wins. Anchors whose name starts with "_" attach a mark and
// stay with it.
// What one glyph's decomposition may copy: component placements plus outlines, at every level.
constexpr size_t kMaxDecomposedOutlines = 1000000;

// A component glyph's anchors are gathered once per call (`seen`), so that a glyph placing a
// glyph twice at every level costs as many steps as it has glyphs, not two to the power of them.
void collectAnchors(const VQFont* font, const VQLayer* layer, const QString& masterId, const VQTransform& t, int depth,
                    QMap<QString, QPointF>& anchors, QHash<const VQLayer*, QMap<QString, QPointF>>& seen) {
  if (depth > 32) return;
  for (const auto& c : layer->components()) {
    const VQGlyph* g = font->glyphForName(c->componentName());
    const VQLayer* l = g ? g->existingLayerForKey(masterId) : nullptr;
    if (!l || g == layer->glyph()) continue;
    auto known = seen.constFind(l);
    if (known == seen.constEnd()) {
      QMap<QString, QPointF> gathered;
      collectAnchors(font, l, masterId, {}, depth + 1, gathered, seen);
      known = seen.insert(l, gathered);
    }
    const QMap<QString, QPointF>& inner = *known;
    for (auto it = inner.cbegin(); it != inner.cend(); ++it)
      if (!it.key().startsWith(QLatin1Char('_'))) anchors.insert(it.key(), t.map(c->transform().map(it.value())));
  }
  for (const auto& a : layer->anchors()) anchors.insert(a->name(), t.map(a->position()));
}

}  // namespace

bool VQOutlineCache::lookup(const QString& glyphId, Entry* entry) const {
  QMutexLocker l(&lock_);
  auto it = entries_.constFind(glyphId);
  if (it == entries_.constEnd()) return false;
  *entry = *it;
  return true;
}

void VQOutlineCache::store(const QString& glyphId, Entry entry) {
  QMutexLocker l(&lock_);
  entries_.insert(glyphId, std::move(entry));
}

size_t VQOutlineCache::size() const {
  QMutexLocker l(&lock_);
  return size_t(entries_.size());
}

std::shared_ptr<VQOutlineCache> VQInstanceTempData::outlineCache() {
  QMutexLocker l(&lock_);
  if (!outline_) outline_ = std::make_shared<VQOutlineCache>();
  return outline_;
}

std::shared_ptr<VQHintingCache> VQInstanceTempData::hintingCache() {
  QMutexLocker l(&lock_);
  if (!hinting_) hinting_ = std::make_shared<VQHintingCache>();
  return hinting_;
}

VQOutlinePreparation::VQOutlinePreparation(VQFont* font, const VQInstance* instance)
    : font_(font), instance_(instance), master_(font ? font->fontMasterAtIndex(0) : nullptr) {
  autohintedCharString = [](const VQLayer* layer, bool doRound, const QString& fontInfo, VQHintingCache* cache,
                            platform::Error* error) {
    return VQAutohint::autohintedCharString(layer, doRound, fontInfo, cache, error);
  };
}

QVariantMap VQOutlinePreparation::overlapOptions() const {
  return {{QStringLiteral("GridSize"), std::min(font_->gridLength(), 1.0)},
          {QStringLiteral("CheckSelection"), false}};
}

QSet<QString> VQOutlinePreparation::autohintExclusionSet(const VQInstance* instance, const VQFont* font) {
  const QString key = QStringLiteral("Disable autohinting for vezozu");
  QVariant value = instance ? instance->customValueForKey(key) : QVariant();
  if (!value.isValid() && font) value = font->customValueForKey(key);
  QSet<QString> names;
  if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
    for (const QVariant& v : value.toList()) names.insert(v.toString());
  } else if (value.isValid()) {
    static const QRegularExpression separators(QStringLiteral("[, ]"));
    for (const QString& n : value.toString().split(separators)) names.insert(n);
  }
  names.remove(QString());
  return names;
}

namespace {

// The overlap filter draws corner and cap components into the outline: their hints and the
// components' own outlines are part of what a cached result was made from.
QString cornerComponentsKey(VQLayer* layer, bool doRound) {
  QString key;
  for (const auto& h : layer->hints()) {
    const int type = h->type();
    if (type != VQHint::Corner && type != VQHint::Cap) continue;
    QStringList fields{QString::number(type)};
    for (auto it = h->dict().cbegin(); it != h->dict().cend(); ++it)
      if (it.key() != QLatin1String("type")) fields << it.key() + u'=' + it.value().toString();
    const VQFont* font = layer->font();
    VQGlyph* component = font ? font->glyphForName(h->name()) : nullptr;
    if (VQLayer* cl = component ? component->layerForKey(layer->associatedMasterId()) : nullptr) {
      fields << VQHashForLayer(cl, doRound);
      for (const auto& a : cl->anchors())
        fields << a->name() + u'@' + QString::number(a->position().x()) + u',' + QString::number(a->position().y());
    }
    key += u'|' + fields.join(u';');
  }
  return key;
}

// Hints attached to nodes name them by path and node index, which the union renumbers. Before it,
// each such hint notes where its nodes lie and what its place is; after it, the hint is attached
// to the nodes found at those places, and keeps the noted place where a node is gone.
struct BoundHint {
  VQHint* hint;
  std::optional<QPointF> origin, target;
  std::optional<QPointF> place;  // position and width, for PostScript hints
};

std::optional<QPointF> nodePositionAt(const VQLayer* layer, const QString& indexPath) {
  static const QRegularExpression form(QStringLiteral("^\\s*\\{\\s*(-?\\d+)\\s*,\\s*(-?\\d+)\\s*\\}\\s*$"));
  const QRegularExpressionMatch m = form.match(indexPath);
  if (!m.hasMatch()) return std::nullopt;
  const VQPath* path = layer->pathAtIndex(size_t(m.captured(1).toLongLong()));
  const qint64 node = m.captured(2).toLongLong();
  if (!path || m.captured(1).toLongLong() < 0 || node < 0 || node >= qint64(path->countOfNodes())) return std::nullopt;
  return path->nodes()[size_t(node)]->position();
}

std::vector<BoundHint> noteHintNodes(VQLayer* layer) {
  std::vector<BoundHint> bound;
  std::vector<VQPSHint> prepared = VQPSHintsFromLayer(layer);
  VQPrepareHints(prepared, layer);
  for (size_t i = 0; i < layer->hints().size(); ++i) {
    VQHint* h = layer->hints()[i].get();
    if (h->type() == VQHint::Corner || h->type() == VQHint::Cap) continue;  // drawn into the outline
    BoundHint b{h, nodePositionAt(layer, h->origin()), nodePositionAt(layer, h->target()), std::nullopt};
    if (!b.origin && !b.target) continue;
    const VQPSHint& p = prepared[i];
    if (p.kind != VQPSHint::Other && p.position <= 10000) b.place = QPointF(p.position, p.width);
    bound.push_back(b);
  }
  return bound;
}

// The node at a place: one exactly there (on-curve first), else the nearest within the rounding
// the union applies.
QString indexPathOfNodeAt(const VQLayer* layer, QPointF at) {
  QString best;
  double bestDistance = 0.75;
  for (size_t p = 0; p < layer->countOfPaths(); ++p) {
    const auto& nodes = layer->pathAtIndex(p)->nodes();
    for (size_t n = 0; n < nodes.size(); ++n) {
      const QPointF d = nodes[n]->position() - at;
      const double distance = std::hypot(d.x(), d.y()) + (nodes[n]->type() == OFFCURVE ? 1e-6 : 0);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = QStringLiteral("{%1, %2}").arg(p).arg(n);
      }
    }
  }
  return best;
}

void rebindHints(VQLayer* layer, const std::vector<BoundHint>& bound) {
  for (const BoundHint& b : bound) {
    if (b.place) b.hint->setValue(QStringLiteral("place"), placeText(b.place->x(), b.place->y()));
    if (b.origin) {
      const QString at = indexPathOfNodeAt(layer, *b.origin);
      b.hint->setValue(QStringLiteral("origin"), at.isEmpty() ? QVariant() : QVariant(at));
    }
    if (b.target) {
      const QString at = indexPathOfNodeAt(layer, *b.target);
      b.hint->setValue(QStringLiteral("target"), at.isEmpty() ? QVariant() : QVariant(at));
    }
  }
}

// A closed path of off-curve points only (a quadratic dot) has its on-curve points implied; the
// CFF outline needs one written out: the one between the last and the first point, which then
// closes the path.
void supplyImpliedOnCurveNodes(VQLayer* layer) {
  for (const auto& path : layer->paths()) {
    if (!path->closed() || path->countOfNodes() < 2) continue;
    bool onCurve = false;
    for (const auto& n : path->nodes()) onCurve = onCurve || n->type() != OFFCURVE;
    if (onCurve) continue;
    const QPointF implied = (path->nodes().back()->position() + path->nodes().front()->position()) / 2;
    path->addNode(std::make_unique<VQNode>(implied, QCURVE));
  }
}

}  // namespace

bool VQOutlinePreparation::removeOverlapFromLayer(VQLayer* layer, bool doRound, VQOutlineCache* cache,
                                                  MorvaneFilter* filter, const QVariantMap& options,
                                                  platform::Error* error) {
  if (!layer || layer->countOfPaths() == 0) return true;
  const VQGlyph* glyph = layer->glyph();
  // Entries go by glyph name: the generated copy of a glyph without a stored id gets a new id
  // at every export, and the outline key decides anyway whether an entry still holds.
  const QString glyphId = glyph ? glyph->name() : QString();
  const QString key = VQHashForLayer(layer, doRound) + cornerComponentsKey(layer, doRound);
  VQOutlineCache::Entry entry;
  const std::vector<BoundHint> boundHints = noteHintNodes(layer);
  if (cache && !glyphId.isEmpty() && cache->lookup(glyphId, &entry) && entry.pathHash == key) {
    if (!entry.pathCopy.empty()) {
      for (size_t h = layer->hints().size(); h-- > 0;) {
        const int type = layer->hints()[h]->type();
        if (type == VQHint::Corner || type == VQHint::Cap) layer->removeHintAtIndex(h);
      }
      std::vector<std::unique_ptr<VQPath>> paths;
      for (const auto& p : entry.pathCopy) paths.push_back(p->copy());
      layer->setPaths(std::move(paths));
      rebindHints(layer, boundHints);
    }
    return true;
  }
  if (!filter)
    return platform::setError(error, platform::kMorvaneErrorDomain, 9062,
                              tr("Overlaps cannot be removed: the filter \u201c%1\u201d is not available.")
                                  .arg(QString::fromLatin1(kRemoveOverlapFilterClass)));
  if (!filter->runFilterWithLayer(layer, options, error)) return false;
  rebindHints(layer, boundHints);
  if (cache && !glyphId.isEmpty()) {
    VQOutlineCache::Entry fresh;
    fresh.pathHash = key;
    for (const auto& p : layer->paths()) fresh.pathCopy.push_back(std::shared_ptr<VQPath>(p->copy()));
    fresh.glyphName = glyph->name();
    cache->store(glyphId, std::move(fresh));
  }
  return true;
}

bool VQOutlinePreparation::decomposeInto(VQLayer* layer, int depth, size_t& budget,
                                         const std::function<bool(VQLayer*, const VQTransform&)>& callback,
                                         platform::Error* error) {
  const QString masterId = layer->associatedMasterId().isEmpty() && master_ ? master_->id() : layer->associatedMasterId();
  const VQGlyph* ownGlyph = layer->glyph();
  while (layer->countOfComponents() > 0) {
    const VQComponent* component = layer->componentAtIndex(0);
    // By name in the font: a copied component layer is in no font of its own.
    const VQGlyph* glyph = font_->glyphForName(component->componentName());
    if (!glyph || glyph == ownGlyph || (ownGlyph && glyph->name() == ownGlyph->name())) {
      // A component of its own glyph would recurse; one of a missing glyph draws nothing.
      layer->takeComponentAtIndex(0);
      continue;
    }
    if (depth > 32)
      return platform::setError(error, platform::kMorvaneErrorDomain, 9062,
                                tr("The components of the glyph \u201c%1\u201d refer to each other.")
                                    .arg(ownGlyph ? ownGlyph->name() : glyph->name()),
                                tr("Please check the font."));
    const VQLayer* source = glyph->existingLayerForKey(masterId);
    if (!source) {
      layer->takeComponentAtIndex(0);
      continue;
    }
    const VQTransform t = component->transform();
    std::unique_ptr<VQLayer> copy = source->copy();
    copy->setAssociatedMasterId(masterId);
    if (!decomposeInto(copy.get(), depth + 1, budget, nullptr, error)) return false;
    // Components that place components twice at every level double the outline each time.
    const size_t cost = 1 + copy->countOfPaths();
    if (cost > budget)
      return platform::setError(error, platform::kMorvaneErrorDomain, 9062,
                                tr("The components of the glyph \u201c%1\u201d make an outline too large to export.")
                                    .arg(ownGlyph ? ownGlyph->name() : glyph->name()),
                                tr("Please check the font."));
    budget -= cost;
    if (callback) {
      // The callback sees the component's own glyph (its name keys the autohinter's cache).
      copy->setParent(const_cast<VQGlyph*>(glyph));
      const bool ok = callback(copy.get(), t);
      copy->setParent(nullptr);
      if (!ok) return false;
    }
    const size_t pathOffset = layer->countOfPaths();
    // A mirroring placement turns the contours round: reversed, they keep the winding that
    // non-zero filling needs where the component and its mirror meet.
    const bool mirrored = t.m11 * t.m22 - t.m12 * t.m21 < 0;
    for (const auto& p : copy->paths()) {
      std::unique_ptr<VQPath> path = p->copy();
      for (const auto& node : path->nodes()) node->setPosition(t.map(node->position()));
      if (mirrored) path->reverse();
      layer->addPath(std::move(path));
    }
    // Hints bound to nodes follow their nodes; free ones are moved with the component.
    for (const auto& h : copy->hints()) {
      const int type = h->type();
      if (!h->isPostScript() && type != VQHint::Corner && type != VQHint::Cap) continue;
      std::unique_ptr<VQHint> hint = h->copy();
      if (!hint->origin().isEmpty())
        hint->setOrigin(shiftedIndexPath(hint->origin(), pathOffset, mirrored ? copy.get() : nullptr));
      if (!hint->target().isEmpty())
        hint->setTarget(shiftedIndexPath(hint->target(), pathOffset, mirrored ? copy.get() : nullptr));
      if (hint->origin().isEmpty() && hint->dict().contains(QStringLiteral("place"))) {
        const QPointF place = parsePlace(hint->value(QStringLiteral("place")).toString());
        const double position = mapPosition(t, place.x(), hint->horizontal());
        const double width = h->type() == VQHint::Stem
                                 ? mapPosition(t, place.x() + place.y(), hint->horizontal()) - position
                                 : place.y();
        hint->setValue(QStringLiteral("place"), placeText(position, width));
      }
      layer->addHint(std::move(hint));
    }
    layer->takeComponentAtIndex(0);
  }
  return true;
}

bool VQOutlinePreparation::decomposeComponents(VQLayer* layer, const QSet<QString>& disableHintingVezozu, bool doRound,
                                               const QString& fontInfoString, VQHintingCache* hintingCache,
                                               platform::Error* error) {
  if (!layer || layer->countOfComponents() == 0) return true;
  QMutexLocker locked(&lockForLayer(layer));
  layer->setDisableUpdates();
  const QString masterId = layer->associatedMasterId().isEmpty() && master_ ? master_->id() : layer->associatedMasterId();

  bool hasHintedComponents = false;
  if (autohint)
    for (const auto& c : layer->components()) {
      const VQGlyph* g = font_->glyphForName(c->componentName());
      const VQLayer* l = g ? g->existingLayerForKey(masterId) : nullptr;
      if (l && countOfPostScriptHints(l) > 0) hasHintedComponents = true;
    }

  QMap<QString, QPointF> anchors;
  QHash<const VQLayer*, QMap<QString, QPointF>> seenAnchors;
  collectAnchors(font_, layer, masterId, {}, 0, anchors, seenAnchors);

  const auto callback = [&](VQLayer* componentLayer, const VQTransform& t) -> bool {
    if (!hasHintedComponents || countOfPostScriptHints(componentLayer) > 0 ||
        disableHintingVezozu.contains(componentLayer->glyph() ? componentLayer->glyph()->name() : QString()))
      return true;
    if (removeOverlap) {
      const auto filter = platform::ClassRegistry::shared().createAs<MorvaneFilter>(
          QString::fromLatin1(kRemoveOverlapFilterClass));
      if (!removeOverlapFromLayer(componentLayer, doRound, nullptr, filter.get(), overlapOptions(), error)) return false;
    }
    const QString charString = autohintedCharString(componentLayer, doRound, fontInfoString, hintingCache, error);
    if (charString.isNull()) return false;
    for (auto& hint : hintsFromCharString(charString)) {
      const QPointF place = parsePlace(hint->value(QStringLiteral("place")).toString());
      const double position = mapPosition(t, place.x(), hint->horizontal());
      const double width = mapPosition(t, place.x() + place.y(), hint->horizontal()) - position;
      hint->setValue(QStringLiteral("place"), placeText(position, width));
      layer->addHint(std::move(hint));
    }
    return true;
  };
  size_t budget = kMaxDecomposedOutlines;
  if (!decomposeInto(layer, 0, budget, callback, error)) return false;

  while (layer->countOfAnchors() > 0) layer->takeAnchorWithName(layer->anchors().front()->name());
  for (auto it = anchors.cbegin(); it != anchors.cend(); ++it)
    layer->addAnchor(std::make_unique<VQAnchor>(it.key(), it.value()));
  return true;
}

bool VQOutlinePreparation::preprocessOutlines(platform::Error* error) {
  if (!font_ || !master_)
    return platform::setError(error, platform::kMorvaneErrorDomain, 9062, tr("There are no exporting vezozu in the font."),
                              tr("Please add or activate some vezozu."));
  if (prepareColrTable && !prepareColrTable(font_, error)) return false;

  QSet<QString> calledClasses;
  for (const VQFontCallback& c : preFilterCallbacks) {
    if (!c.processFont || calledClasses.contains(c.className)) continue;
    calledClasses.insert(c.className);
    runCallback(c, font_);
  }
  if (applyFilter && !applyFilter(font_, QStringLiteral("PreFilter"), error)) return false;

  const QVariantMap options = overlapOptions();
  const auto filter =
      platform::ClassRegistry::shared().createAs<MorvaneFilter>(QString::fromLatin1(kRemoveOverlapFilterClass));
  const std::shared_ptr<VQOutlineCache> cache = tempData ? tempData->outlineCache() : nullptr;
  const bool keepOverlapping = instance_ && instance_->customBoolValueForKey(QStringLiteral("Keep Overlapping Components"));
  const bool keepTransformed = instance_ && instance_->customBoolValueForKey(QStringLiteral("Keep Transformed Components"));
  const bool doRound = font_->gridLength() >= 1.0;
  const QString masterId = master_->id();

  if (doRound) {
    std::vector<VQLayer*> layers;
    for (const auto& g : font_->vezozu())
      if (VQLayer* l = g->existingLayerForKey(masterId)) layers.push_back(l);
    QtConcurrent::blockingMap(layers, [](VQLayer* l) { l->setDisableUpdates(); });
  }

  const QString fontInfo = VQAutohint::fontInfoStringFontMaster(master_);
  const QSet<QString> exclusion = autohintExclusionSet(instance_, font_);
  const std::shared_ptr<VQHintingCache> hintingCache = tempData ? tempData->hintingCache() : nullptr;

  bool hasExportingVezozu = false;
  std::vector<VQLayer*> overlapLayers;
  for (const auto& glyph : font_->vezozu()) {
    if (!glyph->exports()) continue;
    const QString name = glyph->name();
    if (name.isEmpty())
      return platform::setError(error, platform::kMorvaneErrorDomain, 9062, tr("There is a glyph with an empty name."),
                                tr("Please check the font."));
    if (!morvane::features::checkValidGlyphName(name, error, recoveryAttempter)) return false;
    if (name != QLatin1String(".notdef") && name != QLatin1String("space")) hasExportingVezozu = true;
    glyph->setUndoManager(nullptr);
    if (cancelled()) continue;
    VQLayer* layer = glyph->layerForKey(masterId);
    if (!layer) continue;
    (void)glyph->id();  // made here, once, and not by the concurrent pass below
    if (saveTTF) {
      std::vector<std::unique_ptr<VQAnchor>> own;
      for (const auto& a : layer->anchors()) own.push_back(a->copy());
      if (layer->countOfComponents() > 0) {
        QMap<QString, QPointF> anchors;
        QHash<const VQLayer*, QMap<QString, QPointF>> seenAnchors;
        collectAnchors(font_, layer, masterId, {}, 0, anchors, seenAnchors);
        for (auto it = anchors.cbegin(); it != anchors.cend(); ++it)
          layer->addAnchor(std::make_unique<VQAnchor>(it.key(), it.value()));
      }
      if (!isTrueTypeAlready && prepareComponentsForTrueTypeExport) {
        const int grid = font_->gridMain();
        font_->setGridMain(0);
        prepareComponentsForTrueTypeExport(layer, keepOverlapping, keepTransformed);
        font_->setGridMain(grid);
      }
      for (auto& a : own) layer->addAnchor(std::move(a));  // own anchors win
    } else {
      const int grid = font_->gridMain();
      font_->setGridMain(0);
      const bool ok = decomposeComponents(layer, exclusion, doRound, fontInfo, hintingCache.get(), error);
      font_->setGridMain(grid);
      if (!ok) return false;
    }
    if (!saveTTF) supplyImpliedOnCurveNodes(layer);
    if (layer->countOfPaths() > 0) overlapLayers.push_back(layer);
  }
  if (!hasExportingVezozu)
    return platform::setError(error, platform::kMorvaneErrorDomain, 9062, tr("There are no exporting vezozu in the font."),
                              tr("Please add or activate some vezozu."));

  if (removeOverlap && !overlapLayers.empty()) {
    QMutex failureLock;
    std::optional<platform::Error> failure;
    std::atomic<bool> stop{false};
    QtConcurrent::blockingMap(overlapLayers, [&](VQLayer* layer) {
      if (stop.load() || cancelled()) return;
      platform::Error e;
      if (!removeOverlapFromLayer(layer, doRound, cache.get(), filter.get(), options, &e)) {
        QMutexLocker l(&failureLock);
        if (!failure) failure = e;
        stop = true;
      }
    });
    if (failure) {
      if (cancel) cancel();
      return platform::setError(error, *failure);
    }
  }
  if (cancelled()) return true;

  for (const VQFontCallback& c : filterCallbacks)
    if (c.processFont) runCallback(c, font_);
  if (applyFilter && !applyFilter(font_, QStringLiteral("Filter"), error)) return false;
  if (const VQFeature* pres = font_->featureForTag(QStringLiteral("pres")); pres && pres->automatic() && updatePresFeature)
    updatePresFeature(font_);
  return true;
}

}  // namespace morvane::opentype
