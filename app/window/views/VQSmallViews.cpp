/*
 * Provides small, independent widgets for the application's layouts. The scroll area passes
 * scrolls and width changes on to its document view, if that view answers the selector. The grid
 * item controller ties a view to a represented object through observations, which it drops and
 * rebuilds whenever another object is set. The image strip refills itself from its source when the
 * appearance flips between light and dark. The rest is window flags and painting.
 */
#include "app/window/views/VQSmallViews.h"

#include "platform/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <cmath>

namespace views {

// The customize hint switches off the default window decorations, and only the title is asked
// back, so no close button appears.
VQButtonLessPanel::VQButtonLessPanel(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

void VQWhiteView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter p(this);
  p.fillRect(event->rect(), Qt::white);
}

// ---------------------------------------------------------------------------------------------

VQScrollNotifiedView::~VQScrollNotifiedView() = default;
void VQScrollNotifiedView::scrollViewDidScroll(QObject*) {}
void VQScrollNotifiedView::viewDidResize() {}

VQNotifivingScrollView::VQNotifivingScrollView(QWidget* parent) : QScrollArea(parent) {}

// The document view inherits QWidget and the notified interface side by side, so only a dynamic
// cast can cross between them. Without a widget, or with one that lacks the interface, the result
// is null.
VQScrollNotifiedView* VQNotifivingScrollView::notifiedView() const { return dynamic_cast<VQScrollNotifiedView*>(widget()); }

void VQNotifivingScrollView::scrollContentsBy(int dx, int dy) {
  // The base class moves the document first, so the notified view sees its new position.
  QScrollArea::scrollContentsBy(dx, dy);
  // Only a scroll view in a shown window tells its document view.
  if (!window()->isVisible()) return;
  // The sender passed on is null, so an override must not dereference it.
  if (VQScrollNotifiedView* v = notifiedView(); v && v->respondsToSelector("scrollViewDidScroll:")) v->scrollViewDidScroll(nullptr);
}

void VQNotifivingScrollView::setFrameSize(QSizeF size) {
  const QSizeF old = frameSize_;
  // Stored before the resize below, because resizing can run resizeEvent, which compares against
  // this value.
  frameSize_ = size;
  if (QSize(int(std::lround(size.width())), int(std::lround(size.height()))) != QScrollArea::size())
    resize(int(std::lround(size.width())), int(std::lround(size.height())));
  // Only the width counts, measured against the size of the previous call: 300 to 300.4 goes
  // untold, 300 to 301 is told, and a change of height alone is not.
  if (std::fabs(size.width() - old.width()) > 0.5)
    if (VQScrollNotifiedView* v = notifiedView(); v && v->respondsToSelector("viewDidResize")) v->viewDidResize();
}

void VQNotifivingScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // A resize by the layout (whole pixels) goes through the same rule.
  if (QSizeF(event->size()) != QSizeF(std::round(frameSize_.width()), std::round(frameSize_.height()))) setFrameSize(QSizeF(event->size()));
}

// ---------------------------------------------------------------------------------------------

void VQGridItemView::observeValueForKeyPath(const QString&, const QString&) { update(); }

QStringList VQGridItemView::observedKeys() const { return keys_; }

VQSimpleCollectionViewItemController::VQSimpleCollectionViewItemController() : view_(std::make_unique<VQGridItemView>()) {
  view_->setGeometry(0, 0, 120, 120);
  // The view is the field's parent and deletes it, so this pointer is valid just as long as view_.
  nameTextField_ = new QLineEdit(view_.get());
  nameTextField_->setGeometry(1, 1, 118, 14);
  nameTextField_->setFrame(false);
  nameTextField_->setReadOnly(true);
  nameTextField_->setAlignment(Qt::AlignCenter);
  QFont mini = QApplication::font();
  mini.setPointSizeF(9.0);
  nameTextField_->setFont(mini);
  nameTextField_->setAttribute(Qt::WA_TranslucentBackground);
  nameTextField_->setStyleSheet(QStringLiteral("background: transparent"));
}

// Members are destroyed in reverse order, so the name binding, whose callback writes to the text
// field, goes before the view that owns the field.
VQSimpleCollectionViewItemController::~VQSimpleCollectionViewItemController() = default;

