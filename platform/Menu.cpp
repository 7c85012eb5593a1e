#include "platform/Menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "platform/Application.h"
#include "platform/Event.h"
#include "platform/Responder.h"

namespace platform {
namespace {

Qt::Key qtKeyForCharacter(QChar c) {
  const char16_t u = c.unicode();
  switch (u) {
    case UpArrowFunctionKey: return Qt::Key_Up;
    case DownArrowFunctionKey: return Qt::Key_Down;
    case LeftArrowFunctionKey: return Qt::Key_Left;
    case RightArrowFunctionKey: return Qt::Key_Right;
    case DeleteFunctionKey: return Qt::Key_Delete;
    case HomeFunctionKey: return Qt::Key_Home;
    case EndFunctionKey: return Qt::Key_End;
    case PageUpFunctionKey: return Qt::Key_PageUp;
    case PageDownFunctionKey: return Qt::Key_PageDown;
    case u'\r': return Qt::Key_Return;
    case 0x03: return Qt::Key_Enter;
    case u'\t': return Qt::Key_Tab;
    case 0x08:
    case 0x7F: return Qt::Key_Backspace;
    case 0x1B: return Qt::Key_Escape;
    default: break;
  }
  if (u >= F1FunctionKey && u < F1FunctionKey + 35) return Qt::Key(Qt::Key_F1 + (u - F1FunctionKey));
  return Qt::Key(c.toUpper().unicode());
}

}  // namespace

// ---- MenuItem ----

MenuItem::MenuItem(const QString& title, std::string action, const QString& keyEquivalent)
    : action_(std::move(action)), qaction_(new QAction(title)) {
  QObject::connect(qaction_, &QAction::triggered, qaction_, [this] { trigger(); });
  setKeyEquivalent(keyEquivalent);
}

std::unique_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_unique<MenuItem>(QString());
  item->separator_ = true;
  item->qaction_->setSeparator(true);
  return item;
}

MenuItem::~MenuItem() {
  // The submenu's QMenu is referenced by our action; drop the link before either goes.
  qaction_->setMenu(nullptr);
  submenu_.reset();
  delete qaction_;
}

QString MenuItem::title() const { return qaction_->text(); }

void MenuItem::setTitle(const QString& title) {
  qaction_->setText(title);
  if (submenu_ && submenu_->title() != title) submenu_->qMenu()->setTitle(title);
}

void MenuItem::setKeyEquivalent(const QString& key) {
  keyEquivalent_ = key;
  updateShortcut();
  syncEnabled();
}

void MenuItem::setKeyEquivalentModifierMask(std::uint64_t mask) {
  keyMask_ = mask;
  updateShortcut();
}

void MenuItem::addAlternateKeyEquivalent(const QString& key) {
  if (key.isEmpty()) return;
  alternateKeys_ << key;
  updateShortcut();
}

void MenuItem::updateShortcut() {
  if (keyEquivalent_.isEmpty()) {
    qaction_->setShortcut(QKeySequence());
    return;
  }
  QList<QKeySequence> keys;
  for (const QString& k : QStringList{keyEquivalent_} + alternateKeys_) {
    const QChar c = k.at(0);
    std::uint64_t mask = keyMask_;
    if (c.isLetter() && c.isUpper()) mask |= ShiftKeyMask;
    keys << QKeySequence(QKeyCombination(Event::qtModifiersFromFlags(mask), qtKeyForCharacter(c)));
    // A character typed with Shift ("+" on most layouts) arrives with Shift held.
    if (!c.isLetter() && !(mask & ShiftKeyMask) && k != keyEquivalent_)
      keys << QKeySequence(QKeyCombination(Event::qtModifiersFromFlags(mask | ShiftKeyMask), qtKeyForCharacter(c)));
  }
  qaction_->setShortcuts(keys);
}

QString MenuItem::toolTip() const { return qaction_->toolTip(); }
void MenuItem::setToolTip(const QString& tip) { qaction_->setToolTip(tip); }

void MenuItem::setState(State s) {
  state_ = s;
  qaction_->setCheckable(s != State::Off);
  qaction_->setChecked(s == State::On);
}

bool MenuItem::isHidden() const { return !qaction_->isVisible(); }
void MenuItem::setHidden(bool hidden) { qaction_->setVisible(!hidden); }
void MenuItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  syncEnabled();
}

void MenuItem::syncEnabled() {
  // A disabled action swallows no key: keep items with a key equivalent enabled while their menu
  // is closed, so that the key reaches trigger(), which validates first.
  const bool showing = menu_ && menu_->isShowing();
  qaction_->setEnabled(enabled_ || (!showing && !keyEquivalent_.isEmpty() && !action_.empty()));
}

