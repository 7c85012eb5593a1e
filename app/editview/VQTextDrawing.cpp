// Drawing of the laid-out text: the reporters', callbacks' and draw tool's hooks in their fixed
// order, each block with its own graphics state, every plug-in call guarded.
#include <QPainter>
#include <QTimer>
#include <QTransform>
#include <set>
#include <typeinfo>

#include "app/editview/VQLayoutManager.h"
#include "core/VQCallbackHandler.h"
#include "core/plugin/MorvaneReporter.h"
#include "core/plugin/MorvaneTool.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/GraphicsContext.h"
#include "platform/Log.h"

namespace {

// The declared class name serves as identity, so two instances of one class share a key. An object
// without a class name falls back to its C++ type name, and null gives an empty string.
QString classKey(const platform::Object* o) {
  if (!o) return {};
  if (!o->className().isEmpty()) return o->className();
  return QString::fromLatin1(typeid(*o).name());
}

QString callbackKey(const platform::Object* o) {
  // Objects of this class would all share one key and shut each other out, so the address is
  // appended in hexadecimal: an object at 0x1a2b gets "callbackHelperClass 1a2b".
  if (classKey(o) == QLatin1String("callbackHelperClass"))
    return QStringLiteral("callbackHelperClass %1").arg(quintptr(o), 0, 16);
  return classKey(o);
}

// Hands an exception to the application's report after the current drawing.
void reportLater(const platform::Exception& e) {
  // The lambda runs from the event loop after the caller has returned, so it must hold its own
  // copy of the exception.
  QTimer::singleShot(0, [e] {
    if (auto* app = platform::Application::shared()) app->tryToPerform("reportPythonException:", e);
  });
}

// Saves the current graphics state, optionally moving into a layer's glyph space; restores on
// every way out.
class StateBlock {
 public:
  // The matrix is concatenated after the save, so the restore undoes it too. Without a current
  // context both the constructor and the destructor do nothing, which keeps saves and restores
  // paired.
  explicit StateBlock(const QTransform* t = nullptr) : gc_(platform::GraphicsContext::currentContext()) {
    if (!gc_) return;
    gc_->saveGraphicsState();
    if (t) gc_->concat(*t);
  }
  ~StateBlock() {
    if (gc_) gc_->restoreGraphicsState();
  }

 private:
  platform::GraphicsContext* gc_;
};

// Scales by S, then moves to the layer's position. With S 0.5 and position (100, 20), glyph point
// (200, 700) lands at (200, 370).
QTransform glyphSpace(QPointF position, double S) { return QTransform(S, 0, 0, S, position.x(), position.y()); }

}  // namespace

void VQLayoutManager::respondToReporterCrash(platform::Object* object, const platform::Exception& e) {
  VQCallbackHandler::deactivateReporter(object);
  platform::log(QStringLiteral("Exception in reporter: %1 (%2)").arg(classKey(object), e.reason()));
  reportLater(e);
}

void VQLayoutManager::respondToCallback(platform::Object* callback, const QString& hash, const QString& operation,
                                        const platform::Exception& e) {
  // The set lasts for the whole process. The callback is removed on every call, but its exception
  // is reported only the first time its hash is seen, even if it raises again under another
  // operation.
  static std::set<QString>* reported = new std::set<QString>();
  editcore::removeCallback(callback, operation);
  if (reported->insert(hash).second) reportLater(e);
}

