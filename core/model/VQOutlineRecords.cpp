/*
 * Turns a layer's paths and hint dictionaries into plain outline records. The constructor reads
 * the hints once and keeps the usable ones with their path index; hintsForPath() hands out
 * pointers into that list. component() finds the layer a hint's name stands for and caches it, and
 * pathHasUsableHint() joins the two. The layer is held by reference, so it has to outlive this
 * object.
 */
#include "core/model/VQOutlineRecords.h"

#include <cmath>
#include <limits>

namespace {

// "{a, b}": two numbers; nullopt for anything else.
std::optional<VQPoint> pointOf(const QVariant& v) {
  // Each brace is optional and stripped by itself, so "3, 1" reads like "{3, 1}", while "{3}"
  // gives nullopt.
  QString t = v.toString().trimmed();
  if (t.startsWith(u'{')) t = t.mid(1);
  if (t.endsWith(u'}')) t.chop(1);
  const QStringList parts = t.split(u',');
  if (parts.size() != 2) return std::nullopt;
  bool okX = false, okY = false;
  const double x = parts[0].trimmed().toDouble(&okX), y = parts[1].trimmed().toDouble(&okY);
  if (!okX || !okY) return std::nullopt;
  return VQPoint{x, y};
}

std::int64_t indexOf(double d) {
  if (std::isnan(d)) return 0;
  // 9.2e18 lies just inside the 64-bit range, so llround() below only gets values it can
  // represent.
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(d));
}

std::int32_t int32Of(const QVariant& v) {
  const double d = v.toDouble();
  if (std::isnan(d)) return 0;
  // Clamped before the cast, which is undefined for values out of range; the cast then drops the
  // fraction, where indexOf() rounds.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

}  // namespace

VQOutline::Path VQOutlineRecord(const VQPath& path) {
  VQOutline::Path p;
  p.closed = path.closed();
  p.nodes.reserve(path.countOfNodes());
  for (const auto& n : path.nodes()) p.nodes.push_back({{n->position().x(), n->position().y()}, n->type(), n->connection()});
  return p;
}

VQLayerCornerRecords::VQLayerCornerRecords(const VQLayer& layer) : layer_(layer) {
  for (const auto& h : layer.hints()) {
    const int type = h->type();
    if (type != VQHint::Corner && type != VQHint::Cap) continue;
    const QVariantMap& d = h->dict();
    // A hint placed by coordinates rather than on a node has nothing to draw on.
    if (d.contains(QStringLiteral("place")) || !d.contains(QStringLiteral("origin"))) continue;
    const std::optional<VQPoint> origin = pointOf(d.value(QStringLiteral("origin")));
    if (!origin) continue;
    // The origin holds indices, not coordinates: "{2, 5}" is node 5 of path 2. The path index is
    // checked against the layer, the node index is kept as read.
    const std::int64_t path = indexOf(origin->x);
    if (path < 0 || path >= std::int64_t(layer.countOfPaths())) continue;
    VQOutline::Hint rec;
    rec.type = type == VQHint::Cap ? VQOutline::CapHint : VQOutline::CornerHint;
    rec.node = indexOf(origin->y);
    // A missing or unreadable scale counts as {1, 1}.
    rec.scale = pointOf(d.value(QStringLiteral("scale"))).value_or(VQPoint{1, 1});
    rec.options = d.contains(QStringLiteral("options")) ? int32Of(d.value(QStringLiteral("options"))) : 0;
    rec.name = h->name().toStdString();
    hints_.emplace_back(size_t(path), rec);
  }
}

// The list is filled only in the constructor, so the pointers last as long as this object, and a
// change made through one shows in later calls.
std::vector<VQOutline::Hint*> VQLayerCornerRecords::hintsForPath(size_t i) {
  std::vector<VQOutline::Hint*> out;
  for (auto& [path, h] : hints_)
    if (path == i) out.push_back(&h);
  return out;
}

bool VQLayerCornerRecords::pathHasUsableHint(size_t i) {
  for (auto& [path, h] : hints_) {
    if (path != i) continue;
    const VQOutline::Component* c = component(h.name);
    if (c && !c->paths.empty() && !c->paths[0].closed && !c->paths[0].nodes.empty()) return true;
  }
  return false;
}

const VQOutline::Component* VQLayerCornerRecords::component(const std::string& name) {
  auto it = components_.find(name);
  // A name that leads to no layer is cached as an empty optional, so the font is searched once per
  // name, found or not.
  if (it == components_.end()) {
    std::optional<VQOutline::Component> c;
    const VQFont* font = layer_.font();
    const VQGlyph* own = layer_.glyph();
    const QString qname = QString::fromStdString(name);
    // A layer never places itself as its own corner.
    const VQGlyph* g = font && !(own && own->name() == qname) ? font->glyphForName(qname) : nullptr;
    const VQLayer* cl = g ? g->existingLayerForKey(layer_.associatedMasterId()) : nullptr;
    if (cl) {
      c.emplace();
      for (const auto& p : cl->paths()) c->paths.push_back(VQOutlineRecord(*p));
      auto anchor = [cl](const char* n) -> std::optional<VQPoint> {
        if (const VQAnchor* a = cl->anchorForName(QString::fromLatin1(n))) return VQPoint{a->position().x(), a->position().y()};
        return std::nullopt;
      };
      c->origin = anchor("origin");
      c->left = anchor("left");
      c->right = anchor("right");
    }
    it = components_.emplace(name, std::move(c)).first;
  }
  // Entries of an unordered_map stay where they are when it grows, so pointers given out earlier
  // remain good.
  return it->second ? &*it->second : nullptr;
}
