#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

#include "platform/ExceptionText.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <exception>
#include <mutex>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "core/plugin/VQHostProtocols.h"
#include "core/ui/VQProgressWindow.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Document.h"
#include "plugins/opentype/export/VQExportTempOperation.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"

VQExportBatchDelegate::~VQExportBatchDelegate() = default;
VQBatchExportOperation::~VQBatchExportOperation() = default;

namespace {

const QString kRemoveOverlapKey = QStringLiteral("OTFPluginRemoveOverlap");
const QString kAutohintKey = QStringLiteral("OTFPluginAutohintAll");
const QString kUseExportPathKey = QStringLiteral("OTFPluginUseExportPath");
const QString kExportPathKey = QStringLiteral("OTFExportPath");
const QString kExportPathManualKey = QStringLiteral("OTFExportPathManual");
const QString kSaveAsTTFKey = QStringLiteral("OTFPluginSaveAsTTF");

QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatOTF", text); }

// Runs fn on the main thread later, and only while the plug-in object still exists.
void performOnMainThread(const std::weak_ptr<int>& alive, std::function<void()> fn) {
  QObject* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [alive, fn = std::move(fn)] {
    if (!alive.expired()) fn();
  }, Qt::QueuedConnection);
}


std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
VQBatchOperationFactory& factorySlot() {
  static VQBatchOperationFactory f;
  return f;
}

}  // namespace

// Defined beside the bridge to the export operation.
VQBatchOperationFactory makeDefaultBatchOperationFactory();

// The queue of one batch: counts the operations it started and runs the finishing step once all
// of them have ended, unless the batch was cancelled or could not be queued whole.
struct MorvaneFileFormatOTF::Batch {
  QMutex mutex;
  qint64 pending = 0;
  bool finishQueued = false;
  bool cancelled = false;
  bool startFailed = false;
  bool ended = false;
  std::function<void()> finish;
  std::vector<std::shared_ptr<VQBatchExportOperation>> operations;
  std::vector<std::shared_ptr<std::atomic<bool>>> cancelFlags;
  // Keeps the plug-in object alive while its operations run: the host drops its reference as
  // soon as the export has started. Released on the main thread only, since the object owns the
  // queue whose threads run this code.
  std::shared_ptr<MorvaneFileFormatOTF> owner;

  // Called with the mutex held; unlocks it.
  void settle(QThreadPool* pool, std::unique_lock<QMutex>& lock, const std::shared_ptr<Batch>& self) {
    if (ended || pending > 0) return;
    if (finishQueued && !cancelled) {
      ended = true;
      auto fn = finish;
      lock.unlock();
      pool->start(fn);
    } else if (cancelled || startFailed) {
      ended = true;
      lock.unlock();
      if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
          auto last = std::move(self->owner);
        }, Qt::QueuedConnection);
    }
  }
};

MorvaneFileFormatOTF::MorvaneFileFormatOTF() {
  static std::once_flag cleaned;
  std::call_once(cleaned, [] {
    cleanTemporaryFolder(VADuvivoVeze::applicationSupportFolder(), QDateTime::currentDateTimeUtc());
  });
  platform::UserDefaults::standard().registerDefaults(registeredDefaults());
  if (auto bundle = platform::Bundle::bundleForClass(QStringLiteral("MorvaneFileFormatOTF"))) {
    for (const char* type : {"svg", "png"}) {
      const QString path = bundle->pathForResource(QStringLiteral("otf"), QString::fromLatin1(type));
      if (!path.isEmpty()) {
        toolbarIcon_ = QIcon(path);
        break;
      }
    }
  }
}

MorvaneFileFormatOTF::~MorvaneFileFormatOTF() {
  if (progressWindow_) progressWindow_->deleteLater();
  if (settingsView_ && !settingsView_->parent()) settingsView_->deleteLater();
}

bool MorvaneFileFormatOTF::respondsToSelector(std::string_view selector) const {
  return selector == "cancelExport";
}

