/*
 * Puts notes, arrows, circles and plus or minus marks on the active layer and lets the user
 * select, move, resize, edit and delete them. The choice made in the inspector buttons is kept in
 * the user defaults, where mouseDown reads it to decide what a click on an empty place adds.
 * Drawing stores the bounds that hit testing later uses, so clicks follow what was last painted. A
 * drag writes straight to the marks from a snapshot taken at its start, and mouseUp turns the
 * result into one undo step. Notes are edited in a text widget laid over the canvas, and
 * endEditing stores its text.
 */
#include "plugins/tools/AnnotateTool/AnnotateTool.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <cmath>

#include "core/geometry/VQGeometry.h"
#include "core/model/VQBadge.h"
#include "core/plugin/VQGlyphEditViewProtocol.h"
#include "core/plugin/VQHostProtocols.h"
#include "platform/Bundle.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

namespace {
// Holds the id of the checked inspector button: 0 selects only, 1 to 5 are mark types.
const QString kChoice = QStringLiteral("VQAnnotateToolSelectedTool");
constexpr unsigned short kKeyBackspace = 51, kKeyDelete = 117;

// Compares addresses without reading through a, so it can be asked about a pointer kept from
// earlier whose annotation may have left the layer.
bool inLayer(const VQLayer* layer, const VQAnnotation* a) {
  for (const auto& x : layer->annotations())
    if (x.get() == a) return true;
  return false;
}

// Dictionaries swapped in as one change; undo swaps the old ones back.
void setDicts(VQLayer* layer, const std::vector<std::pair<VQAnnotation*, QVariantMap>>& to) {
  std::vector<std::pair<VQAnnotation*, QVariantMap>> old;
  for (const auto& [a, d] : to) {
    // A mark that has left the layer is skipped, and with it its part of the undo record.
    if (!inLayer(layer, a)) continue;
    // The old dictionary must be copied before setDict replaces it. The undo action calls setDicts
    // again, which records the reverse change in the same way.
    old.emplace_back(a, a->dict());
    a->setDict(d);
  }
  if (VQUndoManager* um = layer->undoManager(); um && um->isUndoRegistrationEnabled() && !old.empty())
    um->registerUndo([layer, old] { setDicts(layer, old); }, layer->lifeToken());
}

// Adding and removing each register the other as their undo, hence the declaration ahead of use.
void removeAnnotation(VQLayer* layer, VQAnnotation* a);
void addAnnotation(VQLayer* layer, std::unique_ptr<VQAnnotation> a) {
  // The pointer is taken before the move empties a; the undo action uses it to find the annotation
  // again.
  VQAnnotation* raw = a.get();
  layer->addAnnotation(std::move(a));
  if (VQUndoManager* um = layer->undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([layer, raw] { removeAnnotation(layer, raw); }, layer->lifeToken());
}
void removeAnnotation(VQLayer* layer, VQAnnotation* a) {
  for (size_t i = 0; i < layer->annotations().size(); ++i)
    if (layer->annotations()[i].get() == a) {
      // The selection refers to the annotation by pointer, so it lets go before the layer gives up
      // ownership.
      layer->removeObjectFromSelection(VQElement(a));
      // The undo action takes over ownership through a shared box, since a lambda holding a
      // unique_ptr directly could not be copied. Undo puts the same object back at the same
      // address, so other undo steps that refer to it by pointer still find it. With registration
      // off, the box is the sole owner and the annotation dies on return.
      auto box = std::make_shared<std::unique_ptr<VQAnnotation>>(layer->removeAnnotationAtIndex(i));
      if (VQUndoManager* um = layer->undoManager(); um && um->isUndoRegistrationEnabled())
        um->registerUndo([layer, box] { if (*box) addAnnotation(layer, std::move(*box)); }, layer->lifeToken());
      return;
    }
}

// Also turns down coordinates of 1e7 or more in size, not just NaN and infinity.
bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::fabs(p.x()) < 1e7 && std::fabs(p.y()) < 1e7; }
// A width that is NaN or infinite counts as 100, a negative one as 0, and one above 1e5 is cut to
// 1e5.
double clampedWidth(const VQAnnotation* a) {
  const double w = a->width();
  return std::isfinite(w) ? std::clamp(w, 0.0, 1e5) : 100.0;
}

// Return, Tab and the loss of focus end the editing of a note.
class NoteEditorFilter : public QObject {
 public:
  // The parent is the editor itself, so the filter is destroyed together with it.
  explicit NoteEditorFilter(AnnotateTool* tool, QObject* parent) : QObject(parent), tool_(tool) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const int k = static_cast<QKeyEvent*>(e)->key();
      if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab || k == Qt::Key_Escape) {
        tool_->endEditing();
        // The key is swallowed, so Return or Tab does not also reach the text.
        return true;
      }
    } else if (e->type() == QEvent::FocusOut) {
      // Hiding the editor in endEditing can bring a FocusOut back here; that nested call finds
      // editor_ already null and returns. The event itself is passed on so the widget can handle
      // its loss of focus.
      tool_->endEditing();
    }
    return false;
  }

 private:
  AnnotateTool* tool_;
};
}  // namespace

