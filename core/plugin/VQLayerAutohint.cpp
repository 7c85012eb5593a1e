#include "core/plugin/VQLayerAutohint.h"

#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace VQLayerAutohint {
namespace {

// Coordinates closer than this count as equal: an edge this far off flat is still flat.
constexpr double kTolerance = 1.0;

struct Edge {
  double pos;     // the coordinate across the edge (y of a horizontal edge)
  double lo, hi;  // its extent along the edge
  bool lower;     // ink lies above (or right of) it
  int path, node;
};

double across(QPointF p, bool horizontal) { return horizontal ? p.y() : p.x(); }
double along(QPointF p, bool horizontal) { return horizontal ? p.x() : p.y(); }

// Positive when the outer outlines run counter-clockwise (ink to the left of the direction of
// travel), as PostScript outlines do.
double signedArea(const VQLayer* layer) {
  double area = 0;
  for (const auto& path : layer->paths()) {
    if (!path->closed()) continue;
    const auto& nodes = path->nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
      const QPointF a = nodes[i]->position(), b = nodes[(i + 1) % nodes.size()]->position();
      area += a.x() * b.y() - b.x() * a.y();
    }
  }
  return area / 2;
}

// Flat segments between two on-curve nodes, and on-curve nodes where the outline turns back
// (both neighbours at the node's height, at least one of them a handle).
std::vector<Edge> edgesOf(const VQLayer* layer, bool horizontal, bool flipped) {
  std::vector<Edge> edges;
  for (size_t p = 0; p < layer->paths().size(); ++p) {
    const VQPath* path = layer->paths()[p].get();
    const auto& nodes = path->nodes();
    const size_t n = nodes.size();
    if (!path->closed() || n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      const VQNode* node = nodes[i].get();
      if (node->type() == OFFCURVE) continue;
      const VQNode* prev = nodes[(i + n - 1) % n].get();
      const VQNode* next = nodes[(i + 1) % n].get();
      const QPointF at = node->position();
      auto add = [&](double from, double to, double travel) {
        // Ink lies to the left of the direction of travel.
        bool lower = horizontal ? travel > 0 : travel < 0;
        if (flipped) lower = !lower;
        edges.push_back({across(at, horizontal), std::min(from, to), std::max(from, to), lower, int(p), int(i)});
      };
      if (next->type() != OFFCURVE) {
        const QPointF d = next->position() - at;
        if (std::abs(across(d, horizontal)) <= kTolerance && std::abs(along(d, horizontal)) > kTolerance)
          add(along(at, horizontal), along(next->position(), horizontal), along(d, horizontal));
      }
      if (prev->type() == OFFCURVE || next->type() == OFFCURVE) {
        const QPointF in = at - prev->position(), out = next->position() - at;
        const double travelIn = along(in, horizontal), travelOut = along(out, horizontal);
        const bool flatIn = std::abs(across(in, horizontal)) <= kTolerance;
        const bool flatOut = std::abs(across(out, horizontal)) <= kTolerance;
        const bool sameWay = travelIn * travelOut >= 0 && std::abs(travelIn + travelOut) > kTolerance;
        if (flatIn && flatOut && sameWay)
          add(along(prev->position(), horizontal), along(next->position(), horizontal), travelIn + travelOut);
      }
    }
  }
  return edges;
}

bool overlap(const Edge& a, const Edge& b) { return std::min(a.hi, b.hi) - std::max(a.lo, b.lo) > kTolerance; }

