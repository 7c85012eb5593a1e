#pragma once
// The zoom tool: a click zooms the edit view in one step, with Option out one step; a drag spans a
// rectangle that the view then zooms to (with Option: zooms out by its share). The window makes it
// the temporary tool while Command and the space bar are held. Its points are canvas points.
#include <QCursor>

#include "core/plugin/VQToolPlugin.h"

class InspectorViewGlyphController;

class MorvaneToolZoom : public VQToolPlugin {
 public:
  MorvaneToolZoom();
  ~MorvaneToolZoom() override;

  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 30; }
  qint64 tempTrigger() const override { return -1; }
  QString title() const override;
  QString trigger() const override;
  QIcon toolBarIcon() const override { return toolBarIcon_; }

  void willActivate() override;
  void willDeactivate() override {}
  // Only the left Option key switches the cursor; the right one has another key code.
  void modifierChanged(const platform::Event& event) override;
  bool willSelectTempTool(platform::Object*) override { return true; }
  void drawBackground() override;
  void drawSelection() override {}
  void drawForeground() override {}
  QList<platform::ViewController*> inspectorViewControllers() override;
  bool respondsToSelector(std::string_view selector) const override;

  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;

  QRectF auswahlRect() const { return auswahlRect_; }
  // The cursor last given to the canvas: true for zooming out.
  bool showsZoomOutCursor() const { return zoomOut_; }

 private:
  void showCursor(bool zoomOut);
  QIcon toolBarIcon_;
  QRectF auswahlRect_;
  QCursor zoomInCursor_, zoomOutCursor_;
  bool zoomOut_ = false;
  std::unique_ptr<InspectorViewGlyphController> inspector_;
};
