#include "plugins/opentype/import/VQPathPen.h"

#include "core/model/VQModel.h"

VQPathPen::VQPathPen(VQLayer* layer) : layer_(layer) {}

VQPathPen::~VQPathPen() {
  if (path_) finish(false);
}

void VQPathPen::append(fonttools::Point p, int type) {
  if (!path_) path_ = std::make_unique<VQPath>();
  path_->appendNodeRaw(std::make_unique<VQNode>(QPointF(p.x, p.y), uint8_t(type), SHARP));
}

void VQPathPen::moveTo(fonttools::Point p) {
  if (path_) finish(false);
  append(p, LINE);
}

void VQPathPen::lineTo(fonttools::Point p) { append(p, LINE); }

void VQPathPen::curveTo(fonttools::Point c1, fonttools::Point c2, fonttools::Point p) {
  append(c1, OFFCURVE);
  append(c2, OFFCURVE);
  append(p, CURVE);
}

void VQPathPen::qCurveTo(std::span<const fonttools::Point> offCurves, const fonttools::Point* onCurve) {
  if (!onCurve) {
    // A contour of off-curve points only: its start is the implied point between the last and
    // the first of them, written out so that the path has an on-curve node.
    if (offCurves.empty()) return;
    if (path_) finish(false);
    const fonttools::Point a = offCurves.back(), b = offCurves.front();
    const fonttools::Point start{(a.x + b.x) / 2, (a.y + b.y) / 2};
    append(start, LINE);
    for (const auto& c : offCurves) append(c, OFFCURVE);
    append(start, QCURVE);
    return;
  }
  for (const auto& c : offCurves) append(c, OFFCURVE);
  append(*onCurve, offCurves.empty() ? LINE : QCURVE);
}

void VQPathPen::closePath() { finish(true); }
void VQPathPen::endPath() { finish(false); }

void VQPathPen::finish(bool closed) {
  if (!path_) return;
  std::unique_ptr<VQPath> path = std::move(path_);
  if (closed) {
    // The segment that returns to the start point ends on the first node: that end node stands
    // for the start, so the first node goes.
    const auto& nodes = path->nodes();
    if (nodes.size() > 1 && nodes.front()->position() == nodes.back()->position()) {
      std::vector<std::unique_ptr<VQNode>> rest;
      for (size_t i = 1; i < nodes.size(); ++i) rest.push_back(nodes[i]->copy());
      path = std::make_unique<VQPath>();
      for (auto& n : rest) path->appendNodeRaw(std::move(n));
    }
  }
  path->setClosedRaw(closed);
  layer_->paths_.push_back(std::move(path));
  layer_->paths_.back()->setParent(layer_);
}

void VQPathPen::addComponent(const std::string& glyphName, const fonttools::Transform& t) {
  if (path_) finish(false);
  auto component = std::make_unique<VQComponent>(QString::fromStdString(glyphName),
                                                 VQTransform{t.xx, t.xy, t.yx, t.yy, t.dx, t.dy});
  component->setParent(layer_);
  layer_->components_.push_back(std::move(component));
}

void VQPathPointPen::beginPath() { points_.clear(); }

void VQPathPointPen::addPoint(fonttools::Point p, bool onCurve) { points_.emplace_back(p, onCurve); }

void VQPathPointPen::endPath() {
  const size_t n = points_.size();
  if (n == 0) return;
  auto path = std::make_unique<VQPath>();
  path->reserveNodes(n);
  // Points 1 … n-1, then point 0: the closing node stands for the start.
  for (size_t k = 1; k <= n; ++k) {
    const auto& [p, on] = points_[k % n];
    const bool afterOffCurve = !points_[(k + n - 1) % n].second;
    const uint8_t type = !on ? OFFCURVE : afterOffCurve ? QCURVE : LINE;
    path->appendNodeRaw(std::make_unique<VQNode>(QPointF(p.x, p.y), type, SHARP));
  }
  path->setClosedRaw(true);
  path->setParent(layer_);
  layer_->paths_.push_back(std::move(path));
  points_.clear();
}

void VQPathPointPen::addComponent(const std::string& glyphName, const fonttools::Transform& t) {
  auto component = std::make_unique<VQComponent>(QString::fromStdString(glyphName),
                                                 VQTransform{t.xx, t.xy, t.yx, t.yy, t.dx, t.dy});
  component->setParent(layer_);
  layer_->components_.push_back(std::move(component));
}
