/*
 * Builds rows of buttons from a list held by a model and keeps the checked button in step with the
 * model's index. A binding reads the list or index when it is made and again on each notification;
 * the chooser then rebuilds its buttons or checks one of them. A user's click goes the other way:
 * segmentsClicked turns it into an index and writes that through the selection binding. Bind
 * contentArray before selectionIndex, since an index that arrives while there are no buttons has
 * nothing to check and is not kept.
 */
#include "app/window/views/VQChoosers.h"

#include "platform/Appearance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace views {

namespace {

const QString kContentArray = QStringLiteral("contentArray");
const QString kSelectionIndex = QStringLiteral("selectionIndex");

// Dispatches on the variant's exact type. Another type, or an invalid variant, gives a null image,
// which callers test to choose a fallback.
QImage imageOf(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<QImage>()) return v.value<QImage>();
  if (v.metaType() == QMetaType::fromType<QPixmap>()) return v.value<QPixmap>().toImage();
  if (v.metaType() == QMetaType::fromType<QIcon>()) return v.value<QIcon>().pixmap(24, 24).toImage();
  return {};
}

// Null both when the value is missing and when the object is not a QMenu, so callers need no type
// check.
QMenu* menuOf(const QVariant& item) {
  const QVariant m = valueForKey(item, QStringLiteral("toolbarMenu"));
  return m.isValid() ? qobject_cast<QMenu*>(m.value<QObject*>()) : nullptr;
}

// The image named "Regular": a plain rounded square of the application's own drawing.
QImage regularImage() {
  static const QImage img = [] {
    QImage i(18, 18, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::transparent);
    QPainter p(&i);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawRoundedRect(QRectF(3, 3, 12, 12), 3, 3);
    return i;
  }();
  return img;
}

// One segment: draws the toolbar cell's menu marker or only a coloured label.
class SegmentButton : public QToolButton {
 public:
  SegmentButton(VQSegmentedControl* control) : QToolButton(control), control_(control) {
    setCheckable(true);
    // Read once, at construction: a later setCellStyle changes how existing segments paint but not
    // this flag.
    setAutoRaise(control->cellStyle() != VQSegmentedControl::CellStyle::Toolbar);
  }
  QMenu* segmentMenu = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A segment with a menu opens it on a press; the others select.
    if (segmentMenu && e->button() == Qt::LeftButton) {
      // exec blocks until the menu closes, and the base handler is skipped, so this press neither
      // checks the segment nor reaches the button group.
      segmentMenu->exec(mapToGlobal(rect().bottomLeft()));
      return;
    }
    QToolButton::mousePressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const bool keyWindow = window()->isActiveWindow();
    switch (control_->cellStyle()) {
      case VQSegmentedControl::CellStyle::NoBackground: {
        QFont bold = font();
        bold.setBold(true);
        bold.setPointSizeF(13.0);
        p.setFont(bold);
        p.setPen(VQSegmentedControl::noBackgroundLabelColor(isChecked(), keyWindow, palette()));
        const QSizeF size = QFontMetricsF(bold).size(Qt::TextSingleLine, text());
        // Drawing text at a point takes the baseline, so the ascent is added to the top edge. With
        // a height of 24 and a text height of 16 that top edge is 3.
        p.drawText(QPointF(width() * 0.5 - size.width() * 0.5, (height() - size.height()) * 0.5 - 1.0 + QFontMetricsF(bold).ascent()), text());
        return;
      }
      case VQSegmentedControl::CellStyle::Borderless:
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        return;
      case VQSegmentedControl::CellStyle::Toolbar:
        break;
    }
    if (segmentMenu && isEnabled()) {
      const double grey = VQSegmentedControl::menuMarkerGrey(isChecked(), platform::isDarkMode(this), keyWindow);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgbF(float(grey), float(grey), float(grey)));
      p.drawPolygon(VQSegmentedControl::menuMarker(rect()));
      // The marker is already painted and the button goes over it. The button's rect loses 2 in
      // width and then moves left by 1, so a span of 0 to 31 becomes -1 to 28.
      opt.rect.setWidth(opt.rect.width() - 2);
    }
    opt.rect.translate(-1, 0);
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
  }

 private:
  VQSegmentedControl* control_;
};

}  // namespace

VQChooserParent::~VQChooserParent() = default;

VQBoundChooser::~VQBoundChooser() = default;

