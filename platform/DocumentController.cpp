/*
 * Keeps the list of open documents and takes a path or type to a live document. Opening runs in a
 * fixed order: look for a document already open, find the file's type, find the class serving it,
 * make and read the document, then add it to documents_ and show its windows. The make functions
 * only build and fill a document; it belongs to the controller once addDocument has taken it. The
 * rest deals with autosaved copies: listing those nobody holds, and restoring or discarding them.
 * Failures travel in an Error pointer, which may be null.
 */
#include "platform/DocumentController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTimer>

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <unistd.h>

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/FileUtils.h"
#include "platform/Log.h"
#include "platform/ResourceFork.h"

namespace platform {

namespace {
// Set by the first controller made and cleared when that one is destroyed. A second controller
// alive at that moment does not take over; the next one constructed does.
DocumentController* g_shared = nullptr;
}

DocumentController::DocumentController() {
  if (!g_shared) g_shared = this;
}

DocumentController::~DocumentController() {
  if (g_shared == this) g_shared = nullptr;
}

DocumentController* DocumentController::sharedDocumentController() { return g_shared; }

// A known identifier is replaced where it stands, so its rank is kept. Rank matters: defaultType()
// is the first entry, and lookups by extension take the first match. Registering A, B and then A
// again leaves A, B, with A still the default.
void DocumentController::registerDocumentType(const DocumentType& type) {
  for (auto& t : types_)
    if (t.identifier == type.identifier) {
      t = type;
      return;
    }
  types_.push_back(type);
}

void DocumentController::registerDocumentClass(const QString& className, ClassFactory factory) {
  for (auto& c : classes_)
    if (c.first == className) {
      c.second = std::move(factory);
      return;
    }
  classes_.emplace_back(className, std::move(factory));
}

QStringList DocumentController::documentClassNames() const {
  QStringList names;
  for (const auto& t : types_)
    if (!t.className.isEmpty() && !names.contains(t.className)) names << t.className;
  return names;
}

// The first entry with the identifier decides. Its class name is looked up among the factories
// registered here, and only then in the shared ClassRegistry, so a local registration wins over a
// registry class of the same name.
ClassInfo DocumentController::documentClassForType(const QString& type) const {
  for (const auto& t : types_) {
    if (t.identifier != type) continue;
    for (const auto& c : classes_)
      if (c.first == t.className) return ClassInfo{c.first, c.second, {}};
    return ClassRegistry::shared().classNamed(t.className);
  }
  return {};
}

QStringList DocumentController::openableTypes() const {
  QStringList types;
  for (const auto& t : types_) types << t.identifier;
  return types;
}

// Tries three sources, from cheapest to most costly: the extension, the file's content, then its
// resource fork. Each answer must also be in openableTypes(), which a subclass may narrow. The
// extension is the part after the last dot in lower case, so "Plan.v2.ABC" is looked up as "abc".
QString DocumentController::typeForContentsOfURL(const QString& path, Error* error) const {
  const QString ext = QFileInfo(path).suffix().toLower();
  const QStringList openable = openableTypes();
  for (const auto& t : types_)
    if (t.extensions.contains(ext) && openable.contains(t.identifier)) return t.identifier;
  // The desktop hands over files it knows by their first bytes, extension or not: the type its
  // MIME database finds names the extensions to look for. Plain text and unknown data are only
  // its guesses, not a type.
  const QMimeType mime = QFileInfo(path).isFile() ? QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent)
                                                  : QMimeType();
  if (mime.isValid() && !mime.isDefault() && mime.name() != QLatin1String("text/plain")) {
    // Suffixes form the outer loop, so the MIME type's own order of suffixes counts before the
    // order in which types were registered.
    for (const QString& suffix : mime.suffixes())
      for (const auto& t : types_)
        if (t.extensions.contains(suffix.toLower()) && openable.contains(t.identifier)) return t.identifier;
  }
  // Macintosh font files come without extension: their resources say what they are (outlines
  // of a PostScript font, or a suitcase of fonts), and name the extension to look for.
  if (const auto fork = ResourceFork::forFile(path)) {
    QString suffix;
    // POST is tested first, so a fork holding both POST and FOND resources counts as "lwfn". With
    // none of the three kinds the suffix stays empty, the loop below matches nothing and the error
    // is filled.
    if (fork->countResources(ResourceFork::typeCode("POST")) > 0) suffix = QStringLiteral("lwfn");
    else if (fork->countResources(ResourceFork::typeCode("sfnt")) > 0 || fork->countResources(ResourceFork::typeCode("FOND")) > 0)
      suffix = QStringLiteral("suit");
    for (const auto& t : types_)
      if (!suffix.isEmpty() && t.extensions.contains(suffix) && openable.contains(t.identifier)) return t.identifier;
  }
  setError(error, QString::fromLatin1(kCocoaErrorDomain), 256,
           tr("The file “%1” could not be opened because its type is not known.").arg(QFileInfo(path).fileName()));
  return {};
}