void VQSimpleCollectionViewItemController::setRepresentedObject(QObject* object) {
  // The observations are tested too because represented_ turns null by itself when its object is
  // deleted, which would leave old observations behind.
  if (represented_ || !view_->observations_.empty()) {
    view_->observations_.clear();
    view_->keys_.clear();
    nameBinding_.reset();
  }
  if (object) {
    // The context groups the keys, so an override of observeValueForKeyPath can tell a new name
    // from changed content.
    const std::pair<const char*, const char*> keys[] = {
        {"name", "NameContext"}, {"colorIndex", "ContentContext"}, {"export", "ContentContext"}, {"changeCount", "ContentContext"}};
    for (const auto& [key, context] : keys) {
      const QString k = QString::fromLatin1(key), c = QString::fromLatin1(context);
      VQGridItemView* v = view_.get();
      // The callback keeps a plain pointer to the view, which holds as the view itself owns the
      // observation.
      view_->observations_.push_back(std::make_unique<VQObservation>(object, k, [v, k, c] { v->observeValueForKeyPath(k, c); }));
      view_->keys_ << k;
    }
    // The name field shows the object's name and follows it.
    QLineEdit* field = nameTextField_;
    // The guarded pointer makes the callback do nothing once the object is gone.
    QPointer<QObject> o = object;
    const auto show = [field, o] {
      if (o) field->setText(valueForKey(QVariant::fromValue<QObject*>(o.data()), QStringLiteral("name")).toString());
    };
    nameBinding_ = std::make_unique<VQObservation>(object, QStringLiteral("name"), show);
    // Fills the field at once instead of waiting for the first change of the name.
    show();
  } else {
    nameTextField_->clear();
  }
  represented_ = object;
}

// ---------------------------------------------------------------------------------------------

VQImageFlowView::VQImageFlowView(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  // A single unwrapped row needs only the horizontal scroll bar, so the vertical one is turned off
  // below.
  setWrapping(false);
  setMovement(QListView::Static);
  setIconSize(QSize(96, 96));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lastDark_ = platform::isDarkMode(this);
}

void VQImageFlowView::reloadData() {
  // Counts every call, including one without a source, which just empties the strip.
  ++reloads_;
  clear();  // the cache of drawn images goes with the items
  if (!source_) return;
  for (const auto& [image, title] : source_()) addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(image)), title));
}

void VQImageFlowView::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange && event->type() != QEvent::ApplicationPaletteChange) return;
  const bool dark = platform::isDarkMode(this);
  // Palettes also change for other reasons; only a flip between light and dark is worth fetching
  // all images again.
  if (dark == lastDark_) return;
  lastDark_ = dark;
  reloadData();
}

// ---------------------------------------------------------------------------------------------

VQHighlightPopupButton::VQHighlightPopupButton(QWidget* parent) : QPushButton(parent) { setFlat(true); }

bool VQHighlightPopupButton::emphasizedTitle() const {
  // The title is compared with the translated word, so it must come from the same translation to
  // be recognised.
  return isEnabled() && text() != QCoreApplication::translate("Localizable", "Features");
}

QRectF VQHighlightPopupButton::bezelRect(const QRectF& frame) {
  QRectF r = frame.adjusted(0, 4, 0, -4);
  // setY moves the top edge and leaves the bottom in place. A frame 30 high gives top 4 and height
  // 22, then top 3 and height 23, with the bottom still at 26.
  r.setY(r.y() - 1);  // up by one, one higher
  return r;
}

void VQHighlightPopupButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = rect();
  if (bordered_) {
    QPainterPath bar;
    bar.addRoundedRect(bezelRect(frame), 3.0, 3.0);
    p.fillPath(bar, QColor(10, 95, 254));
  }
  // White is used only on the blue bar; otherwise the palette's button text colour applies, in its
  // disabled shade for a disabled button.
  const QColor textColor = bordered_ && emphasizedTitle() ? QColor(Qt::white) : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  p.setPen(textColor);
  // The text stops 16 short of the right edge, leaving room for the arrows, which span 13 to 7
  // from it.
  p.drawText(frame.adjusted(8, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
  // The pop-up arrows at the right end.
  const double x = frame.right() - 10, cy = frame.center().y();
  p.setBrush(textColor);
  p.setPen(Qt::NoPen);
  // The two triangles mirror each other about the centre line, 3 apart, with their tips 5 above
  // and below it.
  p.drawPolygon(QPolygonF({QPointF(x - 3, cy - 1.5), QPointF(x + 3, cy - 1.5), QPointF(x, cy - 5)}));
  p.drawPolygon(QPolygonF({QPointF(x - 3, cy + 1.5), QPointF(x + 3, cy + 1.5), QPointF(x, cy + 5)}));
}

}  // namespace views
