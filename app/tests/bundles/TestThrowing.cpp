// General plug-ins that fail: one throws while it is made, one while it sets itself up, one
// gives an instance only the first time it is asked.
#include <stdexcept>

#include "core/plugin/MorvanePlugin.h"
#include "platform/ClassRegistry.h"

class VQTestThrowingInitPlugin : public MorvanePlugin {
 public:
  VQTestThrowingInitPlugin() { throw std::runtime_error("init failed"); }
  void loadPlugin() override {}
  quint64 interfaceVersion() const override { return 1; }
};
MORVANE_REGISTER_CLASS(VQTestThrowingInitPlugin);

class VQTestThrowingLoadPlugin : public MorvanePlugin {
 public:
  void loadPlugin() override { throw std::runtime_error("setup failed"); }
  quint64 interfaceVersion() const override { return 1; }
};
MORVANE_REGISTER_CLASS(VQTestThrowingLoadPlugin);

class VQTestVanishingPlugin : public MorvanePlugin {
 public:
  void loadPlugin() override {}
  quint64 interfaceVersion() const override { return 1; }
};
static const bool registeredVanishing [[maybe_unused]] = platform::ClassRegistry::shared().registerClass(
    QStringLiteral("VQTestVanishingPlugin"), []() -> std::shared_ptr<platform::Object> {
      static int made = 0;
      return made++ == 0 ? std::make_shared<VQTestVanishingPlugin>() : nullptr;
    });
