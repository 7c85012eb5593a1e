#pragma once
// The text tool: types into the edit text. A click puts the caret before or after the glyph under
// the pointer, a drag selects, and keys go to the canvas's key bindings (arrows, Backspace,
// Delete, Return and typed text). It draws every layer through the canvas, and the caret.
#include "core/plugin/VQToolPlugin.h"

class MorvaneToolText : public VQToolPlugin {
 public:
  MorvaneToolText();
  ~MorvaneToolText() override;

  void modifierChanged(const platform::Event&) override {}
  void willActivate() override;
  void willDeactivate() override {}
  bool willSelectTempTool(platform::Object*) override { return true; }
  void drawBackground() override;
  void drawSelection() override {}
  void drawForeground() override;
  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 20; }
  QString title() const override;
  QIcon toolBarIcon() const override;
  QString trigger() const override;
  qint64 tempTrigger() const override { return 0; }
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawMetricsForLayer(VQLayer*, QPointF, bool) override {}
  bool respondsToSelector(std::string_view selector) const override;

  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  bool keyDown(const platform::Event& event) override;

  // The caret place (a layer index, counting the place after the last layer) nearest a canvas
  // point: before or after the glyph under it, else the end of the text.
  std::uint64_t caretIndexForPoint(QPointF point) const;

 private:
  std::uint64_t anchor_ = 0;
};
