#include "kit/VQImageFlowView.h"

#include "platform/Appearance.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

VQImageFlowItem::~VQImageFlowItem() = default;
VQImageFlowDataSource::~VQImageFlowDataSource() = default;
VQImageFlowDelegate::~VQImageFlowDelegate() = default;

namespace {

// How far the items beside the middle one stand, in item sides, and how far they turn.
constexpr double kFirstGap = 0.62;
constexpr double kSideGap = 0.3;
constexpr double kSideAngle = 58;
constexpr double kReflection = 0.38;  // of the item's height

}  // namespace

// ---------------------------------------------------------------------------------------------
void VQImageFlowCache::freeCache() {
  entries_.clear();
  order_.clear();
}

const VQImageFlowCache::Entry* VQImageFlowCache::entryForUID(const QString& uid) const {
  auto it = entries_.constFind(uid);
  return it == entries_.constEnd() ? nullptr : &*it;
}

const VQImageFlowCache::Entry& VQImageFlowCache::insert(const QString& uid, Entry entry) {
  if (!entries_.contains(uid)) {
    while (order_.size() >= kLimit) entries_.remove(order_.takeFirst());
    order_ << uid;
  }
  return *entries_.insert(uid, std::move(entry));
}

// ---------------------------------------------------------------------------------------------
VQImageFlowView::VQImageFlowView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(60);
  setAttribute(Qt::WA_OpaquePaintEvent);
  dark_ = platform::isDarkMode(this);
}

VQImageFlowView::~VQImageFlowView() {
  if (animation_) animation_->stop();
}

void VQImageFlowView::reloadData() {
  const qsizetype was = selected_;
  count_ = dataSource_ ? std::max<qsizetype>(0, dataSource_->numberOfItemsInImageFlow(this)) : 0;
  items_.clear();
  if (count_ == 0) selected_ = -1;
  else if (selected_ < 0) selected_ = 0;
  else if (selected_ >= count_) selected_ = count_ - 1;
  if (selected_ >= 0 && std::abs(position_ - double(selected_)) > 1e-9) glideTo(double(selected_));
  if (selected_ < 0) position_ = 0;
  update();
  if (selected_ != was && selected_ >= 0 && delegate_) delegate_->imageFlow_didSelectItemAtIndex(this, selected_);
}

void VQImageFlowView::reloadAllCellsData() {
  items_.clear();
  update();
}

void VQImageFlowView::setSelectedIndex(qsizetype index) {
  if (count_ == 0) return;
  index = std::clamp<qsizetype>(index, 0, count_ - 1);
  if (index == selected_) return;
  selected_ = index;
  glideTo(double(index));
}

void VQImageFlowView::selectAndTell(qsizetype index) {
  if (count_ == 0) return;
  index = std::clamp<qsizetype>(index, 0, count_ - 1);
  if (index == selected_) return;
  setSelectedIndex(index);
  if (delegate_) delegate_->imageFlow_didSelectItemAtIndex(this, index);
}

