/*
 * Three splitters that work on pane extents, with dividers counted from 0. The first clamps one
 * bounded pane whenever it is resized or unfolded and gives the other pane the rest. The second
 * addresses dividers by string keys: animated moves and folds run a timer that writes interpolated
 * positions through setValueForKey, while a count per divider marks it as busy. Moves made while
 * no divider is busy count as the user's and update the size to which the pane is later restored.
 * The third only rounds proposed positions.
 */
#include "kit/VQSplitView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSplitterHandle>
#include <algorithm>
#include <cmath>

#include "platform/Appearance.h"

namespace {
// A thin divider in the tertiary label colour.
class ThinHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), platform::tertiaryLabelColor(platform::isDarkMode(this)));
  }
};
int extent(const QWidget* w, Qt::Orientation o) { return o == Qt::Horizontal ? w->width() : w->height(); }
}  // namespace

// VQSplitView.

VQSplitView::VQSplitView(Qt::Orientation panes, QWidget* parent) : QSplitter(panes, parent) {
  setHandleWidth(1);
  setChildrenCollapsible(false);
}

QSplitterHandle* VQSplitView::createHandle() { return new ThinHandle(orientation(), this); }

// QSplitter's handle 0 lies before the first pane and stays hidden, so divider n is handle n + 1:
// setPosition(120.7, 0) moves handle 1 to 120.
void VQSplitView::setPosition(double position, int dividerIndex) { moveSplitter(int(std::floor(position)), dividerIndex + 1); }

// Adds the panes up to the divider and the handles between them: with extents 100 and 50 and a
// handle of 1, divider 1 is at 151.
double VQSplitView::dividerPosition(int dividerIndex) const {
  const QList<int> s = sizes();
  double pos = 0;
  for (int i = 0; i <= dividerIndex && i < s.size(); ++i) pos += s[i] + (i > 0 ? handleWidth() : 0);
  return pos;
}

bool VQSplitView::canCollapseSubview(int index) const { return !isVertical() && index == 1; }

bool VQSplitView::collapsibleSubviewCollapsed() const {
  const int index = isVertical() ? 0 : 1;
  return count() > index && (widget(index)->isHidden() || sizes().value(index) == 0);
}

void VQSplitView::toggleCollapse() {
  if (collapsibleSubviewCollapsed()) uncollapseRightView();
  else collapseRightView();
}

void VQSplitView::collapseRightView() {
  if (count() < 2) return;
  widget(1)->hide();
}

void VQSplitView::uncollapseRightView() {
  if (count() < 2) return;
  widget(1)->show();
  // The pane comes back with whatever extent the splitter gives it, so the limits are applied
  // again.
  resizeSubviews();
}

// Clamps the bounded pane and hands the remainder to the other. Stacked panes in a height of 401
// with a handle of 1 share 400: a second pane of 180 with a maximum of 150 becomes 150 and the
// first gets 250. A limit of 0 is off. The maximum is applied after the minimum and the total
// last, so in a conflict the later one wins.
void VQSplitView::resizeSubviews() {
  if (count() < 2) return;
  const Qt::Orientation o = orientation();
  const int total = extent(this, o) - handleWidth();
  // The bounded pane: the first side by side, the second when stacked.
  const int bounded = isVertical() ? 0 : 1;
  double b = sizes().value(bounded);
  if (minimumSize_ > 0 && b < minimumSize_) b = minimumSize_;
  if (maximumSize_ > 0 && b > maximumSize_) b = maximumSize_;
  b = std::floor(std::min<double>(b, total));
  QList<int> s = {0, 0};
  s[bounded] = int(b);
  s[1 - bounded] = std::max(0, total - int(b));
  setSizes(s);
}

void VQSplitView::resizeEvent(QResizeEvent* event) {
  // Keep the bounded pane's extent; the other takes the change.
  const QList<int> before = sizes();
  QSplitter::resizeEvent(event);
  if (count() < 2 || before.size() < 2) return;
  const int bounded = isVertical() ? 0 : 1;
  QList<int> s = sizes();
  s[bounded] = before[bounded];
  setSizes(s);
  resizeSubviews();
}

