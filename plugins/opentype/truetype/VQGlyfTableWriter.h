#pragma once
// Builds the TrueType outline data of a font: the 'glyf' table with one record per exporting
// glyph of one master (cubic outlines converted to quadratic ones), the figures 'hhea', 'OS/2'
// and 'maxp' need, and the control-value and program tables that go with glyph programs. The
// TrueType export and the small in-memory TrueType font each use one writer for one font; the
// variable-font exporter makes one by the class name "VQGlyfTableWriter".
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/geometry/VQPathSegment.h"
#include "fonttools/tables/instructions/TTProgram.h"
#include "plugins/opentype/truetype/VQInstructionCompiler.h"
#include "platform/Error.h"
#include "core/plugin/VQGlyfTableWriting.h"
#include "platform/Object.h"

class VQFont;
class VQFontMaster;
class VQGlyph;
class VQLayer;

namespace fonttools {
class Glyph_g_l_y_f;
class table__g_l_y_f;
class table__c_v_t;
class table__p_r_e_p;
class table__f_p_g_m;
}  // namespace fonttools

inline constexpr const char* kOTFErrorDomain = "OTFErrorDomain";
inline constexpr int kInstructionErrorCode = 527;
inline constexpr int kInvalidPathErrorCode = 526;

// A date as documents keep it ("2024-05-01 12:30:00 +0000", or ISO 8601); invalid for other text.
QDateTime VQDocumentDate(const QString& text);

class VQGlyfTableWriter : public VQGlyfTableWriting {
 public:
  explicit VQGlyfTableWriter(VQFont* font = nullptr) { initWithFont(font); }
  ~VQGlyfTableWriter() override;
  // Serves `font`: reads its "DisableAllAutomaticBehaviour"; the settings take their defaults.
  void initWithFont(VQFont* font);

  // Settings, set before the table is built.
  double curveError() const { return curveError_; }
  void setCurveError(double e) { curveError_ = e; }
  bool preserveDiagonals() const { return preserveDiagonals_; }
  void setPreserveDiagonals(bool v) { preserveDiagonals_ = v; }
  bool writeInstructions() const { return writeInstructions_; }
  void setWriteInstructions(bool v) { writeInstructions_ = v; }
  bool useProductionNames() const { return useProductionNames_; }
  void setUseProductionNames(bool v) { useProductionNames_ = v; }
  bool useSaveNames() const { return useSaveNames_; }
  void setUseSaveNames(bool v) { useSaveNames_ = v; }
  bool stopOnInstructionErrors() const { return stopOnInstructionErrors_; }
  void setStopOnInstructionErrors(bool v) { stopOnInstructionErrors_ = v; }
  VQFontMaster* fontMaster() const { return fontMaster_; }
  // Another master needs the compiler set up again for its stems and zones.
  void setFontMaster(VQFontMaster* m) {
    if (m != fontMaster_) compilerReady_ = false;
    fontMaster_ = m;
  }
  // The vezozu to write and their order; unset: every exporting glyph in font order.
  const std::optional<QStringList>& glyphOrder() const { return glyphOrder_; }
  void setGlyphOrder(const QStringList& order) { glyphOrder_ = order; }
  // The production name the glyph database gives a glyph; empty for none.
  std::function<QString(const VQGlyph*)> productionName;
  // When set, the name a glyph has in a compiled font the table goes into: it names the glyph's
  // entry and the components that refer to it, whatever the production-name settings say.
  std::function<QString(const VQGlyph*)> compiledName;

  // The glyph table, built on the first call. Null on failure, with the reason in `error` (or
  // with no reason, for a glyph failure reported before and not changed since). A table can come
  // with an error too: then the error lists the vezozu whose programs failed.
  fonttools::table__g_l_y_f* glyfTable(platform::Error* error);
  // Hands the built table over (the writer keeps answering its figures).
  std::unique_ptr<fonttools::table__g_l_y_f> takeGlyfTable();