void VQAnnotaionViewController::loadView() {
  if (view()) return;
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(4, 2, 4, 2);
  buttons_ = new QButtonGroup(w);
  buttons_->setExclusive(true);
  // The index serves as button id and as stored choice, and mouseDown hands it to setType. The
  // order therefore has to agree with the type numbers of VQAnnotation, with Select at 0 because
  // it creates nothing.
  const char* names[] = {"Select", "Note", "Arrow", "Circle", "Plus", "Minus"};
  const qint64 chosen = platform::UserDefaults::standard().integerForKey(kChoice);
  for (int i = 0; i < 6; ++i) {
    auto* b = new QToolButton(w);
    b->setText(QCoreApplication::translate("VQAnnotaionViewController", names[i]));
    b->setCheckable(true);
    b->setChecked(i == chosen);
    buttons_->addButton(b, i);
    row->addWidget(b);
  }
  // Writing the id at once is the only link to the tool: the next mouseDown reads it from the
  // defaults.
  QObject::connect(buttons_, &QButtonGroup::idClicked, w, [](int id) { platform::UserDefaults::standard().setInteger(id, kChoice); });
  setView(w);
}

AnnotateTool::AnnotateTool() : inspector_(std::make_unique<VQAnnotaionViewController>()) {
  if (const auto b = platform::Bundle::bundleForClass(QStringLiteral("AnnotateTool"))) {
    const QString icon = b->pathForResource(QStringLiteral("AnnotationIcon"), QStringLiteral("svg"));
    if (!icon.isEmpty()) toolBarIcon_ = QIcon(icon);
  }
  // A registered default applies until the user sets a hotkey; trigger then returns the user's
  // own.
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QStringLiteral("AnnotateTool.Hotkey"), QStringLiteral("a")}});
}

AnnotateTool::~AnnotateTool() {
  // The editor is a child of the canvas and could outlive the tool, while its event filter holds a
  // plain pointer to the tool.
  if (editor_) delete editor_.data();
}

QString AnnotateTool::title() const { return QCoreApplication::translate("AnnotateTool", "Annotation"); }
QString AnnotateTool::trigger() const { return platform::UserDefaults::standard().stringForKey(QStringLiteral("AnnotateTool.Hotkey")); }

bool AnnotateTool::respondsToSelector(std::string_view s) const {
  if (s == "mouseDoubleDown:" || s == "inspectorViewControllers" || s == "willSelectTempTool:") return true;
  return VQToolSelect::respondsToSelector(s);
}

// Accepts just the two named classes as temporary tools; null and other classes are refused.
bool AnnotateTool::willSelectTempTool(platform::Object* t) {
  if (!t) return false;
  return t->className() == QLatin1String("MorvaneToolHand") || t->className() == QLatin1String("MorvaneToolZoom");
}

QList<platform::ViewController*> AnnotateTool::inspectorViewControllers() { return {inspector_.get()}; }

