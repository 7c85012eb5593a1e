#pragma once
// Sidebar palettes (`morvanePalette` bundles): made once per document window.
#include "core/plugin/MorvanePluginTypes.h"

class MorvanePalette : public virtual platform::Object {
 public:
  ~MorvanePalette() override;

  // Held weakly: set when the palette is made for a window, cleared when the window closes.
  virtual VQWindowControllerProtocol* windowController() const = 0;
  virtual void setWindowController(VQWindowControllerProtocol* windowController) = 0;
  virtual quint64 interfaceVersion() const = 0;
  virtual QString title() const = 0;
  // The pane's view; a palette without one is dropped.
  virtual QWidget* theView() = 0;
  virtual qint64 minHeight() const = 0;
  virtual qint64 maxHeight() const = 0;

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual quint64 currentHeight() const { return 0; }  // "currentHeight"
  virtual void setCurrentHeight(quint64) {}            // "setCurrentHeight:"
  virtual quint64 sortID() const { return 0; }         // "sortID"; a missing one counts as 0
  virtual void setSortID(quint64) {}                   // "setSortID:"
};
