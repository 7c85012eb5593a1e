/*
 * Runs a real edit tab without the application's document window. StandInWindow owns the tab, its
 * host widget and one StandInTool, which serves as both draw and event tool. openTab wires them
 * together and gives the tool the controller it draws and types through. A drawing pass then
 * arrives in the tool's drawLayer, which records it and hands the layer back to the canvas.
 */
#include "app/editview/tests/EditViewFixture.h"

#include <QIcon>
#include <QVBoxLayout>

namespace edittest {

// The tab bases live in the application library, which the linker reads before the edit view's
// own: a reference from here brings them in.
std::shared_ptr<VQEditViewControllerBase> (*volatile tabBasesAnchor)() = &makeEditViewController;

StandInTool::StandInTool(const QString& className) {
  setClassName(className);
  setAction("keyDown:", [this](const platform::ActionSender& s) {
    const auto* e = std::any_cast<platform::Event>(&s);
    if (e && controller) controller->graphicView()->interpretKeyEvent(*e);
  });
}

QIcon StandInTool::toolBarIcon() const { return {}; }

void StandInTool::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  calls << QStringLiteral("drawLayer %1 %2").arg(layer && layer->parent() ? layer->parent()->name() : "-").arg(asActive);
  if (throwInDrawLayer) throw std::runtime_error("tool failed");
  if (controller) controller->graphicView()->drawLayer(layer, atPoint, asActive, attributes);
}

void StandInTool::drawMetricsForLayer(VQLayer*, QPointF, bool) {}

StandInWindow::StandInWindow() {
  ownTool_ = std::make_unique<StandInTool>();
  drawTool = ownTool_.get();
  eventTool = ownTool_.get();
  setAction("keyDown:", [this](const platform::ActionSender& s) {
    if (const auto* e = std::any_cast<platform::Event>(&s)) keys << e->characters();
  });
}

// Members die in reverse order of declaration, which would take ownTool_ first. Resetting here
// ends the tab while the tool it points to and the host around its view still exist.
StandInWindow::~StandInWindow() {
  tab.reset();
  host.reset();
}

void StandInWindow::setToolEventDelegate(MorvaneToolEvent* t) {
  eventTool = t;
  if (tab) {
    // A tool may name another object to handle its events; the canvas then gets that one, while
    // eventTool keeps the tool itself.
    MorvaneToolEvent* h = t && t->respondsToSelector("eventHandler") ? t->eventHandler() : nullptr;
    tab->graphicView()->setDelegate(h ? h : t);
  }
}

VQEditViewController* StandInWindow::openTab(const QString& displayString, QSize size) {
  // A test that needs its own glyphs sets font before this call and keeps it.
  if (!font) font = makeFont();
  tab = std::make_unique<VQEditViewController>();
  tab->setHostWindow(this);
  tab->loadView();
  tab->setTitle(QString());
  tab->setRepresentedObject(font);
  host = std::make_unique<QWidget>();
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(tab->view());
  host->resize(size);
  host->show();
  QApplication::processEvents();
  drawTool->controller = tab.get();
  tab->graphicView()->setDelegate(eventTool);
  tab->graphicView()->setDisplayString(displayString);
  tab->graphicView()->setSelectedRange({0, 0});
  tab->didGetSelected();
  // The same view in every test, whatever zoom an earlier test left in the defaults.
  tab->frameView()->zoomViewToAbsoluteScale(0.5);
  tab->initialZoom();
  QApplication::processEvents();
  return tab.get();
}

}  // namespace edittest