void AnnotateTool::willActivate() {
  draggStart_ = VQUnsetPoint;
  draggEnd_ = VQUnsetPoint;
  if (VQGlyphEditViewProtocol* v = graphicView()) v->setCursor(standardCursor());
}

void AnnotateTool::willDeactivate() {
  endEditing();
  // A drag still under way is recorded as an undo step with an empty name instead of being
  // dropped; without one this does nothing.
  endChange(QString());
  VQToolSelect::willDeactivate();
}

// Half the length of a drawn arrow, in view units. It grows more slowly than the zoom: 18 at scale
// 1, about 36 at scale 10. A missing view or a scale of zero or less counts as scale 1.
double AnnotateTool::arm() const {
  const VQGlyphEditViewProtocol* v = graphicView();
  const double s = v && v->scale() > 0 ? v->scale() : 1;
  return 18 * std::pow(s, 0.3);
}

// Gives the handle in glyph coordinates, as mouse points are. mouseDragged must undo the same
// geometry, so a change here needs one there too.
QPointF AnnotateTool::handlePosition(const VQAnnotation* a) const {
  const VQGlyphEditViewProtocol* v = graphicView();
  const double s = v && v->scale() > 0 ? v->scale() : 1;
  const QPointF p = a->position();
  switch (a->type()) {
    // The width is used as a radius: a circle at (100, 100) with width 30 has its handle at (100,
    // 70).
    case VQAnnotation::Circle: return p - QPointF(0, clampedWidth(a));
    case VQAnnotation::Arrow: {
      // The arm is in view units, so it is divided by the scale to land on the tail that
      // drawForeground paints.
      const double r = a->angle() * M_PI / 180, l = 2 * arm() / s;
      return p + QPointF(std::cos(r) * l, std::sin(r) * l);
    }
    case VQAnnotation::Text: {
      const QRectF b = bounds_.value(a);
      // A note's width is in view units, unlike a circle's, hence the division. The height comes
      // from the last drawing; before a first one the handle sits level with the position.
      return QPointF(p.x() + clampedWidth(a) / s, b.isNull() ? p.y() : b.center().y());
    }
    default: return p;
  }
}

// Returns the first match in layer order, so of two overlapping marks the earlier one wins. For
// each mark the handle is tried before the body, and onHandle tells which was hit.
VQAnnotation* AnnotateTool::annotationAtPoint(QPointF point, VQLayer* layer, bool* onHandle) {
  if (onHandle) *onHandle = false;
  if (!layer) return nullptr;
  const VQGlyphEditViewProtocol* v = graphicView();
  const double s = v && v->scale() > 0 ? v->scale() : 1;
  // Five view units at any zoom: at scale 2 the handle reaches 2.5 glyph units each way.
  const double reach = 5 / s;
  for (const auto& a : layer->annotations()) {
    const QPointF h = handlePosition(a.get());
    if (a->type() >= 1 && a->type() <= 3 && std::fabs(point.x() - h.x()) <= reach && std::fabs(point.y() - h.y()) <= reach) {
      if (onHandle) *onHandle = true;
      return a.get();
    }
    if (bounds_.value(a.get()).adjusted(-2, -2, 2, 2).contains(point)) return a.get();
  }
  return nullptr;
}

// Takes a copy of each annotation's dictionary, selected or not. The drag computes from these
// copies and endChange compares against them.
void AnnotateTool::beginChange(VQLayer* layer) {
  changing_ = layer;
  changingLife_ = layer->lifeToken();
  before_.clear();
  for (const auto& a : layer->annotations()) before_.emplace_back(a.get(), a->dict());
}