// MDPSplitView.

MDPSplitViewDelegate::~MDPSplitViewDelegate() = default;

MDPSplitView::MDPSplitView(Qt::Orientation panes, QWidget* parent) : QSplitter(panes, parent) {
  // Panes must be collapsible, or setSizes would hold them at their minimum size and a fold could
  // not reach zero.
  setChildrenCollapsible(true);
  // Moves during an animation are not the user's and must not overwrite the remembered size.
  connect(this, &QSplitter::splitterMoved, this, [this] {
    if (animationCounts_.empty()) userMovedDivider();
  });
}

MDPSplitView::~MDPSplitView() {
  // The timer callbacks capture this object, so none may fire once it is gone.
  for (auto& t : timers_) t->invalidate();
}

double MDPSplitView::extentOf(int index) const { return sizes().value(index); }

QVariant MDPSplitView::valueForKey(const QString& key) const {
  if (!key.startsWith(QLatin1String("mdp_"))) return QVariant();
  bool ok = false;
  const int i = key.mid(4).toInt(&ok);
  if (!ok || i < 0 || i >= count()) return QVariant();
  double edge = 0;
  const QList<int> s = sizes();
  for (int k = 0; k <= i; ++k) edge += s[k] + (k > 0 ? handleWidth() : 0);
  return edge;
}

// Moves extent between pane i and its next neighbour only, so the panes further out keep theirs.
// With extents 100, 80 and 120 and handles of 5, setting mdp_1 to 150 leaves 45 for pane 1 (150
// less the 105 before it) and 155 for pane 2. Positions beyond the pair are clamped to 0 or to the
// pair's sum.
void MDPSplitView::setValueForKey(const QVariant& value, const QString& key) {
  if (!key.startsWith(QLatin1String("mdp_"))) return;
  bool ok = false;
  const int i = key.mid(4).toInt(&ok);
  if (!ok || i < 0 || i + 1 >= count()) return;
  const double position = double(value.toFloat());
  // Taken before anything changes, so that a pane is shown or hidden only when it crosses zero,
  // not on each animation step.
  const bool zeroA = extentOf(i) == 0, zeroB = extentOf(i + 1) == 0;
  // Divider i sits between pane i and pane i + 1.
  QList<int> s = sizes();
  const int before = [&] {
    int sum = 0;
    for (int k = 0; k < i; ++k) sum += s[k] + handleWidth();
    return sum;
  }();
  const int pair = s[i] + s[i + 1];
  const int a = std::clamp(int(std::lround(position)) - before, 0, pair);
  s[i] = a;
  s[i + 1] = pair - a;
  // A hidden pane has no extent in the splitter: show a pane that grows before sizing it.
  for (int k : {i, i + 1})
    if (s[k] > 0 && widget(k)->isHidden() && (k == i ? zeroA : zeroB)) widget(k)->show();
  setSizes(s);
  for (int k : {i, i + 1})
    if (s[k] == 0 && !(k == i ? zeroA : zeroB)) widget(k)->hide();
}

// Each animated move raises the divider's count, so overlapping moves keep it busy until the last
// one ends. The final tick writes the exact position instead of an interpolated one.
void MDPSplitView::setPosition(double position, int i, bool animated) {
  const QString key = QStringLiteral("mdp_%1").arg(i);
  if (!animated) return setValueForKey(position, key);
  ++animationCounts_[i];
  const double start = valueForKey(key).toDouble();
  auto animation = std::make_shared<platform::Animation>(kAnimationDuration, platform::Animation::Curve::EaseInOut);
  animation->startAnimation();
  auto timer = platform::Timer::scheduled(1.0 / 60, true, [this, animation, start, position, key, i](platform::Timer& t) {
    const bool done = !animation->isAnimating();
    setValueForKey(done ? position : start + (position - start) * animation->currentProgress(), key);
    if (!done) return;
    t.invalidate();
    if (--animationCounts_[i] <= 0) animationCounts_.erase(i);
  });
  timers_.push_back(timer);
  // Finished timers stay in the list until a later animated move drops them here.
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto& x) { return !x->isValid(); }), timers_.end());
}

