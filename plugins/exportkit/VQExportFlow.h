#pragma once
// The steps the export plug-ins' flows share: the queue of one export with its final step, the
// progress sheet, the choice of the export folder, the pane's icon, the font's document.
#include <QIcon>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/plugin/VQExportOperation.h"
#include "core/ui/VQProgressWindow.h"
#include "platform/Error.h"

class QThreadPool;
class QWidget;
class VQFont;
namespace platform {
class Document;
}

// The queue of one export: counts the operations it started and runs the final step once all
// of them have ended, unless the export was cancelled or could not be queued whole; then only
// releases the owner, on the main thread.
class VQExportBatch : public std::enable_shared_from_this<VQExportBatch> {
 public:
  // `owner` keeps the plug-in object alive while its operations run (the host drops its
  // reference as soon as the export has started); it is released on the main thread only, since
  // the object owns the queue whose threads run this code.
  VQExportBatch(QThreadPool* pool, std::function<void()> finish, std::shared_ptr<void> owner);

  // Queues an operation: `run` on a queue thread unless the export was cancelled before it
  // started; `cancel` when the export is cancelled.
  void start(std::function<void()> run, std::function<void()> cancel);
  // Every operation is queued: the final step may run once they have ended.
  void finishQueuing();
  // The export could not be queued whole: no final step.
  void failStart();
  // Cancels the queued and running operations; the final step does not run.
  void cancel();
  // Takes the owner (on the main thread, from the final step).
  std::shared_ptr<void> takeOwner();

 private:
  void settle(std::unique_lock<QMutex>& lock);

  QMutex mutex_;
  QThreadPool* pool_;
  qint64 pending_ = 0;
  bool finishQueued_ = false, cancelled_ = false, startFailed_ = false, ended_ = false;
  std::function<void()> finish_;
  std::vector<std::function<void()>> cancels_;
  std::vector<std::shared_ptr<std::atomic<bool>>> cancelFlags_;
  std::shared_ptr<void> owner_;
};

// Runs fn on the main thread later, and only while `alive` (the plug-in's token) still exists.
void VQPerformOnMainThread(const std::weak_ptr<int>& alive, std::function<void()> fn);

// The document that holds a font, when it has one, and its window for sheets.
platform::Document* VQDocumentOfFont(const VQFont* font);
QWidget* VQWindowForFont(const VQFont* font);

// The pane icon: the image `name` (svg or png) among the resources of the bundle that
// registered `className`.
QIcon VQBundleIcon(const QString& className, const QString& name);

// The user-default keys of a pane's export folder.
struct VQExportFolderKeys {
  QString path;        // the export folder
  QString usePath;     // export into it without asking
  QString manualPath;  // the folder last chosen in the panel
};
// Where an export started from the export sheet goes: the export folder when it is to be used
// and exists, else the folder panel's choice (remembered). Nothing when the panel was cancelled.
std::optional<QString> VQChooseExportFolder(const VQExportFolderKeys& keys, QWidget* window);
// The pane's folder button: a chosen folder becomes the export folder; a one-character choice
// is refused with `showError`.
void VQChooseDefaultExportFolder(const QString& pathKey, QWidget* window,
                                 const std::function<void(const platform::Error&)>& showError);
// An export folder of fewer than two characters is no folder: the registered default applies.
void VQForgetShortExportFolder(const QString& pathKey);

// The progress sheet of a running export, on the font's window.
void VQShowExportProgress(QPointer<VQProgressWindow>& sheet, QWidget* window, std::function<void()> cancel);
// Ends and drops the sheet; from any thread (other threads wait for the main thread).
void VQHideExportProgress(QPointer<VQProgressWindow>& sheet);

// The delegate an export plug-in gives its operations: hands their calls to the plug-in object
// while it exists. Recovery is offered when the plug-in attempts it.
template <class Plugin>
class VQForwardingExportDelegate : public VQExportOperationDelegate {
 public:
  explicit VQForwardingExportDelegate(std::weak_ptr<Plugin> plugin) : plugin_(std::move(plugin)) {}
  bool respondsToSelector(std::string_view s) const override {
    return s == "updateProgressWindow:" || s == "collectResults:" || s == "cancelExport" ||
           (kRecovers && s == "attemptRecoveryFromError:optionIndex:");
  }
  void updateProgressWindow(const QString& text) override {
    if (auto p = plugin_.lock()) p->updateProgressWindow(text);
  }
  void collectResults(const std::variant<platform::Error, QString>& result) override {
    if (auto p = plugin_.lock()) std::visit([&p](const auto& value) { p->collectResults(value); }, result);
  }
  void cancelExport() override {
    if (auto p = plugin_.lock()) p->cancelExport();
  }
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override {
    if constexpr (kRecovers) {
      auto p = plugin_.lock();
      return p ? p->attemptRecoveryFromError(error, optionIndex) : true;
    }
    return false;
  }

 private:
  static constexpr bool kRecovers =
      requires(Plugin& p, const platform::Error& e) { p.attemptRecoveryFromError(e, 0); };
  std::weak_ptr<Plugin> plugin_;
};