// Reads only the cached layers, positions and attributes, so a layout must have run first. The
// selection's location picks the active layer; its length is not used.
void VQLayoutManager::drawTextWithSelectedLayerRange(VQRange selection) {
  if (!container_) return;
  const double S = container_->scale();
  const bool black = container_->drawDark();
  QRectF R = container_->visibleRect();
  if (platform::GraphicsContext* gc = platform::GraphicsContext::currentContext(); gc && gc->painter()) {
    QPainter* p = gc->painter();
    if (p->hasClipping()) {
      const QRectF clip = p->clipBoundingRect();  // in the current (canvas) coordinates
      // Narrows the drawing to the clipped part, so layers outside it are skipped below. An empty
      // clip rectangle leaves the visible rectangle as it is.
      if (!clip.isEmpty()) R = R.intersected(clip);
    }
  }
  VQWindowControllerProtocol* W = container_->windowController();
  // The delegate is fetched again before each use, because plug-in code runs in between and a kept
  // pointer could be stale.
  auto drawTool = [W]() -> MorvaneToolDraw* { return W ? W->toolDrawDelegate() : nullptr; };
  VQGlyphViewControllerProtocol* controller = container_->glyphViewController();
  const quint64 s = selection.location;
  const size_t count = cachedVezozu_.size();
  VQLayer* A = nullptr;
  // A location past the last layer leaves A null: the whole-view hooks still run, the active
  // layer's steps are skipped, and the loop below treats every layer as inactive.
  if (s < count) {
    A = cachedVezozu_[size_t(s)];
    if (cachedActiveAttributes_ && cachedActiveAttributes_->contains(kVQShowBackgroundAttrib) && A) A = A->background();
  }
  const QPointF posA = s < positions_.size() ? positions_[size_t(s)] : QPointF();
  // Reporters and callbacks are taken once for the whole drawing, so switching one off after an
  // exception does not disturb the loops running over these lists.
  const VQCallbackHandler::ObjectList Rep = VQCallbackHandler::activeReporters();
  const auto Cb = editcore::activeCallbacks();
  auto callbacks = [&Cb](const char* op) {
    for (const auto& [name, list] : Cb)
      if (name == QLatin1String(op)) return list;
    return editcore::CallbackList{};
  };
  const editcore::CallbackList cbBackground = callbacks("DrawBackground");
  const editcore::CallbackList cbInactive = callbacks("DrawInactive");
  const editcore::CallbackList cbForeground = callbacks("DrawForeground");
  // "Index" is present only when a caller passes one, which just the reporters' inactive-layer
  // calls do.
  auto options = [&](std::optional<qint64> index = std::nullopt) {
    QVariantMap o{{QStringLiteral("Scale"), S}, {QStringLiteral("Black"), black}};
    if (index) o.insert(QStringLiteral("Index"), int(*index));
    return o;
  };
  // A reporter's call: on an exception the reporter is switched off and the turn ends.
  auto guarded = [this](platform::Object* who, auto&& fn) -> bool {
    // Plug-in code can throw anything, hence the catch-all. The result lets eachReporterClass tell
    // a finished turn from a failed one.
    try {
      fn();
      return true;
    } catch (...) {
      respondToReporterCrash(who, platform::Exception::fromCurrent());
      return false;
    }
  };
  // The draw tool's calls: an exception is logged and reported, and drawing goes on.
  auto toolGuarded = [this](MorvaneToolDraw* tool, const char* step, auto&& fn) {
    // Unlike a reporter, the tool stays in use after an exception; the step name in the log tells
    // which call failed.
    try {
      fn();
    } catch (...) {
      platform::Exception e = platform::Exception::fromCurrent();
      platform::log(QStringLiteral("Exception in plugin: %1 (%2) (%3)").arg(tool ? tool->title() : QString(), e.reason(),
                                                                          QString::fromLatin1(step)));
      reportLater(e);
    }
  };

  // A list of callbacks, each key once in the block; the first that raises is removed and the
  // rest of the list is skipped for this block.
  auto runCallbacks = [this](const editcore::CallbackList& list, const char* selector, const char* operation,
                             std::set<QString>& keys, auto&& call) {
    // Declared outside the try so that the handler can still see which callback was being called.
    platform::Object* current = nullptr;
    try {
      for (const auto& o : list) {
        auto* cb = dynamic_cast<MorvaneReporter*>(o.get());
        if (!cb || !cb->respondsToSelector(selector)) continue;
        const QString key = callbackKey(o.get());
        // The caller may pass a set already filled by eachReporterClass; a callback whose key
        // matches a reporter that has had its turn is then skipped.
        if (keys.count(key)) continue;
        current = o.get();
        call(cb);
        keys.insert(key);
      }
    } catch (...) {
      respondToCallback(current, callbackKey(current), QString::fromLatin1(operation), platform::Exception::fromCurrent());
    }
  };
  // Every reporter that answers a whole-view call.
  auto eachReporterAnswering = [&](const char* selector, auto&& call) {
    // These calls run outside any StateBlock of this method, so no glyph-space matrix is applied,
    // and two instances of one class are both called.
    for (const auto& o : Rep) {
      auto* r = dynamic_cast<MorvaneReporter*>(o.get());
      if (r && r->respondsToSelector(selector)) guarded(o.get(), [&] { call(r); });
    }
  };
  // Each reporter class once in a block, told the controller first; one that raised is not
  // counted as done.
  auto eachReporterClass = [&](std::set<QString>& keys, auto&& call) {
    for (const auto& o : Rep) {
      auto* r = dynamic_cast<MorvaneReporter*>(o.get());
      if (!r || keys.count(classKey(o.get()))) continue;
      const bool ok = guarded(o.get(), [&] {
        r->setController(controller);
        call(r);
      });
      // A class counts as done even if its reporter answered none of the selectors. After an
      // exception the key stays out, so another instance of the class still gets a turn.
      if (ok) keys.insert(classKey(o.get()));
    }
  };
  // The draw tool's drawing of one layer: its background, metrics and outline.
  auto drawWithTool = [&](VQLayer* L, QPointF pos, bool asActive, const QVariantMap& attrs, const char* step) {
    MorvaneToolDraw* t2 = drawTool();
    if (!t2) return;
    // The three calls share one guard: if the background raises, metrics and outline are skipped
    // for this layer. No matrix is set here; the tool receives the layer's position instead.
    toolGuarded(t2, step, [&] {
      if (t2->respondsToSelector("drawBackgroundForLayer:atPoint:asActive:")) t2->drawBackgroundForLayer(L, pos, asActive);
      t2->drawMetricsForLayer(L, pos, asActive);
      t2->drawLayer(L, pos, asActive, attrs);
    });
  };

  // Background.
  MorvaneToolDraw* tool = drawTool();
  if (!Rep.empty() || (tool && tool->respondsToSelector("drawBackgroundForLayer:")) || !cbBackground.empty()) {
    const QVariantMap opts = options();
    eachReporterAnswering("drawBackgroundWithOptions:", [&](MorvaneReporter* r) { r->drawBackgroundWithOptions(opts); });
    if (A) {
      QTransform t = glyphSpace(posA, S);
      StateBlock block(&t);
      std::set<QString> keys;
      eachReporterClass(keys, [&](MorvaneReporter* r) {
        // The form with options is preferred, and a reporter that answers both gets only one call.
        if (r->respondsToSelector("drawBackgroundForLayer:options:"))
          r->drawBackgroundForLayer(A, opts);
        else if (r->respondsToSelector("drawBackgroundForLayer:"))
          r->drawBackgroundForLayer(A);
      });
      runCallbacks(cbBackground, "drawBackgroundForLayer:options:", "DrawBackground", keys, [&](MorvaneReporter* cb) {
        if (cb->respondsToSelector("setController:")) cb->setController(controller);
        cb->drawBackgroundForLayer(A, opts);
      });
      if (MorvaneToolDraw* t2 = drawTool(); t2 && t2->respondsToSelector("drawBackgroundForLayer:")) {
        try {
          t2->drawBackgroundForLayer(A);
        } catch (...) {
          respondToReporterCrash(t2, platform::Exception::fromCurrent());
        }
      }
    }
  }

  // Other layers.
  for (size_t i = 0; i < cachedVezozu_.size(); ++i) {
    // The active layer is left out here and drawn after the loop, so it lies over its neighbours.
    if (i == s) continue;
    VQLayer* L = cachedVezozu_[i];
    const QVariantMap attrs = attributesOfLayerAtIndex(i);
    if (attrs.contains(kVQShowBackgroundAttrib) && L) L = L->background();
    if (!L || i >= positions_.size()) continue;
    const QPointF pos = positions_[i];
    VQFont* f = L->font();
    const VQFontMaster* M = f ? f->fontMasterForId(L->associatedMasterId()) : nullptr;
    const double asc = M ? M->ascender() : 800, desc = M ? M->descender() : -200;
    const QTransform t = glyphSpace(pos, S);
    // The box spans descender to ascender over the advance width. With S 0.5, position (100, 50),
    // width 600 and the fallback metrics it is x 100, y -50, 300 wide and 500 high. The minimum
    // width of 1 matters because a rectangle of zero width never intersects R.
    QRectF box(pos.x(), pos.y() + desc * S, std::max(1.0, L->width() * S), (asc - desc) * S);
    if (!dynamic_cast<VQControlLayer*>(L)) {
      const QRectF b = L->bounds();
      // Adds the outline's own bounds, so a shape reaching beyond its width or the metrics is
      // still drawn when only that part is visible.
      box = box.united(QRectF(t.map(b.topLeft()), QSizeF(b.width() * S, b.height() * S)));
    }
    if (!box.intersects(R)) continue;
    // Starts true for each layer; a single reporter answering no is enough to turn it off.
    bool outline = true;
    {
      // The inner scope restores the state before the tool draws, since the tool expects view
      // positions rather than glyph space.
      StateBlock block(&t);
      std::set<QString> keys;
      eachReporterClass(keys, [&](MorvaneReporter* r) {
        if (r->respondsToSelector("drawBackgroundForInactiveLayer:options:"))
          r->drawBackgroundForInactiveLayer(L, options(qint64(i)));
        else if (r->respondsToSelector("drawBackgroundForInactiveLayer:"))
          r->drawBackgroundForInactiveLayer(L);
        // The last call: a reporter that raises before answering leaves the outline drawn.
        if (r->respondsToSelector("needsExtraMainOutlineDrawingForInactiveLayer:") &&
            !r->needsExtraMainOutlineDrawingForInactiveLayer(L))
          outline = false;
      });
      runCallbacks(cbInactive, "drawBackgroundForInactiveLayer:options:", "DrawInactive", keys,
                   [&](MorvaneReporter* cb) { cb->drawBackgroundForInactiveLayer(L, options()); });
    }
    // Turning the outline off skips the whole tool call, so the tool's background and metrics for
    // this layer go too.
    if (outline) drawWithTool(L, pos, false, attrs, "drawLayer");
    {
      // A second block with fresh keys, so reporters that drew behind the outline get another turn
      // in front of it.
      StateBlock block(&t);
      std::set<QString> keys;
      eachReporterClass(keys, [&](MorvaneReporter* r) {
        if (r->respondsToSelector("drawForegroundForInactiveLayer:options:"))
          r->drawForegroundForInactiveLayer(L, options(qint64(i)));
      });
    }
  }

  // The active layer.
  if (A) drawWithTool(A, posA, true, attributesOfLayerAtIndex(s), "drawLayer active");

  // Foreground.
  tool = drawTool();
  if (!Rep.empty() || (tool && tool->respondsToSelector("drawForegroundForLayer:")) || !cbForeground.empty()) {
    const QVariantMap opts = options();
    eachReporterAnswering("drawForegroundWithOptions:", [&](MorvaneReporter* r) { r->drawForegroundWithOptions(opts); });
    if (A) {
      QTransform t = glyphSpace(posA, S);
      StateBlock block(&t);
      // Goes over every reporter instance, without the once-per-class rule and without setting the
      // controller again.
      for (const auto& o : Rep) {
        auto* r = dynamic_cast<MorvaneReporter*>(o.get());
        if (!r) continue;
        guarded(o.get(), [&] {
          if (r->respondsToSelector("drawForegroundForLayer:options:"))
            r->drawForegroundForLayer(A, opts);
          else if (r->respondsToSelector("drawForegroundForLayer:"))
            r->drawForegroundForLayer(A);
        });
      }
      // This set starts empty and the reporters above do not fill it, so here callbacks are held
      // back only by earlier callbacks with the same key.
      std::set<QString> keys;
      runCallbacks(cbForeground, "drawForegroundForLayer:options:", "DrawForeground", keys,
                   [&](MorvaneReporter* cb) { cb->drawForegroundForLayer(A, opts); });
      if (MorvaneToolDraw* t2 = drawTool(); t2 && t2->respondsToSelector("drawForegroundForLayer:"))
        toolGuarded(t2, "drawForegroundForLayer", [&] { t2->drawForegroundForLayer(A); });
    }
  }
}
