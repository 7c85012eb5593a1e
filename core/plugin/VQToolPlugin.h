#pragma once
// Base classes of the editing tools. VQToolPlugin is the root (controllers held weakly, inspector
// list, hit testing); MorvanePathPlugin adds the drag state that tools read and write directly.
// Tools receive the canvas's events through the virtual handlers below (the canvas makes the
// current tool, or its eventHandler, its delegate and next responder).
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QIcon>
#include <cstdint>

#include "core/model/VQModel.h"
#include "core/plugin/MorvaneTool.h"
#include "platform/Responder.h"

class VQGlyphEditViewProtocol;
class VQGlyphViewControllerProtocol;
class VQWindowControllerProtocol;

// The unset point: x is 2^63.
inline constexpr QPointF VQUnsetPoint{VQNoValue, 0};
inline bool VQIsUnsetPoint(QPointF p) { return p.x() >= VQNoValue; }

class VQToolPlugin : public platform::Responder, public virtual platform::Object {
 public:
  VQToolPlugin();
  ~VQToolPlugin() override;

  virtual void setWindowController(VQWindowControllerProtocol* windowController) { windowController_ = windowController; }
  VQWindowControllerProtocol* windowController() const { return windowController_; }
  virtual void setEditViewController(VQGlyphViewControllerProtocol* controller) { editViewController_ = controller; }
  virtual VQGlyphViewControllerProtocol* editViewController() const { return editViewController_; }
  // The canvas of the edit view controller, when it has one.
  VQGlyphEditViewProtocol* graphicView() const;
  QList<platform::ViewController*> inspectorViewControllersList() const { return inspectorViewControllers_; }

  // The element of `layer` under a point in its glyph coordinates, within the handle's reach at
  // the canvas's scale: nodes first, then anchors, then components (by their outline's bounds).
  virtual VQElement elementAtPoint(QPointF point, VQLayer* layer);

  // Events from the canvas; the base does nothing.
  virtual void mouseDown(const platform::Event& event);
  virtual void mouseDragged(const platform::Event& event);
  virtual void mouseUp(const platform::Event& event);
  virtual void mouseMoved(const platform::Event& event);
  virtual void keyDown(const platform::Event& event);
  virtual void keyUp(const platform::Event& event);
  virtual void flagsChanged(const platform::Event& event);

 protected:
  // Held weakly: the window clears them when it closes.
  VQWindowControllerProtocol* windowController_ = nullptr;
  VQGlyphViewControllerProtocol* editViewController_ = nullptr;
  QList<platform::ViewController*> inspectorViewControllers_;
};

class MorvanePathPlugin : public VQToolPlugin {
 public:
  MorvanePathPlugin();
  ~MorvanePathPlugin() override;

  QIcon toolBarIcon_;
  QPointF draggStart_ = VQUnsetPoint;
  bool dragging_ = false;
  QRectF selectionBounds_;
  VQElement grabbedElement_;
  std::uint64_t dragModifierFlag = 0;
};
