#pragma once
// Exports one instance of a font to one font file: interpolates it, writes the CFF compiler's
// sources into a compiler folder of its own, runs the compiler, has the compiled font's tables
// rewritten, and copies the finished file to the destination. Runs on a thread-pool worker (or
// synchronously on its creator's thread); results and errors go to its delegate on the main
// thread. It never touches widgets.
#include <QRunnable>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <variant>

#include "core/model/VQInstanceNames.h"
#include "core/plugin/VQColourTableWriting.h"
#include "core/plugin/VQExportOperation.h"
#include "platform/Error.h"
#include "platform/Object.h"

class VQAutohintSession;
class VQCustomParameterList;
class VQFont;
class VQFontMaster;
class VQInstance;
class VQLayer;
namespace fonttools {
class TTFont;
class TTable;
}

// What a run of an outside program gave.
struct VQCommandResult {
  bool started = false;   // false: missing, not executable, or could not be started
  bool crashed = false;
  int exitStatus = -1;
  QString output;         // standard output and standard error, in the order written
  QString failure;        // why it did not start
};

namespace morvane::opentype {
class VQCIDMap;
}
namespace morvane::features {
class VQFeatureFileWriter;
}

// Registered by name ("VQExportInstanceOperation") for the plug-ins that reuse it, which see it
// as a VQExportOperation, and for its colour-table steps as a VQColourTableWriting.
class VQExportInstanceOperation : public QRunnable, public VQExportOperation, public VQColourTableWriting {
 public:
  VQExportInstanceOperation();
  // `font` is the source font; the instance must be one of its instances.
  VQExportInstanceOperation(std::shared_ptr<VQFont> font, VQInstance* instance, const QString& outlineFormat,
                            const QVariant& containers = {});
  VQExportInstanceOperation(std::shared_ptr<VQFont> font, VQInstance* instance, int format);
  ~VQExportInstanceOperation() override;
  void initWithFont(std::shared_ptr<VQFont> font, VQInstance* instance, const QString& outlineFormat,
                    const QVariant& containers) override;

  // QRunnable: runs main(). Creators keep the operation alive (shared_ptr) and turn autoDelete off.
  void run() override { main(); }
  void main() override;
  // Marks the operation cancelled and ends the child process it is running. Any thread.
  void cancel() override;
  bool isCancelled() const override { return cancelled_.load(); }
  bool isFinished() const { return finished_.load(); }
  // Called once main() has ended, on the thread that ran it, unless the export failed.
  void setCompletionBlock(std::function<void()> block) override;

  // The pipeline; true also when it stopped because the operation was cancelled.
  bool exportFontError(platform::Error* error);

  // Reports an error record or a text to the delegate on the main thread, or logs it.
  void reportResults(const std::variant<std::monostate, platform::Error, QString>& result);

  // Custom values, key by key over the objects in turn: the key order takes precedence.
  static QVariant customValueForKeys(const QStringList& keys, const std::vector<const VQCustomParameterList*>& objects);
  QVariant customValueForKeys(const QStringList& keys) const;  // over instance, then fontMaster

  // The name of the compiler folder: the instance's PostScript name in ASCII.
  virtual QString tempFolder() const;

  // Compiler driver.
  // Builds the compiler's argument list and runs it in the compiler folder. Answers the list, or
  // an empty list when the export cannot be compiled (then *error says why).
  QStringList runMakeOTFError(platform::Error* error);
  // The argument list for the current settings. Refuses "makeOTF Argument" values the compiler
  // does not accept (error 126). An empty list on failure.
  QStringList makeOTFArguments(platform::Error* error) const;
  // Writes "generateFont.command", a shell script that repeats the compiler call. Always true: a
  // failed command file is only logged.
  bool writeTerminalCommandWithArguments(const QStringList& arguments, platform::Error* error);
  // Runs a program with an argument list and no shell, in a folder, until its output ends;
  // cancel() terminates it.
  VQCommandResult callCommand(const QString& executable, const QStringList& arguments, const QString& currentDirectory);
  bool writeFontinfoToPath(const QString& path, platform::Error* error);

  // Post-processing and installation.
  virtual bool postProcessFont(platform::Error* error);
  void setInstallFontURL(const QUrl& url) override;
  bool installFont(platform::Error* error);
  // The compiled font, opened from OTFPathDest on first use, for the table writers.
  fonttools::TTFont* openOTFFont(platform::Error* error);