void VQImageFlowView::glideTo(double target) {
  if (animation_) animation_->stop();
  // Far jumps (a new selection made elsewhere) land at once; near ones glide.
  if (animationDuration_ <= 0 || !isVisible() || std::abs(target - position_) > 12) {
    position_ = target;
    update();
    return;
  }
  auto* a = new QVariantAnimation(this);
  a->setDuration(animationDuration_);
  a->setEasingCurve(QEasingCurve::OutCubic);
  a->setStartValue(position_);
  a->setEndValue(target);
  connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
  animation_ = a;
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

std::shared_ptr<VQImageFlowItem> VQImageFlowView::itemAtIndex(qsizetype index) {
  if (index < 0 || index >= count_ || !dataSource_) return nullptr;
  auto it = items_.constFind(index);
  if (it != items_.constEnd()) return *it;
  auto item = dataSource_->imageFlow_itemAtIndex(this, index);
  items_.insert(index, item);
  return item;
}

// ---------------------------------------------------------------------------------------------
// Geometry.

double VQImageFlowView::itemSide() const {
  return std::max(16.0, std::floor(std::min(height() * 0.62, width() * 0.42)));
}

double VQImageFlowView::baseline() const { return height() * 0.07 + itemSide() / 2; }

QList<VQImageFlowView::Placement> VQImageFlowView::placements() const {
  QList<Placement> out;
  if (count_ == 0) return out;
  const double s = itemSide();
  const double cx = width() / 2.0;
  const int perSide = int(std::ceil((width() / 2.0 - kFirstGap * s) / (kSideGap * s))) + 2;
  const qsizetype first = std::max<qsizetype>(0, qsizetype(std::floor(position_)) - perSide);
  const qsizetype last = std::min<qsizetype>(count_ - 1, qsizetype(std::ceil(position_)) + perSide);
  for (qsizetype i = first; i <= last; ++i) {
    const double d = double(i) - position_;
    const double a = std::abs(d), sign = d < 0 ? -1 : 1;
    const double x = a < 1 ? cx + d * kFirstGap * s : cx + sign * (kFirstGap * s + (a - 1) * kSideGap * s);
    const double angle = -sign * std::min(a, 1.0) * kSideAngle;
    QTransform t;
    t.translate(x, baseline());
    t.rotate(angle, Qt::YAxis);
    // Turned items shrink a little, so the middle one stands out.
    const double scale = 1 - 0.12 * std::min(a, 1.0);
    t.scale(scale, scale);
    out << Placement{i, t, a};
  }
  // Far items first, the middle one last (on top).
  std::stable_sort(out.begin(), out.end(), [](const Placement& p, const Placement& q) { return p.depth > q.depth; });
  return out;
}

QRectF VQImageFlowView::centredItemRect() const {
  const double s = itemSide();
  return QRectF(width() / 2.0 + (double(std::max<qsizetype>(selected_, 0)) - position_) * kFirstGap * s - s / 2,
                baseline() - s / 2, s, s);
}

qsizetype VQImageFlowView::indexAtPoint(const QPointF& point) const {
  const double s = itemSide();
  const QRectF square(-s / 2, -s / 2, s, s);
  const QList<Placement> ps = placements();
  for (auto it = ps.crbegin(); it != ps.crend(); ++it)
    if (it->transform.map(QPolygonF(square)).containsPoint(point, Qt::OddEvenFill)) return it->index;
  return -1;
}

QRect VQImageFlowView::gripRect() const { return QRect(width() - 16, height() - 12, 14, 10); }

// ---------------------------------------------------------------------------------------------
// Drawing.

const VQImageFlowCache::Entry* VQImageFlowView::entryForIndex(qsizetype index) {
  const auto item = itemAtIndex(index);
  if (!item) return nullptr;
  const QString uid = item->imageUID();
  if (const auto* e = cache_.entryForUID(uid)) return e;
  const double dpr = devicePixelRatioF();
  const int px = std::max(1, int(std::lround(itemSide() * dpr)));
  VQImageFlowCache::Entry e;
  const QImage source = item->imageRepresentation();
  if (source.isNull()) {
    e.image = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    e.image.fill(Qt::transparent);
  } else {
    e.image = source.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // The reflection: the lower part of the picture upside down, fading out.
  const int rh = std::max(1, int(e.image.height() * kReflection));
  e.reflection = e.image.mirrored(false, true).copy(0, 0, e.image.width(), rh);
  {
    QPainter p(&e.reflection);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(0, 0, 0, rh);
    fade.setColorAt(0, QColor(0, 0, 0, 90));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(e.reflection.rect(), fade);
  }
  e.image.setDevicePixelRatio(dpr);
  e.reflection.setDevicePixelRatio(dpr);
  return &cache_.insert(uid, std::move(e));
}

void VQImageFlowView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient bg(0, 0, 0, height());
  if (dark_) {
    bg.setColorAt(0, QColor(0x2a, 0x2a, 0x2a));
    bg.setColorAt(1, QColor(0x0c, 0x0c, 0x0c));
  } else {
    bg.setColorAt(0, QColor(0xf6, 0xf6, 0xf6));
    bg.setColorAt(1, QColor(0xd9, 0xd9, 0xd9));
  }
  p.fillRect(rect(), bg);
  if (int(itemSide()) != cachedSide_) {
    cachedSide_ = int(itemSide());
    cache_.freeCache();
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double s = itemSide();
  const QRectF square(-s / 2, -s / 2, s, s);
  for (const Placement& pl : placements()) {
    const VQImageFlowCache::Entry* e = entryForIndex(pl.index);
    if (!e) continue;
    p.setTransform(pl.transform);
    p.drawImage(square, e->image);
    p.drawImage(QRectF(-s / 2, s / 2 + 1, s, s * kReflection), e->reflection);
    // A hairline keeps white pictures apart from a light background and from each other.
    p.setPen(QPen(QColor(0, 0, 0, dark_ ? 90 : 40), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(square);
    // Turned items sit a little in the shade.
    if (pl.depth > 0.01) p.fillRect(square, QColor(0, 0, 0, int(std::min(pl.depth, 1.0) * (dark_ ? 70 : 28))));
  }
  p.resetTransform();
  if (delegate_) {
    // The grip of a strip that may be resized.
    p.setPen(QPen(QColor(dark_ ? 255 : 0, dark_ ? 255 : 0, dark_ ? 255 : 0, 70), 1));
    const QRect g = gripRect();
    for (int i = 0; i < 3; ++i) p.drawLine(g.left() + 2, g.top() + 2 + 3 * i, g.right() - 2, g.top() + 2 + 3 * i);
  }
}

// ---------------------------------------------------------------------------------------------
// Events.

void VQImageFlowView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (gripRect().contains(event->position().toPoint()) && delegate_ &&
      delegate_->imageFlow_startResizingWithEvent(this, event)) {
    resizing_ = true;
    resizeStartY_ = int(event->globalPosition().y());
    resizeStartHeight_ = height();
    return;
  }
  const qsizetype i = indexAtPoint(event->position());
  if (i >= 0) selectAndTell(i);
}

void VQImageFlowView::mouseMoveEvent(QMouseEvent* event) {
  if (!resizing_) return QWidget::mouseMoveEvent(event);
  const int h = std::max(minimumHeight(), resizeStartHeight_ + int(event->globalPosition().y()) - resizeStartY_);
  if (auto* split = qobject_cast<QSplitter*>(parentWidget())) {
    const int at = split->indexOf(this);
    QList<int> sizes = split->sizes();
    if (at >= 0 && at + 1 < sizes.size()) {
      const int total = sizes[at] + sizes[at + 1];
      sizes[at] = std::min(h, total - 40);
      sizes[at + 1] = total - sizes[at];
      split->setSizes(sizes);
    }
  } else {
    setFixedHeight(h);
  }
}

void VQImageFlowView::mouseReleaseEvent(QMouseEvent* event) {
  if (resizing_) {
    resizing_ = false;
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void VQImageFlowView::mouseDoubleClickEvent(QMouseEvent* event) {
  const qsizetype i = indexAtPoint(event->position());
  if (i < 0) return;
  if (i != selected_) selectAndTell(i);
  if (delegate_) delegate_->imageFlow_cellWasDoubleClickedAtIndex(this, i);
}

void VQImageFlowView::wheelEvent(QWheelEvent* event) {
  const QPoint d = event->angleDelta();
  wheelRemainder_ += std::abs(d.x()) > std::abs(d.y()) ? -d.x() : -d.y();
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  if (steps != 0 && selected_ >= 0) selectAndTell(selected_ + steps);
  event->accept();
}

void VQImageFlowView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: selectAndTell(selected_ - 1); break;
    case Qt::Key_Right: selectAndTell(selected_ + 1); break;
    case Qt::Key_Home: selectAndTell(0); break;
    case Qt::Key_End: selectAndTell(count_ - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (selected_ >= 0 && delegate_) delegate_->imageFlow_cellWasDoubleClickedAtIndex(this, selected_);
      break;
    default: QWidget::keyPressEvent(event);
  }
}

void VQImageFlowView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
  const bool dark = platform::isDarkMode(this);
  if (dark == dark_) return;
  // Every picture is drawn again for the new look.
  dark_ = dark;
  cacheManager()->freeCache();
  reloadData();
}

void VQImageFlowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}