// Shared by both bind overloads. The current value is applied right after connecting, so the
// chooser fills without waiting for a notification; didApplyChange runs for the notifications
// only. The transformer name has no effect for a plain QObject.
template <class Object>
void VQBoundChooser::bindTo(const QString& binding, Object* object, const QString& keyPath, const QString& transformerName) {
  const auto bindOne = [&](VQChooserBinding& b, std::function<void()> changed) {
    if constexpr (std::is_same_v<Object, QObject>) b.bind(object, keyPath, std::move(changed));
    else b.bind(object, keyPath, transformerName, std::move(changed));
  };
  if (binding == kContentArray) {
    bindOne(content_, [this] {
      applyContentArray();
      didApplyChange();
    });
    applyContentArray();
  } else if (binding == kSelectionIndex) {
    bindOne(selection_, [this] {
      applySelectionIndex(false);
      didApplyChange();
    });
    // True marks the first application, where the choosers treat some out-of-range indexes
    // differently from later changes.
    applySelectionIndex(true);
  }
}

void VQBoundChooser::bind(const QString& binding, QObject* object, const QString& keyPath) {
  bindTo(binding, object, keyPath, QString());
}

void VQBoundChooser::bind(const QString& binding, platform::KeyValueObservable* object, const QString& keyPath,
                          const QString& transformerName) {
  bindTo(binding, object, keyPath, transformerName);
}

void VQBoundChooser::unbind(const QString& binding) {
  if (binding == kContentArray) content_.unbind();
  else if (binding == kSelectionIndex) selection_.unbind();
}

// A selection marker leaves the present buttons alone, while a value that cannot convert to a list
// gives an empty one and removes them.
void VQBoundChooser::applyContentArray() {
  if (!content_.isBound()) return;
  const QVariant v = content_.value();
  if (isSelectionMarker(v)) return;
  setContentArray(v.toList());
}

// On false *index is left untouched, so a caller must not go on to use it.
bool VQBoundChooser::selectionIndexValue(qlonglong* index) const {
  if (!selection_.isBound()) return false;
  const QVariant v = selection_.value();
  if (isSelectionMarker(v) || !v.isValid() || v.isNull()) return false;
  *index = v.toLongLong();
  return true;
}

// Unbinding first keeps only one of the two sources set. That matters because value() and
// setValue() try the observable before the object.
void VQChooserBinding::bind(QObject* o, const QString& k, std::function<void()> changed) {
  unbind();
  object = o;
  keyPath = k;
  observation = std::make_unique<VQObservation>(o, k, std::move(changed));
}

void VQChooserBinding::bind(platform::KeyValueObservable* o, const QString& k, const QString& transformerName,
                            std::function<void()> changed) {
  unbind();
  // The callback is attached after this assignment, which replaces the whole Binding.
  observable = platform::Binding(o, k, transformerName);
  observable.onChange(std::move(changed));
}

void VQChooserBinding::unbind() {
  observable.unbind();
  observation.reset();
  object = nullptr;
  keyPath.clear();
}

// The object sits in a QPointer, so once it is destroyed this yields an invalid variant instead of
// reading through a dead pointer.
QVariant VQChooserBinding::value() const {
  if (observable.isBound()) return observable.read();
  return object ? valueForKeyPath(QVariant::fromValue<QObject*>(object.data()), keyPath) : QVariant();
}

void VQChooserBinding::setValue(const QVariant& v) const {
  if (observable.isBound()) observable.write(v);
  else if (object) setValueForKey(QVariant::fromValue<QObject*>(object.data()), keyPath, v);
}

// ---------------------------------------------------------------------------------------------
// Delayed menu

VQButtonWithMenuCell::VQButtonWithMenuCell(QWidget* parent) : QToolButton(parent) { setCheckable(true); }

void VQButtonWithMenuCell::copySettingsFrom(const VQButtonWithMenuCell& prototype) {
  showsMenuAfterDelay_ = prototype.showsMenuAfterDelay_;
  menuDelay_ = prototype.menuDelay_;
}

// Starts the hold timer and then lets the base class handle the press as usual; menuDelayCallback
// tells a hold from a click by isDown(). A delay of 0.5 gives 500 ms. While one timer is pending
// no second one is started.
void VQButtonWithMenuCell::mousePressEvent(QMouseEvent* event) {
  if (menu_ && showsMenuAfterDelay_ && !timer_) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { menuDelayCallback(); });
    timer_->start(int(menuDelay_ * 1000));
  }
  mouseDownPoint_ = event->position().toPoint();
  QToolButton::mousePressEvent(event);
}

