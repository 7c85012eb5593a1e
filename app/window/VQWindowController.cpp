/*
 * Runs a document's window: it builds the window and tab bar, keeps the tabs on the document's
 * font, and passes keys and selection changes to the editing tools. Questions about layers and
 * masters go to the selected tab. graphicView_ is the canvas of the selected edit tab and null on
 * the font tab; eventTool_, drawTool_ and tempTool_ are bare pointers to tools that toolInstances_
 * owns. The constructor finishes with awakeFromNib and then windowDidLoad, and windowWillClose
 * undoes the links before tabs and tools are released. After that tabBar_ is null.
 */
#include "app/window/VQWindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/VQWindow.h"
#include "app/document/VQDisplayState.h"
#include "app/document/VQDocument.h"
#include "app/window/VQChromeViews.h"
#include "app/window/VQContentView.h"
#include "app/window/VQFontInfoWindowing.h"
#include "core/VQCallbackHandler.h"
#include "core/VQStringAdditions.h"
#include "core/model/VQFont.h"
#include "core/model/VQUndoManager.h"
#include "core/plugin/MorvaneReporter.h"
#include "core/plugin/VQToolPlugin.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {

// Shared by the whole program and created on first use. While it is empty, loadToolPlugins asks
// the application's menu delegate for the tool classes.
VQWindowController::ToolClassSource& toolClassSource() {
  static VQWindowController::ToolClassSource s;
  return s;
}

QString tr(const char* text) { return QCoreApplication::translate("VQWindowController", text); }

// Tools are held through interfaces that are not platform::Object themselves, so asking what they
// respond to, or whether an event tool and a draw tool are the same object, needs this cross cast.
platform::Object* asObject(MorvaneToolEvent* t) { return t ? dynamic_cast<platform::Object*>(t) : nullptr; }
platform::Object* asObject(MorvaneToolDraw* t) { return t ? dynamic_cast<platform::Object*>(t) : nullptr; }
VQToolPlugin* asPlugin(platform::Object* o) { return dynamic_cast<VQToolPlugin*>(o); }

// An event tool takes the canvas's mouse events: every tool on the tool base does; others say so.
bool isEventTool(platform::Object* o) {
  return o && dynamic_cast<MorvaneToolEvent*>(o) && (dynamic_cast<VQToolPlugin*>(o) || o->respondsToSelector("mouseUp:"));
}
// A draw tool draws layers; a tool built on the common base that declines the drawing message
// (the zoom tool) leaves the layers to the draw tool before it.
bool isDrawTool(platform::Object* o) {
  return o && dynamic_cast<MorvaneToolDraw*>(o) && o->respondsToSelector("drawLayer:atPoint:asActive:attributes:");
}

// The handler a tool installs as the canvas's delegate: its eventHandler when it has one.
platform::Object* delegateFor(platform::Object* tool) {
  // A null tool comes back as null, and a tool whose eventHandler is null serves as its own
  // handler.
  auto* e = dynamic_cast<MorvaneToolEvent*>(tool);
  if (e && tool->respondsToSelector("eventHandler"))
    if (MorvaneToolEvent* h = e->eventHandler()) return asObject(h);
  return tool;
}

void report(const platform::Exception& e);

// Posts on the default centre; an observer's exception is reported and the caller goes on.
void postGuarded(const char* name, void* object) {
  try {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object);
  } catch (...) {
    report(platform::Exception::fromCurrent());
  }
}

// Without an application object to show the exception, it goes to the log.
void report(const platform::Exception& e) {
  if (auto* app = VQApplication::sharedApplication()) app->reportException(e);
  else platform::log(QStringLiteral("Exception: %1 (%2)").arg(e.reason(), e.name()));
}

// Hands window events (activation, keys nobody took, modifier keys) to the controller.
class WindowEventFilter : public QObject {
 public:
  // The window is the parent, so the filter dies with it; keyDown handling below also compares
  // against this parent.
  WindowEventFilter(VQWindowController* c, QObject* parent) : QObject(parent), c_(c) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      // Qt has one activation event where the controller expects two calls, main first and then
      // key. Observers of VQDocumentActivateNotification therefore hear it from both and must bear
      // the repeat.
      case QEvent::WindowActivate:
        c_->windowDidBecomeMain();
        c_->windowDidBecomeKey();
        break;
      case QEvent::WindowDeactivate:
        c_->windowDidResignMain();
        break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Keys reach the window when no view took them; modifier keys always do.
        const platform::Event e = platform::Event::fromQt(event);
        // Returning false lets the modifier key travel on, so views and the controller both learn
        // of it.
        if (e.type() == platform::Event::Type::FlagsChanged) {
          c_->flagsChanged(e);
          return false;
        }
        if (watched == parent() && e.type() == platform::Event::Type::KeyDown) {
          c_->keyDown(e);
          // Accepting the event and returning true ends its journey: the controller has handled it
          // and the window must not do so again.
          event->accept();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  VQWindowController* c_;
};

}  // namespace

// Returned by reference so that the sound can be replaced; the change holds for all windows.
std::function<void()>& VQWindowController::beepHook() {
  static std::function<void()> h = [] { QApplication::beep(); };
  return h;
}

// Hands back the previous source so the caller can put it back later. A window asks the source
// while its tools are loaded, so windows already open keep the tools they have.
VQWindowController::ToolClassSource VQWindowController::setToolClassSource(ToolClassSource source) {
  ToolClassSource old = std::move(toolClassSource());
  toolClassSource() = std::move(source);
  return old;
}

// Must run before a document asks for its window, since it installs the factory that makes this
// class. The registered defaults are fallbacks that apply until the user sets a value.
void VQWindowController::initialize() {
  platform::UserDefaults::standard().registerDefaults(QVariantMap{
      {QStringLiteral("FindReplaceDialogCaseSensitiv"), true},
      {QStringLiteral("DefaultWritingDirection"), 0},
  });
  setDocumentWindowFactory([](VQDocument* d) -> std::unique_ptr<VQDocumentWindow> {
    return std::make_unique<VQWindowController>(d);
  });
}

// The order matters: the tab bar and content view must exist before awakeFromNib adds the font
// tab, and the window must be set before windowDidLoad selects a tool, because tool changes ask
// whether the window is active.
VQWindowController::VQWindowController(VQDocument* document) : document_(document) {
  auto* w = new VQWindow;
  // Closing hides the window without deleting it, so pointers to it stay valid until its owner
  // lets go.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // This row must stay the first item of the column, because showVersionNumberInTitleBar finds it
  // at index 0 to add its label.
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  tabBar_ = new VQTabBarControl;
  top->addWidget(tabBar_, 1);
  column->addLayout(top);
  contentView_ = new QWidget;
  contentView_->setObjectName(QStringLiteral("VQWindowContentView"));
  column->addWidget(contentView_, 1);
  tabBar_->setContentView(contentView_);
  w->setCentralWidget(central);
  w->resize(1000, 700);
  w->attachMainMenu();
  setWindow(w);
  installDocumentCloseGuard(document, w);
  windowEventFilter_ = new WindowEventFilter(this, w);
  w->installEventFilter(windowEventFilter_);
  if (document)
    QObject::connect(document, &platform::Document::editedChanged, w, [w](bool edited) { w->setWindowModified(edited); });
  // The pointer form of any_cast gives null for a sender that is not an event, so such a call is
  // ignored instead of throwing.
  setAction("flagsChanged:", [this](const platform::ActionSender& s) {
    if (auto* e = std::any_cast<platform::Event>(&s)) flagsChanged(*e);
  });
  setAction("keyDown:", [this](const platform::ActionSender& s) {
    if (auto* e = std::any_cast<platform::Event>(&s)) keyDown(*e);
  });
  setAction("newEditPage:", [this](const platform::ActionSender& s) { newEditPage(s); });
  // Filter menu items: the application runs the filter on this window's active tab.
  setAction("runFilter:", [](const platform::ActionSender& s) {
    if (auto* app = VQApplication::sharedApplication(); app && app->menuDelegate()) app->menuDelegate()->executeFilter(s);
  });
  installCommandActions();
  setAction("closeEditPage:", [this](const platform::ActionSender& s) { closeEditPage(s); });
  setAction("reopenLastClosedTab:", [this](const platform::ActionSender& s) { reopenLastClosedTab(s); });
  setAction("showPreviousTab:", [this](const platform::ActionSender& s) { showPreviousTab(s); });
  setAction("showNextTab:", [this](const platform::ActionSender& s) { showNextTab(s); });
  setAction("previousMaster:", [this](const platform::ActionSender& s) { previousMaster(s); });
  setAction("nextMaster:", [this](const platform::ActionSender& s) { nextMaster(s); });
  setAction("previousLayer:", [this](const platform::ActionSender& s) { previousLayer(s); });
  setAction("nextLayer:", [this](const platform::ActionSender& s) { nextLayer(s); });
  setAction("showFontInfoWindow:", [this](const platform::ActionSender& s) { showFontInfoWindow(s); });
  // The font tab has to be there first: windowDidLoad gives it the font and sets up the bar that
  // shows it.
  awakeFromNib();
  windowDidLoad();
}

