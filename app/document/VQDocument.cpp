#include "app/document/VQDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/VQWindow.h"
#include "app/document/VQDisplayState.h"
#include "app/document/VQDocumentWindow.h"
#include "core/VQFunctions.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQFont.h"
#include "core/model/VQFontCoding.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Alert.h"
#include "platform/DocumentController.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

QString str(const char* s) { return QString::fromLatin1(s); }

// The leading whole number of a string, as version numbers are compared; 0 when there is none.
qint64 integerValue(const QString& s) {
  const QString t = s.trimmed();
  int i = 0;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
  while (i < t.size() && t[i].isDigit()) ++i;
  return t.left(i).toLongLong();
}

platform::Error morvaneError(qint64 code, const QString& description, const QString& failureReason = {}) {
  platform::Error e(str(VQDocument::kErrorDomain), code);
  if (!description.isEmpty()) e.setLocalizedDescription(description);
  if (!failureReason.isEmpty()) e.userInfo().insert(str(platform::kLocalizedFailureReasonKey), failureReason);
  return e;
}

// The document as the recovery attempter of its errors; it may be gone when the user answers.
class DocumentRecovery : public platform::ErrorRecoveryAttempter {
 public:
  explicit DocumentRecovery(VQDocument* d) : doc_(d) {}
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override {
    return doc_ && doc_->attemptRecoveryFromError(error, optionIndex);
  }

 private:
  QPointer<VQDocument> doc_;
};

VQDocument::FileFormatSource& fileFormatSource() {
  static VQDocument::FileFormatSource source;
  return source;
}

std::vector<VQDocument::FileFormatEntry> registryEntries() {
  std::vector<VQDocument::FileFormatEntry> entries;
  VQApplication* app = VQApplication::sharedApplication();
  VQMenu* menu = app ? app->menuDelegate() : nullptr;
  if (!menu) return entries;
  for (const auto& bundle : menu->fileFormatBundles()) {
    if (!bundle) continue;
    entries.push_back({bundle->infoDictionary(), [bundle]() -> std::shared_ptr<MorvaneFileFormat> {
                         const platform::ClassInfo cls = bundle->principalClass();
                         if (!cls.factory) return nullptr;
                         return std::dynamic_pointer_cast<MorvaneFileFormat>(cls.factory());
                       }});
  }
  return entries;
}

// Content types of the entries whose role is one of `roles`, in order.
QStringList typesWithRoles(const QVariantMap& info, const QStringList& roles) {
  QStringList out;
  for (const QVariant& e : info.value(QStringLiteral("CFBundleDocumentTypes")).toList()) {
    const QVariantMap entry = e.toMap();
    if (!roles.contains(entry.value(QStringLiteral("CFBundleTypeRole")).toString())) continue;
    for (const QVariant& t : entry.value(QStringLiteral("LSItemContentTypes")).toList())
      if (t.metaType().id() == QMetaType::QString) out << t.toString();
  }
  return out;
}

const QStringList kNewFontNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
    "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "one",
    "two", "three", "four", "five", "six", "seven", "eight", "nine", "zero", "period", "comma",
    "hyphen", "space"};

// The font a history belongs to: its glyph's font, or the font itself.
VQFont* fontOfHistory(const VQUndoManager* m) {
  VQModelObject* owner = m ? m->owner() : nullptr;
  if (!owner) return nullptr;
  if (auto* g = dynamic_cast<VQGlyph*>(owner)) return g->parent();
  return dynamic_cast<VQFont*>(owner);
}

void noteUndoStep(const VQUndoManager* m, const VQFont* font, VQUndoManager::Step step) {
  platform::DocumentController* c = platform::DocumentController::sharedDocumentController();
  if (!c) return;
  for (platform::Document* d : c->documents()) {
    auto* doc = qobject_cast<VQDocument*>(d);
    if (doc && (doc->undoManager() == m || (font && doc->hasFont(font)))) {
      doc->undoStepTaken(step);
      return;
    }
  }
}

}  // namespace

