#include "app/VQApplication.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <QWidget>

#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQModel.h"
#include "platform/Bundle.h"
#include "platform/DocumentController.h"
#include "platform/Alert.h"
#include "platform/ClassRegistry.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {

QMutex& errorLogMutex() {
  static QMutex m;
  return m;
}

// A text object takes typed spaces itself, so the space bar must not switch tools there. The
// editor's numeric stepping fields are the exception: they let it through.
bool focusTakesTypedSpaces() {
  QWidget* w = QApplication::focusWidget();
  if (!w) return false;
  const bool textObject = w->inherits("QLineEdit") || w->inherits("QTextEdit") ||
                          w->inherits("QPlainTextEdit") || w->inherits("QAbstractSpinBox");
  if (!textObject) return false;
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p->inherits("VQSteppingTextField")) return false;
  return true;
}

}  // namespace

VQApplication::VQApplication(int& argc, char** argv) : platform::Application(argc, argv) {
  setAction("terminate:", [this](const platform::ActionSender&) { terminate(); });
  setAction("checkForUpdates:", [this](const platform::ActionSender& s) { checkForUpdates(s); });
  // The order of font documents follows the windows as they become active.
  connect(this, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    platform::DocumentController* controller = documentController();
    if (!window || !controller) return;
    for (platform::Document* d : controller->documents()) {
      QWidget* w = d->windowForSheet();
      if (!w || w->window()->windowHandle() != window) continue;
      activeOrder_.erase(std::remove_if(activeOrder_.begin(), activeOrder_.end(),
                                        [d](const QPointer<platform::Document>& p) { return !p || p == d; }),
                         activeOrder_.end());
      activeOrder_.insert(activeOrder_.begin(), d);
      return;
    }
  });
}

VQApplication::~VQApplication() = default;

VQApplication* VQApplication::sharedApplication() {
  return dynamic_cast<VQApplication*>(QCoreApplication::instance());
}

VQMenu* VQApplication::menuDelegate() const { return dynamic_cast<VQMenu*>(delegate()); }

void VQApplication::sendEvent(platform::Event& event) {
  const bool space = event.isKeyEvent() && event.keyCode() == platform::kKeyCodeSpace;
  const bool down = event.type() == platform::Event::Type::KeyDown;
  if (space && down && spaceDown_) {
    // The held bar's repeats reach nobody.
    if (event.qtEvent()) event.qtEvent()->accept();
  } else {
    try {
      platform::Application::sendEvent(event);
    } catch (...) {
      reportException(platform::Exception::fromCurrent());
    }
  }
  if (!space || event.isARepeat()) return;
  if (focusTakesTypedSpaces()) return;
  // The flags are never empty, so receivers can tell this from a plain flags change; press and
  // release are told apart by the type.
  platform::Event flags = platform::Event::keyEvent(event.type(), event.modifierFlags() | 0x100,
                                                    event.characters(), event.charactersIgnoringModifiers(),
                                                    event.isARepeat(), event.keyCode());
  spaceDown_ = down;
  if (auto* window = dynamic_cast<platform::Responder*>(keyWindow()))
    window->tryToPerform("flagsChanged:", platform::ActionSender(flags));
}

bool VQApplication::sendAction(std::string_view action, platform::Responder* target,
                               const platform::ActionSender& sender) {
  try {
    return platform::Application::sendAction(action, target, sender);
  } catch (...) {
    if (!reportPythonException(platform::Exception::fromCurrent())) throw;
    return false;
  }
}

void VQApplication::reportException(const platform::Exception& exception) {
  if (reportPythonException(exception)) return;
  reportExceptionToCrashReporter(exception);
}

bool VQApplication::reportPythonException(const platform::Exception&) {
  // Nothing carries a Python traceback until the embedded interpreter exists.
  return false;
}

void VQApplication::reportExceptionToCrashReporter(const platform::Exception& exception) {
  const QString key = exception.name() + QLatin1Char('\n') + exception.reason();
  const QDateTime t = now();
  {
    QMutexLocker lock(&errorLogMutex());
    auto it = exceptionLog_.find(key);
    if (it != exceptionLog_.end() && it.value().secsTo(t) < kReportRepeatSeconds) return;
    exceptionLog_.insert(key, t);
  }
  platform::log(QStringLiteral("Exception: %1 (%2)").arg(exception.reason(), exception.name()));
  // Shown after the failed dispatch has unwound, so the event loop is not re-entered from inside it.
  QMetaObject::invokeMethod(
      this,
      [this, exception] {
        platform::Alert alert;
        alert.setAlertStyle(platform::Alert::Style::Critical);
        alert.setMessageText(exception.reason());
        alert.setInformativeText(exception.name());
        alert.runModal(keyWindow());
      },
      Qt::QueuedConnection);
}

void VQApplication::presentErrorDelayed(const platform::Error& error) {
  const QString key = error.localizedDescription();
  const QDateTime t = now();
  {
    QMutexLocker lock(&errorLogMutex());
    auto it = errorLog_.find(key);
    if (it != errorLog_.end() && it.value().secsTo(t) < kReportRepeatSeconds) return;
    errorLog_.insert(key, t);
  }
  QMetaObject::invokeMethod(this, [this, error] { presentError(error); }, Qt::QueuedConnection);
}

