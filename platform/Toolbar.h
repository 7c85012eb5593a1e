#pragma once
// A strip of controls at the top of a window, its items supplied by a delegate by identifier.
// Items carry a visibility priority: when the strip is too narrow, the items of lowest priority
// leave it (spaces first) and are offered in an overflow menu by their menu forms. Items are
// validated whenever the event loop is about to wait, so that they follow tabs, tools and masters.
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QToolButton;

namespace platform {

class Toolbar;

class ToolbarItem {
 public:
  static constexpr int kStandardPriority = 0;
  static constexpr int kUserPriority = 2000;

  explicit ToolbarItem(QString identifier) : identifier_(std::move(identifier)) {}
  virtual ~ToolbarItem();
  const QString& identifier() const { return identifier_; }
  QString label() const { return label_; }
  void setLabel(const QString& s) { label_ = s; }
  QString paletteLabel() const { return paletteLabel_; }
  void setPaletteLabel(const QString& s) { paletteLabel_ = s; }
  QString toolTip() const { return toolTip_; }
  void setToolTip(const QString& s);
  // The item's control; the toolbar takes it over when the item is inserted.
  QWidget* view() const { return view_; }
  void setView(QWidget* view);
  QSize minSize() const { return minSize_; }
  QSize maxSize() const { return maxSize_; }
  void setMinSize(QSize s) { minSize_ = s; }
  void setMaxSize(QSize s) { maxSize_ = s; }
  int visibilityPriority() const { return priority_; }
  void setVisibilityPriority(int p) { priority_ = p; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  // Spaces: fixed, flexible (takes what is left) and adaptive (shares what is left likewise).
  enum class Kind { Control, Space, FlexibleSpace, AdaptiveSpace, Separator };
  Kind kind() const { return kind_; }
  void setKind(Kind k) { kind_ = k; }
  // The entries that stand for the item in the overflow menu; by default one entry with the
  // label that runs `activate`.
  using MenuForm = std::function<void(QMenu*)>;
  void setMenuFormRepresentation(MenuForm form) { menuForm_ = std::move(form); }
  void fillMenuForm(QMenu* menu) const;
  void setActivate(std::function<void()> f) { activate_ = std::move(f); }
  // Whether the strip shows the item now (false while it sits in the overflow menu).
  bool isShown() const { return shown_; }
  // The width the item takes: its view's preferred width within its minimum and maximum.
  int preferredWidth() const;

 private:
  friend class Toolbar;
  QString identifier_, label_, paletteLabel_, toolTip_;
  QPointer<QWidget> view_;
  QSize minSize_{0, 0}, maxSize_{0, 0};
  int priority_ = kStandardPriority;
  bool enabled_ = true;
  bool shown_ = true;
  Kind kind_ = Kind::Control;
  MenuForm menuForm_;
  std::function<void()> activate_;
};

class ToolbarDelegate {
 public:
  virtual ~ToolbarDelegate();
  virtual std::unique_ptr<ToolbarItem> toolbar_itemForItemIdentifier(Toolbar* toolbar, const QString& identifier,
                                                                     bool willBeInserted) = 0;
  virtual QStringList toolbarDefaultItemIdentifiers(Toolbar* toolbar) = 0;
  virtual QStringList toolbarAllowedItemIdentifiers(Toolbar* toolbar) = 0;
  // Asked for every item at validation; the delegate may update the item's view.
  virtual bool validateToolbarItem(ToolbarItem& item) { (void)item; return true; }
  // Asked before each validation: whether the items must be made again (what they show changed).
  virtual bool toolbarShouldReload(Toolbar* toolbar) { (void)toolbar; return false; }
};

class Toolbar : public QWidget {
 public:
  static const QString kFlexibleSpaceIdentifier;
  static const QString kSpaceIdentifier;
  static const QString kSeparatorIdentifier;

  Toolbar(const QString& identifier, ToolbarDelegate* delegate, QWidget* parent = nullptr);
  ~Toolbar() override;
  const QString& identifier() const { return identifier_; }
  ToolbarDelegate* delegate() const { return delegate_; }
  void setDelegate(ToolbarDelegate* d) { delegate_ = d; }
  // Builds the default items again from the delegate.
  void reloadItems();
  const std::vector<std::unique_ptr<ToolbarItem>>& items() const { return items_; }
  ToolbarItem* itemWithIdentifier(const QString& identifier) const;
  // Asks the delegate to validate every item (the event loop does it when it is about to wait).
  void validateVisibleItems();
  // The button of the overflow menu (hidden while every item fits).
  QToolButton* overflowButton() const { return overflow_; }
  QMenu* overflowMenu() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void layoutItems();
  QString identifier_;
  ToolbarDelegate* delegate_;
  std::vector<std::unique_ptr<ToolbarItem>> items_;
  QToolButton* overflow_ = nullptr;
  bool validating_ = false;
  QTimer validateTimer_;
  QPointer<QWidget> watched_;
};

}  // namespace platform
