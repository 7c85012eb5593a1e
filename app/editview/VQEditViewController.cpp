/*
 * Runs one edit tab: a font comes in through setRepresentedObject, and the changes its observer
 * reports can lead to a redraw or a reflow of the canvas. loadView creates the views, and until
 * then the methods that use them test for null. The text layout reads the master, direction,
 * features and script back from this object, so these members have to be set before the canvas
 * reflows. Zooming and scrolling are left to the frame view, whose coordinates grow with the
 * scale, so positions are applied after the zoom. Saved state passes through one variant map, with
 * or without a keyed archive.
 */
#include "app/editview/VQEditViewController.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/editview/VQFrameView.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/window/VQWindowController.h"
#include "platform/KeyedArchiver.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneTool.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

namespace {
// Keeps the canvas the size of the scroll view's clip view, under the frame view.
class ClipFollower : public QObject {
 public:
  // The clip widget owns this object, so the filter ends with the widget it watches. Calling
  // follow here gives the canvas the clip's present size without waiting for a resize.
  ClipFollower(QWidget* clip, VQGlyphEditView* canvas) : QObject(clip), clip_(clip), canvas_(canvas) { follow(); }
  // Returning false lets the clip go on handling the event; the filter only listens.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == clip_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) follow();
    return false;
  }
  void follow() {
    canvas_->setGeometry(QRect(QPoint(), clip_->size()));
    canvas_->lower();
  }

 private:
  QWidget* clip_;
  VQGlyphEditView* canvas_;
};
}  // namespace

VQEditViewController::VQEditViewController() {
  setAction("keyDown:", [this](const platform::ActionSender& s) {
    if (const auto* e = std::any_cast<platform::Event>(&s)) keyDown(*e);
  });
}

// The views can outlive this object when a parent holds the root widget, so both are told to
// forget it first. ownedView_ reads null if the root is already gone, and only a root without a
// parent is deleted here.
VQEditViewController::~VQEditViewController() {
  observeFont(false);
  if (graphicView_) graphicView_->setController(nullptr);
  if (frameView_) frameView_->setController(nullptr);
  if (ownedView_ && !ownedView_->parentWidget()) delete ownedView_.data();
}

// Builds the tree once: a second call finds a view and returns. The canvas is a child of the
// viewport, not of the frame view, so it stays in place while the frame view scrolls over it.
// awakeFromNib comes last because it uses both views.
void VQEditViewController::loadView() {
  if (view()) return;
  auto* root = new QWidget();
  root->setObjectName(QStringLiteral("GlyphEditView"));
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  scrollView_ = new QScrollArea(root);
  scrollView_->setWidgetResizable(false);
  scrollView_->setFrameShape(QFrame::NoFrame);
  frameView_ = new VQFrameView();
  scrollView_->setWidget(frameView_);
  frameView_->setAutoFillBackground(false);  // the scroll view turns it on; the canvas shows through
  graphicView_ = new VQGlyphEditView(scrollView_->viewport());
  graphicView_->lower();
  scrollView_->viewport()->installEventFilter(new ClipFollower(scrollView_->viewport(), graphicView_));
  scrollView_->viewport()->setAutoFillBackground(false);
  frameView_->setCanvas(graphicView_);
  layout->addWidget(scrollView_);
  ownedView_ = root;
  setView(root);
  QObject::connect(scrollView_->horizontalScrollBar(), &QScrollBar::valueChanged, frameView_,
                   [this] { frameView_->scrollViewDidScroll(); });
  QObject::connect(scrollView_->verticalScrollBar(), &QScrollBar::valueChanged, frameView_,
                   [this] { frameView_->scrollViewDidScroll(); });
  awakeFromNib();
}