void VQButtonWithMenuCell::menuDelayCallback() {
  QTimer* pending = timer_;
  // Cleared before the menu opens, so menuPending() is already false while it shows. This runs
  // inside the timer's own timeout signal, hence deleteLater rather than delete.
  timer_ = nullptr;
  if (pending) pending->deleteLater();
  // A short click ends here, because the button is no longer down. The menu may also have been
  // deleted during the delay, which the QPointer reports as null.
  if (!isDown() || !menu_) return;
  menu_->exec(mapToGlobal(rect().bottomLeft()));
  // The press that opened the menu ends here, without a further click; then the cell is on
  // whatever the release did to it.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(mouseDownPoint_), mapToGlobal(QPointF(mouseDownPoint_)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(this, &release);
  // A checkable button toggles on a click, so the release above can switch off a cell that was on.
  // Forcing the check gives the same result whatever the state before.
  setChecked(true);
  Q_EMIT selectedByMenu(this);
}

// ---------------------------------------------------------------------------------------------
// Segmented control

VQSegmentedControl::VQSegmentedControl(QWidget* parent) : VQBoundChooser(parent) {
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // idClicked follows clicks, not setChecked, so selecting a segment from the model does not write
  // the index back in a loop.
  connect(group_, &QButtonGroup::idClicked, this, [this](int) { segmentsClicked(this); });
  setFixedHeight(24);
}

VQSegmentedControl::~VQSegmentedControl() = default;

// Unselected markers are dark on a light appearance and light on a dark one; selection reverses
// that. In a light, active window the grey is 115/255, about 0.45, unselected and 1.0 selected.
// Inactive windows use values with less contrast.
double VQSegmentedControl::menuMarkerGrey(bool selected, bool dark, bool keyWindow) {
  if (!selected) return dark ? (keyWindow ? 1.0 : 134 / 255.0) : (keyWindow ? 115 / 255.0 : 177 / 255.0);
  return dark ? (keyWindow ? 0.0 : 55 / 255.0) : (keyWindow ? 1.0 : 164 / 255.0);
}

// A triangle pointing down, 6 wide and 4 high, near the bottom right corner. A 31 by 24 frame at
// the origin gives r = 29 and b = 24, so the tip is at (25, 22) and the upper edge runs from x 22
// to 28 at y 18.
QPolygonF VQSegmentedControl::menuMarker(const QRectF& frame) {
  const double r = frame.x() + frame.width() - 2, b = frame.y() + frame.height();
  return QPolygonF({QPointF(r - 4, b - 2), QPointF(r - 1, b - 6), QPointF(r - 7, b - 6)});
}

QColor VQSegmentedControl::noBackgroundLabelColor(bool selected, bool keyWindow, const QPalette& palette) {
  if (selected && keyWindow) return QColor(48, 141, 230);
  if (selected) return palette.color(QPalette::Disabled, QPalette::WindowText);
  return palette.color(QPalette::ButtonText);
}

// Falls back to the drawn square, so this version does not return a null image. Text on a segment
// therefore needs the NoBackground style or an override that returns null.
QImage VQSegmentedControl::iconForObject(const QVariant& item) const {
  const QImage icon = imageOf(valueForKey(item, QStringLiteral("icon")));
  return icon.isNull() ? regularImage() : icon;
}

// A string item is its own title; for others a missing or empty name becomes "Regular".
QString VQSegmentedControl::titleForObject(const QVariant& item) const {
  if (item.metaType() == QMetaType::fromType<QString>()) return item.toString();
  const QVariant name = valueForKey(item, QStringLiteral("name"));
  return name.isValid() && !name.toString().isEmpty() ? name.toString() : QStringLiteral("Regular");
}

QString VQSegmentedControl::triggerForObject(const QVariant&) const { return {}; }

void VQSegmentedControl::applySelectionIndex(bool atBindTime) {
  qlonglong index = 0;
  if (!selectionIndexValue(&index)) return;
  // With three segments, index 3 is ignored in both cases. Index -1 is ignored at bind time, but
  // as a later change it clears the selection.
  if (atBindTime ? (index >= 0 && index < segmentCount()) : index < segmentCount()) setSelectedSegment(int(index));
}

int VQSegmentedControl::selectedSegment() const {
  for (int i = 0; i < segmentCount(); ++i)
    if (segments_[size_t(i)]->isChecked()) return i;
  return -1;
}

