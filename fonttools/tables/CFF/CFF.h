#pragma once
// 'CFF ': the Compact Font Format table. Decodes the top and private dictionaries (by the
// operator names of the format), the charset (glyph names) and the Type 2 charstrings with
// their subroutines, enough to draw every glyph. The table is written back as read.
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fonttools/sfnt/Pen.h"
#include "fonttools/sfnt/Table.h"

namespace fonttools {

class Reader;

// A CFF INDEX: count + offsets into one block of data.
struct CFFIndex {
  std::vector<std::span<const uint8_t>> items;
  size_t size() const { return items.size(); }
};

class CFFDict {
 public:
  // The value of an operator by name: a number (qlonglong or double), a string (SID
  // operators), a list (arrays, deltas, ROS), a CFFDict* ("Private") or a list of CFFDict*
  // ("FDArray"); an invalid QVariant when the dictionary lacks it (no defaults are filled in).
  QVariant valueForKey(const QString& key) const;
  bool has(const QString& key) const { return values_.count(key) != 0; }
  // Operator names in the order they appear.
  const std::vector<QString>& keys() const { return order_; }
  CFFDict* privateDict() const { return private_.get(); }
  const std::vector<std::unique_ptr<CFFDict>>& fdArray() const { return fdArray_; }

 private:
  friend class table_C_F_F_;
  std::map<QString, QVariant> values_;
  std::vector<QString> order_;
  std::unique_ptr<CFFDict> private_;
  std::vector<std::unique_ptr<CFFDict>> fdArray_;
  // Decoded for drawing.
  CFFIndex subrs_;
  double nominalWidthX_ = 0, defaultWidthX_ = 0;
};

class CFFFontSet {
 public:
  const std::vector<QString>& fontNames() const { return fontNames_; }
  // One top dictionary per font of the set (an OpenType font has one).
  std::vector<CFFDict*> topDictIndex() const;

 private:
  friend class table_C_F_F_;
  std::vector<QString> fontNames_;
  std::vector<std::unique_ptr<CFFDict>> topDicts_;
};

class table_C_F_F_ : public TTable {
 public:
  table_C_F_F_();
  ~table_C_F_F_() override;
  bool decompile(std::span<const uint8_t> data, TTFont* font, platform::Error* error) override;

  const CFFFontSet& cff() const { return fontSet_; }
  // Glyph names by glyph ID from the charset ("cid%05d" for CID-keyed fonts).
  std::vector<std::string> glyphOrder() const { return glyphNames_; }
  size_t numGlyphs() const { return charStrings_.size(); }
  bool isCIDKeyed() const { return cid_; }
  // Runs the glyph's charstring into the pen. Errors: a charstring that over- or underflows
  // the stack, calls missing subroutines, nests them too deeply or never ends.
  bool drawGlyph(int glyphID, Pen& pen, platform::Error* error = nullptr) const;

 private:
  bool readDict(std::span<const uint8_t> bytes, bool isPrivate, CFFDict& dict, platform::Error* error);
  bool readPrivate(CFFDict& owner, CFFDict*& out, platform::Error* error);
  QString stringForSID(int sid) const;

  CFFFontSet fontSet_;
  std::vector<std::span<const uint8_t>> strings_;
  CFFIndex globalSubrs_;
  CFFIndex charStrings_;
  std::vector<std::string> glyphNames_;
  std::vector<uint8_t> fdSelect_;  // glyph ID -> font dictionary (CID-keyed fonts)
  bool cid_ = false;
};

}  // namespace fonttools

Q_DECLARE_METATYPE(fonttools::CFFDict*)
