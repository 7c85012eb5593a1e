// Anchors the protocol's type information in MorvaneCore, so that a dynamic_cast recognises the
// class of a plug-in's library.
#include "core/plugin/VQWebFontWriting.h"

VQWebFontWriting::~VQWebFontWriting() = default;