void AnnotateTool::endChange(const QString& name) {
  // The life token is checked before the layer pointer is used, since the layer may have been
  // destroyed during the drag.
  if (!changing_ || changingLife_.expired()) {
    changing_ = nullptr;
    before_.clear();
    return;
  }
  // The marks as they are now, recorded against their state at the press as one step.
  std::vector<std::pair<VQAnnotation*, QVariantMap>> after, changedBefore;
  for (const auto& [a, d] : before_)
    if (inLayer(changing_, a) && a->dict() != d) {
      after.emplace_back(a, a->dict());
      changedBefore.emplace_back(a, d);
    }
  // A drag that ends where it began leaves nothing changed and makes no undo step.
  if (!after.empty()) {
    VQUndoManager* um = changing_->undoManager();
    // The drag has already written the final values. The marks are set back first, with
    // registration off, so that setDicts finds the state at the press as the old one. Without
    // this, undo would restore the values the marks already have.
    if (um) um->disableUndoRegistration();
    for (const auto& [a, d] : changedBefore) a->setDict(d);
    if (um) {
      um->enableUndoRegistration();
      um->beginUndoGrouping();
    }
    setDicts(changing_, after);
    if (um) {
      um->setActionName(name);
      um->endUndoGrouping();
    }
  }
  changing_ = nullptr;
  before_.clear();
}

void AnnotateTool::mouseDown(const platform::Event& e) {
  if (e.clickCount() == 2) {
    // The first click of the pair has already selected the note, which mouseDoubleDown relies on.
    mouseDoubleDown(e);
    return;
  }
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer) return;
  // Stores the text of an open note before the click can change the selection.
  endEditing();
  const QPointF p = v->getActiveLocation(e);
  draggStart_ = p;
  draggEnd_ = VQUnsetPoint;
  dragging_ = false;
  handleOf_ = nullptr;
  const qint64 choice = platform::UserDefaults::standard().integerForKey(kChoice);
  // Shift keeps the existing selection, so the mark that is hit joins it.
  if (!(e.modifierFlags() & platform::ShiftKeyMask)) layer->clearSelection();
  bool onHandle = false;
  // A hit on an existing mark selects it even when a mark type is chosen; a new one is added only
  // on an empty place.
  if (VQAnnotation* hit = annotationAtPoint(p, layer, &onHandle)) {
    layer->addSelection(VQElement(hit));
    if (onHandle) handleOf_ = hit;
  } else if (choice >= 1 && choice <= 5 && finite(p)) {
    auto a = std::make_unique<VQAnnotation>();
    a->setType(int(choice));
    a->setPosition(p);
    // Without a starting width the new circle would have no size set by the tool; 30 is its radius
    // in glyph units.
    if (choice == VQAnnotation::Circle) a->setValue(QStringLiteral("width"), 30);
    VQAnnotation* raw = a.get();
    VQUndoManager* um = layer->undoManager();
    if (um) um->beginUndoGrouping();
    addAnnotation(layer, std::move(a));
    if (um) {
      um->setActionName(QCoreApplication::translate("AnnotateTool", "Add Annotation"));
      um->endUndoGrouping();
    }
    layer->clearSelection();
    // The new mark is left as the only selection, so dragging on without releasing the button
    // moves it, as a separate undo step.
    layer->addSelection(VQElement(raw));
  }
  v->redraw();
}

void AnnotateTool::mouseDoubleDown(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  // With several elements selected it would be unclear which note to edit, so nothing happens.
  if (!layer || layer->selection().size() != 1) return;
  VQAnnotation* a = layer->selection().front().annotation();
  auto* canvas = dynamic_cast<QWidget*>(v);
  if (!a || a->type() != VQAnnotation::Text || !canvas) return;
  // Must come before the next assignments, because endEditing clears edited_ and editedLayer_.
  endEditing();
  edited_ = a;
  editedLayer_ = layer;
  editedLife_ = layer->lifeToken();
  // A plain-text editor over the note, where it was double-clicked.
  QPoint at = e.locationInWindow().toPoint();
  // The event's position is relative to the widget that received it, so it is carried over to the
  // canvas through global coordinates.
  if (auto* src = qobject_cast<QWidget*>(e.receiver())) at = canvas->mapFromGlobal(src->mapToGlobal(at));
  auto* editor = new QPlainTextEdit(canvas);
  editor->setPlainText(a->text());
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The width stays between 60 and 600 whatever the note holds: 100 is kept, 20 becomes 60.
  editor->setGeometry(at.x() - 6, at.y() - 12, int(std::clamp(clampedWidth(a), 60.0, 600.0)), 40);
  editor->installEventFilter(new NoteEditorFilter(this, editor));
  editor->show();
  editor->setFocus(Qt::MouseFocusReason);
  editor_ = editor;
}