VQWindowController::~VQWindowController() {
  // The window is deleted later than its controller: events that still reach it (a modifier key
  // released after Close) must not find the controller's filter.
  delete windowEventFilter_.data();
  // A null tabBar_ shows that windowWillClose has finished, so it is not run a second time. It
  // must come before the tools are released, since it clears the bare pointers to them.
  if (!closing_ || tabBar_) windowWillClose();
  toolInstances_.clear();
  VQDocumentWindow::close();
}

void VQWindowController::awakeFromNib() {
  // The font tab is always tab 0.
  fontTab_ = makeFontViewController();
  // The window controller is linked before loadView, and the font follows in windowDidLoad.
  fontTab_->setWindowController(this);
  fontTab_->setTitle(tr("Font"));
  fontTab_->loadView();
  tabBar_->addTabItem(fontTab_);
  // The bar has no delegate yet, so this first selection does not run tabBar_didSelectTabItem.
  tabBar_->selectTabItem(fontTab_.get());
  defaultsObserver_ = 1;
  platform::UserDefaults::standard().observe(QStringLiteral("VQShowVersionNumberInTitleBar"), tabBar_,
                                               [this](const QString&) { showVersionNumberInTitleBar(); });
  // The observer reports later changes, so the present value is applied here by hand.
  showVersionNumberInTitleBar();
}

// The font's interface updates are held back while tools and tabs are set up, and let through
// again in the last step. A new early return between the two would leave them off.
void VQWindowController::windowDidLoad() {
  VQFont* font = documentFont();
  if (font) font->stopUpdateInterface();
  setupPlugins();
  setupTabBar();
  // The first tool that draws layers.
  selectedToolIndex_ = NotFound;
  // selectedToolIndex_ was just set to NotFound because setSelectedToolIndex ignores the index it
  // already has; index 0 would otherwise have no effect if it were the current one.
  for (std::size_t i = 0; i < toolInstances_.size(); ++i)
    if (isDrawTool(toolInstances_[i].get())) {
      setSelectedToolIndex(i);
      break;
    }
  fontTab_->setRepresentedObject(document_ ? document_->sharedFont() : nullptr);
  // The font tab already has this font, so what is left here is the window title.
  fontDidChange();
  closing_ = false;
  loaded_ = true;
  if (font) font->enableFutureUpdates();
}

void VQWindowController::setupPlugins() { loadToolPlugins(); }

void VQWindowController::setupTabBar() {
  tabBar_->setCanCloseOnlyTab(false);
  tabBar_->setSizeCellsToFit(false);
  tabBar_->setUseFullWidth(true);
  tabBar_->setDrawTopDivider(false);
  tabBar_->setStyleName(QStringLiteral("Yosemite"));
  tabBar_->setHideForSingleTab(true);
  // From here on the bar's selecting and closing of tabs comes through the tabBar_ methods of this
  // class.
  tabBar_->setDelegate(this);
  tabBar_->setCellMaxWidth(220);
  tabBar_->setNeedsDisplay();
}

// Display state.

QStringList VQWindowController::displayStrings() const {
  // After closing there is no bar, and the answer is an empty list rather than a failure.
  QStringList out;
  if (!tabBar_) return out;
  for (platform::ViewController* item : tabBar_->tabItems())
    if (auto* edit = dynamic_cast<VQEditViewControllerBase*>(item))
      if (VQGlyphEditViewBase* canvas = edit->graphicView()) {
        const QString s = canvas->displayStringSave(true);
        // A null string means the canvas has nothing to save; an empty string that is not null is
        // kept.
        if (!s.isNull()) out << s;
      }
  return out;
}

void VQWindowController::restoreDisplayStrings(const QVariantList& strings) {
  // Updates are held back while tabs are added one by one. addTabWithString selects what it adds,
  // so the last string used decides which tab is in front, and a string already shown in a tab in
  // the background selects that tab instead.
  tabBar_->setDisableUpdates(true);
  for (const QVariant& v : strings) {
    // The type is checked first because converting an unsuitable value would silently give an
    // empty string. The number 42 opens a tab with the text 42; empty strings open none.
    const int type = v.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
      if (!v.toString().isEmpty()) addTabWithString(v.toString());
    } else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
               type == QMetaType::ULongLong || type == QMetaType::Double || type == QMetaType::Bool) {
      // Numbers stand for their text; anything else a damaged file may hold is skipped.
      addTabWithString(v.toString());
    }
  }
  tabBar_->setDisableUpdates(false);
}

// Each tab writes into an archive of its own, stored as bytes, so keys such as masterIndex can
// repeat from tab to tab without a clash. The list of edit tabs is left out when there are none,
// and decoding then leaves the open tabs as they are.
void VQWindowController::window_willEncodeRestorableState(platform::Window*, platform::KeyedArchiver& coder) {
  if (!tabBar_) return;
  QVariantList editViews;
  for (platform::ViewController* item : tabBar_->tabItems())
    if (auto* edit = dynamic_cast<VQEditViewControllerBase*>(item)) {
      platform::KeyedArchiver sub;
      edit->encodeRestorableStateWithCoder(sub);
      sub.finishEncoding();
      editViews << sub.encodedData();
    }
  if (!editViews.isEmpty()) coder.encodeObject(QVariant(editViews), QStringLiteral("VQEditViews"));
  platform::KeyedArchiver fontView;
  fontTab_->encodeRestorableStateWithCoder(fontView);
  fontView.finishEncoding();
  coder.encodeObject(QVariant(fontView.encodedData()), QStringLiteral("VQFontView"));
  const std::size_t selected = tabBar_->selectionIndex();
  // No selection is stored as 0, the font tab.
  coder.encodeInt(selected == VQTabBarControl::NotFound ? 0 : qint64(selected), QStringLiteral("VQSelectedTab"));
  coder.encodeBool(showSidebar_, QStringLiteral("ShowSidebar"));
  if (fontTab_->listViewMode() != 0)
    coder.encodeInt(fontTab_->listViewMode(), QStringLiteral("VQFontViewViewModeTabviewIndex"));
}

