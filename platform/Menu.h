#pragma once
// Menus and menu items backed by QMenu and QAction. An item names its action by selector and may
// have a fixed target; without one the action goes to the first responder that performs it (see
// Application::sendAction). Items are validated through their target's validateMenuItem before a
// menu shows and before a key equivalent fires.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace platform {

class Menu;
class Responder;

class MenuItem {
 public:
  enum class State { Off = 0, On = 1, Mixed = -1 };

  MenuItem(const QString& title, std::string action = {}, const QString& keyEquivalent = {});
  static std::unique_ptr<MenuItem> separatorItem();
  ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  QString title() const;
  void setTitle(const QString& title);
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  Responder* target() const { return target_; }
  void setTarget(Responder* target) { target_ = target; }
  qint64 tag() const { return tag_; }
  void setTag(qint64 tag) { tag_ = tag; }
  // A single character; an upper-case letter implies Shift, as in the classic menus.
  const QString& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(const QString& key);
  std::uint64_t keyEquivalentModifierMask() const { return keyMask_; }
  // Another key that does the same, with the same modifiers (Zoom In on both "=" and "+").
  void addAlternateKeyEquivalent(const QString& key);
  void setKeyEquivalentModifierMask(std::uint64_t mask);
  const QVariant& representedObject() const { return representedObject_; }
  void setRepresentedObject(const QVariant& o) { representedObject_ = o; }
  QString toolTip() const;
  void setToolTip(const QString& tip);
  State state() const { return state_; }
  void setState(State s);
  bool isHidden() const;
  void setHidden(bool hidden);
  // The state the last validation (or the caller) gave. While the item's menu is closed its key
  // equivalent stays live whatever the state: pressing it validates again before acting, as
  // opening the menu does.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSeparatorItem() const { return separator_; }

  Menu* submenu() const { return submenu_.get(); }
  // Takes the submenu; the item's title becomes the submenu's title when the item has none.
  void setSubmenu(std::unique_ptr<Menu> submenu);
  Menu* menu() const { return menu_; }

  QAction* qAction() const { return qaction_; }

  // Runs validation as the menu would, then sends the action. Answers whether it was sent.
  bool trigger();

 private:
  friend class Menu;
  void updateShortcut();
  void syncEnabled();
  bool enabled_ = true;

  std::string action_;
  Responder* target_ = nullptr;
  qint64 tag_ = 0;
  QString keyEquivalent_;
  QStringList alternateKeys_;
  std::uint64_t keyMask_ = 0x100000;  // Command, as menus default to
  QVariant representedObject_;
  State state_ = State::Off;
  bool separator_ = false;
  std::unique_ptr<Menu> submenu_;
  Menu* menu_ = nullptr;
  QAction* qaction_ = nullptr;  // owned
};

class Menu {
 public:
  explicit Menu(const QString& title = {});
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  QString title() const;
  void setTitle(const QString& title);

  int numberOfItems() const { return int(items_.size()); }
  MenuItem* itemAtIndex(int index) const;
  // Index of the item, or -1.
  int indexOfItem(const MenuItem* item) const;
  int indexOfItemWithTitle(const QString& title) const;
  int indexOfItemWithTag(qint64 tag) const;
  MenuItem* itemWithTitle(const QString& title) const;
  MenuItem* itemWithTag(qint64 tag) const;
  std::vector<MenuItem*> items() const;

  MenuItem* addItem(std::unique_ptr<MenuItem> item);
  MenuItem* addItem(const QString& title, std::string action = {}, const QString& keyEquivalent = {});
  MenuItem* insertItem(std::unique_ptr<MenuItem> item, int index);
  MenuItem* addSeparator();
  std::unique_ptr<MenuItem> removeItemAtIndex(int index);
  void removeItem(MenuItem* item);
  void removeAllItems();

  // The item whose submenu this menu is (null for a top-level menu).
  MenuItem* supermenuItem() const { return supermenuItem_; }

  // Validates every item now, as before showing.
  void update();
  bool isShowing() const { return showing_; }

  QMenu* qMenu() const { return qmenu_; }
  // Shows this menu's submenus as the menus of a window's menu bar. The bar follows later
  // changes of this menu.
  void attachToMenuBar(QMenuBar* bar);

 private:
  friend class MenuItem;
  void rebuildMenuBars();

  std::vector<std::unique_ptr<MenuItem>> items_;
  QMenu* qmenu_;  // owned
  MenuItem* supermenuItem_ = nullptr;
  std::vector<QPointer<QMenuBar>> bars_;
  bool showing_ = false;
};

}  // namespace platform
