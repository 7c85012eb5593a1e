// The delegate's share of scripting: starting the interpreter, the Scripts menu and script runs.
#include <QDir>
#include <QFileInfo>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"
#include "app/python/ScriptMenu.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

using morvane::python::PythonEngine;
using morvane::python::ScriptMenu;

namespace {
// A function-local static: the object is built at the first call, and later reloads work on the
// same one.
ScriptMenu& scriptMenu() {
  static ScriptMenu menu;
  return menu;
}
}  // namespace

// The interpreter options and the menu reload both take their folders from here, so a script
// listed in the menu comes from a folder the interpreter was given as well.
QStringList VQMenu::scriptFolders() const {
  return ScriptMenu::scriptFolders(ScriptMenu::builtInScriptFolder(), applicationSupportFolder());
}

// The options, the output sink and the bridge hooks are set up before the engine starts, so code
// that runs during the start already finds them. The menu actions are registered last.
void VQMenu::startPythonInterpreter() {
  auto& engine = PythonEngine::instance();
  PythonEngine::Options options;
  options.output = platform::UserDefaults::standard().boolForKey(QStringLiteral("useConsoleForScriptOutput"))
                       ? PythonEngine::Output::Console
                       : PythonEngine::Output::Panel;
  // Installed modules come after the Scripts folders.
  options.scriptFolders = scriptFolders() << pythonSitePackagesFolder();
  // Without a macro window, output goes to the log.
  if (!macroPanelController())
    engine.setPanelSink([](const QString& text) { platform::log(text.endsWith('\n') ? text.chopped(1) : text); });
  // The hooks are matched by position alone. Several have the same signature, such as the version
  // and build strings, so swapping two of those would still compile. Each hook asks for the
  // application when it is called, not now. Without one it answers null, an empty value or an
  // empty list, or does nothing.
  morvane::python::setBridgeHooks({
      [] {
        VQDocument* document = VQApplication::sharedApplication() ? VQApplication::sharedApplication()->currentFontDocument() : nullptr;
        return document ? document->font() : nullptr;
      },
      [] {
        VQDocument* document = VQApplication::sharedApplication() ? VQApplication::sharedApplication()->currentFontDocument() : nullptr;
        return document ? document->selectedLayers() : std::vector<VQLayer*>{};
      },
      [] {
        std::vector<morvane::python::BridgeDocument> out;
        if (VQApplication* app = VQApplication::sharedApplication())
          for (VQDocument* d : app->fontDocuments()) out.push_back({d->font(), nullptr, d->fileURL()});
        return out;
      },
      [](const QString& path, bool display) {
        VQApplication* app = VQApplication::sharedApplication();
        // The opened document itself goes into the result, whereas the listing hook above leaves
        // that field null. A failed open gives a default-made BridgeDocument.
        std::shared_ptr<VQDocument> d = app ? app->openDocumentWithContentsOfFile(path, display) : nullptr;
        return d ? morvane::python::BridgeDocument{d->font(), d, d->fileURL()} : morvane::python::BridgeDocument{};
      },
      [] {
        if (VQApplication* app = VQApplication::sharedApplication()) app->newDocument();
      },
      [](const QString& title, const QString& message, const QString& button) {
        if (VQApplication* app = VQApplication::sharedApplication()) app->showAlert(title, message, button);
      },
      [] {
        if (VQApplication* app = VQApplication::sharedApplication()) app->clearLog();
      },
      [] { return VQApplication::sharedApplication() ? VQApplication::sharedApplication()->versionString() : QString(); },
      [] { return VQApplication::sharedApplication() ? VQApplication::sharedApplication()->buildNumber() : QString(); },
      [] { return VQApplication::sharedApplication() ? VQApplication::sharedApplication()->activeMasterUndoManager() : nullptr; },
  });
  morvane::python::registerEditViewClasses();
  engine.start(options);

  // This name must stay the same as the one reloadScriptMenu passes for the script items. The
  // pointer form of any_cast answers null for a sender of another type instead of throwing, and
  // the second test catches a null item.
  setAction("runScriptMenu:", [this](const platform::ActionSender& sender) {
    if (const auto* item = std::any_cast<platform::MenuItem*>(&sender); item && *item) runScriptMenu(**item);
  });
  setAction("reloadScriptMenu:", [this](const platform::ActionSender&) { reloadScriptMenu(); });
  setAction("showScriptFolder:", [this](const platform::ActionSender&) { showScriptFolder(); });
}

// The menu is reached through the run-again item. Without that item, or while it is in no menu,
// nothing is reloaded, the user modules included.
void VQMenu::reloadScriptMenu() {
  platform::Menu* menu = runAgainMenuItem_ ? runAgainMenuItem_->menu() : nullptr;
  if (!menu) return;
  scriptMenu().reload(menu, scriptFolders(), this, "runScriptMenu:");
  // Emptied first, so that the key of a script deleted since the last reload no longer leads to a
  // path.
  scriptPathDict_.clear();
  const auto& paths = scriptMenu().scriptPaths();
  for (auto it = paths.cbegin(); it != paths.cend(); ++it) scriptPathDict_.insert(it.key(), it.value());
  auto& defaults = platform::UserDefaults::standard();
  const QString runAgain = defaults.stringForKey(QStringLiteral("runAgainScriptName"));
  // This has to come after the refill above: tested against the emptied dictionary, the remembered
  // script would be forgotten at each reload.
  if (!runAgain.isEmpty() && !scriptPathDict_.contains(runAgain)) defaults.removeObjectForKey(QStringLiteral("runAgainScriptName"));
  ScriptMenu::reloadUserModules();
}

// The item's represented object is a key into scriptPathDict_, not a path. Choosing an ordinary
// item makes its key the one to run again, while the run-again item leaves the remembered key as
// it is.
void VQMenu::runScriptMenu(const platform::MenuItem& item) {
  const QString key = item.representedObject().toString();
  if (&item != runAgainMenuItem_) platform::UserDefaults::standard().setObject(key, QStringLiteral("runAgainScriptName"));
  const QString path = scriptPathDict_.value(key).toString();
  // An unknown key gives an empty path, and the file may have gone since the last reload. Either
  // way the run ends here without a message.
  if (path.isEmpty() || !QFileInfo(path).isReadable() || !QFileInfo(path).isFile()) return;
  ScriptMenu::runMacroFile(path);
}

void VQMenu::showScriptFolder() {
  const QString folder = QDir(applicationSupportFolder()).filePath(QStringLiteral("Scripts"));
  // mkpath also makes missing parent folders and succeeds when the folder is already there, so
  // there is normally something to reveal.
  QDir().mkpath(folder);
  revealInFileBrowser(folder, true);
}
