#pragma once
// Puts ".notdef" at the front of a font's glyph list, followed (unless the order is kept) by the
// null glyph, "CR" and "space", and creates ".notdef" and "space" when the font lacks them.
#include "platform/Error.h"

#include <QString>
#include <memory>

class VQFont;
class VQLayer;

namespace morvane::features {

// The drawing of a created ".notdef": read once per process from the bundle's "notDef.plist"
// (an outline on a 1000-unit body whose bottom is 0). Null when the file is missing or unreadable.
const VQLayer* defaultNotdefLayer(const QString& plistPath);
// Reads a ".notdef" layer from a property list; null when it cannot be read.
std::unique_ptr<VQLayer> loadNotdefLayer(const QString& plistPath);

// Never fails. `notdefLayer` may be null: a created ".notdef" then has empty master layers.
// With automatic behaviour disabled nothing is created and only an existing ".notdef" moves.
bool reorderNotdefSpace(VQFont* font, bool keepOrder, bool disableAllAutomaticBehaviour,
                        const VQLayer* notdefLayer, platform::Error* error = nullptr);

}  // namespace morvane::features
