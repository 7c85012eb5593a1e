// Outline drawing of a path of the light model: the path, its corner and cap hints and their
// component layers handed, as plain records, to the one outline walk (core/geometry), which
// draws into the preview's pen.
#include "core/geometry/VQOutlineWalk.h"
#include "quicklook/model/VQQLModel.h"

#include <unordered_map>

namespace ql {

namespace {

VQOutline::Path plainPath(const VQQLPath& path) {
  VQOutline::Path p;
  p.closed = path.closed();
  p.nodes.reserve(path.countOfNodes());
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(path.countOfNodes()); ++i) {
    const VQQLNode* n = path.nodeAtIndex(i);
    p.nodes.push_back({{n->position().x, n->position().y}, n->type(), n->connection()});
  }
  return p;
}

VQOutline::Hint plainHint(const VQQLHint& h) {
  VQOutline::Hint p;
  p.type = h.type == VQQLHint::Cap ? VQOutline::CapHint : VQOutline::CornerHint;
  p.node = h.originIndex ? h.originIndex->node : 0;
  p.scale = {h.scale.x, h.scale.y};
  p.options = h.options;
  p.name = h.name.toStdString();
  return p;
}

// The preview's pen behind the walk's.
class PenAdapter : public VQOutline::Pen {
 public:
  explicit PenAdapter(VQQLPenProtocol& pen) : pen_(pen) {}
  void moveTo(VQPoint p) override { pen_.moveTo({p.x, p.y}); }
  void lineTo(VQPoint p) override { pen_.lineTo({p.x, p.y}); }
  void curveTo(VQPoint p, VQPoint a, VQPoint b) override { pen_.curveTo({p.x, p.y}, {a.x, a.y}, {b.x, b.y}); }
  void qCurveTo(std::vector<VQPoint>& points) override {
    std::vector<Point> q;
    q.reserve(points.size());
    for (VQPoint p : points) q.push_back({p.x, p.y});
    pen_.qCurveTo(q);
  }
  void closePath() override { pen_.closePath(); }
  void endPath() override { pen_.endPath(); }
  VQPoint lastPoint() const override {
    const Point p = pen_.lastPoint();
    return {p.x, p.y};
  }

 private:
  VQQLPenProtocol& pen_;
};

}  // namespace

bool VQQLPath::isCubicEnd(std::int64_t i) const {
  const VQQLNode* h2 = nodeAtIndex(i - 1);
  const VQQLNode* h1 = nodeAtIndex(i - 2);
  return h1 && h2 && h1->type() == OFFCURVE && h2->type() == OFFCURVE && nodeAtIndex(i - 3);
}

int VQQLPath::_prepareInOut(std::int64_t* index, Point in[4], std::int16_t* inCount, Point out[4],
                            std::int16_t* outCount, const std::vector<VQQLHint*>& cornerHints,
                            const std::set<std::int64_t>&) const {
  const VQOutline::Path p = plainPath(*this);
  std::vector<VQOutline::Hint> hints;
  for (const VQQLHint* h : cornerHints) hints.push_back(plainHint(*h));
  std::vector<VQOutline::Hint*> hintPointers;
  for (auto& h : hints) hintPointers.push_back(&h);
  VQPoint pin[4], pout[4];
  for (int k = 0; k < 4; ++k) pin[k] = {in[k].x, in[k].y}, pout[k] = {out[k].x, out[k].y};
  const int r = VQOutline::prepareInOut(p, index, pin, inCount, pout, outCount, hintPointers);
  for (int k = 0; k < 4; ++k) in[k] = {pin[k].x, pin[k].y}, out[k] = {pout[k].x, pout[k].y};
  return r;
}

void VQQLPath::drawInPen(VQQLPenProtocol& pen) {
  std::vector<VQQLHint*> cornerHints;
  if (parent_ && parent_->countOfHints() > 0) {
    const std::int64_t p = parent_->indexOfPath(this);
    parent_->withNodeIndex([&] {
      for (const auto& h : parent_->hints()) {
        if (!h->isCornerOrCap()) continue;
        h->updateIndexes();
        if (h->originIndex && h->originIndex->path == p) cornerHints.push_back(h.get());
      }
    });
  }
  drawInPen(pen, cornerHints);
}

void VQQLPath::drawInPen(VQQLPenProtocol& pen, const std::vector<VQQLHint*>& cornerHints) {
  if (nodes_.empty()) return;
  const VQOutline::Path path = plainPath(*this);
  std::vector<VQOutline::Hint> hints;
  hints.reserve(cornerHints.size());
  for (const VQQLHint* h : cornerHints) hints.push_back(plainHint(*h));
  std::vector<VQOutline::Hint*> hintPointers;
  for (auto& h : hints) hintPointers.push_back(&h);

  // Component layers of this master, turned into records once per drawing.
  VQQLLayer* layer = parent_;
  VQQLFont* font = layer ? layer->font() : nullptr;
  std::unordered_map<std::string, std::optional<VQOutline::Component>> components;
  auto lookup = [&](const std::string& name) -> const VQOutline::Component* {
    auto it = components.find(name);
    if (it == components.end()) {
      std::optional<VQOutline::Component> c;
      VQQLGlyph* g = font ? font->glyphForName(QString::fromStdString(name)) : nullptr;
      VQQLLayer* cl = g ? g->layerForKey(layer->associatedMasterId) : nullptr;
      if (cl) {
        c.emplace();
        for (const auto& p : cl->paths()) c->paths.push_back(plainPath(*p));
        auto anchor = [cl](const char* n) -> std::optional<VQPoint> {
          if (VQQLAnchor* a = cl->anchorForName(QString::fromLatin1(n))) return VQPoint{a->position().x, a->position().y};
          return std::nullopt;
        };
        c->origin = anchor("origin");
        c->left = anchor("left");
        c->right = anchor("right");
      }
      it = components.emplace(name, std::move(c)).first;
    }
    return it->second ? &*it->second : nullptr;
  };
  VQOutline::Budget budget;
  if (font) budget.elements = font->assemblyBudget().elements;
  PenAdapter adapter(pen);
  VQOutline::drawPath(path, hintPointers, lookup, adapter, &budget);
  if (font) font->assemblyBudget().elements = budget.elements;
  // A fitted cap keeps the scale it was fitted to, as the hint it came from.
  for (size_t i = 0; i < cornerHints.size(); ++i) cornerHints[i]->scale = {hints[i].scale.x, hints[i].scale.y};
  // Points that are not numbers were drawn at the origin; the path keeps them there.
  for (auto& n : nodes_) {
    Point q = n->position();
    if (std::isnan(q.x) || std::isnan(q.y)) n->setPosition({0, 0});
  }
}

}  // namespace ql
