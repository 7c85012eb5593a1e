#include "core/filters/VQCornerComponents.h"

#include "core/model/VQModel.h"
#include "core/model/VQOutlineRecords.h"

#include <cmath>

namespace vq::filters {

namespace {

QPointF cp(VQPoint p) { return {p.x, p.y}; }

// Builds core paths from what the walk draws.
class PathBuilder : public VQOutline::Pen {
 public:
  std::vector<std::unique_ptr<VQPath>> paths;

  void moveTo(VQPoint p) override {
    finish(false);
    current_ = std::make_unique<VQPath>();
    add(p, LINE);
  }
  void lineTo(VQPoint p) override { add(p, LINE); }
  void curveTo(VQPoint p, VQPoint off1, VQPoint off2) override {
    add(off1, OFFCURVE);
    add(off2, OFFCURVE);
    add(p, CURVE);
  }
  void qCurveTo(std::vector<VQPoint>& points) override {
    if (points.empty()) return;
    const bool noOnCurve = points.back().x == VQOutline::kNotFound;
    if (noOnCurve && !current_) current_ = std::make_unique<VQPath>();
    for (size_t i = 0; i + 1 < points.size(); ++i) add(points[i], OFFCURVE);
    if (!noOnCurve) add(points.back(), QCURVE);
  }
  void closePath() override { finish(true); }
  void endPath() override { finish(false); }
  VQPoint lastPoint() const override { return last_; }

  void finish(bool closed) {
    if (!current_) return;
    std::unique_ptr<VQPath> p = std::move(current_);
    last_ = {VQOutline::kNotFound, 0};
    if (closed && p->countOfNodes() > 1) {
      // A closed contour that comes back to its start point ends on it: the start node goes, so
      // that no zero-length segment is left.
      const QPointF first = p->nodes().front()->position();
      const VQNode* lastNode = p->nodes().back().get();
      if (lastNode->type() != OFFCURVE &&
          std::hypot(lastNode->position().x() - first.x(), lastNode->position().y() - first.y()) < 1e-9) {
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
  void add(VQPoint p, uint8_t type) {
    if (!current_) current_ = std::make_unique<VQPath>();
    current_->addNode(std::make_unique<VQNode>(cp(p), type));
    last_ = p;
  }
  std::unique_ptr<VQPath> current_;
  VQPoint last_{VQOutline::kNotFound, 0};
};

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
  if (!layer || !layer->hasCorners()) return;
  VQLayerCornerRecords records(*layer);
  // Only the paths a usable corner or cap sits on are redrawn (the walk leaves a node plainly
  // drawn when its component is missing, closed or empty); the others keep their nodes untouched.
  std::vector<std::unique_ptr<VQPath>> result;
  for (size_t i = 0; i < layer->countOfPaths(); ++i) {
    const VQPath* original = layer->pathAtIndex(i);
    if (!records.pathHasUsableHint(i)) {
      result.push_back(original->copy());
      continue;
    }
    PathBuilder pen;
    VQOutline::drawPath(VQOutlineRecord(*original), records.hintsForPath(i), records.lookup(), pen, &records.budget);
    pen.finish(false);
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
