// A sidebar palette.
#include "core/plugin/MorvanePalette.h"
#include "platform/ClassRegistry.h"

class VQTestPalette : public MorvanePalette {
 public:
  VQWindowControllerProtocol* windowController() const override { return controller_; }
  void setWindowController(VQWindowControllerProtocol* c) override { controller_ = c; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return QStringLiteral("Test Palette"); }
  QWidget* theView() override { return nullptr; }
  qint64 minHeight() const override { return 20; }
  qint64 maxHeight() const override { return 200; }

 private:
  VQWindowControllerProtocol* controller_ = nullptr;
};
MORVANE_REGISTER_CLASS(VQTestPalette);
