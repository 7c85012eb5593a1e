#pragma once
// The selection tool bundle: a composite tool with two sub-tools, the plain select tool and the
// select-all-layers tool, of which one gets the events and drawing at a time. The mode lives in
// the user default "VQSelectMode" (0 plain, 1 all layers).
#include "core/plugin/VQToolPlugin.h"

class MorvaneToolSelectNormal : public VQToolSelect {
 public:
  MorvaneToolSelectNormal();
  ~MorvaneToolSelectNormal() override;
};

// Title, key and group only: its own behaviour on all master layers comes later.
class MorvaneToolSelectAllLayers : public VQToolSelect {
 public:
  MorvaneToolSelectAllLayers();
  ~MorvaneToolSelectAllLayers() override;
  quint64 groupID() const override { return 100; }
  QString title() const override;
  QString trigger() const override;
};

class MorvaneToolSelect : public VQToolPlugin {
 public:
  MorvaneToolSelect();
  ~MorvaneToolSelect() override;

  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 10; }
  qint64 tempTrigger() const override { return 0x100000; }
  QString title() const override;
  QString trigger() const override;
  QIcon toolBarIcon() const override;

  VQToolSelect* currentTool() const { return currentTool_; }
  void setCurrentTool(VQToolSelect* tool) { currentTool_ = tool; }
  MorvaneToolSelectNormal* selectNormal() const { return selectNormal_.get(); }
  MorvaneToolSelectAllLayers* selectAllLayers() const { return selectAllLayers_.get(); }
  MorvaneToolEvent* eventHandler() override { return currentTool_; }
  platform::Menu* toolbarMenu() override;
  void setNormal(const platform::ActionSender& sender = {});
  void setMultiLayer(const platform::ActionSender& sender = {});
  void selectNextSubTool(VQWindowControllerProtocol* windowController) override;

  void setWindowController(VQWindowControllerProtocol* w) override;
  void setEditViewController(VQGlyphViewControllerProtocol* c) override;

  // Passed to the current sub-tool.
  bool willSelectTempTool(platform::Object* tempTool) override;
  void willActivate() override;
  void willDeactivate() override;
  void modifierChanged(const platform::Event& event) override;
  void drawBackground() override;
  void drawSelection() override;
  void drawForeground() override;
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawMetricsForLayer(VQLayer* layer, QPointF atPoint, bool asActive) override;
  void drawBackgroundForLayer(VQLayer* layer, QPointF atPoint, bool asActive) override;
  void drawBackgroundForLayer(VQLayer* layer) override;
  void drawForegroundForLayer(VQLayer* layer) override;
  QList<platform::ViewController*> inspectorViewControllers() override;
  platform::Menu* defaultContextMenu() override;
  // Hinting goes to the current sub-tool, and the composite offers it only while that one does.
  void autohint(const QList<VQLayer*>& layers) override;
  void autohintLayers(const QList<VQLayer*>& layers) override;
  bool respondsToSelector(std::string_view selector) const override;

 private:
  void switchTo(int mode, VQToolSelect* tool);
  std::unique_ptr<MorvaneToolSelectNormal> selectNormal_;
  std::unique_ptr<MorvaneToolSelectAllLayers> selectAllLayers_;
  VQToolSelect* currentTool_ = nullptr;
};
