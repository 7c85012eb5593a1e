#include "plugins/exportkit/VQExportFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include "core/model/VQModel.h"
#include "platform/Bundle.h"
#include "platform/Document.h"
#include "platform/UserDefaults.h"
#include "plugins/exportkit/VQExportServices.h"

VQExportBatch::VQExportBatch(QThreadPool* pool, std::function<void()> finish, std::shared_ptr<void> owner)
    : pool_(pool), finish_(std::move(finish)), owner_(std::move(owner)) {}

void VQExportBatch::start(std::function<void()> run, std::function<void()> cancel) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    QMutexLocker locker(&mutex_);
    cancels_.push_back(std::move(cancel));
    cancelFlags_.push_back(flag);
    ++pending_;
  }
  auto self = shared_from_this();
  pool_->start([self, flag, run = std::move(run)] {
    // A cancelled operation that has not started yet does not run.
    if (!flag->load()) run();
    std::unique_lock<QMutex> lock(self->mutex_);
    --self->pending_;
    self->settle(lock);
  });
}

void VQExportBatch::finishQueuing() {
  std::unique_lock<QMutex> lock(mutex_);
  finishQueued_ = true;
  settle(lock);
}

void VQExportBatch::failStart() {
  std::unique_lock<QMutex> lock(mutex_);
  startFailed_ = true;
  settle(lock);
}

void VQExportBatch::cancel() {
  std::vector<std::function<void()>> cancels;
  {
    std::unique_lock<QMutex> lock(mutex_);
    cancelled_ = true;
    for (auto& flag : cancelFlags_) flag->store(true);
    cancels = cancels_;
    settle(lock);
  }
  for (auto& c : cancels)
    if (c) c();
}

std::shared_ptr<void> VQExportBatch::takeOwner() {
  QMutexLocker locker(&mutex_);
  return std::move(owner_);
}

// Called with the mutex held; may unlock it.
void VQExportBatch::settle(std::unique_lock<QMutex>& lock) {
  if (ended_ || pending_ > 0) return;
  if (finishQueued_ && !cancelled_) {
    ended_ = true;
    auto fn = finish_;
    lock.unlock();
    pool_->start(fn);
  } else if (cancelled_ || startFailed_) {
    ended_ = true;
    auto owner = std::move(owner_);
    lock.unlock();
    if (QCoreApplication::instance())
      QMetaObject::invokeMethod(QCoreApplication::instance(), [owner]() mutable { owner.reset(); },
                                Qt::QueuedConnection);
  }
}

void VQPerformOnMainThread(const std::weak_ptr<int>& alive, std::function<void()> fn) {
  QObject* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [alive, fn = std::move(fn)] {
    if (!alive.expired()) fn();
  }, Qt::QueuedConnection);
}

platform::Document* VQDocumentOfFont(const VQFont* font) {
  // The document sets itself as the font's parent; documents are platform documents first.
  return font ? static_cast<platform::Document*>(font->parent()) : nullptr;
}

QWidget* VQWindowForFont(const VQFont* font) {
  platform::Document* document = VQDocumentOfFont(font);
  return document ? document->windowForSheet() : nullptr;
}

QIcon VQBundleIcon(const QString& className, const QString& name) {
  if (auto bundle = platform::Bundle::bundleForClass(className))
    for (const char* type : {"svg", "png"}) {
      const QString path = bundle->pathForResource(name, QString::fromLatin1(type));
      if (!path.isEmpty()) return QIcon(path);
    }
  return {};
}

std::optional<QString> VQChooseExportFolder(const VQExportFolderKeys& keys, QWidget* window) {
  auto& defaults = platform::UserDefaults::standard();
  const QString path = defaults.stringForKey(keys.path);
  if (!path.isEmpty() && defaults.boolForKey(keys.usePath) && QFileInfo(path).isDir()) return path;
  QString start = defaults.stringForKey(keys.manualPath);
  if (start.isEmpty()) start = path;
  const auto chosen = VQExportServices::shared().chooseFolder(
      start, QCoreApplication::translate("VQExportFlow", "Choose Folder"),
      QCoreApplication::translate("VQExportFlow", "Export Font"), window);
  if (chosen) defaults.setObject(*chosen, keys.manualPath);
  return chosen;
}

void VQChooseDefaultExportFolder(const QString& pathKey, QWidget* window,
                                 const std::function<void(const platform::Error&)>& showError) {
  auto& defaults = platform::UserDefaults::standard();
  QString start = defaults.stringForKey(pathKey);
  if (!QFileInfo::exists(start)) start = QDir::homePath() + QStringLiteral("/Documents");
  const auto chosen = VQExportServices::shared().chooseFolder(start, QString(), QString(), window);
  if (!chosen) return;
  if (chosen->size() > 1) {
    defaults.setObject(*chosen, pathKey);
  } else {
    showError(platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneDomain), 1,
                                               QCoreApplication::translate("VQExportFlow", "Please select a valid folder.")));
  }
}

void VQForgetShortExportFolder(const QString& pathKey) {
  auto& defaults = platform::UserDefaults::standard();
  if (defaults.persistentValues().contains(pathKey) && defaults.stringForKey(pathKey).size() < 2)
    defaults.removeObjectForKey(pathKey);
}

void VQShowExportProgress(QPointer<VQProgressWindow>& sheet, QWidget* window, std::function<void()> cancel) {
  if (!sheet) sheet = new VQProgressWindow;
  sheet->setTitle(QCoreApplication::translate("VQExportFlow", "Exporting Font"));
  sheet->setMessage(QCoreApplication::translate("VQExportFlow", "Exporting Fonts"));
  sheet->setCancelAction(std::move(cancel));
  sheet->setShowsCancelButton(true);
  sheet->beginSheetForWindow(window);
}

void VQHideExportProgress(QPointer<VQProgressWindow>& sheet) {
  auto hide = [&sheet] {
    if (sheet) {
      sheet->endSheet();
      sheet->deleteLater();
      sheet = nullptr;
    }
  };
  QObject* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread())
    hide();
  else
    QMetaObject::invokeMethod(app, hide, Qt::BlockingQueuedConnection);
}
