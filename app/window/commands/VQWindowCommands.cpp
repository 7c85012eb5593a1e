// The window's commands as responder-chain actions: each takes the sender and acts on the
// selected layers of the active tab or on the whole font.
#include "app/window/VQWindowController.h"

#include <QMainWindow>

#include "app/window/commands/VQNotificationBox.h"
#include "platform/NotificationCenter.h"

void VQWindowController::showNotificationBox(const QString& text) {
  auto* main = qobject_cast<QMainWindow*>(window());
  QWidget* content = main && main->centralWidget() ? main->centralWidget() : window();
  if (!content) return;
  // A new text replaces the box at once, fading or not.
  if (notificationBox_) delete notificationBox_.data();
  notificationBox_ = new VQNotificationBox(content, text);
}

void VQWindowController::installCommandActions() {
  if (document_ && window())
    platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("VQUndoNotification"), static_cast<void*>(document_),
        [this](const platform::Notification& n) { showNotificationBox(n.userInfo.value(QStringLiteral("text")).toString()); },
        window());
  setAction("generateVezozu:", [this](const platform::ActionSender& s) { generateVezozu(s); });
  setAction("showHelpGenerateVezozu:", [this](const platform::ActionSender& s) { showHelpGenerateVezozu(s); });
  setAction("performTextFinderAction:", [this](const platform::ActionSender& s) { performTextFinderAction(s); });
  setAction("doReplace:", [this](const platform::ActionSender& s) { doReplace(s); });
  setAction("generateInstances:", [this](const platform::ActionSender& s) { generateInstances(s); });
  setAction("decomposeComponets:", [this](const platform::ActionSender& s) { decomposeComponets(s); });
  setAction("assignMask:", [this](const platform::ActionSender& s) { assignMask(s); });
  setAction("importAfm:", [this](const platform::ActionSender& s) { importAfm(s); });
  setAction("updateGlyphInfo:", [this](const platform::ActionSender& s) { updateGlyphInfo(s); });
  setAction("updateMetrics:", [this](const platform::ActionSender& s) { updateMetrics(s); });
  setAction("updateAllMetrics:", [this](const platform::ActionSender& s) { updateAllMetrics(s); });
}
