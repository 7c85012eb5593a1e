// The delegate's reporter switches: one "Show <title>" item per reporter bundle below the View
// menu's separator, the switched-on set kept by bundle identifier under "visibleReporters" (in the
// order they were switched on), and the callback registry's active list rebuilt from it.
// Reporters are plug-in code: every call into one is guarded, and one that throws is switched off.
#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>

#include "app/VQMenu.h"
#include "core/VQCallbackHandler.h"
#include "core/plugin/MorvaneReporter.h"
#include "platform/Application.h"
#include "platform/Event.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("VQMenu", text); }

const QString kVisibleReporters = QStringLiteral("visibleReporters");
constexpr std::uint64_t kDefaultReporterMask = platform::ShiftKeyMask | platform::CommandKeyMask;

QStringList visibleReporterList() {
  QStringList out;
  // Entries that are not identifiers (a hand-edited or damaged setting) are skipped.
  for (const QVariant& v : platform::UserDefaults::standard().arrayForKey(kVisibleReporters))
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty() && !out.contains(v.toString()))
      out << v.toString();
  return out;
}

std::shared_ptr<platform::Object> instanceFor(const QString& identifier) {
  for (const auto& [id, instance] : VQCallbackHandler::sharedHandler().reporterInstances())
    if (id == identifier) return instance;
  return nullptr;
}

void logReporterFailure(const QString& identifier, const char* call, const platform::Exception& e) {
  platform::log(QStringLiteral("Reporter %1 failed in %2: %3 (%4)").arg(identifier, QString::fromLatin1(call), e.name(), e.reason()));
}

// The menu item whose shortcut, other than `self`, equals `keys`; null when none does.
platform::MenuItem* itemHoldingShortcut(platform::Menu* menu, const QKeySequence& keys, const platform::MenuItem* self) {
  if (!menu || keys.isEmpty()) return nullptr;
  for (platform::MenuItem* item : menu->items()) {
    if (item != self && item->qAction()) {
      for (const QKeySequence& s : item->qAction()->shortcuts())
        if (s.matches(keys) == QKeySequence::ExactMatch) return item;
    }
    if (platform::MenuItem* found = itemHoldingShortcut(item->submenu(), keys, self)) return found;
  }
  return nullptr;
}

}  // namespace

platform::Menu* VQMenu::viewMenu() const {
  if (!mainMenu_) return nullptr;
  for (platform::MenuItem* item : mainMenu_->items())
    if (item->submenu() && item->submenu()->items().size() > 0) {
      for (platform::MenuItem* sub : item->submenu()->items())
        if (sub->action() == "zoomIn:") return item->submenu();
    }
  return nullptr;
}

platform::MenuItem* VQMenu::viewSeparatorMenuItem() const {
  platform::Menu* view = viewMenu();
  if (!view) return nullptr;
  // The separator that closes the fixed items: the first one after the zoom items.
  for (platform::MenuItem* item : view->items())
    if (item->isSeparatorItem()) return item;
  return nullptr;
}

void VQMenu::syncActiveReporters() {
  VQCallbackHandler::resetActiveReporters();
  for (const QString& id : visibleReporterList())
    if (auto instance = instanceFor(id)) VQCallbackHandler::activateReporter(instance);
}

