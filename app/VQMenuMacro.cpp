// The delegate's share of the macro window: it is made before the interpreter starts, takes all
// Python output, opens and closes with its menu item, and reopens at launch when it was open.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProgressDialog>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/fontinfo/kerning/VQKerningPanelController.h"
#include "app/install/VQModuleInstaller.h"
#include "app/macro/VQMacroWindowController.h"
#include "app/python/PythonEngine.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("VQMenu", text); }

// Qt counts a minimized window as visible, so that case is excluded separately.
bool isReallyVisible(QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }
}  // namespace

void VQMenu::createMacroWindowController() {
  // Windows need a widget application; without one, output goes to the log.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Without a widget application this stays null and the actions below are not installed, which is
  // why the other methods test it first.
  macroWindowController_ = std::make_unique<VQMacroWindowController>();
  setMacroPanelController(macroWindowController_.get());
  // Output of any run reaches the console of the live window, or the log when there is none.
  morvane::python::PythonEngine::instance().setPanelSink([](const QString& text) {
    // The live window is looked up for each text rather than captured, so the sink holds no
    // pointer that could outlive it. The log gets the text without one trailing newline: "done\n"
    // becomes "done".
    if (VQMacroWindowController* c = VQMacroWindowController::shared()) c->setWrite(text);
    else platform::log(text.endsWith('\n') ? text.chopped(1) : text);
  });
  setAction("showMacroPanel:", [this](const platform::ActionSender& s) { showMacroPanel(s); });
  setAction("printToMacro:", [this](const platform::ActionSender& s) {
    if (const auto* text = std::any_cast<QString>(&s)) printToMacro(*text);
  });
  setAction("installModules:", [this](const platform::ActionSender&) {
    // A value here means failure; an empty optional leads on to the success message.
    if (const auto error = installLibs()) {
      if (auto* app = platform::Application::shared()) app->presentError(*error);
      return;
    }
    platform::Alert alert;
    alert.setMessageText(tr("Successfully installed."));
    alert.addButtonWithTitle(tr("OK"));
    alert.runModal();
  });
}

void VQMenu::reopenMacroPanel() { showMacroWindow(); }

// Hides the window only when it is both visible and active. One that is hidden, minimized or
// behind another window is brought to the front instead, so a covered window takes two calls to
// close.
void VQMenu::showMacroPanel(const platform::ActionSender&) {
  if (!macroWindowController_) return;
  QWidget* window = macroWindowController_->macroWindow();
  if (isReallyVisible(window) && window->isActiveWindow()) {
    // The open state is stored on each toggle, here as false and in showMacroWindow as true, and
    // the tabs are saved before the window disappears.
    platform::UserDefaults::standard().setBool(false, QStringLiteral("showMacroPanel"));
    macroWindowController_->saveMacroTabs();
    window->hide();
    return;
  }
  showMacroWindow();
}

void VQMenu::showMacroWindow() {
  if (!macroWindowController_) return;
  platform::UserDefaults::standard().setBool(true, QStringLiteral("showMacroPanel"));
  QWidget* window = macroWindowController_->macroWindow();
  window->show();
  window->raise();
  window->activateWindow();
  macroWindowController_->windowDidBecomeKey();
}

void VQMenu::printToMacro(const QString& text) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  // Queued to the application object's thread, so a worker thread never touches the widgets and
  // the caller returns before the text is written. The lambda owns a copy of the text; if no macro
  // window exists on delivery, the text is dropped.
  QMetaObject::invokeMethod(app, [text] {
    if (VQMacroWindowController* c = VQMacroWindowController::shared()) c->setWrite(text);
  }, Qt::QueuedConnection);
}

bool VQMenu::validateMenuItem(platform::MenuItem& item) {
  // The last-filter item alone can be disabled by this method. The other branches only set check
  // marks or titles, and then the result is true.
  if (&item == lastFilterMenuItem_ || item.action() == "runLastFilter:") {
    validateLastFilterItem();
    return lastFilter_ != nullptr;
  }
  if (item.action() == "showMacroPanel:") {
    QWidget* window = macroWindowController_ ? macroWindowController_->macroWindow() : nullptr;
    item.setState(isReallyVisible(window) ? platform::MenuItem::State::On : platform::MenuItem::State::Off);
  }
  validateReporterMenuItem(item);
  if (item.action() == "showKerningPanel:") {
    // Asking for the controller creates the panel if it does not exist yet, so validating this
    // item can be its first use.
    auto* panel = dynamic_cast<VQKerningPanelController*>(kerningPanelController());
    item.setState(panel && isReallyVisible(panel->window()) ? platform::MenuItem::State::On : platform::MenuItem::State::Off);
  }
  // The run-again item shows the last script's name.
  if (runAgainMenuItem_) {
    // Refreshed whichever item is being validated, apart from the last-filter item, which returned
    // earlier. For "/scripts/Clean.py" the title reads "Run: Clean.py", while the represented
    // object keeps the full path.
    const QString key = platform::UserDefaults::standard().stringForKey(QStringLiteral("runAgainScriptName"));
    if (!key.isEmpty()) {
      runAgainMenuItem_->setRepresentedObject(key);
      runAgainMenuItem_->setTitle(tr("Run: %1").arg(QFileInfo(key).fileName()));
      runAgainMenuItem_->setTarget(this);
      runAgainMenuItem_->setAction("runScriptMenu:");
    } else {
      runAgainMenuItem_->setRepresentedObject({});
      runAgainMenuItem_->setTitle(tr("Run Last Script"));
      // Target and action are cleared so that an item left from an earlier script has nothing to
      // call.
      runAgainMenuItem_->setTarget(nullptr);
      runAgainMenuItem_->setAction({});
    }
  }
  return true;
}

QString VQMenu::pythonSitePackagesFolder() const {
  return QDir(applicationSupportFolder()).filePath(QStringLiteral("Python/site-packages"));
}

std::optional<platform::Error> VQMenu::installLibs() {
  auto& defaults = platform::UserDefaults::standard();
  morvane::install::ModuleInstallOptions options;
  options.target = pythonSitePackagesFolder();
  const QVariant lines = defaults.objectForKey(QStringLiteral("VQPythonModuleRequirements"));
  // Only a missing setting brings in the default lines; a stored empty list is kept as empty. The
  // import names below follow the same rule.
  options.requirementLines = lines.isValid() ? lines.toStringList() : morvane::install::defaultRequirementLines();
  const QVariant imports = defaults.objectForKey(QStringLiteral("VQPythonModuleImports"));
  options.importNames = imports.isValid() ? imports.toStringList() : morvane::install::defaultImportNames();
  std::unique_ptr<QProgressDialog> progress;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !QApplication::topLevelWidgets().isEmpty()) {
    // Minimum and maximum both 0 make Qt show a busy indicator, as the number of steps is not
    // known.
    progress = std::make_unique<QProgressDialog>(tr("Installing Python modules..."), tr("Cancel"), 0, 0);
    progress->setWindowTitle(tr("Install Modules"));
    // Qt otherwise delays the dialog by a few seconds.
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
  }
  QProgressDialog* dialog = progress.get();
  // The callback holds a plain pointer; progress owns the dialog until this method returns.
  // Returning false passes on a cancel, and without a dialog the answer is true.
  options.progress = [dialog](const QString& line) {
    if (!dialog) return true;
    dialog->setLabelText(line.left(120));
    // Without this the dialog could neither repaint nor notice a click on Cancel while the
    // installation holds this thread.
    QCoreApplication::processEvents();
    return !dialog->wasCanceled();
  };
  return morvane::install::installModules(options);
}
