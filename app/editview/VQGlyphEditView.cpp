/*
 * Hosts the glyph canvas of an edit tab: it passes events to the tools, edits the stored text,
 * keeps the selection and paints the laid-out glyphs. A text change is announced by the text
 * storage, whose observer runs reflowReaction; this lays the text out again, updates the active
 * layer and asks for a repaint, in that order. Painting first recomputes origin and colours, then
 * draws the tool's background, the text and the tool's foreground. The selection exists twice, as
 * a character range and as a layer range derived from it on demand, and the two must be changed
 * through their setters to stay matched. Scale and scrolling belong to the controller's frame
 * view, so the canvas functions forward to it and do little or nothing without one.
 */
#include "app/editview/VQGlyphEditView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <cmath>

#include "app/editview/VQEditViewController.h"
#include "app/editview/VQFrameView.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQColorLayers.h"
#include "core/VQCallbackHandler.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneReporter.h"
#include "core/plugin/MorvaneTool.h"
#include "core/plugin/VQToolPlugin.h"
#include "core/model/VQMasterUndoManager.h"
#include "platform/ClassRegistry.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Alert.h"
#include "platform/Exception.h"
#include "platform/GraphicsContext.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

using editcore::character32AtIndex;

namespace {
// Settings that change how the canvas looks but not where glyphs lie, so their observer repaints
// without a new layout. VQFontViewWidth is left out because it is observed separately and goes
// through the layout.
const QStringList& redrawKeys() {
  static const QStringList k = {"showMetrics", "showHints", "showBackground", "showGuidelines", "showNodes",
                                "showNodesInBackground", "showBackgroundImage", "showMeasurementLine",
                                "showBoundingBox", "fillPreview", "VQHandleSize", "VQTransformationsMetricsOriginType",
                                "visibleReporters", "VQColorNodeSmooth", "VQColorNodeCorner", "VQColorZones",
                                "VQColorBackground", "VQColorForegroundStroke", "VQColorBackgroundStroke",
                                "VQColorOtherLayersStroke", "VQColorKerningNegative", "VQColorKerningPositive"};
  return k;
}

// A stored colour: a list of components (0 to 1), or text "r g b a".
std::optional<QColor> storedColor(const QVariant& v) {
  // Text is split at spaces and commas, so "1 0.5 0" and "1,0.5,0" give the same three parts. A
  // value of another type, or one with fewer than three parts, gives no colour and leaves the
  // choice to the caller.
  QVariantList parts;
  if (v.typeId() == QMetaType::QVariantList)
    parts = v.toList();
  else if (v.typeId() == QMetaType::QString)
    for (const QString& s : v.toString().split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts)) parts << s;
  else
    return std::nullopt;
  if (parts.size() < 3) return std::nullopt;
  std::vector<double> c;
  for (const QVariant& p : parts) c.push_back(p.toDouble());
  // One component above 1 makes the whole list count as 0 to 255, alpha included. For example "255
  // 128 0" becomes 1, 0.502, 0 with alpha 1, while "1 0.5 0" is taken as it stands.
  const double div = std::any_of(c.begin(), c.end(), [](double x) { return x > 1; }) ? 255.0 : 1.0;
  return QColor::fromRgbF(float(c[0] / div), float(c[1] / div), float(c[2] / div), float(c.size() > 3 ? c[3] / div : 1));
}

QColor defaultColor(const QString& key, QColor fallback) {
  auto c = storedColor(platform::UserDefaults::standard().objectForKey(key));
  return c ? *c : fallback;
}

// Without a master, or without a usable value under the key, the result is empty and callers keep
// the colour they already have.
std::optional<QColor> masterColor(const VQFontMaster* m, const QString& key) {
  if (!m) return std::nullopt;
  return storedColor(m->customValueForKey(key));
}
}  // namespace

// The handle size is read here because its observer, set up in awakeFromNib, runs on later
// changes. Qt sends input method events to a widget only with WA_InputMethodEnabled set.
VQGlyphEditView::VQGlyphEditView(QWidget* parent) : VQGlyphEditViewBase(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  handleSize_ = int(platform::UserDefaults::standard().integerForKey(QStringLiteral("VQHandleSize")));
  awakeFromNib();
}

// The text and layer observers capture this, so both are taken off before the members go.
// observeActiveLayer still needs activeLayer_ to find the layer to leave, which is why the pointer
// is cleared after it.
VQGlyphEditView::~VQGlyphEditView() {
  if (textStorage_ && textObserver_) textStorage_->removeObserver(textObserver_);
  observeActiveLayer(nullptr);
  activeLayer_ = nullptr;
}

// Sets up what the rest relies on: layout manager and text storage first, then settings, the
// actions that can be performed by name, and the settings observers. The layout manager must exist
// before a reflow, a selection change or a paint can run.
void VQGlyphEditView::awakeFromNib() {
  layoutManager_ = std::make_unique<VQLayoutManager>();
  layoutManager_->setContainerView(this);
  textStorage_ = VQTextStorage::textStorage();
  // The observer is told both before and after a change. Only the second call may lay out, since
  // before it the storage still holds the old text.
  textObserver_ = textStorage_->addObserver([this](bool will) {
    if (!will) reflowReaction(true);
  });
  auto& d = platform::UserDefaults::standard();
  maxWidth_ = double(d.integerForKey(QStringLiteral("VQFontViewWidth")));
  // A width that is unset or not positive would leave no room for a line, so 8500 stands in for
  // it.
  if (maxWidth_ <= 0) maxWidth_ = 8500;
  // The preview counts as filled until a value has been stored, so the presence of the key is
  // tested before its value is read.
  fillPreview_ = d.objectForKey(QStringLiteral("fillPreview")).isValid() ? d.boolForKey(QStringLiteral("fillPreview")) : true;
  loadColours();
  // For this action the sender is the key event itself. A sender holding some other type is
  // ignored by the cast, as it is in the two range actions below.
  setAction("interpretKeyEvents:", [this](const platform::ActionSender& a) {
    if (const auto* e = std::any_cast<platform::Event>(&a)) interpretKeyEvent(*e);
  });
  // The tools' view of the layer selection (a pair of location and length).
  setAction("setSelectedLayerRange:", [this](const platform::ActionSender& a) {
    if (const auto* r = std::any_cast<std::pair<std::uint64_t, std::uint64_t>>(&a)) setSelectedLayerRange({r->first, r->second});
  });
  // The caller passes the address of its own pair and finds the answer there after the call. The
  // cast yields a pointer to that address, hence the double dereference.
  setAction("getSelectedLayerRange:", [this](const platform::ActionSender& a) {
    if (const auto* p = std::any_cast<std::pair<std::uint64_t, std::uint64_t>*>(&a)) {
      const VQRange r = selectedLayerRange();
      **p = {r.location, r.length};
    }
  });
  // These steps follow the order of the text, not the screen: −1 is towards its start.
  // interpretKeyEvent exchanges left and right for a right-to-left direction before it picks one
  // of these names.
  setAction("moveLeft:", [this](const platform::ActionSender&) { moveBy(-1, false); });
  setAction("moveRight:", [this](const platform::ActionSender&) { moveBy(+1, false); });
  setAction("moveLeftAndModifySelection:", [this](const platform::ActionSender&) { moveBy(-1, true); });
  setAction("moveRightAndModifySelection:", [this](const platform::ActionSender&) { moveBy(+1, true); });
  setAction("deleteBackward:", [this](const platform::ActionSender&) { deleteBy(-1); });
  setAction("deleteForward:", [this](const platform::ActionSender&) { deleteBy(+1); });
  setAction("insertNewline:", [this](const platform::ActionSender&) { insertText(QStringLiteral("\n")); });
  setAction("zoomIn:", [this](const platform::ActionSender& s) { zoomIn(s); });
  setAction("zoomOut:", [this](const platform::ActionSender& s) { zoomOut(s); });
  setAction("zoomFitInWindow:", [this](const platform::ActionSender& s) { zoomFitInWindow(s); });
  setAction("zoomToActualSize:", [this](const platform::ActionSender& s) {
    if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->zoomToActualSize(s);
  });
  setAction("showPreviousGlyph:", [this](const platform::ActionSender& s) { showPreviousGlyph(s); });
  setAction("showNextGlyph:", [this](const platform::ActionSender& s) { showNextGlyph(s); });
  setAction("scrollToBeginningOfDocument:", [this](const platform::ActionSender& s) { scrollToBeginningOfDocument(s); });
  setAction("scrollToEndOfDocument:", [this](const platform::ActionSender& s) { scrollToEndOfDocument(s); });
  setAction("moveToBeginningOfDocumentAndModifySelection:",
            [this](const platform::ActionSender& s) { moveToBeginningOfDocumentAndModifySelection(s); });
  setAction("moveToEndOfDocumentAndModifySelection:",
            [this](const platform::ActionSender& s) { moveToEndOfDocumentAndModifySelection(s); });
  // Cached copies of the settings are refreshed before the redraw, otherwise the repaint would use
  // the old handle size, colours or fill state.
  for (const QString& k : redrawKeys())
    d.observe(k, this, [this](const QString& key) {
      auto& ud = platform::UserDefaults::standard();
      if (key == QLatin1String("VQHandleSize")) handleSize_ = int(ud.integerForKey(key));
      if (key.startsWith(QLatin1String("VQColor"))) loadColours();
      if (key == QLatin1String("fillPreview")) fillPreview_ = ud.boolForKey(key);
      redraw();
      if (controller_) controller_->updateFormatBar();
    });
  // The width goes through reflowReaction and not just redraw, because glyph positions have to be
  // computed anew. The text itself is unchanged, so no textChanged is sent.
  d.observe(QStringLiteral("VQFontViewWidth"), this, [this](const QString& key) {
    maxWidth_ = double(platform::UserDefaults::standard().integerForKey(key));
    reflowReaction(false);
  });
}

// Reads the colours used when a master has none of its own. The background stays an invalid colour
// when nothing is stored, which viewWillDraw takes as the sign to choose one by light or dark
// mode.
void VQGlyphEditView::loadColours() {
  auto& d = platform::UserDefaults::standard();
  auto bg = storedColor(d.objectForKey(QStringLiteral("VQColorBackground")));
  backgroundDefaultColor_ = bg ? *bg : QColor();
  backgroundStrokeColor_ = defaultColor(QStringLiteral("VQColorBackgroundStroke"), QColor::fromRgbF(0, 0, 0, 0.5));
  foregroundStrokeColor_ = defaultColor(QStringLiteral("VQColorForegroundStroke"), QColor(Qt::black));
  otherLayersStrokeColor_ = defaultColor(QStringLiteral("VQColorOtherLayersStroke"), QColor::fromRgbF(0, 0, 0, 0.5));
}