void VQWindowController::window_didDecodeRestorableState(platform::Window*, platform::KeyedUnarchiver& coder) {
  const QVariant fontView = coder.decodeObjectForKey(QStringLiteral("VQFontView"));
  if (fontView.metaType().id() == QMetaType::QByteArray && !fontView.toByteArray().isEmpty())
    if (auto sub = VQDisplayState::open(fontView.toByteArray())) fontTab_->restoreStateWithCoder(*sub);
  if (coder.containsValueForKey(QStringLiteral("VQEditViews"))) {
    const QVariantList views = coder.decodeObjectForKey(QStringLiteral("VQEditViews")).toList();
    // Present edit tabs make way only if the archive brings others. They are taken from the end
    // down to the font tab, which stays at index 0.
    if (!views.isEmpty())
      while (tabBar_->countOfTabItems() > 1) tabBar_->removeTabItem(tabBar_->tabItemAtIndex(tabBar_->countOfTabItems() - 1));
    tabBar_->setDisableUpdates(true);
    for (const QVariant& v : views) {
      const QByteArray data = v.toByteArray();
      if (data.isEmpty()) continue;
      // Each tab's archive is outside input too: one that does not open restores no tab.
      auto sub = VQDisplayState::open(data);
      if (!sub) continue;
      auto tab = makeEditTab();
      tabBar_->addTabItem(tab);
      // The tab gets the size of the content area before its state is restored.
      if (contentView_) tab->setFrameSize_previewHeight_previewVisible(QSizeF(contentView_->size()), -1, false);
      tab->restoreStateWithCoder(*sub);
    }
    tabBar_->setDisableUpdates(false);
    // A stored index past the tabs (or below 0) selects the font tab.
    const qint64 selected = coder.decodeIntForKey(QStringLiteral("VQSelectedTab"));
    // The index refers to the full row of tabs, so it is read after all have been added. With
    // three tabs a stored 2 selects the last one, and 3 or -1 selects the font tab.
    const std::size_t index = (selected < 0 || std::size_t(selected) >= tabBar_->countOfTabItems()) ? 0 : std::size_t(selected);
    tabBar_->selectTabItemAtIndex(index);
    // Writes the tab's own master back to it; the value stays the same, but observers of
    // masterIndex are told to read it again.
    if (auto* tab = dynamic_cast<VQTabViewController*>(tabBar_->selectedTabItem())) setMasterIndex(tab->masterIndex());
  }
  showSidebar_ = coder.decodeBoolForKey(QStringLiteral("ShowSidebar"));
  const qint64 mode = coder.decodeIntForKey(QStringLiteral("VQFontViewViewModeTabviewIndex"));
  // Other stored modes are ignored and leave the font tab as it is.
  if (mode == 1) fontTab_->setListViewMode(1);
}

int VQWindowController::countOfTabItems() const { return tabBar_ ? int(tabBar_->countOfTabItems()) : 0; }

// Layers and masters.

namespace {
VQGlyphViewControllerProtocol* protocolOf(platform::ViewController* item) {
  return dynamic_cast<VQGlyphViewControllerProtocol*>(item);
}
}  // namespace

// Null once the window has closed, so callers must test the result.
platform::ViewController* VQWindowController::activeViewController() const {
  return tabBar_ ? tabBar_->selectedTabItem() : nullptr;
}

// This query and those down to masterIndex() are answered by the selected tab alone. Without a tab
// that speaks the protocol they give an empty list, null or 0.
QList<VQLayer*> VQWindowController::allLayers() const {
  auto* p = protocolOf(activeViewController());
  return p ? p->allLayers() : QList<VQLayer*>{};
}

QList<VQLayer*> VQWindowController::selectedLayers() const {
  auto* p = protocolOf(activeViewController());
  return p ? p->selectedLayers() : QList<VQLayer*>{};
}

VQLayer* VQWindowController::activeLayer() const {
  auto* p = protocolOf(activeViewController());
  return p ? p->activeLayer() : nullptr;
}

quint64 VQWindowController::masterIndex() const {
  auto* p = protocolOf(activeViewController());
  return p ? p->masterIndex() : 0;
}

// The index is passed on unchecked; the tab decides what to do with one that is too large. An
// exception is caught between the two change messages, so willChange is still followed by
// didChange, and the reason is shown to the user as the error's recovery suggestion.
void VQWindowController::setMasterIndex(quint64 index) {
  auto* p = protocolOf(activeViewController());
  if (!p) return;
  willChangeValueForKey(QStringLiteral("masterIndex"));
  try {
    p->setMasterIndex(index);
  } catch (...) {
    const platform::Exception e = platform::Exception::fromCurrent();
    platform::Error error(QStringLiteral("VQMorvaneDomain"), 0,
                          {{QString::fromLatin1(platform::kLocalizedDescriptionKey),
                            tr("Something went wrong, please send the content of this error message to the developer")}});
    error.setLocalizedRecoverySuggestion(e.reason());
    if (document_) document_->presentError(error);
  }
  didChangeValueForKey(QStringLiteral("masterIndex"));
}

void VQWindowController::previousMaster(const platform::ActionSender&) {
  quint64 i = masterIndex();
  // At the first master the count takes the place of the index, so the step back wraps: with three
  // masters 0 becomes 3 and master 2 is set. Without masters nothing happens.
  if (i == 0) i = documentFont() ? documentFont()->countOfFontMasters() : 0;
  if (i > 0) setMasterIndex(i - 1);
}

void VQWindowController::nextMaster(const platform::ActionSender&) {
  // With three masters, going on from 2 sets 3, which the tab reads back as 0.
  const quint64 count = documentFont() ? documentFont()->countOfFontMasters() : 0;
  const quint64 i = masterIndex();
  // One past the last is taken as master 0 by both kinds of tab.
  if (i < count) setMasterIndex(i + 1);
}

void VQWindowController::previousLayer(const platform::ActionSender&) { moveLayer(-1); }
void VQWindowController::nextLayer(const platform::ActionSender&) { moveLayer(1); }

// Walks the sorted layers of the active vezozu from the active layer and pins the selected text to
// the layer found. The step is 1 or -1. Without an active layer, as on a font tab that has none,
// it beeps.
void VQWindowController::moveLayer(int step) {
  VQLayer* active = activeLayer();
  if (!active || !active->parent()) {
    beepHook()();
    return;
  }
  const std::vector<VQLayer*> list = active->parent()->sortedLayers();
  const qint64 count = qint64(list.size());
  if (count == 0) return;
  // The start wraps at both ends: with four layers a step forward from 3 gives 4 and then 0, and a
  // step back from 0 gives -1 and then 3.
  qint64 i = qint64(std::find(list.begin(), list.end(), active) - list.begin()) + step;
  if (i >= count) i = 0;
  if (i < 0) i = count - 1;
  VQLayer* candidate = nullptr;
  for (;;) {
    candidate = list[std::size_t(i)];
    if (candidate->isSpecialLayer()) break;
    // i moves on before the tests, so it is already the next position while candidate is still the
    // layer just looked at.
    i += step;
    if (i <= 0 || candidate->isMasterLayer()) break;
    if (i >= count) break;
  }
  // A forward walk that ends on an ordinary layer goes to the first one. From the first of a
  // master and one ordinary layer, the walk ends on the ordinary one, turns to the master again,
  // and nothing changes because that is the active layer.
  if (step == 1 && !candidate->isSpecialLayer() && !candidate->isMasterLayer()) candidate = list[0];
  if (candidate == active || !graphicView_) return;
  auto [loc, len] = graphicView_->selectedRange();
  // A caret counts as the one character after it. At the end of three characters, 3 + 1 is more
  // than the text length, so nothing is pinned.
  if (len == 0) len = 1;
  if (loc + len <= graphicView_->textLength()) graphicView_->setLayerIdForRange(candidate->layerId(), loc, len);
}

VQUndoManager* VQWindowController::activeMasterUndoManager() const {
  auto* edit = dynamic_cast<VQEditViewControllerBase*>(activeViewController());
  return edit ? edit->activeMasterUndoManager() : nullptr;
}

// With an active layer, the master's undo manager is used only when it has something to undo;
// otherwise undo belongs to the vezozu. Without an active layer it belongs to the document.
VQUndoManager* VQWindowController::windowWillReturnUndoManager() const {
  if (VQLayer* layer = activeLayer()) {
    VQUndoManager* m = activeMasterUndoManager();
    if (m && m->canUndo()) return m;
    return layer->parent() ? layer->parent()->undoManager() : m;
  }
  return document_ ? document_->undoManager() : nullptr;
}

