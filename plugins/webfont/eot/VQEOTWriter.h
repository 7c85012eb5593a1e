#pragma once
// Embedded OpenType (version 0x00020001) files: a little-endian header taken from the font's OS/2,
// head and name tables, followed by the whole font as MicroType Express data. Plain functions,
// standard library only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds the header of an EOT file for the font bytes. FontDataSize holds the font's size and
// EOTSize the header's size plus that (writeEOT corrects both). The three integers receive the
// offsets of the family and full names in the font and the family name's byte length, only when
// both names exist and the full name is at least as long as the family name without beginning
// with it. False when the table directory or the tables read are inconsistent.
bool getEOTHeader(const uint8_t* font, size_t size, std::vector<uint8_t>& header, int& familyNameOffset,
                  int& fullNameOffset, int& familyNameLength);

// The whole EOT file for the font bytes, in memory. 0 on success; -1 when the header cannot be
// built; otherwise the compressor's code. `why` says what was wrong.
int makeEOT(const uint8_t* font, size_t size, std::vector<uint8_t>& out, std::string* why = nullptr);

// Reads the font file at `inputPath` and writes its EOT file at `outputPath`. A failure prints
// one line, leaves no file at `outputPath` and returns false; `why` (optional) tells the reason.
bool writeEOT(const char* inputPath, const char* outputPath, std::string* why = nullptr);
