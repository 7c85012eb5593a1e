#pragma once
// The main menu as the application starts with it; start-up and the plug-ins fill in the rest.
#include <memory>

#include "platform/Menu.h"

class VQMenu;

// Builds the menu bar's menus and hands the delegate the items it refers to.
std::unique_ptr<platform::Menu> buildMainMenu(VQMenu& delegate);