// The tab is asked first, and the event tool's handler only if the tab does not answer the message
// at all; a tab that answers no is final.
bool VQWindowController::canShowInfoForSelection() const {
  auto* p = protocolOf(activeViewController());
  if (p && dynamic_cast<platform::Object*>(p)->respondsToSelector("canShowInfoForSelection")) return p->canShowInfoForSelection();
  platform::Object* tool = asObject(eventTool_);
  if (!tool) return false;
  platform::Object* handler = delegateFor(tool);
  if (auto* e = dynamic_cast<MorvaneToolEvent*>(handler); e && handler->respondsToSelector("canShowInfoForSelection"))
    return e->canShowInfoForSelection();
  return false;
}

QString VQWindowController::windowTitleForDocumentDisplayName(const QString& displayName) const {
  VQFont* f = documentFont();
  return QStringLiteral("%1 - %2").arg(displayName, f ? f->familyName() : QString());
}

VQFont* VQWindowController::documentFont() const { return document_ ? document_->font() : nullptr; }

VQFontInfoWindowing::~VQFontInfoWindowing() = default;

VQFontInfoWindowing* VQWindowController::fontInfoWindowController() {
  // Made on first use. While the window closes none is made, so a late request cannot open a new
  // Font Info window. A failed attempt leaves fontInfo_ empty, and the next call tries again.
  if (!fontInfo_ && !closing_) {
    auto made = platform::ClassRegistry::shared().createAs<VQFontInfoWindowing>(QStringLiteral("VQFontInfoWindowController"));
    if (!made) {
      platform::log(QStringLiteral("The Font Info window is not available."));
      return nullptr;
    }
    setFontInfoWindowController(std::move(made));
  }
  return fontInfo_.get();
}

// The old controller may be held elsewhere too, so it is closed and cut off from the font, this
// window and the responder chain before it is let go. The new one then gets the same links, and
// commands it does not handle come on to this controller. Null just removes the old one.
void VQWindowController::setFontInfoWindowController(std::shared_ptr<VQFontInfoWindowing> controller) {
  if (fontInfo_ == controller) return;
  if (fontInfo_) {
    fontInfo_->closeWindow();
    fontInfo_->setFont(nullptr);
    fontInfo_->setMainController(nullptr);
    fontInfo_->responder()->setNextResponder(nullptr);
  }
  fontInfo_ = std::move(controller);
  if (!fontInfo_) return;
  fontInfo_->setFont(documentFont());
  fontInfo_->setMainController(this);
  fontInfo_->responder()->setNextResponder(this);
}

void VQWindowController::showFontInfoWindowWithTabSelected(int tab) {
  // A negative tab would turn into a huge unsigned index, so it becomes 0.
  showFontInfoWindowWithTabSelected(quint64(std::max(tab, 0)));
}

void VQWindowController::showFontInfoWindowWithTabSelected(quint64 tabIndex) {
  VQFontInfoWindowing* info = fontInfoWindowController();
  if (!info) return;
  info->showWindow();
  info->selectTab(tabIndex);
}

void VQWindowController::showFontInfoWindow(const platform::ActionSender&) {
  if (VQFontInfoWindowing* info = fontInfoWindowController()) info->showWindow();
}

// The [*] in the title is the place where Qt shows its mark for unsaved changes, switched by
// setWindowModified. Tabs that already have the font are passed over, since setting it again could
// make them rebuild their contents.
void VQWindowController::fontDidChange() {
  if (platform::Window* w = window())
    w->setWindowTitle(windowTitleForDocumentDisplayName(document_ ? document_->displayName() : QString()) + QStringLiteral("[*]"));
  if (!tabBar_ || !document_) return;
  std::shared_ptr<VQFont> font = document_->sharedFont();
  for (platform::ViewController* item : tabBar_->tabItems())
    if (auto* tab = dynamic_cast<VQTabViewController*>(item); tab && tab->representedObject() != font)
      tab->setRepresentedObject(font);
}

void VQWindowController::showWindow() { VQDocumentWindow::showWindow(); }

void VQWindowController::close() {
  // The links are taken down before the base class closes the window, and closing_ keeps this from
  // happening twice.
  if (!closing_) windowWillClose();
  VQDocumentWindow::close();
}

bool VQWindowController::windowShouldClose(platform::Window*) {
  // A close command with an edit tab selected closes that tab first.
  if (tabBar_ && tabBar_->countOfTabItems() >= 2 && tabBar_->selectedTabItem() != fontTab_.get()) {
    tabBar_->closeTabItem(tabBar_->selectedTabItem());
    return false;
  }
  return true;
}

// The bar loses its delegate first, so that tearing down the tabs does not call back into this
// class. Tabs give up the font from last to first, the font tab at the end. The close notification
// goes out while the bar and the Font Info controller are still there; clearing tabBar_ comes last
// and marks the work as done.
void VQWindowController::windowWillClose() {
  if (closing_ && !tabBar_) return;
  closing_ = true;
  if (tabBar_) {
    tabBar_->setDelegate(nullptr);
    const auto items = tabBar_->tabItems();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (auto* tab = dynamic_cast<VQTabViewController*>(*it)) tab->setRepresentedObject(nullptr);
  }
  // Passing null just forgets the tools; they get no willDeactivate from here.
  setToolEventDelegate(nullptr);
  setToolDrawDelegate(nullptr);
  for (const auto& t : toolInstances_) {
    // Guarded one by one, so a tool that throws while letting go does not keep the others linked
    // to a window that is going away.
    try {
      if (VQToolPlugin* p = asPlugin(t.get())) {
        p->setWindowController(nullptr);
        p->setEditViewController(nullptr);
      }
    } catch (...) {
      report(platform::Exception::fromCurrent());
    }
  }
  // Cleared directly, because setToolTempSelection would activate the event tool again and make it
  // the canvas's delegate.
  tempTool_ = nullptr;
  graphicView_ = nullptr;
  postGuarded("VQDocumentCloseNotification", this);
  setFontInfoWindowController(nullptr);
  tabBar_ = nullptr;
}

void VQWindowController::windowDidBecomeMain() {
  // A modifier key let go while another window was active may have gone unnoticed here, so a
  // temporary tool does not survive the change of window.
  setToolTempSelection(nullptr);
  postGuarded("VQDocumentActivateNotification", this);
  if (eventTool_) eventTool_->willActivate();
}

void VQWindowController::windowDidBecomeKey() {
  setToolTempSelection(nullptr);
  postGuarded("VQDocumentActivateNotification", this);
}

void VQWindowController::windowDidResignMain() {
  postGuarded("VQDocumentDeactivateNotification", this);
  if (eventTool_) eventTool_->willDeactivate();
}

// Tabs.

VQEditViewControllerBase* VQWindowController::activeEditTab() const {
  return dynamic_cast<VQEditViewControllerBase*>(activeViewController());
}

VQGlyphViewControllerProtocol* VQWindowController::activeEditViewController() const { return activeEditTab(); }

// The tab is not in the bar yet, and the returned pointer may be its only owner, so the caller has
// to add it. loadView runs here so that graphicView() can be used at once.
std::shared_ptr<VQEditViewControllerBase> VQWindowController::makeEditTab() {
  auto tab = makeEditViewController();
  tab->setWindowController(this);
  tab->loadView();
  tab->setTitle(tr("Vezozu"));
  tab->setRepresentedObject(document_ ? document_->sharedFont() : nullptr);
  return tab;
}

void VQWindowController::scheduleInitialZoom(VQEditViewControllerBase* tab) {
  std::weak_ptr<platform::ViewController> weak;
  for (platform::ViewController* item : tabBar_->tabItems())
    if (item == tab) {
      QPointer<VQTabBarControl> bar = tabBar_;
      // The zoom waits for the next turn of the event loop. The tab or the bar may be gone by
      // then, so the bar is checked and asked for the tab before the tab is used.
      QTimer::singleShot(0, tabBar_, [bar, tab] {
        if (bar && bar->indexOfTabItem(tab) != VQTabBarControl::NotFound) tab->initialZoom();
      });
    }
}

