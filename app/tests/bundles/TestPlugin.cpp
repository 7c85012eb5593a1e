// A general plug-in with document types.
#include "app/tests/bundles/TestSupport.h"
#include "core/plugin/MorvanePlugin.h"
#include "platform/ClassRegistry.h"

class VQTestPlugin : public MorvanePlugin {
 public:
  void loadPlugin() override { countCall("VQTestPlugin.loadPlugin"); }
  quint64 interfaceVersion() const override { return 1; }
};
MORVANE_REGISTER_CLASS(VQTestPlugin);