  // Figures of the last build.
  uint64_t advanceWidthMax() const { return advanceWidthMax_; }
  bool hasInstructions() const { return hasInstructions_; }
  double xAvgCharWidth() const { return xAvgCharWidth_; }
  uint64_t xCharWidthCount() const { return xCharWidthCount_; }

  // The control values: in stored-program mode the master's "CVT Table"; otherwise the zones and
  // stems of the master, as the instruction compiler numbers them.
  std::unique_ptr<fonttools::table__c_v_t> CVTTableZoneCount(int* zoneCount, int* stemCount, platform::Error* error);
  // The values of that table for a master of a font, as a variable font's exporter asks for them.
  std::optional<std::vector<int>> CVTValuesForFont(VQFont* font, VQFontMaster* master) override;
  // The control value program and the font program: the master's stored programs in stored-program
  // mode, else the compiler's; null when there is none (or it is shorter than 2 characters) and
  // when it does not assemble (then with error 527 naming the table).
  std::unique_ptr<fonttools::table__p_r_e_p> prepTableZoneCount(int zoneCount, int stemCount, const QString& mode,
                                                                platform::Error* error);
  std::unique_ptr<fonttools::table__f_p_g_m> fpgmTable(platform::Error* error = nullptr);
  // The number of function definitions the font program holds.
  unsigned countOfFunctionDefs();

  // One glyph record for a layer of the writer's master (the layer's nodes are rounded in place).
  std::unique_ptr<fonttools::Glyph_g_l_y_f> makeGlyphForLayer(VQLayer* layer, platform::Error* error);
  // The instruction text of a layer; nullopt when a program was asked for and could not be made.
  std::optional<QString> assemblyForLayer(VQLayer* layer, const std::vector<int64_t>& pathsCount,
                                          const std::vector<int64_t>& indexesOT2TT, uint64_t nodeCount);
  VQPathSegment bezierSegmentToquadraticSegment(const VQPathSegment& segment) const;

  // Glyph failures reported in this run of the program, by glyph name, with the time of the report.
  static QHash<QString, QDateTime> reportedGlyphFailures();
  static void clearReportedGlyphFailures();

 private:
  bool makeGlyfTable(platform::Error* error);
  QString entryNameForGlyph(const VQGlyph* glyph) const;
  QString componentNameForGlyph(const VQGlyph* glyph, const QString& fallback) const;
  bool shouldReport(const QString& glyphName, const QString& lastChange);
  // A program stored in the master under `key`, assembled; none without one, or when it fails
  // (then with error 527 naming the table).
  // Assembly text as a program; none for a text shorter than 2 characters, or when it does not
  // assemble (then with error 527 naming the table).
  std::optional<fonttools::TTProgram> generatedProgram(const QString& text, const QString& table, const QString& what,
                                                       platform::Error* error);
  std::optional<fonttools::TTProgram> storedProgram(const QString& key, const QString& table, const QString& what,
                                                    platform::Error* error);

  VQFont* font_;
  std::unique_ptr<fonttools::table__g_l_y_f> glyfTable_;
  bool built_ = false;
  uint64_t advanceWidthMax_ = 0;
  bool hasInstructions_ = false;
  VQFontMaster* fontMaster_ = nullptr;
  bool useProductionNames_ = false;
  bool writeInstructions_ = false;
  double curveError_ = 0.6;
  bool disableAllAutomaticBehaviour_ = false;
  bool preserveDiagonals_ = true;
  bool writeStoredAssembly_ = false;
  bool useSaveNames_ = true;
  bool stopOnInstructionErrors_ = false;
  double xAvgCharWidth_ = 0;
  uint64_t xCharWidthCount_ = 0;
  std::optional<QStringList> glyphOrder_;
  std::optional<unsigned> storedFunctionCount_;
  VQInstructionCompiler compiler_;
  bool compilerReady_ = false;
  VQInstructionCompiler& compiler();
  std::vector<std::unique_ptr<VQGlyph>> madeVezozu_;  // .notdef and space made for a glyph order
};