void VQEditViewController::awakeFromNib() {
  isRestoring_ = true;
  setWritingDirection(0);
  graphicView_->setController(this);
  frameView_->setController(this);
  masterIndex_ = 0;
  QObject::connect(graphicView_, &VQGlyphEditView::selectedRangeChanged, graphicView_,
                   [this](VQRange oldR, VQRange newR) {
                     VQWindowControllerProtocol* w = controller();
                     auto* tool = w ? dynamic_cast<platform::Object*>(w->toolDrawDelegate()) : nullptr;
                     quint64 index = VQNotFound;
                     // A cursor or a selection with a new start is followed at its start, and only
                     // with the text tool. A selection that keeps its start but changes length is
                     // followed at its last character with any tool: location 3 and length 4 give
                     // index 6.
                     if (newR.length == 0 || newR.location != oldR.location) {
                       if (tool && tool->className() == QLatin1String("MorvaneToolText")) index = newR.location;
                     } else if (newR.length != oldR.length) {
                       index = newR.location + newR.length - 1;
                     }
                     // The index can refer to text that is not laid out yet, so the scrolling
                     // waits for the layout.
                     if (index != VQNotFound)
                       graphicView_->whenLaidOut([this, index] { scrollEditViewToVezozuAtIndex(index); });
                   });
  QObject::connect(graphicView_, &VQGlyphEditView::textChanged, graphicView_, [this] { textChanged(false); });
  QObject::connect(graphicView_, &VQGlyphEditView::hasMarkedTextChanged, graphicView_, [this] { textChanged(false); });
  QObject::connect(frameView_, &VQFrameView::scaleChanged, graphicView_, [this] {
    if (graphicView_) graphicView_->reflow();
  });
  auto& d = platform::UserDefaults::standard();
  d.registerDefaults(QVariantMap{{QStringLiteral("VQprintSampleTextPageOrientation"), 1},
                                 {QStringLiteral("VQCenterSelectionOnMasterSwitch"), true}});
  selectedInstance_ = d.integerForKey(QStringLiteral("VQSelectedInstance"));
  double stored = d.doubleForKey(QStringLiteral("scale"));
  // Gives the frame a size even when the stored scale equals the current one: a zoom factor close
  // to 1 only scrolls and computes no frame.
  frameView_->setFrame();
  frameView_->zoomViewToAbsoluteScale(stored > 0 ? stored : 0.5);
  // Frame coordinates are text units times the scale, so the scale is read after the zoom: at 0.5
  // the centre is (75, 1550).
  frameView_->scrollPointToCentre(QPointF(150 * frameView_->scale(), 3100 * frameView_->scale()));
  isRestoring_ = false;
}

QWidget* VQEditViewController::contentView() const { return graphicView_; }

// The first source that exists wins: the given host, the tab's own window controller, then the
// controller of the window that holds the view. The result is null when none of them exists, so
// callers have to test it.
VQWindowControllerProtocol* VQEditViewController::controller() const {
  if (hostWindow_) return hostWindow_;
  if (VQWindowController* w = windowController()) return w;
  QWidget* v = view();
  auto* win = v ? dynamic_cast<platform::Window*>(v->window()) : nullptr;
  return win ? dynamic_cast<VQWindowControllerProtocol*>(win->windowController()) : nullptr;
}

void VQEditViewController::setTitle(const QString& t) {
  platform::ViewController::setTitle(t.isEmpty() ? QStringLiteral("Morvane") : t);
}

