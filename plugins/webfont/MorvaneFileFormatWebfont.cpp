#include "plugins/webfont/MorvaneFileFormatWebfont.h"
#include "plugins/exportkit/VQExportFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <mutex>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Document.h"
#include "platform/InstallLayout.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {

const QString kFormatIndexKey = QStringLiteral("WebfontPluginExportFormatIndex");
const QString kSaveAsWOFFKey = QStringLiteral("WebfontPluginSaveAsWOFF");
const QString kSaveAsWOFF2Key = QStringLiteral("WebfontPluginSaveAsWOFF2");
const QString kSaveAsEOTKey = QStringLiteral("WebfontPluginSaveAsEOT");
const QString kAutohintKey = QStringLiteral("WebfontPluginAutohint");
const QString kExportPathKey = QStringLiteral("WebfontPluginExportPath");
const QString kUseExportPathKey = QStringLiteral("WebfontPluginUseExportPath");
const QString kExportPathManualKey = QStringLiteral("WebfontPluginExportPathManual");

QString tr(const char* text) { return QCoreApplication::translate("MorvaneFileFormatWebfont", text); }

using VQWebfontOperationDelegate = VQForwardingExportDelegate<MorvaneFileFormatWebfont>;

QMutex toolsFolderLock;
QString toolsFolderOverride;

}  // namespace

MorvaneFileFormatWebfont::MorvaneFileFormatWebfont() {
  platform::UserDefaults::standard().registerDefaults(registeredDefaults());
}

QIcon MorvaneFileFormatWebfont::toolbarIcon() const {
  if (toolbarIcon_.isNull()) toolbarIcon_ = VQBundleIcon(QStringLiteral("MorvaneFileFormatWebfont"), QStringLiteral("woff"));
  return toolbarIcon_;
}

MorvaneFileFormatWebfont::~MorvaneFileFormatWebfont() {
  if (progressWindow_) progressWindow_->deleteLater();
  if (settingsView_ && !settingsView_->parent()) settingsView_->deleteLater();
}

bool MorvaneFileFormatWebfont::respondsToSelector(std::string_view selector) const {
  return selector == "cancelExport";
}

QVariantMap MorvaneFileFormatWebfont::registeredDefaults() {
  return {
      {kFormatIndexKey, 1},
      {kSaveAsWOFFKey, true},
      {kAutohintKey, true},
      {kExportPathKey, QDir::homePath() + QStringLiteral("/Documents")},
  };
}

QString MorvaneFileFormatWebfont::title() const { return tr("Webfont"); }
QString MorvaneFileFormatWebfont::toolbarTitle() const { return tr("Webfont"); }
QWidget* MorvaneFileFormatWebfont::progressWindow() { return progressWindow_; }

std::shared_ptr<VQFont> MorvaneFileFormatWebfont::fontFromURL(const QUrl&, const QString&, platform::Error* error) {
  platform::setError(error, platform::kMorvaneDomain, 1, tr("Importing of Webfonts is not supported."));
  return nullptr;
}

bool MorvaneFileFormatWebfont::writeFont(VQFont*, const QUrl&, platform::Error*) { return true; }

QWidget* MorvaneFileFormatWebfont::exportSettingsView() {
  VQForgetShortExportFolder(kExportPathKey);
  if (!settingsView_) makeSettingsView();
  return settingsView_;
}

// --- Export -------------------------------------------------------------------------------------

bool MorvaneFileFormatWebfont::writeFont(VQFont* font, platform::Error* error) {
  if (!font) return true;
  if (!font_ || font_.get() != font) font_ = std::shared_ptr<VQFont>(std::shared_ptr<VQFont>{}, font);
  const auto folder = VQChooseExportFolder({kExportPathKey, kUseExportPathKey, kExportPathManualKey}, windowForFont());
  if (!folder) return true;  // a cancelled choice exports nothing and is no failure
  return exportToURL(QUrl::fromLocalFile(*folder), error);
}

