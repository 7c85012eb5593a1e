#pragma once
// The overlap-removal filter that exports look up by class name.
#include "core/plugin/MorvaneFilter.h"

class MorvaneFilterRemoveOverlap : public MorvaneFilter {
 public:
  platform::Error setup() override { return {}; }
  bool runFilterWithLayer(VQLayer* layer, platform::Error* error) override;
  // Options: "GridSize" (number; positions rounded to it when above zero), "CheckSelection".
  bool runFilterWithLayer(VQLayer* layer, const QVariantMap& options, platform::Error* error) override;
  bool runFilterWithLayers(const QList<VQLayer*>& layers, platform::Error* error) override;
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return QStringLiteral("Remove Overlap"); }
  QString keyEquivalent() const override { return {}; }
  VQGlyphViewControllerProtocol* controller() const override { return controller_; }
  void setController(VQGlyphViewControllerProtocol* c) override { controller_ = c; }

 private:
  VQGlyphViewControllerProtocol* controller_ = nullptr;
};