// Removes the present observer in either case and registers again only when on is true and there
// is a font. observedFont_ is a raw pointer that does not keep the font alive, so this has to run
// before the represented object is replaced. An observer id of 0 means that nothing is registered.
void VQEditViewController::observeFont(bool on) {
  if (fontObserver_ && observedFont_) observedFont_->removeObserver(fontObserver_);
  fontObserver_ = 0;
  observedFont_ = nullptr;
  VQFont* font = representedFont();
  if (!on || !font) return;
  observedFont_ = font;
  fontObserver_ = font->addObserver([this](VQModelObject*, const QString& key) {
    if (key == QLatin1String("vezozu") || key == QLatin1String("fontMasters")) {
      if (graphicView_) graphicView_->checkAllVezozu();
      redraw();
      updatePreview();
    } else if (key == QLatin1String("features") || key == QLatin1String("classes") ||
               key == QLatin1String("featurePrefixes") || key == QLatin1String("tempOTFFont")) {
      if (graphicView_) graphicView_->checkAllVezozu();
      // The cached features have to go before the reflow, or the text could be laid out with the
      // old ones.
      if (graphicView_) graphicView_->layoutManager()->setCachedFeatures(std::nullopt);
      forceRedraw();
      // Copied first, because _updateFeaturePopup clears and refills allFeatures_.
      const QStringList before = allFeatures_;
      _updateFeaturePopup();
      // The layout takes only compiled features: when a compile that ran in the background brought
      // new ones, the text is laid out again with them.
      if (allFeatures_ != before) forceRedraw();
    } else if (key == QLatin1String("kerning") && hasRegisteredForObservation_) {
      // Only a selected tab follows kerning changes. Passing true leaves the title alone, since
      // the text is still the same.
      textChanged(true);
    } else if (key == QLatin1String("instances")) {
      _updateInstancePopup();
    }
  });
}

// The observer is removed while the base still holds the old font, because replacing it may
// release the last reference. An instance restored earlier goes back to -2 here, so a saved one
// lasts only if it is restored after the font is set.
void VQEditViewController::setRepresentedObject(std::shared_ptr<VQFont> font) {
  observeFont(false);
  hasRegisteredForObservation_ = false;
  VQEditViewControllerBase::setRepresentedObject(std::move(font));
  VQFont* f = representedFont();
  if (f) observeFont(true);
  if (graphicView_ && f) graphicView_->setCurrentAttributes({{kVQFontAttrib, fontAttributeValue(f)}});
  _updateFeaturePopup();
  _updateInstancePopup();
  if (selectedInstance_ != -2) selectedInstance_ = -2;  // the instance pop-up offers none yet
}

// Keeps the order of the compiled tags and leaves the list empty without a font. selectedFeatures_
// is not touched and may name tags that are not in this list.
void VQEditViewController::_updateFeaturePopup() {
  allFeatures_.clear();
  if (!representedFont()) return;
  for (const QString& t : editcore::compiledFeatureTags(representedFont()))
    if (t != QLatin1String("aalt") && !allFeatures_.contains(t)) allFeatures_ << t;
}

// The index is checked when read, not when set, because the font or its masters can change in
// between. A stored 3 in a font with two masters reads as 0, while the member stays 3. A font
// without masters gives 0 as well, so the result does not prove that a master exists.
quint64 VQEditViewController::masterIndex() const {
  VQFont* f = representedFont();
  if (!f || masterIndex_ >= f->countOfFontMasters()) return 0;
  return masterIndex_;
}

void VQEditViewController::setMasterIndex(quint64 i) {
  masterIndex_ = i;
  if (graphicView_) {
    graphicView_->reflow();
    graphicView_->layoutManager()->updateActiveLayer();
    graphicView_->redraw();
  }
}

// The early return compares the requested direction. The canvas may answer with a different one,
// and that answer is what gets stored.
void VQEditViewController::setWritingDirection(qint8 d) {
  if (d == writingDirection_) return;
  if (graphicView_) d = graphicView_->checkVerticalWritingDirction(d);
  writingDirection_ = d;
  if (graphicView_) {
    graphicView_->reflow();
    graphicView_->redraw();
  }
}

void VQEditViewController::setSelectedFeatures(const QSet<QString>& f) {
  selectedFeatures_ = f;
  forceRedraw();
}

QList<VQLayer*> VQEditViewController::allLayers() const {
  QList<VQLayer*> l;
  if (!graphicView_) return l;
  for (VQLayer* x : graphicView_->layoutManager()->cachedVezozu()) l << x;
  return l;
}

