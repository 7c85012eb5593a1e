#pragma once
// What the round-font filter asks of the corner-round filter, which it finds by class name
// ("MorvaneFilterCornerRound"): rounding a layer's corners in place.
#include "platform/Object.h"

class VQLayer;

class VQCornerRounding : public virtual platform::Object {
 public:
  ~VQCornerRounding() override;
  // radius: font units, its sign choosing the corners (positive: left turns); checkSelection
  // limits the work to selected nodes when the layer has a selection; grid puts the cut points
  // of straight sides on whole units.
  virtual void roundLayerCorners(VQLayer* layer, double radius, bool checkSelection, bool visualCorrect, bool grid) = 0;
};
