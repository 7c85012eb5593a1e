// A general plug-in whose library throws while it loads: a static initialiser fails after the
// library has registered its class.
#include <stdexcept>

#include "core/plugin/MorvanePlugin.h"
#include "platform/ClassRegistry.h"

class VQTestStaticThrowPlugin : public MorvanePlugin {
 public:
  void loadPlugin() override {}
  quint64 interfaceVersion() const override { return 1; }
};
MORVANE_REGISTER_CLASS(VQTestStaticThrowPlugin);

namespace {
bool failSetup() { throw std::runtime_error("static setup failed"); }
[[maybe_unused]] const bool setUp = failSetup();
}  // namespace
