#include "plugins/opentype/export/VQExportInstanceOperation.h"

#include <QCoreApplication>
#include <QMutex>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include "core/VQCallbackHandler.h"
#include "core/filters/VQFilterCalls.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/plugin/MorvaneFilter.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "plugins/opentype/export/VQOutlinePreparation.h"
#include "plugins/opentype/export/VQCIDSources.h"
#include "plugins/opentype/truetype/VQTrueTypeOutline.h"
#include "plugins/opentype/features/VQFeatureFileWriter.h"
#include "platform/Document.h"
#include "plugins/opentype/features/VQGlyphOrderFile.h"
#include "plugins/opentype/features/VQGlyphOrderReordering.h"
#include "plugins/opentype/features/VQNameValidation.h"
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQFontMenuNameDB.h"
#include "plugins/opentype/t1source/VQT1SourceWriter.h"

namespace {

// Runs a block on the main thread without waiting; directly when there is no event loop to
// deliver it (a command-line embedder).
void performOnMainThread(std::function<void()> block) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    block();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

QMutex resourcesLock;
QString resourcesFolderPath;

// The caches stay with the document's instance, so the next export of it reuses them.
std::shared_ptr<morvane::opentype::VQInstanceTempData> instanceCaches(VQInstance* instance) {
  if (!instance) return nullptr;
  return instance->tempDataObject<morvane::opentype::VQInstanceTempData>(
      QStringLiteral("VQGenerateOTFCaches"), [] { return std::make_shared<morvane::opentype::VQInstanceTempData>(); });
}

}  // namespace

VQExportInstanceOperation::VQExportInstanceOperation() : autohintSession_(std::make_unique<VQAutohintSession>()) {
  setAutoDelete(false);
  notdefLayer();
}

VQExportInstanceOperation::VQExportInstanceOperation(std::shared_ptr<VQFont> font, VQInstance* instance,
                                                     const QString& outlineFormat, const QVariant& containers)
    : autohintSession_(std::make_unique<VQAutohintSession>()) {
  setAutoDelete(false);
  initWithFont(std::move(font), instance, outlineFormat, containers);
}

void VQExportInstanceOperation::initWithFont(std::shared_ptr<VQFont> font, VQInstance* instance,
                                             const QString& outlineFormat, const QVariant& containers) {
  font_ = font;
  parentFont_ = font;
  instance_ = instance;
  fontMaster_ = font ? font->fontMasterAtIndex(0) : nullptr;
  writeInstructions_ = true;
  useSubroutines_ = true;
  if (font && font->customParameterForKey(QStringLiteral("Disable Subroutines")))
    useSubroutines_ = !font->customBoolValueForKey(QStringLiteral("Disable Subroutines"));
  if (instance && instance->customParameterForKey(QStringLiteral("Disable Subroutines")))
    useSubroutines_ = !instance->customBoolValueForKey(QStringLiteral("Disable Subroutines"));
  useProductionNames_ = true;
  if (font && font->customParameterForKey(QStringLiteral("Don't use Production Names")))
    useProductionNames_ = !font->customBoolValueForKey(QStringLiteral("Don't use Production Names"));
  if (instance && instance->customParameterForKey(QStringLiteral("Don't use Production Names")))
    useProductionNames_ = !instance->customBoolValueForKey(QStringLiteral("Don't use Production Names"));
  notdefLayer();
  setFormat(outlineFormat);
  containerFormats_ = containers;
}

VQExportInstanceOperation::VQExportInstanceOperation(std::shared_ptr<VQFont> font, VQInstance* instance, int format)
    : VQExportInstanceOperation(std::move(font), instance, format != 0 ? VQFontFormatTTF : VQFontFormatOTF) {}

VQExportInstanceOperation::~VQExportInstanceOperation() = default;

