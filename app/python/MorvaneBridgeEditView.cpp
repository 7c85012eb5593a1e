// The edit view's classes that scripts meet among laid-out layers: the line-break layer. Kept apart
// from the bridge so that only programs that link the edit view carry it.
#include "app/editview/VQLayoutManager.h"
#include "app/python/MorvaneBridge.h"

namespace morvane::python {

void registerEditViewClasses() {
  ControlLayerClass c;
  c.isControlLayer = [](const VQLayer* l) { return dynamic_cast<const VQControlLayer*>(l) != nullptr; };
  c.make = [](char16_t character) -> std::unique_ptr<VQLayer> { return std::make_unique<VQControlLayer>(character); };
  c.character = [](const VQLayer* l) {
    const auto* control = dynamic_cast<const VQControlLayer*>(l);
    return control ? int(static_cast<unsigned char>(control->character())) : 0;
  };
  c.setCharacter = [](VQLayer* l, int character) {
    if (auto* control = dynamic_cast<VQControlLayer*>(l)) control->setCharacter(char(character));
  };
  setControlLayerClass(std::move(c));
}

}  // namespace morvane::python