// Maps the selected characters to layers of the cached layout. With just a cursor and an active
// layer, a tool that responds to activeLayers decides; otherwise the canvas's active layer is the
// only one returned.
QList<VQLayer*> VQEditViewController::selectedLayers() const {
  if (!graphicView_) return {};
  VQLayoutManager* lm = graphicView_->layoutManager();
  const VQRange r = lm->layerRangeForCharacterRange(graphicView_->selectedCharacterRange());
  const quint64 n = lm->cachedVezozu().size();
  // A range that starts at or past the last layer gives an empty list. This also catches
  // VQNotFound, which is far above any accepted count.
  if (n > 1000000 || r.location >= n) return {};
  if (r.length == 0 && graphicView_->activeLayer()) {
    VQWindowControllerProtocol* w = controller();
    MorvaneToolEvent* tool = w ? w->toolEventDelegate() : nullptr;
    if (tool && tool->respondsToSelector("activeLayers")) return tool->activeLayers();
    return {graphicView_->activeLayer()};
  }
  QList<VQLayer*> out;
  // The range can reach past the cached layers: with five layers, a start of 3 and a length of 4,
  // the end is cut from 7 to 5 and layers 3 and 4 are returned.
  const quint64 end = std::min(r.end(), n);
  for (quint64 k = r.location; k < end; ++k) out << lm->cachedVezozu()[size_t(k)];
  return out;
}

VQLayer* VQEditViewController::activeLayer() const { return graphicView_ ? graphicView_->activeLayer() : nullptr; }

double VQEditViewController::scale() const { return frameView_ ? frameView_->scale() : 1.0; }

void VQEditViewController::setScale(double s) {
  if (frameView_) frameView_->zoomViewToAbsoluteScale(s);
}

void VQEditViewController::initialZoom() {
  if (!frameView_) return;
  // A new tab shows its first line whole: zoomed so that the line's height (descender to
  // ascender, with room for marks) fills most of the view, then centred.
  const QSizeF clip = frameView_->clipSize();
  VQFont* font = representedFont();
  const VQFontMaster* master = font ? font->fontMasterAtIndex(size_t(masterIndex())) : nullptr;
  const double line = master ? master->ascender() - master->descender() : 0;
  // A clip 600 high and a line from -200 to 800 give 600 * 0.7 / 1000 = 0.42. A clip up to 40
  // high, or a line without a finite positive height, keeps the present scale.
  if (clip.height() > 40 && line > 0 && std::isfinite(line)) {
    const double fitted = std::clamp(clip.height() * 0.7 / line, frameView_->minimumScale(), 4.0);
    if (std::fabs(fitted - frameView_->scale()) > 0.001) frameView_->zoomViewToAbsoluteScale(fitted);
  }
  // Read after the zoom, because a new scale changes the glyph frame.
  const QRectF g = frameView_->glyphFrame();
  QPointF centre = g.center();
  // A line longer than the view starts at its beginning, not in its middle.
  const double visibleWidth = frameView_->visibleRect().width();
  // A line that starts at x 0 in a view 1000 wide is centred on 480, so the view begins at -20 and
  // leaves a small margin. An x of -1 or less marks text that runs leftwards from the origin,
  // which is placed by its right edge.
  if (g.width() > visibleWidth * 0.9) centre.rx() = (g.x() > -1.0 ? g.left() : g.right() - visibleWidth) + visibleWidth / 2 - 20;
  frameView_->scrollPointToCentre(centre);
}

void VQEditViewController::redraw() {
  if (graphicView_) graphicView_->redraw();
}

void VQEditViewController::forceRedraw() {
  if (graphicView_) graphicView_->reflow();
}

// The title is the text without its line breaks, so a change of kerning alone skips it. The canvas
// is laid out again in both cases.
void VQEditViewController::textChanged(bool kerningOnly) {
  updateFormatBar();
  if (!kerningOnly && graphicView_) setTitle(graphicView_->displayStringSave(false).remove(u'\n'));
  if (graphicView_) graphicView_->reflow();
}