void VQExportInstanceOperation::setFont(std::shared_ptr<VQFont> font) {
  font_ = std::move(font);
  if (!font_) return;
  if (font_->customParameterForKey(QStringLiteral("Disable Subroutines")))
    useSubroutines_ = !font_->customBoolValueForKey(QStringLiteral("Disable Subroutines"));
  if (font_->customParameterForKey(QStringLiteral("Don't use Production Names")))
    useProductionNames_ = !font_->customBoolValueForKey(QStringLiteral("Don't use Production Names"));
  fontMaster_ = font_->fontMasterAtIndex(0);
}

void VQExportInstanceOperation::setInstance(VQInstance* instance) {
  instance_ = instance;
  if (!instance) return;
  if (instance->customParameterForKey(QStringLiteral("Disable Subroutines")))
    useSubroutines_ = !instance->customBoolValueForKey(QStringLiteral("Disable Subroutines"));
  if (instance->customParameterForKey(QStringLiteral("Don't use Production Names")))
    useProductionNames_ = !instance->customBoolValueForKey(QStringLiteral("Don't use Production Names"));
}

void VQExportInstanceOperation::setFormat(const QString& format) {
  format_ = format;
  saveTTF_ = (format == VQFontFormatTTF);
}

void VQExportInstanceOperation::setCompletionBlock(std::function<void()> block) { completionBlock_ = std::move(block); }

void VQExportInstanceOperation::setResourcesFolder(const QString& folder) {
  QMutexLocker l(&resourcesLock);
  resourcesFolderPath = folder;
}

QString VQExportInstanceOperation::resourcesFolder() {
  {
    QMutexLocker l(&resourcesLock);
    if (!resourcesFolderPath.isEmpty()) return resourcesFolderPath;
  }
  // Loaded from the plug-in bundle: its resources lie beside the library.
  const QString bundle =
      platform::ClassRegistry::shared().classNamed(QStringLiteral("VQExportInstanceOperation")).bundlePath;
  return bundle.isEmpty() ? QString() : QDir(bundle).filePath(QStringLiteral("Contents/Resources"));
}

const VQLayer* VQExportInstanceOperation::notdefLayer() {
  const QString folder = resourcesFolder();
  if (folder.isEmpty()) return nullptr;
  return morvane::features::defaultNotdefLayer(QDir(folder).filePath(QStringLiteral("notDef.plist")));
}

// ---------------------------------------------------------------------------------------------
// Custom values

QVariant VQExportInstanceOperation::customValueForKeys(const QStringList& keys,
                                                       const std::vector<const VQCustomParameterList*>& objects) {
  for (const QString& key : keys)
    for (const VQCustomParameterList* o : objects) {
      if (!o) continue;
      QVariant v = o->customValueForKey(key);
      if (v.isValid() && !v.isNull()) return v;
    }
  return {};
}

QVariant VQExportInstanceOperation::customValueForKeys(const QStringList& keys) const {
  return customValueForKeys(keys, {instance_, fontMaster_});
}

QString VQExportInstanceOperation::tempFolder() const {
  return instance_ ? encodeForASCII(VQInstanceFontName(*instance_)) : QStringLiteral("Untitled");
}

// ---------------------------------------------------------------------------------------------
// Results

void VQExportInstanceOperation::reportResults(const std::variant<std::monostate, platform::Error, QString>& result) {
  std::shared_ptr<VQExportOperationDelegate> d = delegate_.lock();
  if (d && d->respondsToSelector("collectResults:")) {
    if (std::holds_alternative<std::monostate>(result)) return;
    std::variant<platform::Error, QString> value;
    if (const auto* e = std::get_if<platform::Error>(&result))
      value = *e;
    else
      value = std::get<QString>(result);
    if (onMainThread()) {
      d->collectResults(value);
    } else {
      std::weak_ptr<VQExportOperationDelegate> weak = delegate_;
      performOnMainThread([weak, value] {
        if (auto dd = weak.lock()) dd->collectResults(value);
      });
    }
    return;
  }
  QString text;
  if (const auto* e = std::get_if<platform::Error>(&result))
    text = e->localizedFailureReason().isEmpty() ? e->toString() : e->localizedFailureReason();
  else if (const auto* s = std::get_if<QString>(&result))
    text = *s;
  else
    text = QStringLiteral("(null)");
  platform::log(QStringLiteral("Export Result: %1").arg(text));
}

