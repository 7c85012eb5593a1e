#include "platform/Toolbar.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QAction>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "platform/Log.h"

namespace platform {

ToolbarItem::~ToolbarItem() {
  if (view_) view_->deleteLater();
}

void ToolbarItem::setToolTip(const QString& s) {
  toolTip_ = s;
  if (view_) view_->setToolTip(s);
}

void ToolbarItem::setView(QWidget* view) {
  view_ = view;
  if (view_) {
    view_->setToolTip(toolTip_);
    view_->setEnabled(enabled_);
  }
}

void ToolbarItem::setEnabled(bool e) {
  enabled_ = e;
  if (view_) view_->setEnabled(e);
}

void ToolbarItem::fillMenuForm(QMenu* menu) const {
  if (kind_ != Kind::Control) return;
  if (menuForm_) {
    menuForm_(menu);
    return;
  }
  QAction* a = menu->addAction(label_.isEmpty() ? paletteLabel_ : label_);
  a->setEnabled(enabled_);
  if (activate_) QObject::connect(a, &QAction::triggered, menu, activate_);
}

int ToolbarItem::preferredWidth() const {
  int w = 0;
  switch (kind_) {
    case Kind::Space: w = 8; break;
    case Kind::Separator: w = 1; break;
    case Kind::FlexibleSpace:
    case Kind::AdaptiveSpace: w = 0; break;
    case Kind::Control: w = view_ ? view_->sizeHint().width() : 0; break;
  }
  if (minSize_.width() > 0) w = std::max(w, minSize_.width());
  if (!maxSize_.isNull()) w = std::min(w, maxSize_.width());
  return w;
}

ToolbarDelegate::~ToolbarDelegate() = default;

const QString Toolbar::kFlexibleSpaceIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString Toolbar::kSpaceIdentifier = QStringLiteral("NSToolbarSpaceItem");
const QString Toolbar::kSeparatorIdentifier = QStringLiteral("NSToolbarSeparatorItem");

Toolbar::Toolbar(const QString& identifier, ToolbarDelegate* delegate, QWidget* parent)
    : QWidget(parent), identifier_(identifier), delegate_(delegate) {
  setObjectName(identifier);
  setFocusPolicy(Qt::NoFocus);
  overflow_ = new QToolButton(this);
  overflow_->setObjectName(QStringLiteral("ToolbarOverflowButton"));
  overflow_->setText(QStringLiteral("»"));
  overflow_->setPopupMode(QToolButton::InstantPopup);
  overflow_->setMenu(new QMenu(overflow_));
  overflow_->setFocusPolicy(Qt::NoFocus);
  overflow_->hide();
  QObject::connect(overflow_->menu(), &QMenu::aboutToShow, this, [this] {
    QMenu* m = overflow_->menu();
    m->clear();
    for (const auto& item : items_)
      if (!item->shown_) item->fillMenuForm(m);
  });
  // Validation follows what the user does in the window: after input and activation, once the
  // event is handled, and whenever the event loop is about to wait.
  validateTimer_.setSingleShot(true);
  validateTimer_.setInterval(0);
  QObject::connect(&validateTimer_, &QTimer::timeout, this, [this] {
    if (isVisible()) validateVisibleItems();
  });
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (isVisible()) validateVisibleItems();
    });
}

void Toolbar::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (QWidget* w = window(); w && w != watched_) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = w;
    w->installEventFilter(this);
    // Input reaches the focused child first: watch the application's input for this window.
    qApp->installEventFilter(this);
  }
  validateTimer_.start();
}

bool Toolbar::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::WindowActivate:
    case QEvent::Show:
    case QEvent::FocusIn:
      if (auto* w = qobject_cast<QWidget*>(o); w && w->window() == watched_) validateTimer_.start();
      break;
    default: break;
  }
  return QWidget::eventFilter(o, e);
}

QSize Toolbar::minimumSizeHint() const { return {overflow_->sizeHint().width() + 12, sizeHint().height()}; }

Toolbar::~Toolbar() = default;

QMenu* Toolbar::overflowMenu() const { return overflow_->menu(); }