  // Fields and properties.
  VQInstance* instance() const { return instance_; }
  void setInstance(VQInstance* instance);
  std::shared_ptr<VQFont> font() const { return font_; }
  void setFont(std::shared_ptr<VQFont> font);
  std::shared_ptr<VQFont> parentFont() const { return parentFont_; }
  void setParentFont(std::shared_ptr<VQFont> f) { parentFont_ = std::move(f); }
  VQFontMaster* fontMaster() const { return fontMaster_; }
  const QString& format() const { return format_; }
  void setFormat(const QString& format);
  bool saveTTF() const { return saveTTF_; }
  const QVariant& containerFormats() const { return containerFormats_; }
  void setContainerFormats(const QVariant& c) { containerFormats_ = c; }
  const QString& tempPath() const { return tempPath_; }
  void setTempPath(const QString& p) override { tempPath_ = p; }
  const QUrl& installFontURL() const { return installFontURL_; }
  const QString& destFileName() const { return destFileName_; }
  const QString& makeOTFFolderPath() const { return makeOTFFolderPath_; }
  const QString& OTFPathDest() const { return OTFPathDest_; }
  // The compiled font to post-process, for callers that compiled it elsewhere (the benchmark).
  void setOTFPathDest(const QString& path) { OTFPathDest_ = path; }
  const QString& finalFontPath() const override { return finalFontPath_; }
  const QString& finalFontFile() const { return finalFontPath_; }
  void setFinalFontPath(const QString& p) { finalFontPath_ = p; }
  // The one autohinting process of this export, started with the first outline to hint.
  VQAutohintSession* autohintSession() const { return autohintSession_.get(); }
  std::weak_ptr<VQExportOperationDelegate> delegate() const { return delegate_; }
  void setDelegate(const std::shared_ptr<VQExportOperationDelegate>& d) override { delegate_ = d; }
  bool autohint() const { return autohint_; }
  void setAutohint(bool v) override { autohint_ = v; }
  bool removeOverlap() const { return removeOverlap_; }
  void setRemoveOverlap(bool v) override { removeOverlap_ = v; }
  bool useSubroutines() const { return useSubroutines_; }
  void setUseSubroutines(bool v) { useSubroutines_ = v; }
  bool useProductionNames() const { return useProductionNames_; }
  void setUseProductionNames(bool v) { useProductionNames_ = v; }
  bool preserveDiagonals() const { return preserveDiagonals_; }
  void setPreserveDiagonals(bool v) { preserveDiagonals_ = v; }
  bool isTrueTypeAlready() const { return isTrueTypeAlready_; }
  void setIsTrueTypeAlready(bool v) { isTrueTypeAlready_ = v; }
  bool writeInstructions() const { return writeInstructions_; }
  void setWriteInstructions(bool v) { writeInstructions_ = v; }
  bool quiet() const { return quiet_; }
  void setQuiet(bool v) { quiet_ = v; }
  bool useExtension() const { return useExtension_; }
  void setUseExtension(bool v) { useExtension_ = v; }
  bool hasCustomGDEF() const { return hasCustomGDEF_; }
  void setHasCustomGDEF(bool v) { hasCustomGDEF_ = v; }
  const QVariantMap& name2CID() const { return name2CID_; }
  bool isCIDKeyed() const { return cidKeyed_; }
  void setName2CID(const QVariantMap& m) { name2CID_ = m; cidKeyed_ = true; }
  const QVariantMap& production2NiceNames() const { return production2NiceNames_; }
  void setProduction2NiceNames(const QVariantMap& m) { production2NiceNames_ = m; }
  const QStringList& originalGlyphOrder() const { return originalGlyphOrder_; }
  void setOriginalGlyphOrder(const QStringList& o) { originalGlyphOrder_ = o; }
  const QVariantList& flatKerningPairs() const { return flatKerningPairs_; }
  void setFlatKerningPairs(const QVariantList& p) { flatKerningPairs_ = p; }
  fonttools::TTFont* OTFFont() const { return OTFFont_.get(); }
  // The COLR and CPAL tables prepared before compiling and stored in the compiled font after it;
  // null until prepared.
  const std::shared_ptr<fonttools::TTable>& colrTable() const { return colrTable_; }
  void setColrTable(std::shared_ptr<fonttools::TTable> t) { colrTable_ = std::move(t); }
  const std::shared_ptr<fonttools::TTable>& colrPalettes() const { return colrPalettes_; }
  void setColrPalettes(std::shared_ptr<fonttools::TTable> t) { colrPalettes_ = std::move(t); }
  // The folder that holds this export's compiler folder and the compiler's CFF output; made anew
  // for every run, so that no two exports share one.
  const QString& exportFolderPath() const { return exportFolderPath_; }

  // The class-wide .notdef layer from the bundle's "notDef.plist"; null when it is missing.
  static const VQLayer* notdefLayer();
  // Folder of the plug-in's resources ("notDef.plist", CMap files); set by the bundle loader.
  static void setResourcesFolder(const QString& folder);
  static QString resourcesFolder();