void VQDocument::trackUndoSteps() {
  static int token = 0;
  if (token) return;
  VQUndoManager::setSkippedStepLogger([](const QString& line) { platform::log(line); });
  token = VQUndoManager::addStepObserver([](VQUndoManager* m, VQUndoManager::Step step) {
    const VQFont* font = fontOfHistory(m);
    auto* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
      noteUndoStep(m, font, step);
      return;
    }
    // A step taken on another thread is matched on the main thread, by address only: the history
    // may be gone by then.
    QMetaObject::invokeMethod(app, [m, font, step] { noteUndoStep(m, font, step); }, Qt::QueuedConnection);
  });
}

void VQDocument::undoStepTaken(VQUndoManager::Step step) {
  switch (step) {
    case VQUndoManager::Step::Done: updateChangeCount(platform::ChangeDone); break;
    case VQUndoManager::Step::Undone: updateChangeCount(platform::ChangeUndone); break;
    case VQUndoManager::Step::Redone: updateChangeCount(platform::ChangeRedone); break;
  }
}

VQDocument::VQDocument() {
  setAction("saveDocument:", [this](const platform::ActionSender&) {
    platform::Error e;
    if (fileURL().isEmpty()) {
      performAction("saveDocumentAs:", {});
      return;
    }
    if (!saveToURL(fileURL(), fileType(), platform::SaveOperation::Save, &e)) presentError(e);
  });
  setAction("saveDocumentAs:", [this](const platform::ActionSender&) {
    QString path = QFileDialog::getSaveFileName(windowForSheet(), tr("Save As"),
                                                fileURL().isEmpty() ? displayName() + QStringLiteral(".morvane") : fileURL(),
                                                tr("Morvane documents (*.morvane)"));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".morvane");
    QString type = str(kNativeType);
    if (auto* c = documentController()) {
      const QString t = c->typeForContentsOfURL(path);
      if (!t.isEmpty() && writableTypes().contains(t)) type = t;
    }
    platform::Error e;
    if (!saveToURL(path, type, platform::SaveOperation::SaveAs, &e)) presentError(e);
  });
  setAction("revertDocumentToSaved:", [this](const platform::ActionSender&) {
    platform::Error e;
    if (!revertDocumentToSaved(&e)) presentError(e);
  });
  setAction("duplicateDocument:", [this](const platform::ActionSender&) {
    platform::Error e;
    if (!duplicateAndReturnError(&e)) presentError(e);
  });
}