QVariantMap MorvaneFileFormatOTF::registeredDefaults() {
  return {
      {kRemoveOverlapKey, true},
      {kAutohintKey, true},
      {kUseExportPathKey, false},
      {kExportPathKey, QDir::homePath() + QStringLiteral("/Documents")},
  };
}

// --- Protocol answers ---------------------------------------------------------------------------

bool MorvaneFileFormatOTF::writeFont(VQFont* font, platform::Error* error) {
  if (!font) return true;
  // The host hands us a raw pointer; keep the shared owner when the font has one.
  if (!font_ || font_.get() != font) font_ = std::shared_ptr<VQFont>(std::shared_ptr<VQFont>{}, font);
  auto& defaults = platform::UserDefaults::standard();
  const QString path = defaults.stringForKey(kExportPathKey);
  if (!path.isEmpty() && defaults.boolForKey(kUseExportPathKey) && QFileInfo(path).isDir())
    return exportToURL(QUrl::fromLocalFile(path), error);

  QString start = defaults.stringForKey(kExportPathManualKey);
  if (start.isEmpty()) start = path;
  const auto chosen = services().chooseFolder(start, tr("Choose Folder"), tr("Export Font"), windowForFont());
  if (!chosen) return true;  // a cancelled choice exports nothing and is no failure
  defaults.setObject(*chosen, kExportPathManualKey);
  return exportToURL(QUrl::fromLocalFile(*chosen), error);
}

// Saving a document in this format is not offered; the error slot stays untouched.
bool MorvaneFileFormatOTF::writeFont(VQFont*, const QUrl&, platform::Error*) { return false; }

QWidget* MorvaneFileFormatOTF::progressWindow() { return progressWindow_; }

QWidget* MorvaneFileFormatOTF::exportSettingsView() {
  auto& defaults = platform::UserDefaults::standard();
  // A path of one character ("/" or empty) is no usable export folder: fall back to the default.
  if (defaults.persistentValues().contains(kExportPathKey) && defaults.stringForKey(kExportPathKey).size() < 2)
    defaults.removeObjectForKey(kExportPathKey);
  if (!settingsView_) makeSettingsView();
  return settingsView_;
}

// The import entry (fontFromURL, _importInto, getFontFromResourceFork) is in
// MorvaneFileFormatOTFImport.cpp.

std::shared_ptr<VQFont> MorvaneFileFormatOTF::font() const { return font_; }
void MorvaneFileFormatOTF::setFont(std::shared_ptr<VQFont> font) { font_ = std::move(font); }

quint64 MorvaneFileFormatOTF::interfaceVersion() const { return 1; }
QString MorvaneFileFormatOTF::title() const { return tr("Import/Export Font OTF/FDK"); }
quint64 MorvaneFileFormatOTF::groupID() const { return 0; }
QString MorvaneFileFormatOTF::toolbarTitle() const { return tr("OTF"); }
QString MorvaneFileFormatOTF::toolbarIconName() const { return QStringLiteral("otf"); }
QIcon MorvaneFileFormatOTF::toolbarIcon() const { return toolbarIcon_; }

// --- Starting a batch ---------------------------------------------------------------------------