bool MorvaneFileFormatWebfont::exportToURL(const QUrl& url, platform::Error* error) {
  if (url.isEmpty()) return true;
  result_.clear();
  if (font_ && font_->countOfInstances() == 0) font_->addInstance(std::make_unique<VQInstance>());

  std::vector<VQInstance*> instances;
  if (font_)
    for (const auto& instance : font_->instances())
      if (instance && instance->exports()) instances.push_back(instance.get());
  // Every instance is checked before any is queued: a failure leaves nothing running.
  for (VQInstance* instance : instances)
    if (instance->instanceInterpolations().isEmpty())
      return platform::setError(error, platform::kMorvaneDomain, 11, tr("The instance is not defined correctly."));
  if (instances.empty())
    return platform::setError(error, platform::kMorvaneDomain, 11, tr("There is no active instance."),
                              tr("Please add an instance or set at least one as active."));
  const QString className = QString::fromLatin1(kVQExportInstanceOperationClassName);
  if (!platform::ClassRegistry::shared().hasClass(className))
    return platform::setError(error, platform::kMorvaneDomain, 11,
                              tr("Web fonts cannot be exported: the OpenType plug-in is not loaded."));

  showProgress();
  queue_ = std::make_unique<QThreadPool>();
  queue_->setMaxThreadCount(QThread::idealThreadCount());
  time_ = QDateTime::currentDateTimeUtc();
  instanceExportCount_ = 0;

  std::weak_ptr<int> alive = alive_;
  auto batch = std::make_shared<VQExportBatch>(queue_.get(), [this, alive] {
    if (!alive.expired()) finishExport();
  }, weak_from_this().lock());
  batch_ = batch;
  auto delegate = std::make_shared<VQWebfontOperationDelegate>(weak_from_this());
  auto success = std::make_shared<std::atomic<bool>>(true);

  auto& defaults = platform::UserDefaults::standard();
  const QString format = defaults.integerForKey(kFormatIndexKey) == 0 ? VQFontFormatOTF : VQFontFormatTTF;
  const QString tempFolder = VADuvivoVeze::applicationSupportFolder() + QStringLiteral("/Temp");
  QDir().mkpath(tempFolder);
  const bool autohint = defaults.boolForKey(kAutohintKey);
  std::weak_ptr<MorvaneFileFormatWebfont> weakSelf = weak_from_this();

  for (VQInstance* instance : instances) {
    auto operation = platform::ClassRegistry::shared().createAs<VQExportOperation>(className);
    if (!operation) continue;
    operation->initWithFont(font_, instance, format, QVariant());
    operation->setDelegate(delegate);
    operation->setTempPath(tempFolder + QLatin1Char('/'));
    operation->setRemoveOverlap(true);
    operation->setAutohint(autohint);
    operation->setInstallFontURL(QUrl::fromLocalFile(tempFolder));
    std::weak_ptr<VQExportOperation> weakOperation = operation;
    operation->setCompletionBlock([weakOperation, success, weakSelf, url, instance] {
      auto op = weakOperation.lock();
      auto self = weakSelf.lock();
      if (!op || !self || op->finalFontPath().isEmpty()) return;
      platform::Error localError;
      if (self->postProcessFont(op->finalFontPath(), url, instance, &localError)) return;
      success->store(false);
      std::weak_ptr<MorvaneFileFormatWebfont> target = self;
      VQPerformOnMainThread(self->alive_, [target, localError] {
        if (auto s = target.lock()) s->collectResults(localError);
      });
    });
    // The operation holds its delegate weakly: the batch keeps it until the export has ended, so
    // that results posted to the main thread still find it.
    batch->start([operation] { operation->main(); }, [operation, delegate] { operation->cancel(); });
    ++instanceExportCount_;
  }
  batch->finishQueuing();
  return success->load();
}

void MorvaneFileFormatWebfont::finishExport() {
  std::weak_ptr<int> alive = alive_;
  VQPerformOnMainThread(alive, [this] { finishExportMainThread(); });
}