void AnnotateTool::endEditing() {
  QPlainTextEdit* editor = editor_;
  if (!editor) return;
  // Cleared first, because hiding the editor and moving the focus below can call this method again
  // through the filter.
  editor_ = nullptr;
  // The note is looked up again: undo may have removed it meanwhile.
  if (edited_ && editedLayer_ && !editedLife_.expired() && inLayer(editedLayer_, edited_)) {
    const QString text = editor->toPlainText();
    if (text != edited_->text()) {
      QVariantMap d = edited_->dict();
      // An emptied note loses its text key rather than storing an empty string; the mark itself
      // stays and is drawn with a placeholder.
      if (text.isEmpty()) d.remove(QStringLiteral("text"));
      else d.insert(QStringLiteral("text"), text);
      VQUndoManager* um = editedLayer_->undoManager();
      if (um) um->beginUndoGrouping();
      setDicts(editedLayer_, {{edited_, d}});
      if (um) {
        um->setActionName(QCoreApplication::translate("AnnotateTool", "Edit Note"));
        um->endUndoGrouping();
      }
    }
  }
  edited_ = nullptr;
  editedLayer_ = nullptr;
  editor->hide();
  // Deletion waits for the event loop, since this may be running inside the editor's own event
  // filter.
  editor->deleteLater();
  if (VQGlyphEditViewProtocol* v = graphicView()) {
    if (auto* canvas = dynamic_cast<QWidget*>(v)) canvas->setFocus(Qt::OtherFocusReason);
    v->redraw();
  }
}

void AnnotateTool::mouseDragged(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer || VQIsUnsetPoint(draggStart_)) return;
  // The snapshot is taken on the first movement, so a plain click never starts a change.
  if (!dragging_) {
    dragModifierFlag = e.modifierFlags();
    beginChange(layer);
    dragging_ = true;
  }
  QPointF end = v->getActiveLocation(e);
  if (!finite(end)) return;
  // Shift holds the drag to its longer axis: from (10, 10) to (40, 22) the end becomes (40, 10).
  // On a tie the vertical direction is kept.
  if (e.modifierFlags() & platform::ShiftKeyMask) {
    if (std::fabs(end.x() - draggStart_.x()) > std::fabs(end.y() - draggStart_.y()))
      end.setY(draggStart_.y());
    else
      end.setX(draggStart_.x());
  }
  draggEnd_ = end;
  const QPointF d = end - draggStart_;
  const double s = v->scale() > 0 ? v->scale() : 1;
  // Each event starts again from the snapshot rather than from the last position, so rounding and
  // limits do not add up over a long drag.
  for (const auto& [a, dict] : before_) {
    if (!inLayer(layer, a)) continue;
    VQAnnotation shadow;
    shadow.setDict(dict);
    if (a == handleOf_) {
      QVariantMap nd = dict;
      switch (a->type()) {
        // Moving the handle by -10 in y turns a radius of 30 into 40; moving it by 15 would give
        // 15, which the lower limit raises to 20.
        case VQAnnotation::Circle: nd.insert(QStringLiteral("width"), std::max(20.0, clampedWidth(&shadow) - d.y())); break;
        case VQAnnotation::Arrow: {
          const QPointF r = end - shadow.position();
          nd.insert(QStringLiteral("angle"), VQAngleOfVector(r.x(), r.y()));
          break;
        }
        // Back to view units, the reverse of handlePosition: at scale 2, an end 40 glyph units
        // right of the position gives 80. Anything under 50 becomes 50.
        case VQAnnotation::Text: nd.insert(QStringLiteral("width"), std::round(std::max(50.0, (end.x() - shadow.position().x()) * s))); break;
        default: break;
      }
      a->setDict(nd);
    } else if (layer->isSelected(VQElement(a)) && !handleOf_) {
      a->setPosition(shadow.position() + d);
    }
  }
  v->redraw();
}

