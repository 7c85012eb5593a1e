/*
 * Presents the tabs drawn by a tab bar to QAccessible, since cells are not widgets and Qt cannot
 * find them itself. install registers the factory, which wraps a bar in a group interface; the
 * group creates one button interface per visible cell on demand and keeps its registered id.
 * Queries recompute the visible cells, while presses go back to the bar through tabClick.
 */
#include "kit/VQTabBarAccessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <map>

#include "kit/VQTabBarControl.h"

namespace {

// Holds a bare cell pointer that may outlive its cell. isValid only compares the pointer with the
// bar's cells, so it has to be checked before the cell is used.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TabAccessible(VQTabBarControl* bar, TBKTabBarCell* cell) : bar_(bar), cell_(cell) {}
  bool isValid() const override { return bar_ && bar_->indexOfCell(cell_) != VQTabBarControl::NotFound; }
  // A cell is not a QObject, so Qt cannot cache this interface by object; BarAccessible registers
  // it by hand instead.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override { return bar_ ? QAccessible::queryAccessibleInterface(bar_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (t == QAccessible::Name || t == QAccessible::Help) return cell_->stringValue();
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = cell_->frame().toAlignedRect();
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.selectable = true;
    s.selected = cell_->state() != 0;
    // The selected tab reports focus, as its tab state says.
    s.focused = cell_->tabState() == TBKTabStateSelected;
    return s;
  }
  // The cast matters: the action interface is the second base class, so its address differs from
  // that of the whole object, and void* would lose the adjustment.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) bar_->tabClick(cell_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  TBKTabBarCell* cell() const { return cell_; }

 private:
  QPointer<VQTabBarControl> bar_;
  TBKTabBarCell* cell_;
};

class BarAccessible : public QAccessibleWidget {
 public:
  explicit BarAccessible(VQTabBarControl* bar) : QAccessibleWidget(bar, QAccessible::Grouping) {}
  VQTabBarControl* bar() const { return static_cast<VQTabBarControl*>(widget()); }
  // Child indexes count only these cells: with five tabs and two of them in the overflow menu, the
  // valid indexes are 0 to 2.
  std::vector<TBKTabBarCell*> visible() const {
    std::vector<TBKTabBarCell*> v;
    for (const auto& c : bar()->cells())
      if (!c->isInOverflowMenu() && !c->isPlaceholder()) v.push_back(c.get());
    return v;
  }
  // Returns the same interface for a cell as long as its id still resolves, and otherwise makes
  // and registers a new one. indexOfChild compares pointers and depends on this.
  QAccessibleInterface* childFor(TBKTabBarCell* cell) const {
    auto it = children_.find(cell);
    if (it != children_.end()) {
      if (QAccessibleInterface* i = QAccessible::accessibleInterface(it->second)) return i;
    }
    auto* i = new TabAccessible(bar(), cell);
    children_[cell] = QAccessible::registerAccessibleInterface(i);
    return i;
  }
  int childCount() const override { return int(visible().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto v = visible();
    return index >= 0 && index < int(v.size()) ? childFor(v[std::size_t(index)]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto v = visible();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (childFor(v[i]) == child) return int(i);
    return -1;
  }
  // The point arrives in screen coordinates, while cell frames are in the bar's.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
    for (TBKTabBarCell* c : visible())
      if (c->frame().contains(local)) return childFor(c);
    return nullptr;
  }

 private:
  mutable std::map<TBKTabBarCell*, QAccessible::Id> children_;
};

}  // namespace

namespace VQTabBarAccessibility {

// Returning null for other classes lets Qt go on to its remaining factories.
QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (className == QLatin1String("VQTabBarControl") && object && object->isWidgetType())
    if (auto* bar = qobject_cast<VQTabBarControl*>(object)) return new BarAccessible(bar);
  return nullptr;
}

void install() {
  // Each bar's constructor calls this, and the flag keeps the factory from being registered more
  // than once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(&factory);
}

}  // namespace VQTabBarAccessibility
