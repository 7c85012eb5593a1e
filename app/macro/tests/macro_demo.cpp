// Not a test: the macro window (two tabs, a run that failed) and the Script menu on screen, for
// screenshots. `macro_demo` shows the window; `macro_demo --script-menu` opens the Script menu.
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <cstring>

#include "app/MainMenu.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/code/VQCodeTextView.h"
#include "app/macro/VQMacroViewController.h"
#include "app/macro/VQMacroWindowController.h"
#include "app/python/PythonEngine.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

// Both modes share the whole start-up and part only at the end: the menu mode returns from its own
// event loop and never shows the macro window.
int main(int argc, char** argv) {
  const bool scriptMenu = argc > 1 && std::strcmp(argv[1], "--script-menu") == 0;
  VQApplication app(argc, argv);
  auto& defaults = platform::UserDefaults::standard();
  // These two entries replace whatever the standard defaults held under this key. The last line of
  // "Move" uses a name the script never defines, so the script cannot end without an error.
  defaults.setObject(QVariantList{QVariantMap{{"title", "Move"},
                                              {"code", "# Moves every node of the selected layer\n"
                                                       "for path in Layer.paths:\n"
                                                       "\tfor node in path.nodes:\n"
                                                       "\t\tnode.x += 10  # to the right\n"
                                                       "print(\"moved\", Layer.parent.name)\n"
                                                       "print(undefined_name)\n"}},
                                  QVariantMap{{"title", "Names"}, {"code", "print([g.name for g in Font.vezozu])\n"}}},
                     "VQMacroViews");
  defaults.setInteger(0, "VQSelectedMacroView");
  VQMenu::initialize();
  VQMenu delegate;
  delegate.init();
  app.setDelegate(&delegate);
  app.setMainMenu(buildMainMenu(delegate));
  const std::string scripts = MORVANE_DEMO_SCRIPTS;
  // Index 0 puts the demo folder ahead of the other entries of sys.path, so its modules win over
  // others of the same name.
  if (morvane::python::PythonEngine::instance().isRunning())
    morvane::python::PythonEngine::instance().execOrThrow("import sys\nsys.path.insert(0, '" + scripts + "')\n");
  delegate.awakeFromNib(app.mainMenu());
  VQMacroWindowController* macro = delegate.macroWindowController();
  if (scriptMenu) {
    // The timer fires only once exec() below is running. Capturing by reference holds because
    // delegate outlives that loop.
    QTimer::singleShot(500, [&] {
      platform::Menu* menu = delegate.runAgainMenuItem()->menu();
      menu->qMenu()->popup(QPoint(200, 120));
    });
    return app.exec();
  }
  delegate.showMacroWindow();
  macro->macroWindow()->move(40, 40);
  macro->macroWindow()->resize(900, 760);
  // The lambda copies the pointer. The text is set before the run, so the failing run comes
  // second.
  QTimer::singleShot(300, [macro] {
    macro->setWrite("Start\nhello from a script\nEnd\n");
    macro->activeMacroController()->runMacro();
  });
  return app.exec();
}