void VQEditViewController::scrollEditViewToVezozuAtIndex(quint64 i) {
  if (!graphicView_ || !frameView_) return;
  QRectF r = graphicView_->layoutManager()->firstRectForCharacterRange({i, 1});
  // Shifted 20 to the left, then grown by 50 at the sides and 30 above and below, so the
  // neighbourhood shows too: x from 100 to 200 becomes 30 to 230.
  r.translate(-20, 0);
  r.adjust(-50, -30, 50, 30);
  const QRectF g = frameView_->glyphFrame();
  // The text origin in frame coordinates: the glyph frame's left edge, or its right edge for text
  // that runs leftwards. Both come to x 0, as a leftward frame starts at minus its own width.
  const QPointF o(g.x() > -1.0 ? g.x() : g.x() + g.width(), g.y() + g.height());
  frameView_->scrollRectToVisible(r.translated(o));
}

// Control and Option with a digit from 1 to 8 end here with true. Other keys go to the window
// controller, whose answer is returned; without one the result is false.
bool VQEditViewController::keyDown(const platform::Event& e) {
  const auto both = platform::ControlKeyMask | platform::OptionKeyMask;
  if ((e.modifierFlags() & both) == both) {
    static const std::vector<std::pair<unsigned short, int>> codes = {{18, 0}, {19, 1}, {20, 2}, {21, 3},
                                                                      {23, 4}, {22, 5}, {26, 6}, {28, 7}};
    int digit = -1;
    for (auto [code, d] : codes)
      if (e.keyCode() == code) digit = d;
    if (digit < 0 && e.keyCode() != 25 && e.keyCode() != 29) {
      // The character decides when no key code matched: "3" gives 2. An empty string sorts before
      // "1" and so matches nothing.
      const QString c = e.charactersIgnoringModifiers().left(1);
      if (c >= QLatin1String("1") && c <= QLatin1String("8")) digit = c.toInt() - 1;
    }
    // The curve-fitting palette is no part of this system: the key is taken all the same.
    if (digit >= 0) return true;
  }
  if (auto* w = dynamic_cast<platform::Responder*>(controller())) return w->tryToPerform("keyDown:", e);
  return false;
}

// The flag opens the kerning branch of the font observer for as long as the tab is selected;
// didUnselect closes it again.
void VQEditViewController::didGetSelected() {
  hasRegisteredForObservation_ = true;
  if (graphicView_) {
    graphicView_->checkAllVezozu();
    graphicView_->updateInspector();
  }
}

void VQEditViewController::didUnselect() {
  hasRegisteredForObservation_ = false;
  if (graphicView_) {
    graphicView_->checkAllVezozu();
    graphicView_->updateInspector();
  }
}

void VQEditViewController::setFrameSize_previewHeight_previewVisible(QSizeF size, double, bool) {
  if (QWidget* v = view()) v->resize(size.toSize());
}

VQUndoManager* VQEditViewController::activeMasterUndoManager() const {
  return graphicView_ ? graphicView_->undoManager() : nullptr;
}

void VQEditViewController::encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const {
  QVariantMap m;
  encodeRestorableState(m);
  for (auto it = m.begin(); it != m.end(); ++it) coder.encodeObject(it.value(), it.key());
}

void VQEditViewController::restoreStateWithCoder(platform::KeyedUnarchiver& coder) {
  // A key written by encodeRestorableState, here or in the canvas, has to be in this list, or it
  // is archived but not read back.
  static const char* keys[] = {"VQEditViewCharactersByLayerMap", "VQEditViewSelectedRangeLocation", "VQEditViewSelectedRangeLength",
                               "VQEditViewSelectedLayerRangeLocation", "VQEditViewSelectedLayerRangeLength", "VQEditViewText",
                               "VQEditViewDoKerning", "VQEditViewDoSpacing", "VQEditViewKerningMode", "VQEditViewScale",
                               "VQEditViewVisibleRect", "VQEditViewSelectedFeatures", "VQEditViewSelectedScript",
                               "VQEditViewMasterIndex", "VQEditViewWritingDirection", "VQEditViewSelectedInstance"};
  QVariantMap m;
  for (const char* k : keys) {
    const QString key = QString::fromLatin1(k);
    // Absent keys stay out of the map, because restoreState tests for presence before it replaces
    // the direction, features, script or instance.
    if (coder.containsValueForKey(key)) m.insert(key, coder.decodeObjectForKey(key));
  }
  restoreState(m);
}

