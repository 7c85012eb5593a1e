#include "quicklook/model/VQQLBezierPath.h"

#include <algorithm>
#include <cmath>

namespace ql {

VQQLPenProtocol::~VQQLPenProtocol() = default;

namespace {
bool hasNaN(Point p) { return std::isnan(p.x) || std::isnan(p.y); }
Point orElse(Point p, Point fallback) { return hasNaN(p) ? fallback : p; }
Point mid(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
}  // namespace

Point VQQLBezierPath::lastPoint() const {
  if (elements_.empty()) return {kNotFound, 0};
  return current_;
}

void VQQLBezierPath::moveTo(Point p) {
  p = orElse(p, {1, 2});
  elements_.push_back({Kind::Move, p, {}, {}});
  current_ = subpathStart_ = p;
  hasCurrent_ = true;
}

void VQQLBezierPath::lineTo(Point p) {
  p = orElse(p, {4, 5});
  // A segment needs a current point; without one it starts the subpath instead.
  if (!hasCurrent_) {
    moveTo(p);
    return;
  }
  elements_.push_back({Kind::Line, p, {}, {}});
  current_ = p;
}

void VQQLBezierPath::curveTo(Point p, Point off1, Point off2) {
  p = orElse(p, {21, 22});
  off1 = orElse(off1, {23, 34});
  off2 = orElse(off2, {45, 56});
  if (!hasCurrent_) {
    moveTo(p);
    return;
  }
  elements_.push_back({Kind::Curve, p, off1, off2});
  current_ = p;
}

void VQQLBezierPath::_qCurveTo(Point p, Point c) {
  Point p0 = hasCurrent_ ? current_ : p;
  Point c1{p0.x + (c.x - p0.x) * 2.0 / 3.0, p0.y + (c.y - p0.y) * 2.0 / 3.0};
  Point c2{p.x + (c.x - p.x) * 2.0 / 3.0, p.y + (c.y - p.y) * 2.0 / 3.0};
  curveTo(p, c1, c2);
}

void VQQLBezierPath::qCurveTo(std::vector<Point>& pts) {
  size_t n = pts.size();
  if (n == 0) return;
  if (pts[n - 1].x == kNotFound) {
    if (n < 2) return;  // only the marker: nothing to draw
    Point start = mid(pts[n - 2], pts[0]);
    moveTo(start);
    pts[n - 1] = start;
  }
  if (n == 1) {
    lineTo(pts[0]);
    return;
  }
  for (size_t i = 0; i + 2 < n; ++i) _qCurveTo(mid(pts[i], pts[i + 1]), pts[i]);
  _qCurveTo(pts[n - 1], pts[n - 2]);
}

void VQQLBezierPath::closePath() {
  if (!hasCurrent_) return;
  elements_.push_back({Kind::Close, subpathStart_, {}, {}});
  current_ = subpathStart_;
}

void VQQLBezierPath::appendBezierPath(const VQQLBezierPath& other) {
  if (other.elements_.empty()) return;
  // Large outlines are appended many times over: grow once per call, geometrically, and copy the
  // elements in one go rather than one reallocation-checked step at a time.
  const size_t needed = elements_.size() + other.elements_.size();
  if (needed > elements_.capacity()) elements_.reserve(std::max(needed, 2 * elements_.capacity()));
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
  // The pen ends where the appended path's pen ended: its last subpath start, its last point.
  for (auto it = other.elements_.rbegin(); it != other.elements_.rend(); ++it)
    if (it->kind == Kind::Move) {
      subpathStart_ = it->p;
      break;
    }
  const Element& last = other.elements_.back();
  current_ = last.kind == Kind::Close ? subpathStart_ : last.p;
  hasCurrent_ = true;
}

void VQQLBezierPath::transform(double m11, double m12, double m21, double m22, double tX, double tY) {
  auto apply = [&](Point& p) {
    Point q{m11 * p.x + m21 * p.y + tX, m12 * p.x + m22 * p.y + tY};
    p = q;
  };
  for (Element& e : elements_) {
    apply(e.p);
    if (e.kind == Kind::Curve) {
      apply(e.c1);
      apply(e.c2);
    }
  }
  apply(current_);
  apply(subpathStart_);
}

VQQLBezierPath VQQLBezierPath::reversed() const {
  VQQLBezierPath out;
  size_t i = 0;
  while (i < elements_.size()) {
    // One subpath: a move, its segments, and maybe a close.
    size_t start = i;
    if (elements_[i].kind != Kind::Move) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < elements_.size() && elements_[j].kind != Kind::Move && elements_[j].kind != Kind::Close) ++j;
    bool closed = j < elements_.size() && elements_[j].kind == Kind::Close;
    size_t end = j;  // segments are (start, end)
    Point first = elements_[start].p;
    Point last = end - 1 > start ? elements_[end - 1].p : first;
    if (closed && !(last == first) && end - 1 > start) {
      // The closing line becomes the first segment of the reversed contour.
      out.moveTo(first);
      out.lineTo(last);
    } else {
      out.moveTo(last);
    }
    for (size_t k = end - 1; k > start; --k) {
      const Element& e = elements_[k];
      Point to = elements_[k - 1].p;
      if (e.kind == Kind::Curve) out.curveTo(to, e.c2, e.c1);
      else if (!(closed && k == start + 1)) out.lineTo(to);  // the close draws the last line
    }
    if (closed) out.closePath();
    i = closed ? j + 1 : j;
  }
  return out;
}

}  // namespace ql
