#pragma once
// MicroType Express: a whole sfnt font in Compact Table Format (glyf as compact glyphs without
// loca, cvt delta-coded, every other table unchanged), split into three streams (font, push data,
// instructions), each packed with LZCOMP behind a 10-byte header. Standard library only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vqeot {

// Results of mtxCompressFont.
enum VQMTXResult : int {
  kMTXSuccess = 0,
  kMTXMalformedFont = 1,  // the font's tables are inconsistent or truncated
  kMTXTooLarge = 2,       // a block or an offset does not fit the format's 24-bit fields
};

// The three streams of a font in Compact Table Format. Every pushed value stays in the
// instructions, so the push-data stream is empty. False with `why` filled for a malformed font.
bool buildCTF(const uint8_t* font, size_t size, std::vector<uint8_t> streams[3], std::string* why);

// Compresses a whole sfnt font into MTX data. Returns a VQMTXResult; `why` says what was wrong.
int mtxCompressFont(const uint8_t* font, size_t size, std::vector<uint8_t>& out, std::string* why);

}  // namespace vqeot
