#include "plugins/tools/SelectionTool/MorvaneToolSelect.h"

#include <QCoreApplication>
#include <QIcon>

#include "core/plugin/VQHostProtocols.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/Binding.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {
QIcon bundleIcon(const QString& className, const QString& name) {
  const auto b = platform::Bundle::bundleForClass(className);
  const QString path = b ? b->pathForResource(name, QStringLiteral("svg")) : QString();
  return path.isEmpty() ? QIcon() : QIcon(path);
}
const QString kSelectMode = QStringLiteral("VQSelectMode");
}  // namespace

MorvaneToolSelectNormal::MorvaneToolSelectNormal() {
  // The image for current systems; the smaller older style is not used.
  toolBarIcon_ = bundleIcon(QStringLiteral("MorvaneToolSelect"), QStringLiteral("VQSelectTemplate"));
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("SelectionTool.Hotkey"), QStringLiteral("v")}});
}
MorvaneToolSelectNormal::~MorvaneToolSelectNormal() = default;

MorvaneToolSelectAllLayers::MorvaneToolSelectAllLayers() {
  toolBarIcon_ = bundleIcon(QStringLiteral("MorvaneToolSelect"), QStringLiteral("VQSelectAllLayersTemplate"));
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("SelectAllLayersTool.Hotkey"), QStringLiteral("w")}});
}
MorvaneToolSelectAllLayers::~MorvaneToolSelectAllLayers() = default;
QString MorvaneToolSelectAllLayers::title() const { return QCoreApplication::translate("MorvaneToolSelect", "Select All Layers"); }
QString MorvaneToolSelectAllLayers::trigger() const {
  return platform::UserDefaults::standard().stringForKey(QStringLiteral("SelectAllLayersTool.Hotkey"));
}

MorvaneToolSelect::MorvaneToolSelect()
    : selectNormal_(std::make_unique<MorvaneToolSelectNormal>()), selectAllLayers_(std::make_unique<MorvaneToolSelectAllLayers>()) {
  setAction("setNormal:", [this](const platform::ActionSender& s) { setNormal(s); });
  setAction("setMultiLayer:", [this](const platform::ActionSender& s) { setMultiLayer(s); });
  // The stored mode's tool from the start: drawing and events go through it, and a window without
  // a tool bar never asks for the icon.
  currentTool_ = platform::UserDefaults::standard().integerForKey(kSelectMode) == 1
                     ? static_cast<VQToolSelect*>(selectAllLayers_.get())
                     : static_cast<VQToolSelect*>(selectNormal_.get());
}
MorvaneToolSelect::~MorvaneToolSelect() = default;

QString MorvaneToolSelect::title() const { return QCoreApplication::translate("MorvaneToolSelect", "Select"); }
QString MorvaneToolSelect::trigger() const {
  return platform::UserDefaults::standard().stringForKey(QStringLiteral("SelectionTool.Hotkey"));
}

QIcon MorvaneToolSelect::toolBarIcon() const {
  return currentTool_->toolBarIcon();
}

platform::Menu* MorvaneToolSelect::toolbarMenu() {
  auto* menu = new platform::Menu(title());
  menu->addItem(QCoreApplication::translate("MorvaneToolSelect", "Selection Tool"), "setNormal:")->setTarget(this);
  menu->addItem(selectAllLayers_->title(), "setMultiLayer:")->setTarget(this);
  return menu;
}

void MorvaneToolSelect::switchTo(int mode, VQToolSelect* tool) {
  platform::UserDefaults::standard().setInteger(mode, kSelectMode);
  currentTool_ = tool;
  VQWindowControllerProtocol* w = windowController();
  if (w) editViewController_ = w->activeEditViewController();
  auto* observable = dynamic_cast<platform::KeyValueObservable*>(w);
  if (observable) observable->willChangeValueForKey(QStringLiteral("toolInstances"));
  if (w) {
    w->setToolEventDelegate(nullptr);
    w->setToolEventDelegate(this);
  }
  if (observable) observable->didChangeValueForKey(QStringLiteral("toolInstances"));
}

void MorvaneToolSelect::setNormal(const platform::ActionSender&) { switchTo(0, selectNormal_.get()); }
void MorvaneToolSelect::setMultiLayer(const platform::ActionSender&) { switchTo(1, selectAllLayers_.get()); }

