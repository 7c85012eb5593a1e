// Tools: one adopting the event side, one the drawing side, one both, and one that throws when made.
#include <QIcon>
#include <stdexcept>

#include "core/plugin/MorvaneTool.h"
#include "platform/ClassRegistry.h"
#include "tests/support/QuietEventTool.h"

class TestEventToolBase : public QuietEventTool<MorvaneToolEvent> {
 public:
  quint64 groupID() const override { return 10; }
  QString title() const override { return className(); }
  QString trigger() const override { return QStringLiteral("v"); }
  bool dragging() const override { return dragging_; }
  void setDragging(bool d) override { dragging_ = d; }
  QPointF draggStart() const override { return start_; }
  void setDraggStart(QPointF p) override { start_ = p; }

 private:
  bool dragging_ = false;
  QPointF start_;
};

class VQTestSelectTool : public TestEventToolBase {};
MORVANE_REGISTER_CLASS(VQTestSelectTool);

class VQTestExplodingTool : public TestEventToolBase {
 public:
  VQTestExplodingTool() { throw std::runtime_error("tool failed"); }
};
MORVANE_REGISTER_CLASS(VQTestExplodingTool);

class VQTestDrawTool : public MorvaneToolDraw {
 public:
  void modifierChanged(const platform::Event&) override {}
  bool willSelectTempTool(platform::Object*) override { return true; }
  void drawLayer(VQLayer*, QPointF, bool, const QVariantMap&) override {}
  void drawMetricsForLayer(VQLayer*, QPointF, bool) override {}
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return className(); }
};
MORVANE_REGISTER_CLASS(VQTestDrawTool);

class VQTestBothTool : public TestEventToolBase, public MorvaneToolDraw {
 public:
  void modifierChanged(const platform::Event&) override {}
  bool willSelectTempTool(platform::Object*) override { return true; }
  void drawBackground() override {}
  void drawForeground() override {}
  void willActivate() override {}
  void willDeactivate() override {}
  void drawLayer(VQLayer*, QPointF, bool, const QVariantMap&) override {}
  void drawMetricsForLayer(VQLayer*, QPointF, bool) override {}
  quint64 interfaceVersion() const override { return 1; }
  QString title() const override { return className(); }
  QList<platform::ViewController*> inspectorViewControllers() override { return {}; }
};
MORVANE_REGISTER_CLASS(VQTestBothTool);