namespace {
qint8 defaultWritingDirection() {
  return qint8(platform::UserDefaults::standard().integerForKey(QStringLiteral("DefaultWritingDirection")));
}
}  // namespace

// Builds the text from the characters of the layers' vezozu and pins each character to its layer,
// so the tab shows exactly these layers whatever its master. Layers without a vezozu are skipped.
void VQWindowController::addTabWithLayers(const QList<VQLayer*>& layers) {
  auto tab = makeEditTab();
  tabBar_->addTabItem(tab);
  tab->setWritingDirection(defaultWritingDirection());
  // Must come before the new tab is selected: masterIndex() reads the selected tab, which is still
  // the one the user came from.
  tab->setMasterIndex(masterIndex());
  QString text;
  QStringList ids;
  VQFont* font = documentFont();
  for (VQLayer* layer : layers) {
    if (!layer || !layer->parent() || !font) continue;
    const QString c = VQStringAdditions::stringWithChar(char32_t(font->characterForGlyph(layer->parent())));
    text += c;
    // The canvas expects one id per UTF-16 unit. A character beyond U+FFFF takes two units, so its
    // layer id is added twice; otherwise the ids after it would be one place off.
    for (qsizetype i = 0; i < c.size(); ++i) ids << layer->layerId();
  }
  if (VQGlyphEditViewBase* canvas = tab->graphicView()) {
    canvas->setTextWithLayerIds(text, ids);
    canvas->setSelectedRange(0, 0);
  }
  // The text is in place before the tab is selected, because the selection hands the canvas to the
  // tools and makes it reflow.
  tabBar_->selectTabItem(tab.get());
  scheduleInitialZoom(tab.get());
}

// If another tab already shows the same text, that tab is selected and returned. The selected tab
// is left out of the search, so asking for its own text opens a second tab with it.
VQGlyphViewControllerProtocol* VQWindowController::addTabWithString(const QString& s) {
  for (platform::ViewController* item : tabBar_->tabItems()) {
    if (item == tabBar_->selectedTabItem()) continue;
    auto* edit = dynamic_cast<VQEditViewControllerBase*>(item);
    if (edit && edit->graphicView() && edit->graphicView()->displayStringSave(false) == s) {
      tabBar_->selectTabItem(edit);
      return edit;
    }
  }
  auto tab = makeEditTab();
  tabBar_->addTabItem(tab);
  auto& defaults = platform::UserDefaults::standard();
  if (contentView_)
    tab->setFrameSize_previewHeight_previewVisible(QSizeF(contentView_->size()),
                                                   defaults.doubleForKey(QStringLiteral("VQPreviewHeight")),
                                                   defaults.boolForKey(QStringLiteral("VQPreviewVisible")));
  tab->setWritingDirection(defaultWritingDirection());
  tab->setMasterIndex(masterIndex());
  if (VQGlyphEditViewBase* canvas = tab->graphicView()) {
    canvas->setDisplayString(s);
    canvas->setSelectedRange(0, 0);
  }
  tabBar_->selectTabItem(tab.get());
  scheduleInitialZoom(tab.get());
  // An empty tab is there to be typed in, so the text tool is chosen. If it is not loaded, the
  // selected tool stays.
  if (s.isEmpty()) setToolForClass(QStringLiteral("MorvaneToolText"));
  return tab.get();
}

void VQWindowController::newEditPage(const platform::ActionSender&) {
  QString s;
  bool nameLast = false;
  VQFont* font = documentFont();
  for (VQLayer* layer : selectedLayers()) {
    if (!layer || !layer->parent() || !font) continue;
    const char32_t c = char32_t(font->characterForGlyph(layer->parent()));
    // A slash begins a vezozu name in the edit text, so slash and backslash are written by name. A
    // space ends the name if an ordinary character follows: a vezozu named slash and then an a
    // give /slash a, while two names in a row need no space.
    if (c == U'\\' || c == U'/') {
      s += QStringLiteral("/") + layer->parent()->name();
      nameLast = true;
    } else {
      if (nameLast) s += QLatin1Char(' ');
      s += VQStringAdditions::stringWithChar(c);
      nameLast = false;
    }
  }
  if (auto* app = VQApplication::sharedApplication()) app->setSpaceDown(false);
  addTabWithString(s);
}

void VQWindowController::showTabAtIndex(qint64 index) {
  if (platform::ViewController* vc = viewControllerAtIndex(index)) {
    tabBar_->selectTabItem(vc);
    tabBar_->update();
  }
}

void VQWindowController::showPreviousTab(const platform::ActionSender&) {
  showTabAtIndex(qint64(tabBar_->selectionIndex()) - 1);
}

void VQWindowController::showNextTab(const platform::ActionSender&) {
  showTabAtIndex(qint64(tabBar_->selectionIndex()) + 1);
}

// Negative positions count from the end, and what is still out of range goes to the first tab.
// With three tabs -1 gives 2, while 3 and -4 give 0. This is what makes the previous and next
// commands run in a circle.
platform::ViewController* VQWindowController::viewControllerAtIndex(qint64 index) const {
  const qint64 n = qint64(tabBar_->countOfTabItems());
  if (index < 0) index += n;
  if (index < 0 || index >= n) index = 0;
  return tabBar_->tabItemAtIndex(std::size_t(index));
}

void VQWindowController::closeEditPage(const platform::ActionSender&) {
  if (tabBar_->countOfTabItems() >= 2 && tabBar_->selectedTabItem() != fontTab_.get())
    tabBar_->closeTabItem(tabBar_->selectedTabItem());
}

void VQWindowController::closeTabItem(platform::ViewController* item) { tabBar_->closeTabItem(item); }

void VQWindowController::reopenLastClosedTab(const platform::ActionSender&) {
  // The index is the largest possible number after a reopening, so a second call stops here. An
  // index equal to the number of tabs is fine and puts the tab at the end.
  if (lastClosedTab_.isEmpty() || lastClosedTabIndex_ > tabBar_->countOfTabItems()) return;
  auto sub = VQDisplayState::open(lastClosedTab_);
  if (!sub) return;
  auto tab = makeEditTab();
  tab->restoreStateWithCoder(*sub);
  // The stored state is cleared before the tab goes into the bar, so a closed tab can be reopened
  // once. A single closed tab is remembered, the latest.
  const std::size_t index = lastClosedTabIndex_;
  lastClosedTab_.clear();
  lastClosedTabIndex_ = std::size_t(-1);
  tabBar_->insertTabItem(tab, index);
  tabBar_->selectTabItem(tab.get());
}

bool VQWindowController::tabBar_disableTabCloseForTabItem(VQTabBarControl*, platform::ViewController* item) {
  return item == fontTab_.get();
}

// Another bar's tabs are none of this window's business and may close. The font tab of this bar
// may close only with the window.
bool VQWindowController::tabBar_shouldCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) {
  if (!isThisBar(bar)) return true;
  return item != fontTab_.get() || closing_;
}

void VQWindowController::tabBar_willUnselectTabItem(VQTabBarControl* bar, platform::ViewController* item) {
  if (!isThisBar(bar)) return;
  if (auto* tab = dynamic_cast<VQTabViewController*>(item)) tab->didUnselect();
}