void MenuItem::setSubmenu(std::unique_ptr<Menu> submenu) {
  qaction_->setMenu(nullptr);
  submenu_ = std::move(submenu);
  if (!submenu_) return;
  submenu_->supermenuItem_ = this;
  if (title().isEmpty()) qaction_->setText(submenu_->title());
  else submenu_->qMenu()->setTitle(title());
  qaction_->setMenu(submenu_->qMenu());
  if (menu_) menu_->rebuildMenuBars();
}

bool MenuItem::trigger() {
  if (separator_ || action_.empty()) return false;
  // Key equivalents fire without the menu being shown: validate now.
  const bool enabled = validateMenuItemNow(*this);
  setEnabled(enabled);
  if (!enabled) {
    // A key equivalent that finds nothing to act on beeps, as a disabled menu item does.
    if (!(menu_ && menu_->isShowing())) QApplication::beep();
    return false;
  }
  if (auto* app = Application::shared()) return app->sendAction(action_, target_, this);
  return target_ && target_->tryToPerform(action_, ActionSender(this));
}

// ---- Menu ----

Menu::Menu(const QString& title) : qmenu_(new QMenu(title)) {
  QObject::connect(qmenu_, &QMenu::aboutToShow, qmenu_, [this] {
    showing_ = true;
    update();
  });
  QObject::connect(qmenu_, &QMenu::aboutToHide, qmenu_, [this] {
    showing_ = false;
    for (auto& item : items_) item->syncEnabled();
  });
}

Menu::~Menu() {
  items_.clear();
  delete qmenu_;
}

QString Menu::title() const { return qmenu_->title(); }
void Menu::setTitle(const QString& title) { qmenu_->setTitle(title); }

MenuItem* Menu::itemAtIndex(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].get() : nullptr;
}

int Menu::indexOfItem(const MenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return int(i);
  return -1;
}

int Menu::indexOfItemWithTitle(const QString& title) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->title() == title) return int(i);
  return -1;
}

int Menu::indexOfItemWithTag(qint64 tag) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->tag() == tag) return int(i);
  return -1;
}

MenuItem* Menu::itemWithTitle(const QString& title) const { return itemAtIndex(indexOfItemWithTitle(title)); }
MenuItem* Menu::itemWithTag(qint64 tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }

std::vector<MenuItem*> Menu::items() const {
  std::vector<MenuItem*> out;
  out.reserve(items_.size());
  for (auto& i : items_) out.push_back(i.get());
  return out;
}

MenuItem* Menu::addItem(std::unique_ptr<MenuItem> item) { return insertItem(std::move(item), numberOfItems()); }

MenuItem* Menu::addItem(const QString& title, std::string action, const QString& keyEquivalent) {
  return addItem(std::make_unique<MenuItem>(title, std::move(action), keyEquivalent));
}

MenuItem* Menu::addSeparator() { return addItem(MenuItem::separatorItem()); }

MenuItem* Menu::insertItem(std::unique_ptr<MenuItem> item, int index) {
  if (!item) return nullptr;
  index = std::clamp(index, 0, numberOfItems());
  MenuItem* raw = item.get();
  raw->menu_ = this;
  QAction* before = index < numberOfItems() ? items_[size_t(index)]->qAction() : nullptr;
  qmenu_->insertAction(before, raw->qAction());
  items_.insert(items_.begin() + index, std::move(item));
  rebuildMenuBars();
  return raw;
}

std::unique_ptr<MenuItem> Menu::removeItemAtIndex(int index) {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  std::unique_ptr<MenuItem> item = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
  qmenu_->removeAction(item->qAction());
  item->menu_ = nullptr;
  rebuildMenuBars();
  return item;
}

void Menu::removeItem(MenuItem* item) { removeItemAtIndex(indexOfItem(item)); }

void Menu::removeAllItems() {
  while (!items_.empty()) removeItemAtIndex(numberOfItems() - 1);
}

void Menu::update() {
  for (auto& item : items_) {
    if (item->isSeparatorItem()) continue;
    if (item->submenu() && item->action().empty()) {
      item->setEnabled(true);
      continue;
    }
    item->setEnabled(validateMenuItemNow(*item));
  }
}

void Menu::attachToMenuBar(QMenuBar* bar) {
  if (!bar) return;
  bars_.erase(std::remove_if(bars_.begin(), bars_.end(), [](const QPointer<QMenuBar>& b) { return b.isNull(); }),
              bars_.end());
  if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.emplace_back(bar);
  rebuildMenuBars();
}

void Menu::rebuildMenuBars() {
  for (auto& bar : bars_) {
    if (!bar) continue;
    bar->clear();
    for (auto& item : items_)
      if (item->submenu()) bar->addAction(item->qAction());
  }
}

}  // namespace platform