void VQMenu::loadReporterMenu() {
  setAction("setReporterMenu:", [this](const platform::ActionSender& s) {
    if (const auto* item = std::any_cast<platform::MenuItem*>(&s); item && *item) setReporterMenu(**item);
  });
  platform::Menu* view = viewMenu();
  platform::MenuItem* separator = viewSeparatorMenuItem();
  // A second run (a reloaded menu) starts from the fixed items again.
  if (view) {
    for (platform::MenuItem* item : view->items())
      if (item->action() == "setReporterMenu:") view->removeItem(item);
  }
  const VQBundleList& bundles = reporterBundles();
  VQCallbackHandler::ReporterInstances instances;
  if (separator) separator->setHidden(bundles.empty());
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    const auto& bundle = bundles[i];
    const QString identifier = bundle->bundleIdentifier();
    const platform::ClassInfo info = bundle->principalClass();
    std::shared_ptr<platform::Object> object;
    try {
      if (info.factory) object = info.factory();
    } catch (...) {
      logReporterFailure(identifier, "init", platform::Exception::fromCurrent());
      continue;
    }
    auto* reporter = dynamic_cast<MorvaneReporter*>(object.get());
    if (!reporter) {
      platform::log(QStringLiteral("Reporter %1: no instance of %2").arg(identifier, bundle->principalClassName()));
      continue;
    }
    QString title, key;
    qint32 mask = 0;
    try {
      title = reporter->title();
      key = reporter->keyEquivalent();
      mask = reporter->modifierMask();
    } catch (...) {
      logReporterFailure(identifier, "title", platform::Exception::fromCurrent());
      continue;
    }
    instances.emplace_back(identifier, object);
    if (!view) continue;
    // "&" in a plug-in's title is text, not a mnemonic marker.
    QString shown = tr("Show %1").arg(title);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto item = std::make_unique<platform::MenuItem>(shown, "setReporterMenu:");
    item->setTarget(this);
    item->setTag(qint64(i));
    item->setKeyEquivalentModifierMask(mask > 0 ? std::uint64_t(mask) : kDefaultReporterMask);
    if (!key.isEmpty()) item->setKeyEquivalent(key.left(1));
    platform::MenuItem* added = view->addItem(std::move(item));
    // Two items on one shortcut make Qt fire neither: the menu's own item keeps it.
    if (added->qAction() && !added->qAction()->shortcuts().isEmpty()) {
      for (const QKeySequence& keys : added->qAction()->shortcuts())
        if (platform::MenuItem* holder = itemHoldingShortcut(mainMenu_, keys, added)) {
          platform::log(QStringLiteral("Reporter %1: its shortcut %2 is taken by \"%3\"; dropped")
                            .arg(identifier, keys.toString(), holder->title()));
          added->setKeyEquivalent(QString());
          break;
        }
    }
  }
  VQCallbackHandler::sharedHandler().setReporterInstances(instances);
  for (const QString& id : visibleReporterList()) {
    auto instance = instanceFor(id);
    auto* reporter = dynamic_cast<MorvaneReporter*>(instance.get());
    if (!reporter) continue;  // not installed any more: the entry stays for when it returns
    try {
      reporter->willActivate();
    } catch (...) {
      const platform::Exception e = platform::Exception::fromCurrent();
      logReporterFailure(id, "willActivate", e);
      if (auto* app = platform::Application::shared()) app->reportException(e);
    }
  }
  syncActiveReporters();
}

void VQMenu::setReporterMenu(const platform::MenuItem& item) {
  const VQBundleList& bundles = reporterBundles();
  if (item.tag() < 0 || std::size_t(item.tag()) >= bundles.size()) return;
  const QString identifier = bundles[std::size_t(item.tag())]->bundleIdentifier();
  QStringList list = visibleReporterList();
  auto* reporter = dynamic_cast<MorvaneReporter*>(instanceFor(identifier).get());
  if (list.contains(identifier)) {
    try {
      if (reporter) reporter->willDeactivate();
    } catch (...) {
      logReporterFailure(identifier, "willDeactivate", platform::Exception::fromCurrent());
    }
    list.removeAll(identifier);
  } else {
    bool ok = true;
    try {
      if (reporter) reporter->willActivate();
    } catch (...) {
      // It would fail again on every draw: it stays off.
      logReporterFailure(identifier, "willActivate", platform::Exception::fromCurrent());
      ok = false;
    }
    if (ok) list << identifier;
  }
  platform::UserDefaults::standard().setObject(list, kVisibleReporters);
  syncActiveReporters();
}

void VQMenu::validateReporterMenuItem(platform::MenuItem& item) {
  if (item.action() != "setReporterMenu:") return;
  const VQBundleList& bundles = reporterBundles();
  const bool on = item.tag() >= 0 && std::size_t(item.tag()) < bundles.size() &&
                  visibleReporterList().contains(bundles[std::size_t(item.tag())]->bundleIdentifier());
  item.setState(on ? platform::MenuItem::State::On : platform::MenuItem::State::Off);
}

std::vector<std::shared_ptr<platform::Object>> VQMenu::activeReporters() const { return VQCallbackHandler::activeReporters(); }