bool MorvaneFileFormatOTF::exportToURL(const QUrl& url, platform::Error* error) {
  if (url.isEmpty()) return true;
  try {
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      timer_->setSingleShot(true);
      std::weak_ptr<int> alive = alive_;
      QObject::connect(timer_.get(), &QTimer::timeout, [this, alive] {
        if (!alive.expired()) showProgress();
      });
    }
    timer_->start(400);
    {
      QMutexLocker locker(&lock_);
      result_.clear();
      resultCancled_ = false;
    }
    if (font_ && font_->countOfInstances() == 0) font_->addInstance(std::make_unique<VQInstance>());
    auto& defaults = platform::UserDefaults::standard();
    const QString format = defaults.integerForKey(kSaveAsTTFKey) != 0 ? QString::fromLatin1(kFormatTTF)
                                                                      : QString::fromLatin1(kFormatOTF);
    std::vector<VQInstance*> instances;
    if (font_)
      for (const auto& instance : font_->instances()) instances.push_back(instance.get());
    return exportInstances(instances, defaults.boolForKey(kAutohintKey), defaults.boolForKey(kRemoveOverlapKey),
                           format, std::nullopt, url, error, nullptr);
  } catch (...) {
    hideProgress();
    platform::Error e(QString::fromLatin1(platform::kMorvaneDomain), 11);
    e.userInfo().insert(QString::fromLatin1(platform::kUnderlyingErrorKey), platform::exceptionText(std::current_exception()));
    platform::setError(error, e);
    return false;
  }
}

void MorvaneFileFormatOTF::failBatchStart(platform::Error* error, platform::Error e) {
  platform::setError(error, std::move(e));
  hideProgress();
}

namespace {
// The key that decides whether two instances would write over each other's file.
QString exportKey(const VQInstance* instance, const QString& format) {
  QString key = VQInstanceFileName(*instance, format);
  const QVariant formats = instance->customValueForKey(QStringLiteral("Webfont Formats"));
  if (formats.isValid()) {
    const QString list = formats.typeId() == QMetaType::QVariantList || formats.typeId() == QMetaType::QStringList
                             ? formats.toStringList().join(QStringLiteral(", "))
                             : formats.toString();
    key = QStringLiteral("%1-%2").arg(key, list);
  }
  return key;
}

QString instanceFormat(const VQInstance* instance, const QString& batchFormat) {
  return instance->customBoolValueForKey(QStringLiteral("Save as TrueType"))
             ? QString::fromLatin1(MorvaneFileFormatOTF::kFormatTTF)
             : batchFormat;
}

// The font's document is the recovery attempter of 26354 and 26355; it offers no recovery of its
// own, so the options only close the alert.
platform::Error instanceError(qint64 code, const QString& description, const QString& suggestion) {
  platform::Error e = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneDomain), code,
                                                       description, suggestion);
  e.setLocalizedRecoveryOptions({tr("OK"), tr("Show")});
  return e;
}
}  // namespace

bool MorvaneFileFormatOTF::exportInstances(const std::vector<VQInstance*>& instances, bool autohint,
                                           bool removeOverlap, int format, const QUrl& toURL,
                                           platform::Error* error,
                                           std::shared_ptr<VQExportBatchDelegate> delegate) {
  return exportInstances(instances, autohint, removeOverlap,
                         QString::fromLatin1(format != 0 ? kFormatTTF : kFormatOTF), std::nullopt, toURL,
                         error, std::move(delegate));
}