void VQApplication::showAlert(const QString& title, const QString& message, const QString& okButton) {
  QMetaObject::invokeMethod(
      this,
      [this, title, message, okButton] {
        platform::Alert alert;
        alert.setMessageText(title);
        alert.setInformativeText(message);
        if (!okButton.isEmpty() && okButton != QLatin1String("OK")) alert.addButtonWithTitle(okButton);
        alert.runModal(keyWindow());
      },
      Qt::QueuedConnection);
}

void VQApplication::clearLog() {
  if (VQMenu* menu = menuDelegate())
    if (platform::Responder* macro = menu->macroPanelController())
      macro->tryToPerform("clearConsole:", platform::ActionSender(this));
}

std::shared_ptr<platform::Object> VQApplication::objectWithClassName(const QString& className) const {
  return platform::ClassRegistry::shared().create(className);
}

std::shared_ptr<platform::Bundle> VQApplication::mainBundle() const { return platform::Bundle::mainBundle(); }

QString VQApplication::versionString() const {
  const auto main = mainBundle();
  const QString v = main ? main->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString() : QString();
  return v.isEmpty() ? QStringLiteral(MORVANE_VERSION) : v;
}

QString VQApplication::buildNumber() const {
  const auto main = mainBundle();
  const QString v = main ? main->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString() : QString();
  return v.isEmpty() ? QStringLiteral(MORVANE_BUILD_NUMBER) : v;
}

// --- Documents ---------------------------------------------------------------------------------

platform::DocumentController* VQApplication::documentController() const {
  return platform::DocumentController::sharedDocumentController();
}

std::vector<VQDocument*> VQApplication::fontDocuments() const {
  std::vector<VQDocument*> out;
  platform::DocumentController* controller = documentController();
  if (!controller) return out;
  const std::vector<platform::Document*> open = controller->documents();
  auto add = [&](platform::Document* d) {
    auto* font = dynamic_cast<VQDocument*>(d);
    if (font && std::find(out.begin(), out.end(), font) == out.end()) out.push_back(font);
  };
  // The active window's document, then the windows active before it, then the newest first.
  if (QWidget* active = activeWindow())
    for (platform::Document* d : open)
      if (QWidget* w = d->windowForSheet(); w && w->window() == active) add(d);
  for (const auto& d : activeOrder_)
    if (d && std::find(open.begin(), open.end(), d.data()) != open.end()) add(d.data());
  for (auto it = open.rbegin(); it != open.rend(); ++it) add(*it);
  return out;
}

VQDocument* VQApplication::currentFontDocument() const {
  const std::vector<VQDocument*> documents = fontDocuments();
  return documents.empty() ? nullptr : documents.front();
}

VQUndoManager* VQApplication::activeMasterUndoManager() const {
  VQDocument* document = currentFontDocument();
  auto* window = document ? dynamic_cast<VQWindowController*>(document->windowController()) : nullptr;
  return window ? window->activeMasterUndoManager() : nullptr;
}

std::shared_ptr<VQDocument> VQApplication::openDocumentWithContentsOfURL(const QUrl& url, bool display) {
  platform::DocumentController* controller = documentController();
  if (!controller || !url.isLocalFile()) return nullptr;
  try {
    if (display) {
      VQDocument* opened = nullptr;
      controller->openDocumentWithContentsOfURL(url, true, [&](platform::Document* d, bool, const platform::Error&) {
        opened = dynamic_cast<VQDocument*>(d);
      });
      // The controller owns it: the answer shares no ownership.
      return std::shared_ptr<VQDocument>(std::shared_ptr<VQDocument>(), opened);
    }
    const QString path = url.toLocalFile();
    const QString type = controller->typeForContentsOfURL(path);
    if (type.isEmpty()) return nullptr;
    return std::dynamic_pointer_cast<VQDocument>(controller->makeDocumentWithContentsOfURL(path, type, nullptr));
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<VQDocument> VQApplication::openDocumentWithContentsOfFile(const QString& path, bool display) {
  if (path.isEmpty()) return nullptr;
  return openDocumentWithContentsOfURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), display);
}

void VQApplication::newDocument() {
  auto make = [this] {
    if (platform::DocumentController* controller = documentController()) controller->newDocument();
  };
  if (QThread::currentThread() == thread())
    make();
  else
    QMetaObject::invokeMethod(this, make, Qt::BlockingQueuedConnection);
}

std::shared_ptr<VQFont> VQApplication::font() const { return std::make_shared<VQFont>(); }
std::unique_ptr<VQGlyph> VQApplication::glyph() const { return std::make_unique<VQGlyph>(); }
std::unique_ptr<VQPath> VQApplication::path() const { return std::make_unique<VQPath>(); }
std::unique_ptr<VQNode> VQApplication::node() const { return std::make_unique<VQNode>(); }
std::unique_ptr<VQAnchor> VQApplication::anchor() const { return std::make_unique<VQAnchor>(); }
std::unique_ptr<VQComponent> VQApplication::component() const { return std::make_unique<VQComponent>(); }
std::unique_ptr<VQFeature> VQApplication::feature() const { return std::make_unique<VQFeature>(); }

void VQApplication::checkForUpdates(const platform::ActionSender&) {
  platform::log(QStringLiteral("Morvane: updates come with the system's packages; no update feed is set."));
}

QVariant VQApplication::bestValidUpdateInFeed(const QVariantList& items) {
  if (items.isEmpty()) return {};
  return platform::UserDefaults::standard().boolForKey(QStringLiteral("ShowCuttingEdgeVersion")) ? items.last()
                                                                                                 : items.first();
}
