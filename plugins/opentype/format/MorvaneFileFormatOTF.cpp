#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "plugins/exportkit/VQExportFlow.h"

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

MorvaneFileFormatOTF::MorvaneFileFormatOTF() {
  static std::once_flag cleaned;
  std::call_once(cleaned, [] {
    cleanTemporaryFolder(VADuvivoVeze::applicationSupportFolder(), QDateTime::currentDateTimeUtc());
  });
  platform::UserDefaults::standard().registerDefaults(registeredDefaults());
  toolbarIcon_ = VQBundleIcon(QStringLiteral("MorvaneFileFormatOTF"), QStringLiteral("otf"));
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
  const auto folder = VQChooseExportFolder({kExportPathKey, kUseExportPathKey, kExportPathManualKey}, windowForFont());
  if (!folder) return true;  // a cancelled choice exports nothing and is no failure
  return exportToURL(QUrl::fromLocalFile(*folder), error);
}

// Saving a document in this format is not offered; the error slot stays untouched.
bool MorvaneFileFormatOTF::writeFont(VQFont*, const QUrl&, platform::Error*) { return false; }

QWidget* MorvaneFileFormatOTF::progressWindow() { return progressWindow_; }

QWidget* MorvaneFileFormatOTF::exportSettingsView() {
  VQForgetShortExportFolder(kExportPathKey);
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
    result_.clear();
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

  std::weak_ptr<MorvaneFileFormatOTF> weakSelf = weak_from_this();
  std::weak_ptr<int> alive = alive_;
  auto batchDelegate = delegate_;
  auto batch = std::make_shared<VQExportBatch>(queue_.get(), [this, alive, batchDelegate] {
    if (!alive.expired()) finishExport(batchDelegate);
  }, weak_from_this().lock());
  batch_ = batch;

  const QString tempPath = temporaryFolder() + QLatin1Char('/');
  const VQBatchOperationFactory factory = operationFactory();
  for (VQInstance* instance : instances) {
    if (!instance || !instance->exports()) continue;
    if (instance->instanceInterpolations().isEmpty()) {
      // Operations already queued run on and report; the batch ends without a final report.
      batch->failStart();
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
    batch->start([operation] { operation->main(); }, [operation] { operation->cancel(); });
    ++instanceExportCount_;
  }

  if (instanceExportCount_ == 0) {
    batch->failStart();
    platform::setError(error, platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneDomain), 12,
                                                               tr("There is no active instance."),
                                                               tr("Please add an instance or set at least one as active.")));
    hideProgress();
    return false;
  }
  batch->finishQueuing();
  return true;
}

// --- Results ------------------------------------------------------------------------------------

void MorvaneFileFormatOTF::updateProgressWindow(const QString& text) {
  if (progressWindow_) progressWindow_->setMessage(text);
}

void MorvaneFileFormatOTF::collectResults(const platform::Error& error) {
  if (result_.isCancled() || !time_.isValid()) return;
  // A warning lets the other operations go on; the batch still ends without a report.
  if (error.domain() != QLatin1String(platform::kMorvaneWarningDomain)) cancelExport();
  result_.markCancled();
  showError(error);
}

void MorvaneFileFormatOTF::collectResults(const QString& text) {
  if (!time_.isValid()) return;
  result_.collect(text);
}

bool MorvaneFileFormatOTF::isResultCancled() const { return result_.isCancled(); }

QString MorvaneFileFormatOTF::result() const {
  return result_.isCancled() ? QString::fromLatin1(kCancled) : result_.text();
}

void MorvaneFileFormatOTF::finishExport(std::shared_ptr<VQExportBatchDelegate> delegate) {
  std::weak_ptr<int> alive = alive_;
  VQPerformOnMainThread(alive, [this, delegate] { finishExportMainThread(delegate); });
}

void MorvaneFileFormatOTF::finishExportMainThread(std::shared_ptr<VQExportBatchDelegate> delegate) {
  // Keep ourselves alive through this call: dropping the batch may drop the last reference.
  auto keep = batch_ ? batch_->takeOwner() : nullptr;
  batch_.reset();
  queue_.reset();
  hideProgress();

  const bool cancled = result_.isCancled();
  QString text = result_.text();
  if (!cancled) {
    if (text.size() > 1) {
      text = VQExportResultForAlert(text);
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
  // The finishing step is cancelled with the rest: a cancelled batch reports nothing.
  if (batch_) batch_->cancel();
  if (delegate_ && delegate_->respondsToSelector("cancelExport")) delegate_->cancelExport();
}

// --- Progress -----------------------------------------------------------------------------------

void MorvaneFileFormatOTF::showProgress() {
  std::weak_ptr<int> alive = alive_;
  VQShowExportProgress(progressWindow_, windowForFont(), [this, alive] {
    if (!alive.expired()) cancelExport();
  });
}

void MorvaneFileFormatOTF::hideProgress() {
  if (timer_) {
    QObject* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
      timer_->stop();
    else
      QMetaObject::invokeMethod(timer_.get(), &QTimer::stop, Qt::BlockingQueuedConnection);
  }
  VQHideExportProgress(progressWindow_);
}

// --- Errors and recovery ------------------------------------------------------------------------

platform::Document* MorvaneFileFormatOTF::documentOfFont(const VQFont* font) { return VQDocumentOfFont(font); }

QWidget* MorvaneFileFormatOTF::windowForFont() const { return VQWindowForFont(font_.get()); }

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
  VQChooseDefaultExportFolder(kExportPathKey, settingsView_ ? settingsView_->window() : nullptr,
                              [this](const platform::Error& e) { showError(e); });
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

MorvaneFileFormatOTF::Services& MorvaneFileFormatOTF::services() { return VQExportServices::shared(); }

MORVANE_REGISTER_CLASS(MorvaneFileFormatOTF);