bool MorvaneFileFormatOTF::exportInstances(const std::vector<VQInstance*>& instances, bool autohint,
                                           bool removeOverlap, const QString& format,
                                           const std::optional<QStringList>& containers, const QUrl& toURL,
                                           platform::Error* error,
                                           std::shared_ptr<VQExportBatchDelegate> delegate) {
  delegate_ = std::move(delegate);
  destinationURL_ = toURL;

  QSet<QString> keys;
  for (VQInstance* instance : instances) {
    if (!instance || !instance->exports()) continue;
    const QString key = exportKey(instance, instanceFormat(instance, format));
    if (keys.contains(key)) {
      failBatchStart(error, instanceError(26355,
                                          tr("There are two instances that will have the same file name and would "
                                             "overwrite each other.") + QStringLiteral(" (%1)").arg(key),
                                          tr("Please check the instance settings.")));
      return false;
    }
    keys.insert(key);
  }

  queue_ = std::make_unique<QThreadPool>();
  queue_->setMaxThreadCount(QThread::idealThreadCount());
  time_ = QDateTime::currentDateTimeUtc();
  instanceExportCount_ = 0;

  auto batch = std::make_shared<Batch>();
  batch_ = batch;
  batch->owner = weak_from_this().lock();
  std::weak_ptr<MorvaneFileFormatOTF> weakSelf = weak_from_this();
  std::weak_ptr<int> alive = alive_;
  auto batchDelegate = delegate_;
  batch->finish = [this, alive, batchDelegate] {
    if (!alive.expired()) finishExport(batchDelegate);
  };

  const QString tempPath = temporaryFolder() + QLatin1Char('/');
  const VQBatchOperationFactory factory = operationFactory();
  for (VQInstance* instance : instances) {
    if (!instance || !instance->exports()) continue;
    if (instance->instanceInterpolations().isEmpty()) {
      // Operations already queued run on and report; the batch ends without a final report.
      std::unique_lock<QMutex> lock(batch->mutex);
      batch->startFailed = true;
      batch->settle(queue_.get(), lock, batch);
      if (lock.owns_lock()) lock.unlock();
      failBatchStart(error, instanceError(26354, tr("The instance is not defined correctly."),
                                          tr("Please check the master and instance settings.")));
      return false;
    }
    VQBatchExportRequest request;
    request.font = font_;
    request.instance = instance;
    request.format = instanceFormat(instance, format);
    request.containers = containers;
    const QVariant instanceAutohint = instance->customValueForKey(QStringLiteral("Autohint"));
    request.autohint = instanceAutohint.isValid() ? instance->customBoolValueForKey(QStringLiteral("Autohint")) : autohint;
    request.removeOverlap = removeOverlap;
    request.tempPath = tempPath;
    request.installFontURL = toURL;
    request.delegate = weakSelf;
    std::shared_ptr<VQBatchExportOperation> operation = factory ? factory(request) : nullptr;
    if (!operation) continue;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
      QMutexLocker locker(&batch->mutex);
      batch->operations.push_back(operation);
      batch->cancelFlags.push_back(cancelled);
      ++batch->pending;
    }
    QThreadPool* pool = queue_.get();
    pool->start([batch, operation, cancelled, pool] {
      // A cancelled operation that has not started yet does not run.
      if (!cancelled->load()) operation->main();
      std::unique_lock<QMutex> lock(batch->mutex);
      --batch->pending;
      batch->settle(pool, lock, batch);
    });
    ++instanceExportCount_;
  }

  if (instanceExportCount_ == 0) {
    std::unique_lock<QMutex> lock(batch->mutex);
    batch->startFailed = true;
    batch->settle(queue_.get(), lock, batch);
    if (lock.owns_lock()) lock.unlock();
    platform::setError(error, platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneDomain), 12,
                                                               tr("There is no active instance."),
                                                               tr("Please add an instance or set at least one as active.")));
    hideProgress();
    return false;
  }
  std::unique_lock<QMutex> lock(batch->mutex);
  batch->finishQueued = true;
  batch->settle(queue_.get(), lock, batch);
  return true;
}

// --- Results ------------------------------------------------------------------------------------

void MorvaneFileFormatOTF::updateProgressWindow(const QString& text) {
  if (progressWindow_) progressWindow_->setMessage(text);
}

void MorvaneFileFormatOTF::collectResults(const platform::Error& error) {
  {
    QMutexLocker locker(&lock_);
    if (resultCancled_ || !time_.isValid()) return;
  }
  // A warning lets the other operations go on; the batch still ends without a report.
  if (error.domain() != QLatin1String(platform::kMorvaneWarningDomain)) cancelExport();
  {
    QMutexLocker locker(&lock_);
    resultCancled_ = true;
  }
  showError(error);
}

void MorvaneFileFormatOTF::collectResults(const QString& text) {
  QMutexLocker locker(&lock_);
  if (resultCancled_ || !time_.isValid()) return;
  if (text.isEmpty()) return;
  const QString line = text.trimmed() + QLatin1Char('\n');
  // Each distinct message stands once, at the place of its latest report.
  result_.remove(line);
  result_.append(line);
}

