#include "app/VQApplication.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QWidget>

#include "app/VQMenu.h"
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

QString VQApplication::versionString() const { return QCoreApplication::applicationVersion(); }

QString VQApplication::buildNumber() const { return QCoreApplication::applicationVersion(); }

void VQApplication::checkForUpdates(const platform::ActionSender&) {
  platform::log(QStringLiteral("Morvane: updates come with the system's packages; no update feed is set."));
}

QVariant VQApplication::bestValidUpdateInFeed(const QVariantList& items) {
  if (items.isEmpty()) return {};
  return platform::UserDefaults::standard().boolForKey(QStringLiteral("ShowCuttingEdgeVersion")) ? items.last()
                                                                                                 : items.first();
}
