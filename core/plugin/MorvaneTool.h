#pragma once
// Editing tools (`morvaneTool` bundles): the event side and the drawing side. A class may adopt
// either or both; tools are made once per document window.
#include "core/plugin/MorvanePluginTypes.h"

class MorvaneToolEvent : public virtual platform::Object {
 public:
  ~MorvaneToolEvent() override;

  virtual void modifierChanged(const platform::Event& event) = 0;
  virtual void willActivate() = 0;
  virtual void willDeactivate() = 0;
  // Asked before a temporary tool replaces this one; false keeps the current tool.
  virtual bool willSelectTempTool(platform::Object* tempTool) = 0;
  virtual void drawBackground() = 0;
  virtual void drawSelection() = 0;
  virtual void drawForeground() = 0;
  virtual quint64 interfaceVersion() const = 0;
  // Order in the toolbar, ascending.
  virtual quint64 groupID() const = 0;
  virtual QString title() const = 0;
  virtual QIcon toolBarIcon() const = 0;
  virtual QString trigger() const = 0;
  virtual qint64 tempTrigger() const = 0;
  virtual bool dragging() const = 0;
  virtual void setDragging(bool dragging) = 0;
  virtual QPointF draggStart() const = 0;
  virtual void setDraggStart(QPointF point) = 0;

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual void copy(QObject* /*sender*/) {}                                        // "copy:"
  virtual void paste(QObject* /*sender*/) {}                                       // "paste:"
  virtual platform::Menu* toolbarMenu() { return nullptr; }                        // "toolbarMenu"
  // When non-null, this object (not the tool) receives the canvas's events.
  virtual MorvaneToolEvent* eventHandler() { return nullptr; }                     // "eventHandler"
  virtual void mouseDoubleDown(const platform::Event&) {}                          // "mouseDoubleDown:"
  virtual platform::Menu* defaultContextMenu() { return nullptr; }                 // "defaultContextMenu"
  virtual void addMenuItemsForEvent(const platform::Event&, platform::Menu* /*toMenu*/) {}  // "addMenuItemsForEvent:toMenu:"
  virtual void addMenuItemsForEvent(const platform::Event&, VQGlyphViewControllerProtocol* /*controller*/,
                                    platform::Menu* /*toMenu*/) {}                 // "addMenuItemsForEvent:controller:toMenu:"
  virtual void selectNextSubTool(VQWindowControllerProtocol*) {}                   // "selectNextSubTool:"
  virtual QList<VQLayer*> activeLayers() { return {}; }                            // "activeLayers"
  virtual QList<platform::ViewController*> inspectorViewControllers() { return {}; }       // "inspectorViewControllers"
  virtual QList<platform::ViewController*> extraInspectorViewControllers() { return {}; }  // "extraInspectorViewControllers"
  virtual bool canShowInfoForSelection() { return false; }                         // "canShowInfoForSelection"
  virtual void showInfoForSelection() {}                                           // "showInfoForSelection"
  // Hints the given layers (the font tab's context menu offers it with the selected layers).
  virtual void autohint(const QList<VQLayer*>& /*layers*/) {}                     // "autohint:"
  // Hints the given layers; the font tab's hinting command asks the current tool for it.
  virtual void autohintLayers(const QList<VQLayer*>& /*layers*/) {}               // "autohintLayers:"
};

class MorvaneToolDraw : public virtual platform::Object {
 public:
  ~MorvaneToolDraw() override;

  virtual void modifierChanged(const platform::Event& event) = 0;
  virtual bool willSelectTempTool(platform::Object* tempTool) = 0;
  // Draws a visible layer of the edit text in place of the host.
  virtual void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) = 0;
  virtual void drawMetricsForLayer(VQLayer* layer, QPointF atPoint, bool asActive) = 0;
  virtual quint64 interfaceVersion() const = 0;
  virtual QString title() const = 0;

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual void drawBackground() {}                                                 // "drawBackground"
  virtual void drawForeground() {}                                                 // "drawForeground"
  virtual void drawBackgroundForLayer(VQLayer*) {}                                 // "drawBackgroundForLayer:"
  virtual void drawForegroundForLayer(VQLayer*) {}                                 // "drawForegroundForLayer:"
  virtual void drawBackgroundForLayer(VQLayer*, QPointF /*atPoint*/, bool /*asActive*/) {}  // "drawBackgroundForLayer:atPoint:asActive:"
  virtual void willActivate() {}                                                   // "willActivate"
  virtual void willDeactivate() {}                                                 // "willDeactivate"
  virtual void drawPreview(QWidget* /*view*/) {}                                   // "drawPreview:"
  virtual QList<platform::ViewController*> inspectorViewControllers() { return {}; }  // "inspectorViewControllers"
};
