#pragma once
// A pen that adds what a glyph draws to a layer: each contour becomes a path, each component a
// component. Quadratic runs keep their off-curve points, with the on-curve points between them
// left implied, as TrueType stores them.
#include <memory>
#include <utility>
#include <vector>

#include "fonttools/sfnt/Pen.h"

class VQLayer;
class VQPath;

class VQPathPen : public fonttools::Pen {
 public:
  explicit VQPathPen(VQLayer* layer);
  ~VQPathPen() override;

  void moveTo(fonttools::Point p) override;
  void lineTo(fonttools::Point p) override;
  void curveTo(fonttools::Point c1, fonttools::Point c2, fonttools::Point p) override;
  void qCurveTo(std::span<const fonttools::Point> offCurves, const fonttools::Point* onCurve) override;
  void closePath() override;
  void endPath() override;
  void addComponent(const std::string& glyphName, const fonttools::Transform& transform) override;

 private:
  void append(fonttools::Point p, int type);
  void finish(bool closed);

  VQLayer* layer_;
  std::unique_ptr<VQPath> path_;
};

// A point pen that adds a glyph's stored points to a layer unchanged: every point becomes a node,
// in its order, with point 0 of each contour as the node that closes the path (the last one).
// On-curve nodes after off-curve points are quadratic.
class VQPathPointPen : public fonttools::PointPen {
 public:
  explicit VQPathPointPen(VQLayer* layer) : layer_(layer) {}
  void beginPath() override;
  void addPoint(fonttools::Point p, bool onCurve) override;
  void endPath() override;
  void addComponent(const std::string& glyphName, const fonttools::Transform& transform) override;

 private:
  VQLayer* layer_;
  std::vector<std::pair<fonttools::Point, bool>> points_;
};