// ---------------------------------------------------------------------------------------------
// Running

void VQExportInstanceOperation::cancel() {
  cancelled_.store(true);
  // The runner polls the flag and terminates its child: QProcess belongs to the thread that
  // started it, so it is never touched from here. The autohinter is killed at once.
  autohintSession_->cancel();
}

void VQExportInstanceOperation::finish() {
  autohintSession_->stop();
  finished_.store(true);
  if (completionBlock_) completionBlock_();
}

void VQExportInstanceOperation::main() {
  std::weak_ptr<VQExportOperationDelegate> weak = delegate_;
  if (auto d = delegate_.lock(); d && d->respondsToSelector("updateProgressWindow:") && instance_ && parentFont_) {
    QString family = instance_->customValueForKey(QStringLiteral("familyName")).toString();
    if (family.isEmpty()) family = parentFont_->familyName();
    const QString text = QStringLiteral("%1:\n%2 %3").arg(QCoreApplication::translate("Export", "Export"), family,
                                                          instance_->name());
    performOnMainThread([weak, text] {
      if (auto dd = weak.lock()) dd->updateProgressWindow(text);
    });
  }
  if (isCancelled() || !parentFont_ || !instance_) return finish();

  platform::Error error;
  std::unique_ptr<VQFont> generated;
  {
    // Interpolations of one font run one at a time; the rest of the export runs in parallel.
    VQUndoManager* undo = parentFont_->undoManager();
    std::lock_guard<std::recursive_mutex> lock(undo->lock());
    const bool wasEnabled = undo->isUndoRegistrationEnabled();
    if (wasEnabled) undo->disableUndoRegistration();
    generated = parentFont_->generateInstance(instance_, &error);
    if (wasEnabled) undo->enableUndoRegistration();
  }
  if (!generated) {
    // A failed interpolation is never silent: without an error of its own it still reports one.
    if (error.isNull())
      error = platform::Error::withDescription(
          platform::kMorvaneDomain, 26354, QCoreApplication::translate("Export", "The instance could not be interpolated."),
          QCoreApplication::translate("Export", "Please check the master and instance settings."));
    reportResults(error);
    return finish();
  }
  // Rounding follows one flag: whole units unless the grid is finer than one unit.
  generated->setGridMain(int(std::min(generated->gridLength(), 1.0)));
  generated->setGridSubDivision(1);
  if (error.domain() == QLatin1String(platform::kMorvaneWarningDomain)) {
    reportResults(error);
    error = platform::Error();
  }
  if (isCancelled()) return finish();
  setFont(std::shared_ptr<VQFont>(std::move(generated)));
  if (!exportFontError(&error)) {
    cancel();
    completionBlock_ = nullptr;
    if (error.isNull()) {
      error = platform::Error::withDescription(
          platform::kCocoaErrorDomain, 11, QCoreApplication::translate("Export", "An unknown error has occurred."),
          QStringLiteral("export"));
    }
    reportResults(error);
    if (auto d = delegate_.lock(); d && d->respondsToSelector("cancelExport")) {
      performOnMainThread([weak] {
        if (auto dd = weak.lock()) dd->cancelExport();
      });
    }
  }
  finish();
}

