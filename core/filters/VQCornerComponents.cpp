#include "core/filters/VQCornerComponents.h"

#include "core/model/VQModel.h"
#include "quicklook/model/VQQLModel.h"

#include <cmath>
#include <set>

namespace vq::filters {

namespace {

ql::Point qp(QPointF p) { return {p.x(), p.y()}; }
QPointF cp(ql::Point p) { return {p.x, p.y}; }

// Builds core paths from what the walk draws.
class PathBuilder : public ql::VQQLPenProtocol {
 public:
  std::vector<std::unique_ptr<VQPath>> paths;

  void moveTo(ql::Point p) override {
    finish(false);
    current_ = std::make_unique<VQPath>();
    add(p, LINE);
  }
  void lineTo(ql::Point p) override { add(p, LINE); }
  void curveTo(ql::Point p, ql::Point off1, ql::Point off2) override {
    add(off1, OFFCURVE);
    add(off2, OFFCURVE);
    add(p, CURVE);
  }
  void qCurveTo(std::vector<ql::Point>& points) override {
    if (points.empty()) return;
    const bool noOnCurve = points.back().x == ql::kNotFound;
    if (noOnCurve && !current_) current_ = std::make_unique<VQPath>();
    for (size_t i = 0; i + 1 < points.size(); ++i) add(points[i], OFFCURVE);
    if (!noOnCurve) add(points.back(), QCURVE);
  }
  void closePath() override { finish(true); }
  void endPath() override { finish(false); }
  void addComponent(const void*, const void*) override {}
  ql::Point lastPoint() const override { return last_; }

  void finish(bool closed) {
    if (!current_) return;
    std::unique_ptr<VQPath> p = std::move(current_);
    if (closed && p->countOfNodes() > 1) {
      // A closed contour that comes back to its start point ends on it: the start node goes, so
      // that no zero-length segment is left.
      const QPointF first = p->nodes().front()->position();
      const VQNode* lastNode = p->nodes().back().get();
      if (lastNode->type() != OFFCURVE && std::hypot(lastNode->position().x() - first.x(), lastNode->position().y() - first.y()) < 1e-9) {
        std::vector<std::unique_ptr<VQNode>> rest;
        for (size_t i = 1; i < p->countOfNodes(); ++i) rest.push_back(p->nodes()[i]->copy());
        p = std::make_unique<VQPath>();
        for (auto& n : rest) p->addNode(std::move(n));
      }
    }
    p->setClosed(closed);
    if (p->countOfNodes() > 0) paths.push_back(std::move(p));
  }

 private:
  void add(ql::Point p, uint8_t type) {
    if (!current_) current_ = std::make_unique<VQPath>();
    current_->addNode(std::make_unique<VQNode>(cp(p), type));
    last_ = p;
  }
  std::unique_ptr<VQPath> current_;
  ql::Point last_{ql::kNotFound, 0};
};

std::unique_ptr<ql::VQQLPath> lightPath(const VQPath& path) {
  auto p = std::make_unique<ql::VQQLPath>();
  p->setClosed(path.closed());
  for (const auto& n : path.nodes()) {
    auto node = std::make_unique<ql::VQQLNode>(qp(n->position()), n->type());
    node->setConnection(n->connection());
    p->addNode(std::move(node));
  }
  return p;
}

// The light layer for `layer`: its paths, anchors and (for the layer being drawn) its corner and
// cap hints.
std::unique_ptr<ql::VQQLLayer> lightLayer(const VQLayer& layer, const QString& key, bool withHints) {
  auto l = std::make_unique<ql::VQQLLayer>();
  l->setLayerId(key);
  l->associatedMasterId = key;
  for (const auto& p : layer.paths()) l->addPath(lightPath(*p));
  for (const auto& a : layer.anchors()) l->addAnchor(std::make_unique<ql::VQQLAnchor>(a->name(), qp(a->position())));
  if (withHints) {
    for (const auto& h : layer.hints()) {
      const int type = h->type();
      if (type != VQHint::Corner && type != VQHint::Cap) continue;
      QVariantMap d = h->dict();
      d.insert(QStringLiteral("type"), type == VQHint::Corner ? QStringLiteral("Corner") : QStringLiteral("Cap"));
      l->addHint(ql::VQQLHint::initWithHintDict(d));
    }
  }
  return l;
}

std::unique_ptr<VQPath> startAt(std::unique_ptr<VQPath> path, QPointF start) {
  if (!path->closed()) return path;
  const auto& nodes = path->nodes();
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i]->type() == OFFCURVE || nodes[i]->position() != start) continue;
    auto turned = std::make_unique<VQPath>();
    for (size_t k = 0; k < nodes.size(); ++k) turned->addNode(nodes[(i + k) % nodes.size()]->copy());
    turned->setClosed(true);
    return turned;
  }
  return path;
}

}  // namespace