void AnnotateTool::mouseUp(const platform::Event&) {
  // The action name depends on handleOf_, so this must run before the reset below.
  if (dragging_) endChange(handleOf_ ? QCoreApplication::translate("AnnotateTool", "Resize Annotation")
                                     : QCoreApplication::translate("AnnotateTool", "Move Annotation"));
  draggStart_ = VQUnsetPoint;
  draggEnd_ = VQUnsetPoint;
  dragging_ = false;
  handleOf_ = nullptr;
  if (VQGlyphEditViewProtocol* v = graphicView()) v->redraw();
}

void AnnotateTool::mouseMoved(const platform::Event& e) {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer) return;
  bool onHandle = false;
  const VQAnnotation* a = annotationAtPoint(v->getActiveLocation(e), layer, &onHandle);
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (a && onHandle) shape = a->type() == VQAnnotation::Circle ? Qt::SizeVerCursor : a->type() == VQAnnotation::Text ? Qt::SizeHorCursor : Qt::CrossCursor;
  else if (a && a->type() == VQAnnotation::Text) shape = Qt::IBeamCursor;
  v->setCursor(QCursor(shape));
}

bool AnnotateTool::keyDown(const platform::Event& e) {
  if (e.keyCode() == kKeyBackspace || e.keyCode() == kKeyDelete) {
    deleteBackward();
    // The delete keys count as handled even when nothing is selected.
    return true;
  }
  return false;
}

void AnnotateTool::selectAll() {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer) return;
  std::vector<VQElement> all;
  for (const auto& a : layer->annotations()) all.emplace_back(a.get());
  layer->setSelection(std::move(all));
  v->redraw();
}

void AnnotateTool::deleteBackward() {
  VQGlyphEditViewProtocol* v = graphicView();
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!layer) return;
  std::vector<VQAnnotation*> gone;
  // A copy, because removeAnnotation takes elements out of the layer's selection while the marks
  // are being deleted.
  const std::vector<VQElement> sel = layer->selection();
  for (auto it = sel.rbegin(); it != sel.rend(); ++it)
    if (VQAnnotation* a = it->annotation()) gone.push_back(a);
  if (gone.empty()) return;
  VQUndoManager* um = layer->undoManager();
  // The group makes one undo bring back all the deleted marks together.
  if (um) um->beginUndoGrouping();
  for (VQAnnotation* a : gone) removeAnnotation(layer, a);
  if (um) {
    um->setActionName(QCoreApplication::translate("AnnotateTool", "Delete Annotation"));
    um->endUndoGrouping();
  }
  v->redraw();
}

