#pragma once
// The selection tool bundle: a composite tool with two sub-tools, the plain select tool and the
// select-all-layers tool, of which one gets the events and drawing at a time. The mode lives in
// the user default "VQSelectMode" (0 plain, 1 all layers).
#include <QPainterPath>

#include "core/plugin/VQToolPlugin.h"

class MorvaneToolSelectNormal : public VQToolSelect {
 public:
  MorvaneToolSelectNormal();
  ~MorvaneToolSelectNormal() override;
};

// Selects, moves and transforms the same parts on every visible master layer of the glyph at once
// (its working set), and draws all of them as active.
class MorvaneToolSelectAllLayers : public VQToolSelect {
 public:
  MorvaneToolSelectAllLayers();
  ~MorvaneToolSelectAllLayers() override;
  quint64 groupID() const override { return 100; }
  QString title() const override;
  QString trigger() const override;
  // Command held keeps this tool: the plain select tool would act on one layer only.
  bool willSelectTempTool(platform::Object* tempTool) override;
  bool respondsToSelector(std::string_view selector) const override;

  // The working set of a layer: the visible master layers of its glyph (every visible layer of a
  // smart glyph; the visible "Color" layers of a colour glyph when it is one), then the layer.
  QList<VQLayer*> visibleLayersForLayer(VQLayer* layer) override;
  QList<VQLayer*> activeLayers() override;
  // The selections of the active layer's working set joined, without repeats.
  std::vector<VQElement> selectedObjects();
  // The first hit on the layers of the working set.
  VQElement elementAtPoint(QPointF point, VQLayer* layer) override;
  void selectAtPoint(QPointF point, std::uint64_t modifier) override;
  void selectInRect(QRectF rect, std::uint64_t modifier) override;
  void selectAll() override;
  void deselectAll() override;
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawForeground() override;
  // The union of the selections' bounds of the working set.
  QRectF selectionBoundsForLayer(VQLayer* layer);
};

// Selects nodes by a free-hand outline: on release the nodes of the active layer inside the
// dragged outline (non-zero winding) are selected, or with Shift toggled.
class MorvaneToolLasso : public VQToolSelect {
 public:
  MorvaneToolLasso();
  ~MorvaneToolLasso() override;
  QString title() const override;
  QString trigger() const override { return QString(); }
  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  void drawSelection() override;
  void willDeactivate() override;
  // Selects in a closed outline of glyph coordinates.
  void selectInPath(const QPainterPath& path, std::uint64_t modifierFlags);
  const QPainterPath& dragPath() const { return dragPath_; }

 private:
  void addPoint(QPointF p);
  QPainterPath dragPath_;
  bool hasPath_ = false;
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
