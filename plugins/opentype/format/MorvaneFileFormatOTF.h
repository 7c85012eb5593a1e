#pragma once
// Principal class of the OpenType file-format bundle: the OpenType pane of the export sheet, the
// batch export of a font's instances, and the import entry for compiled font files.
#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "core/plugin/MorvaneFileFormat.h"
#include "core/ui/VQProgressWindow.h"
#include "plugins/exportkit/VQExportServices.h"
#include "platform/Error.h"

class QThreadPool;
class QTimer;
class VQInstance;
class MorvaneFileFormatOTF;
namespace platform {
class Document;
}

// Told how a batch ended. Both methods are optional (respondsToSelector "finishExport:" and
// "cancelExport").
class VQExportBatchDelegate : public virtual platform::Object {
 public:
  ~VQExportBatchDelegate() override;
  virtual void finishExport(const QString& result) { (void)result; }
  virtual void cancelExport() {}
};

// What a batch asks of one export operation. The batch configures it through the request, runs
// main() on a queue thread and may call cancel() from the main thread while main() runs.
class VQBatchExportOperation {
 public:
  virtual ~VQBatchExportOperation();
  virtual void main() = 0;
  virtual void cancel() = 0;
};

struct VQBatchExportRequest {
  std::shared_ptr<VQFont> font;
  VQInstance* instance = nullptr;
  QString format;                         // "otf" or "ttf"
  std::optional<QStringList> containers;  // web-font containers, or none
  bool autohint = false;
  bool removeOverlap = false;
  QString tempPath;                       // the export's temporary folder, with a trailing "/"
  QUrl installFontURL;                    // the destination folder
  std::weak_ptr<MorvaneFileFormatOTF> delegate;
};

using VQBatchOperationFactory =
    std::function<std::shared_ptr<VQBatchExportOperation>(const VQBatchExportRequest& request)>;

class MorvaneFileFormatOTF : public MorvaneFileFormat,
                             public platform::ErrorRecoveryAttempter,
                             public std::enable_shared_from_this<MorvaneFileFormatOTF> {
 public:
  // The result text of a batch that was cancelled or met an error.
  static constexpr const char* kCancled = "Cancled";
  // Outline formats.
  static constexpr const char* kFormatOTF = "otf";
  static constexpr const char* kFormatTTF = "ttf";
  // Entries of the temporary folder older than this are removed at the first use of the class.
  static constexpr qint64 kTempMaxAgeSeconds = 5356800;  // 62 days

  MorvaneFileFormatOTF();
  ~MorvaneFileFormatOTF() override;

  bool respondsToSelector(std::string_view selector) const override;

  // Export.
  bool writeFont(VQFont* font, platform::Error* error) override;
  bool writeFont(VQFont* font, const QUrl& toURL, platform::Error* error) override;
  QWidget* progressWindow() override;
  QWidget* exportSettingsView() override;
  std::shared_ptr<VQFont> font() const override;
  void setFont(std::shared_ptr<VQFont> font) override;

  // Writes the font menu name file of a temporary font of `font` into "TEMP_<family>-temp" in the
  // temporary folder; false with *error when it cannot be written.
  bool exportTempFont(const std::shared_ptr<VQFont>& font, platform::Error* error);

  // Import.
  std::shared_ptr<VQFont> fontFromURL(const QUrl& url, const QString& ofType,
                                      platform::Error* error) override;
  // Runs the importer that fits the extension or type on a fresh font.
  bool _importInto(VQFont* font, const QUrl& url, const QString& typeName, const QString& extension,
                   platform::Error* error);
  // Writes the first 'sfnt' resource of a suitcase to a file in `folder`, a private temporary
  // folder of the import; an empty URL when none.
  QUrl getFontFromResourceFork(const QUrl& url, const QString& folder);

  quint64 interfaceVersion() const override;
  QString title() const override;
  quint64 groupID() const override;
  QString toolbarTitle() const override;
  QString toolbarIconName() const override;
  QIcon toolbarIcon() const;

  // --- Batch export ---------------------------------------------------------------------------
  // The user defaults the plug-in registers and reads.
  static QVariantMap registeredDefaults();

  // Starts a batch into the folder with the user's settings.
  bool exportToURL(const QUrl& url, platform::Error* error);
  // The batch entry: one operation per exporting instance, on a queue as wide as the processors.
  bool exportInstances(const std::vector<VQInstance*>& instances, bool autohint, bool removeOverlap,
                       const QString& format, const std::optional<QStringList>& containers,
                       const QUrl& toURL, platform::Error* error,
                       std::shared_ptr<VQExportBatchDelegate> delegate);
  bool exportInstances(const std::vector<VQInstance*>& instances, bool autohint, bool removeOverlap,
                       int format, const QUrl& toURL, platform::Error* error,
                       std::shared_ptr<VQExportBatchDelegate> delegate);
  // The finishing operation's target, on a queue thread: hands over to the main thread.
  void finishExport(std::shared_ptr<VQExportBatchDelegate> delegate);
  void finishExportMainThread(std::shared_ptr<VQExportBatchDelegate> delegate);

  // Sent by the export operations, on the main thread.
  void updateProgressWindow(const QString& text);
  void collectResults(const platform::Error& error);
  void collectResults(const QString& text);
  void cancelExport() override;
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override;
  void showError(const platform::Error& error);
  // The folder button of the settings pane.
  void openDoc();

  // The progress sheet.
  void showProgress();
  void hideProgress();  // from any thread

  // State of the running batch, for the host and tests.
  bool isResultCancled() const;
  QString result() const;
  bool isRunning() const { return time_.isValid(); }
  QDateTime time() const { return time_; }
  qint64 instanceExportCount() const { return instanceExportCount_; }
  QThreadPool* queue() const { return queue_.get(); }
  QUrl destinationURL() const { return destinationURL_; }
  std::shared_ptr<VQExportBatchDelegate> delegate() const { return delegate_; }
  VQProgressWindow* progressSheet() const { return progressWindow_; }
  QTimer* progressTimer() const { return timer_.get(); }

  // The export's temporary folder: "Temp" in the application support folder.
  static QString temporaryFolder();
  // Removes entries of <appSupport>/Temp whose attributes changed more than 62 days before `now`;
  // nothing when the support path is shorter than 11 characters.
  static void cleanTemporaryFolder(const QString& applicationSupportFolder, const QDateTime& now);

  // --- Seams the host and tests replace --------------------------------------------------------
  static VQBatchOperationFactory setOperationFactory(VQBatchOperationFactory factory);
  static VQBatchOperationFactory operationFactory();
  // The folder panel, alerts and notifications, shared with the other export plug-ins.
  using Services = VQExportServices;
  static Services& services();

  // The document that holds a font, when it has one.
  static platform::Document* documentOfFont(const VQFont* font);

 private:
  void makeSettingsView();
  void failBatchStart(platform::Error* error, platform::Error e);
  QWidget* windowForFont() const;

  QIcon toolbarIcon_;
  std::shared_ptr<VQFont> font_;
  VQExportResultText result_;
  std::unique_ptr<QTimer> timer_;
  QPointer<VQProgressWindow> progressWindow_;
  std::unique_ptr<QThreadPool> queue_;
  std::shared_ptr<class VQExportBatch> batch_;
  QDateTime time_;
  qint64 instanceExportCount_ = 0;
  std::shared_ptr<VQExportBatchDelegate> delegate_;
  QUrl destinationURL_;
  QPointer<QWidget> settingsView_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