// Only builds the path and does not create the folder. While the folder does not exist,
// autosavedDocuments() simply finds no entries.
QString DocumentController::autosaveFolder() const {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = FileUtils::privateFallbackFolder();
  return QDir(base).filePath(QStringLiteral("Morvane/Autosave Information"));
}

// A fresh list of plain pointers, so a caller can loop over it while documents_ itself changes.
// The pointers own nothing.
std::vector<Document*> DocumentController::documents() const {
  std::vector<Document*> out;
  for (const auto& d : documents_) out.push_back(d.get());
  return out;
}

// Adding a document twice keeps one entry and sends no second signal. The signal goes out after
// the insertion, so a slot already finds the document in documents().
Document* DocumentController::addDocument(std::shared_ptr<Document> document) {
  if (!document) return nullptr;
  for (const auto& d : documents_)
    if (d == document) return d.get();
  documents_.push_back(document);
  Q_EMIT documentAdded(document.get());
  return document.get();
}

void DocumentController::removeDocument(Document* document) {
  for (auto it = documents_.begin(); it != documents_.end(); ++it) {
    if (it->get() != document) continue;
    // Taken before the erase, which may drop the last other reference. It keeps the pointer valid
    // for the slots of documentRemoved, and the timer's lambda then carries it on to the event
    // loop.
    std::shared_ptr<Document> keep = *it;
    documents_.erase(it);
    Q_EMIT documentRemoved(document);
    // The document may be closing itself from one of its own calls: free it once that returns.
    QTimer::singleShot(0, this, [keep] {});
    return;
  }
}

// Compares absolute paths as text, without resolving symbolic links, so a link and its target
// count as two files. Untitled documents are passed over.
Document* DocumentController::documentForURL(const QString& path) const {
  const QString wanted = QFileInfo(path).absoluteFilePath();
  for (const auto& d : documents_)
    if (!d->fileURL().isEmpty() && QFileInfo(d->fileURL()).absoluteFilePath() == wanted) return d.get();
  return nullptr;
}

std::shared_ptr<Document> DocumentController::makeDocumentOfClass(const ClassInfo& cls) const {
  if (!cls.factory) return nullptr;
  std::shared_ptr<Object> object;
  try {
    object = cls.factory();
  } catch (...) {
    return nullptr;
  }
  // The cast must be dynamic: Document derives from Object virtually, and a static cast cannot go
  // down from a virtual base. It also yields null when the factory made some other kind of object.
  auto doc = std::dynamic_pointer_cast<Document>(object);
  if (doc && doc->className().isEmpty()) doc->setClassName(cls.name);
  return doc;
}

std::shared_ptr<Document> DocumentController::makeUntitledDocumentOfType(const QString& type, Error* error) {
  auto doc = makeDocumentOfClass(documentClassForType(type));
  if (!doc) {
    setError(error, QString::fromLatin1(kCocoaErrorDomain), 256,
             tr("No document class serves the type %1.").arg(type));
    return nullptr;
  }
  // From here on the error is whatever initWithType reports; nothing is filled in for it.
  if (!doc->initWithType(type, error)) return nullptr;
  return doc;
}

std::shared_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const QString& path, const QString& type,
                                                                           Error* error) {
  auto doc = makeDocumentOfClass(documentClassForType(type));
  if (!doc) {
    setError(error, QString::fromLatin1(kCocoaErrorDomain), 256,
             tr("The file “%1” could not be opened: no document class serves the type %2.")
                 .arg(QFileInfo(path).fileName(), type));
    return nullptr;
  }
  const QString abs = QFileInfo(path).absoluteFilePath();
  // Path and type are set before the read, so a subclass's readFromURL can already ask the
  // document for them. If reading fails the document is dropped, so the early values do no harm.
  doc->setFileURL(abs);
  doc->setFileType(type);
  Error local;
  // The reader gets a real Error even when the caller passed null. The general message below is
  // used only if the reader failed without filling in its own.
  if (!doc->readFromURL(abs, type, error ? error : &local)) {
    if (error && error->isNull())
      setError(error, QString::fromLatin1(kCocoaErrorDomain), 259,
               tr("The file “%1” could not be opened.").arg(QFileInfo(path).fileName()));
    return nullptr;
  }
  // Done only after a successful read, because fileChangedOnDisk() later measures the file against
  // what is noted here.
  doc->noteFileOnDisk();
  // A save of this file that was cut short may have left its temporary folder behind.
  Document::removeLeftoverSaveFolders(abs);
  return doc;
}

