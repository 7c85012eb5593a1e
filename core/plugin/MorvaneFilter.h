#pragma once
// Outline filters (`morvaneFilter` bundles): one instance per class, made at launch.
#include "core/plugin/MorvanePluginTypes.h"

class MorvaneFilter : public virtual platform::Object {
 public:
  ~MorvaneFilter() override;

  // Sent when the filter's dialog opens; a null error means all is well.
  virtual platform::Error setup() = 0;
  virtual bool runFilterWithLayer(VQLayer* layer, platform::Error* error) = 0;
  virtual bool runFilterWithLayer(VQLayer* layer, const QVariantMap& options, platform::Error* error) = 0;
  virtual bool runFilterWithLayers(const QList<VQLayer*>& layers, platform::Error* error) = 0;
  virtual quint64 interfaceVersion() const = 0;
  // The Filter menu title, and the filter's identity.
  virtual QString title() const = 0;
  // When non-empty, the menu item's key with Command.
  virtual QString keyEquivalent() const = 0;
  virtual VQGlyphViewControllerProtocol* controller() const = 0;
  virtual void setController(VQGlyphViewControllerProtocol* controller) = 0;

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual void loadPlugin() {}                                               // "loadPlugin"
  virtual QString actionName() const { return {}; }                          // "actionName"
  virtual bool filterNeedsRemoveOverlap() const { return false; }            // "filterNeedsRemoveOverlap"
  // The first argument is the filter's name.
  virtual void processFont(VQFont*, const QVariantList& /*withArguments*/) {}    // "processFont:withArguments:"
  virtual void processLayer(VQLayer*, const QVariantList& /*withArguments*/) {}  // "processLayer:withArguments:"
  virtual void processGlyph(VQGlyph*, const QVariantList& /*withArguments*/) {}  // "processGlyph:withArguments:"
  virtual QString customParameterString() const { return {}; }               // "customParameterString"
  virtual QObject* makeWindowController() { return nullptr; }                // "makeWindowController"
  virtual QWidget* view() { return nullptr; }                                // "view"
  virtual bool rerun() const { return false; }                               // "rerun"
  virtual void setRerun(bool) {}                                             // "setRerun:"
};
