#pragma once
// A tool for tests whose event-tool calls all answer with nothing, so that a stand-in tool
// overrides only the calls it watches.
#include <QIcon>

#include "core/plugin/MorvaneTool.h"

template <class Base>
class QuietEventTool : public Base {
 public:
  void modifierChanged(const platform::Event&) override {}
  void willActivate() override {}
  void willDeactivate() override {}
  bool willSelectTempTool(platform::Object*) override { return true; }
  void drawBackground() override {}
  void drawSelection() override {}
  void drawForeground() override {}
  quint64 interfaceVersion() const override { return 1; }
  QIcon toolBarIcon() const override { return {}; }
  qint64 tempTrigger() const override { return 0; }
};