bool MorvaneFileFormatOTF::isResultCancled() const {
  QMutexLocker locker(&lock_);
  return resultCancled_;
}

QString MorvaneFileFormatOTF::result() const {
  QMutexLocker locker(&lock_);
  return resultCancled_ ? QString::fromLatin1(kCancled) : result_;
}

void MorvaneFileFormatOTF::finishExport(std::shared_ptr<VQExportBatchDelegate> delegate) {
  std::weak_ptr<int> alive = alive_;
  performOnMainThread(alive, [this, delegate] { finishExportMainThread(delegate); });
}

void MorvaneFileFormatOTF::finishExportMainThread(std::shared_ptr<VQExportBatchDelegate> delegate) {
  // Keep ourselves alive through this call: dropping the batch may drop the last reference.
  auto keep = batch_ ? batch_->owner : nullptr;
  if (batch_) batch_->owner.reset();
  batch_.reset();
  queue_.reset();
  hideProgress();

  bool cancled;
  QString text;
  {
    QMutexLocker locker(&lock_);
    cancled = resultCancled_;
    text = result_;
  }
  if (!cancled) {
    if (text.size() > 1) {
      if (text.size() >= 1201) text = text.left(1200) + tr(" ... \n[removed some results]");
      if (delegate && delegate->respondsToSelector("finishExport:"))
        delegate->finishExport(text);
      else
        services().showResultAlert(tr("Export Result"), text);
    } else {
      QString family;
      try {
        if (font_) family = font_->familyName();
      } catch (...) {
      }
      services().deliverNotification(tr("Export Finished"),
                                     tr("The font %1 was exported successfully.").arg(family),
                                     {{QStringLiteral("destinationPath"), destinationURL_.toLocalFile()}});
      if (delegate && delegate->respondsToSelector("finishExport:")) delegate->finishExport(text);
    }
  }
  time_ = QDateTime();
}

void MorvaneFileFormatOTF::cancelExport() {
  time_ = QDateTime();
  hideProgress();
  if (batch_) {
    // The finishing step is cancelled with the rest: a cancelled batch reports nothing.
    std::vector<std::shared_ptr<VQBatchExportOperation>> operations;
    {
      std::unique_lock<QMutex> lock(batch_->mutex);
      batch_->cancelled = true;
      for (auto& c : batch_->cancelFlags) c->store(true);
      operations = batch_->operations;
      batch_->settle(queue_.get(), lock, batch_);
    }
    for (auto& operation : operations) operation->cancel();
  }
  if (delegate_ && delegate_->respondsToSelector("cancelExport")) delegate_->cancelExport();
}

// --- Progress -----------------------------------------------------------------------------------

void MorvaneFileFormatOTF::showProgress() {
  if (!progressWindow_) progressWindow_ = new VQProgressWindow;
  progressWindow_->setTitle(tr("Exporting Font"));
  progressWindow_->setMessage(tr("Exporting Fonts"));
  std::weak_ptr<int> alive = alive_;
  progressWindow_->setCancelAction([this, alive] {
    if (!alive.expired()) cancelExport();
  });
  progressWindow_->setShowsCancelButton(true);
  progressWindow_->beginSheetForWindow(windowForFont());
}

void MorvaneFileFormatOTF::hideProgress() {
  auto hide = [this] {
    if (timer_) timer_->stop();
    if (progressWindow_) {
      progressWindow_->endSheet();
      progressWindow_->deleteLater();
      progressWindow_ = nullptr;
    }
  };
  QObject* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread())
    hide();
  else
    QMetaObject::invokeMethod(app, hide, Qt::BlockingQueuedConnection);
}

// --- Errors and recovery ------------------------------------------------------------------------

