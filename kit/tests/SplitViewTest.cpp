// Split views headless: bounded first pane, whole-point dividers, the "mdp_" keys, animated
// dividers counted while they overlap, and folding and restoring the collapsible pane.
#include <QApplication>
#include <gtest/gtest.h>

#include "kit/VQSplitView.h"

namespace {

TEST(VQSplitView, TheFirstPaneStaysWithinItsBounds) {
  VQSplitView v(Qt::Horizontal);
  v.addWidget(new QWidget);
  v.addWidget(new QWidget);
  v.setMinimumSize(170);
  v.setMaximumSize(250);
  v.resize(800, 400);
  v.show();
  v.setSizes({100, 699});
  v.resizeSubviews();
  EXPECT_EQ(v.sizes()[0], 170);
  v.setSizes({400, 399});
  v.resizeSubviews();
  EXPECT_EQ(v.sizes()[0], 250);
  v.resize(1000, 400);
  EXPECT_EQ(v.sizes()[0], 250);
  EXPECT_EQ(v.sizes()[1], 1000 - 250 - v.handleWidth());
  // Whole points.
  v.setMaximumSize(0);
  v.setPosition(200.7, 0);
  EXPECT_EQ(v.sizes()[0], 200);
  // Panes side by side never collapse; stacked, the second does.
  EXPECT_FALSE(v.canCollapseSubview(1));
  VQSplitView stacked(Qt::Vertical);
  EXPECT_TRUE(stacked.canCollapseSubview(1));
  EXPECT_FALSE(stacked.canCollapseSubview(0));
}

struct Delegate : MDPSplitViewDelegate {
  int told = 0;
  void splitViewDidResizeSubviewsByUserIntend() override { ++told; }
};

TEST(MDPSplitView, KeysMoveDividersAndHideEmptyPanes) {
  platform::Clock::installTestClock();
  MDPSplitView v(Qt::Horizontal);
  v.setHandleWidth(1);
  v.addWidget(new QWidget);
  v.addWidget(new QWidget);
  v.resize(401, 300);
  v.show();
  v.setSizes({120, 280});
  EXPECT_EQ(v.valueForKey("mdp_0").toDouble(), 120);
  v.setValueForKey(0, "mdp_0");
  EXPECT_TRUE(v.widget(0)->isHidden());
  v.setValueForKey(150, "mdp_0");
  EXPECT_FALSE(v.widget(0)->isHidden());
  EXPECT_EQ(v.sizes()[0], 150);
  // Two overlapping animations keep the divider animating until both end.
  v.setPosition(200, 0, true);
  platform::Clock::advance(0.1);
  v.setPosition(250, 0, true);
  platform::Clock::advance(0.25);
  EXPECT_TRUE(v.isAnimatingDividerAtIndex(0));
  platform::Clock::advance(0.2);
  EXPECT_FALSE(v.isAnimatingDividerAtIndex(0));
  EXPECT_EQ(v.sizes()[0], 250);
  platform::Clock::removeTestClock();
}

TEST(MDPSplitView, ToggleCollapseFoldsAndRestoresTheStackedPane) {
  platform::Clock::installTestClock();
  MDPSplitView v(Qt::Vertical);
  Delegate d;
  v.setDelegate(&d);
  v.setHandleWidth(1);
  v.addWidget(new QWidget);
  v.addWidget(new QWidget);
  v.resize(300, 401);
  v.show();
  v.setSizes({300, 100});
  v.toggleCollapse();
  // The pane's extent is remembered, then it folds.
  EXPECT_TRUE(v.isAnimatingDividerAtIndex(0));
  v.toggleCollapse();  // ignored while animating
  platform::Clock::advance(0.5);
  EXPECT_TRUE(v.collapsibleSubviewCollapsed());
  EXPECT_EQ(d.told, 1);
  v.toggleCollapse();
  platform::Clock::advance(0.5);
  EXPECT_FALSE(v.collapsibleSubviewCollapsed());
  // The remembered extent includes the divider.
  EXPECT_EQ(v.sizes()[1], 100 - v.handleWidth());
  EXPECT_EQ(d.told, 2);
  // A pane remembered smaller than 20 comes back at 20.
  v.toggleCollapse();
  platform::Clock::advance(0.5);
  v.setUncollapsedSize(5);
  v.toggleCollapse();
  platform::Clock::advance(0.5);
  EXPECT_EQ(v.sizes()[1], 20 - v.handleWidth());
  platform::Clock::removeTestClock();
}

TEST(VQSimpleSplitView, PositionsAreWholePoints) { EXPECT_EQ(VQSimpleSplitView::constrainSplitPosition(99.9), 99); }

}  // namespace
