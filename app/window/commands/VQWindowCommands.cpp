// The window's commands as responder-chain actions: each takes the sender and acts on the
// selected layers of the active tab or on the whole font.
#include "app/window/VQWindowController.h"

#include <QBoxLayout>
#include <QMainWindow>

#include "app/window/commands/VQNotificationBox.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

void VQWindowController::showNotificationBox(const QString& text) {
  auto* main = qobject_cast<QMainWindow*>(window());
  QWidget* content = main && main->centralWidget() ? main->centralWidget() : window();
  if (!content) return;
  // A new text replaces the box at once, fading or not.
  if (notificationBox_) delete notificationBox_.data();
  notificationBox_ = new VQNotificationBox(content, text);
}

namespace {

// The tag a sender carries: a menu item's, or a number given as the sender.
qint64 tagOf(const platform::ActionSender& sender) {
  if (const auto* item = std::any_cast<platform::MenuItem*>(&sender); item && *item) return (*item)->tag();
  if (const auto* n = std::any_cast<qint64>(&sender)) return *n;
  if (const auto* n = std::any_cast<int>(&sender)) return *n;
  return 0;
}

}  // namespace

void VQWindowController::toolsToolbarClicked(const platform::ActionSender& sender) {
  const qint64 index = tagOf(sender);
  platform::UserDefaults::standard().setObject(index, QStringLiteral("selected Tool"));
  setSelectedToolIndex(quint64(index));
}

void VQWindowController::listModeChanged(const platform::ActionSender& sender) {
  if (fontTab_) fontTab_->setListViewMode(int(tagOf(sender)));
}

int VQWindowController::fontTabListViewMode() const { return fontTab_ ? fontTab_->listViewMode() : -1; }

// Until the sidebar has its own toggle, the button keeps the flag the display state saves.
void VQWindowController::showSidebar(const platform::ActionSender&) { showSidebar_ = !showSidebar_; }

void VQWindowController::installCommandActions() {
  // The toolbar above the tabs.
  toolbar_ = std::make_unique<VQWindowToolbar>(this);
  if (auto* main = qobject_cast<QMainWindow*>(window()); main && main->centralWidget())
    if (auto* column = qobject_cast<QBoxLayout*>(main->centralWidget()->layout())) {
      column->insertWidget(0, toolbar_->toolbar());
      toolbar_->toolbar()->reloadItems();
    }
  setAction("toolsToolbarClicked:", [this](const platform::ActionSender& s) { toolsToolbarClicked(s); });
  setAction("listModeChanged:", [this](const platform::ActionSender& s) { listModeChanged(s); });
  setAction("showSidebar:", [this](const platform::ActionSender& s) { showSidebar(s); });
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