bool MDPSplitView::isAnimatingDividerAtIndex(int index) const {
  auto it = animationCounts_.find(index);
  return it != animationCounts_.end() && it->second > 0;
}

QWidget* MDPSplitView::collapsibleSubview() const { return count() < 2 ? nullptr : widget(isVertical() ? 0 : 1); }

// Stacked, an extent of 120 reads as 119; toggleCollapse adds the point back before it stores the
// size.
double MDPSplitView::collapsibleSubviewSize() const {
  if (count() < 2) return 0;
  return isVertical() ? extentOf(0) : extentOf(1) - 1;
}

bool MDPSplitView::collapsibleSubviewCollapsed() const {
  QWidget* w = collapsibleSubview();
  return w && (w->isHidden() || extentOf(indexOf(w)) == 0);
}

// Does nothing while the divider is busy, so a second call cannot reverse a running fold. For a
// stacked second pane in a height of 400 with a last extent of 150, unfolding moves the divider to
// 400 - 150 = 250, and folding moves it to 400, which setValueForKey clamps. The pane is shown
// before the start position is read, since a hidden one has no extent, and its extent is saved
// before it shrinks. Visibility and the completion follow on the last tick.
void MDPSplitView::toggleSubview(QWidget* subview, int dividerIndex, double* lastExtent, double duration,
                                 bool positive, std::function<void(bool shown)> completion) {
  if (isAnimatingDividerAtIndex(dividerIndex) || !subview) return;
  const bool collapsed = subview->isHidden() || extentOf(indexOf(subview)) == 0;
  double target = collapsed ? (lastExtent ? *lastExtent : 0) : 0;
  const double total = isVertical() ? width() : height();
  if (positive) target = total - target;
  if (collapsed) subview->show();
  else if (lastExtent) *lastExtent = extentOf(indexOf(subview));
  ++animationCounts_[dividerIndex];
  const QString key = QStringLiteral("mdp_%1").arg(dividerIndex);
  const double start = valueForKey(key).toDouble();
  auto animation = std::make_shared<platform::Animation>(duration, platform::Animation::Curve::EaseInOut);
  animation->startAnimation();
  QWidget* view = subview;
  auto timer = platform::Timer::scheduled(1.0 / 60, true, [=, this](platform::Timer& t) {
    const bool done = !animation->isAnimating();
    setValueForKey(done ? target : start + (target - start) * animation->currentProgress(), key);
    if (!done) return;
    t.invalidate();
    if (--animationCounts_[dividerIndex] <= 0) animationCounts_.erase(dividerIndex);
    const bool shown = collapsed;
    view->setVisible(shown);
    if (completion) completion(shown);
  });
  timers_.push_back(timer);
}

void MDPSplitView::toggleCollapse() {
  // A remembered size below 20 is replaced by the present one, and by 20 if that is also too
  // small, so a pane that was never measured still opens visibly.
  if (!isAnimatingDividerAtIndex(0) && uncollapsedSize_ < 20) uncollapsedSize_ = collapsibleSubviewSize() + 1;
  if (uncollapsedSize_ < 20) uncollapsedSize_ = 20;
  toggleSubview(collapsibleSubview(), 0, &uncollapsedSize_, kAnimationDuration, true, [this](bool) {
    if (delegate_) delegate_->splitViewDidResizeSubviewsByUserIntend();
  });
}

void MDPSplitView::userMovedDivider() {
  // A pane dragged nearly shut still remembers its last real size.
  if (collapsibleSubviewSize() > 3 && !isAnimatingDividerAtIndex(0)) uncollapsedSize_ = collapsibleSubviewSize();
  if (delegate_) delegate_->splitViewDidResizeSubviewsByUserIntend();
}

// VQSimpleSplitView.

VQSimpleSplitView::VQSimpleSplitView(Qt::Orientation panes, QWidget* parent) : QSplitter(panes, parent) {}

double VQSimpleSplitView::constrainSplitPosition(double proposed) { return std::floor(proposed); }
