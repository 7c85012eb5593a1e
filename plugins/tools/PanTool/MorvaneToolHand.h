#pragma once
// The hand tool: a drag scrolls the edit view so that the text follows the pointer; its context
// menu zooms. The window makes it the temporary tool while the space bar is held, so it hands every
// key on to the tool the user chose. While it draws the layers it adds nothing of its own to their
// metrics and backgrounds, and shows the marks that fit a selected anchor.
#include "core/plugin/VQToolPlugin.h"

class MorvaneToolHand : public MorvanePathPlugin {
 public:
  MorvaneToolHand();
  ~MorvaneToolHand() override;

  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 30; }
  qint64 tempTrigger() const override { return 0x80000; }
  QString title() const override;
  QString trigger() const override;

  void willActivate() override;
  void willDeactivate() override;
  bool willSelectTempTool(platform::Object*) override { return true; }
  void modifierChanged(const platform::Event&) override {}
  void drawBackground() override {}
  void drawForeground() override {}
  void drawSelection() override {}
  platform::Menu* defaultContextMenu() override;
  bool respondsToSelector(std::string_view selector) const override;

  bool keyDown(const platform::Event& event) override;
  void mouseDown(const platform::Event& event) override;
  void startDragging(const platform::Event& event);
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;

  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawMetricsForLayer(VQLayer*, QPointF, bool) override {}
  void drawBackgroundForLayer(VQLayer*, QPointF, bool) override {}

  // The scroll origin at the start of the drag under way.
  QPointF originPosition() const { return originPosition_; }

 private:
  // The event's position in its window, y upwards, so that it does not move as the view scrolls.
  static QPointF windowPoint(const platform::Event& event);
  QPointF originPosition_;
  // Set while the hand passes a key on, so that a key coming back to it is not passed again.
  bool passingKey_ = false;
};