platform::Document* MorvaneFileFormatOTF::documentOfFont(const VQFont* font) {
  // The document sets itself as the font's parent; documents are platform documents first.
  return font ? static_cast<platform::Document*>(font->parent()) : nullptr;
}

QWidget* MorvaneFileFormatOTF::windowForFont() const {
  platform::Document* document = documentOfFont(font_.get());
  return document ? document->windowForSheet() : nullptr;
}

void MorvaneFileFormatOTF::showError(const platform::Error& error) {
  services().presentError(documentOfFont(font_.get()), error);
}

namespace {
platform::Window* windowOfFont(const VQFont* font) {
  platform::Document* document = MorvaneFileFormatOTF::documentOfFont(font);
  return document ? qobject_cast<platform::Window*>(document->windowForSheet()) : nullptr;
}

VQWindowControllerProtocol* windowControllerOfFont(const VQFont* font) {
  platform::Window* window = windowOfFont(font);
  return window ? dynamic_cast<VQWindowControllerProtocol*>(window->windowController()) : nullptr;
}
}  // namespace

bool MorvaneFileFormatOTF::attemptRecoveryFromError(const platform::Error& error, int optionIndex) {
  const QVariantMap& info = error.userInfo();
  switch (error.code()) {
    case 11:
      if (optionIndex == 1) {
        const QString folder = VADuvivoVeze::applicationSupportFolder() + QStringLiteral("/Temp/");
        if (QFileInfo(folder).isDir()) services().revealInFileBrowser(folder);
      }
      break;
    case 527:
      if (optionIndex == 1) {
        services().setTempData(true, QStringLiteral("VQIgnoreInstructionErrorsExport"));
      } else if (optionIndex == 2) {
        const QStringList names = info.value(QStringLiteral("VQInstructionErrorGlyphNames")).toStringList();
        if (!names.isEmpty())
          if (auto* controller = windowControllerOfFont(font_.get()))
            controller->addTabWithString(QLatin1Char('/') + names.join(QLatin1Char('/')));
      }
      break;
    case 3001:
      if (optionIndex == 0 && font_) {
        font_->setCustomParameter(true, QStringLiteral("Disable Subroutines"));
        if (auto* controller = windowControllerOfFont(font_.get())) controller->showFontInfoWindowWithTabSelected(0);
      }
      break;
    case 3002:
      if (optionIndex == 0)
        if (auto* controller = windowControllerOfFont(font_.get()))
          controller->addTabWithString(QLatin1Char('/') + info.value(QStringLiteral("GlyphError")).toString());
      break;
    case 9063:
      // The font tab and its glyph selection are reached through the window's actions.
      if (optionIndex == 1)
        if (platform::Window* window = windowOfFont(font_.get())) {
          window->tryToPerform("showTabAtIndex:", std::any(qint64(0)));
          const QString name = info.value(QStringLiteral("GlyphError")).toString();
          if (font_ && !name.isEmpty() && font_->glyphForName(name))
            window->tryToPerform("selectGlyph:", std::any(name));
        }
      break;
    default:
      break;
  }
  return true;
}

// --- Settings pane ------------------------------------------------------------------------------

void MorvaneFileFormatOTF::openDoc() {
  auto& defaults = platform::UserDefaults::standard();
  QString start = defaults.stringForKey(kExportPathKey);
  if (!QFileInfo::exists(start)) start = QDir::homePath() + QStringLiteral("/Documents");
  const auto chosen = services().chooseFolder(start, QString(), QString(),
                                              settingsView_ ? settingsView_->window() : nullptr);
  if (!chosen) return;
  if (chosen->size() > 1) {
    defaults.setObject(*chosen, kExportPathKey);
  } else {
    showError(platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneDomain), 1,
                                               tr("Please select a valid folder.")));
  }
}

// --- Temporary font -----------------------------------------------------------------------------

