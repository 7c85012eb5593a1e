#pragma once
// The base class of editing tools. A tool sees the canvas's events before the window (it is the
// canvas's delegate and next responder) and draws the layers of the edit text. The window hands it
// its window controller and the selected edit tab; it keeps both unretained, and the window clears
// them when it closes.
#include <QIcon>

#include "core/plugin/MorvaneTool.h"
#include "platform/Event.h"
#include "platform/Responder.h"

class VQToolPlugin : public platform::Responder, public MorvaneToolEvent, public MorvaneToolDraw {
 public:
  VQToolPlugin();
  ~VQToolPlugin() override;

  VQWindowControllerProtocol* windowController() const { return windowController_; }
  virtual void setWindowController(VQWindowControllerProtocol* controller) { windowController_ = controller; }
  VQGlyphViewControllerProtocol* editViewController() const { return editViewController_; }
  virtual void setEditViewController(VQGlyphViewControllerProtocol* controller) { editViewController_ = controller; }

  // Canvas events (the delegate's side of the responder chain).
  virtual void mouseDown(const platform::Event& event) { (void)event; }
  virtual void mouseDragged(const platform::Event& event) { (void)event; }
  virtual void mouseUp(const platform::Event& event) { (void)event; }
  virtual void mouseMoved(const platform::Event& event) { (void)event; }
  virtual bool keyDown(const platform::Event& event) { (void)event; return false; }

  // MorvaneToolEvent and MorvaneToolDraw, with what a plain tool answers.
  void modifierChanged(const platform::Event& event) override { (void)event; }
  void willActivate() override {}
  void willDeactivate() override {}
  bool willSelectTempTool(platform::Object* tempTool) override { (void)tempTool; return true; }
  void drawBackground() override {}
  void drawSelection() override {}
  void drawForeground() override {}
  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 50; }
  QString title() const override { return QString(); }
  QIcon toolBarIcon() const override;
  QString trigger() const override { return QString(); }
  qint64 tempTrigger() const override { return 0; }
  bool dragging() const override { return dragging_; }
  void setDragging(bool d) override { dragging_ = d; }
  QPointF draggStart() const override { return draggStart_; }
  void setDraggStart(QPointF p) override { draggStart_ = p; }
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawMetricsForLayer(VQLayer* layer, QPointF atPoint, bool asActive) override;

  // "mouseUp:" (an event tool) and "drawLayer:atPoint:asActive:attributes:" (a draw tool) answer
  // yes; subclasses that take only one role answer no for the other.
  bool respondsToSelector(std::string_view selector) const override;

 private:
  VQWindowControllerProtocol* windowController_ = nullptr;
  VQGlyphViewControllerProtocol* editViewController_ = nullptr;
  bool dragging_ = false;
  QPointF draggStart_;
};

// The select tool's class: the window remembers the last chosen tool of this class. The editing
// tools fill it in.
class VQToolSelect : public VQToolPlugin {
 public:
  ~VQToolSelect() override;
  quint64 groupID() const override { return 10; }
  QString title() const override;
  QString trigger() const override;
};
