// Out of line, so that dynamic_cast finds the protocol across plug-in libraries.
#include "core/plugin/VQCornerRounding.h"

VQCornerRounding::~VQCornerRounding() = default;
