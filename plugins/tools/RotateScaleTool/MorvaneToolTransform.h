#pragma once
// Rotate and scale: a click sets the origin (snapped unless Control is held); a drag turns or
// stretches the selection of the active layer about it, live, by the angle or the ratio the pointer
// makes with the origin, measured from the press. A whole drag is one step of the glyph's history.
#include <QCursor>
#include <optional>

#include "core/plugin/VQToolPlugin.h"

class MorvaneToolTransform : public VQToolSelect {
 public:
  MorvaneToolTransform();
  ~MorvaneToolTransform() override;

  void willActivate() override;
  void willDeactivate() override;
  void modifierChanged(const platform::Event&) override {}
  void mouseMoved(const platform::Event&) override {}
  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  void drawBackground() override;
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  // The whole transformation from the press to the pointer, or none to leave the selection as it is.
  virtual std::optional<VQTransform> transformation(const platform::Event& event) = 0;

  QPointF draggPoint() const { return draggPoint_; }

 protected:
  QPointF draggPoint_ = VQUnsetPoint;
  QCursor drawCursor_;

 private:
  void endDrag();
  VQUndoManager* openGroup_ = nullptr;
};

class MorvaneToolRotate : public MorvaneToolTransform {
 public:
  MorvaneToolRotate();
  quint64 groupID() const override { return 16; }
  QString title() const override;
  QString trigger() const override;
  std::optional<VQTransform> transformation(const platform::Event& event) override;
};

class MorvaneToolScale : public MorvaneToolTransform {
 public:
  MorvaneToolScale();
  quint64 groupID() const override { return 17; }
  QString title() const override;
  QString trigger() const override;
  std::optional<VQTransform> transformation(const platform::Event& event) override;
};