void VQSegmentedControl::setSelectedSegment(int index) {
  if (index < 0) {
    // No segment: the group must let go of its checked button first.
    group_->setExclusive(false);
    for (QToolButton* b : segments_) b->setChecked(false);
    group_->setExclusive(true);
    return;
  }
  // The exclusive group unchecks the previous segment. An index past the end gives a null button
  // and changes nothing.
  if (QToolButton* b = segment(index)) b->setChecked(true);
}

double VQSegmentedControl::widthForSegment(int i) const { return i >= 0 && i < int(widths_.size()) ? widths_[size_t(i)] : 0; }

// Rebuilds all segments, their widths and the menu form. The new segments start unchecked; only a
// later selection call or index change checks one.
void VQSegmentedControl::setContentArray(const QVariantList& items) {
  const int n = int(items.size());
  // Hidden when there are fewer items than the minimum: with a minimum of 2, one item hides the
  // control. The default of 0 keeps it visible even when empty.
  setVisible(!(minVisibleItems_ > unsigned(n)));
  for (QToolButton* b : segments_) {
    group_->removeButton(b);
    // Deferred because the rebuild can be the result of a click on one of these buttons, whose
    // handler is still running. They leave the group first, as their ids are reused at once.
    b->deleteLater();
  }
  segments_.clear();
  widths_.clear();
  const double w = defaultCellWidth();
  delete menuForm_;
  menuForm_ = (parent_ && unsigned(n) >= minVisibleItems_) ? new QMenu(this) : nullptr;
  for (int i = 0; i < n; ++i) {
    const QVariant& item = items[i];
    auto* b = new SegmentButton(this);
    group_->addButton(b, i);  // the id is the segment's tag
    const QImage icon = iconForObject(item);
    const QString title = titleForObject(item), trigger = triggerForObject(item);
    const QString tip = trigger.isEmpty() ? title : title + QStringLiteral(" (%1)").arg(trigger.toUpper());
    if (!icon.isNull() && style_ != CellStyle::NoBackground) {
      b->setIcon(QIcon(QPixmap::fromImage(icon)));
      b->setIconSize(icon.size());
      b->setText(QString());
    } else {
      b->setText(title);
    }
    b->setToolTip(tip);
    b->segmentMenu = menuOf(item);
    b->setVisible(true);
    segments_.push_back(b);
    widths_.push_back(w);
    if (menuForm_) {
      QAction* a = menuForm_->addAction(title);
      a->setShortcut(QKeySequence(trigger));
      // segmentsClicked reads the index back from here, since a menu action has no place in the
      // button group.
      a->setData(i);
      connect(a, &QAction::triggered, this, [this, a] { segmentsClicked(a); });
    }
  }
  // The first segment is 2 narrower. Three items at the default width give 29 + 31 + 31 = 91, and
  // the host item below gets 95.
  if (n > 0) widths_[0] = w - 2;
  layoutSegments();
  if (parent_) {
    double total = 0;
    for (double x : widths_) total += x;
    const QSizeF size = unsigned(n) < minVisibleItems_ ? QSizeF(0, 22.0) : QSizeF(total + 4, 22.0);
    // Equal minimum and maximum fix the item's width; with too few items it collapses to 0.
    parent_->setMinSize(size);
    parent_->setMaxSize(size);
    if (menuForm_) {
      QAction* rep = parent_->menuFormRepresentation();
      // An action the host already has is kept and only receives the new menu.
      if (!rep) {
        rep = new QAction(parent_->label(), this);
        parent_->setMenuFormRepresentation(rep);
      }
      rep->setMenu(menuForm_);
      rep->setEnabled(true);
    } else {
      parent_->setMenuFormRepresentation(nullptr);
    }
  }
  updateGeometry();
}

void VQSegmentedControl::layoutSegments() {
  double x = 0;
  for (size_t i = 0; i < segments_.size(); ++i) {
    // x adds up the unrounded widths, so rounding errors do not accumulate from one segment to the
    // next.
    segments_[i]->setGeometry(QRect(int(std::round(x)), 0, int(std::round(widths_[i])), height()));
    x += widths_[i];
  }
}

QSize VQSegmentedControl::sizeHint() const {
  double total = 0;
  for (double x : widths_) total += x;
  return {int(std::ceil(total)), 24};
}

void VQSegmentedControl::setFrameSize(QSize size) { resize(size.width(), 24); }

void VQSegmentedControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutSegments();
}

// The control itself as sender means a button was clicked and is already checked. A menu action
// only writes its index; the segment gets checked when the model's change comes back.
void VQSegmentedControl::segmentsClicked(QObject* sender) {
  int index = 0;
  if (sender == this) index = selectedSegment();
  else if (auto* a = qobject_cast<QAction*>(sender)) index = a->data().toInt();
  writeSelectionIndex(index);
}

