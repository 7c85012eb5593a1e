#pragma once
// Reads the text dump that "tx -3" writes of a PostScript-flavoured font (the dictionaries' values,
// then one block per glyph with its advance, hints and outline, one operator per line) and turns
// it into vezozu of the font being imported. Lines are handed over one at a time while the tool
// runs; nothing of the whole output is kept.
#include <QHash>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <vector>

class VQOtfImporter;
class VQFontMaster;
class VQGlyph;
class VQLayer;
class VQPath;
class VQHint;

class TXDumpReader {
 public:
  TXDumpReader(VQOtfImporter* importer, VQFontMaster* master, bool reverseContours = false);
  ~TXDumpReader();

  // One line of output, without its newline. Never fails: what it does not know it skips.
  void processLine(const char* line, int32_t length);
  // Attaches the last glyph's hints and hands the glyph list to the font.
  void finish();

  size_t countOfVezozu() const { return vezozu_.size(); }
  bool headerMode() const { return headerMode_; }

  // The PostScript StandardEncoding: character code -> glyph name.
  static const QHash<int, QString>& standardEncoding();

 private:
  void headerLine(const char* line, int32_t length);
  void glyphLine(const char* line, int32_t length);
  void outlineLine(const char* line, int32_t length);
  void closePath();
  void attachHints();
  void addHint(std::unique_ptr<VQHint> hint);

  VQOtfImporter* importer_;
  VQFontMaster* master_;
  bool reverseContours_;
  bool headerMode_ = true;
  std::vector<std::unique_ptr<VQGlyph>> vezozu_;
  VQGlyph* glyph_ = nullptr;
  VQLayer* layer_ = nullptr;
  VQPath* path_ = nullptr;
  std::vector<std::unique_ptr<VQHint>> hints_;
};
