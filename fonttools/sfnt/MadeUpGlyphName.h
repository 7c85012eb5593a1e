#pragma once
// The name given to a glyph that has none to read ("glyph" and its ID in at least five digits),
// one spelling for every table and for the import that must find the glyph by it.
#include <cstdio>
#include <string>

namespace fonttools {

inline std::string madeUpGlyphName(long glyphID) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "glyph%05ld", glyphID);
  return buf;
}

}  // namespace fonttools