// Moves the tools from the tab before to this one. The canvas is set first, because the tool
// methods that follow find their edit controller through it; the master and the reflow come after
// the tools are ready. On the font tab there is no canvas, and the tools and reporters are put to
// rest.
void VQWindowController::tabBar_didSelectTabItem(VQTabBarControl* bar, platform::ViewController* item) {
  if (!item || !isThisBar(bar)) return;
  if (auto* edit = dynamic_cast<VQEditViewControllerBase*>(item)) {
    setGraphicView(edit->graphicView());
    if (window() && graphicView_) window()->makeFirstResponder(graphicView_);
    if (VQToolPlugin* p = asPlugin(asObject(eventTool_))) p->setEditViewController(edit);
    if (VQToolPlugin* p = asPlugin(asObject(drawTool_))) p->setEditViewController(edit);
    // Held keys may call for a temporary tool on this canvas, so this is settled before
    // toolEventDelegate() is asked which tool to activate.
    checkTempTool();
    if (MorvaneToolEvent* t = toolEventDelegate()) {
      if (VQToolPlugin* p = asPlugin(asObject(t))) p->setEditViewController(edit);
      t->willActivate();
    }
    for (const auto& r : VQCallbackHandler::activeReporters())
      if (auto* rep = dynamic_cast<MorvaneReporter*>(r.get()); rep && r->respondsToSelector("willActivate")) rep->willActivate();
    setMasterIndex(edit->masterIndex());
    if (graphicView_) graphicView_->reflow();
  } else {
    setGraphicView(nullptr);
    if (eventTool_) eventTool_->willDeactivate();
    for (const auto& r : VQCallbackHandler::activeReporters())
      if (auto* rep = dynamic_cast<MorvaneReporter*>(r.get()); rep && r->respondsToSelector("willDeactivate")) rep->willDeactivate();
    // Nothing is set here, but masterIndex() now reads from another tab, so observers have to
    // fetch it again.
    willChangeValueForKey(QStringLiteral("masterIndex"));
    didChangeValueForKey(QStringLiteral("masterIndex"));
    if (auto* tab = dynamic_cast<VQTabViewController*>(item))
      if (QWidget* v = tab->contentView()) v->setFocus(Qt::OtherFocusReason);
  }
  if (auto* p = protocolOf(item)) p->didGetSelected();
  try {
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQUpdateInterface"), documentFont());
  } catch (...) {
    const platform::Exception e = platform::Exception::fromCurrent();
    // An observer's exception is reported from the event loop, after the selection is complete. It
    // is captured by value because the local one is gone by then.
    QTimer::singleShot(0, [e] {
      if (auto* app = VQApplication::sharedApplication()) app->reportPythonException(e);
    });
  }
}

void VQWindowController::tabBar_willCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) {
  auto* tab = dynamic_cast<VQTabViewController*>(item);
  if (isThisBar(bar) && tab) {
    // The state and the position are taken while the tab still has its font and its place in the
    // bar. An empty archive leaves the tab remembered before.
    platform::KeyedArchiver coder;
    tab->encodeRestorableStateWithCoder(coder);
    coder.finishEncoding();
    const QByteArray data = coder.encodedData();
    if (!data.isEmpty()) {
      lastClosedTab_ = data;
      lastClosedTabIndex_ = bar->indexOfTabItem(item);
    }
  }
  if (tab) tab->setRepresentedObject(nullptr);
  if (auto* content = dynamic_cast<VQContentView*>(item ? item->view() : nullptr)) {
    // The content view links the controller without retaining it, so the link must be cut before
    // the tab can go.
    content->setViewController(nullptr);
    // Only the tab the tools work on takes them away; a background tab leaves them on the selected one.
    if (!bar || item == bar->selectedTabItem()) {
      if (VQToolPlugin* p = asPlugin(asObject(eventTool_))) p->setEditViewController(nullptr);
      if (VQToolPlugin* p = asPlugin(asObject(drawTool_))) p->setEditViewController(nullptr);
    }
  }
}

void VQWindowController::tabBar_didCloseTabItem(VQTabBarControl*, platform::ViewController* item) {
  if (auto* edit = dynamic_cast<VQEditViewControllerBase*>(item)) {
    // graphicView_ would otherwise point into the closed tab. If another tab's canvas has already
    // taken its place, it is left alone.
    if (edit->graphicView() && edit->graphicView() == graphicView_) setGraphicView(nullptr);
    edit->setRepresentedObject(nullptr);
  }
}

// Canvas.

void VQWindowController::setGraphicView(VQGlyphEditViewBase* view) {
  // The old canvas gives up the tool before the new one takes it. A tool has one next responder,
  // which clearing the old delegate resets, so doing this last would cut the new chain. The event
  // tool is installed here; a temporary one is put on top by checkTempTool.
  if (view == graphicView_) return;
  if (graphicView_) graphicView_->setDelegate(nullptr);
  graphicView_ = view;
  if (view && eventTool_) view->setDelegate(delegateFor(asObject(eventTool_)));
}

// Tools.

void VQWindowController::loadToolPlugins() {
  std::vector<platform::ClassInfo> classes;
  // A source set through setToolClassSource takes the place of the application's classes, not just
  // adds to them.
  if (toolClassSource()) classes = toolClassSource()();
  else if (auto* app = VQApplication::sharedApplication(); app && app->menuDelegate())
    classes = app->menuDelegate()->toolClasses();
  struct Entry {
    std::shared_ptr<platform::Object> tool;
    quint64 group;
  };
  std::vector<Entry> loaded;
  for (const platform::ClassInfo& info : classes) {
    // Each class has its own guard, so one that fails is logged and reported and the rest are
    // still loaded.
    try {
      std::shared_ptr<platform::Object> tool = info.factory ? info.factory() : nullptr;
      if (!tool) {
        platform::log(QStringLiteral("Error instantiating plugin: %1").arg(info.name));
        continue;
      }
      // toolForClass finds tools by class name, so a tool that brings none gets the one it was
      // registered under.
      if (tool->className().isEmpty()) tool->setClassName(info.name);
      // The sort key is asked once, here: a tool that throws for it is left out like one whose
      // init fails.
      auto* e = dynamic_cast<MorvaneToolEvent*>(tool.get());
      loaded.push_back({tool, e ? e->groupID() : 0});
    } catch (...) {
      const platform::Exception ex = platform::Exception::fromCurrent();
      platform::log(QStringLiteral("Error instantiating plugin: %1 %2").arg(info.name, ex.reason()));
      report(ex);
    }
  }
  // Tools of the same group keep the order of their classes: groups 20, 10, 10 become 10, 10, 20
  // with the two tens as they were. Tools that are not event tools have group 0 and sort with that
  // group.
  std::stable_sort(loaded.begin(), loaded.end(), [](const Entry& a, const Entry& b) { return a.group < b.group; });
  std::vector<std::shared_ptr<platform::Object>> tools;
  VQEditViewControllerBase* edit = graphicView_ ? graphicView_->controller() : nullptr;
  for (Entry& e : loaded) {
    try {
      if (VQToolPlugin* p = asPlugin(e.tool.get())) {
        p->setWindowController(this);
        p->setEditViewController(edit);
      }
      // Added only after the tool has accepted its window, so a tool that throws is left out.
      tools.push_back(e.tool);
    } catch (...) {
      // A tool that cannot take its window is reported and not offered in this window.
      report(platform::Exception::fromCurrent());
    }
  }
  setToolInstances(std::move(tools));
}

// eventTool_, drawTool_ and tempTool_ point at tools owned by this list. Whoever replaces a list
// in use has to clear them first.
void VQWindowController::setToolInstances(std::vector<std::shared_ptr<platform::Object>> tools) {
  willChangeValueForKey(QStringLiteral("toolInstances"));
  toolInstances_ = std::move(tools);
  didChangeValueForKey(QStringLiteral("toolInstances"));
}

