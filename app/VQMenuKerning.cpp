// The delegate's share of the kerning panel: made by class name on first use, toggled by its menu
// item, reopened at launch when it was open at the last quit.
#include <QApplication>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/fontinfo/kerning/VQKerningPanelController.h"
#include "kit/VQAppearance.h"
#include "platform/ClassRegistry.h"
#include "platform/Menu.h"

platform::Object* VQMenu::kerningPanelController() {
  if (!kerningPanelController_ && qobject_cast<QApplication*>(QCoreApplication::instance()))
    kerningPanelController_ = platform::ClassRegistry::shared().create(QStringLiteral("VQKerningPanelController"));
  return kerningPanelController_.get();
}

void VQMenu::showKerningPanel(const platform::ActionSender&) {
  auto* panel = dynamic_cast<VQKerningPanelController*>(kerningPanelController());
  if (!panel) return;
  const bool wasShown = VQAppearance::reallyVisible(panel->window());
  panel->showKerningPanel();
  if (!wasShown) {
    if (auto* app = VQApplication::sharedApplication()) panel->setDocument(app->currentFontDocument());
    panel->reload();
  }
}

void VQMenu::reopenKerningPanel() {
  auto* panel = dynamic_cast<VQKerningPanelController*>(kerningPanelController());
  if (!panel) return;
  // Behind the other windows, as it was left.
  QWidget* w = panel->window();
  w->show();
  w->lower();
  if (auto* app = VQApplication::sharedApplication()) panel->setDocument(app->currentFontDocument());
  panel->reload();
}