// New text gets the font of the represented font as its attribute. Later, setSelectedRange
// replaces these attributes with those of the character next to the caret.
void VQGlyphEditView::setController(VQEditViewController* c) {
  controller_ = c;
  if (c && c->representedFont()) currentAttributes_ = {{kVQFontAttrib, fontAttributeValue(c->representedFont())}};
}

VQLayoutController* VQGlyphEditView::layoutController() const { return controller_; }

VQEditViewControllerBase* VQGlyphEditView::controller() const { return controller_; }

VQWindowControllerProtocol* VQGlyphEditView::windowController() const {
  return controller_ ? controller_->controller() : nullptr;
}

VQGlyphViewControllerProtocol* VQGlyphEditView::glyphViewController() const { return controller_; }

// ---------------------------------------------------------------------------------------------
// Tool hosting.
void VQGlyphEditView::setDelegate(platform::Object* d) {
  // The former delegate is unhooked from the chain before the new one is put between canvas and
  // controller. The chain then runs canvas, delegate, controller; a delegate that is no responder
  // is left out by nextResponder.
  if (auto* old = dynamic_cast<platform::Responder*>(delegate_)) old->setNextResponder(nullptr);
  delegate_ = d;
  if (auto* r = dynamic_cast<platform::Responder*>(d)) r->setNextResponder(controller_);
}

platform::Responder* VQGlyphEditView::nextResponder() const {
  if (auto* r = dynamic_cast<platform::Responder*>(delegate_)) return r;
  return controller_;
}

// Walks the responder chain from the delegate upwards and returns whether the event was taken.
// Tool plug-ins are called directly, other responders through their named actions. A message
// outside the five handled for plug-ins, such as "keyUp:", skips a plug-in and goes on to the next
// responder.
bool VQGlyphEditView::passOn(const char* message, const platform::Event& e) {
  const std::string_view m(message);
  for (platform::Responder* r = nextResponder(); r; r = r->nextResponder()) {
    if (auto* tool = dynamic_cast<VQToolPlugin*>(r)) {
      if (m == "keyDown:") {
        // A key the tool does not take goes on (to the window: tool keys, tab and master keys).
        if (tool->keyDown(e)) return true;
        // Skips the action lookup below, so a tool that has refused the key is not offered it a
        // second time under its action name.
        continue;
      }
      // Every tool has the mouse handlers (the base's do nothing).
      if (m == "mouseDown:") tool->mouseDown(e);
      else if (m == "mouseDragged:") tool->mouseDragged(e);
      else if (m == "mouseUp:") tool->mouseUp(e);
      else if (m == "mouseMoved:") tool->mouseMoved(e);
      else continue;
      return true;
    }
    // The first responder that knows the message ends the walk, and its answer is returned even
    // when that is false.
    if (r->respondsToAction(m)) return r->performAction(m, e);
  }
  return false;
}

// Focus is taken before the tool sees the press, so that keys typed after a click reach the
// canvas.
void VQGlyphEditView::mouseDown(const platform::Event& e) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  passOn("mouseDown:", e);
}

// Moves without a button go to the window's current event tool and not along the responder chain.
// That tool may name another object as its event handler; where it has no such method, or returns
// null, the tool itself gets the event.
void VQGlyphEditView::mouseMoved(const platform::Event& e) {
  VQWindowControllerProtocol* w = windowController();
  MorvaneToolEvent* tool = w ? w->toolEventDelegate() : nullptr;
  if (!tool) return;
  MorvaneToolEvent* handler = tool->respondsToSelector("eventHandler") ? tool->eventHandler() : nullptr;
  if (!handler) handler = tool;
  if (auto* t = dynamic_cast<VQToolPlugin*>(handler)) {
    t->mouseMoved(e);
    return;
  }
  if (auto* r = dynamic_cast<platform::Responder*>(handler)) r->tryToPerform("mouseMoved:", e);
}

bool VQGlyphEditView::keyDown(const platform::Event& e) {
  // A modifier key goes on to the window, which chooses the temporary tool and tells the tool;
  // taken here as a key, Command held would never bring the select tool.
  if (e.type() == platform::Event::Type::FlagsChanged) return false;
  if (passOn("keyDown:", e)) return true;
  // Keys nobody took go to the window (through the widgets above the canvas).
  return false;
}

bool VQGlyphEditView::keyUp(const platform::Event& e) {
  if (e.type() == platform::Event::Type::FlagsChanged) return false;
  return passOn("keyUp:", e);
}

void VQGlyphEditView::interpretKeyEvents(const std::vector<platform::Event>& events) {
  for (const platform::Event& e : events) interpretKeyEvent(e);
}

// Layer ids are matched by index to UTF-16 units of the text, so a character made of a surrogate
// pair takes two entries. An empty or missing id leaves the attribute off: with "ab" and the ids
// "", "m1", just b is tied to m1.
void VQGlyphEditView::setTextWithLayerIds(const QString& text, const QStringList& layerIds) {
  VQAttributedString t;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A fresh copy for each unit keeps the id of one character from carrying over to the next.
    QVariantMap a = currentAttributes_;
    if (i < layerIds.size() && !layerIds[i].isEmpty()) a.insert(kVQLayerIdAttrib, layerIds[i]);
    t.append(text.mid(i, 1), a);
  }
  textStorage_->setText(t);
}

void VQGlyphEditView::setLayerIdForRange(const QString& layerId, qsizetype location, qsizetype length) {
  // The attribute is written straight into the stored text, which tells nobody. The pair of
  // announcements around it is what makes the observer lay the text out with the new layer.
  textStorage_->willChangeText();
  textStorage_->text().addAttribute(kVQLayerIdAttrib, layerId, location, length);
  textStorage_->didChangeText();
}

// ---------------------------------------------------------------------------------------------
// Active layer.
void VQGlyphEditView::observeActiveLayer(VQLayer* l) {
  // The layer may be gone already: the window is taken down after its document closed the font.
  if (activeLayer_ && activeLayerObserver_ && !activeLayerLife_.expired()) activeLayer_->removeObserver(activeLayerObserver_);
  // Zero means that no observer is registered. The life token taken next lets a later call find
  // out whether the layer still exists before it touches the pointer.
  activeLayerObserver_ = 0;
  activeLayerLife_ = l ? l->lifeToken() : std::weak_ptr<void>();
  if (!l) return;
  activeLayerObserver_ = l->addObserver([this](VQModelObject*, const QString& key) {
    // A changed width moves the glyphs after this one and needs a new layout. A colour index shows
    // in the format bar, and other keys change just the drawing.
    if (key == QLatin1String("width") || key == QLatin1String("vertWidth"))
      reflowReaction(false);
    else if (key == QLatin1String("colorIndex")) {
      if (controller_) controller_->updateFormatBar();
    } else
      redraw();
  });
}

void VQGlyphEditView::setActiveLayer(VQLayer* l) {
  // Setting the same layer again must do nothing: the layout manager is asked to update the active
  // layer after each reflow, and going on here would clear the undo steps each time.
  if (l == activeLayer_) return;
  // Has to come before activeLayer_ is replaced, as the observer is removed from the layer that
  // member points to.
  observeActiveLayer(nullptr);
  activeLayer_ = l;
  activeGlyph_ = l ? l->parent() : nullptr;
  // The token lets the undo manager's target function notice that the glyph has been removed, when
  // the bare pointer could no longer be used.
  activeGlyphLife_ = activeGlyph_ ? activeGlyph_->lifeToken() : std::weak_ptr<void>();
  if (l) {
    l->enableFutureUpdates();
    observeActiveLayer(l);
  }
  if (activeUndoManager_) activeUndoManager_->removeAllActions();
  Q_EMIT activeLayerChanged();
}

// ---------------------------------------------------------------------------------------------
// Selection.
void VQGlyphEditView::setSelectedRange(VQRange r) {
  // Marked text is shown at the selection, so it is given up before the selection moves. It also
  // means that the length taken below is that of the stored text.
  unmarkText();
  const VQRange old = selectedRange_;
  const quint64 n = quint64(displayText().length());
  // Clamps the range to the text. With 5 characters, {3, 10} becomes {3, 2} and {7, 1} becomes the
  // caret {5, 0}.
  if (r.location < n)
    selectedRange_ = {r.location, std::min(r.length, n - r.location)};
  else
    selectedRange_ = {n, 0};
  // Text typed next continues with the attributes found beside the new caret. In an empty text
  // there are none, and the present ones stay.
  if (auto a = attributesNearCaret()) currentAttributes_ = *a;
  // A plain character selection makes the cached layer range stale, so it is marked as not found
  // and worked out again when asked for. During setSelectedLayerRange the flag protects the range
  // that was just set there.
  if (!updatingSelectedLayerRange_) {
    selectedLayerRange_ = {VQNotFound, 0};
    selectionAnchorLayerIndex_ = VQNotFound;
  }
  Q_EMIT selectedRangeChanged(old, selectedRange_);
  reflowReaction(false);
}

// Derived on first use and kept until a character selection or an edit invalidates it. The
// conversion uses the layout manager's map between characters and layers, so it reflects the
// layout present at that moment.
VQRange VQGlyphEditView::selectedLayerRange() {
  if (selectedLayerRange_.location == VQNotFound) {
    selectedLayerRange_ = layoutManager_->layerRangeForCharacterRange(selectedRange_);
    selectionAnchorLayerIndex_ = selectedLayerRange_.location;
  }
  return selectedLayerRange_;
}

// The layer range is stored as given, and the character range follows from it through the layout.
// The flag is up during the call because setSelectedRange would otherwise discard the layer range
// again.
void VQGlyphEditView::setSelectedLayerRange(VQRange r) {
  updatingSelectedLayerRange_ = true;
  selectedLayerRange_ = r;
  // A caret sets a new anchor. A range with a length leaves the anchor alone, so that an extended
  // selection remembers where it began.
  if (r.length == 0) selectionAnchorLayerIndex_ = r.location;
  setSelectedRange(layoutManager_->characterRangeForLayerRange(r));
  updatingSelectedLayerRange_ = false;
}

// ---------------------------------------------------------------------------------------------
// Layout.
void VQGlyphEditView::reflowReaction(bool textChange) {
  // A text change may call for another vertical direction, which must be settled before the reflow
  // that lays the text out in it. Listeners to textChanged are therefore called while the former
  // layout is still in place.
  if (textChange) {
    if (controller_) {
      qint8 d = checkVerticalWritingDirction(qint8(controller_->writingDirection()));
      if (d != controller_->writingDirection()) controller_->setWritingDirection(d);
    }
    Q_EMIT textChanged();
  }
  reflow();
  // The active layer is chosen from the fresh layout. Inside a batch the reflow above has merely
  // been noted, so this step is left to the batch's end.
  if (batchDepth_ == 0) layoutManager_->updateActiveLayer();
  redraw();
  if (controller_) controller_->updateFormatBar();
}

