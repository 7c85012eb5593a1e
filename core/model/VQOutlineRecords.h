#pragma once
// A layer's paths, corner and cap hints and component layers as the outline walk's plain records
// (core/geometry/VQOutlineWalk.h), for the export's corner filter and the edit view's drawing.
#include "core/geometry/VQOutlineWalk.h"
#include "core/model/VQModel.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

VQOutline::Path VQOutlineRecord(const VQPath& path);

class VQLayerCornerRecords {
 public:
  // The corner and cap hints of `layer`, sorted by the path they sit on, and its font's component
  // layers of the layer's master, read when first asked for.
  explicit VQLayerCornerRecords(const VQLayer& layer);

  // The hints on path i (pointers into this object; a fitted cap's scale changes in place).
  std::vector<VQOutline::Hint*> hintsForPath(size_t i);
  // Whether path i has a hint whose component the walk can place (it exists, its first path is
  // open and has nodes).
  bool pathHasUsableHint(size_t i);
  const VQOutline::Component* component(const std::string& name);
  VQOutline::ComponentLookup lookup() {
    return [this](const std::string& name) { return component(name); };
  }
  // What one drawing of the layer may spend on placed components.
  VQOutline::Budget budget{300000};

 private:
  const VQLayer& layer_;
  std::vector<std::pair<size_t, VQOutline::Hint>> hints_;
  std::unordered_map<std::string, std::optional<VQOutline::Component>> components_;
};