void MorvaneFileFormatWebfont::finishExportMainThread() {
  auto keep = batch_ ? batch_->takeOwner() : nullptr;
  batch_.reset();
  queue_.reset();
  hideProgress();
  const double seconds = time_.isValid() ? time_.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 : 0.0;
  const qint64 count = instanceExportCount_;
  platform::log(QString::asprintf("Font export time: %f (%lld * %f)", seconds, static_cast<long long>(count),
                                  count ? seconds / double(count) : 0.0));
  if (!result_.isCancled()) {
    const QString text = result_.text();
    if (text.size() > 1) {
      services().showResultAlert(tr("Export Result"), VQExportResultForAlert(text));
    } else if (seconds > 6) {
      QString family;
      if (font_) family = font_->familyName();
      services().deliverNotification(tr("Export Finished"), tr("The font %1 was exported successfully.").arg(family),
                                     {});
    }
  }
  time_ = QDateTime();
}

void MorvaneFileFormatWebfont::cancelExport() {
  time_ = QDateTime();
  // The final step is cancelled with the rest: a cancelled export reports nothing.
  if (batch_) batch_->cancel();
  hideProgress();
}

void MorvaneFileFormatWebfont::collectResults(const platform::Error& error) {
  // A warning is one more line of the report; an error ends the export.
  if (error.domain() == QLatin1String(platform::kMorvaneWarningDomain)) {
    result_.collect(error.localizedDescription());
    return;
  }
  if (result_.isCancled()) return;
  cancelExport();
  result_.markCancled();
  showError(error);
}

void MorvaneFileFormatWebfont::collectResults(const QString& text) { result_.collect(text); }

QString MorvaneFileFormatWebfont::result() const {
  return result_.isCancled() ? QString::fromLatin1(kCancled) : result_.text();
}

void MorvaneFileFormatWebfont::updateProgressWindow(const QString& text) {
  if (progressWindow_) progressWindow_->setMessage(text);
}

platform::Document* MorvaneFileFormatWebfont::documentOfFont(const VQFont* font) { return VQDocumentOfFont(font); }

QWidget* MorvaneFileFormatWebfont::windowForFont() const { return VQWindowForFont(font_.get()); }

void MorvaneFileFormatWebfont::showError(const platform::Error& error) {
  services().presentError(documentOfFont(font_.get()), error);
}

void MorvaneFileFormatWebfont::showProgress() {
  std::weak_ptr<int> alive = alive_;
  VQShowExportProgress(progressWindow_, windowForFont(), [this, alive] {
    if (!alive.expired()) cancelExport();
  });
}

void MorvaneFileFormatWebfont::hideProgress() { VQHideExportProgress(progressWindow_); }

void MorvaneFileFormatWebfont::openDoc() {
  VQChooseDefaultExportFolder(kExportPathKey, settingsView_ ? settingsView_->window() : nullptr,
                              [this](const platform::Error& e) { showError(e); });
}

// --- Tools --------------------------------------------------------------------------------------

void MorvaneFileFormatWebfont::setToolsFolder(const QString& folder) {
  QMutexLocker locker(&toolsFolderLock);
  toolsFolderOverride = folder;
}

QString MorvaneFileFormatWebfont::pathForTool(const QString& name) {
  // Only the fixed names of our own shims: never a path that a document or a setting chose.
  if (name != QLatin1String("sfnt2woff") && name != QLatin1String("woff2_compress")) return {};
  QString folder;
  {
    QMutexLocker locker(&toolsFolderLock);
    folder = toolsFolderOverride;
  }
  QString path;
  if (folder.isEmpty()) {
    if (auto bundle = platform::Bundle::bundleForClass(QStringLiteral("MorvaneFileFormatWebfont")))
      path = bundle->pathForResource(name);
    if (path.isEmpty()) folder = platform::InstallLayout::running().resourceFolder + QStringLiteral("/tools");
  }
  if (path.isEmpty() && !folder.isEmpty()) path = QDir(folder).absoluteFilePath(name);
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

MORVANE_REGISTER_CLASS(MorvaneFileFormatWebfont);