  // The colour-table steps for another plug-in's whole-font export (post/VQColourTablesByName.cpp).
  bool reorderNotdefSpace(VQFont* font, bool keepOrder, bool disableAllAutomaticBehaviour, platform::Error* error) override;
  std::optional<QVariantList> paletteFromFont(const VQFont* font, const VQInstance* instance, platform::Error* error) override;
  std::unique_ptr<fonttools::table_C_P_A_L_> prepareCpalTableForColors(const QVariantList& palettes,
                                                                       platform::Error* error) override;
  bool prepareColrTableForFont(VQFont* font, bool asTTF, std::unique_ptr<fonttools::table_C_O_L_R_>* colrTable,
                               platform::Error* error) override;
  void storeColourTables(fonttools::TTFont& font, const fonttools::table_C_O_L_R_& prepared,
                         const fonttools::table_C_P_A_L_& palettes, const std::function<int(uint16_t)>& compiledID) override;

 protected:
  // Steps filled in by other parts of the export; each returns false with *error on failure.
  virtual bool reorderGlyphs(platform::Error* error);
  virtual bool preprocessOutlinesError(platform::Error* error);
  virtual bool prepareInfoPath(const QString& folder, platform::Error* error);
  virtual bool writeGOADBToPath(const QString& path, platform::Error* error);
  virtual bool writeRawFontFileToPath(const QString& path, platform::Error* error);
  virtual QString fontMenuNameDB() const;
  virtual bool writeFeatureToPath(const QString& path, bool doHeader, platform::Error* error);
  // The writer of "features.fea"; the temporary export's writes only the header and feature code.
  virtual std::unique_ptr<morvane::features::VQFeatureFileWriter> makeFeatureWriter() const;
  // CID-keyed fonts: the "cidfontinfo" text for "mergeFonts" and the short name of the font's
  // Registry-Ordering ("Adobe-Japan1"); empty until the CID sources provide them.
  virtual QString cidFontInfo() const;
  virtual QString CIDShortRescoureName() const;
 public:
  // The full name of the font's character collection ("Adobe-Japan1-6"); empty for a name-keyed font.
  QString CIDRescoureName() const;
  // The CID name of a glyph in a CID-keyed export; the name itself otherwise.
  QString cidForName(const QString& name);

 protected:
  // Makes the export folder and the compiler folder inside it.
  bool makeFolders(platform::Error* error);

 private:
  void finish();

  VQInstance* instance_ = nullptr;
  std::shared_ptr<VQFont> font_;
  std::shared_ptr<VQFont> parentFont_;
  VQFontMaster* fontMaster_ = nullptr;
  QString format_ = VQFontFormatOTF;
  bool saveTTF_ = false;
  QVariant containerFormats_;
  QString tempPath_;
  QString exportFolderPath_;
  QString makeOTFFolderPath_;
  QString OTFPathDest_;
  QString destFileName_;
  QString finalFontPath_;
  QUrl installFontURL_;
  std::weak_ptr<VQExportOperationDelegate> delegate_;
  bool autohint_ = false;
  bool removeOverlap_ = false;
  bool useSubroutines_ = true;
  bool useProductionNames_ = true;
  bool preserveDiagonals_ = false;
  bool isTrueTypeAlready_ = false;
  bool writeInstructions_ = true;
  bool quiet_ = false;
  bool useExtension_ = false;
  bool hasCustomGDEF_ = false;
  bool cidKeyed_ = false;
  QVariantMap name2CID_;
  std::shared_ptr<morvane::opentype::VQCIDMap> cidMap_;
  QVariantMap production2NiceNames_;
  QStringList originalGlyphOrder_;
  QVariantList flatKerningPairs_;
  std::unique_ptr<fonttools::TTFont> OTFFont_;
  std::shared_ptr<fonttools::TTable> colrTable_, colrPalettes_;
  std::unique_ptr<VQAutohintSession> autohintSession_;
  std::function<void()> completionBlock_;
  QString compilerOutput_;  // what the compiler printed, for the "No File was created." error

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};

// Table writers of the compiled-font post-processing, in the order the post-processing calls
// them. The TrueType and table-rewriting code installs them; an unset writer answers true at
// once, except the TrueType conversion, without which a TrueType export fails.
// `prepareColrTable` runs before the outlines are prepared, since it adds the layer vezozu.
struct VQTableWriters {
  using Writer = std::function<bool(VQExportInstanceOperation&, platform::Error*)>;
  Writer prepareColrTable;
  Writer writeAppleColorTable, writeTTInstructions, writeCMAP, writeMetricsValues, fixUpNameTable, writeSTATTable,
      writeColrTable, writeSVGTable, writeKernTable, writeMorxTable;
  static VQTableWriters& shared();
};

// The messages of the CFF compiler that matter to the user: its warnings, notes and progress
// lines are dropped; what stays is an error. `errorDescriptors` may receive a dictionary with
// "GlyphError" when a message names a glyph.
QString cleanMakeOTFErrormessage(const QString& output, QVariantList* errorDescriptors, const QString& path);

// Quotes one argument for /bin/sh so that it reaches the program unchanged.
QString shellQuote(const QString& argument);
