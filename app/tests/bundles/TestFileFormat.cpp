// A file format; built twice under two names with different group ids.
#include <QIcon>

#include "app/tests/bundles/TestSupport.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/ClassRegistry.h"

#define STR2(x) #x
#define STR(x) STR2(x)

class FORMAT_CLASS : public MorvaneFileFormat {
 public:
  bool respondsToSelector(std::string_view s) const override { return s == "loadPlugin"; }
  void loadPlugin() override { countCall(STR(FORMAT_CLASS) ".loadPlugin"); }
  bool writeFont(VQFont*, platform::Error*) override { return false; }
  bool writeFont(VQFont*, const QUrl&, platform::Error*) override { return false; }
  std::shared_ptr<VQFont> fontFromURL(const QUrl&, const QString&, platform::Error*) override { return nullptr; }
  QWidget* progressWindow() override { return nullptr; }
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return QStringLiteral(STR(FORMAT_CLASS)); }
  QWidget* exportSettingsView() override { return nullptr; }
  std::shared_ptr<VQFont> font() const override { return font_; }
  void setFont(std::shared_ptr<VQFont> font) override { font_ = std::move(font); }
  quint64 groupID() const override { return FORMAT_GROUP; }
  QString toolbarTitle() const override { return title(); }
  QString toolbarIconName() const override { return title(); }

 private:
  std::shared_ptr<VQFont> font_;
};
MORVANE_REGISTER_CLASS_NAMED(FORMAT_CLASS, QStringLiteral(STR(FORMAT_CLASS)));
