#pragma once
// The base classes of editing tools. A tool sees the canvas's events before the window (it is the
// canvas's delegate and next responder) and draws the layers of the edit text. The window hands it
// its window controller and the selected edit tab; it keeps both unretained, and the window clears
// them when it closes. MorvanePathPlugin adds the drag state that tools read and write directly;
// VQToolSelect (core/plugin/VQToolSelect.h) is the whole select tool that others build on.
#include <QIcon>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <cstdint>

#include "core/model/VQModel.h"
#include "core/plugin/MorvaneTool.h"
#include "platform/Event.h"
#include "platform/Responder.h"

class VQGlyphEditViewProtocol;

// The unset point: x is 2^63.
inline constexpr QPointF VQUnsetPoint{VQNoValue, 0};
inline bool VQIsUnsetPoint(QPointF p) { return p.x() >= VQNoValue; }

class VQToolPlugin : public platform::Responder, public MorvaneToolEvent, public MorvaneToolDraw {
 public:
  VQToolPlugin();
  ~VQToolPlugin() override;

  VQWindowControllerProtocol* windowController() const { return windowController_; }
  virtual void setWindowController(VQWindowControllerProtocol* controller) { windowController_ = controller; }
  VQGlyphViewControllerProtocol* editViewController() const { return editViewController_; }
  virtual void setEditViewController(VQGlyphViewControllerProtocol* controller) { editViewController_ = controller; }
  // The canvas of the edit view controller, when it has one.
  VQGlyphEditViewProtocol* graphicView() const;
  QList<platform::ViewController*> inspectorViewControllers() override { return inspectorViewControllers_; }

  // The element of `layer` under a point in its glyph coordinates, within a handle's reach at the
  // canvas's scale: on-curve nodes, then handles, anchors, and components (inside their outline).
  virtual VQElement elementAtPoint(QPointF point, VQLayer* layer);

  // Canvas events (the delegate's side of the responder chain). keyDown answers whether the tool
  // handled the key.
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

 protected:
  VQWindowControllerProtocol* windowController_ = nullptr;
  VQGlyphViewControllerProtocol* editViewController_ = nullptr;
  QList<platform::ViewController*> inspectorViewControllers_;
  bool dragging_ = false;
  QPointF draggStart_ = VQUnsetPoint;
};

class MorvanePathPlugin : public VQToolPlugin {
 public:
  MorvanePathPlugin();
  ~MorvanePathPlugin() override;
  QIcon toolBarIcon() const override { return toolBarIcon_; }
  // PostScript stem hints found from each layer's outlines replace its stem and ghost hints
  // (core/plugin/VQLayerAutohint.h); "autohint:" does the same for the layers it is given.
  void autohintLayers(const QList<VQLayer*>& layers) override;
  void autohint(const QList<VQLayer*>& layers) override { autohintLayers(layers); }
  bool respondsToSelector(std::string_view selector) const override;

  QIcon toolBarIcon_;
  QRectF selectionBounds_;
  VQElement grabbedElement_;
  std::uint64_t dragModifierFlag = 0;
};

#include "core/plugin/VQToolSelect.h"
