#pragma once
// What plug-ins may call on the host: the document window controller and the tab view
// controllers adopt these. Plug-ins see only these interfaces, never the application's classes.
#include "core/plugin/MorvanePluginTypes.h"

class MorvaneToolDraw;
class MorvaneToolEvent;

class VQGlyphViewControllerProtocol : public virtual platform::Object {
 public:
  ~VQGlyphViewControllerProtocol() override;

  virtual QWidget* contentView() const = 0;
  virtual quint64 masterIndex() const = 0;
  virtual void setMasterIndex(quint64 masterIndex) = 0;
  virtual QList<VQLayer*> allLayers() const = 0;
  virtual QList<VQLayer*> selectedLayers() const = 0;
  // The font the tab shows.
  virtual std::shared_ptr<VQFont> representedObject() const = 0;
  virtual VQLayer* activeLayer() const = 0;
  virtual VQLayer* shadowLayer() const = 0;
  virtual void setShadowLayer(VQLayer* layer) = 0;
  virtual double scale() const = 0;
  virtual void setScale(double scale) = 0;

  // The tab's canvas; null for tabs without one.
  virtual class VQGlyphEditViewProtocol* graphicView() const { return nullptr; }
  // The tab's writing direction (0, 1 horizontal; 2, 3 vertical).
  virtual int writingDirection() const { return 0; }

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual bool canShowInfoForSelection() const { return false; }  // "canShowInfoForSelection"
  virtual void showInfoForSelection(QObject* /*sender*/) {}       // "showInfoForSelection:"
  virtual void didGetSelected() {}                                // "didGetSelected"
};

class VQWindowControllerProtocol : public virtual platform::Object {
 public:
  ~VQWindowControllerProtocol() override;

  virtual VQLayer* activeLayer() const = 0;
  virtual QList<VQLayer*> selectedLayers() const = 0;
  virtual QList<VQLayer*> allLayers() const = 0;
  // The selected tab's controller when it is an edit tab, else null.
  virtual VQGlyphViewControllerProtocol* activeEditViewController() const = 0;
  virtual quint64 masterIndex() const = 0;
  // Makes the window's tool of that registered class current.
  virtual void setToolForClass(const QString& className) = 0;
  virtual void showFontInfoWindowWithTabSelected(quint64 tabIndex) = 0;
  virtual VQGlyphViewControllerProtocol* addTabWithString(const QString& text) = 0;
  virtual void addTabWithLayers(const QList<VQLayer*>& layers) = 0;
  virtual MorvaneToolDraw* toolDrawDelegate() const = 0;
  virtual void setToolDrawDelegate(MorvaneToolDraw* tool) = 0;
  // The temporary tool while one is in use, else the current event tool.
  virtual MorvaneToolEvent* toolEventDelegate() const = 0;
  virtual void setToolEventDelegate(MorvaneToolEvent* tool) = 0;
  // The event tool the user chose, ignoring a temporary tool.
  virtual MorvaneToolEvent* toolEventDelegateSelected() const = 0;
  // The temporary tool; null when none is in use.
  virtual MorvaneToolEvent* toolTempSelection() const = 0;
  virtual bool ShiftKey() const = 0;
  virtual void setShiftKey(bool down) = 0;
  virtual bool AltKey() const = 0;
  virtual void setAltKey(bool down) = 0;
  virtual bool CtrlKey() const = 0;
  virtual void setCtrlKey(bool down) = 0;
  virtual bool CommandKey() const = 0;
  virtual void setCommandKey(bool down) = 0;
  virtual bool SpaceKey() const = 0;
  virtual void setSpaceKey(bool down) = 0;
  virtual quint64 lastSelectionToolIndex() const = 0;
  virtual void setLastSelectionToolIndex(quint64 index) = 0;
  virtual quint64 selectedToolIndex() const = 0;
  virtual void setSelectedToolIndex(quint64 index) = 0;
  // The controller of the font tab's glyph list.
  virtual QObject* glyphListController() const = 0;
  virtual void setGlyphListController(QObject* controller) = 0;
};
