#pragma once
// Principal class of the Webfont bundle: the web-font pane of the export sheet, which exports a
// font's instances through the OpenType plug-in's export operation and turns each finished font
// into WOFF, WOFF2 and EOT files; and the web-font writer the OpenType export calls by class name.
#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <vector>

#include "core/plugin/MorvaneFileFormat.h"
#include "core/plugin/VQExportOperation.h"
#include "core/plugin/VQWebFontWriting.h"
#include "core/ui/VQProgressWindow.h"
#include "plugins/exportkit/VQExportServices.h"

class QThreadPool;
namespace fonttools {
class TTFont;
class OTSingleSubst;
}  // namespace fonttools
class VQInstance;
namespace platform {
class Document;
}

// What a tool run gave: its merged standard output and error, and how it ended.
struct VQToolRun {
  bool started = false;
  bool crashed = false;
  int exitStatus = -1;
  QString output;
};

class MorvaneFileFormatWebfont : public MorvaneFileFormat,
                                 public VQWebFontWriting,
                                 public std::enable_shared_from_this<MorvaneFileFormatWebfont> {
 public:
  // The result text of an export that was cancelled or met an error.
  static constexpr const char* kCancled = "cancled";

  MorvaneFileFormatWebfont();
  ~MorvaneFileFormatWebfont() override;

  bool respondsToSelector(std::string_view selector) const override;

  // MorvaneFileFormat.
  bool writeFont(VQFont* font, platform::Error* error) override;
  bool writeFont(VQFont* font, const QUrl& toURL, platform::Error* error) override;
  std::shared_ptr<VQFont> fontFromURL(const QUrl& url, const QString& ofType, platform::Error* error) override;
  QWidget* progressWindow() override;
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override;
  QWidget* exportSettingsView() override;
  std::shared_ptr<VQFont> font() const override { return font_; }
  void setFont(std::shared_ptr<VQFont> font) override { font_ = std::move(font); }
  quint64 groupID() const override { return 14; }
  QString toolbarTitle() const override;
  QString toolbarIconName() const override { return QStringLiteral("woff"); }
  void cancelExport() override;
  // Loaded on first use: the OpenType export also makes this object on its worker threads.
  QIcon toolbarIcon() const;

  // The user defaults this plug-in registers.
  static QVariantMap registeredDefaults();

  // Export.
  bool exportToURL(const QUrl& url, platform::Error* error);
  void finishExport();
  void finishExportMainThread();
  // The export operations' result channel; main thread.
  void collectResults(const platform::Error& error);
  void collectResults(const QString& text);
  void updateProgressWindow(const QString& text);
  void showError(const platform::Error& error);
  // The pane's folder button.
  void openDoc();

  // Web-font writer.
  bool postProcessFont(const QString& fontPath, const QUrl& destination, VQInstance* instance, platform::Error* error);
  bool writeWebFonts(const QString& fontPath, const QString& destination, const QVariantMap& options,
                     platform::Error* error) override;
  // Each answers the path of the file made (WOFF and WOFF2 beside the font, EOT in the
  // destination), or an empty string with *error filled.
  QString compressWoff(const QString& fontPath, const QString& destination, platform::Error* error);
  QString compressWoff2(const QString& fontPath, const QString& destination, platform::Error* error);
  QString compressEOT(const QString& fontPath, const QString& destination, platform::Error* error);
  // Runs a program with an argument list, no shell; standard output and error in one text. A
  // null string when no executable is given.
  QString callCommand(const QString& executable, const QStringList& arguments, const QString& currentDirectory);
  VQToolRun runTool(const QString& executable, const QStringList& arguments, const QString& currentDirectory);
  bool buildCSS(const QString& fontPath, const QString& destination, platform::Error* error);
  // The single substitutions of the first GSUB feature record tagged `feature`: for each of its
  // lookups of type 1 (inside extension lookups too), one {"source": names, "target": names}
  // per subtable. Empty when the font has no such feature; *error says so when its GSUB table
  // cannot be read.
  QVariantList buildSubstitutions(const QString& feature, fonttools::TTFont& font, platform::Error* error = nullptr);
  // One single-substitution subtable as {"source": names, "target": names}, in coverage order; with
  // `base`, the base names the subtable covers, in their order, each with its target.
  QVariantMap parseLookup1(const fonttools::OTSingleSubst& subtable, const QStringList* base, fonttools::TTFont& font);

  // The shim of a tool ("sfnt2woff", "woff2_compress"): the bundle's resource, else tools/ in
  // the program's resource folder. Empty when it is not there.
  static QString pathForTool(const QString& name);
  // Tests point the lookup at the built tools folder; empty restores the default.
  static void setToolsFolder(const QString& folder);

  // State of a running export, for the host and tests.
  bool isRunning() const { return time_.isValid(); }
  QString result() const;
  qint64 instanceExportCount() const { return instanceExportCount_; }
  QThreadPool* queue() const { return queue_.get(); }
  VQProgressWindow* progressSheet() const { return progressWindow_; }

  static VQExportServices& services() { return VQExportServices::shared(); }
  static platform::Document* documentOfFont(const VQFont* font);

 private:
  QString compressWithTool(const QString& fontPath, const QString& destination, const QString& tool,
                           const QString& extension, const QString& formatName, platform::Error* error);
  void makeSettingsView();
  void showProgress();
  void hideProgress();
  QWidget* windowForFont() const;

  std::shared_ptr<VQFont> font_;
  mutable QIcon toolbarIcon_;
  QPointer<VQProgressWindow> progressWindow_;
  VQExportResultText result_;
  std::unique_ptr<QThreadPool> queue_;
  std::shared_ptr<class VQExportBatch> batch_;
  QDateTime time_;
  qint64 instanceExportCount_ = 0;
  QPointer<QWidget> settingsView_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
