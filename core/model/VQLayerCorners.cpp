// A layer's own outlines with its corner and cap components in place, drawn by the outline walk
// the export and the preview use.
#include "core/model/VQModel.h"
#include "core/model/VQOutlineRecords.h"

#include <QPainterPath>

void VQAppendPlainOutlines(const VQLayer& layer, QPainterPath* closed, QPainterPath* open);
void VQAppendPlainPath(const VQPath& path, QPainterPath* closed, QPainterPath* open);

namespace {

// Contours go to the closed outline when they close, to the open one otherwise.
class PainterPen : public VQOutline::Pen {
 public:
  PainterPen(QPainterPath* closed, QPainterPath* open) : closed_(closed), open_(open) {}
  ~PainterPen() override { finish(false); }
  void moveTo(VQPoint p) override {
    finish(false);
    current_.moveTo(p.x, p.y);
    started_ = true;
    last_ = p;
  }
  void lineTo(VQPoint p) override {
    ensure(p);
    current_.lineTo(p.x, p.y);
    last_ = p;
  }
  void curveTo(VQPoint p, VQPoint a, VQPoint b) override {
    ensure(p);
    current_.cubicTo(a.x, a.y, b.x, b.y, p.x, p.y);
    last_ = p;
  }
  void qCurveTo(std::vector<VQPoint>& pts) override {
    if (pts.empty()) return;
    if (pts.back().x == VQOutline::kNotFound) {
      // Only handles: a contour of implied points.
      std::vector<VQPoint> offs(pts.begin(), pts.end() - 1);
      if (offs.empty()) return;
      const size_t n = offs.size();
      auto mid = [](VQPoint a, VQPoint b) { return VQPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
      moveTo(mid(offs[n - 1], offs[0]));
      for (size_t i = 0; i < n; ++i) {
        const VQPoint to = mid(offs[i], offs[(i + 1) % n]);
        current_.quadTo(offs[i].x, offs[i].y, to.x, to.y);
      }
      return;
    }
    ensure(pts.back());
    for (size_t j = 0; j + 2 < pts.size(); ++j) {
      const VQPoint to{(pts[j].x + pts[j + 1].x) / 2, (pts[j].y + pts[j + 1].y) / 2};
      current_.quadTo(pts[j].x, pts[j].y, to.x, to.y);
    }
    if (pts.size() >= 2) {
      const VQPoint c = pts[pts.size() - 2];
      current_.quadTo(c.x, c.y, pts.back().x, pts.back().y);
    } else {
      current_.lineTo(pts.back().x, pts.back().y);
    }
    last_ = pts.back();
  }
  void closePath() override { finish(true); }
  void endPath() override { finish(false); }
  VQPoint lastPoint() const override { return started_ ? last_ : VQPoint{VQOutline::kNotFound, 0}; }

 private:
  void ensure(VQPoint p) {
    if (!started_) {
      current_.moveTo(p.x, p.y);
      started_ = true;
    }
  }
  void finish(bool closed) {
    if (!started_) return;
    if (closed) current_.closeSubpath();
    QPainterPath* target = closed ? closed_ : open_;
    if (target) target->addPath(current_);
    current_ = QPainterPath();
    started_ = false;
  }
  QPainterPath* closed_;
  QPainterPath* open_;
  QPainterPath current_;
  bool started_ = false;
  VQPoint last_{VQOutline::kNotFound, 0};
};

}  // namespace

void VQDrawLayerOutlines(const VQLayer& layer, QPainterPath* closed, QPainterPath* open) {
  if (!layer.hasCorners()) {
    VQAppendPlainOutlines(layer, closed, open);
    return;
  }
  // As the export draws them: the paths a usable corner or cap sits on go through the walk, the
  // others as their nodes stand.
  VQLayerCornerRecords records(layer);
  for (size_t i = 0; i < layer.countOfPaths(); ++i) {
    const VQPath* p = layer.pathAtIndex(i);
    if (!records.pathHasUsableHint(i)) {
      VQAppendPlainPath(*p, closed, open);
      continue;
    }
    PainterPen pen(closed, open);
    VQOutline::drawPath(VQOutlineRecord(*p), records.hintsForPath(i), records.lookup(), pen, &records.budget);
  }
}
