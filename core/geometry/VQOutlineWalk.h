#pragma once
// The outline walk: one path drawn into a pen, with the segments that arrive at and leave each
// node gathered (small loops at sharp corners merged away) and corner and cap components put in
// place of a node's part of the outline. One implementation for every model that draws outlines:
// the preview's light model, the export's corner filter and the edit view's layer drawing each
// turn their paths, hints and component layers into these plain records. Standard library and
// MorvaneGeometry only.
#include "core/geometry/VQGeometryTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace VQOutline {

// Node types and connections as documents store them.
enum NodeType : std::uint8_t { Line = 1, Curve = 35, QCurve = 36, OffCurve = 65 };
enum Connection : std::uint8_t { Sharp = 0, Smooth = 100 };
// Hint types of corner and cap components, and a cap's alignment ("options").
enum HintType : int { CornerHint = 16, CapHint = 17 };
enum CornerAlignment : std::int32_t { AlignRight = 0, AlignLeft = 1, AlignMiddle = 2, AlignFit = 3 };

// Marks an unset point (the platform's not-found value as a double).
constexpr double kNotFound = 9223372036854775808.0;

struct Node {
  VQPoint position;
  std::uint8_t type = Line;
  std::uint8_t connection = Sharp;
};

struct Path {
  std::vector<Node> nodes;
  bool closed = true;

  std::int64_t count() const { return static_cast<std::int64_t>(nodes.size()); }
  // Closed paths wrap the index (once either way); open paths answer null out of range.
  const Node* nodeAtIndex(std::int64_t i) const;
  // The direction from a node to the first node (in that direction) at least one unit away;
  // (kNotFound, 0) when there is none.
  VQPoint unitVectorAtNodeAtIndex(std::int64_t index, int direction) const;
  // Reverses the direction; on-curve types follow the segments that now arrive at them.
  void reverse();
};

// A corner or cap on node `node` of the path being drawn.
struct Hint {
  int type = CornerHint;
  std::int64_t node = 0;
  VQPoint scale{1, 1};
  std::int32_t options = 0;
  std::string name;  // the component glyph
};

// The component glyph's layer: its first path (open) is placed on the outline, further paths are
// added as contours of their own. Anchors "origin", "left" and "right" when it has them.
struct Component {
  std::vector<Path> paths;
  std::optional<VQPoint> origin, left, right;
};

class Pen {
 public:
  virtual ~Pen();
  virtual void moveTo(VQPoint p) = 0;
  virtual void lineTo(VQPoint p) = 0;
  virtual void curveTo(VQPoint p, VQPoint off1, VQPoint off2) = 0;
  // Every point but the last is off-curve; a last point whose x is kNotFound marks a contour
  // without on-curve points.
  virtual void qCurveTo(std::vector<VQPoint>& points) = 0;
  virtual void closePath() = 0;
  virtual void endPath() = 0;
  // The current point; x kNotFound when there is none.
  virtual VQPoint lastPoint() const = 0;
};

// What placing components may cost: each corner or cap draws a copy of its component, so a layer
// of many corners with a component of many nodes would otherwise make their product of outline
// elements. Shared by every path of one drawing.
struct Budget {
  std::size_t elements = std::numeric_limits<std::size_t>::max();
};

using ComponentLookup = std::function<const Component*(const std::string& name)>;

// Draws `path` into the pen. `hints` are the corner and cap hints whose node lies on this path; a
// fit-aligned cap's horizontal scale is updated in place. A hint whose component is missing, has
// no open first path or does not fit the budget leaves its node drawn plainly.
void drawPath(const Path& path, const std::vector<Hint*>& hints, const ComponentLookup& lookup, Pen& pen,
              Budget* budget = nullptr);

// One step of the walk, open to tests: the segments arriving at node *index (in, from the node
// backwards) and leaving it (out, forwards), up to four points each, counts 0, 2 or 4; `out`
// carries over from the step before. Answers how many nodes an open-corner merge took (0, 1 or
// 3), or -1 when the walk starts on a cap's first node (then *index moves past the cap).
int prepareInOut(const Path& path, std::int64_t* index, VQPoint in[4], std::int16_t* inCount, VQPoint out[4],
                 std::int16_t* outCount, const std::vector<Hint*>& hints);

// The off-curve points before on-curve node i and the node itself (a quadratic run).
std::vector<VQPoint> quadraticRun(const Path& path, std::int64_t i);

}  // namespace VQOutline