// ---------------------------------------------------------------------------------------------
// Matrix of tool cells

VQMatrixToolControl::VQMatrixToolControl(QWidget* parent) : VQBoundChooser(parent), prototype_(nullptr) {
  setFocusPolicy(Qt::NoFocus);  // refuses first responder
}

VQMatrixToolControl::~VQMatrixToolControl() = default;

void VQMatrixToolControl::applySelectionIndex(bool atBindTime) {
  qlonglong index = 0;
  if (!selectionIndexValue(&index)) return;
  // At bind time an index past the end unchecks every cell; later the same index leaves the
  // selection as it is. A negative index clears it in both cases.
  if (atBindTime || index < numberOfColumns()) selectCellAtColumn(int(index));
}

int VQMatrixToolControl::selectedColumn() const {
  for (int i = 0; i < numberOfColumns(); ++i)
    if (cells_[size_t(i)]->isChecked()) return i;
  return -1;
}

void VQMatrixToolControl::selectCellAtColumn(int column) {
  // The cells share no button group, so this loop is what keeps at most one checked. A column
  // outside the range clears them all.
  for (int i = 0; i < numberOfColumns(); ++i) cells_[size_t(i)]->setChecked(i == column);
}

void VQMatrixToolControl::setContentArray(const QVariantList& items) {
  const int n = int(items.size());
  // Spacing is counted after each cell, the last included: five cells of 32 with a spacing of 2
  // give 170.
  contentSize_ = QSizeF((cellSize_.width() + spacing_.width()) * n, cellSize_.height());
  if (parent_) {
    parent_->setMinSize(contentSize_);
    parent_->setMaxSize(contentSize_);
  }
  setFixedSize(contentSize_.toSize());
  // Cells are reused between updates, and the surplus is removed or added at the front, which
  // shifts the remaining cells' columns.
  while (numberOfColumns() > n) {
    delete cells_.front();
    cells_.erase(cells_.begin());
  }
  while (numberOfColumns() < n) {
    auto* cell = new VQButtonWithMenuCell(this);
    // Settings are copied only when a cell is made, so the prototype must be set up before the
    // first content arrives.
    cell->copySettingsFrom(prototype_);
    connect(cell, &QToolButton::clicked, this, [this, cell] {
      // The column is looked up at click time because it can shift after the cell is made.
      // Selecting again also restores the check when a click on the current cell has toggled it
      // off.
      selectCellAtColumn(int(std::find(cells_.begin(), cells_.end(), cell) - cells_.begin()));
      segmentsClicked(this);
    });
    connect(cell, &VQButtonWithMenuCell::selectedByMenu, this, [this](VQButtonWithMenuCell* c) {
      selectCellAtColumn(int(std::find(cells_.begin(), cells_.end(), c) - cells_.begin()));
    });
    cells_.insert(cells_.begin(), cell);
  }
  for (int i = 0; i < n; ++i) {
    const QVariant& item = items[i];
    VQButtonWithMenuCell* cell = cells_[size_t(i)];
    cell->setGeometry(QRectF(i * (cellSize_.width() + spacing_.width()), 0, cellSize_.width(), cellSize_.height()).toRect());
    cell->setProperty("tag", i);
    QImage image = imageOf(valueForKey(item, QStringLiteral("icon")));
    if (image.isNull()) image = imageOf(valueForKey(item, QStringLiteral("toolBarIcon")));
    const QVariant title = valueForKey(item, QStringLiteral("title"));
    if (!image.isNull()) {
      cell->setIcon(QIcon(QPixmap::fromImage(image)));
      cell->setIconSize((cellSize_ * 0.75).toSize());
      cell->setText(QString());
    } else {
      // A reused cell may still carry the icon of its former item.
      cell->setIcon(QIcon());
      cell->setText(title.isValid() ? title.toString() : valueForKey(item, QStringLiteral("name")).toString());
    }
    cell->setToolTip(title.isValid() ? QStringLiteral("%1 (%2)").arg(title.toString(), valueForKey(item, QStringLiteral("trigger")).toString())
                                     : QString());
    cell->setCellMenu(menuOf(item));
    cell->show();
  }
  updateGeometry();
}

void VQMatrixToolControl::segmentsClicked(QObject* sender) {
  const int index = sender == this ? selectedColumn() : 0;
  writeSelectionIndex(index);
}

}  // namespace views