void Toolbar::reloadItems() {
  items_.clear();
  if (!delegate_) return;
  for (const QString& id : delegate_->toolbarDefaultItemIdentifiers(this)) {
    std::unique_ptr<ToolbarItem> item;
    if (id == kFlexibleSpaceIdentifier || id == kSpaceIdentifier || id == kSeparatorIdentifier) {
      item = std::make_unique<ToolbarItem>(id);
      item->setKind(id == kFlexibleSpaceIdentifier ? ToolbarItem::Kind::FlexibleSpace
                    : id == kSpaceIdentifier       ? ToolbarItem::Kind::Space
                                                   : ToolbarItem::Kind::Separator);
      item->setVisibilityPriority(-1);  // spaces leave first
    } else {
      try {
        item = delegate_->toolbar_itemForItemIdentifier(this, id, true);
      } catch (const std::exception& e) {
        // A faulty item (a plug-in's icon, say) costs that item only.
        log(QStringLiteral("Toolbar item %1 could not be made: %2").arg(id, QString::fromUtf8(e.what())));
        item.reset();
      }
    }
    if (!item) continue;
    if (item->view()) {
      item->view()->setParent(this);
      item->view()->setFocusPolicy(Qt::NoFocus);
      item->view()->show();
    }
    items_.push_back(std::move(item));
  }
  validateVisibleItems();
  layoutItems();
  updateGeometry();
}

ToolbarItem* Toolbar::itemWithIdentifier(const QString& identifier) const {
  for (const auto& i : items_)
    if (i->identifier() == identifier) return i.get();
  return nullptr;
}

void Toolbar::validateVisibleItems() {
  if (validating_ || !delegate_) return;
  validating_ = true;
  if (delegate_->toolbarShouldReload(this)) {
    validating_ = false;
    reloadItems();
    return;
  }
  for (const auto& i : items_)
    if (i->kind() == ToolbarItem::Kind::Control) delegate_->validateToolbarItem(*i);
  validating_ = false;
}

QSize Toolbar::sizeHint() const {
  int w = 0, h = 22;
  for (const auto& i : items_) {
    w += i->preferredWidth() + 6;
    if (i->view()) h = std::max(h, std::min(i->view()->sizeHint().height(), 28));
  }
  return {w + 12, h + 8};
}

void Toolbar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutItems();
}

void Toolbar::layoutItems() {
  constexpr int kGap = 6, kMargin = 6;
  const int available = width() - 2 * kMargin;
  for (const auto& i : items_) i->shown_ = true;
  auto needed = [&] {
    int w = 0;
    for (const auto& i : items_)
      if (i->shown_) w += i->preferredWidth() + kGap;
    return w;
  };
  // Drop the items of lowest priority (the later one first among equals) until the rest fit,
  // leaving room for the overflow button.
  bool overflowing = false;
  while (needed() > available - (overflowing ? overflow_->sizeHint().width() + kGap : 0)) {
    ToolbarItem* drop = nullptr;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if ((*it)->shown_ && (!drop || (*it)->visibilityPriority() < drop->visibilityPriority())) drop = it->get();
    if (!drop) break;
    drop->shown_ = false;
    if (drop->kind() == ToolbarItem::Kind::Control) overflowing = true;
  }
  int flexible = 0;
  for (const auto& i : items_)
    if (i->shown_ && (i->kind() == ToolbarItem::Kind::FlexibleSpace || i->kind() == ToolbarItem::Kind::AdaptiveSpace))
      ++flexible;
  const int reserve = overflowing ? overflow_->sizeHint().width() + kGap : 0;
  const int extra = std::max(0, available - reserve - needed());
  int x = kMargin;
  int given = 0;
  for (const auto& i : items_) {
    QWidget* v = i->view();
    if (!i->shown_) {
      if (v) v->hide();
      continue;
    }
    int w = i->preferredWidth();
    if (i->kind() == ToolbarItem::Kind::FlexibleSpace || i->kind() == ToolbarItem::Kind::AdaptiveSpace) {
      const int share = flexible ? extra / flexible : 0;
      w += (++given == flexible) ? extra - share * (flexible - 1) : share;
    }
    if (v) {
      const int h = std::min(height() - 4, std::max(i->minSize().height(), std::min(v->sizeHint().height(), 28)));
      v->setGeometry(x, (height() - h) / 2, w, h);
      v->setVisible(w > 0);
    }
    x += w + kGap;
  }
  overflow_->setVisible(overflowing);
  if (overflowing) {
    const QSize s = overflow_->sizeHint();
    overflow_->setGeometry(width() - kMargin - s.width(), (height() - s.height()) / 2, s.width(), s.height());
  }
}

}  // namespace platform
