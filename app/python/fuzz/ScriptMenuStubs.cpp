// The menu and run calls of the Scripts menu's file, which the header reader never makes: the fuzz
// target links these in their place, and reaching one is a failure.
#include <cstdlib>

#include "app/python/PythonEngine.h"
#include "platform/Menu.h"

namespace morvane::python {
PythonEngine& PythonEngine::instance() { std::abort(); }
bool PythonEngine::runMacroFile(const QString&, const std::string&) { std::abort(); }
PythonLock::PythonLock() { std::abort(); }
PythonLock::~PythonLock() { std::abort(); }
}  // namespace morvane::python

namespace platform {
Menu::Menu(const QString&) { std::abort(); }
Menu::~Menu() { std::abort(); }
MenuItem* Menu::itemAtIndex(int) const { std::abort(); }
MenuItem* Menu::itemWithTitle(const QString&) const { std::abort(); }
MenuItem* Menu::insertItem(std::unique_ptr<MenuItem>, int) { std::abort(); }
std::unique_ptr<MenuItem> Menu::removeItemAtIndex(int) { std::abort(); }
MenuItem::MenuItem(const QString&, std::string, const QString&) { std::abort(); }
MenuItem::~MenuItem() { std::abort(); }
void MenuItem::setToolTip(const QString&) { std::abort(); }
void MenuItem::setSubmenu(std::unique_ptr<Menu>) { std::abort(); }
}  // namespace platform