bool MorvaneFileFormatOTF::exportTempFont(const std::shared_ptr<VQFont>& font, platform::Error* error) {
  if (!font) return false;
  VQExportTempOperation operation(font);
  // The folder name comes from the family name: only its ASCII form may become a path component.
  const QString folder = temporaryFolder() + QStringLiteral("/TEMP_") + encodeForASCII(font->familyName() + QStringLiteral("-temp"));
  QSaveFile file(folder + QStringLiteral("/FontMenuNameDB"));
  if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
      file.write(operation.fontMenuNameDB().toLatin1()) < 0 || !file.commit())
    return platform::setError(error, platform::kCocoaErrorDomain, 513,
                              QCoreApplication::translate("Export", "The file \u201CFontMenuNameDB\u201D could not be written: %1")
                                  .arg(file.errorString()));
  return true;
}

// --- Temporary folder ---------------------------------------------------------------------------

QString MorvaneFileFormatOTF::temporaryFolder() {
  return VADuvivoVeze::applicationSupportFolder() + QStringLiteral("/Temp");
}

void MorvaneFileFormatOTF::cleanTemporaryFolder(const QString& applicationSupportFolder, const QDateTime& now) {
  if (applicationSupportFolder.size() < 11) return;
  QDir temp(applicationSupportFolder + QStringLiteral("/Temp"));
  if (!temp.exists()) return;
  const QDateTime limit = now.addSecs(-kTempMaxAgeSeconds);
  const QFileInfoList entries = temp.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  for (const QFileInfo& entry : entries) {
    // The time the entry's attributes last changed; writing its content changes it too.
    const QDateTime changed = entry.metadataChangeTime();
    if (!changed.isValid() || changed >= limit) continue;
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(entry.absoluteFilePath());
  }
}

// --- Seams --------------------------------------------------------------------------------------

VQBatchOperationFactory MorvaneFileFormatOTF::setOperationFactory(VQBatchOperationFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  VQBatchOperationFactory previous = factorySlot();
  factorySlot() = std::move(factory);
  return previous;
}

VQBatchOperationFactory MorvaneFileFormatOTF::operationFactory() {
  std::lock_guard<std::mutex> lock(factoryMutex());
  if (!factorySlot()) factorySlot() = makeDefaultBatchOperationFactory();
  return factorySlot();
}

MorvaneFileFormatOTF::Services& MorvaneFileFormatOTF::services() {
  static Services s = [] {
    Services d;
    d.chooseFolder = [](const QString& start, const QString& title, const QString& prompt,
                        QWidget* window) -> std::optional<QString> {
      QFileDialog panel(window, title, start);
      panel.setFileMode(QFileDialog::Directory);
      panel.setOption(QFileDialog::ShowDirsOnly, true);
      if (!prompt.isEmpty()) panel.setLabelText(QFileDialog::Accept, prompt);
      if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
      return panel.selectedFiles().first();
    };
    d.showResultAlert = [](const QString& title, const QString& text) {
      platform::Alert alert;
      alert.setMessageText(title);
      alert.setInformativeText(text);
      alert.addButtonWithTitle(QStringLiteral("OK"));
      alert.runModal();
    };
    d.deliverNotification = [](const QString& title, const QString& text, const QVariantMap&) {
      platform::log(QStringLiteral("%1: %2").arg(title, text));
    };
    d.revealInFileBrowser = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    d.setTempData = [](const QVariant& value, const QString& key) {
      if (auto* app = platform::Application::shared())
        if (auto* delegate = app->delegate())
          delegate->tryToPerform("setTempData:forKey:", std::any(std::pair<QVariant, QString>(value, key)));
    };
    d.presentError = [](platform::Document* document, const platform::Error& error) {
      if (document) {
        document->presentError(error);
      } else if (auto* app = platform::Application::shared()) {
        app->presentError(error);
      } else {
        platform::log(error.toString());
      }
    };
    return d;
  }();
  return s;
}

MORVANE_REGISTER_CLASS(MorvaneFileFormatOTF);
