#pragma once
// A small font and a stand-in document window for the edit view's tests: the window answers the
// tool seams (event tool, draw tool, key handling), and the draw tool, registered as the text
// tool, draws every layer through the canvas and types through its key bindings.
#include <QApplication>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/editview/VQEditViewController.h"
#include "app/editview/VQFrameView.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/editview/tests/EditViewFixtureFont.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneTool.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Responder.h"

namespace edittest {

class StandInTool : public platform::Responder, public MorvaneToolEvent, public MorvaneToolDraw {
 public:
  explicit StandInTool(const QString& className = QStringLiteral("MorvaneToolText"));
  VQEditViewController* controller = nullptr;
  QStringList calls;  // drawing calls, in order
  bool throwInDrawLayer = false;

  void modifierChanged(const platform::Event&) override {}
  void willActivate() override {}
  void willDeactivate() override {}
  bool willSelectTempTool(platform::Object*) override { return true; }
  void drawBackground() override { calls << "drawBackground"; }
  void drawSelection() override {}
  void drawForeground() override { calls << "drawForeground"; }
  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 20; }
  QString title() const override { return QStringLiteral("Stand-in"); }
  QIcon toolBarIcon() const override;
  QString trigger() const override { return QStringLiteral("t"); }
  qint64 tempTrigger() const override { return 0; }
  bool dragging() const override { return false; }
  void setDragging(bool) override {}
  QPointF draggStart() const override { return {}; }
  void setDraggStart(QPointF) override {}
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawMetricsForLayer(VQLayer* layer, QPointF atPoint, bool asActive) override;
};

class StandInWindow : public platform::Responder, public VQWindowControllerProtocol {
 public:
  StandInWindow();
  ~StandInWindow() override;
  std::shared_ptr<VQFont> font;
  std::unique_ptr<VQEditViewController> tab;
  std::unique_ptr<QWidget> host;
  StandInTool* drawTool = nullptr;
  MorvaneToolDraw* drawToolOverride = nullptr;  // another draw tool than the stand-in
  MorvaneToolEvent* eventTool = nullptr;
  QStringList keys;  // keys that reached the window

  // Opens an edit tab as the document window does, with the text and the caret at 0.
  VQEditViewController* openTab(const QString& displayString, QSize size = QSize(1000, 700));
  VQGlyphEditView* canvas() const { return tab->graphicView(); }

  VQLayer* activeLayer() const override { return tab ? tab->activeLayer() : nullptr; }
  QList<VQLayer*> selectedLayers() const override { return tab ? tab->selectedLayers() : QList<VQLayer*>{}; }
  QList<VQLayer*> allLayers() const override { return tab ? tab->allLayers() : QList<VQLayer*>{}; }
  VQGlyphViewControllerProtocol* activeEditViewController() const override { return tab.get(); }
  quint64 masterIndex() const override { return 0; }
  void setToolForClass(const QString&) override {}
  void showFontInfoWindowWithTabSelected(quint64) override {}
  VQGlyphViewControllerProtocol* addTabWithString(const QString&) override { return nullptr; }
  void addTabWithLayers(const QList<VQLayer*>&) override {}
  MorvaneToolDraw* toolDrawDelegate() const override { return drawToolOverride ? drawToolOverride : drawTool; }
  void setToolDrawDelegate(MorvaneToolDraw*) override {}
  MorvaneToolEvent* toolEventDelegate() const override { return eventTool; }
  void setToolEventDelegate(MorvaneToolEvent* t) override;
  MorvaneToolEvent* toolEventDelegateSelected() const override { return eventTool; }
  MorvaneToolEvent* toolTempSelection() const override { return nullptr; }
  bool ShiftKey() const override { return false; }
  void setShiftKey(bool) override {}
  bool AltKey() const override { return false; }
  void setAltKey(bool) override {}
  bool CtrlKey() const override { return false; }
  void setCtrlKey(bool) override {}
  bool CommandKey() const override { return false; }
  void setCommandKey(bool) override {}
  bool SpaceKey() const override { return false; }
  void setSpaceKey(bool) override {}
  quint64 lastSelectionToolIndex() const override { return 0; }
  void setLastSelectionToolIndex(quint64) override {}
  quint64 selectedToolIndex() const override { return 0; }
  void setSelectedToolIndex(quint64) override {}
  QObject* glyphListController() const override { return glyphList; }
  QObject* glyphList = nullptr;  // the font tab's list, when a test gives one
  void setGlyphListController(QObject*) override {}

 private:
  std::unique_ptr<StandInTool> ownTool_;
};

}  // namespace edittest