// Groups several changes into one layout. While at least one batch is open, reflow just leaves a
// note; the outermost batch runs it on leaving its scope, then updates the active layer and
// redraws. Batches can be nested because they are counted.
struct VQGlyphEditView::Batch {
  explicit Batch(VQGlyphEditView* v) : v_(v) { ++v_->batchDepth_; }
  ~Batch() {
    if (--v_->batchDepth_ != 0) return;
    // The note is cleared first, and the count is already zero, so the reflow called here really
    // runs.
    if (v_->pendingReflow_) {
      v_->pendingReflow_ = false;
      v_->reflow();
      v_->layoutManager_->updateActiveLayer();
      v_->redraw();
    }
    // The list is moved out before it is run. A function in it may open a batch of its own, whose
    // end works on the same member and would otherwise disturb the loop.
    std::vector<std::function<void()>> after;
    after.swap(v_->afterLayout_);
    for (auto& f : after) f();
  }
  VQGlyphEditView* v_;
};

// Runs the function at once when no batch is open, otherwise after the layout at the end of the
// outermost batch. Use it for work that needs the positions of the new layout.
void VQGlyphEditView::whenLaidOut(std::function<void()> f) {
  if (batchDepth_ > 0) afterLayout_.push_back(std::move(f));
  else f();
}

// Lays out the displayed text, passes its size to the frame view and scrolls so that the edited
// glyph stays where it was. Called inside a batch it just leaves a note for the end.
void VQGlyphEditView::reflow() {
  if (batchDepth_ > 0) {
    pendingReflow_ = true;
    return;
  }
  // Steps taken below may lead back here. Three nested runs are let through and a fourth returns,
  // which keeps such a loop from going on without end.
  if (reflowRecursionCounter_ > 2) return;
  ++reflowRecursionCounter_;
  // The glyph being edited keeps its place on screen when the text around it is laid out anew at
  // the same scale (another master, a width that changed): found again by index and glyph.
  const quint64 pinIndex = selectedLayerRange().location;
  const VQLayer* pinLayer = cachedGlyphAtIndex(pinIndex);
  const VQGlyph* pinGlyph = pinLayer ? pinLayer->parent() : nullptr;
  // Position and scale are noted before layoutVezozu replaces the cached layout; afterwards there
  // would be nothing to compare the new position with.
  const QPointF pinBefore = pinGlyph ? cachedPositionAtIndex(pinIndex) : QPointF();
  const double pinScale = layoutScale_;
  layoutManager_->layoutVezozu(displayText(), controller_ ? qint8(controller_->writingDirection()) : 0);
  layoutScale_ = scale();
  VQFont* font = controller_ ? controller_->representedFont() : nullptr;
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) {
    // Half an em of the font: with 1000 units per em this is 500.
    f->setMinScrollSize(font ? font->unitsPerEm() * 0.5 : 0);
    // The new size is set before the scrolling below, so that the scroll position refers to the
    // area of the new layout.
    setContentSize(layoutManager_->cachedSize());
    const VQLayer* now = cachedGlyphAtIndex(pinIndex);
    // The view follows only when the same glyph is still at that index and the scale has not
    // changed. After a zoom the positions differ by the scale as well, so their difference would
    // not be a shift of the text.
    if (pinGlyph && now && now->parent() == pinGlyph && pinScale == layoutScale_) {
      const QPointF moved = cachedPositionAtIndex(pinIndex) - pinBefore;
      // Shifts under half a unit in both directions are ignored. If the glyph went from x 300 to
      // 340, the visible corner moves by 40 too, and the glyph stays at the same place on screen.
      if (std::isfinite(moved.x()) && std::isfinite(moved.y()) && (std::fabs(moved.x()) >= 0.5 || std::fabs(moved.y()) >= 0.5))
        f->scrollPoint(f->visibleRect().topLeft() + moved);
    }
  }
  const quint64 i = selectedLayerRange().location;
  // getActiveLocation measures from this position. It keeps its last value when the selection
  // starts beyond the last layer, for instance with the caret at the end of the text.
  if (i < cachedLayerCount()) activePosition_ = cachedPositionAtIndex(i);
  update();
  --reflowRecursionCounter_;
}

void VQGlyphEditView::setContentSize(QSizeF s) {
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->setContentSize(s);
}

// An index outside the layout gives null, so callers may pass the start of a selection without
// testing it first.
VQLayer* VQGlyphEditView::cachedGlyphAtIndex(std::uint64_t i) const {
  const auto& v = layoutManager_->cachedVezozu();
  return i < v.size() ? v[size_t(i)] : nullptr;
}

// The index may be one past the last layer, if the layout has stored a position for it: with 3
// layers, index 3 can be the place after the text. Otherwise x is the not-found value, which
// callers must test for.
QPointF VQGlyphEditView::cachedPositionAtIndex(std::uint64_t i) const {
  const auto& p = layoutManager_->cachedVezozuPosition();
  if (i <= cachedLayerCount() && i < p.size()) return p[size_t(i)];
  return QPointF(VQNotFoundDouble, 0);
}

// The event's point is in the pixels of the widget that received it, often the frame view above
// the canvas. It goes through global coordinates to this widget and from there to canvas
// coordinates.
QPointF VQGlyphEditView::getLocation(const platform::Event& e) const {
  QPointF w = e.locationInWindow();
  if (auto* src = qobject_cast<QWidget*>(e.receiver()); src && src != this)
    w = mapFromGlobal(src->mapToGlobal(w));
  return canvasPointFromWidget(w);
}

// Gives the point in the units of the active glyph. At scale 2 with the glyph placed at (50, 0),
// the canvas point (250, 100) becomes (100, 50). A scale of zero is replaced by 1 to avoid
// dividing by it.
QPointF VQGlyphEditView::getActiveLocation(const platform::Event& e) const {
  const double s = scale();
  return (getLocation(e) - activePosition_) / (s != 0 ? s : 1);
}

// Adjusts the two vertical directions, 2 and 3, to the script of the text; other values pass
// unchanged. The first glyph of a deciding script settles it: kana or han gives 2, mongolian gives
// 3. Text without one keeps the direction it had.
qint8 VQGlyphEditView::checkVerticalWritingDirction(qint8 d) const {
  if (d != 2 && d != 3) return d;
  VQFont* font = controller_ ? controller_->representedFont() : nullptr;
  const QString s = displayText().string();
  for (QChar c : s) {
    VQGlyph* g = font ? font->glyphForCharacter(c.unicode()) : nullptr;
    if (!g) continue;
    if (g->script() == QLatin1String("kana") || g->script() == QLatin1String("han")) return 2;
    if (g->script() == QLatin1String("mongolian")) return 3;
  }
  return d;
}

// Scrolling moves the frame view, not this widget, so the canvas has to repaint. viewWillDraw then
// takes the new origin from the frame view.
void VQGlyphEditView::scrollViewDidScroll() { update(); }

// Set on the frame view because it lies over the canvas, and so is the widget under the mouse.
void VQGlyphEditView::setCursor(const QCursor& cursor) {
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->setCursor(cursor);
}

// There is a painter just while a graphics context is current, as paintEvent arranges; at other
// times the result is null.
QPainter* VQGlyphEditView::currentPainter() const {
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  return gc ? gc->painter() : nullptr;
}

// Created on first use through the class registry, and null if the registry supplies none. The
// target is looked up through a function at each use, so one manager goes on working when another
// glyph becomes active.
VQUndoManager* VQGlyphEditView::undoManager() {
  if (!activeUndoManager_) {
    activeUndoManager_ = platform::ClassRegistry::shared().createAs<VQMasterUndoManager>(QStringLiteral("VQMasterUndoManager"));
    // Undo and Redo without text actions of their own go to the glyph being edited.
    if (activeUndoManager_) {
      // A glyph removed while it was being edited has no history left to act on.
      activeUndoManager_->setTargetUndoManager([this]() -> VQUndoManager* {
        return activeGlyph_ && !activeGlyphLife_.expired() ? activeGlyph_->undoManager() : nullptr;
      });
      // Its own steps (the edit text) count as changes of the font's document.
      activeUndoManager_->setOwner(controller_ ? controller_->representedFont() : nullptr);
    }
  }
  return activeUndoManager_.get();
}

// A sender other than this view's manager makes the view drop its own, and with it the recorded
// steps. The next call of undoManager creates a new one.
void VQGlyphEditView::updateUndoManager(const VQUndoManager* sender) {
  if (sender && sender != activeUndoManager_.get()) activeUndoManager_.reset();
}

double VQGlyphEditView::scale() const {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  return f ? f->scale() : 1.0;
}

void VQGlyphEditView::setScale(double s) {
  // Uses the zoom function and not the frame view's setScale, which stores the number and
  // announces it without zooming the view.
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->zoomViewToAbsoluteScale(s);
}

void VQGlyphEditView::zoomIn(const platform::ActionSender& s) {
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->zoomIn(s);
}

void VQGlyphEditView::zoomOut(const platform::ActionSender& s) {
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->zoomOut(s);
}

void VQGlyphEditView::zoomFitInWindow(const platform::ActionSender&) {
  const quint64 loc = selectedLayerRange().location;
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  // Needs a layer, a position for it in the layout and a frame view; without one of them the
  // command just beeps.
  if (!activeLayer_ || loc >= layoutManager_->cachedVezozuPosition().size() || !f) {
    QApplication::beep();
    return;
  }
  const QPointF p = layoutManager_->cachedVezozuPosition()[size_t(loc)];
  const editcore::GlyphMetrics m = editcore::glyphMetricsForDirection(activeLayer_, controller_->writingDirection());
  QRectF r(0, m[3], activeLayer_->width(), m[1] - m[3]);
  const QRectF b = activeLayer_->bounds();
  // Outlines that reach beyond the metrics box widen the area. Bounds without height are left out,
  // as those of an empty layer would add nothing meaningful.
  if (b.height() > 0) r = r.united(b);
  const double s = scale();
  // The position is already in scaled canvas units, while the rectangle is in glyph units and has
  // to be multiplied. At scale 2, with p.x 100 and a width of 600, the area runs from 100 to 1300,
  // and with the margin of 40 units from 20 to 1380.
  QRectF R(p.x() + r.x() * s, p.y() + r.y() * s, r.width() * s, r.height() * s);
  R.adjust(-40 * s, -40 * s, 40 * s, 40 * s);
  // Canvas coordinates to the frame view's: the canvas origin is the text's top left corner.
  const QRectF g = f->glyphFrame();
  // A glyph frame lying to the left of zero is anchored at its right edge: x −800 with width 800
  // puts the origin at 0. viewWillDraw uses the same rule, and the two must agree.
  const QPointF o(g.x() > -1.0 ? g.x() : g.x() + g.width(), g.y() + g.height());
  f->zoomViewToRect(R.translated(o));
}

