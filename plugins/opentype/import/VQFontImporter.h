#pragma once
// The base of the font importers: the font being filled, the file it comes from, the five read
// steps the import dispatch calls in order, and a runner for the outside tools whose text output
// an importer reads line by line while the tool writes it.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Error.h"

class VQFont;
class VQGlyph;
class TXDumpReader;

class VQFontImporter {
 public:
  using LineHandler = std::function<void(char* line, int32_t length)>;

  VQFontImporter(std::shared_ptr<VQFont> font, const QUrl& url);
  virtual ~VQFontImporter();
  VQFontImporter(const VQFontImporter&) = delete;
  VQFontImporter& operator=(const VQFontImporter&) = delete;

  // The read steps, called in this order; the first that answers false ends the import. Only
  // the glyph step has no default: an importer without one always fails.
  virtual bool readInfoError(platform::Error* error);
  virtual bool readMetricsError(platform::Error* error);
  virtual bool readGlyphDataError(platform::Error* error);
  virtual bool readPostReadError(platform::Error* error);
  virtual bool readKerningError(platform::Error* error);

  // How the last run of call() ended.
  struct RunStatus {
    bool started = false;  // false: no arguments, no pipe, or the program could not be started
    bool exited = false;   // ended by exit() rather than a signal
    int exitStatus = -1;
  };

  // Runs `command` (a path, or a name looked up on the executable search path) with an argument
  // list, never through a shell, and hands each line of its standard output to `processLine`
  // while it runs (the line without its newline, zero-terminated in place). A last line without
  // a newline is not delivered. True when the tool exited normally with status 0.
  bool call(const QString& command, const QStringList& arguments, const LineHandler& processLine);
  const RunStatus& lastRunStatus() const { return runStatus_; }

  // Why the last run of a tool gave no result, for the user: not started, stopped abnormally,
  // or the exit status.
  QString runProblem(const QString& tool) const;
  static QString runProblem(const QString& tool, const RunStatus& status);
  // call() for any thread: the run's end goes to `status`.
  static bool runTool(const QString& command, const QStringList& arguments, const LineHandler& processLine,
                      RunStatus& status);
  // The outline tool "tx": the plug-in bundle's resource, else the installed tool; empty when
  // there is neither.
  static QString outlineToolPath();
  // Runs the outline tool `tool` with `arguments`, its dump read by `reader`. When the tool fails,
  // the font drops what the reader made of a partial dump and *problem tells the user why.
  bool readOutlineDump(const QString& tool, const QStringList& arguments, TXDumpReader& reader, QString* problem);
  // The same for a large font, its glyph IDs split into `slices` ranges: the tool runs once per
  // range ("-g first-last" after `options`, then `path`), all at once, each run's dump read on its
  // own thread; `reader` reads the first and takes the others' vezozu in order. Fails as a single
  // run would when any run fails (the first failing run's status is the one reported).
  bool readOutlineDumpInSlices(const QString& tool, const QStringList& options, const QString& path, int glyphCount,
                               int slices, TXDumpReader& reader, QString* problem);
  // The Unicode values of a glyph of a font without a character map (Type 1): those the outline
  // dump gave, else the glyph catalogue's for its name.
  static QStringList unicodesWithoutCharacterMap(const VQGlyph& glyph);

  VQFont* font() const { return font_.get(); }
  const QUrl& fileURL() const { return fileURL_; }
  bool niceNames() const { return niceNames_; }
  void setNiceNames(bool n) { niceNames_ = n; }

 protected:
  // After a failed run: the font drops what the reader made of a partial dump, *problem says why
  // (from the last run's status). Always false.
  bool dropPartialDump(const QString& tool, QString* problem);

  QUrl fileURL_;
  std::shared_ptr<VQFont> font_;
  bool niceNames_ = false;
  RunStatus runStatus_;
};