// Empty features, an empty script and direction 0 are left out. restoreState then keeps the member
// it finds, so leaving a key out means the default only for a controller that still has it.
void VQEditViewController::encodeRestorableState(QVariantMap& coder) const {
  if (graphicView_) graphicView_->encodeRestorableState(coder);
  coder.insert(QStringLiteral("VQEditViewScale"), float(scale()));
  if (frameView_) {
    const QRectF v = frameView_->visibleRect();
    coder.insert(QStringLiteral("VQEditViewVisibleRect"), QVariantList{v.x(), v.y(), v.width(), v.height()});
  }
  if (!selectedFeatures_.isEmpty()) coder.insert(QStringLiteral("VQEditViewSelectedFeatures"), QStringList(selectedFeatures_.begin(), selectedFeatures_.end()));
  if (!selectedScript_.isEmpty()) coder.insert(QStringLiteral("VQEditViewSelectedScript"), selectedScript_);
  coder.insert(QStringLiteral("VQEditViewMasterIndex"), qint64(masterIndex_));
  if (writingDirection_ != 0) coder.insert(QStringLiteral("VQEditViewWritingDirection"), int(writingDirection_));
  coder.insert(QStringLiteral("VQEditViewSelectedInstance"), selectedInstance_);
}

// Sets the members directly instead of through their setters, so the canvas is not laid out once
// for each value. The canvas restores its own part after them, as its layout reads them from here.
void VQEditViewController::restoreState(const QVariantMap& coder) {
  isRestoring_ = true;
  // A missing key reads as 0 and a negative index becomes 0. The upper limit is left to
  // masterIndex().
  masterIndex_ = quint64(std::max(0, coder.value(QStringLiteral("VQEditViewMasterIndex")).toInt()));
  if (coder.contains(QStringLiteral("VQEditViewWritingDirection")))
    writingDirection_ = qint8(std::clamp(coder.value(QStringLiteral("VQEditViewWritingDirection")).toInt(), 0, 3));
  if (coder.contains(QStringLiteral("VQEditViewSelectedFeatures"))) {
    const QStringList f = coder.value(QStringLiteral("VQEditViewSelectedFeatures")).toStringList();
    selectedFeatures_ = QSet<QString>(f.begin(), f.end());
  }
  if (coder.contains(QStringLiteral("VQEditViewSelectedScript"))) selectedScript_ = coder.value(QStringLiteral("VQEditViewSelectedScript")).toString();
  _updateFeaturePopup();
  if (coder.contains(QStringLiteral("VQEditViewSelectedInstance"))) selectedInstance_ = coder.value(QStringLiteral("VQEditViewSelectedInstance")).toLongLong();
  if (graphicView_) graphicView_->restoreState(coder);
  double s = coder.value(QStringLiteral("VQEditViewScale")).toDouble();
  // The negated test also catches NaN, besides a missing key, which reads as 0, and scales that
  // are too small.
  if (!(s >= 0.007)) s = 1.0;
  if (frameView_) {
    // The saved rectangle is in frame coordinates at the saved scale, so the zoom has to come
    // before the scrolling.
    frameView_->zoomViewToAbsoluteScale(s);
    const QVariantList v = coder.value(QStringLiteral("VQEditViewVisibleRect")).toList();
    if (v.size() == 4 && v[2].toDouble() > 1.0 && v[3].toDouble() > 1.0)
      frameView_->scrollRectToVisible(QRectF(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble()));
  }
  isRestoring_ = false;
}

MORVANE_REGISTER_CLASS(VQEditViewController);