// Paints the marks and refreshes bounds_, which annotationAtPoint and handlePosition read between
// drawings.
void AnnotateTool::drawForeground() {
  VQGlyphEditViewProtocol* v = graphicView();
  QPainter* p = v ? v->currentPainter() : nullptr;
  VQLayer* layer = v ? v->activeLayer() : nullptr;
  if (!p || !layer) return;
  const double s = v->scale() > 0 ? v->scale() : 1;
  const QPointF o = v->activePosition();
  const double a = arm();
  // Glyph to view: with origin (100, 100) and scale 2, (10, 20) lands at (120, 140). toGlyph is
  // the reverse, for rectangles.
  auto at = [&](QPointF q) { return o + q * s; };
  auto toGlyph = [&](const QRectF& r) { return QRectF((r.topLeft() - o) / s, r.size() / s); };
  auto mark = [](double alpha) { return QColor::fromRgbF(247 / 255.0, 74 / 255.0, 0.246667, alpha); };
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  for (const auto& ann : layer->annotations()) {
    const VQAnnotation* A = ann.get();
    if (!finite(A->position())) continue;
    const bool selected = layer->isSelected(VQElement(const_cast<VQAnnotation*>(A)));
    const QPointF P = at(A->position());
    QPen pen(mark(selected ? 0.96 : 0.6), 4);
    // A cosmetic pen keeps its width under whatever transform the painter has.
    pen.setCosmetic(true);
    p->setBrush(Qt::NoBrush);
    switch (A->type()) {
      case VQAnnotation::Text: {
        // Plain text always: a note is never read as markup.
        const QString text = A->text().isEmpty() ? QCoreApplication::translate("AnnotateTool", "empty Note") : A->text().left(2000);
        const QColor c = !A->text().isEmpty() ? (selected ? QColor(Qt::black) : mark(0.9)) : (selected ? QColor(Qt::gray) : QColor(Qt::lightGray));
        const QRectF box = VQDrawTextAtPoint(text, P, c, 6, VQOpenVisibleRect, 5);
        if (selected) {
          QPen frame(Qt::lightGray, 1);
          frame.setCosmetic(true);
          p->setPen(frame);
          p->drawRect(box.adjusted(-2, -2, 2, 2));
        }
        // Must be stored before the handle is drawn below, which takes its height from these
        // bounds.
        bounds_[A] = toGlyph(box.adjusted(-2, -2, 2, 2));
        break;
      }
      case VQAnnotation::Arrow: {
        const double r = A->angle() * M_PI / 180;
        const QPointF dir(std::cos(r), std::sin(r));
        // The tail end is also where handlePosition puts the handle; both use twice the arm.
        const QPointF E = P + dir * 2 * a;
        // The head at the marked place, the tail away from it.
        const QPointF side(-dir.y(), dir.x());
        QPainterPath path;
        path.moveTo(P + dir * a + side * a / 2);
        path.lineTo(P);
        path.lineTo(P + dir * a - side * a / 2);
        path.moveTo(P);
        path.lineTo(E);
        p->setPen(pen);
        p->drawPath(path);
        bounds_[A] = toGlyph(path.boundingRect());
        break;
      }
      case VQAnnotation::Circle: {
        // The radius is in glyph units and so grows with the zoom, unlike the arrow's arm and the
        // plus and minus signs.
        const double r = clampedWidth(A) * s;
        p->setPen(pen);
        p->drawEllipse(P, r, r);
        bounds_[A] = toGlyph(QRectF(P - QPointF(r, r), QSizeF(2 * r, 2 * r))).adjusted(-2, -2, 2, 2);
        break;
      }
      case VQAnnotation::Plus:
      case VQAnnotation::Minus: {
        // The sign is 34 view units across at every zoom, so in glyph units its bounds shrink as
        // the view is enlarged.
        const QRectF sq(P - QPointF(17, 17), QSizeF(34, 34));
        QPainterPath path;
        path.moveTo(sq.left(), P.y());
        path.lineTo(sq.right(), P.y());
        if (A->type() == VQAnnotation::Plus) {
          path.moveTo(P.x(), sq.top());
          path.lineTo(P.x(), sq.bottom());
        }
        pen.setWidthF(5);
        p->setPen(pen);
        p->drawPath(path);
        // A minus has no upright stroke, so its clickable height is cut from 34 to 20 view units.
        bounds_[A] = toGlyph(A->type() == VQAnnotation::Plus ? sq : sq.adjusted(0, 7, 0, -7));
        break;
      }
      default:
        // An unknown type shows as a red square. Its stored bounds are dropped, and the continue
        // skips the handle.
        p->fillRect(QRectF(P - QPointF(15, 15), QSizeF(30, 30)), Qt::red);
        bounds_.remove(A);
        continue;
    }
    if (selected && A->type() >= 1 && A->type() <= 3) {
      const QPointF h = at(handlePosition(A));
      p->setPen(QPen(Qt::darkGray, 1));
      p->setBrush(Qt::white);
      p->drawEllipse(h, 4, 4);
    }
  }
  p->restore();
  // Bounds of marks that are gone.
  for (auto it = bounds_.begin(); it != bounds_.end();) {
    bool present = false;
    for (const auto& ann : layer->annotations()) present = present || ann.get() == it.key();
    it = present ? std::next(it) : bounds_.erase(it);
  }
}

MORVANE_REGISTER_CLASS(AnnotateTool);