// An index out of range, such as NotFound, or the present index changes no tool but still ends a
// temporary one. Otherwise the new tool takes over events, drawing or both, by what it can do.
void VQWindowController::setSelectedToolIndex(quint64 n) {
  if (n < toolInstances_.size() && n != selectedToolIndex_) {
    selectedToolIndex_ = n;
    platform::Object* tool = toolInstances_[n].get();
    // Starts the tool without an edit controller; setToolEventDelegate and setToolDrawDelegate
    // give it the current one when they install it.
    if (VQToolPlugin* p = asPlugin(tool)) p->setEditViewController(nullptr);
    if (tool->className() != QLatin1String("MorvaneToolHand")) spaceKey_ = false;
    if (isEventTool(tool)) setToolEventDelegate(dynamic_cast<MorvaneToolEvent*>(tool));
    // A tool that does not draw layers leaves the earlier draw tool in charge of them.
    if (isDrawTool(tool)) setToolDrawDelegate(dynamic_cast<MorvaneToolDraw*>(tool));
    if (!drawTool_)
      for (const auto& t : toolInstances_)
        if (isDrawTool(t.get())) {
          setToolDrawDelegate(dynamic_cast<MorvaneToolDraw*>(t.get()));
          if (graphicView_) graphicView_->setNeedsDisplay();
        }
    // A tool that merely hands its events to a select tool counts as a selection tool too.
    platform::Object* handler = delegateFor(tool);
    if (dynamic_cast<VQToolSelect*>(tool) || (handler != tool && dynamic_cast<VQToolSelect*>(handler)))
      lastSelectionToolIndex_ = n;
    if (graphicView_) {
      graphicView_->setNeedsDisplay();
      if (VQEditViewControllerBase* c = graphicView_->controller()) c->updateFormatBar();
    }
  }
  setToolTempSelection(nullptr);
}

// A temporary tool goes before the selected one.
MorvaneToolEvent* VQWindowController::toolEventDelegate() const { return tempTool_ ? tempTool_ : eventTool_; }

platform::Object* VQWindowController::toolEventHandler() const { return delegateFor(asObject(toolEventDelegate())); }

MorvaneToolDraw* VQWindowController::toolDrawDelegate() const {
  // A temporary tool that does not draw layers takes the events and leaves the drawing to
  // drawTool_.
  if (tempTool_ && isDrawTool(asObject(tempTool_))) return dynamic_cast<MorvaneToolDraw*>(asObject(tempTool_));
  return drawTool_;
}

namespace {
// Tools are activated only in the active window; for another one windowDidBecomeMain does it
// later.
bool windowIsMain(platform::Window* w) { return w && w->isActiveWindow(); }
}  // namespace

void VQWindowController::setToolEventDelegate(MorvaneToolEvent* t) {
  if (t == eventTool_) return;
  if (!t) {
    eventTool_ = nullptr;
    return;
  }
  VQEditViewControllerBase* edit = graphicView_ ? graphicView_->controller() : nullptr;
  if (eventTool_) {
    // The outgoing tool gets the current edit controller before willDeactivate, so it can finish
    // its work on the right canvas.
    if (VQToolPlugin* p = asPlugin(asObject(eventTool_))) p->setEditViewController(edit);
    eventTool_->willDeactivate();
  }
  if (VQToolPlugin* p = asPlugin(asObject(t))) {
    p->setWindowController(this);
    p->setEditViewController(edit);
  }
  // Set before willActivate, so a tool that asks the window for its event tool during activation
  // finds itself.
  eventTool_ = t;
  if (windowIsMain(window())) t->willActivate();
  if (graphicView_) graphicView_->setDelegate(delegateFor(asObject(t)));
}

void VQWindowController::setToolDrawDelegate(MorvaneToolDraw* t) {
  if (t == drawTool_) return;
  if (!t) {
    drawTool_ = nullptr;
    return;
  }
  if (drawTool_) drawTool_->willDeactivate();
  VQEditViewControllerBase* edit = graphicView_ ? graphicView_->controller() : nullptr;
  if (VQToolPlugin* p = asPlugin(asObject(t))) {
    p->setWindowController(this);
    p->setEditViewController(edit);
  }
  drawTool_ = t;
  // A tool that takes both events and drawing was activated when it became the event tool, so it
  // is not activated twice. The comparison goes through asObject because the two interfaces give
  // pointers of different types.
  if (asObject(t) != asObject(eventTool_) && windowIsMain(window())) t->willActivate();
  if (graphicView_) {
    if (window()) window()->makeFirstResponder(graphicView_);
    graphicView_->setDelegate(delegateFor(asObject(t)));
    graphicView_->setNeedsDisplay();
  }
}

// A temporary tool needs an edit tab; without one the call does nothing, whether it sets or
// clears. Null goes back to the event tool.
void VQWindowController::setToolTempSelection(MorvaneToolEvent* t) {
  VQEditViewControllerBase* edit = activeEditTab();
  if (!edit || t == tempTool_) return;
  if (t) {
    // The event tool may refuse to be replaced, for instance while it is busy, and then keeps the
    // canvas.
    if (eventTool_ && asObject(eventTool_)->respondsToSelector("willSelectTempTool:") &&
        !eventTool_->willSelectTempTool(asObject(t)))
      return;
    // The event tool is active and is the canvas's delegate already, so it is noted as temporary
    // without a second activation.
    if (t == eventTool_) {
      tempTool_ = t;
      return;
    }
    if (VQToolPlugin* p = asPlugin(asObject(t))) {
      p->setWindowController(this);
      p->setEditViewController(edit);
    }
    if (graphicView_) graphicView_->setDelegate(delegateFor(asObject(t)));
    if (windowIsMain(window())) t->willActivate();
    QWidget* focus = QApplication::focusWidget();
    // A text field with the focus keeps it, so that holding a modifier while typing there does not
    // move the keyboard to the canvas.
    const bool fieldEditor = focus && (focus->inherits("QLineEdit") || focus->inherits("QTextEdit"));
    if (!fieldEditor && graphicView_ && window()) window()->makeFirstResponder(graphicView_);
    if (graphicView_) graphicView_->setNeedsDisplay();
    tempTool_ = t;
    return;
  }
  if (eventTool_) {
    if (VQToolPlugin* p = asPlugin(asObject(eventTool_))) p->setEditViewController(edit);
    if (windowIsMain(window())) eventTool_->willActivate();
    if (graphicView_) graphicView_->setDelegate(delegateFor(asObject(eventTool_)));
  }
  if (graphicView_) graphicView_->setNeedsDisplay();
  // Changed last, so toolEventDelegate() still gives the temporary tool while the event tool's
  // willActivate runs.
  tempTool_ = nullptr;
}

platform::Object* VQWindowController::toolForClass(const QString& className) const {
  for (const auto& t : toolInstances_) {
    if (t->className() == className) return t.get();
    // The select tool's class is built in; its subclasses count as it.
    if (className == QLatin1String("VQToolSelect") && dynamic_cast<VQToolSelect*>(t.get())) return t.get();
  }
  return nullptr;
}

// A class without a loaded tool gives NotFound, which leaves the selected tool and ends a
// temporary one.
void VQWindowController::setToolForClass(const QString& className) {
  platform::Object* tool = toolForClass(className);
  quint64 index = NotFound;
  for (std::size_t i = 0; i < toolInstances_.size(); ++i)
    if (toolInstances_[i].get() == tool) index = i;
  setSelectedToolIndex(index);
}

void VQWindowController::checkTempTool() {
  QString name;
  // The fullest combination is tested first, since Command alone would match it too. Command with
  // space zooms, Command alone selects and space alone gives the hand.
  if (ctrlKey_ && altKey_ && commandKey_) name = QStringLiteral("MorvaneToolMeasurement");
  else if (commandKey_) name = spaceKey_ ? QStringLiteral("MorvaneToolZoom") : QStringLiteral("MorvaneToolSelect");
  else if (spaceKey_) name = QStringLiteral("MorvaneToolHand");
  else {
    // Control or Option still held leaves the temporary tool in place: after Command and Option,
    // letting go of Command keeps the tool until Option is up too.
    if (!ctrlKey_ && !altKey_) setToolTempSelection(nullptr);
    return;
  }
  // A class that is not loaded gives no temporary tool.
  platform::Object* tool = platform::ClassRegistry::shared().hasClass(name) ? toolForClass(name) : nullptr;
  // A null tool ends the present temporary one.
  setToolTempSelection(dynamic_cast<MorvaneToolEvent*>(tool));
}

