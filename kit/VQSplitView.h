#pragma once
// Split views. VQSplitView keeps its first pane between a minimum and a maximum while the window
// resizes and can fold its second pane away; MDPSplitView moves its dividers with an animation
// and folds and restores its collapsible pane, remembering its size; VQSimpleSplitView keeps
// divider positions on whole points. "Vertical divider" means panes side by side.
#include <QSplitter>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

#include "platform/Clock.h"

class VQSplitView : public QSplitter {
  Q_OBJECT
 public:
  explicit VQSplitView(Qt::Orientation panes = Qt::Horizontal, QWidget* parent = nullptr);
  bool isVertical() const { return orientation() == Qt::Horizontal; }
  double minimumSize() const { return minimumSize_; }
  void setMinimumSize(double v) { minimumSize_ = v; }
  double maximumSize() const { return maximumSize_; }
  void setMaximumSize(double v) { maximumSize_ = v; }
  // Rounds the position down to a whole point.
  void setPosition(double position, int dividerIndex);
  double dividerPosition(int dividerIndex) const;
  // Only the second pane of stacked panes folds away.
  bool canCollapseSubview(int index) const;
  bool collapsibleSubviewCollapsed() const;
  void toggleCollapse();
  void collapseRightView();
  void uncollapseRightView();
  // Lays the panes out for the view's size (the first pane bounded, the second taking the rest).
  void resizeSubviews();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  QSplitterHandle* createHandle() override;

 private:
  double minimumSize_ = 0, maximumSize_ = 0;
};

class MDPSplitViewDelegate {
 public:
  virtual ~MDPSplitViewDelegate();
  virtual void splitViewDidResizeSubviewsByUserIntend() = 0;
};

class MDPSplitView : public QSplitter {
  Q_OBJECT
 public:
  explicit MDPSplitView(Qt::Orientation panes = Qt::Vertical, QWidget* parent = nullptr);
  ~MDPSplitView() override;
  bool isVertical() const { return orientation() == Qt::Horizontal; }
  MDPSplitViewDelegate* delegate() const { return delegate_; }
  void setDelegate(MDPSplitViewDelegate* d) { delegate_ = d; }
  double uncollapsedSize() const { return uncollapsedSize_; }
  void setUncollapsedSize(double v) { uncollapsedSize_ = v; }

  // "mdp_<i>": the right (or bottom) edge of pane i; setting it moves divider i and hides a pane
  // that reaches zero extent (and shows it again when it grows).
  QVariant valueForKey(const QString& key) const;
  void setValueForKey(const QVariant& value, const QString& key);
  void setPosition(double position, int dividerIndex, bool animated);
  bool isAnimatingDividerAtIndex(int index) const;
  // Folds the pane away or restores it to *lastExtent, animated over `duration` seconds.
  void toggleSubview(QWidget* subview, int dividerIndex, double* lastExtent, double duration,
                     bool collapsesInPositiveDirection, std::function<void(bool shown)> completion);
  QWidget* collapsibleSubview() const;
  double collapsibleSubviewSize() const;
  bool collapsibleSubviewCollapsed() const;
  void toggleCollapse();
  static constexpr double kAnimationDuration = 0.3;

 private:
  double extentOf(int index) const;
  void userMovedDivider();
  MDPSplitViewDelegate* delegate_ = nullptr;
  double uncollapsedSize_ = 0;
  std::map<int, int> animationCounts_;
  std::vector<std::shared_ptr<platform::Timer>> timers_;
};

class VQSimpleSplitView : public QSplitter {
  Q_OBJECT
 public:
  explicit VQSimpleSplitView(Qt::Orientation panes = Qt::Horizontal, QWidget* parent = nullptr);
  // The proposed position rounded down.
  static double constrainSplitPosition(double proposed);
};