std::vector<Stem> stemsOf(const VQLayer* layer, bool horizontal, bool flipped, double maxWidth) {
  const std::vector<Edge> edges = edgesOf(layer, horizontal, flipped);
  auto facing = [&](const Edge& low, const Edge& high) {
    const double w = high.pos - low.pos;
    return w > kTolerance && w <= maxWidth && overlap(low, high);
  };
  std::vector<Stem> found;
  std::set<std::pair<long, long>> seen;
  for (const Edge& low : edges) {
    if (!low.lower) continue;
    // The nearest edge above across the ink...
    const Edge* high = nullptr;
    for (const Edge& e : edges)
      if (!e.lower && facing(low, e) && (!high || e.pos < high->pos)) high = &e;
    if (!high) continue;
    // ...whose own nearest edge below is this one (else the ink between holds another edge).
    double nearestLow = -1e300;
    for (const Edge& e : edges)
      if (e.lower && facing(e, *high)) nearestLow = std::max(nearestLow, e.pos);
    if (std::abs(nearestLow - low.pos) > kTolerance) continue;
    if (!seen.insert({std::lround(low.pos), std::lround(high->pos)}).second) continue;
    found.push_back({horizontal, low.path, low.node, high->path, high->node, low.pos, high->pos - low.pos});
  }
  // Stems of one direction must not overlap: the narrower ones win.
  std::stable_sort(found.begin(), found.end(), [](const Stem& a, const Stem& b) { return a.width < b.width; });
  std::vector<Stem> kept;
  for (const Stem& s : found) {
    const bool clashes = std::any_of(kept.begin(), kept.end(), [&](const Stem& k) {
      return s.position < k.position + k.width && k.position < s.position + s.width;
    });
    if (!clashes) kept.push_back(s);
  }
  std::sort(kept.begin(), kept.end(), [](const Stem& a, const Stem& b) { return a.position < b.position; });
  return kept;
}

QString indexPath(int path, int node) { return QStringLiteral("{%1, %2}").arg(path).arg(node); }

bool isReplaced(const VQHint& h) { return h.isPostScript() && h.value("type").toString() != QLatin1String("Flex"); }

// Swaps the layer's replaceable hints for the given ones; undo swaps them back.
void setPostScriptHints(VQLayer* layer, std::vector<std::unique_ptr<VQHint>> hints) {
  std::vector<std::unique_ptr<VQHint>> old;
  for (size_t i = layer->hints().size(); i-- > 0;)
    if (isReplaced(*layer->hints()[i])) old.insert(old.begin(), layer->removeHintAtIndex(i));
  for (auto& h : hints) layer->addHint(std::move(h));
  if (VQUndoManager* undo = layer->undoManager()) {
    auto kept = std::make_shared<std::vector<std::unique_ptr<VQHint>>>(std::move(old));
    undo->registerUndo([layer, kept] { setPostScriptHints(layer, std::move(*kept)); });
  }
}

}  // namespace

std::vector<Stem> stemsOfLayer(const VQLayer* layer, double maxWidth) {
  if (!layer) return {};
  const bool flipped = signedArea(layer) < 0;
  std::vector<Stem> stems = stemsOf(layer, true, flipped, maxWidth);
  for (const Stem& s : stemsOf(layer, false, flipped, maxWidth)) stems.push_back(s);
  return stems;
}

int autohintLayer(VQLayer* layer) {
  if (!layer) return 0;
  const VQFont* font = layer->font();
  const double unitsPerEm = font && font->unitsPerEm() > 0 ? font->unitsPerEm() : 1000;
  const std::vector<Stem> stems = stemsOfLayer(layer, unitsPerEm * 0.3);
  // A layer without stems of its own (a component glyph, an empty one) keeps what it had.
  if (stems.empty()) return 0;
  std::vector<std::unique_ptr<VQHint>> hints;
  for (const Stem& s : stems) {
    auto h = std::make_unique<VQHint>();
    h->setType(VQHint::Stem);
    h->setHorizontal(s.horizontal);
    h->setOrigin(indexPath(s.originPath, s.originNode));
    h->setTarget(indexPath(s.targetPath, s.targetNode));
    hints.push_back(std::move(h));
  }
  setPostScriptHints(layer, std::move(hints));
  return int(stems.size());
}

}  // namespace VQLayerAutohint
