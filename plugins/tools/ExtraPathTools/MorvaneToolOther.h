#pragma once
// Erase and knife, one tool with two modes kept in the user default "MorvaneToolEraseMode" (0
// erase, 1 knife). Erase removes the clicked node keeping the outline's shape, or with Option opens
// the outline there; knife cuts the outlines along a dragged line (Shift keeps it level or upright),
// or with Option at the release only inserts nodes where it crosses them. Each change is one step of
// the glyph's history.
#include <QCursor>

#include "core/plugin/VQToolPlugin.h"

class MorvaneToolOther : public VQToolSelect {
 public:
  MorvaneToolOther();
  ~MorvaneToolOther() override;

  static int mode();
  QString title() const override;
  QString trigger() const override;
  QIcon toolBarIcon() const override;
  quint64 groupID() const override { return 15; }
  void willActivate() override;
  platform::Menu* toolbarMenu() override;
  void setErase(const platform::ActionSender& sender = {});
  void setKnife(const platform::ActionSender& sender = {});
  void selectNextSubTool(VQWindowControllerProtocol* windowController) override;
  bool respondsToSelector(std::string_view selector) const override;

  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  void mouseMoved(const platform::Event&) override {}
  void drawBackground() override;
  // Cuts the active layer along the current knife line.
  void cutPaths();

  static void cutPathsInLayer(VQLayer* layer, QPointF start, QPointF end);
  static void addNodesInLayer(VQLayer* layer, QPointF start, QPointF end);

  QPointF knifeStart() const { return draggStart_; }
  QPointF knifeEnd() const { return draggEnd_; }

 private:
  void setMode(int mode);
  QCursor eraseCursor_, knifeCursor_;
  QIcon eraseIcon_, knifeIcon_;
};