bool VQExportInstanceOperation::makeFolders(platform::Error* error) {
  if (tempPath_.isEmpty())
    return platform::setError(error, platform::kMorvaneDomain, 1,
                              QCoreApplication::translate("Export", "The export has no temporary folder."));
  if (!QDir().mkpath(tempPath_))
    return platform::setError(
        error, platform::kCocoaErrorDomain, 513,
        QCoreApplication::translate("Export", "The temporary folder \u201C%1\u201D could not be created.").arg(tempPath_));
  // A new folder per export: two instances with one PostScript name, or two exports of the same
  // instance at once, never share compiler sources or output. The compiler folder inside it keeps
  // the instance's name and writes the CFF font to its parent ("../").
  QTemporaryDir dir(QDir(tempPath_).filePath(tempFolder() + QStringLiteral("-XXXXXX")));
  if (!dir.isValid())
    return platform::setError(error, platform::kCocoaErrorDomain, 513,
                              QCoreApplication::translate("Export", "The export folder could not be created: %1")
                                  .arg(dir.errorString()));
  dir.setAutoRemove(false);
  exportFolderPath_ = QDir::cleanPath(dir.path()) + u'/';
  makeOTFFolderPath_ = exportFolderPath_ + tempFolder() + u'/';
  if (!QDir().mkpath(makeOTFFolderPath_))
    return platform::setError(
        error, platform::kCocoaErrorDomain, 513,
        QCoreApplication::translate("Export", "The folder \u201C%1\u201D could not be created.").arg(makeOTFFolderPath_));
  return true;
}

