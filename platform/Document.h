#pragma once
// Documents: a file (path and type), a change count, reading and revert, safe saving (the new
// content is written beside the old file and renamed over it, so a failed or interrupted save
// leaves the old file whole), autosave after a delay, locked files, duplicates and watching the
// file for changes made by other programs. Subclasses read and write their own content.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "platform/Error.h"
#include "platform/FileUtils.h"
#include "platform/Object.h"
#include "platform/Responder.h"

class QFileSystemWatcher;
class QWidget;

namespace platform {

class DocumentController;

enum class SaveOperation { Save, SaveAs, SaveTo, AutosaveElsewhere, AutosaveInPlace, AutosaveAs };
// Save, save as and save to: the kinds a user asks for.
bool isUserSaveOperation(SaveOperation op);

// Kinds of change, as the model's per-glyph change state counts them. Undo and redo move the
// count back and forth, so undoing to the saved state leaves the document unedited.
enum DocumentChangeKind { ChangeDone = 0, ChangeUndone = 1, ChangeCleared = 2, ChangeRedone = 5 };

class Document : public QObject, public virtual Object, public Responder {
  Q_OBJECT
 public:
  Document();
  ~Document() override;

  // The file, as a local path; empty for an untitled document.
  QString fileURL() const { return fileURL_; }
  virtual void setFileURL(const QString& path);
  const QString& fileType() const { return fileType_; }
  void setFileType(const QString& type) { fileType_ = type; }
  // The file's modification date when it was last read or saved.
  QDateTime fileModificationDate() const { return fileModificationDate_; }
  void setFileModificationDate(const QDateTime& d) { fileModificationDate_ = d; }
  // Records the file as it is on disk now (date, size, identity), after reading or saving it.
  void noteFileOnDisk();
  // Whether another program changed or replaced the file since it was last read or saved here.
  // A file that is gone counts as unchanged: saving then loses nothing.
  bool fileChangedOnDisk() const;
  // The file name; "Untitled" without a file.
  virtual QString displayName() const;

  // Change count: edited while it is not 0.
  bool isDocumentEdited() const { return changeCount_ != 0 || savedStateLost_; }
  virtual void updateChangeCount(DocumentChangeKind kind);

  // Sets up a new, untitled document of the type.
  virtual bool initWithType(const QString& type, Error* error) {
    (void)error;
    setFileType(type);
    return true;
  }

  // Reading.
  virtual bool readFromURL(const QString& path, const QString& type, Error* error) = 0;
  // Reads the file again; on success the document is no longer edited.
  virtual bool revertToContentsOfURL(const QString& path, const QString& type, Error* error);
  bool revertDocumentToSaved(Error* error);

  // Writing: writeToURL puts the whole content at `path` (a file or a folder that does not exist
  // yet); `originalContentsURL` is the file being replaced, if any.
  virtual bool writeToURL(const QString& path, const QString& type, SaveOperation op,
                          const QString& originalContentsURL, Error* error) = 0;
  // Writes through writeToURL into a temporary place in the destination's folder, flushes it to
  // disk and renames it over the destination. On failure the destination is untouched.
  virtual bool writeSafelyToURL(const QString& path, const QString& type, SaveOperation op, Error* error);
  // A whole save: the safe write, then (for save, save as and autosave in place) the document
  // takes the new path and type and is no longer edited.
  bool saveToURL(const QString& path, const QString& type, SaveOperation op, Error* error);
  // Save to the document's own file; an untitled document fails.
  bool saveDocument(Error* error);
  // Whether saving may run off the main thread. Never here.
  virtual bool canAsynchronouslyWriteToURL(const QString&, const QString&, SaveOperation) const { return false; }

  // Autosave. In place rewrites the document's own file; elsewhere writes a copy into the
  // controller's autosave folder and leaves the document edited.
  virtual bool autosavesInPlace() const { return false; }
  virtual QString autosavingFileType() const { return fileType_; }
  // Whether the document may be autosaved and marked as changed.
  virtual bool checkAutosavingSafetyAndReturnError(Error* error);
  // The file is locked: it exists and its owner may not write it.
  virtual bool isLocked() const;
  // The autosave entry, run by the timer.
  virtual bool autosaveDocument(Error* error);
  QString autosavedContentsFileURL() const { return autosavedContentsFileURL_; }
  // The pending autosave; tests call autosaveTimerFired() instead of waiting.
  bool hasAutosaveScheduled() const { return autosaveTimer_.isActive(); }
  int scheduledAutosaveInterval() const { return autosaveTimer_.interval(); }
  void autosaveTimerFired();
  // Continues autosaving into an existing copy (a document restored from one after a crash).
  void setAutosavedContentsFileURL(const QString& path) { autosavedContentsFileURL_ = path; }
  // Removes the autosaved copy, if any, and its record.
  void removeAutosavedContents();
  const FileUtils::FileStamp& fileStamp() const { return fileStamp_; }
  void setFileStamp(const FileUtils::FileStamp& s) { fileStamp_ = s; }

  // Asked before saving over a file that another program changed since it was read or saved.
  enum class ChangedFileChoice { KeepMine, Revert, SaveAs, Cancel };
  virtual ChangedFileChoice askAboutChangedFile();

  // Removes the folders that saves of the file at `path` left behind when they were cut short
  // (killed, power lost); folders of saves still running are left alone.
  static void removeLeftoverSaveFolders(const QString& path);

  // A new, untitled, edited document with the same content, added to the controller. Null with
  // *error filled on failure.
  virtual Document* duplicateAndReturnError(Error* error);

  // Watching a file or folder for changes by other programs.
  void startWatchingFile(const QString& path);
  void stopWatchingFile();
  bool isWatchingFile() const { return watcher_ != nullptr; }
  QString watchedPath() const { return watchedPath_; }

  // Windows.
  virtual void makeWindowControllers() {}
  virtual void showWindows() {}
  virtual QWidget* windowForSheet() const { return nullptr; }
  virtual bool presentError(const Error& error);
  // Closes the document's windows; the controller then drops the document.
  virtual void close();
  // Before closing or quitting: an edited document asks "Save", "Don't Save" or "Cancel". Save
  // saves it (Save As for an untitled one) and lets it close only when that succeeded; Don't Save
  // lets it close as it is; Cancel keeps it. An unedited document closes without a question. While
  // the question is open a second request answers false without asking again.
  virtual bool shouldCloseAfterAsking();
  bool isAskingToClose() const { return askingToClose_; }

  DocumentController* documentController() const;

 Q_SIGNALS:
  void editedChanged(bool edited);
  void fileURLChanged(const QString& path);
  void didSave();

 protected:
  // A watched path changed. Called on the main thread.
  virtual void watchedPathChanged(const QString& path) { (void)path; }

 private:
  void scheduleAutosave();
  QString fileURL_;
  QString fileType_;
  QDateTime fileModificationDate_;
  QString autosavedContentsFileURL_;
  FileUtils::FileStamp fileStamp_;
  int changeCount_ = 0;
  // A new change made after undoing past the saved state: no undo returns to what is on disk.
  bool savedStateLost_ = false;
  bool askingToClose_ = false;
  QTimer autosaveTimer_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
  QString watchedPath_;
};

}  // namespace platform
