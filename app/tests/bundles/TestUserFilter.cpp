// A filter the user installed (outside the application's own plug-in folder).
#include "core/plugin/MorvaneFilter.h"
#include "platform/ClassRegistry.h"

// Stands in for a filter the user installed: each run method reports success without touching
// layers or error. It offers no key and no controller and ignores one handed to it, so
// FilterMenuUse can check just where its title lands in the menu.
class VQTestUserFilter : public MorvaneFilter {
 public:
  platform::Error setup() override { return {}; }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { return true; }
  bool runFilterWithLayer(VQLayer*, const QVariantMap&, platform::Error*) override { return true; }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override { return true; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return QStringLiteral("User Filter"); }
  QString keyEquivalent() const override { return {}; }
  VQGlyphViewControllerProtocol* controller() const override { return nullptr; }
  void setController(VQGlyphViewControllerProtocol*) override {}
};
MORVANE_REGISTER_CLASS(VQTestUserFilter);
