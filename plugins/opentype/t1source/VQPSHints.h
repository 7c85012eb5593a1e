#pragma once
// PostScript hints in the form the Type 1 writers use, and their preparation from a layer.
#include <QPointF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class VQLayer;
class VQHint;

struct VQPSHint {
  enum Kind { Stem, TopGhost, BottomGhost, Flex, Other };
  Kind kind = Stem;
  bool horizontal = false;
  double position = 0;  // above 10000: not set
  double width = 0;
  std::optional<std::pair<int, int>> originIndex;  // path index, node index
  std::optional<std::pair<int, int>> targetIndex;
  QPointF originKnob{9223372036854775808.0, 9223372036854775808.0};  // 2^63: none
  QPointF originNode;  // flex: the joint of the flex, from originIndex
  bool isPostScript() const { return kind != Other; }
};

// Reads the layer's hints: "type" (Stem, TopGhost, BottomGhost, Flex), "horizontal", "origin" and
// "target" as index paths "{path, node}" (a target may also be "up" or "down"), "place" as
// {position, width}.
std::vector<VQPSHint> VQPSHintsFromLayer(const VQLayer* layer);

// Resolves positions and widths from the nodes the hints are attached to; ghosts get their fixed
// widths; negative widths are turned round. Hints that name no node keep their values.
void VQPrepareHints(std::vector<VQPSHint>& hints, const VQLayer* layer);
