#pragma once
// Variations of GPOS values: the pair adjustments and mark attachments of a compiled GPOS are read
// into editable form, given variation-index devices, and written back. Lookups that are changed
// are written as extension lookups, so that their subtables may lie anywhere in the table; the
// script and feature lists and every other lookup keep their bytes. The item variation store the
// devices point into is written by GDEFVariations below, into GDEF (version 1.3).
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace fonttools::gposvar {

struct VarDevice {
  bool set = false;
  uint16_t outer = 0, inner = 0;
};

struct VarValue {
  int16_t xPlacement = 0, yPlacement = 0, xAdvance = 0, yAdvance = 0;
  VarDevice xPlaDevice, yPlaDevice, xAdvDevice, yAdvDevice;
};

struct VarAnchor {
  bool present = false;
  int format = 1;
  int16_t x = 0, y = 0;
  uint16_t point = 0;  // format 2
  VarDevice xDevice, yDevice;
};

struct PairPos {
  int format = 1;
  uint16_t valueFormat1 = 0, valueFormat2 = 0;
  std::vector<uint16_t> coverage;
  struct Pair {
    uint16_t second = 0;
    VarValue value1, value2;
  };
  std::vector<std::vector<Pair>> pairSets;  // format 1, by coverage index
  std::map<uint16_t, uint16_t> classDef1, classDef2;  // format 2: glyph -> class (class 0 left out)
  uint16_t class1Count = 0, class2Count = 0;
  std::vector<std::vector<std::pair<VarValue, VarValue>>> classRecords;  // [class1][class2]
};

// Mark to base (4), mark to ligature (5) and mark to mark (6).
struct MarkPos {
  std::vector<uint16_t> markCoverage, baseCoverage;
  uint16_t classCount = 0;
  struct Mark {
    uint16_t markClass = 0;
    VarAnchor anchor;
  };
  std::vector<Mark> marks;
  // [base][component][class]; one component for types 4 and 6.
  std::vector<std::vector<std::vector<VarAnchor>>> bases;
};

struct Subtable {
  int type = 0;  // 2, 4, 5 or 6
  PairPos pair;
  MarkPos mark;
};

struct Lookup {
  size_t index = 0;
  int type = 0;  // the type of its subtables (extensions unwrapped)
  uint16_t flag = 0, markFilteringSet = 0;
  std::vector<Subtable> subtables;
};

class GPOSVariations {
 public:
  // Reads the lookups of the types above from a GPOS table; lookups with parts this reader does
  // not know (device tables already, other formats) are left alone. False when the table cannot
  // be read at all.
  bool read(std::span<const uint8_t> gpos, QString* why);
  std::vector<Lookup>& lookups() { return lookups_; }
  // The table with every read lookup written anew (as extension lookups).
  bool write(std::vector<uint8_t>& out, QString* why) const;

 private:
  std::vector<uint8_t> data_;
  uint16_t minorVersion_ = 0;
  uint16_t scripts_ = 0, features_ = 0, lookupList_ = 0;
  uint32_t featureVariations_ = 0;
  std::vector<uint16_t> lookupOffsets_;
  std::vector<Lookup> lookups_;
};

// An item variation store: regions (per axis start, peak, end) and one set of delta rows, every
// delta a 16-bit value.
struct ItemVariationStore {
  std::vector<std::vector<std::array<double, 3>>> regions;  // [region][axis]
  std::vector<std::vector<int>> rows;                       // [inner][region]
};

// GDEF with the store: the table's own parts keep their bytes (an empty GDEF is made when there
// is none), the version becomes 1.3.
bool writeGDEFWithVarStore(std::span<const uint8_t> gdef, const ItemVariationStore& store, std::vector<uint8_t>& out,
                           QString* why);
// Reads the store back from GDEF (for tests and the fuzz target): false when there is none or it
// cannot be read.
bool readGDEFVarStore(std::span<const uint8_t> gdef, ItemVariationStore& store, QString* why);

}  // namespace fonttools::gposvar