std::vector<DocumentController::AutosavedDocument> DocumentController::autosavedDocuments() const {
  std::vector<AutosavedDocument> out;
  const QDir folder(autosaveFolder());
  for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    const QString recordPath = folder.filePath(name);
    AutosavedDocument a;
    // Each copy has a record beside it named after it: "Plan.abc.json" describes "Plan.abc", and
    // cutting 5 characters removes ".json". A record whose copy is gone is skipped.
    a.copyPath = recordPath.chopped(5);
    if (!QFileInfo::exists(a.copyPath)) continue;
    bool held = false;
    for (const auto& d : documents_)
      if (QFileInfo(d->autosavedContentsFileURL()).absoluteFilePath() == QFileInfo(a.copyPath).absoluteFilePath()) held = true;
    if (held) continue;
    QFile f(recordPath);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QJsonObject r = QJsonDocument::fromJson(f.readAll()).object();
    // Another running instance is still working on it.
    const qint64 pid = r.value(QStringLiteral("pid")).toInteger();
    // Signal 0 delivers nothing and only tests whether the process can be signalled. A missing pid
    // reads as 0 and does not hold the copy back. This process's own pid does not either, since
    // copies held by its open documents were dropped above.
    if (pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) == 0) continue;
    a.copyType = r.value(QStringLiteral("copyType")).toString();
    a.fileURL = r.value(QStringLiteral("fileURL")).toString();
    a.fileType = r.value(QStringLiteral("fileType")).toString();
    a.displayName = r.value(QStringLiteral("displayName")).toString();
    const QJsonObject s = r.value(QStringLiteral("stamp")).toObject();
    if (!s.isEmpty()) {
      a.stamp.exists = true;
      // These 64-bit values are kept as strings because a JSON number read as a double is exact
      // only up to 2^53, about 9.0e15.
      a.stamp.device = s.value(QStringLiteral("device")).toString().toULongLong();
      a.stamp.inode = s.value(QStringLiteral("inode")).toString().toULongLong();
      a.stamp.size = s.value(QStringLiteral("size")).toString().toLongLong();
      a.stamp.modifiedNs = s.value(QStringLiteral("modified")).toString().toLongLong();
    }
    // Also catches a damaged record: JSON that does not parse gives an empty object, and so an
    // empty copyType.
    if (a.copyType.isEmpty()) continue;
    out.push_back(a);
  }
  return out;
}

// Loading goes through the ordinary path and so ties the document to the copy. The calls after it
// point the document back at its own file, or at none if it was untitled.
Document* DocumentController::restoreAutosavedDocument(const AutosavedDocument& record, bool display, Error* error) {
  auto doc = makeDocumentWithContentsOfURL(record.copyPath, record.copyType, error);
  if (!doc) return nullptr;
  doc->setFileURL(record.fileURL.isEmpty() ? QString() : QFileInfo(record.fileURL).absoluteFilePath());
  doc->setFileType(record.fileType.isEmpty() ? record.copyType : record.fileType);
  // What the document knew of its file before the crash: a file changed since is not saved over
  // without asking.
  doc->setFileStamp(record.stamp);
  // The date noted while loading belongs to the copy, not to the document's file.
  doc->setFileModificationDate({});
  doc->setAutosavedContentsFileURL(record.copyPath);
  // The content just read is not in the document's own file, so it must count as edited; otherwise
  // it would close without a question.
  doc->updateChangeCount(ChangeDone);
  Document* d = addDocument(doc);
  if (display) {
    d->makeWindowControllers();
    d->showWindows();
  }
  return d;
}

// The copy may be a folder or a single file. It goes before its record: if this is cut short in
// between, the record left over has no copy and autosavedDocuments() skips it.
void DocumentController::discardAutosavedDocument(const AutosavedDocument& record) {
  QFileInfo(record.copyPath).isDir() ? (void)QDir(record.copyPath).removeRecursively() : (void)QFile::remove(record.copyPath);
  QFile::remove(record.copyPath + QStringLiteral(".json"));
}

// Closes nothing itself. Documents saved before a later one is kept stay saved.
bool DocumentController::reviewUnsavedDocuments() {
  for (Document* d : documents())
    if (d->isDocumentEdited() && !d->shouldCloseAfterAsking()) return false;
  return true;
}