void VQWindowController::updateModifierFields(std::uint64_t flags) {
  // All four fields are taken from the event's flags, so a release that was missed is made good by
  // the next event.
  altKey_ = flags & platform::OptionKeyMask;
  shiftKey_ = flags & platform::ShiftKeyMask;
  ctrlKey_ = flags & platform::ControlKeyMask;
  commandKey_ = flags & platform::CommandKeyMask;
}

void VQWindowController::flagsChanged(const platform::Event& event) {
  const std::uint64_t f = event.modifierFlags();
  // Program-made flag changes carry no device bits: these exact values are not the keyboard's.
  if (f == 0 || f == 0x100000 || f == 0x120000) return;
  updateModifierFields(f);
  if (VQEditViewControllerBase* edit = activeEditTab())
    if (MorvaneToolEvent* t = toolEventDelegate()) {
      // The tool in charge hears of the change before checkTempTool may replace it.
      if (VQToolPlugin* p = asPlugin(asObject(t))) p->setEditViewController(edit);
      t->modifierChanged(event);
    }
  if (event.keyCode() == platform::kKeyCodeSpace) {
    if (event.type() == platform::Event::Type::KeyDown) spaceKey_ = true;
    else if (event.type() == platform::Event::Type::KeyUp) spaceKey_ = false;
  }
  checkTempTool();
}

void VQWindowController::modifierChanged(const platform::Event& event) {
  if (MorvaneToolEvent* t = toolEventDelegate()) t->modifierChanged(event);
}

void VQWindowController::keyDown(const platform::Event& event) {
  const std::uint64_t f = event.modifierFlags();
  updateModifierFields(f);
  const QString ignoring = event.charactersIgnoringModifiers();
  // Space with Command belongs to the temporary zoom tool and must not reach the canvas as text.
  if (commandKey_ && !ctrlKey_ && !shiftKey_ && ignoring.startsWith(QLatin1Char(' '))) return;
  QChar c = ignoring.isEmpty() ? QChar(0) : ignoring.at(0);
  // The main row's digits go by the key, whatever the layout types on it.
  static const char kDigits[] = {'1', '2', '3', '4', '6', '5', 0, '9', '7', 0, '8', '0'};
  const unsigned short code = event.keyCode();
  // The table is indexed from key code 18, so code 18 reads its first entry. A 0 entry marks a key
  // that is no digit and leaves the typed character.
  if (code >= 18 && code <= 29 && kDigits[code - 18]) c = QChar(kDigits[code - 18]);
  const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
  // Positions start at the digit 1: 1 gives 0, 9 gives 8 and 0 gives 9, the tenth. Anything else
  // gives -1.
  const int d = digit ? (c == QLatin1Char('0') ? 9 : c.unicode() - '1') : -1;
  if (altKey_ && commandKey_ && digit && !ctrlKey_) {
    if (std::size_t(d) < tabBar_->countOfTabItems()) {
      tabBar_->selectTabItemAtIndex(std::size_t(d));
    } else {
      beepHook()();
      return;
    }
  } else if (!altKey_ && !ctrlKey_ && commandKey_ && digit) {
    const quint64 masters = documentFont() ? documentFont()->countOfFontMasters() : 0;
    // With two masters, Command with 3 gives position 2, which is out of range and beeps.
    if (quint64(d) < masters) setMasterIndex(quint64(d));
    else beepHook()();
    return;
  } else if (activeEditTab() && !altKey_ && !ctrlKey_ && !commandKey_ && !spaceKey_) {
    if (!shiftKey_) {
      QString key;
      // Letters are compared as typed, so they follow the keyboard layout; other keys go by the
      // name made from their key code.
      if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) key = QString(c);
      else key = VQStringAdditions::createStringForKey(code);
      for (std::size_t i = 0; i < toolInstances_.size(); ++i) {
        auto* e = dynamic_cast<MorvaneToolEvent*>(toolInstances_[i].get());
        if (e && !key.isEmpty() && e->trigger() == key) {
          setSelectedToolIndex(i);
          return;
        }
      }
    } else {
      for (std::size_t i = 0; i < toolInstances_.size(); ++i) {
        auto* e = dynamic_cast<MorvaneToolEvent*>(toolInstances_[i].get());
        if (!e || e->trigger().isEmpty() || e->trigger().toUpper() != ignoring) continue;
        // The first press with Shift selects the tool, and further presses go through its
        // sub-tools. The empty change of toolInstances makes observers fetch the tools again,
        // since the tool itself has changed but not the list.
        if (i != selectedToolIndex_) {
          setSelectedToolIndex(i);
          return;
        }
        if (toolInstances_[i]->respondsToSelector("selectNextSubTool:")) {
          e->selectNextSubTool(this);
          willChangeValueForKey(QStringLiteral("toolInstances"));
          didChangeValueForKey(QStringLiteral("toolInstances"));
        }
        return;
      }
    }
  }
  // What no shortcut took goes to the canvas. On the font tab there is none, and the key is
  // dropped.
  if (graphicView_) graphicView_->interpretKeyEvents({event});
}

// Chrome.

void VQWindowController::showVersionNumberInTitleBar() {
  const bool show = platform::UserDefaults::standard().boolForKey(QStringLiteral("VQShowVersionNumberInTitleBar"));
  if (show) {
    if (versionLabel_) return;
    // The built-in version serves when there is no application object to ask.
    QString version = QStringLiteral(MORVANE_VERSION), build = QStringLiteral(MORVANE_BUILD_NUMBER);
    if (auto* app = VQApplication::sharedApplication()) {
      version = app->versionString();
      build = app->buildNumber();
    }
    // The window manager owns the title bar: the label sits at the right of the top row.
    versionLabel_ = new VQTitlebarAccessoryView;
    versionLabel_->setTitle(versionLabelTitle(version, build));
    const double w = QFontMetricsF(VQTitlebarAccessoryView::titleFont()).horizontalAdvance(versionLabel_->title());
    // Ten pixels are added to the text's width and the sum is rounded up, so a width of 61.2 gives
    // 72 and the text is not cut.
    versionLabel_->setFixedSize(int(std::ceil(w + 10)), 18);
    if (tabBar_)
      if (auto* top = qobject_cast<QHBoxLayout*>(tabBar_->parentWidget()->layout()->itemAt(0)->layout())) top->addWidget(versionLabel_);
  } else if (versionLabel_) {
    // Deleting the label also takes it out of the row's layout; clearing the pointer lets a later
    // call make a new one.
    delete versionLabel_;
    versionLabel_ = nullptr;
  }
}

// Keys.

QVariant VQWindowController::valueForKey(const QString& key) const {
  // These keys are answered from the present state. For toolInstances the value is the number of
  // tools, not the tools themselves.
  if (key == QLatin1String("masterIndex")) return QVariant::fromValue(masterIndex());
  if (key == QLatin1String("selectedToolIndex")) return QVariant::fromValue(selectedToolIndex_);
  if (key == QLatin1String("toolInstances")) return QVariant::fromValue(qint64(toolInstances_.size()));
  return KeyValueObservable::valueForKey(key);
}

void VQWindowController::setValueForKey(const QVariant& value, const QString& key) {
  // Goes through the setters, so the tab is updated and the tools are switched as with a direct
  // call. A value that is no number converts to 0.
  if (key == QLatin1String("masterIndex")) return setMasterIndex(value.toULongLong());
  if (key == QLatin1String("selectedToolIndex")) return setSelectedToolIndex(value.toULongLong());
  KeyValueObservable::setValueForKey(value, key);
}

bool VQWindowController::respondsToSelector(std::string_view selector) const {
  return VQWindowControllerProtocol::respondsToSelector(selector);
}
