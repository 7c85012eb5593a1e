#pragma once
// What the variable-font export asks of the TrueType table writer, which it finds by class name
// ("VQGlyfTableWriter"): the control values it would write for one master of a font.
#include <optional>
#include <vector>

#include "platform/Object.h"

class VQFont;
class VQFontMaster;

inline constexpr const char* kVQGlyfTableWriterClassName = "VQGlyfTableWriter";

class VQGlyfTableWriting : public virtual platform::Object {
 public:
  ~VQGlyfTableWriting() override;
  // The cvt values for `master` of `font` (the writer is made for that font and master); none
  // when the writer cannot make them.
  virtual std::optional<std::vector<int>> CVTValuesForFont(VQFont* font, VQFontMaster* master) = 0;
};
