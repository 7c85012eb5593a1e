/*
 * Turns pointer and key events into changes of the canvas's layer selection, and paints that
 * selection. The range itself stays with the canvas and is read and written through two responder
 * actions as a start and a length; between events the tool keeps its own anchor and a drag flag. A
 * press sets the anchor, drags stretch the range from it, and the release ends the drag. A range
 * with a length is tinted behind the text, and one of length 0 is drawn as the caret.
 */
#include "plugins/tools/TextTool/MorvaneToolText.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "core/model/VQModel.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

namespace {
using LayerRange = std::pair<std::uint64_t, std::uint64_t>;

// The canvas's selection in layers, through its responder actions.
platform::Responder* canvasResponder(VQGlyphEditViewProtocol* view) { return dynamic_cast<platform::Responder*>(view); }

// The action fills the pair through the pointer. With no responder behind the view the result
// stays {0, 0}, a caret at the start of the text.
LayerRange selectedLayerRange(VQGlyphEditViewProtocol* view) {
  LayerRange r{0, 0};
  if (auto* c = canvasResponder(view)) c->tryToPerform("getSelectedLayerRange:", &r);
  return r;
}

void setSelectedLayerRange(VQGlyphEditViewProtocol* view, LayerRange r) {
  if (auto* c = canvasResponder(view)) c->tryToPerform("setSelectedLayerRange:", r);
}
}  // namespace

MorvaneToolText::MorvaneToolText() {
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("TextTool.Hotkey"), QStringLiteral("t")}});
}

MorvaneToolText::~MorvaneToolText() = default;

QString MorvaneToolText::title() const { return QCoreApplication::translate("MorvaneToolText", "Text"); }

QString MorvaneToolText::trigger() const {
  return platform::UserDefaults::standard().stringForKey(QStringLiteral("TextTool.Hotkey"));
}

QIcon MorvaneToolText::toolBarIcon() const {
  const auto b = platform::Bundle::bundleForClass(QStringLiteral("MorvaneToolText"));
  const QString path = b ? b->pathForResource(QStringLiteral("TextToolTemplate"), QStringLiteral("svg")) : QString();
  return path.isEmpty() ? QIcon() : QIcon(path);
}

bool MorvaneToolText::respondsToSelector(std::string_view s) const {
  return s == "mouseDown:" || s == "mouseDragged:" || s == "mouseUp:" || s == "keyDown:" ||
         s == "drawLayer:atPoint:asActive:attributes:" || s == "setNextResponder:";
}

void MorvaneToolText::willActivate() {
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(QCursor(Qt::IBeamCursor));
}

// The glyph's middle decides the side. The width is in glyph units and is scaled to match the
// canvas position: a layer at x 100, 600 wide at scale 0.5, has its middle at 250, so x 240 gives
// k and x 260 gives k + 1. An index past the last layer gives the end of the text.
std::uint64_t MorvaneToolText::caretIndexForPoint(QPointF p) const {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return 0;
  const std::uint64_t n = v->cachedLayerCount();
  const std::uint64_t k = v->layerIndexForPoint(p);
  if (k >= n) return n;
  const VQLayer* l = v->cachedGlyphAtIndex(k);
  const QPointF at = v->cachedPositionAtIndex(k);
  const double w = (l ? l->width() : 0) * v->scale();
  return p.x() > at.x() + w / 2 ? k + 1 : k;
}

void MorvaneToolText::mouseDown(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v) return;
  const std::uint64_t k = caretIndexForPoint(v->getLocation(e));
  // Shift extends from the start of the present range, not from its end: {2, 3} with a click at
  // place 7 becomes {2, 5}, and with a click at place 0 becomes {0, 2}.
  if (e.modifierFlags() & platform::ShiftKeyMask) {
    const LayerRange r = selectedLayerRange(v);
    anchor_ = r.first;
    const std::uint64_t a = std::min(anchor_, k), b = std::max(anchor_, k);
    setSelectedLayerRange(v, {a, b - a});
  } else {
    anchor_ = k;
    setSelectedLayerRange(v, {k, 0});
  }
  dragging_ = true;
  draggStart_ = v->getLocation(e);
}

void MorvaneToolText::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  if (!v || !dragging_) return;
  const std::uint64_t k = caretIndexForPoint(v->getLocation(e));
  // The anchor stays put while the pointer may cross it. Ordering the two ends first keeps the
  // unsigned length from wrapping: anchor 5 and pointer at 2 give {2, 3}.
  const std::uint64_t a = std::min(anchor_, k), b = std::max(anchor_, k);
  setSelectedLayerRange(v, {a, b - a});
}

void MorvaneToolText::mouseUp(const platform::Event&) { dragging_ = false; }

bool MorvaneToolText::keyDown(const platform::Event& e) {
  // Every key is the text's: none goes on to the window's tool keys.
  if (auto* c = canvasResponder(graphicView())) c->tryToPerform("interpretKeyEvents:", e);
  return true;
}

void MorvaneToolText::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  if (VQGlyphEditViewProtocol* v = graphicView()) v->drawLayer(layer, atPoint, asActive, attributes);
}

void MorvaneToolText::drawBackground() {
  // The selected layers, lightly tinted behind the text.
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  if (!p) return;
  const LayerRange r = selectedLayerRange(v);
  const double s = v->scale();
  // The second test stops a range that reaches past the cached layers: {3, 4} with five layers
  // tints 3 and 4.
  for (std::uint64_t k = r.first; k < r.first + r.second && k < v->cachedLayerCount(); ++k) {
    const VQLayer* l = v->cachedGlyphAtIndex(k);
    const QPointF at = v->cachedPositionAtIndex(k);
    const VQFontMaster* m = l && l->font() ? l->font()->fontMasterForId(l->associatedMasterId()) : nullptr;
    const double asc = m ? m->ascender() : 800, desc = m ? m->descender() : -200;
    p->fillRect(QRectF(at.x(), at.y() + desc * s, (l ? l->width() : 0) * s, (asc - desc) * s), QColor(120, 160, 255, 70));
  }
}

void MorvaneToolText::drawForeground() {
  // The caret: a line at the selection's start when nothing is selected.
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  if (!p) return;
  const LayerRange r = selectedLayerRange(v);
  // A start equal to the layer count is valid: it is the place after the last layer.
  if (r.second != 0 || r.first > v->cachedLayerCount()) return;
  const QPointF at = v->cachedPositionAtIndex(r.first);
  if (at.x() >= 9.2e18) return;
  const VQLayer* l = r.first < v->cachedLayerCount() ? v->cachedGlyphAtIndex(r.first) : nullptr;
  // After the last layer, the one before it lends its master's heights. An empty text has neither,
  // and the caret falls back to 800 and -200.
  if (!l && r.first > 0) l = v->cachedGlyphAtIndex(r.first - 1);
  const VQFontMaster* m = l && l->font() ? l->font()->fontMasterForId(l->associatedMasterId()) : nullptr;
  const double s = v->scale();
  const double asc = m ? m->ascender() : 800, desc = m ? m->descender() : -200;
  p->save();
  QPen pen(QColor(30, 110, 255), 2);
  // A cosmetic pen stays 2 pixels wide whatever the painter's transform.
  pen.setCosmetic(true);
  p->setPen(pen);
  p->drawLine(QPointF(at.x(), at.y() + desc * s), QPointF(at.x(), at.y() + asc * s));
  p->restore();
}

MORVANE_REGISTER_CLASS(MorvaneToolText);
