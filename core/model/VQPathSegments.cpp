// Paths as segment lists, and the fast node moves of filters that build paths.
#include <cmath>

#include "core/geometry/VQPathSegment.h"
#include "core/model/VQModel.h"

namespace {

VQPoint vp(QPointF p) { return {p.x(), p.y()}; }
QPointF qp(VQPoint p) { return {p.x, p.y}; }

// A grid of zero or less leaves the value alone; with a grid of 0.5, 12.34 becomes 12.5.
double roundTo(double v, double grid) { return grid > 0 ? std::round(v / grid) * grid : v; }

// Whether a curve leaves `at` in the direction it arrives: the handles before and after lie on one
// line through it, on opposite sides.
bool continuesStraight(VQPoint before, VQPoint at, VQPoint after) {
  const double ax = at.x - before.x, ay = at.y - before.y, bx = after.x - at.x, by = after.y - at.y;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  // A handle lying on its node has no direction, and its length would be a zero divisor below.
  if (la < 1e-9 || lb < 1e-9) return false;
  const double sine = (ax * by - ay * bx) / (la * lb), cosine = (ax * bx + ay * by) / (la * lb);
  // A handle folded back on the other one also has a sine near zero; the positive cosine rules it
  // out.
  return cosine > 0 && std::fabs(sine) < 0.0017;  // about 0.1°
}

}  // namespace

// Writes the position and nothing else: no undo step and no nodeDidChange(), which are left to the
// caller.
void VQNode::setPositionFast(QPointF p, double round) {
  position_ = QPointF(roundTo(p.x(), round), roundTo(p.y(), round));
}

// Each on-curve node ends a segment that begins at the on-curve node before it and takes the
// off-curve points gathered in between. A closed path is walked once round from its last on-curve
// node: with four nodes and node 3 on-curve, the walk visits 0, 1, 2, 3. An open path with a
// single node gives no segments.
std::vector<VQPathSegment> VQPath::pathSegments() const {
  std::vector<VQPathSegment> out;
  const long n = long(nodes_.size());
  if (n == 0) return out;
  long startIndex = 0;
  long steps = n - 1;
  if (closed_) {
    startIndex = -1;
    for (long i = n - 1; i >= 0; --i)
      if (nodes_[size_t(i)]->type() != OFFCURVE) {
        startIndex = i;
        break;
      }
    steps = n;
  }
  std::vector<VQPoint> offs;
  if (startIndex < 0) {
    // Only off-curve points: a closed quadratic contour starting at an implied point.
    std::vector<VQPoint> pts;
    for (const auto& node : nodes_) pts.push_back(vp(node->position()));
    // The implied point lies halfway between the last and first off-curve points, and is put at
    // both ends so that the curve closes.
    const VQPoint start{(pts.back().x + pts.front().x) / 2, (pts.back().y + pts.front().y) / 2};
    pts.insert(pts.begin(), start);
    pts.push_back(start);
    out.push_back(VQPathSegment::initWithQCurve(pts.data(), pts.size()));
    return out;
  }
  VQPoint current = vp(nodes_[size_t(startIndex)]->position());
  for (long k = 1; k <= steps; ++k) {
    const VQNode* node = nodes_[size_t((startIndex + k) % n)].get();
    const VQPoint p = vp(node->position());
    if (node->type() == OFFCURVE) {
      offs.push_back(p);
      continue;
    }
    VQPathSegment s;
    if (node->type() == QCURVE && !offs.empty()) {
      std::vector<VQPoint> pts{current};
      pts.insert(pts.end(), offs.begin(), offs.end());
      pts.push_back(p);
      s = VQPathSegment::initWithQCurve(pts.data(), pts.size());
    } else if (offs.empty()) {
      s = VQPathSegment::initWithLinePoint1(current, p);
    } else if (offs.size() == 1) {
      // One handle: the quadratic it stands for, raised to a cubic.
      const VQPoint h = offs[0];
      s = VQPathSegment::initWithCurvePoints(current, {current.x + 2.0 / 3 * (h.x - current.x), current.y + 2.0 / 3 * (h.y - current.y)},
                                             {p.x + 2.0 / 3 * (h.x - p.x), p.y + 2.0 / 3 * (h.y - p.y)}, p);
    } else {
      // Of more than two handles only the first and the last shape the cubic.
      s = VQPathSegment::initWithCurvePoints(current, offs.front(), offs.back(), p);
    }
    out.push_back(std::move(s));
    offs.clear();
    current = p;
  }
  return out;
}

