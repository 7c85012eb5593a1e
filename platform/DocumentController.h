#pragma once
// The application's document controller: knows the document types and the classes that serve
// them, makes, opens and keeps documents, and holds the autosave delay. The first one made
// becomes the shared one.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ClassRegistry.h"
#include "platform/Document.h"
#include "platform/Error.h"

namespace platform {

class DocumentController : public QObject {
  Q_OBJECT
 public:
  // A type the application declares: its identifier, file extensions (lower case, without the
  // dot) and the document class that serves it.
  struct DocumentType {
    QString identifier;
    QStringList extensions;
    QString className;
  };

  DocumentController();
  ~DocumentController() override;
  static DocumentController* sharedDocumentController();

  void registerDocumentType(const DocumentType& type);
  // A document class by name; its factory must make a Document.
  void registerDocumentClass(const QString& className, ClassFactory factory);
  const std::vector<DocumentType>& documentTypes() const { return types_; }

  virtual QStringList documentClassNames() const;
  // The class serving the type; an empty record when none does.
  virtual ClassInfo documentClassForType(const QString& type) const;
  // Types offered when opening.
  virtual QStringList openableTypes() const;
  // The type of a file from its extension; empty with *error filled when no type has it.
  QString typeForContentsOfURL(const QString& path, Error* error = nullptr) const;
  QString defaultType() const { return types_.empty() ? QString() : types_.front().identifier; }

  // Seconds between the first unsaved change and the autosave.
  double autosavingDelay() const { return autosavingDelay_; }
  void setAutosavingDelay(double seconds) { autosavingDelay_ = seconds; }
  // Autosaved copies of documents that do not autosave in place.
  QString autosaveFolder() const;

  // Autosaved copies that no open document and no other running instance holds: the unsaved work
  // of documents that were neither saved nor closed when the application last ended.
  struct AutosavedDocument {
    QString copyPath, copyType;   // the copy and the type it was written in
    QString fileURL, fileType;    // the document it stands for (no file for an untitled one)
    QString displayName;
    FileUtils::FileStamp stamp;   // the document's file as it last knew it
  };
  std::vector<AutosavedDocument> autosavedDocuments() const;
  // Opens the copy as the document it stands for: its file and type, edited, autosaving on into
  // the same copy. Null with *error filled when the copy cannot be read.
  Document* restoreAutosavedDocument(const AutosavedDocument& record, bool display, Error* error);
  void discardAutosavedDocument(const AutosavedDocument& record);
  // At launch: offers the autosaved documents back ("Reopen"), keeps them for later ("Later") or
  // removes them ("Discard").
  void offerAutosavedDocuments();

  // Open documents; the controller owns them.
  std::vector<Document*> documents() const;
  Document* addDocument(std::shared_ptr<Document> document);
  void removeDocument(Document* document);
  // Asks every edited document in turn whether it may close (Document::shouldCloseAfterAsking);
  // false as soon as one is kept.
  bool reviewUnsavedDocuments();
  // The open document of that file, if any.
  Document* documentForURL(const QString& path) const;

  std::shared_ptr<Document> makeUntitledDocumentOfType(const QString& type, Error* error);
  std::shared_ptr<Document> makeDocumentWithContentsOfURL(const QString& path, const QString& type,
                                                          Error* error);
  Document* openUntitledDocumentAndDisplay(bool display, Error* error);
  // Opens the file, or brings up the document already open for it. The completion hears the
  // document (null on failure), whether it was open already, and the error.
  using OpenCompletion = std::function<void(Document*, bool alreadyOpen, const Error& error)>;
  virtual void openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion);
  // The File menu's commands.
  void newDocument();
  void openDocument(QWidget* parent = nullptr);

  virtual bool presentError(const Error& error);

 Q_SIGNALS:
  void documentAdded(platform::Document* document);
  void documentRemoved(platform::Document* document);

 protected:
  // Makes an instance of the class; null when it is no document class.
  std::shared_ptr<Document> makeDocumentOfClass(const ClassInfo& cls) const;

 private:
  std::vector<DocumentType> types_;
  std::vector<std::pair<QString, ClassFactory>> classes_;
  std::vector<std::shared_ptr<Document>> documents_;
  double autosavingDelay_ = 8;
};

}  // namespace platform
