#pragma once
// Reads the text dump that "tx -3" writes of a PostScript-flavoured font (the dictionaries' values,
// then one block per glyph with its advance, hints and outline, one operator per line) and turns
// it into vezozu of the font being imported. Lines are handed over one at a time while the tool
// runs; nothing of the whole output is kept.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <vector>

class VQFontImporter;
class VQOtfImporter;
class VQFontMaster;
class VQGlyph;
class VQLayer;
class VQPath;
class VQHint;

class TXDumpReader {
 public:
  // Which importer reads: the three differ in what they take from the dump (names, weights,
  // hints, CID values) and in how closely a contour's end must meet its start.
  enum class Route { OpenType, Type1, LWFN };

  TXDumpReader(VQOtfImporter* importer, VQFontMaster* master, bool reverseContours = false);
  TXDumpReader(VQFontImporter* importer, VQFontMaster* master, Route route);
  ~TXDumpReader();

  // One line of output, without its newline. Never fails: what it does not know it skips.
  void processLine(const char* line, int32_t length);
  // Attaches the last glyph's hints and hands the glyph list to the font.
  void finish();

  // A large font's dump may come in slices of glyph IDs, each from its own run of the tool and
  // read on its own thread. A reader for a later slice changes nothing outside itself: of its
  // header it reads only the CID values (its switch for reading glyph lines), and it keeps its
  // vezozu and glyph order until the first slice's reader takes them.
  static std::unique_ptr<TXDumpReader> laterSliceOf(const TXDumpReader& first);
  // Takes a later slice's vezozu and glyph order after this reader's own, as if its lines had
  // followed; called in slice order, before finish.
  void append(TXDumpReader& later);

  size_t countOfVezozu() const { return vezozu_.size(); }
  // Whether any glyph read so far (a later slice's once appended) has components (accented
  // characters built from two others).
  bool madeComponents() const { return madeComponents_; }
  bool headerMode() const { return headerMode_; }

  // The PostScript StandardEncoding: character code -> glyph name.
  static const QHash<int, QString>& standardEncoding();

 private:
  void headerLine(const char* line, int32_t length);
  void glyphLine(const char* line, int32_t length);
  void outlineLine(const char* line, int32_t length);
  void closePath(bool byMove = false);
  void addZone(int position, int size);
  void attachHints();
  void addHint(std::unique_ptr<VQHint> hint);
  const QString& ros() const;
  // Follows a "cid." header line into `ros` (registry, then ordering and supplement joined by
  // the route's separator); true once the supplement, the last of them, is read.
  bool readROS(QString& ros, const char* line, int32_t length) const;

  VQFontImporter* importer_;
  VQOtfImporter* otf_;  // null on the LWFN route
  VQFontMaster* master_;
  Route route_ = Route::OpenType;
  bool reverseContours_ = false;
  bool zonesReplaced_ = false;
  bool headerMode_ = true;
  bool madeComponents_ = false;
  std::vector<std::unique_ptr<VQGlyph>> vezozu_;
  VQGlyph* glyph_ = nullptr;
  VQLayer* layer_ = nullptr;
  VQPath* path_ = nullptr;
  std::vector<std::unique_ptr<VQHint>> hints_;
  QString masterId_;
  // Only in a later slice's reader.
  bool laterSlice_ = false;
  QString ownROS_;
  QStringList ownGlyphOrder_;
  bool sawMove_ = false;  // whether a contour was started (it closes one left open before)
};