void MorvaneToolSelect::selectNextSubTool(VQWindowControllerProtocol*) {
  if (platform::UserDefaults::standard().integerForKey(kSelectMode) == 0)
    setMultiLayer(this);
  else
    setNormal(this);
}

void MorvaneToolSelect::setWindowController(VQWindowControllerProtocol* w) {
  selectNormal_->setWindowController(w);
  selectAllLayers_->setWindowController(w);
  VQToolPlugin::setWindowController(w);
}

void MorvaneToolSelect::setEditViewController(VQGlyphViewControllerProtocol* c) {
  if (c == editViewController_) return;
  selectNormal_->setEditViewController(c);
  selectAllLayers_->setEditViewController(c);
  VQToolPlugin::setEditViewController(c);
}


bool MorvaneToolSelect::willSelectTempTool(platform::Object* t) { return currentTool_ ? currentTool_->willSelectTempTool(t) : false; }
void MorvaneToolSelect::willActivate() {
  if (currentTool_) currentTool_->willActivate();
}
void MorvaneToolSelect::willDeactivate() {
  if (currentTool_) currentTool_->willDeactivate();
}
void MorvaneToolSelect::modifierChanged(const platform::Event& e) {
  if (currentTool_) currentTool_->modifierChanged(e);
}
void MorvaneToolSelect::drawBackground() {
  if (currentTool_) currentTool_->drawBackground();
}
void MorvaneToolSelect::drawSelection() {
  if (currentTool_) currentTool_->drawSelection();
}
void MorvaneToolSelect::drawForeground() {
  if (currentTool_ && currentTool_->respondsToSelector("drawForeground")) currentTool_->drawForeground();
}
void MorvaneToolSelect::drawLayer(VQLayer* l, QPointF p, bool a, const QVariantMap& attrs) {
  if (currentTool_) currentTool_->drawLayer(l, p, a, attrs);
}
void MorvaneToolSelect::drawMetricsForLayer(VQLayer* l, QPointF p, bool a) {
  if (currentTool_) currentTool_->drawMetricsForLayer(l, p, a);
}
void MorvaneToolSelect::drawBackgroundForLayer(VQLayer* l, QPointF p, bool a) {
  if (currentTool_) currentTool_->drawBackgroundForLayer(l, p, a);
}
void MorvaneToolSelect::drawBackgroundForLayer(VQLayer* l) {
  if (currentTool_ && currentTool_->respondsToSelector("drawBackgroundForLayer:")) currentTool_->drawBackgroundForLayer(l);
}
void MorvaneToolSelect::drawForegroundForLayer(VQLayer* l) {
  if (currentTool_ && currentTool_->respondsToSelector("drawForegroundForLayer:")) currentTool_->drawForegroundForLayer(l);
}
QList<platform::ViewController*> MorvaneToolSelect::inspectorViewControllers() {
  return currentTool_ ? currentTool_->MorvaneToolEvent::inspectorViewControllers() : QList<platform::ViewController*>{};
}
platform::Menu* MorvaneToolSelect::defaultContextMenu() {
  return currentTool_ && currentTool_->respondsToSelector("defaultContextMenu") ? currentTool_->defaultContextMenu() : nullptr;
}

void MorvaneToolSelect::autohint(const QList<VQLayer*>& layers) {
  if (currentTool_ && currentTool_->respondsToSelector("autohint:")) currentTool_->autohint(layers);
}
void MorvaneToolSelect::autohintLayers(const QList<VQLayer*>& layers) {
  if (currentTool_ && currentTool_->respondsToSelector("autohintLayers:")) currentTool_->autohintLayers(layers);
}

bool MorvaneToolSelect::respondsToSelector(std::string_view s) const {
  if (s == "eventHandler" || s == "toolbarMenu" || s == "selectNextSubTool:" || s == "setNextResponder:" ||
      s == "drawLayer:atPoint:asActive:attributes:" || s == "defaultContextMenu")
    return true;
  if (s == "drawBackgroundForLayer:" || s == "drawForegroundForLayer:" || s == "drawBackgroundForLayer:atPoint:asActive:" ||
      s == "drawForeground" || s == "autohint:" || s == "autohintLayers:")
    return currentTool_ && currentTool_->respondsToSelector(s);
  return false;
}

MORVANE_REGISTER_CLASS(MorvaneToolSelect);
MORVANE_REGISTER_CLASS(MorvaneToolSelectAllLayers);
