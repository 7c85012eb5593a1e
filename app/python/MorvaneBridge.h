#pragma once
// What the bridge module asks of the application: the front font and its selected layers. The
// application sets these once; tests set their own.
#include <functional>
#include <vector>

class VQFont;
class VQLayer;

namespace morvane::python {

struct BridgeHooks {
  std::function<VQFont*()> currentFont;
  std::function<std::vector<VQLayer*>()> selectedLayers;
};

void setBridgeHooks(BridgeHooks hooks);

}  // namespace morvane::python