void VQPath::setPathSegments(const std::vector<VQPathSegment>& segments) {
  // Segments with fewer than two points or with non-finite coordinates are left out; the pointers
  // refer to the caller's list and serve this call only.
  std::vector<const VQPathSegment*> kept;
  for (const VQPathSegment& s : segments)
    if (s.count() >= 2 && s.isFinite()) kept.push_back(&s);
  std::vector<std::unique_ptr<VQNode>> built;
  // An open path needs a node for its starting point. In a closed one the end of the last segment
  // serves as the start, so closed_ must be set before this call.
  if (!kept.empty() && !closed_) built.push_back(std::make_unique<VQNode>(qp(kept.front()->startPoint()), LINE));
  for (const VQPathSegment* s : kept) {
    // Only the inner points become handles, as the segment's start is already the end node of the
    // one before.
    for (size_t i = 1; i + 1 < s->count(); ++i) built.push_back(std::make_unique<VQNode>(qp(s->elements[i]), OFFCURVE));
    const uint8_t type = s->type == VQPathSegment::kCurve ? CURVE : s->type == VQPathSegment::kQCurve ? QCURVE : LINE;
    built.push_back(std::make_unique<VQNode>(qp(s->endPoint()), type));
  }
  // Smooth where the outline runs on straight through an on-curve node with a handle beside it.
  const long n = long(built.size());
  for (long i = 0; i < n; ++i) {
    VQNode* node = built[size_t(i)].get();
    if (node->type() == OFFCURVE) continue;
    // The neighbours below wrap round, which would pair the two ends of an open path.
    if (!closed_ && (i == 0 || i == n - 1)) continue;
    const VQNode* before = built[size_t((i - 1 + n) % n)].get();
    const VQNode* after = built[size_t((i + 1) % n)].get();
    if (before->type() != OFFCURVE && after->type() != OFFCURVE) continue;
    if (continuesStraight(vp(before->position()), vp(node->position()), vp(after->position()))) node->connection_ = SMOOTH;
  }
  // Done before the swap, so that the nodes have their parent by the time nodeDidChange() runs.
  for (auto& node : built) node->setParent(this);
  swapNodesUndoably(std::make_shared<std::vector<std::unique_ptr<VQNode>>>(std::move(built)));
}

// After the swap `other` holds the former nodes, and the registered action keeps them alive. Undo
// swaps the same objects back and registers the reverse, which gives redo.
void VQPath::swapNodesUndoably(std::shared_ptr<std::vector<std::unique_ptr<VQNode>>> other) {
  nodes_.swap(*other);
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, other] { swapNodesUndoably(other); }, lifeToken());
  nodeDidChange();
}

void VQPath::setPositionsUndoably(std::vector<QPointF> positions) {
  if (positions.size() != nodes_.size()) return;
  // The swap leaves the old positions in the list, ready to be captured for undo.
  for (size_t i = 0; i < positions.size(); ++i) std::swap(nodes_[i]->position_, positions[i]);
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, positions = std::move(positions)] { setPositionsUndoably(positions); }, lifeToken());
  nodeDidChange();
}

void VQPath::transformFast(const VQTransform& t, double round) {
  std::vector<QPointF> moved;
  moved.reserve(nodes_.size());
  for (const auto& node : nodes_) {
    // A throwaway node does the rounding; the path itself changes in one go below, with a single
    // undo registration for all nodes.
    VQNode probe;
    probe.setPositionFast(t.map(node->position_), round);
    moved.push_back(probe.position_);
  }
  setPositionsUndoably(std::move(moved));
}

// Sums twice the signed area over the path's segments. The square (0,0), (10,0), (10,10), (0,10)
// gives 200 and so -1: counter-clockwise with y upwards is -1, clockwise is 1. Open paths, and
// areas that are next to nothing or not finite, give 0.
int VQPath::direction() const {
  if (!closed_) return 0;
  double area = 0;
  VQPoint last{};
  bool have = false;
  auto to = [&](VQPoint p) {
    if (have) area += last.x * p.y - p.x * last.y;
    last = p;
    have = true;
  };
  const std::vector<VQPathSegment> segments = pathSegments();
  for (const VQPathSegment& s : segments) {
    if (!have) to(s.startPoint());
    if (s.type == VQPathSegment::kLine || s.count() < 3) {
      to(s.endPoint());
      continue;
    }
    // Sixteen steps per piece follow a curve closely enough to tell its side.
    const int pieces = s.type == VQPathSegment::kQCurve ? int(s.count()) - 2 : 1;
    // A quadratic run of five points has three off-curve points, hence three pieces and 48 steps.
    for (int k = 1; k <= 16 * pieces; ++k) {
      VQPathSegment head;
      s.splitAtTime(double(k) / (16 * pieces), &head, nullptr);
      to(head.endPoint());
    }
  }
  if (!std::isfinite(area) || std::fabs(area) < 1e-9) return 0;
  return area > 0 ? -1 : 1;
}
