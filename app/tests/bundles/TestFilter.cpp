// Filters: two classes in one bundle, and one whose setup throws.
#include <stdexcept>

#include "app/tests/bundles/TestSupport.h"
#include "core/plugin/MorvaneFilter.h"
#include "platform/ClassRegistry.h"

class TestFilterBase : public MorvaneFilter {
 public:
  platform::Error setup() override { return {}; }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { return true; }
  bool runFilterWithLayer(VQLayer*, const QVariantMap&, platform::Error*) override { return true; }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override { return true; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return className(); }
  QString keyEquivalent() const override { return {}; }
  VQGlyphViewControllerProtocol* controller() const override { return controller_; }
  void setController(VQGlyphViewControllerProtocol* c) override { controller_ = c; }

 private:
  VQGlyphViewControllerProtocol* controller_ = nullptr;
};

// Answers loadPlugin.
class VQTestFilterA : public TestFilterBase {
 public:
  bool respondsToSelector(std::string_view s) const override { return s == "loadPlugin"; }
  void loadPlugin() override { countCall("VQTestFilterA.loadPlugin"); }
};
MORVANE_REGISTER_CLASS(VQTestFilterA);

// Does not answer loadPlugin: it must not be sent.
class VQTestFilterB : public TestFilterBase {
 public:
  void loadPlugin() override { countCall("VQTestFilterB.loadPlugin"); }
};
MORVANE_REGISTER_CLASS(VQTestFilterB);

class VQTestThrowingFilter : public TestFilterBase {
 public:
  bool respondsToSelector(std::string_view s) const override { return s == "loadPlugin"; }
  void loadPlugin() override { throw std::runtime_error("filter setup failed"); }
};
MORVANE_REGISTER_CLASS(VQTestThrowingFilter);
