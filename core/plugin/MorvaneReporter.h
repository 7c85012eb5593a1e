#pragma once
// Reporters (`morvaneReporter` bundles): drawing overlays of the edit view, one instance each.
// Options dictionaries hold "Scale", "Black" and, for inactive layers, "Index".
#include "core/plugin/MorvanePluginTypes.h"

class MorvaneReporter : public virtual platform::Object {
 public:
  ~MorvaneReporter() override;

  virtual quint64 interfaceVersion() const = 0;
  // Shown in the View menu as "Show <title>".
  virtual QString title() const = 0;
  virtual void setController(VQGlyphViewControllerProtocol* controller) = 0;

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual void drawBackgroundForLayer(VQLayer*) {}                                      // "drawBackgroundForLayer:"
  virtual void drawBackgroundForLayer(VQLayer*, const QVariantMap& /*options*/) {}      // "drawBackgroundForLayer:options:"
  virtual void drawBackgroundWithOptions(const QVariantMap&) {}                         // "drawBackgroundWithOptions:"
  virtual bool needsExtraMainOutlineDrawingForInactiveLayer(VQLayer*) { return true; }  // "needsExtraMainOutlineDrawingForInactiveLayer:"
  virtual bool shouldDrawAccentCloudForLayer(VQLayer*) { return true; }                 // "shouldDrawAccentCloudForLayer:"
  virtual bool needsExtraMainOutlineDrawingForActiveLayer(VQLayer*) { return true; }    // "needsExtraMainOutlineDrawingForActiveLayer:"
  virtual void drawForegroundForLayer(VQLayer*) {}                                      // "drawForegroundForLayer:"
  virtual void drawForegroundWithOptions(const QVariantMap&) {}                         // "drawForegroundWithOptions:"
  virtual void drawForegroundForLayer(VQLayer*, const QVariantMap& /*options*/) {}      // "drawForegroundForLayer:options:"
  virtual void drawBackgroundForInactiveLayer(VQLayer*) {}                              // "drawBackgroundForInactiveLayer:"
  virtual void drawBackgroundForInactiveLayer(VQLayer*, const QVariantMap& /*options*/) {}  // "drawBackgroundForInactiveLayer:options:"
  virtual void drawForegroundForInactiveLayer(VQLayer*, const QVariantMap& /*options*/) {}  // "drawForegroundForInactiveLayer:options:"
  virtual void willActivate() {}                                                        // "willActivate"
  virtual void willDeactivate() {}                                                      // "willDeactivate"
  virtual QString keyEquivalent() const { return {}; }                                  // "keyEquivalent"
  // 0 or less means Shift and Command.
  virtual qint32 modifierMask() const { return 0; }                                     // "modifierMask"
  virtual void addMenuItemsForEvent(const platform::Event&, platform::Menu* /*toMenu*/) {}  // "addMenuItemsForEvent:toMenu:"
  virtual void addMenuItemsForEvent(const platform::Event&, VQGlyphViewControllerProtocol* /*controller*/,
                                    platform::Menu* /*toMenu*/) {}                      // "addMenuItemsForEvent:controller:toMenu:"
};
