// Reporters for the View menu's switches: a title, a shortcut and a modifier mask set per build,
// and calls recorded on the application object ("reporterCalls") so tests can see them.
#include <QCoreApplication>
#include <QStringList>

#include "core/plugin/MorvaneReporter.h"
#include "platform/ClassRegistry.h"
#include "platform/Exception.h"

namespace {
void record(const QString& call) {
  if (auto* app = QCoreApplication::instance())
    app->setProperty("reporterCalls", app->property("reporterCalls").toStringList() << call);
}
}  // namespace

class REPORTER_CLASS : public MorvaneReporter {
 public:
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return QStringLiteral(REPORTER_TITLE); }
  void setController(VQGlyphViewControllerProtocol*) override {}
  QString keyEquivalent() const override { return QStringLiteral(REPORTER_KEY); }
  qint32 modifierMask() const override { return REPORTER_MASK; }
  void willActivate() override {
    record(QStringLiteral(REPORTER_TITLE " on"));
    if (REPORTER_THROWS) throw platform::Exception(QStringLiteral("TestReporterError"), QStringLiteral("cannot start"));
  }
  void willDeactivate() override { record(QStringLiteral(REPORTER_TITLE " off")); }
};
// The class's name is the macro's value, so it is spelt out before registering.
#define VQ_STRING(x) #x
#define VQ_NAME(x) VQ_STRING(x)
MORVANE_REGISTER_CLASS_NAMED(REPORTER_CLASS, QStringLiteral(VQ_NAME(REPORTER_CLASS)));
