// Filters for the Filter menu's tests: one that tells how it was run, one that fails with an
// error, one that throws, and two of one title.
#include <stdexcept>

#include "app/tests/bundles/TestSupport.h"
#include "core/plugin/MorvaneFilter.h"
#include "platform/ClassRegistry.h"

namespace {

class MenuFilterBase : public MorvaneFilter {
 public:
  platform::Error setup() override { return {}; }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { return true; }
  bool runFilterWithLayer(VQLayer*, const QVariantMap&, platform::Error*) override { return true; }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override { return true; }
  quint64 interfaceVersion() const override { return 1; }
  QString keyEquivalent() const override { return {}; }
  VQGlyphViewControllerProtocol* controller() const override { return controller_; }
  void setController(VQGlyphViewControllerProtocol* c) override { controller_ = c; }

 private:
  VQGlyphViewControllerProtocol* controller_ = nullptr;
};

void note(const char* key, int value) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->setProperty(key, value);
}

}  // namespace

// Counts its runs by entry point and notes how many layers it got; Command-R.
class VQTestRecordingFilter : public MenuFilterBase {
 public:
  QString title() const override { return QStringLiteral("Recording Filter"); }
  QString keyEquivalent() const override { return QStringLiteral("r"); }
  bool runFilterWithLayer(VQLayer* layer, platform::Error*) override {
    countCall("Recording.one");
    note("Recording.layers", layer ? 1 : 0);
    note("Recording.hasController", controller() ? 1 : 0);
    return true;
  }
  bool runFilterWithLayers(const QList<VQLayer*>& layers, platform::Error*) override {
    countCall("Recording.many");
    note("Recording.layers", int(layers.size()));
    note("Recording.hasController", controller() ? 1 : 0);
    return true;
  }
  bool respondsToSelector(std::string_view s) const override { return s == "setRerun:"; }
  void setRerun(bool on) override { note("Recording.rerun", on ? 1 : 0); }
};
MORVANE_REGISTER_CLASS(VQTestRecordingFilter);

class VQTestFailingFilter : public MenuFilterBase {
 public:
  QString title() const override { return QStringLiteral("Failing Filter"); }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error* error) override {
    if (error) *error = platform::Error::withDescription(platform::kMorvaneDomain, 5, QStringLiteral("The filter failed on purpose."));
    return false;
  }
  bool runFilterWithLayer(VQLayer*, platform::Error* error) override { return runFilterWithLayers({}, error); }
};
MORVANE_REGISTER_CLASS(VQTestFailingFilter);

class VQTestQuietFailingFilter : public MenuFilterBase {
 public:
  QString title() const override { return QStringLiteral("Quiet Filter"); }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override { return false; }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { return false; }
};
MORVANE_REGISTER_CLASS(VQTestQuietFailingFilter);

class VQTestThrowingRunFilter : public MenuFilterBase {
 public:
  QString title() const override { return QStringLiteral("Throwing Filter"); }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override { throw std::runtime_error("broken outline"); }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { throw std::runtime_error("broken outline"); }
};
MORVANE_REGISTER_CLASS(VQTestThrowingRunFilter);

class VQTestTwinA : public MenuFilterBase {
 public:
  QString title() const override { return QStringLiteral("Twin"); }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override {
    countCall("TwinA");
    return true;
  }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { return runFilterWithLayers({}, nullptr); }
};
MORVANE_REGISTER_CLASS(VQTestTwinA);

class VQTestTwinB : public MenuFilterBase {
 public:
  QString title() const override { return QStringLiteral("Twin"); }
  bool runFilterWithLayers(const QList<VQLayer*>&, platform::Error*) override {
    countCall("TwinB");
    return true;
  }
  bool runFilterWithLayer(VQLayer*, platform::Error*) override { return runFilterWithLayers({}, nullptr); }
};
MORVANE_REGISTER_CLASS(VQTestTwinB);
