#pragma once
// A font that uses every model class and every value form the document format has: escapes,
// non-ASCII and astral characters, quadratic and off-curve nodes, smooth nodes, user data at every
// level, unknown entries, kerning by glyph id and by group, fractional and negative numbers.
#include "core/model/VQModel.h"

#include <memory>

std::unique_ptr<VQFont> makeFixtureFont();
// A large plain font for speed checks: n vezozu on two masters, about 12 nodes per layer.
std::unique_ptr<VQFont> makeLargeFont(int n);
// The sample document that ./run opens.
std::unique_ptr<VQFont> makeSampleFont();
