// The delegate's share of the preferences window: made on first use, with the plug-in panes that
// arrived before it; the application menu's "Preferences..." brings it to the front.
#include <QToolBar>

#include "app/VQMenu.h"
#include "app/preferences/VQPreferencesController.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/Window.h"

void VQMenu::installPreferencesActions() {
  setAction("showMainPreferences:", [this](const platform::ActionSender&) { showMainPreferences(); });
}

VQPreferencesController* VQMenu::preferencesController() {
  if (preferencesController_) return preferencesController_.get();
  preferencesController_ = std::make_unique<VQPreferencesController>(this);
  // The queue is emptied before the panes are added. The controller is already set by now, so a
  // pane that arrives during the loop goes straight to it.
  auto queued = std::move(deferredPreferencePanes_);
  deferredPreferencePanes_.clear();
  for (const auto& [pane, identifier] : queued) {
    // Guarded one by one, so a pane that throws is logged and those after it are still added.
    try {
      preferencesController_->addViewController(pane, identifier);
    } catch (...) {
      platform::log(QStringLiteral("Preferences: pane %1 failed: %2").arg(identifier, platform::Exception::fromCurrent().reason()));
    }
  }
  return preferencesController_.get();
}

void VQMenu::showMainPreferences() { preferencesController()->showWindow(); }

void VQMenu::showMainPreferencesWithIdentifier(const QString& identifier) {
  // The first call also creates the controller and adds the waiting panes, so the identifier can
  // name one of them. The pane is chosen before the window appears.
  preferencesController()->showPrefpaneWithIdentifier(identifier);
  preferencesController()->showWindow();
}

void VQMenu::addViewToPreferences(std::shared_ptr<platform::ViewController> pane, const QString& identifier) {
  // Once the controller exists, an exception from adding a pane reaches the caller; for queued
  // panes it is only logged later.
  if (preferencesController_) preferencesController_->addViewController(pane, identifier);
  else deferredPreferencePanes_.emplace_back(std::move(pane), identifier);
}
