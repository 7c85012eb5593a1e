// A reporter that binds another plug-in's class by name and does without when it is missing.
#include "core/plugin/MorvanePalette.h"
#include "core/plugin/MorvaneReporter.h"
#include "platform/ClassRegistry.h"

class VQTestReporter : public MorvaneReporter {
 public:
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override {
    auto palette = platform::ClassRegistry::shared().createAs<MorvanePalette>(QStringLiteral("VQTestPalette"));
    return palette ? QStringLiteral("Reporter with ") + palette->title() : QStringLiteral("Reporter alone");
  }
  void setController(VQGlyphViewControllerProtocol*) override {}
};
MORVANE_REGISTER_CLASS(VQTestReporter);
