/*
 * Keeps a document's link to its file: edit state, saving, autosaving, reverting, duplicating and
 * closing. updateChangeCount decides whether the document is edited and starts or stops the
 * autosave timer. Saves and autosaves end in writeSafelyToURL, which writes a complete copy beside
 * the destination and renames it into place. noteFileOnDisk records a stamp of the file after a
 * read or save, and fileChangedOnDisk compares against it so that another program's changes are
 * not overwritten unasked. Autosaved copies live elsewhere with a JSON record beside them until a
 * save, revert or close removes them.
 */
#include "platform/Document.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QJsonDocument>
#include <QJsonObject>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/DocumentController.h"
#include "platform/FileUtils.h"
#include "platform/Log.h"

namespace platform {

bool isUserSaveOperation(SaveOperation op) {
  return op == SaveOperation::Save || op == SaveOperation::SaveAs || op == SaveOperation::SaveTo;
}

namespace {

// A read-only descriptor is enough for fsync and also works for a folder, where it flushes the
// entries, such as a name just changed by a rename.
bool syncOne(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Flushes a written file, or every file of a written folder, to disk before it replaces the old one.
bool syncTree(const QString& path) {
  if (!QFileInfo(path).isDir()) return syncOne(path);
  // In the loop syncOne stands before "&& ok", so the remaining entries are still flushed after
  // one has failed. The top folder comes last.
  bool ok = true;
  QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) ok = syncOne(it.next()) && ok;
  return syncOne(path) && ok;
}

bool posixError(Error* error, int err, const QString& what, const QString& path) {
  Error e(QString::fromLatin1(kPOSIXErrorDomain), err);
  e.setLocalizedDescription(QStringLiteral("%1 “%2”: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
  e.userInfo().insert(QString::fromLatin1(kFilePathErrorKey), path);
  return setError(error, e);
}

bool renamePath(const QString& from, const QString& to, Error* error) {
  // On one file system rename replaces an existing file in a single step, so a reader finds either
  // the old file or the new one.
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  return posixError(error, errno, QStringLiteral("Could not move the saved file to"), to);
}

const QString kSaveFolderPrefix = QStringLiteral(".morvane-save");
const QString kPreviousName = QStringLiteral(".previous");

// A save the user stopped is reported as a failure with an error, so that callers do not take the
// document for saved.
bool cancelled(Error* error) {
  return setError(error, QString::fromLatin1(kCocoaErrorDomain), 3072, Document::tr("The save was cancelled."));
}

// A save holds a lock on its folder while it runs, so that a cleanup elsewhere can tell a running
// save from one that was cut short.
int lockFolder(const QString& folder, bool wait) {
  // The lock belongs to the open descriptor, and the system drops it when the descriptor is closed
  // or the process dies. A folder left by a crash can therefore be locked by the next cleanup.
  // Without wait, a lock held elsewhere gives -1 at once. The caller owns the returned descriptor
  // and must close it.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends to the full name, so "a.txt" has its record in "a.txt.json".
QString autosaveRecordPath(const QString& copy) { return copy + QStringLiteral(".json"); }

}  // namespace

Document::Document() {
  autosaveTimer_.setSingleShot(true);
  connect(&autosaveTimer_, &QTimer::timeout, this, &Document::autosaveTimerFired);
}

Document::~Document() = default;

DocumentController* Document::documentController() const {
  return DocumentController::sharedDocumentController();
}

void Document::setFileURL(const QString& path) {
  if (path == fileURL_) return;
  fileURL_ = path;
  Q_EMIT fileURLChanged(path);
}

QString Document::displayName() const {
  if (fileURL_.isEmpty()) return tr("Untitled");
  return QFileInfo(fileURL_).fileName();
}

void Document::updateChangeCount(DocumentChangeKind kind) {
  const bool wasEdited = isDocumentEdited();
  switch (kind) {
    case ChangeDone:
      // The count is the distance from the saved state, negative after undoing past it. Save, undo
      // (-1), then type something new: the count returns to 0, but the saved content can no longer
      // be reached by undo or redo. The flag remembers this until ChangeCleared.
      if (changeCount_ < 0) savedStateLost_ = true;
      ++changeCount_;
      break;
    case ChangeRedone: ++changeCount_; break;
    case ChangeUndone: --changeCount_; break;
    case ChangeCleared:
      changeCount_ = 0;
      savedStateLost_ = false;
      break;
  }
  if (isDocumentEdited()) scheduleAutosave();
  else autosaveTimer_.stop();
  if (wasEdited != isDocumentEdited()) Q_EMIT editedChanged(isDocumentEdited());
}

void Document::scheduleAutosave() {
  if (autosaveTimer_.isActive()) return;  // counted from the first unsaved change
  DocumentController* c = documentController();
  // The delay is in seconds, so 2.5 starts the timer with 2500 ms. Zero or less turns timed
  // autosaving off, and 8 applies when there is no controller.
  const double delay = c ? c->autosavingDelay() : 8;
  if (delay <= 0) return;
  autosaveTimer_.start(int(delay * 1000));
}

void Document::autosaveTimerFired() {
  autosaveTimer_.stop();
  Error e;
  // The timer is single-shot, so after a failure the next attempt waits for another change that
  // leaves the document edited.
  if (!autosaveDocument(&e) && !e.isNull()) log(QStringLiteral("Autosave failed: %1").arg(e.toString()));
}

// This version permits every autosave. autosaveDocument asks it before writing in place, and a
// false there ends the autosave without writing a copy.
bool Document::checkAutosavingSafetyAndReturnError(Error*) { return true; }

bool Document::isLocked() const {
  if (fileURL_.isEmpty()) return false;
  const QFileInfo info(fileURL_);
  // The owner's write bit, not access(): a locked file stays locked for a privileged user too.
  return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

bool Document::autosaveDocument(Error* error) {
  if (!isDocumentEdited()) return true;
  // A file another program changed is never autosaved over: the changes go to a copy instead.
  if (autosavesInPlace() && !fileURL_.isEmpty() && !fileChangedOnDisk()) {
    if (!checkAutosavingSafetyAndReturnError(error)) return false;
    return saveToURL(fileURL_, autosavingFileType(), SaveOperation::AutosaveInPlace, error);
  }
  const QString type = autosavingFileType();
  // The copy's name is chosen once and kept until removeAutosavedContents clears it, so later
  // autosaves replace the same copy. The eight characters from a UUID keep documents with equal
  // names apart: "Report.txt" may become "Report (Autosaved 1a2b3c4d).txt".
  if (autosavedContentsFileURL_.isEmpty()) {
    DocumentController* c = documentController();
    const QString folder = c ? c->autosaveFolder() : FileUtils::privateFallbackFolder();
    if (!QDir().mkpath(folder)) return posixError(error, errno, QStringLiteral("Could not create the folder"), folder);
    QString ext;
    if (c)
      for (const auto& t : c->documentTypes())
        if (t.identifier == type && !t.extensions.isEmpty()) { ext = t.extensions.first(); break; }
    QString base = QFileInfo(displayName()).completeBaseName();
    // A name such as ".profile" has nothing before its last dot, which leaves the base empty.
    if (base.isEmpty()) base = QStringLiteral("Untitled");
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    autosavedContentsFileURL_ = QDir(folder).filePath(
        base + QStringLiteral(" (Autosaved ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
        QStringLiteral(")") + (ext.isEmpty() ? QString() : QStringLiteral(".") + ext));
  }
  // Written directly and not through saveToURL, so the document keeps its own file and its change
  // count and still counts as edited.
  if (!writeSafelyToURL(autosavedContentsFileURL_, type, SaveOperation::AutosaveElsewhere, error)) return false;
  // What the copy stands for, so that it can be offered back after a crash.
  QJsonObject record{{QStringLiteral("fileURL"), fileURL_},
                     {QStringLiteral("fileType"), fileType_},
                     {QStringLiteral("copyType"), type},
                     {QStringLiteral("displayName"), displayName()},
                     {QStringLiteral("pid"), qint64(::getpid())}};
  // The numbers are stored as strings because JSON numbers are commonly read as doubles, which
  // lose exactness above 2^53.
  if (fileStamp_.exists)
    record.insert(QStringLiteral("stamp"), QJsonObject{{QStringLiteral("device"), QString::number(fileStamp_.device)},
                                                       {QStringLiteral("inode"), QString::number(fileStamp_.inode)},
                                                       {QStringLiteral("size"), QString::number(fileStamp_.size)},
                                                       {QStringLiteral("modified"), QString::number(fileStamp_.modifiedNs)}});
  // A record that cannot be written is only logged: the copy itself already exists, so the
  // autosave counts as done.
  Error recordError;
  if (!FileUtils::writeFileAtomically(autosaveRecordPath(autosavedContentsFileURL_), QJsonDocument(record).toJson(), &recordError))
    log(QStringLiteral("The record of the autosaved copy could not be written: %1").arg(recordError.toString()));
  return true;
}

void Document::removeLeftoverSaveFolders(const QString& documentPath) {
  // Resolves links as writeSafelyToURL does, so that the search runs in the folder where the saves
  // really took place.
  const QString path = FileUtils::resolvedFilePath(documentPath);
  const QFileInfo doc(path);
  const QDir folder = doc.absoluteDir();
  const QStringList names = folder.entryList({kSaveFolderPrefix + QStringLiteral("-*")},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : names) {
    const QString leftover = folder.filePath(name);
    struct stat st;
    // lstat examines the entry itself and does not follow a link. Folders owned by another user
    // are left alone.
    if (::lstat(QFile::encodeName(leftover).constData(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    // Only the leftovers of this document's saves: nothing but its name (and the old folder a
    // folder document was moved aside to) inside.
    const QStringList inside = QDir(leftover).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // all_of is true for an empty list, so a folder left before anything was written into it is
    // removed too.
    if (!std::all_of(inside.begin(), inside.end(), [&](const QString& n) { return n == doc.fileName() || n == kPreviousName; }))
      continue;
    const int fd = lockFolder(leftover, false);
    if (fd < 0) continue;  // a save still running
    // A folder document cut off between its two renames: the old one goes back in its place.
    if (inside.contains(kPreviousName) && !QFileInfo::exists(path)) ::rename(QFile::encodeName(QDir(leftover).filePath(kPreviousName)).constData(), QFile::encodeName(path).constData());
    // The lock is still held during the removal and released only afterwards.
    QDir(leftover).removeRecursively();
    ::close(fd);
  }
}

// Writes through a private folder next to the destination. The order matters: writeToURL fills the
// temporary copy, the old file's attributes are added, the data is flushed, the permissions are
// copied, and only then does a rename put the copy in place. If writing or flushing fails, the
// destination has not been touched. The temporary folder is removed on success and on failure.
bool Document::writeSafelyToURL(const QString& requested, const QString& type, SaveOperation op, Error* error) {
  // Through a symbolic link the save goes to the file the link names, and the link stays.
  const QString path = FileUtils::resolvedFilePath(requested);
  const QFileInfo dest(path);
  // Only these two operations are refused on a locked file; the others go on to the rename.
  const bool inPlace = op == SaveOperation::Save || op == SaveOperation::AutosaveInPlace;
  // A rename would replace a locked file without asking its owner.
  if (inPlace && dest.exists() && !(dest.permissions() & QFileDevice::WriteOwner)) {
    Error e(QString::fromLatin1(kCocoaErrorDomain), 513);
    e.setLocalizedDescription(tr("The file “%1” is locked.").arg(dest.fileName()));
    e.userInfo().insert(QString::fromLatin1(kFilePathErrorKey), requested);
    return setError(error, e);
  }
  // Runs before this save makes its own folder, so the cleanup meets only folders of other saves.
  removeLeftoverSaveFolders(path);
  // The temporary copy lives in the destination's folder: same file system, so the rename is atomic.
  const QString tmpDir = FileUtils::makeUniqueTemporaryFolder(kSaveFolderPrefix, dest.absolutePath(), error);
  if (tmpDir.isEmpty()) return false;
  // Held until the temporary folder has been removed, so that a cleanup started by another save
  // passes over it.
  const int lock = lockFolder(tmpDir, true);
  const QString tmp = QDir(tmpDir).filePath(dest.fileName().isEmpty() ? QStringLiteral("document") : dest.fileName());
  Error local;
  // Callers may pass no error object. The local one lets the code below test whether a failure has
  // already been described.
  Error* err = error ? error : &local;
  // The old file is still in place at this point, and its path is handed to the writer, or an
  // empty string when there is none.
  bool ok = writeToURL(tmp, type, op, dest.exists() ? dest.absoluteFilePath() : QString(), err);
  // A writer can report success without leaving a file; this turns that into a failure before the
  // old file is touched.
  if (ok && !QFileInfo::exists(tmp)) {
    ok = false;
    setError(err, QString::fromLatin1(kCocoaErrorDomain), 512,
             tr("The document “%1” could not be saved.").arg(dest.fileName()));
  }
  // The new file keeps what other programs stored with the old one (tags, comments).
  if (ok && dest.exists() && !dest.isDir()) FileUtils::copyMissingExtendedAttributes(path, tmp);
  // Flushed before the rename; otherwise a power failure could leave the new name pointing at data
  // that never reached the disk.
  if (ok && !syncTree(tmp)) ok = posixError(err, errno, QStringLiteral("Could not write"), path);
  // The temporary file is a new one with permissions of its own, so it takes over those of the
  // file it replaces.
  if (ok && dest.exists() && !dest.isDir()) QFile::setPermissions(tmp, QFile::permissions(path));
  if (ok) {
    if (dest.isDir()) {
      // A folder cannot be renamed over a folder: move the old one aside first and back on failure.
      const QString old = QDir(tmpDir).filePath(kPreviousName);
      ok = renamePath(path, old, err);
      // The move back passes no error object, so the reason for the failed rename stays in err.
      if (ok && !(ok = renamePath(tmp, path, err))) renamePath(old, path, nullptr);
    } else {
      ok = renamePath(tmp, path, err);
    }
    // Makes the rename itself durable. The result is ignored because the new file is already in
    // place.
    if (ok) syncOne(dest.absolutePath());
  }
  // Catches a writer that returned false without filling in the error, so a failure reaches the
  // caller with a message.
  if (!ok && err->isNull())
    setError(err, QString::fromLatin1(kCocoaErrorDomain), 512,
             tr("The document “%1” could not be saved.").arg(dest.fileName()));
  QDir(tmpDir).removeRecursively();
  if (lock >= 0) ::close(lock);
  return ok;
}

// Must run after this program reads or writes the document's file; otherwise its own write would
// later look like another program's change. Without a file both values are reset.
void Document::noteFileOnDisk() {
  if (fileURL_.isEmpty()) {
    fileModificationDate_ = {};
    fileStamp_ = {};
    return;
  }
  fileModificationDate_ = QFileInfo(fileURL_).lastModified();
  fileStamp_ = FileUtils::stampOfFile(fileURL_);
}

bool Document::fileChangedOnDisk() const {
  // With no file or no recorded stamp there is nothing to compare, so the answer is false. A file
  // that has since disappeared does not count as changed either.
  if (fileURL_.isEmpty() || !fileStamp_.exists) return false;
  const FileUtils::FileStamp now = FileUtils::stampOfFile(fileURL_);
  return now.exists && now != fileStamp_;
}

Document::ChangedFileChoice Document::askAboutChangedFile() {
  Alert alert;
  alert.setMessageText(tr("The file “%1” has been changed by another application.").arg(displayName()));
  alert.setInformativeText(tr("Another program changed the document on disk since you opened or last saved it. "
                              "Do you want to keep your version, revert to the version on disk, or save your "
                              "version under another name?"));
  alert.addButtonWithTitle(tr("Keep Mine"));
  alert.addButtonWithTitle(tr("Revert"));
  alert.addButtonWithTitle(tr("Save As…"));
  alert.addButtonWithTitle(tr("Cancel"));
  // The return codes follow the order in which the buttons were added, so reordering them changes
  // the meaning of the cases. Cancel is the fourth and arrives through default.
  switch (alert.runModal(windowForSheet())) {
    case Alert::FirstButtonReturn: return ChangedFileChoice::KeepMine;
    case Alert::SecondButtonReturn: return ChangedFileChoice::Revert;
    case Alert::ThirdButtonReturn: return ChangedFileChoice::SaveAs;
    default: return ChangedFileChoice::Cancel;
  }
}

void Document::removeAutosavedContents() {
  if (autosavedContentsFileURL_.isEmpty()) return;
  QFileInfo(autosavedContentsFileURL_).isDir() ? (void)QDir(autosavedContentsFileURL_).removeRecursively()
                                                : (void)QFile::remove(autosavedContentsFileURL_);
  // Copy and record go together, and the cleared path makes the next autosave elsewhere choose a
  // fresh name.
  QFile::remove(autosaveRecordPath(autosavedContentsFileURL_));
  autosavedContentsFileURL_.clear();
}

bool Document::saveToURL(const QString& path, const QString& type, SaveOperation op, Error* error) {
  // Never over a file another program changed since we read or saved it without asking.
  const bool overOwnFile = (op == SaveOperation::Save || op == SaveOperation::AutosaveInPlace) && !fileURL_.isEmpty() &&
                           FileUtils::resolvedFilePath(path) == FileUtils::resolvedFilePath(fileURL_);
  if (overOwnFile && fileChangedOnDisk()) {
    // An autosave in place runs without the user, so it fails with an error where a save would
    // ask.
    if (op == SaveOperation::AutosaveInPlace) {
      Error e(QString::fromLatin1(kCocoaErrorDomain), 512);
      e.setLocalizedDescription(
          tr("The file “%1” has been changed by another application; it was not autosaved over.").arg(displayName()));
      e.userInfo().insert(QString::fromLatin1(kFilePathErrorKey), path);
      return setError(error, e);
    }
    switch (askAboutChangedFile()) {
      // Leaves the switch and goes on to write over the changed file.
      case ChangedFileChoice::KeepMine: break;
      // After a successful revert the save still ends as cancelled: the document now holds the
      // content from disk, and there is nothing left to write.
      case ChangedFileChoice::Revert:
        if (!revertDocumentToSaved(error)) return false;
        return cancelled(error);
      // Save As runs as an action of its own, so this save stops here and reports itself
      // cancelled.
      case ChangedFileChoice::SaveAs:
        performAction("saveDocumentAs:", {});
        return cancelled(error);
      case ChangedFileChoice::Cancel: return cancelled(error);
    }
  }
  if (!writeSafelyToURL(path, type, op, error)) return false;
  // SaveTo and AutosaveElsewhere are absent: they write a copy, and the document keeps its file,
  // type and unsaved changes.
  if (op == SaveOperation::Save || op == SaveOperation::SaveAs || op == SaveOperation::AutosaveInPlace) {
    fileType_ = type;
    // The path must be set before noteFileOnDisk, which takes the stamp from fileURL_.
    // ChangeCleared then stops the autosave timer, and the autosaved copy goes last, once the real
    // file holds the content.
    setFileURL(QFileInfo(path).absoluteFilePath());
    noteFileOnDisk();
    updateChangeCount(ChangeCleared);
    removeAutosavedContents();
  } else if (!fileURL_.isEmpty() && FileUtils::resolvedFilePath(path) == FileUtils::resolvedFilePath(fileURL_)) {
    noteFileOnDisk();  // a copy saved over the document's own file: this program wrote it
  }
  Q_EMIT didSave();
  return true;
}

bool Document::saveDocument(Error* error) {
  if (fileURL_.isEmpty())
    return setError(error, QString::fromLatin1(kCocoaErrorDomain), 512,
                    tr("The document “%1” has no file yet.").arg(displayName()));
  return saveToURL(fileURL_, fileType_, SaveOperation::Save, error);
}

bool Document::revertToContentsOfURL(const QString& path, const QString& type, Error* error) {
  // Reading comes first, so when it fails the change count and the autosaved copy are kept.
  if (!readFromURL(path, type, error)) return false;
  noteFileOnDisk();
  updateChangeCount(ChangeCleared);
  removeAutosavedContents();
  return true;
}

bool Document::revertDocumentToSaved(Error* error) {
  if (fileURL_.isEmpty())
    return setError(error, QString::fromLatin1(kCocoaErrorDomain), 512,
                    tr("The document “%1” has no saved version.").arg(displayName()));
  return revertToContentsOfURL(fileURL_, fileType_, error);
}

Document* Document::duplicateAndReturnError(Error* error) {
  DocumentController* c = documentController();
  if (!c) {
    setError(error, QString::fromLatin1(kCocoaErrorDomain), 256, tr("There is no document controller."));
    return nullptr;
  }
  // The duplicate is made by a round trip through a file: the current content, unsaved changes
  // included, is written here and read back as a new document. The folder is deleted when the
  // function returns.
  QTemporaryDir tmp;
  if (!tmp.isValid()) {
    setError(error, QString::fromLatin1(kCocoaErrorDomain), 512, tr("Could not create a temporary folder."));
    return nullptr;
  }
  const QString type = autosavingFileType();
  QString ext;
  for (const auto& t : c->documentTypes())
    if (t.identifier == type && !t.extensions.isEmpty()) { ext = t.extensions.first(); break; }
  const QString path = tmp.filePath(ext.isEmpty() ? QStringLiteral("copy") : QStringLiteral("copy.") + ext);
  if (!writeSafelyToURL(path, type, SaveOperation::AutosaveElsewhere, error)) return nullptr;
  std::shared_ptr<Document> copy = c->makeDocumentWithContentsOfURL(path, type, error);
  if (!copy) return nullptr;
  // The copy was read from a temporary file about to vanish, so its path, date and stamp are
  // cleared and it becomes untitled. ChangeDone then marks it as edited, since its content is in
  // no file of its own.
  copy->setFileURL({});
  copy->setFileModificationDate({});
  copy->setFileStamp({});
  copy->updateChangeCount(ChangeDone);
  Document* d = c->addDocument(copy);
  d->makeWindowControllers();
  d->showWindows();
  return d;
}

void Document::startWatchingFile(const QString& path) {
  // One path is watched at a time; a new call replaces the earlier watch.
  stopWatchingFile();
  watcher_ = std::make_unique<QFileSystemWatcher>();
  watchedPath_ = path;
  watcher_->addPath(path);
  auto changed = [this](const QString& p) {
    // A file replaced by a rename drops out of the watch list: watch the new one.
    if (watcher_ && !watcher_->files().contains(p) && !watcher_->directories().contains(p) && QFileInfo::exists(p))
      watcher_->addPath(p);
    watchedPathChanged(p);
  };
  // Files and folders report through different signals, and a document may be either, so both lead
  // to the same handler.
  connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, changed);
  connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, changed);
}

void Document::stopWatchingFile() {
  // Destroying the watcher also ends its connections, so no further change is reported.
  watcher_.reset();
  watchedPath_.clear();
}

bool Document::shouldCloseAfterAsking() {
  if (!isDocumentEdited()) return true;
  // The alert runs its own event loop, in which a second close request can arrive. That one is
  // answered with false and shows no second question.
  if (askingToClose_) return false;
  askingToClose_ = true;
  // The destructor lowers the flag on each way out of the function, so a later close can ask
  // again.
  struct Lower {
    bool& flag;
    ~Lower() { flag = false; }
  } lower{askingToClose_};
  if (QWidget* w = windowForSheet()) {
    w->window()->show();
    w->window()->raise();
    w->window()->activateWindow();
  }
  Alert alert;
  alert.setMessageText(tr("Do you want to save the changes made to the document “%1”?").arg(displayName()));
  alert.setInformativeText(tr("Your changes will be lost if you don’t save them."));
  alert.addButton(tr("Save"), Alert::ButtonRole::Default);
  alert.addButton(tr("Cancel"), Alert::ButtonRole::Cancel);
  alert.addButton(tr("Don’t Save"), Alert::ButtonRole::Destructive);
  const int answer = alert.runModal(windowForSheet());
  // The buttons answer in the order they were added: the third is "Don't Save", which allows
  // closing while the changes are still unsaved. Anything but the first then means staying open.
  if (answer == Alert::ThirdButtonReturn) return true;
  if (answer != Alert::FirstButtonReturn) return false;
  // Saving presents its own errors; an untitled document asks for a place. Whatever keeps the
  // document edited keeps it open.
  if (!tryToPerform("saveDocument:", this)) return false;
  // The action's own result does not tell whether the save succeeded; a cancelled or failed one
  // leaves the document edited.
  return !isDocumentEdited();
}

bool Document::presentError(const Error& error) {
  // Without an application object there is nobody to show the error to, so it is logged and counts
  // as not handled.
  if (auto* app = Application::shared()) return app->presentError(error);
  log(error.toString());
  return false;
}

void Document::close() {
  // Closing ends the document's unsaved changes (saved or discarded when the window asked).
  removeAutosavedContents();
  stopWatchingFile();
  autosaveTimer_.stop();
  // Comes last, after the timer and the watcher have stopped; nothing here uses the document once
  // the controller has been told to remove it.
  if (DocumentController* c = documentController()) c->removeDocument(this);
}

}  // namespace platform