bool VQGlyphEditView::scrollRectToVisible(QRectF r) {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  return f && f->scrollRectToVisible(r);
}

// Together with scrollToVisibleOrigin this lets a caller note the scroll position and return to it
// later.
QPointF VQGlyphEditView::visibleOrigin() const {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  return f ? f->visibleRect().topLeft() : QPointF();
}

void VQGlyphEditView::scrollToVisibleOrigin(QPointF origin) {
  // A coordinate that is infinite or not a number can come out of a position that was not found,
  // and is refused before it reaches the scroll view.
  if (!std::isfinite(origin.x()) || !std::isfinite(origin.y())) return;
  if (VQFrameView* f = controller_ ? controller_->frameView() : nullptr) f->scrollPoint(origin);
}

// Goes from canvas to widget pixels, to the global screen, to the frame view's pixels and then to
// its own coordinates. The two widgets have no common origin, so the global step is needed.
QPointF VQGlyphEditView::framePointFromCanvas(QPointF c) const {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  if (!f) return c;
  const QPointF global = mapToGlobal(widgetPointFromCanvas(c));
  return f->convertFromWidget(f->mapFromGlobal(global));
}

void VQGlyphEditView::zoomViewToRect(QRectF r) {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  r = r.normalized();
  if (!f || r.width() <= 0 || r.height() <= 0 || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
  // The corners are converted one by one and put in order again afterwards, because the conversion
  // need not keep them in the same relation.
  const QPointF a = framePointFromCanvas(r.topLeft()), b = framePointFromCanvas(r.bottomRight());
  f->zoomViewToRect(QRectF(a, b).normalized());
}

void VQGlyphEditView::zoomViewToFitRect(QRectF r) {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  r = r.normalized();
  if (!f || r.width() <= 0 || r.height() <= 0 || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
  f->zoomViewToFitRect(r);
}

bool VQGlyphEditView::validateScale(const QVariant& value, platform::Error* error) const {
  // Refuses an empty field and nothing else; the size of the number is not judged here. The error
  // argument may be null.
  if (!value.isValid() || value.isNull()) {
    if (error) *error = platform::Error::withDescription(QStringLiteral("MorvaneErrorDomain"), 125, QStringLiteral("The scale field can’t be empty."));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing.
QRectF VQGlyphEditView::visibleRect() const {
  // Canvas y runs upwards, so the widget's bottom left corner is the smallest point of the
  // rectangle. Widget and canvas lengths are the same, and width and height need no conversion.
  const QPointF bl = canvasPointFromWidget(QPointF(0, height()));
  return QRectF(bl.x(), bl.y(), width(), height());
}

// Brings origin, colours and layer paths up to date before each paint. paintEvent relies on it, as
// do the conversions between widget and canvas points, which measure from the origin.
void VQGlyphEditView::viewWillDraw() {
  VQFrameView* f = controller_ ? controller_->frameView() : nullptr;
  QRectF G = f ? f->glyphFrame() : QRectF();
  const QPointF oldOrigin = origin_;
  if (f) {
    const QPointF corner(G.x() > -1.0 ? G.x() : G.x() + G.width(), G.y() + G.height());
    // The corner of the text is carried over from the frame view, and this is how scrolling there
    // moves the drawing here.
    origin_ = mapFromGlobal(f->mapToGlobal(f->convertToWidget(corner)));
  }
  // The inspector is moved only when the origin has shifted by more than half a pixel, so that
  // repaints without scrolling do not place it again.
  if (std::fabs(origin_.x() - oldOrigin.x()) > 0.5 || std::fabs(origin_.y() - oldOrigin.y()) > 0.5) updateInspectorPosition();
  isDarkMode_ = palette().color(QPalette::Window).lightnessF() < 0.5;
  const auto& active = layoutManager_->cachedActiveAttributes();
  const VQFontMaster* M = nullptr;
  // While the background layer is shown, a fixed tint replaces the usual colours. M stays null in
  // this case, which also skips the master's stroke colour further down.
  if (active && active->contains(kVQShowBackgroundAttrib)) {
    backgroundColor_ = isDarkMode_ ? QColor::fromHsvF(20.0f / 360.0f, 0.3f, 0.23f, 1.0f) : QColor::fromRgbF(1.0f, 0.94f, 0.91f, 1.0f);
  } else {
    backgroundColor_ = backgroundDefaultColor_;
    VQFont* font = controller_ ? controller_->representedFont() : nullptr;
    M = font ? font->fontMasterAtIndex(size_t(controller_->masterIndex())) : nullptr;
    // The master's own colour takes precedence over the stored setting. When neither exists the
    // colour is still invalid, and the last branch picks near-black or white by mode.
    if (auto c = masterColor(M, QStringLiteral("Master Background Color"))) backgroundColor_ = *c;
    drawDark_ = isDarkMode_;
    // Opaque black gives 3 and counts as dark, white gives −0.05 and counts as light. Black at
    // half alpha gives 1.5 and also counts as light, since what lies behind shows through.
    if (backgroundColor_.isValid()) {
      // Dark when (3 − (r + 1.15 g + 0.9 b)) × alpha > 2.
      drawDark_ = (3.0 - (backgroundColor_.redF() + 1.15 * backgroundColor_.greenF() + 0.9 * backgroundColor_.blueF())) *
                      backgroundColor_.alphaF() > 2.0;
    } else {
      backgroundColor_ = isDarkMode_ ? QColor::fromRgbF(0.08f, 0.08f, 0.08f, 1.0f) : QColor(Qt::white);
    }
    foregroundColor_ = drawDark_ ? QColor(Qt::white) : QColor(Qt::black);
  }
  if (auto c = masterColor(M, QStringLiteral("Master Stroke Color"))) foregroundStrokeColor_ = *c;
  if (VQWindowControllerProtocol* w = windowController()) {
    // Tools learn of the edit tab before they draw; the host's own setter is reached by class.
    (void)w;
  }
  layoutManager_->updateCachedLayerPaths();
}

void VQGlyphEditView::paintEvent(QPaintEvent* e) {
  // Must come first: the fill below needs the background colour, and the translation needs the
  // origin.
  viewWillDraw();
  platform::GraphicsContext gc(this, QSizeF(size()), false);
  if (!gc.isValid()) return;
  platform::GraphicsContext* previous = platform::GraphicsContext::currentContext();
  // Drawing functions such as drawLayer find their painter through the current context. The
  // previous one is put back at the end, in case this paint runs inside another.
  platform::GraphicsContext::setCurrentContext(&gc);
  // The fill is made in widget coordinates, before the origin is moved to the corner of the text.
  gc.painter()->fillRect(QRectF(0, 0, width(), height()), backgroundColor_);
  // The origin is measured from the top of the widget, while the context counts from the bottom.
  // With a height of 600 and an origin at y 100 the shift is 500.
  gc.concat(QTransform::fromTranslate(origin_.x(), height() - origin_.y()));
  const QRectF dirty = QRectF(e->rect());
  // The lower left corner in widget pixels is the one with the smallest canvas y, so it becomes
  // the origin of the converted rectangle.
  drawRect(QRectF(canvasPointFromWidget(dirty.bottomLeft()), dirty.size()));
  gc.flush();
  platform::GraphicsContext::setCurrentContext(previous);
}

// Draws in three stages: the tool's background, the text and the tool's foreground, so that the
// tool can paint both under and over the glyphs. Each stage has its own handler: an exception in a
// plug-in is logged and the other stages are still drawn.
void VQGlyphEditView::drawRect(QRectF dirty) {
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  // Saved here and restored at the end, so that what a tool changes in the context does not
  // outlast this call.
  if (gc) gc->saveGraphicsState();
  if (visibleRect().intersects(dirty) || dirty.isEmpty()) {
    VQWindowControllerProtocol* w = windowController();
    MorvaneToolEvent* T = w ? w->toolEventDelegate() : nullptr;
    const QString title = T ? T->title() : QString();
    try {
      if (T) T->drawBackground();
    } catch (...) {
      platform::log(QStringLiteral("Exception in plugin: %1 (%2) (drawrect: drawBackground)")
                        .arg(title, platform::Exception::fromCurrent().reason()));
    }
    try {
      layoutManager_->drawTextWithSelectedLayerRange(selectedLayerRange());
    } catch (...) {
      platform::log(QStringLiteral("Exception in drawTextWithSelectedLayerRange: %1 (%2) %3")
                        .arg(title, platform::Exception::fromCurrent().reason(), QString()));
    }
    try {
      if (T) T->drawForeground();
    } catch (...) {
      platform::log(QStringLiteral("Exception in plugin: %1 (%2) (drawrect: drawForground)")
                        .arg(title, platform::Exception::fromCurrent().reason()));
    }
  }
  if (gc) gc->restoreGraphicsState();
}

// Maps glyph units to canvas units at a position. With doOffset, y is moved by half a device
// pixel, which lets a thin horizontal line fall on one row: y 10.3 gives 10.5 on a normal screen
// and 10.25 at a pixel ratio of 2.
QTransform VQGlyphEditView::zoomTransformerForPosition(QPointF position, bool doOffset) const {
  double offset = 0;
  if (doOffset) {
    const double dpr = window() ? window()->devicePixelRatioF() : 1.0;
    offset = 0.5 / (dpr > 0 ? dpr : 1.0);
  }
  const double s = scale();
  return QTransform(s, 0, 0, s, position.x(), std::round(position.y()) + offset);
}

void VQGlyphEditView::bezierPathToViewSpace(QPainterPath* path, QPointF atPoint, bool doOffset) const {
  if (path) *path = zoomTransformerForPosition(atPoint, doOffset).map(*path);
}

QColor VQGlyphEditView::backgroundStrokeColor() const {
  if (!isDarkMode_) return backgroundStrokeColor_;
  // In dark mode the colour is brightened by 0.2 with 1 as the limit, so black becomes a dark grey
  // that can be seen on the background and 0.9 becomes 1. Hue, saturation and alpha stay as they
  // are.
  return QColor::fromHsvF(backgroundStrokeColor_.hsvHueF(), backgroundStrokeColor_.hsvSaturationF(),
                          std::min(1.0f, backgroundStrokeColor_.valueF() + 0.2f), backgroundStrokeColor_.alphaF());
}

QColor VQGlyphEditView::otherLayersStrokeColor() const {
  if (!isDarkMode_) return otherLayersStrokeColor_;
  return QColor::fromHsvF(otherLayersStrokeColor_.hsvHueF(), otherLayersStrokeColor_.hsvSaturationF(),
                          std::min(1.0f, otherLayersStrokeColor_.valueF() + 0.2f), otherLayersStrokeColor_.alphaF());
}

// Active reporters can veto the normal drawing of an inactive layer; a single false is enough. One
// that lacks the method or throws has no vote, and a throw is reported to the layout manager.
void VQGlyphEditView::drawLayer(VQLayer* layer, QPointF atPoint, bool, const QVariantMap& attributes) {
  bool answer = true;
  for (const auto& o : VQCallbackHandler::activeReporters()) {
    auto* r = dynamic_cast<MorvaneReporter*>(o.get());
    if (!r || !r->respondsToSelector("needsExtraMainOutlineDrawingForInactiveLayer:")) continue;
    try {
      if (!r->needsExtraMainOutlineDrawingForInactiveLayer(layer)) answer = false;
    } catch (...) {
      layoutManager_->respondToReporterCrash(o.get(), platform::Exception::fromCurrent());
    }
  }
  if (answer) drawLayer(layer, atPoint, attributes, fillPreview_);
}

void VQGlyphEditView::drawLayer(VQLayer* layer, QPointF atPoint, const QVariantMap& attributes, bool filled) {
  // Control layers stand for things such as line breaks in the layout and have no outline to draw.
  if (!layer || dynamic_cast<VQControlLayer*>(layer)) return;
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  QPainter* p = gc ? gc->painter() : nullptr;
  if (!p) return;
  const editcore::GlyphMetrics m = editcore::glyphMetricsForDirection(layer, controller_ ? controller_->writingDirection() : 0);
  const QVariant hl = attributes.value(kNSBackgroundColor);
  // A highlight lies behind text that carries a background colour, as setMarkedText gives to text
  // being composed.
  if (hl.canConvert<QColor>() && hl.value<QColor>().isValid()) {
    QPainterPath r;
    r.addRect(QRectF(0, m[3], layer->width(), m[1] - m[3]));
    if (std::fabs(m[5]) > 0.001) {
      // The box is slanted with the glyph, about the height m[7], which stays in place. With an
      // angle of 10° and m[7] at 250, a point at y 750 moves right by about 88 units and one at y
      // 0 left by about 44.
      const double shear = std::tan(m[5] * M_PI / 180.0);
      r = QTransform(1, 0, shear, 1, -shear * m[7], 0).map(r);
    }
    bezierPathToViewSpace(&r, atPoint);
    p->save();
    // Multiplying tints what is already there instead of covering it.
    p->setCompositionMode(QPainter::CompositionMode_Multiply);
    p->fillPath(r, hl.value<QColor>());
    p->restore();
  }
  if (layer->countOfPaths() == 0 && layer->countOfComponents() == 0 && !layer->isBackground() && !layer->backgroundImage()) {
    // Placeholder of an empty glyph: its advance box, lightly.
    QPainterPath r;
    r.addRect(QRectF(0, m[3], layer->width(), m[1] - m[3]));
    bezierPathToViewSpace(&r, atPoint);
    p->save();
    p->setPen(QPen(QColor(0, 0, 0, 40), 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(r);
    p->restore();
  }
  VQGlyph* G = layer->parent();
  const bool empty = layer->countOfPaths() == 0 && layer->countOfComponents() == 0;
  // The picture is drawn first, so that outlines drawn afterwards lie over it. An empty layer gets
  // this call too, since a picture may be its sole content.
  if ((G && vqcolor::isAppleColorGlyph(*G)) || empty) drawLayerImage(layer, atPoint);
  // With the background shown, the layer is drawn once in the plain foreground colour; the master
  // and colour layers below are left out.
  if (attributes.contains(kVQShowBackgroundAttrib)) {
    drawLayerOutlines(layer, atPoint, foregroundColor_, filled);
    return;
  }
  // Records whether one of the coloured passes below has drawn something. If none has, the layer
  // gets its ordinary outline at the end.
  bool drawn = false;
  VQFont* F = G ? G->parent() : nullptr;
  if (F) {
    const auto& masters = F->fontMasters();
    // Masters are gone through from last to first, so the first one is drawn last and lies on top.
    for (auto it = masters.rbegin(); it != masters.rend(); ++it) {
      VQLayer* Lm = G->existingLayerForKey((*it)->id());
      // The layer being drawn takes part even if it is not marked visible; those of other masters
      // must be visible.
      if (!Lm || (Lm != layer && !Lm->visible())) continue;
      if (auto c = masterColor(it->get(), QStringLiteral("Master Color"))) {
        drawn = true;
        drawLayerOutlines(Lm, atPoint, *c, filled);
      }
    }
  }
  // Colour layers of the active layer's master, while a colour layer is being edited.
  if (G && activeLayer_ && vqcolor::isColorGlyph(*G) && activeLayer_->ownName().startsWith(QLatin1String("Color"))) {
    const QString& activeName = activeLayer_->ownName();
    const qsizetype brace = activeName.indexOf(u'{');
    // For a brace layer the part of the name from the brace on selects its companions: "Color 1
    // {120}" gives "{120}". Other layers leave the suffix empty.
    const QString suffix = vqcolor::isBraceLayer(*activeLayer_) && brace >= 0 ? activeName.mid(brace) : QString();
    for (const auto& owned : G->layerList()) {
      VQLayer* Lc = owned.get();
      if (Lc->associatedMasterId() != activeLayer_->associatedMasterId()) continue;
      // Two different cases: no value means that this is no colour layer and it is skipped, while
      // an invalid colour means that it is drawn in the foreground colour.
      const std::optional<QColor> color = editcore::layerColor(Lc);
      if (!color) continue;
      // Without a suffix the brace layers are passed over; with one, just the layers whose name
      // ends the same way are drawn. Otherwise shapes of different intermediate designs would be
      // laid over each other.
      if (suffix.isEmpty() ? vqcolor::isBraceLayer(*Lc) : !Lc->ownName().endsWith(suffix)) continue;
      drawn = true;
      drawLayerOutlines(Lc, atPoint, color->isValid() ? *color : foregroundColor_, true);
    }
  }
  if (!drawn) drawLayerOutlines(layer, atPoint, foregroundColor_, filled);
}

void VQGlyphEditView::drawLayerImage(VQLayer* layer, QPointF atPoint) {
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  QPainter* p = gc ? gc->painter() : nullptr;
  VQGlyph* G = layer->parent();
  if (!p) return;
  VQLayer* imageLayer = layer;
  // A colour glyph's layer without a picture of its own borrows one from the glyph's bitmap
  // layers. The size is read from the name after its first seven characters; of 32 and 160, 160 is
  // chosen. If none has a size above 0, nothing is drawn.
  if (G && vqcolor::isAppleColorGlyph(*G) && !editcore::hasImageToDraw(layer)) {
    // The bitmap of the largest strike.
    imageLayer = nullptr;
    long best = 0;
    for (const auto& owned : G->layerList()) {
      if (!vqcolor::isAppleColorLayer(*owned)) continue;
      const long size = editcore::leadingInteger(owned->ownName().mid(7));
      if (size > best) {
        best = size;
        imageLayer = owned.get();
      }
    }
  }
  if (!imageLayer || !editcore::hasImageToDraw(imageLayer)) return;
  const VQBackgroundImage* info = imageLayer->backgroundImage();
  const QImage image = editcore::backgroundImage(imageLayer);
  const VQTransform t = info->transformStruct();
  const double s = scale();
  const QRectF crop = info->crop();
  // Without a crop width the whole picture is shown, at one unit per pixel before the
  // transformation.
  const QRectF dest = crop.width() > 0 ? crop : QRectF(QPointF(0, 0), QSizeF(image.size()));
  // The image's own coordinates have their origin at its bottom left, as the canvas's do; the
  // picture's rows run from the top.
  const QRectF source(dest.x(), image.height() - dest.y() - dest.height(), dest.width(), dest.height());
  // Painter calls apply to the picture in reverse order: it is scaled first, then turned or skewed
  // by the matrix, then moved. The translation of the transform is scaled by hand because it is
  // applied outside the scale.
  p->save();
  p->translate(atPoint.x() + s * t.tX, atPoint.y() + s * t.tY);
  p->setTransform(QTransform(t.m11, t.m12, t.m21, t.m22, 0, 0), true);
  p->scale(s, s);
  // Moves to the upper edge of the area, which bottom() gives when y runs upwards, and flips the
  // axis there. The picture's rows then run downwards as they are stored. For y 10 and height 30
  // this edge is 40.
  p->translate(dest.left(), dest.bottom());
  p->scale(1, -1);
  p->setCompositionMode(QPainter::CompositionMode_Multiply);
  p->setOpacity(1.0);
  p->drawImage(QRectF(0, 0, dest.width(), dest.height()), image, source);
  p->restore();
}

// The returned rectangle is the area taken up by the badge, and empty if there is none.
QRectF VQGlyphEditView::drawBadge(const VQBadge* badge, QPointF atPoint, quint8 alignment, const QRectF& visibleInRect) {
  return badge ? badge->drawBadgeAtPoint(atPoint, alignment, visibleInRect, false) : QRectF();
}

QRectF VQGlyphEditView::drawText(const QString* text, QPointF atPoint, const QColor& color) {
  // The core's plain form: the default alignment and no bound.
  return text ? VQDrawTextAtPoint(*text, atPoint, color, 4, VQOpenVisibleRect, handleSize_) : QRectF();
}

QRectF VQGlyphEditView::drawText(const QString* text, QPointF atPoint, const QColor& color, quint8 alignment) {
  return drawText(text, atPoint, color, alignment, VQOpenVisibleRect);
}

QRectF VQGlyphEditView::drawText(const QString* text, QPointF atPoint, const QColor& color, quint8 alignment,
                                 const QRectF& visibleInRect) {
  return text ? VQDrawTextAtPoint(*text, atPoint, color, alignment, visibleInRect, handleSize_) : QRectF();
}

QRectF VQGlyphEditView::drawText_atPoint_alignment(const QString* text, QPointF atPoint, quint8 alignment) {
  // Hands over the zoom scale, while the form with a bounding rectangle passes 1.0; the two are
  // not interchangeable on a zoomed canvas.
  return text ? VQDrawTextAtPointScaled(*text, atPoint, alignment, VQOpenVisibleRect, scale()) : QRectF();
}

QRectF VQGlyphEditView::drawText_atPoint_alignment(const QString* text, QPointF atPoint, quint8 alignment,
                                                   const QRectF& visibleInRect) {
  // The core's form without a scale: its own default size.
  return text ? VQDrawTextAtPointScaled(*text, atPoint, alignment, visibleInRect, 1.0) : QRectF();
}

void VQGlyphEditView::drawLayerOutlines(VQLayer* layer, QPointF aPoint, const QColor& color, bool fill) {
  platform::GraphicsContext* gc = platform::GraphicsContext::currentContext();
  QPainter* p = gc ? gc->painter() : nullptr;
  if (!p || !layer) return;
  // Both paths are built and mapped before the painter is saved, so an exception from that work
  // leaves the painter's state as it was. The layer is then left without an outline and the rest
  // of the text is still drawn.
  try {
    QPainterPath closed = editcore::drawBezierPath(layer);
    // Open contours enclose no area, so they are kept apart from the closed ones and stroked even
    // when the glyph is filled.
    QPainterPath open = editcore::drawOpenBezierPath(layer);
    // The half pixel shift is meant for lines; a filled shape is drawn without it.
    bezierPathToViewSpace(&closed, aPoint, !fill);
    bezierPathToViewSpace(&open, aPoint, !fill);
    p->save();
    QPen pen(color, 1.0);
    // A cosmetic pen keeps its width of one pixel whatever the painter's transformation.
    pen.setCosmetic(true);
    if (fill) {
      // With the winding rule, overlapping contours of the same direction fill as one shape, and a
      // contour of opposite direction cuts a counter.
      closed.setFillRule(Qt::WindingFill);
      p->fillPath(closed, color);
    } else {
      p->strokePath(closed, pen);
    }
    p->strokePath(open, pen);
    p->restore();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------
// Display string.
QString VQGlyphEditView::displayStringSave(bool save) const {
  // Writes the text with glyph names where characters will not do. A name begins with a slash and
  // has to be closed before a plain character follows; open records that. A glyph a.alt followed
  // by b becomes "/a.alt b".
  QString out;
  bool open = false;
  VQFont* font = controller_ ? controller_->representedFont() : nullptr;
  const QString s = displayText().string();
  for (qsizetype i = 0; i < s.size(); ++i) {
    uint c = character32AtIndex(s, &i);
    if (c == 0x81) {
      out += QStringLiteral("/Placeholder");
      open = true;
    } else if (c == u'/') {
      // A slash in the text is doubled to tell it from the start of a name. It also closes a name
      // by itself: a.alt, slash, b gives "/a.alt//b", which is why no space is added after "//"
      // further down.
      out += QStringLiteral("//");
    } else if (c == 0x0A) {
      if (open) out += u' ';
      out += u'\n';
      open = false;
    } else {
      VQGlyph* g = editcore::glyphForCharacter(font, c);
      // Characters for which the font has no glyph are dropped from the result.
      if (!g) continue;
      // For saving, names are used from 0xFF upwards, so 0xE9 is written as itself and 0x100 by
      // name. For display, a name is used when the glyph has no Unicode value. The backslash is
      // written by name in both forms.
      const bool byName = save ? (c >= 0xFF || c == 0x5C) : (c == 0x5C || g->countOfUnicodes() == 0);
      if (byName) {
        out += u'/' + g->name();
        open = true;
      } else {
        if (open && !out.endsWith(QStringLiteral("//"))) out += u' ';
        out += editcore::stringWithChar(c);
        open = false;
      }
    }
  }
  return out;
}

void VQGlyphEditView::setDisplayString(const QString& s) {
  VQFont* font = controller_ ? controller_->representedFont() : nullptr;
  const QString chars = editcore::charStringFromDisplayString(font, s);
  // Text that yields no characters leaves the present text alone, so this function cannot be used
  // to empty the tab.
  if (chars.isEmpty()) return;
  // Replacing the whole text may move the caret to its end. The former selection is put back
  // afterwards and is clamped if the new text is shorter.
  const VQRange remembered = selectedRange_;
  replaceCharactersInRange({0, quint64(textStorage_->text().length())}, chars);
  if (selectedRange_ != remembered) setSelectedRange(remembered);
}

// ---------------------------------------------------------------------------------------------
// Text editing and input.
bool VQGlyphEditView::textToolIsDrawTool(bool) const {
  // Decides whether typing and deleting may change the text. The tool is recognised by its class
  // name; the argument has no effect.
  VQWindowControllerProtocol* w = windowController();
  auto* tool = w ? dynamic_cast<platform::Object*>(w->toolDrawDelegate()) : nullptr;
  return tool && tool->className() == QLatin1String("MorvaneToolText");
}

VQAttributedString VQGlyphEditView::displayText() const {
  // Works on a copy: marked text is laid over the selection for layout and display, while the
  // storage is left without it. During composition, indices after the caret therefore differ
  // between this text and the stored one.
  VQAttributedString t = textStorage_->text();
  if (hasMarkedText() && selectedRange_.end() <= quint64(t.length()))
    t.replaceCharacters(qsizetype(selectedRange_.location), qsizetype(selectedRange_.length), *markedText_);
  return t;
}

std::optional<QVariantMap> VQGlyphEditView::attributesNearCaret() const {
  const VQAttributedString& t = textStorage_->text();
  if (t.isEmpty()) return std::nullopt;
  // The character before the caret decides, as new text continues it: with the caret at 3 this is
  // character 2. At the start of the text the first character is used.
  const qint64 i = selectedRange_.location == 0 ? 0 : qint64(selectedRange_.location) - 1;
  if (i < 0 || i >= t.length()) return std::nullopt;
  return t.attributesAtIndex(i);
}

void VQGlyphEditView::insertText(const std::variant<QString, VQAttributedString>& text) {
  insertText(text, {VQNotFound, 0});
}

void VQGlyphEditView::insertText(const std::variant<QString, VQAttributedString>& text, VQRange r) {
  // Typing has no effect unless the Text tool is the drawing tool.
  if (!textToolIsDrawTool(true)) return;
  // The announcement and the new selection each ask for a layout below. The batch joins them into
  // one, which runs when this function returns.
  Batch batch(this);
  VQFont* font = controller_ ? controller_->representedFont() : nullptr;
  // Both halves of a surrogate pair pass unchecked, since one half alone cannot be looked up in
  // the font. The placeholder and the line feed pass too; other characters need a glyph, and
  // control characters are dropped.
  auto keep = [font](char16_t u) {
    return (u >= 0xD800 && u <= 0xDFFF) || u == 0x81 || u == 0x0A || (u >= 0x20 && font && editcore::glyphForCharacter(font, u));
  };
  VQAttributedString insert;
  if (const QString* s = std::get_if<QString>(&text)) {
    QString f;
    for (QChar c : *s)
      if (keep(c.unicode())) f += c;
    insert = VQAttributedString(f, currentAttributes_);
  } else {
    insert = std::get<VQAttributedString>(text);
    // Runs from the end, so a deletion does not shift the characters still to be tested.
    for (qsizetype i = insert.length(); i-- > 0;)
      if (!keep(insert.string()[i].unicode())) insert.deleteCharacters(i, 1);
  }
  textStorage_->willChangeText();
  const quint64 n = quint64(textStorage_->text().length());
  VQRange range;
  // Without a range, the present layer selection is replaced. A given range is cut to the text:
  // with 10 characters, {8, 5} becomes {8, 2} and {12, 0} becomes the caret {10, 0}.
  const bool noRange = r.location == VQNotFound;
  if (noRange)
    range = layoutManager_->characterRangeForLayerRange(selectedLayerRange());
  else if (r.end() <= n)
    range = r;
  else if (r.length > 0 && r.location <= n)
    range = {r.location, n - r.location};
  else
    range = {n, 0};
  if (range.location > n) range = {n, 0};
  if (range.end() > n) range.length = n - range.location;
  try {
    textStorage_->text().replaceCharacters(qsizetype(range.location), qsizetype(range.length), insert);
  } catch (...) {
    platform::Alert alert;
    alert.setMessageText(platform::Exception::fromCurrent().reason());
    alert.setInformativeText(QStringLiteral("text: '%1', length: %2, string: '%3', length: %4, range: {%5, %6}")
                                 .arg(textStorage_->text().string())
                                 .arg(textStorage_->text().length())
                                 .arg(insert.string())
                                 .arg(insert.length())
                                 .arg(range.location)
                                 .arg(range.length));
    alert.runModal(this);
  }
  markedText_.reset();
  const quint64 k = quint64(insert.length());
  // Selection before the reflow that the change announcement runs.
  const VQRange sel = selectedRange_;
  VQRange next;
  // Keeps the selection on the same text where it can. A selection {10, 2} after a replaced range
  // {3, 4} with 1 new character becomes {7, 2}. If the range lies inside the selection, its length
  // changes instead: {2, 6} with {4, 2} replaced by 3 becomes {2, 7}. In other cases the caret
  // goes behind the new text.
  if (noRange)
    next = {range.location + k, 0};
  else if (sel.location >= range.end())
    next = {sel.location + k - range.length, sel.length};
  else if (range.location >= sel.location && range.end() <= sel.end())
    next = {sel.location, sel.length + k - range.length};
  else
    next = {range.location + k, 0};
  // Set before the announcement, as the observer reacts at once and must not meet a selection that
  // refers to the old text. The layer range is dropped for the same reason.
  selectedRange_ = next;
  selectedLayerRange_ = {VQNotFound, 0};
  textStorage_->didChangeText();
  // Repeats the selection through its setter, which clamps it, refreshes the attributes and tells
  // listeners.
  setSelectedRange(next);
}

void VQGlyphEditView::setMarkedText(const std::variant<QString, VQAttributedString>& text, VQRange sel, VQRange r) {
  // The range to be replaced is deleted before the new marked text is set, because marked text is
  // placed at the selection that results from this.
  if (r.length > 0 && r.location != VQNotFound) replaceCharactersInRange(r, QString());
  VQWindowControllerProtocol* w = windowController();
  auto* tool = w ? dynamic_cast<platform::Object*>(w->toolEventDelegate()) : nullptr;
  if (tool && tool->className() == QLatin1String("MorvaneToolText")) setMarkedText(text, sel);
}

void VQGlyphEditView::setMarkedText(const std::variant<QString, VQAttributedString>& text, VQRange sel) {
  VQAttributedString t;
  // Plain text gets a highlight colour of its own, which drawLayer paints behind the glyphs.
  // Attributed text brings its own look.
  if (const QString* s = std::get_if<QString>(&text))
    t = VQAttributedString(*s, {{kNSBackgroundColor, QColor::fromRgbF(1.0f, 0.855f, 0.33f, 1.0f)}});
  else
    t = std::get<VQAttributedString>(text);
  t.addAttributes(currentAttributes_, 0, t.length());
  markedText_ = t;
  markedTextSelectionRange_ = sel;
  const quint64 n = quint64(textStorage_->text().length());
  VQRange s = selectedRange_;
  if (s.location > n) s = {n, 0};
  if (s.end() > n) s.length = n - s.location;
  // Composition takes the place of the selected text, so this is deleted from the storage now. The
  // caret left behind is where displayText inserts the marked text.
  if (s.length > 0) {
    textStorage_->text().deleteCharacters(qsizetype(s.location), qsizetype(s.length));
    selectedRange_ = {s.location, 0};
    selectedLayerRange_ = {VQNotFound, 0};
    selectionAnchorLayerIndex_ = VQNotFound;
  }
  Q_EMIT hasMarkedTextChanged();
  reflowReaction(false);
}

void VQGlyphEditView::unmarkText() {
  // Does nothing without marked text, and does not lay out the text again; a caller that needs
  // this has to ask for it, as inputMethodEvent does.
  if (!markedText_) return;
  markedText_.reset();
  Q_EMIT hasMarkedTextChanged();
}

VQRange VQGlyphEditView::markedRange() const {
  return hasMarkedText() ? VQRange{selectedRange_.location, quint64(markedText_->length())} : VQRange{VQNotFound, 0};
}

VQAttributedString VQGlyphEditView::attributedSubstringFromRange(VQRange r) const {
  return textStorage_->text().substring(qsizetype(r.location), qsizetype(r.length));
}

VQAttributedString VQGlyphEditView::attributedSubstringForProposedRange(VQRange r, VQRange* actual) const {
  const quint64 n = quint64(textStorage_->text().length());
  // The proposed range is cut to the stored text, and the caller is told through actual which part
  // it really gets.
  if (r.location > n) r = {n, 0};
  if (r.end() > n) r.length = n - r.location;
  if (actual) *actual = r;
  return attributedSubstringFromRange(r);
}

void VQGlyphEditView::replaceCharactersInRange(VQRange r, const VQTextStorage::Replacement& s) {
  // Noted before the change, because the reaction to it may already touch the selection.
  const quint64 before = selectedRange_.location;
  quint64 len = 0;
  if (const QString* q = std::get_if<QString>(&s)) len = quint64(q->size());
  if (const VQAttributedString* a = std::get_if<VQAttributedString>(&s)) len = quint64(a->length());
  textStorage_->replaceCharactersInRange(r, s);
  // A selection starting after the beginning of the range becomes a caret behind the new text:
  // from 6, with {2, 1} replaced by 2 characters, it goes to 4. One that starts at the range or
  // before it is not moved.
  if (before > r.location) setSelectedRange({r.location + len, 0});
  unmarkText();
}

void VQGlyphEditView::insertLayersWithVezozu(const QList<VQGlyph*>& vezozu) {
  QString s;
  // A glyph for which no character is found, marked by 0, is left out. The text then goes through
  // insertText and so needs the Text tool.
  for (VQGlyph* g : vezozu)
    if (uint c = editcore::characterForGlyph(g ? g->parent() : nullptr, g)) s += editcore::stringWithChar(c);
  insertText(s);
}

void VQGlyphEditView::replaceActiveLayersWithVezozu(const QList<VQGlyph*>& vezozu) {
  QString s;
  for (VQGlyph* g : vezozu)
    if (uint c = editcore::characterForGlyph(g ? g->parent() : nullptr, g)) s += editcore::stringWithChar(c);
  VQRange r = selectedRange_;
  // With just a caret, the character after it is replaced.
  if (r.length == 0) r.length = 1;
  replaceCharactersInRange(r, s);
}

void VQGlyphEditView::setSelectedLayerId(const QString& id) {
  const qint64 n = textStorage_->text().length();
  VQRange r = selectedRange_;
  // A caret stands for the whole character after it, so that both halves of a surrogate pair get
  // the same layer. At the end of the text there is nothing to mark.
  if (r.length == 0) {
    if (qint64(r.location) >= n) return;
    r = textStorage_->rangeOfComposedCharacterSequenceAtIndex(r.location);
  }
  textStorage_->willChangeText();
  textStorage_->text().addAttribute(kVQLayerIdAttrib, id, qsizetype(r.location), qsizetype(r.length));
  textStorage_->didChangeText();
}

QString VQGlyphEditView::selectedLayerId() const {
  const qint64 n = textStorage_->text().length();
  if (n == 0 || qint64(selectedRange_.location) >= n) return {};
  return textStorage_->text().attribute(kVQLayerIdAttrib, qsizetype(selectedRange_.location)).toString();
}

uint VQGlyphEditView::charAtIndex(quint64 i) const {
  const QString& s = textStorage_->text().string();
  // Zero means that there is no character at the index, as with the caret at the end of the text.
  if (i >= quint64(s.size())) return 0;
  qsizetype k = qsizetype(i);
  return character32AtIndex(s, &k);
}

// Replaces the character at the start of the selection by its neighbour in the order of the font's
// glyphs. At either end of the font nothing happens. switchToListGlyph does the same in the order
// shown by the font tab.
void VQGlyphEditView::switchToNextGlyph(int step) {
  if (!activeLayer_ || !activeLayer_->parent()) return;
  VQFont* font = activeLayer_->parent()->parent();
  VQGlyph* g = editcore::glyphForCharacter(font, charAtIndex(selectedRange_.location));
  if (!g) return;
  const long i = font->indexOfGlyph(g);
  if (i < 0) return;
  const long j = i + step;
  if (j < 0 || size_t(j) >= font->countOfVezozu()) return;
  VQGlyph* h = font->glyphAtIndex(size_t(j));
  if (!h) return;
  // Stepping keeps showing the same colour layer where the next glyph has one of that name.
  const QString colorLayerName = vqcolor::isColorLayer(*activeLayer_) ? activeLayer_->ownName() : QString();
  const quint64 at = selectedRange_.location;
  const QString character = editcore::stringWithChar(editcore::characterForGlyph(font, h));
  replaceCharactersInRange({at, 1}, character);
  if (!colorLayerName.isEmpty())
    if (VQLayer* l = h->layerForName(colorLayerName)) {
      // Comes after the replacement, since the layer id is attached to the new character. The
      // selection is then set again so that its attributes are read from the text as it is now.
      setLayerIdForRange(l->layerId(), qsizetype(at), character.size());
      setSelectedRange(selectedRange_);
    }
}

QList<VQGlyph*> VQGlyphEditView::fontTabVezozu() const {
  VQWindowControllerProtocol* wc = windowController();
  if (!wc) return {};
  // Uses the window's glyph list if there is one in the font tab's form, otherwise the view
  // controller at index 0. The list may be empty, and switchToListGlyph copes with that.
  if (auto* tab = dynamic_cast<VQFontViewControllerBase*>(wc->glyphListController())) return tab->arrangedVezozu();
  if (auto* w = dynamic_cast<VQWindowController*>(wc))
    if (auto* tab = dynamic_cast<VQFontViewControllerBase*>(w->viewControllerAtIndex(0))) return tab->arrangedVezozu();
  return {};
}

void VQGlyphEditView::switchToListGlyph(int step) {
  VQGlyph* g = activeLayer_ ? activeLayer_->parent() : nullptr;
  const QList<VQGlyph*> list = fontTabVezozu();
  const qsizetype i = g ? list.indexOf(g) : -1;
  VQGlyph* h = nullptr;
  // The two ends are treated differently: going back from the first glyph, or from one not in the
  // list, beeps, while going on from the last does nothing.
  if (step < 0) {
    if (i <= 0) {
      QApplication::beep();
      return;
    }
    h = list[i - 1];
  } else {
    if (i < 0 || i + 1 >= list.size()) return;
    h = list[i + 1];
  }
  VQFont* font = h ? h->parent() : nullptr;
  if (!font) return;
  replaceCharactersInRange({selectedRange_.location, 1}, editcore::stringWithChar(editcore::characterForGlyph(font, h)));
}

// Fits the text to the font after its glyphs may have changed. Characters that still have a glyph
// are remembered with its id; others are replaced by the character the same glyph has now, or
// deleted if that glyph is gone.
void VQGlyphEditView::checkAllVezozu() {
  VQFont* tabFont = controller_ ? controller_->representedFont() : nullptr;
  VQAttributedString& t = textStorage_->text();
  bool changed = false;
  for (qsizetype i = t.length(); i-- > 0;) {
    const char16_t u = t.string()[i].unicode();
    if (u == 0) {
      t.deleteCharacters(i, 1);
      changed = true;
      continue;
    }
    if (u < 0x20 || u == 0x81) continue;
    qsizetype at = i;
    uint c = u;
    // The loop runs backwards and meets the second half of a surrogate pair first. Reading from
    // the unit before shows whether the two form one character, which is then handled as a whole
    // from its first half.
    if (i > 0) {
      qsizetype p = i - 1;
      uint pc = character32AtIndex(t.string(), &p);
      if (pc > 0xFFFF) {
        at = i - 1;
        c = pc;
      }
    }
    const qsizetype len = c > 0xFFFF ? 2 : 1;
    VQFont* font = fontFromAttributeValue(t.attribute(kVQFontAttrib, at));
    if (!font) font = tabFont;
    VQGlyph* current = editcore::glyphForCharacter(font, c);
    if (current) {
      // This record is what later connects a character without a glyph to the glyph it used to
      // show.
      seenGlyphIds_.insert(c, current->id());
    } else {
      VQGlyph* cached = font ? font->glyphForId(seenGlyphIds_.value(c)) : nullptr;
      if (cached && seenGlyphIds_.contains(c)) {
        t.replaceCharacters(at, len, VQAttributedString(editcore::stringWithChar(editcore::characterForGlyph(font, cached))));
      } else {
        t.deleteCharacters(at, len);
      }
      changed = true;
    }
    // Continues before the first half, so that a surrogate pair is not looked at twice.
    i = at;
  }
  if (changed) {
    textStorage_->willChangeText();
    reflow();
    textStorage_->didChangeText();
  }
}

// ---------------------------------------------------------------------------------------------
// Input methods.
void VQGlyphEditView::inputMethodEvent(QInputMethodEvent* e) {
  const quint64 n = quint64(textStorage_->text().length());
  VQRange replacement{VQNotFound, 0};
  if (e->replacementLength() > 0 || e->replacementStart() != 0) {
    // Qt gives the replacement relative to the cursor. With the selection at 5, a start of −2 and
    // a length of 2 mean {3, 2}. The result is then kept within the text.
    const qint64 start = std::max<qint64>(0, qint64(selectedRange_.location) + e->replacementStart());
    replacement = {quint64(start), quint64(std::max(0, e->replacementLength()))};
    if (replacement.location > n) replacement = {n, 0};
    if (replacement.end() > n) replacement.length = n - replacement.location;
  }
  // Committed text takes the replacement range, or the selection if there is none. A replacement
  // with neither committed nor composed text is a pure deletion.
  if (!e->commitString().isEmpty()) {
    insertText(e->commitString(), replacement);
  } else if (replacement.location != VQNotFound && replacement.length > 0 && e->preeditString().isEmpty()) {
    replaceCharactersInRange(replacement, QString());
  }
  if (!e->preeditString().isEmpty()) {
    // The cursor stands at the end of the composed text unless an attribute says otherwise, and is
    // kept within that text.
    qint64 cursor = e->preeditString().size();
    for (const auto& a : e->attributes())
      if (a.type == QInputMethodEvent::Cursor) cursor = a.start;
    cursor = std::clamp<qint64>(cursor, 0, e->preeditString().size());
    setMarkedText(e->preeditString(), {quint64(cursor), 0}, {VQNotFound, 0});
  } else if (hasMarkedText()) {
    // The input method has ended composition without new text. unmarkText does not lay out, so the
    // composed glyphs would stay visible without the reflow after it.
    unmarkText();
    reflowReaction(false);
  }
  e->accept();
}

QVariant VQGlyphEditView::inputMethodQuery(Qt::InputMethodQuery q) const {
  switch (q) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      const QRectF r = layoutManager_->firstRectForCharacterRange(selectedRange_);
      // The upper left corner for Qt lies at the highest canvas y, since the canvas counts
      // upwards. Input methods use this rectangle to place their windows.
      const QPointF tl = widgetPointFromCanvas(QPointF(r.left(), r.top() + r.height()));
      return QRectF(tl, r.size()).toRect();
    }
    case Qt::ImCursorPosition:
      return int(selectedRange_.location);
    case Qt::ImAnchorPosition:
      return int(selectedRange_.location + selectedRange_.length);
    case Qt::ImSurroundingText:
      // The stored text without marked text is given, so that the positions reported above refer
      // to the same characters.
      return textStorage_->text().string();
    case Qt::ImCurrentSelection:
      return textStorage_->text().string().mid(qsizetype(selectedRange_.location), qsizetype(selectedRange_.length));
    default:
      return QWidget::inputMethodQuery(q);
  }
}

// ---------------------------------------------------------------------------------------------
// Restorable state.
void VQGlyphEditView::encodeRestorableState(QVariantMap& coder) const {
  if (auto m = layoutManager_->characterIndexesByLayerIndex())
    coder.insert(QStringLiteral("VQEditViewCharactersByLayerMap"), m->archive());
  // The character range is saved next to the layer range, as restoreState falls back on it when
  // the layer range was not known.
  coder.insert(QStringLiteral("VQEditViewSelectedRangeLocation"), qint64(selectedRange_.location));
  coder.insert(QStringLiteral("VQEditViewSelectedRangeLength"), qint64(selectedRange_.length));
  coder.insert(QStringLiteral("VQEditViewSelectedLayerRangeLocation"), qint64(selectedLayerRange_.location));
  coder.insert(QStringLiteral("VQEditViewSelectedLayerRangeLength"), qint64(selectedLayerRange_.length));
  coder.insert(QStringLiteral("VQEditViewText"), displayStringSave(true));
  coder.insert(QStringLiteral("VQEditViewDoKerning"), doKerning_);
  coder.insert(QStringLiteral("VQEditViewDoSpacing"), doSpacing_);
  coder.insert(QStringLiteral("VQEditViewKerningMode"), qint32(kerningMode_));
}

void VQGlyphEditView::restoreState(const QVariantMap& coder) {
  const QString text = coder.value(QStringLiteral("VQEditViewText")).toString();
  // Settings missing from the saved state keep their present values.
  if (coder.contains(QStringLiteral("VQEditViewDoKerning"))) doKerning_ = coder.value(QStringLiteral("VQEditViewDoKerning")).toBool();
  if (coder.contains(QStringLiteral("VQEditViewDoSpacing"))) doSpacing_ = coder.value(QStringLiteral("VQEditViewDoSpacing")).toBool();
  if (coder.contains(QStringLiteral("VQEditViewKerningMode")))
    kerningMode_ = quint8(coder.value(QStringLiteral("VQEditViewKerningMode")).toLongLong() & 0xFF);
  setDisplayString(text);
  // The text must be laid out before the stored map is tested, because the test compares it with
  // the present number of layers.
  reflow();
  // A stored map is taken only when it fits the text as laid out now: one key per layer and the
  // final one, values rising and within the text.
  const QVariantList l = coder.value(QStringLiteral("VQEditViewCharactersByLayerMap")).toList();
  const qint64 n = textStorage_->text().length();
  // Three layers need four values. For a text of 4 characters whose second layer covers two of
  // them these are 0, 1, 3, 4. The map is handed over only if the last value equals the text
  // length.
  if (qint64(l.size()) == qint64(cachedLayerCount()) + 1) {
    auto m = std::make_shared<editcore::IndexMap>();
    qint64 prev = 0;
    bool ok = true;
    for (qsizetype k = 0; k < l.size() && ok; ++k) {
      const qint64 v = l[k].toLongLong();
      ok = v >= prev && v <= n;
      prev = v;
      m->setIndexValue(quint64(v), quint64(k));
    }
    if (ok && prev == n) layoutManager_->setCharacterIndexesByLayerIndex(m);
  }
  const QVariant loc = coder.value(QStringLiteral("VQEditViewSelectedLayerRangeLocation"));
  // The layer selection is preferred, being the more exact of the two. A value that is not found
  // or negative leads to the character selection instead, and the setters clamp what goes beyond
  // the text.
  if (loc.isValid() && quint64(loc.toLongLong()) != VQNotFound && loc.toLongLong() >= 0) {
    setSelectedLayerRange({quint64(loc.toLongLong()), quint64(std::max<qint64>(0, coder.value(QStringLiteral("VQEditViewSelectedLayerRangeLength")).toLongLong()))});
  } else if (coder.contains(QStringLiteral("VQEditViewSelectedRangeLocation"))) {
    setSelectedRange({quint64(std::max(0, coder.value(QStringLiteral("VQEditViewSelectedRangeLocation")).toInt())),
                      quint64(std::max(0, coder.value(QStringLiteral("VQEditViewSelectedRangeLength")).toInt()))});
  }
}

// ---------------------------------------------------------------------------------------------
// Key bindings.
void VQGlyphEditView::interpretKeyEvent(const platform::Event& e) {
  const bool shift = e.modifierFlags() & platform::ShiftKeyMask;
  // Arrow keys mean directions on screen, while the move actions follow the text. In right-to-left
  // text the left arrow therefore moves forward.
  const bool rtl = controller_ && controller_->writingDirection() == 1;
  const char16_t c = e.characters().isEmpty() ? 0 : e.characters().at(0).unicode();
  switch (e.keyCode()) {
    case 123:  // left
      tryToPerform(shift ? (rtl ? "moveRightAndModifySelection:" : "moveLeftAndModifySelection:") : (rtl ? "moveRight:" : "moveLeft:"), e);
      return;
    case 124:  // right
      tryToPerform(shift ? (rtl ? "moveLeftAndModifySelection:" : "moveRightAndModifySelection:") : (rtl ? "moveLeft:" : "moveRight:"), e);
      return;
    case 115:  // home
      tryToPerform(shift ? "moveToBeginningOfDocumentAndModifySelection:" : "scrollToBeginningOfDocument:", e);
      return;
    case 119:  // end
      tryToPerform(shift ? "moveToEndOfDocumentAndModifySelection:" : "scrollToEndOfDocument:", e);
      return;
    case 126:  // up: with Command and Shift, the previous glyph of the font tab's list
    case 125:  // down: the next
      // Up and down have an effect here only with both Command and Shift; otherwise the key ends
      // without an action.
      if (shift && (e.modifierFlags() & platform::CommandKeyMask))
        tryToPerform(e.keyCode() == 126 ? "moveToBeginningOfDocumentAndModifySelection:" : "moveToEndOfDocumentAndModifySelection:", e);
      return;
    case 51:  // backspace
      tryToPerform("deleteBackward:", e);
      return;
    case 117:  // forward delete
      tryToPerform("deleteForward:", e);
      return;
    case 36:
    case 76:  // return, enter
      tryToPerform("insertNewline:", e);
      return;
    default:
      break;
  }
  if (c >= 0xF700 && c <= 0xF8FF) return;  // other function keys: no text
  // Keys held with Command or Control are shortcuts and must not type their letter into the text.
  if (e.modifierFlags() & (platform::CommandKeyMask | platform::ControlKeyMask)) return;
  if (!e.characters().isEmpty()) insertText(e.characters());
}

void VQGlyphEditView::moveBy(int step, bool extend) {
  const quint64 n = quint64(textStorage_->text().length());
  VQRange s = selectedRange_;
  // A plain step with a selection collapses it to the edge in that direction and goes no further:
  // {3, 4} becomes 3 going left and 7 going right.
  if (!extend && s.length > 0) {
    setSelectedRange({step < 0 ? s.location : s.end(), 0});
    return;
  }
  // The caret end that moves: the end of the selection going right, its start going left.
  quint64 at = step < 0 ? s.location : s.end();
  if (step < 0) {
    if (at == 0) {
      if (!extend) setSelectedRange({0, 0});
      return;
    }
    // Steps by whole composed characters, so the caret does not end up between the halves of a
    // surrogate pair.
    at = textStorage_->rangeOfComposedCharacterSequenceAtIndex(at - 1).location;
  } else {
    if (at >= n) {
      if (!extend) setSelectedRange({n, 0});
      return;
    }
    at = std::min(n, textStorage_->rangeOfComposedCharacterSequenceAtIndex(at).end());
  }
  // Extending left moves the start and extending right moves the end: {3, 2} becomes {2, 3} going
  // left, and from there {2, 4} going right.
  if (!extend)
    setSelectedRange({at, 0});
  else if (step < 0)
    setSelectedRange({at, s.end() - at});
  else
    setSelectedRange({s.location, at - s.location});
}

void VQGlyphEditView::deleteBy(int step) {
  if (!textToolIsDrawTool(true)) return;
  VQRange r = selectedRange_;
  const quint64 n = quint64(textStorage_->text().length());
  // With just a caret, the whole composed character before or after it is deleted. At the edge of
  // the text in that direction there is nothing to delete.
  if (r.length == 0) {
    if (step < 0) {
      if (r.location == 0) return;
      r = textStorage_->rangeOfComposedCharacterSequenceAtIndex(r.location - 1);
    } else {
      if (r.location >= n) return;
      r = textStorage_->rangeOfComposedCharacterSequenceAtIndex(r.location);
    }
  }
  textStorage_->replaceCharactersInRange(r, QString());
  // The caret is placed where the deleted text began. This also ends a composition in progress and
  // drops the cached layer range.
  setSelectedRange({r.location, 0});
}