void applyCornerComponents(VQLayer* layer) {
  if (!layer) return;
  std::set<size_t> drawnPaths;
  QStringList componentNames;
  bool any = false;
  for (const auto& h : layer->hints()) {
    const int type = h->type();
    if (type != VQHint::Corner && type != VQHint::Cap) continue;
    any = true;
    if (!h->name().isEmpty() && !componentNames.contains(h->name())) componentNames << h->name();
  }
  if (!any) return;

  // A light font of the layer's glyph and the component glyphs, each with this master's layer.
  const QString key = layer->associatedMasterId().isEmpty() ? QStringLiteral("m") : layer->associatedMasterId();
  ql::VQQLFont font;
  auto master = std::make_unique<ql::VQQLFontMaster>();
  master->id = key;
  font.addFontMaster(std::move(master));
  const VQGlyph* ownGlyph = layer->glyph();
  const QString ownName = ownGlyph && !ownGlyph->name().isEmpty() ? ownGlyph->name() : QStringLiteral(".drawn");
  {
    auto g = std::make_unique<ql::VQQLGlyph>();
    g->setName(ownName);
    g->setLayer(lightLayer(*layer, key, true), key);
    font.addGlyph(std::move(g));
  }
  const VQFont* coreFont = layer->font();
  for (const QString& name : componentNames) {
    if (name == ownName || !coreFont) continue;
    VQGlyph* cg = coreFont->glyphForName(name);
    VQLayer* cl = cg ? cg->layerForKey(key) : nullptr;
    if (!cl) continue;
    auto g = std::make_unique<ql::VQQLGlyph>();
    g->setName(name);
    g->setLayer(lightLayer(*cl, key, false), key);
    font.addGlyph(std::move(g));
  }
  ql::VQQLLayer* light = font.glyphForName(ownName)->layerForKey(key);
  if (!light) return;
  light->updateHints();

  // Only the paths a usable corner or cap sits on are redrawn (the walk leaves a node plainly
  // drawn when its component is missing, closed or empty); the others keep their nodes untouched.
  for (const auto& h : light->hints()) {
    if (!h->isCornerOrCap() || !h->originIndex || h->originIndex->path < 0) continue;
    ql::VQQLGlyph* cg = font.glyphForName(h->name);
    ql::VQQLLayer* cl = cg && h->name != ownName ? cg->layerForKey(key) : nullptr;
    const ql::VQQLPath* first = cl ? cl->objectInPathsAtIndex(0) : nullptr;
    if (first && !first->closed() && first->countOfNodes() > 0)
      drawnPaths.insert(static_cast<size_t>(h->originIndex->path));
  }

  std::vector<std::unique_ptr<VQPath>> result;
  for (size_t i = 0; i < layer->countOfPaths(); ++i) {
    if (!drawnPaths.count(i) || i >= light->countOfPaths()) {
      result.push_back(layer->pathAtIndex(i)->copy());
      continue;
    }
    PathBuilder pen;
    light->objectInPathsAtIndex(i)->drawInPen(pen);
    pen.finish(false);
    const VQPath* original = layer->pathAtIndex(i);
    for (size_t k = 0; k < pen.paths.size(); ++k) {
      // The walk starts a closed contour at its last node: start it where the original starts
      // when that node is still there.
      if (k == 0 && original->closed() && original->countOfNodes() > 0)
        pen.paths[0] = startAt(std::move(pen.paths[0]), original->nodes()[0]->position());
      result.push_back(std::move(pen.paths[k]));
    }
  }
  layer->setPaths(std::move(result));
  for (size_t h = layer->hints().size(); h-- > 0;) {
    const int type = layer->hints()[h]->type();
    if (type == VQHint::Corner || type == VQHint::Cap) layer->removeHintAtIndex(h);
  }
}

}  // namespace vq::filters
