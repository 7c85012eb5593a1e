/*
 * Mirrors the pages of a QTabWidget as a row of checkable tool buttons, and keeps the buttons, the
 * window title and the remembered page in step with the current tab. setTabView has to come before
 * mapTabsToToolbar, which builds the buttons and restores the page. Clicks go through changePanes,
 * tab changes from elsewhere arrive by the currentChanged signal, and both end in
 * updateButtonsAndTitle.
 */
#include "kit/VQPrefsPanel.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "platform/UserDefaults.h"

VQPrefsPanel::VQPrefsPanel() = default;

VQPrefsPanel::~VQPrefsPanel() {
  if (toolbar_) toolbar_->deleteLater();
}

void VQPrefsPanel::setTabView(QTabWidget* tabView) {
  tabView_ = tabView;
  if (!tabView_) return;
  QObject::connect(tabView_, &QTabWidget::currentChanged, tabView_, [this](int) { updateButtonsAndTitle(); });
}

void VQPrefsPanel::setBaseWindowName(const QString& name) {
  // "Settings" becomes "Settings : ", so a tab named Fonts gives the title "Settings : Fonts"; a
  // name that already ends in a colon is used unchanged.
  const QString base = name.endsWith(QLatin1Char(':')) ? name : name + QStringLiteral(" : ");
  if (base == baseWindowName_) return;
  baseWindowName_ = base;
  updateButtonsAndTitle();
}

QStringList VQPrefsPanel::tabIdentifiers() const {
  QStringList ids;
  if (!tabView_) return ids;
  for (int i = 0; i < tabView_->count(); ++i) ids << tabView_->widget(i)->objectName();
  return ids;
}

void VQPrefsPanel::mapTabsToToolbar() {
  if (!tabView_) return;
  if (toolbar_) toolbar_->deleteLater();
  buttons_.clear();
  auto* toolbar = new QToolBar;
  toolbar->setObjectName(autosaveName_ + QStringLiteral(".prefspanel.toolbar"));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->setIconSize(QSize(32, 32));
  // One spacer goes before the first button and one after each button: three tabs get four
  // spacers, which share the slack and centre the row.
  auto spacer = [toolbar] {
    auto* s = new QWidget(toolbar);
    s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(s);
  };
  spacer();
  for (int i = 0; i < tabView_->count(); ++i) {
    const QString id = tabView_->widget(i)->objectName();
    const QString label = tabView_->tabText(i);
    auto* button = new QToolButton(toolbar);
    button->setObjectName(id);
    button->setText(label);
    button->setToolTip(label);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (images_) button->setIcon(images_(id));
    // The index is captured by value, so the toolbar must be rebuilt after tabs are added, removed
    // or moved.
    QObject::connect(button, &QToolButton::clicked, button, [this, i] { changePanes(i); });
    toolbar->addWidget(button);
    buttons_.push_back(button);
    spacer();
  }
  toolbar_ = toolbar;
  tabView_->tabBar()->hide();

  QWidget* window = tabView_->window();
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    main->addToolBar(toolbar);
  } else if (auto* box = window ? qobject_cast<QBoxLayout*>(window->layout()) : nullptr) {
    box->insertWidget(0, toolbar);
  } else {
    toolbar->setParent(window);
  }

  const int count = tabView_->count();
  if (count == 0) return;
  // A stored page of 7 with four tabs is cut to 3, and a negative one is raised to 0.
  qint64 index = platform::UserDefaults::standard().integerForKey(recentPageKey());
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  tabView_->setCurrentIndex(int(index));
  if (tabView_->currentIndex() < 0) tabView_->setCurrentIndex(0);
  // Called directly because currentChanged is not emitted when the restored page is already the
  // current one.
  updateButtonsAndTitle();
}

void VQPrefsPanel::changePanes(int tag) {
  if (!tabView_ || tag < 0 || tag >= tabView_->count()) return;
  tabView_->setCurrentIndex(tag);
  platform::UserDefaults::standard().setInteger(tag, recentPageKey());
  updateButtonsAndTitle();
}

void VQPrefsPanel::updateButtonsAndTitle() {
  if (!tabView_) return;
  const int selected = tabView_->currentIndex();
  // A checkable button toggles itself when clicked, so without this pass a click on the current
  // page's button would leave it unchecked.
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]) buttons_[i]->setChecked(int(i) == selected);
  if (selected >= 0 && tabView_->window() && !baseWindowName_.isEmpty())
    tabView_->window()->setWindowTitle(baseWindowName_ + tabView_->tabText(selected));
}