VQDocument::~VQDocument() {
  closing_ = true;
  if (font_) font_->setParent(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Creation and the font

bool VQDocument::initWithType(const QString& type, platform::Error*) {
  autosaving_ = false;
  setFileType(type);
  VQFont* f = font();
  const auto info = vezozuInfo();
  f->disableUpdateInterface();
  undoManager_.disableUndoRegistration();
  // The font's own history too: a new font starts with nothing to undo.
  f->undoManager()->disableUndoRegistration();
  VQFontMaster* master = f->fontMasterAtIndex(0);
  for (const QString& name : kNewFontNames) {
    const auto gi = info ? info->glyphInfoForName(name) : nullptr;
    if (!gi) continue;
    auto glyph = std::make_unique<VQGlyph>();
    glyph->undoManager()->disableUndoRegistration();
    glyph->applyGlyphInfo(gi.get(), true, true);
    VQGlyph* g = f->addGlyph(std::move(glyph));
    if (!g) continue;
    if (master) g->layerForKey(master->id());
    g->undoManager()->enableUndoRegistration();
    f->setFamilyName(tr("New Font"));
  }
  f->undoManager()->enableUndoRegistration();
  undoManager_.enableUndoRegistration();
  f->enableUpdateInterface();
  return true;
}

VQFont* VQDocument::font() { return sharedFont().get(); }

std::shared_ptr<VQFont> VQDocument::sharedFont() {
  if (!font_) {
    font_ = std::make_shared<VQFont>();
    font_->setParent(this);
    font_->setVezozuInfo(localGlyphInfo_);
  }
  return font_;
}

void VQDocument::setFont(std::shared_ptr<VQFont> font) {
  if (font == font_) return;
  if (font_ && font_->parent() == this) font_->setParent(nullptr);
  font_ = std::move(font);
  if (font_) {
    font_->setParent(this);
    // The vezozu' classes are looked up in this document's glyph database.
    font_->setVezozuInfo(localGlyphInfo_);
  }
}

void VQDocument::buildFontFromDict(const QVariantMap& fontDict) {
  std::shared_ptr<VQFont> f = VQFont::initWithFontDict(fontDict);
  setFont(f);
  platform::NotificationCenter::defaultCenter().post(QStringLiteral("documentReady"), this);
}

// ---------------------------------------------------------------------------------------------
// Reading

void VQDocument::showProgressWindow() {
  if (!windowForSheet()) return;
  auto w = std::make_unique<QLabel>(tr("Importing Font."));
  w->setWindowTitle(tr("Importing Font."));
  w->setMargin(20);
  w->show();
  w->raise();
  progressWindow_ = std::move(w);
}

void VQDocument::closeProgressWindow() {
  if (progressWindow_) progressWindow_->close();
  progressWindow_.reset();
}

void VQDocument::noteVezozuCount() {
  if (!font_ || font_->countOfVezozu() <= kLargeFontVezozu) return;
  // Saving a large font takes long enough that saving every 8 seconds gets in the way.
  if (auto* c = platform::DocumentController::sharedDocumentController()) c->setAutosavingDelay(kLargeFontAutosaveDelay);
}

bool VQDocument::readFromURL(const QString& path, const QString& type, platform::Error* error) {
  if (error) *error = platform::Error();
  showProgressWindow();
  auto finish = [this] {
    closeProgressWindow();
    if (font_) {
      font_->postProcess();
      font_->enableUpdateInterface();
    }
  };
  bool ok = false;
  try {
    if (type == QLatin1String(kNativeType)) ok = readNative(path, error);
    else if (type == QLatin1String(kArchiveType)) ok = readArchive(path, error);
    else ok = readWithPlugin(path, type, error);
  } catch (const std::exception&) {
    const platform::Exception ex = platform::Exception::fromCurrent();
    finish();
    if (error)
      platform::setError(error, morvaneError(kErrorReadException, tr("Error while reading the document: %1 \n(%2)")
                                                                      .arg(path, ex.reason())));
    return false;
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (ok && windowController_) windowController_->fontDidChange();
  return ok;
}

bool VQDocument::readNative(const QString& path, platform::Error* error) {
  undoManager_.disableUndoRegistration();
  // Undo registration comes back on every way out, a failed read included.
  struct Reenable {
    VQUndoManager& um;
    ~Reenable() { um.enableUndoRegistration(); }
  } reenable{undoManager_};

  platform::Error stateError;
  std::unique_ptr<platform::KeyedUnarchiver> state = VQDisplayState::read(path, &stateError);
  if (!state && !stateError.isNull())
    platform::log(QStringLiteral("Morvane: the window state stored with “%1” is ignored: %2")
                      .arg(path, stateError.localizedDescription()));

  QStringList warnings;
  std::unique_ptr<VQFont> f = VQFont::initWithURL(path, error, &warnings);
  if (!f) {
    if (error && error->isNull()) platform::setError(error, morvaneError(kErrorNativeRead, tr("Error while reading the document.")));
    return false;
  }
  displayState_ = std::move(state);
  readWarnings_ = warnings;
  setFont(std::shared_ptr<VQFont>(std::move(f)));
  font_->stopUpdateInterface();
  displayStrings_ = font_->displayStrings();
  importedVersion_ = font_->appVersion();

  const QString ext = QFileInfo(fileURL().isEmpty() ? path : fileURL()).suffix().toLower();
  if (ext == QLatin1String("otf")) {
    setFileType(QStringLiteral("public.opentype-font"));
  } else if (ext == QLatin1String("ufo")) {
    setFileType(str(kUFOType));
    QTimer::singleShot(0, this, [this] { setKqueue(); });
  } else if (ext == QLatin1String("pfb")) {
    setFileType(QStringLiteral("com.adobe.postscript-pfb-font"));
  } else if (ext == QLatin1String("pfa")) {
    setFileType(QStringLiteral("com.adobe.postscript-pfa-font"));
  }
  noteVezozuCount();
  return font_ != nullptr;
}

bool VQDocument::readArchive(const QString& path, platform::Error* error) {
  QFile file(path);
  QByteArray data;
  if (file.open(QIODevice::ReadOnly)) data = file.readAll();
  platform::Error archiveError;
  std::shared_ptr<VQFont> decoded = VQFontCoding::unarchivedFont(data, &archiveError);
  if (decoded) {
    setFont(decoded);
    font_->stopUpdateInterface();
  }
  const bool ok = decoded != nullptr;
  if (error && !ok) {
    platform::Error e = morvaneError(kErrorArchiveRead, tr("Error while reading the document."));
    if (!archiveError.isNull()) e.userInfo().insert(str(platform::kLocalizedFailureReasonKey), archiveError.localizedDescription());
    platform::setError(error, e);
  }
  if (ok) noteVezozuCount();
  return ok;
}

bool VQDocument::readWithPlugin(const QString& path, const QString& type, platform::Error* error) {
  const FileFormatEntry* reader = nullptr;
  const std::vector<FileFormatEntry> entries = fileFormatEntries();
  for (const auto& entry : entries) {
    for (const QString& t : typesWithRoles(entry.info, {QStringLiteral("Editor"), QStringLiteral("Viewer")}))
      if (t.toLower() == type) {
        reader = &entry;
        break;
      }
    if (reader) break;
  }
  if (!reader) {
    if (error) platform::setError(error, morvaneError(kErrorNoReader, tr("No Plugin was found to open the file! (%1)").arg(type)));
    return false;
  }
  std::shared_ptr<MorvaneFileFormat> plugin = reader->make ? reader->make() : nullptr;
  if (!plugin) {
    if (error) platform::setError(error, morvaneError(kErrorNoReader, tr("No Plugin was found to open the file! (%1)").arg(type)));
    return false;
  }
  if (progressWindow_)
    if (auto* label = qobject_cast<QLabel*>(progressWindow_.get())) label->setText(tr("importing font from: %1").arg(path));
  platform::Error local;
  platform::Error* err = error ? error : &local;
  std::shared_ptr<VQFont> f;
  try {
    f = plugin->fontFromURL(QUrl::fromLocalFile(path), type, err);
  } catch (const std::exception&) {
    const platform::Exception ex = platform::Exception::fromCurrent();
    if (error && error->isNull())
      platform::setError(error, morvaneError(kErrorPluginRead, {}, tr("Error while reading the document: %1 \n(%2)").arg(path, ex.reason())));
    else
      platform::log(QStringLiteral("Error while reading the document: %1 (%2)").arg(path, ex.reason()));
    return false;
  }
  setFont(f);
  if (!f) {
    if (error && error->isNull())
      platform::setError(error, morvaneError(kErrorPluginRead, {}, tr("A Plugin did not properly read the file. %1").arg(plugin->title())));
    return false;
  }
  displayStrings_ = f->displayStrings();
  importedVersion_ = f->appVersion();
  f->stopUpdateInterface();
  f->setParent(this);
  if (!err->isNull()) {
    // The plug-in read the font and has something to say about it.
    const platform::Error warning = *err;
    if (error) *error = platform::Error();
    presentError(warning);
  }
  if (type == QLatin1String(kUFOType)) QTimer::singleShot(0, this, [this] { setKqueue(); });
  noteVezozuCount();
  return true;
}

bool VQDocument::revertToContentsOfURL(const QString& path, const QString& type, platform::Error* error) {
  if (!readFromURL(path, type, error)) return false;
  noteFileOnDisk();
  // The document now holds what the file holds.
  platform::Document::updateChangeCount(platform::ChangeCleared);
  removeAutosavedContents();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool VQDocument::checkAutosavingSafetyAndReturnError(platform::Error* error) {
  if (!isNativeType(fileType()) && autosavesInPlace()) {
    if (error) {
      platform::Error e(str(kErrorDomain), kErrorLocked);
      e.setLocalizedDescription(tr("The file “%1” is locked.").arg(displayName()));
      e.setLocalizedRecoverySuggestion(tr("If you want to make changes to this document, click Duplicate."));
      e.setLocalizedRecoveryOptions({tr("OK"), tr("Duplicate")});
      if (!fileURL().isEmpty()) e.userInfo().insert(str(platform::kURLErrorKey), QUrl::fromLocalFile(fileURL()).toString());
      e.setRecoveryAttempter(std::make_shared<DocumentRecovery>(this));
      *error = e;
    }
    return false;
  }
  if (isLocked()) return false;
  return platform::Document::checkAutosavingSafetyAndReturnError(error);
}

void VQDocument::updateChangeCount(platform::DocumentChangeKind kind) {
  if (kind == platform::ChangeCleared && font_) {
    std::shared_ptr<VQFont> f = font_;
    f->stopUpdateInterface();
    for (const auto& g : f->vezozu()) g->updateChangeCount(platform::ChangeCleared);
    QTimer::singleShot(0, this, [f] { f->enableUpdateInterface(); });
  }
  if (!checkAutosavingSafetyAndReturnError(nullptr)) return;
  platform::Document::updateChangeCount(kind);
}

bool VQDocument::autosaveDocument(platform::Error* error) {
  const bool was = autosaving_;
  autosaving_ = true;
  const bool ok = platform::Document::autosaveDocument(error);
  autosaving_ = was;
  return ok;
}

platform::Document* VQDocument::duplicateAndReturnError(platform::Error* error) {
  const bool was = autosaving_;
  autosaving_ = true;
  platform::Document* d = platform::Document::duplicateAndReturnError(error);
  autosaving_ = was;
  return d;
}

QString VQDocument::saveToURL() const {
  QMutexLocker lock(&saveToURLMutex_);
  return saveToURL_;
}

void VQDocument::setSaveToURL(const QString& path) {
  QMutexLocker lock(&saveToURLMutex_);
  saveToURL_ = path;
}

bool VQDocument::writeSafelyToURL(const QString& path, const QString& type, platform::SaveOperation op,
                                  platform::Error* error) {
  const bool elsewhere = op == platform::SaveOperation::AutosaveElsewhere;
  const bool was = autosaving_;
  if (elsewhere) autosaving_ = true;
  bool ok;
  if (type == QLatin1String(kStashType)) {
    ok = writeToURL(path, type, op, fileURL(), error);
  } else {
    setSaveToURL(path);
    ok = platform::Document::writeSafelyToURL(path, type, op, error);
    setSaveToURL({});
  }
  if (elsewhere) autosaving_ = was;
  return ok;
}

bool VQDocument::writeToURL(const QString& path, const QString& type, platform::SaveOperation op, const QString&,
                            platform::Error* error) {
  if (error) *error = platform::Error();
  const QString target = QFileInfo(path).absoluteFilePath();
  if (!autosaving_) stopWatchingFile();
  bool ok = false;
  if (type == QLatin1String(kNativeType)) {
    VQFont* f = font();
    if (!autosaving_) preProcessFont();
    // Saving is not an edit: the build number goes in without an undo step.
    f->undoManager()->disableUndoRegistration();
    f->setAppVersion(applicationBuildNumber());
    f->undoManager()->enableUndoRegistration();
    // Without a window the strings read from the file stay as they were.
    if (windowController_) f->setDisplayStrings(windowController_->displayStrings());
    if (!f->saveToURL(target, error)) return false;
    platform::Error attrError;
    // The state is keyed by where the document goes, not by the temporary file of a safe save.
    const QString destination = saveToURL().isEmpty() ? target : saveToURL();
    if (!VQDisplayState::write(target, VQDisplayState::encode(windowController_.get()), &attrError, destination))
      platform::log(QStringLiteral("Morvane: the window state could not be stored with “%1”: %2")
                        .arg(target, attrError.localizedDescription()));
    ok = true;
  } else {
    const FileFormatEntry* writer = nullptr;
    const std::vector<FileFormatEntry> entries = fileFormatEntries();
    for (const auto& entry : entries) {
      const QVariantList docTypes = entry.info.value(QStringLiteral("CFBundleDocumentTypes")).toList();
      if (docTypes.isEmpty()) continue;
      const QVariantList contentTypes = docTypes.first().toMap().value(QStringLiteral("LSItemContentTypes")).toList();
      if (!contentTypes.isEmpty() && contentTypes.first().toString() == type) {
        writer = &entry;
        break;
      }
    }
    if (!writer) return false;
    std::shared_ptr<MorvaneFileFormat> plugin = writer->make ? writer->make() : nullptr;
    if (!plugin) return false;
    try {
      ok = plugin->writeFont(font(), QUrl::fromLocalFile(target), error);
    } catch (const std::exception&) {
      const platform::Exception ex = platform::Exception::fromCurrent();
      if (error) *error = errorWithDescription(ex.reason(), 1);
      else
        platform::log(QStringLiteral("Error while writing the document: %1 (%2)")
                          .arg(QUrl::fromLocalFile(target).toString(), ex.reason()));
      return false;
    }
    if (!autosaving_ && type == QLatin1String(kUFOType)) QTimer::singleShot(2000, this, [this] { setKqueue(); });
  }
  if (ok && platform::isUserSaveOperation(op))
    QTimer::singleShot(100, this, [this] {
      platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQDocumentWasSavedSuccessfully"), this);
    });
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Types

VQDocument::FileFormatSource VQDocument::setFileFormatSource(FileFormatSource source) {
  FileFormatSource old = std::move(fileFormatSource());
  fileFormatSource() = std::move(source);
  return old;
}

std::vector<VQDocument::FileFormatEntry> VQDocument::fileFormatEntries() {
  return fileFormatSource() ? fileFormatSource()() : registryEntries();
}

QStringList VQDocument::readableTypes() {
  QStringList types{str(kNativeType)};
  for (const auto& entry : fileFormatEntries())
    for (const QString& t : typesWithRoles(entry.info, {QStringLiteral("Editor"), QStringLiteral("Viewer")}))
      if (!types.contains(t)) types << t;
  return types;
}

QStringList VQDocument::writableTypes() {
  QStringList types{str(kNativeType)};
  for (const auto& entry : fileFormatEntries())
    for (const QString& t : typesWithRoles(entry.info, {QStringLiteral("Editor"), QStringLiteral("Exporter")}))
      if (!types.contains(t)) types << t;
  return types;
}

bool VQDocument::isNativeType(const QString& type) {
  return type == QLatin1String(kNativeType) || type == QLatin1String(kUFOType);
}

bool VQDocument::autosavesInPlaceForClass() {
  return !platform::UserDefaults::standard().boolForKey(QStringLiteral("VQDisableVersionsinLion"));
}

bool VQDocument::canConcurrentlyReadDocumentsOfType(const QString& type) {
  return type == QLatin1String(kNativeType) || type == QLatin1String("public.truetype-ttf-font") ||
         type == QLatin1String("public.opentype-font");
}

QString VQDocument::autosavingFileType() const {
  if (autosavesInPlace() && isNativeType(fileType())) return fileType();
  return str(kNativeType);
}

QString VQDocument::applicationBuildNumber() {
  if (VQApplication* app = VQApplication::sharedApplication()) return app->buildNumber();
  return QCoreApplication::applicationVersion();
}

// ---------------------------------------------------------------------------------------------
// Watching

void VQDocument::setKqueue() {
  if (fileURL().isEmpty()) return;
  startWatchingFile(fileURL());
}

QString VQDocument::checkChangedFiles(const QString& folder) const {
  QDateTime docDate = fileModificationDate();
  if (!docDate.isValid()) docDate = QFileInfo(fileURL()).lastModified();
  const QDir dir(folder);
  if (!dir.exists()) return {};
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted)) {
    if (name.startsWith(QLatin1Char('.'))) continue;
    const QDateTime date = QFileInfo(dir.filePath(name)).lastModified();
    if (!date.isValid()) continue;
    if (!docDate.isValid() || date >= docDate) return name;
  }
  return {};
}

void VQDocument::pathWatcher_eventOccurred(const QString& path) {
  if (!isWatchingFile()) return;
  const QString name = checkChangedFiles(path);
  if (name.isEmpty()) return;
  platform::Alert alert;
  alert.setMessageText(tr("Warning"));
  alert.setInformativeText(
      tr("The file \"%1\" has been modified by another application. Do you want to reload the version from disk?").arg(name));
  alert.addButtonWithTitle(tr("Reload"));
  alert.addButtonWithTitle(tr("Keep Morvane Version"));
  if (alert.runModal(windowForSheet()) != platform::Alert::FirstButtonReturn) return;
  platform::Error e;
  if (!revertToContentsOfURL(fileURL(), fileType(), &e)) presentError(e);
}

// ---------------------------------------------------------------------------------------------
// Window

void VQDocument::makeWindowControllers() {
  if (windowController_) return;
  windowController_ = makeDocumentWindow(this);
  if (!windowController_) return;
  windowController_->setNextResponder(this);
  windowControllerDidLoadNib();
}

void VQDocument::showWindows() {
  if (windowController_) windowController_->showWindow();
}

void VQDocument::windowControllerDidLoadNib() {
  closeProgressWindow();
  const qint64 fileVersion = integerValue(importedVersion_);
  const QString appVersion = applicationBuildNumber();
  const bool older = fileVersion < integerValue(appVersion);
  if (older) {
    platform::Error e;
    std::optional<QVariantList> results = validateFontError(&e);
    if (results) validateFontsResults_ = *results;
    else presentError(e);
  }
  if (!restoring_ && windowController_) {
    if (displayState_) {
      windowController_->window_didDecodeRestorableState(windowController_->window(), *displayState_);
      displayState_.reset();
    } else if (displayStrings_ && windowController_->countOfTabItems() < 2) {
      QVariantList strings;
      for (const QString& s : *displayStrings_) strings << s;
      windowController_->restoreDisplayStrings(strings);
      displayStrings_.reset();
    }
  }
  if (older && !importedVersion_.isNull() && importedVersion_ != appVersion &&
      !platform::UserDefaults::standard().boolForKey(QStringLiteral("VQDontShowVersionAlert")) &&
      !font()->userDataForKey(QStringLiteral("VQDontShowVersionAlert")).toBool())
    QTimer::singleShot(0, this, [this] { showVersionAlert(); });
  if (!validateFontsResults_.isEmpty()) presentValidatorResults(validateFontsResults_);
  if (!readWarnings_.isEmpty()) {
    // The font opened, but some records had to be mended: the designer hears which, once.
    QStringList lines = readWarnings_.mid(0, 12);
    if (readWarnings_.size() > lines.size()) lines << tr("…and %n more.", nullptr, int(readWarnings_.size() - lines.size()));
    platform::Error e(str(kErrorDomain), 0);
    e.setLocalizedDescription(tr("Some records of “%1” could not be read as they were and were mended.").arg(displayName()));
    e.setLocalizedRecoverySuggestion(lines.join(QLatin1Char('\n')));
    readWarnings_.clear();
    QTimer::singleShot(0, this, [this, e] { presentError(e); });
  }
  QTimer::singleShot(0, this, [this] {
    try {
      platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQDocumentWasOpenedNotification"), this);
    } catch (...) {
      const platform::Exception ex = platform::Exception::fromCurrent();
      if (VQApplication* app = VQApplication::sharedApplication())
        QTimer::singleShot(0, app, [app, ex] { app->reportPythonException(ex); });
    }
  });
}

void VQDocument::showVersionAlert() {
  platform::Alert alert;
  alert.setMessageText(tr("Warning"));
  alert.setInformativeText(tr("The file was previously saved with a different version (%1) of the app. You have: %2")
                               .arg(importedVersion_, applicationBuildNumber()));
  alert.addButtonWithTitle(tr("OK"));
  alert.addButtonWithTitle(tr("Ignore for this font"));
  alert.setShowsSuppressionButton(true);
  alert.setSuppressionButtonTitle(tr("Do not show this warning ever again."));
  const int answer = alert.runModal(windowForSheet());
  if (alert.suppressionButtonState())
    platform::UserDefaults::standard().setBool(true, QStringLiteral("VQDontShowVersionAlert"));
  if (answer == platform::Alert::SecondButtonReturn) font()->setUserData(QVariant(true), QStringLiteral("VQDontShowVersionAlert"));
}

QWidget* VQDocument::windowForSheet() const {
  return windowController_ ? windowController_->window() : nullptr;
}

QString VQDocument::displayName() const {
  if (!fileURL().isEmpty()) return platform::Document::displayName();
  if (!font_) return tr("Untitled");
  QString name = font_->familyName();
  if (font_->countOfInstances() == 1) name += QStringLiteral("-%1").arg(font_->objectInInstancesAtIndex(0)->name());
  return name;
}

void VQDocument::setFileURL(const QString& path) {
  const bool changed = path != fileURL();
  platform::Document::setFileURL(path);
  if (changed) loadCustomVezozuData();
}

bool VQDocument::loadCustomVezozuData() {
  if (fileURL().isEmpty()) {
    localGlyphInfo_.reset();
  } else {
    platform::Error e;
    localGlyphInfo_ = VADuvivoVeze::initWithLocalFile(QFileInfo(fileURL()).absolutePath(), &e);
    if (!localGlyphInfo_ && !e.isNull()) platform::log(e.toString());
  }
  if (font_) font_->setVezozuInfo(localGlyphInfo_);
  return true;
}

std::shared_ptr<VADuvivoVeze> VQDocument::vezozuInfo() const {
  return localGlyphInfo_ ? localGlyphInfo_ : VADuvivoVeze::sharedManager();
}

std::vector<VQLayer*> VQDocument::allLayers() const {
  if (!windowController_) return {};
  const QList<VQLayer*> layers = windowController_->allLayers();
  return std::vector<VQLayer*>(layers.begin(), layers.end());
}

std::vector<VQLayer*> VQDocument::selectedLayers() const {
  if (!windowController_) return {};
  const QList<VQLayer*> layers = windowController_->selectedLayers();
  return std::vector<VQLayer*>(layers.begin(), layers.end());
}

size_t VQDocument::masterIndex() const { return windowController_ ? windowController_->masterIndex() : 0; }

VQFontMaster* VQDocument::selectedFontMaster() { return font()->fontMasterAtIndex(masterIndex()); }

// ---------------------------------------------------------------------------------------------
// Errors

bool VQDocument::presentError(const platform::Error& error) {
  presentErrorModalForWindow(error, windowForSheet());
  return true;
}

void VQDocument::presentErrorModalForWindow(const platform::Error& error, QWidget* window,
                                            std::function<void(bool)> didPresent) {
  auto* vqWindow = qobject_cast<VQWindow*>(window);
  if (vqWindow && vqWindow->myHasAttachedSheet()) return;  // one sheet at a time; this one is dropped
  if (vqWindow) vqWindow->setMyHasAttachedSheet(true);
  bool recovered = false;
  if (auto* app = platform::Application::shared()) recovered = app->presentError(error);
  else platform::log(error.toString());
  // The sheet has ended.
  if (vqWindow) vqWindow->setMyHasAttachedSheet(false);
  if (didPresent) didPresent(recovered);
}

bool VQDocument::attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                          std::function<void(bool, void*)> didRecover, void* contextInfo) {
  if (optionIndex == 1 && error.domain() == QLatin1String(kErrorDomain)) {
    if (error.code() == kErrorMastersIncompatible && windowController_) windowController_->showFontInfoWindowWithTabSelected(1);
    else if (error.code() == kErrorInstancesIncompatible && windowController_) windowController_->showFontInfoWindowWithTabSelected(2);
    else if (error.code() == kErrorLocked) performAction("duplicateDocument:", this);
  }
  if (didRecover) didRecover(false, contextInfo);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Preloading and closing

void VQDocument::preloadGlyphContent() {
  const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("VQDocumentCloseNotification"), windowController_.get(), [this](const platform::Notification&) {
        stopPreload();
      });
  std::shared_ptr<VQFont> f = sharedFont();
  std::vector<VQGlyph*> vezozu;
  for (const auto& g : f->vezozu()) vezozu.push_back(g.get());
  QtConcurrent::blockingMap(vezozu, [this](VQGlyph* g) {
    if (closing_) return;  // no further glyph once the window closes
    for (const QString& key : g->layers().keys()) {
      if (VQLayer* layer = g->existingLayerForKey(key)) layer->preloadContent();
    }
  });
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void VQDocument::close() {
  if (font_) font_->setParent(nullptr);
  undoManager_.removeAllActions();
  if (windowController_) {
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQDocumentCloseNotification"), windowController_.get());
    windowController_->close();
    windowController_.reset();
  }
  platform::Document::close();
}
