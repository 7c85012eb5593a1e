#pragma once
// The application object. Adds to the platform's: exceptions escaping event dispatch, action
// dispatch or window closing are reported (the same error at most once every 120 seconds) instead
// of ending the program; the space bar acts as a temporary modifier for switching tools; errors
// can be presented from any thread, and rate-limited.
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Application.h"
#include "platform/Object.h"

class QUrl;
class VQAnchor;
class VQComponent;
class VQDocument;
class VQFeature;
class VQFont;
class VQGlyph;
class VQMenu;
class VQNode;
class VQPath;
class VQUndoManager;
namespace platform {
class Bundle;
class Document;
class DocumentController;
}  // namespace platform

class VQApplication : public platform::Application {
  Q_OBJECT
 public:
  VQApplication(int& argc, char** argv);
  ~VQApplication() override;

  static VQApplication* sharedApplication();
  VQMenu* menuDelegate() const;

  // The space bar is held as a temporary modifier. The document window resets it when it opens
  // a new edit tab.
  bool spaceDown() const { return spaceDown_; }
  void setSpaceDown(bool down) { spaceDown_ = down; }
  // Set by the macro window's stop command; long scripts read it to end early.
  bool quitScript() const { return quitScript_; }
  void setQuitScript(bool q) { quitScript_ = q; }

  void sendEvent(platform::Event& event) override;
  bool sendAction(std::string_view action, platform::Responder* target,
                  const platform::ActionSender& sender) override;
  void reportException(const platform::Exception& exception) override;
  // Turns an exception that carries a Python traceback into a problem report naming the failing
  // plug-in; false when it carries none. Filled in with the embedded interpreter.
  virtual bool reportPythonException(const platform::Exception& exception);

  // Presents the error soon, unless one with the same description was presented through here in
  // the last 120 seconds.
  void presentErrorDelayed(const platform::Error& error);
  // An alert with the title as message and the message as informative text; returns at once.
  void showAlert(const QString& title, const QString& message, const QString& okButton = {});
  // Empties the macro console.
  void clearLog();

  // Fills in what older platforms lack; sent once, before the delegate is made. Nothing is
  // missing on the platforms this runs on.
  void loadCompatibility() {}

  // Documents, for plug-ins and scripts.
  platform::DocumentController* documentController() const;
  // The open font documents, front to back: the active window's first, then by how recently their
  // windows were active, then the newest first. Project and other documents are left out.
  std::vector<VQDocument*> fontDocuments() const;
  // The front-most font document, or null.
  VQDocument* currentFontDocument() const;
  // The undo manager of the active master in the current font document's window, or null.
  VQUndoManager* activeMasterUndoManager() const;
  // With display, the document controller opens (or finds) the document and shows it; the
  // controller owns it, and the pointer answered does not. Without, a document is made for the
  // file's type and neither kept by the controller nor shown: for scripts that read fonts in the
  // background, which own it. Failures answer null and are not reported.
  std::shared_ptr<VQDocument> openDocumentWithContentsOfURL(const QUrl& url, bool display);
  std::shared_ptr<VQDocument> openDocumentWithContentsOfFile(const QString& path, bool display);
  // A new untitled document, made on the main thread; callable from any thread (it waits).
  void newDocument();

  // New, empty objects of the core framework, for scripts.
  std::shared_ptr<VQFont> font() const;
  std::unique_ptr<VQGlyph> glyph() const;
  std::unique_ptr<VQPath> path() const;
  std::unique_ptr<VQNode> node() const;
  std::unique_ptr<VQAnchor> anchor() const;
  std::unique_ptr<VQComponent> component() const;
  std::unique_ptr<VQFeature> feature() const;
  // A new instance of the class registered under the name, or null.
  std::shared_ptr<platform::Object> objectWithClassName(const QString& className) const;
  // The application bundle; its information list gives the two version numbers.
  std::shared_ptr<platform::Bundle> mainBundle() const;
  // CFBundleShortVersionString ("3.0.0") and CFBundleVersion (the build number, a whole number
  // that documents record), with the built-in values when the list is missing.
  QString versionString() const;
  QString buildNumber() const;

  // The update check: the menu item's action. Until an update service exists it only logs.
  void checkForUpdates(const platform::ActionSender& sender);
  // Of an update feed's items (newest last), the one to offer: the newest with
  // "ShowCuttingEdgeVersion" set, else the first.
  static QVariant bestValidUpdateInFeed(const QVariantList& items);

  // Reports of the same error within this many seconds are dropped.
  static constexpr int kReportRepeatSeconds = 120;
  // The clock behind the 120-second windows; tests move it.
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
  QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

 protected:
  // The crash reporter's own report: one log line and the problem alert.
  virtual void reportExceptionToCrashReporter(const platform::Exception& exception);

 private:
  bool spaceDown_ = false;
  bool quitScript_ = false;
  QHash<QString, QDateTime> errorLog_;      // presentErrorDelayed: description -> last shown
  QHash<QString, QDateTime> exceptionLog_;  // reports: name and reason -> last reported
  std::function<QDateTime()> clock_;
  // Documents whose windows were active, most recent first.
  std::vector<QPointer<platform::Document>> activeOrder_;
};