void DocumentController::offerAutosavedDocuments() {
  const std::vector<AutosavedDocument> found = autosavedDocuments();
  if (found.empty()) return;
  QStringList names;
  for (const auto& a : found) names << (a.displayName.isEmpty() ? QFileInfo(a.fileURL).fileName() : a.displayName);
  Alert alert;
  alert.setMessageText(tr("Some documents have unsaved changes from the last session."));
  alert.setInformativeText(tr("Morvane ended while these documents had changes that were not saved: %1. "
                              "Do you want to reopen them with those changes?")
                               .arg(names.join(QStringLiteral(", "))));
  alert.addButtonWithTitle(tr("Reopen"));
  alert.addButtonWithTitle(tr("Later"));
  alert.addButtonWithTitle(tr("Discard"));
  // The answer follows the order in which the buttons were added, so moving a button changes what
  // happens. "Later" matches neither branch below and leaves copies and records in place for the
  // next launch.
  const int answer = alert.runModal(nullptr);
  for (const auto& a : found) {
    if (answer == Alert::FirstButtonReturn) {
      Error e;
      // One copy that cannot be read does not stop the others; its error is shown and its files
      // stay.
      if (!restoreAutosavedDocument(a, true, &e)) presentError(e);
    } else if (answer == Alert::ThirdButtonReturn) {
      discardAutosavedDocument(a);
    }
  }
}

// With no type registered defaultType() is empty, no class is found, and the call fails with the
// "No document class" error.
Document* DocumentController::openUntitledDocumentAndDisplay(bool display, Error* error) {
  auto doc = makeUntitledDocumentOfType(defaultType(), error);
  if (!doc) return nullptr;
  Document* d = addDocument(doc);
  if (display) {
    d->makeWindowControllers();
    d->showWindows();
  }
  return d;
}

void DocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion) {
  Error error;
  // Each way out passes through here once, before the function returns, so capturing the locals by
  // reference holds. The completion may be empty.
  auto finish = [&](Document* d, bool already) {
    if (completion) completion(d, already, error);
  };
  if (!url.isLocalFile()) {
    setError(&error, QString::fromLatin1(kCocoaErrorDomain), 262,
             tr("The address “%1” is not a file.").arg(url.toString()));
    return finish(nullptr, false);
  }
  const QString path = url.toLocalFile();
  // Asked before the existence test, so a document whose file has since been deleted is still
  // brought up.
  if (Document* open = documentForURL(path)) {
    if (display) open->showWindows();
    return finish(open, true);
  }
  if (!QFileInfo::exists(path)) {
    setError(&error, QString::fromLatin1(kCocoaErrorDomain), 260,
             tr("The file “%1” does not exist.").arg(QFileInfo(path).fileName()));
    error.userInfo().insert(QString::fromLatin1(kFilePathErrorKey), path);
    return finish(nullptr, false);
  }
  const QString type = typeForContentsOfURL(path, &error);
  if (type.isEmpty()) return finish(nullptr, false);
  auto doc = makeDocumentWithContentsOfURL(path, type, &error);
  if (!doc) return finish(nullptr, false);
  Document* d = addDocument(doc);
  if (display) {
    d->makeWindowControllers();
    d->showWindows();
  }
  finish(d, false);
}

void DocumentController::newDocument() {
  Error error;
  if (!openUntitledDocumentAndDisplay(true, &error)) presentError(error);
}

void DocumentController::openDocument(QWidget* parent) {
  QStringList patterns;
  for (const auto& t : types_)
    for (const auto& e : t.extensions)
      if (openableTypes().contains(t.identifier)) patterns << QStringLiteral("*.") + e;
  // Extensions "abc" and "def" give "Documents (*.abc *.def)". Without patterns the filter is
  // empty and the dialog does not restrict the files. Cancelling returns an empty list, so nothing
  // is opened.
  const QString filter = patterns.isEmpty() ? QString() : tr("Documents (%1)").arg(patterns.join(QLatin1Char(' ')));
  const QStringList files = QFileDialog::getOpenFileNames(parent, tr("Open"), {}, filter);
  for (const QString& f : files)
    openDocumentWithContentsOfURL(QUrl::fromLocalFile(f), true, [this](Document* d, bool, const Error& e) {
      if (!d) presentError(e);
    });
}

// Without an application object the error goes to the log and the answer is false.
bool DocumentController::presentError(const Error& error) {
  if (auto* app = Application::shared()) return app->presentError(error);
  log(error.toString());
  return false;
}

}  // namespace platform
