// Out of line on its own so that code built without the export operation (the glyph-record fuzz
// target) still gets the protocol's destructor and type information.
#include "core/plugin/VQGlyfTableWriting.h"

VQGlyfTableWriting::~VQGlyfTableWriting() = default;