bool VQExportInstanceOperation::exportFontError(platform::Error* errorOut) {
  platform::Error error;
  auto fail = [&]() {
    if (errorOut) *errorOut = error;
    return false;
  };
  // 1, 2: names and folders.
  if (destFileName_.isEmpty() && instance_) destFileName_ = VQInstanceFileName(*instance_, format_);
  if (!makeFolders(&error)) return fail();
  if (isCancelled()) return true;
  // 4: where the compiler writes.
  OTFPathDest_ = saveTTF_ ? makeOTFFolderPath_ + QStringLiteral("font.otf") : exportFolderPath_ + destFileName_;
  // The autohinter starts while the outlines are prepared: its start-up costs no wall time.
  if (autohint_ && !saveTTF_) autohintSession_->warmUp();
  // 5-7: glyph order, outlines, CID data.
  if (!reorderGlyphs(&error)) return fail();
  if (!preprocessOutlinesError(&error)) return isCancelled() || fail();
  if (!prepareInfoPath(makeOTFFolderPath_, &error)) return fail();
  if (isCancelled()) return true;
  // 9: the glyph order file; a report of duplicate Unicode values stays in the slot for step 17.
  if (!writeGOADBToPath(makeOTFFolderPath_ + QStringLiteral("GlyphOrderAndAliasDB"), &error)) return fail();
  if (isCancelled()) return true;
  // 11: the Type 1 source and its conversion.
  {
    platform::Error t1Error;
    const bool written = writeRawFontFileToPath(makeOTFFolderPath_ + QStringLiteral("font.ps"), &t1Error);
    autohintSession_->stop();  // every outline is hinted by now
    if (!written) {
      error = t1Error;
      return fail();
    }
  }
  if (isCancelled()) return true;
  // 13, 14: menu names and features.
  {
    QSaveFile f(makeOTFFolderPath_ + QStringLiteral("FontMenuNameDB"));
    if (!f.open(QIODevice::WriteOnly) || f.write(fontMenuNameDB().toUtf8()) < 0 || !f.commit()) {
      error = platform::Error::withDescription(
          platform::kCocoaErrorDomain, 513,
          QCoreApplication::translate("Export", "The file \u201CFontMenuNameDB\u201D could not be written: %1")
              .arg(f.errorString()));
      return fail();
    }
  }
  if (!writeFeatureToPath(makeOTFFolderPath_ + QStringLiteral("features.fea"), true, &error)) return fail();
  if (isCancelled()) return true;
  // 16, 17: compile, and leave the command that repeats it.
  finalFontPath_.clear();
  QStringList arguments = runMakeOTFError(&error);
  // The sizes the feature writer reckons with leave room for what feature code adds; should the
  // compiler still find a subtable beyond the reach of a 16-bit offset, every generated lookup
  // becomes an extension lookup and the font is compiled once more.
  if (!isCancelled() && !useExtension_ && !error.isNull() &&
      (compilerOutput_.contains(QLatin1String("offset overflow")) ||
       compilerOutput_.contains(QLatin1String("section too large")))) {
    useExtension_ = true;
    error = platform::Error();
    if (!writeFeatureToPath(makeOTFFolderPath_ + QStringLiteral("features.fea"), true, &error)) return fail();
    arguments = runMakeOTFError(&error);
  }
  writeTerminalCommandWithArguments(arguments, &error);
  if (isCancelled()) return true;
  if (!error.isNull()) return fail();
  if (arguments.isEmpty()) return fail();
  // 19-21: tables, installation.
  if (!postProcessFont(&error)) return fail();
  if (finalFontPath_.isEmpty()) finalFontPath_ = OTFPathDest_;
  // Nothing reaches the destination once the export was cancelled.
  if (isCancelled()) return true;
  if (!installFont(&error)) return fail();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Steps

bool VQExportInstanceOperation::reorderGlyphs(platform::Error* error) {
  // Keeping the glyph order is a TrueType matter: the CFF compiler orders by the glyph order file.
  bool keepOrder = font_->customBoolValueForKey(QStringLiteral("TrueType Keep GlyphOrder"));
  if (instance_ && instance_->customParameterForKey(QStringLiteral("TrueType Keep GlyphOrder")))
    keepOrder = instance_->customBoolValueForKey(QStringLiteral("TrueType Keep GlyphOrder"));
  const bool disable = font_->customBoolValueForKey(QStringLiteral("DisableAllAutomaticBehaviour"));
  return morvane::features::reorderNotdefSpace(font_.get(), keepOrder && saveTTF_, disable, notdefLayer(), error);
}

bool VQExportInstanceOperation::preprocessOutlinesError(platform::Error* error) {
  morvane::opentype::VQOutlinePreparation preparation(font_.get(), instance_);
  preparation.autohint = autohint_;
  preparation.removeOverlap = removeOverlap_;
  preparation.saveTTF = saveTTF_;
  preparation.isTrueTypeAlready = isTrueTypeAlready_;
  preparation.prepareComponentsForTrueTypeExport = morvane::truetype::prepareComponentsForTrueTypeExport;
  if (const auto& prepare = VQTableWriters::shared().prepareColrTable)
    preparation.prepareColrTable = [this, prepare](VQFont*, platform::Error* e) { return prepare(*this, e); };
  preparation.isCancelled = [this] { return isCancelled(); };
  preparation.cancel = [this] { cancel(); };
  VQAutohintSession* session = autohintSession_.get();
  preparation.autohintedCharString = [session](const VQLayer* layer, bool doRound, const QString& fontInfo,
                                               VQHintingCache* cache, platform::Error* error) {
    return VQAutohint::autohintedCharString(layer, doRound, fontInfo, cache, error, session);
  };
  if (auto d = delegate_.lock(); d && d->respondsToSelector("attemptRecoveryFromError:optionIndex:"))
    preparation.recoveryAttempter = d;
  const std::shared_ptr<morvane::opentype::VQInstanceTempData> caches = instanceCaches(instance_);
  preparation.tempData = caches.get();
  // Filters named by the instance's parameters, and the objects registered for every export.
  const VQInstance* instance = instance_;
  preparation.applyFilter = [instance](VQFont* f, const QString& key, platform::Error* e) {
    return vq::filters::applyFilter(f, instance, key, e);
  };
  auto callbacks = [](const char* name) {
    std::vector<morvane::opentype::VQFontCallback> out;
    for (const auto& object : VQCallbackHandler::callbacksForType(QString::fromLatin1(name))) {
      auto filter = std::dynamic_pointer_cast<MorvaneFilter>(object);
      if (!filter || !filter->respondsToSelector("processFont:withArguments:")) continue;
      out.push_back({object->className(), [filter](VQFont* f) { filter->processFont(f, {}); }});
    }
    return out;
  };
  preparation.preFilterCallbacks = callbacks(kVQPreFilterCallbackName);
  preparation.filterCallbacks = callbacks(kVQFilterCallbackName);
  return preparation.preprocessOutlines(error);
}

bool VQExportInstanceOperation::prepareInfoPath(const QString& folder, platform::Error* error) {
  name2CID_.clear();
  cidKeyed_ = false;
  cidMap_.reset();
  if (saveTTF_ || !font_) return true;
  const QVariant value = font_->customValueForKey(QStringLiteral("ROS"));
  if (!value.isValid()) return true;
  const auto ros = morvane::opentype::VQROS::parse(value.toString());
  if (!ros) return true;  // not a collection this export knows: the font goes out name-keyed
  auto map = std::make_shared<morvane::opentype::VQCIDMap>();
  if (!map->prepare(*font_, *ros, resourcesFolder(), folder, error)) return false;
  cidMap_ = map;
  const QMap<QString, QString> names = map->map();
  QVariantMap name2CID;
  for (auto it = names.cbegin(); it != names.cend(); ++it) name2CID.insert(it.key(), it.value());
  setName2CID(name2CID);
  return true;
}

QString VQExportInstanceOperation::cidForName(const QString& name) { return cidMap_ ? cidMap_->cidForName(name) : name; }

QString VQExportInstanceOperation::cidFontInfo() const {
  return font_ && instance_ ? morvane::opentype::VQCIDFontInfo(*font_, *instance_) : QString();
}

QString VQExportInstanceOperation::CIDShortRescoureName() const {
  if (!font_) return {};
  const auto ros = morvane::opentype::VQROS::parse(font_->customValueForKey(QStringLiteral("ROS")).toString());
  return ros ? ros->shortName() : QString();
}

QString VQExportInstanceOperation::CIDRescoureName() const {
  if (!font_) return {};
  const auto ros = morvane::opentype::VQROS::parse(font_->customValueForKey(QStringLiteral("ROS")).toString());
  return ros ? ros->fullName() : QString();
}

bool VQExportInstanceOperation::writeGOADBToPath(const QString& path, platform::Error* error) {
  morvane::features::VQGlyphOrderFile writer(font_.get());
  writer.useProductionNames = useProductionNames_ && !font_->disablesNiceNames();
  const std::shared_ptr<VADuvivoVeze> database = VADuvivoVeze::sharedManager();
  writer.productionName = [database](const VQGlyph* g) {
    return morvane::features::VQGlyphOrderFile::productionGlyphNameForGlyph(g, database.get());
  };
  if (cidMap_) writer.cidForName = [this](const QString& name) { return cidForName(name); };
  std::weak_ptr<VQExportOperationDelegate> weak = delegate_;
  writer.validateName = [weak](const VQGlyph* g) -> std::optional<platform::Error> {
    platform::Error e;
    std::shared_ptr<platform::ErrorRecoveryAttempter> attempter;
    if (auto d = weak.lock(); d && d->respondsToSelector("attemptRecoveryFromError:optionIndex:")) attempter = d;
    if (morvane::features::checkValidGlyphName(g->name(), &e, attempter)) return std::nullopt;
    return e;
  };
  platform::Error e;
  const bool ok = writer.writeGOADBToPath(path, &e);
  originalGlyphOrder_ = writer.originalGlyphOrder;
  production2NiceNames_.clear();
  for (auto it = writer.production2NiceNames.cbegin(); it != writer.production2NiceNames.cend(); ++it)
    production2NiceNames_.insert(it.key(), it.value());
  if (!e.isNull() && error) *error = e;
  return ok;
}

bool VQExportInstanceOperation::writeRawFontFileToPath(const QString& path, platform::Error* error) {
  VQT1SourceOptions o;
  o.font = font_.get();
  o.instance = instance_;
  o.fontMaster = fontMaster_;
  o.saveTTF = saveTTF_;
  o.autohint = autohint_;
  o.useSubroutines = useSubroutines_;
  // The autohinter's answers are kept with the instance, as the outline preparation keeps them.
  const std::shared_ptr<morvane::opentype::VQInstanceTempData> caches = instanceCaches(instance_);
  const std::shared_ptr<VQHintingCache> hintingCache = caches ? caches->hintingCache() : nullptr;
  o.hintingCache = hintingCache.get();
  o.cancelled = [this] { return isCancelled(); };
  o.autohintSession = autohintSession_.get();
  if (cidMap_) o.cidForName = [this](const QString& name) { return cidForName(name); };
  if (auto d = delegate_.lock(); d && d->respondsToSelector("attemptRecoveryFromError:optionIndex:"))
    o.recoveryAttempter = d;
  return VQT1SourceWriter::writeRawFontFileToPath(path, o, error);
}

QString VQExportInstanceOperation::fontMenuNameDB() const {
  VQMenuNames n;
  if (!instance_ || !font_) return {};
  if (instance_->name().isEmpty()) instance_->setName(QStringLiteral("Regular"));
  n.fontName = VQInstanceFontName(*instance_);
  n.preferredFamily = VQInstancePreferredFamily(*instance_);
  n.preferredSubfamilyName = VQInstancePreferredSubfamilyName(*instance_);
  n.windowsFamily = VQInstanceWindowsFamily(*instance_);
  n.macFullName = VQInstanceFamilyName(*instance_) + u' ' + instance_->name();
  QVariant compatible = instance_->customValueForKey(QStringLiteral("Compatible Name Table"));
  if (!compatible.isValid()) compatible = font_->customValueForKey(QStringLiteral("Compatible Name Table"));
  if (!compatible.isValid()) compatible = font_->customValueForKey(QStringLiteral("CompatibleNameTable"));
  n.compatible = compatible.toBool();
  for (const auto* list : {static_cast<const VQCustomParameterList*>(font_.get()),
                           static_cast<const VQCustomParameterList*>(instance_)}) {
    for (const auto& p : list->customParameters())
      if (!p->disabled()) n.parameters << QVariantMap{{"name", p->name()}, {"value", p->customValue()}};
  }
  return VQFontMenuNameDB::fontMenuNameDB(n);
}

std::unique_ptr<morvane::features::VQFeatureFileWriter> VQExportInstanceOperation::makeFeatureWriter() const {
  return std::make_unique<morvane::features::VQFeatureFileWriter>(font_.get(), instance_);
}

bool VQExportInstanceOperation::writeFeatureToPath(const QString& path, bool doHeader, platform::Error* error) {
  const std::unique_ptr<morvane::features::VQFeatureFileWriter> made = makeFeatureWriter();
  morvane::features::VQFeatureFileWriter& writer = *made;
  writer.isCancelled = [this] { return isCancelled(); };
  morvane::features::VQFeatureContext& c = writer.context;
  c.useExtension = useExtension_;
  c.saveTTF = saveTTF_;
  c.CIDRescoureName = cidKeyed_ ? CIDRescoureName() : QString();
  if (parentFont_ && parentFont_->parent())
    c.documentPath = static_cast<platform::Document*>(parentFont_->parent())->fileURL();
  c.resourcesFolder = resourcesFolder();
  const bool written = writer.writeFeatureToPath(path, doHeader, error);
  useExtension_ = c.useExtension;
  hasCustomGDEF_ = c.hasCustomGDEF;
  if (c.flatKerningPairsSet) flatKerningPairs_ = c.flatKerningPairs;
  return written;
}

fonttools::TTFont* VQExportInstanceOperation::openOTFFont(platform::Error* error) {
  if (!OTFFont_) OTFFont_ = fonttools::TTFont::initWithPath(OTFPathDest_, error);
  return OTFFont_.get();
}

MORVANE_REGISTER_CLASS(VQExportInstanceOperation);

VQTableWriters& VQTableWriters::shared() {
  static VQTableWriters writers;
  return writers;
}
