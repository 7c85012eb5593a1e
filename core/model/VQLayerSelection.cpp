// The selection of a layer: elements compared by identity. Elements that have left the layer
// (deleted, or still alive only in the undo history) are dropped whenever the selection is read.
#include "core/model/VQModel.h"

#include <algorithm>

namespace {

// Answers whether the layer still owns the element, by comparing pointers with the layer's current
// lists. An object that sits in another layer, or in no list, gives false.
bool belongsTo(const VQElement& e, const VQLayer* layer) {
  switch (e.kind) {
    case VQElement::Node: {
      const VQNode* n = e.node();
      const VQPath* p = n ? n->parent() : nullptr;
      // The parent pointers alone do not settle it, since a path or node taken out of its list may
      // still point to its old parent. So the node must also be found in the path, and the path in
      // the layer.
      return p && p->parent() == layer && p->indexOfNode(n) >= 0 &&
             std::any_of(layer->paths().begin(), layer->paths().end(), [p](const auto& q) { return q.get() == p; });
    }
    case VQElement::Anchor:
      return std::any_of(layer->anchors().begin(), layer->anchors().end(), [&](const auto& a) { return a.get() == e.object; });
    case VQElement::Component:
      return std::any_of(layer->components().begin(), layer->components().end(), [&](const auto& c) { return c.get() == e.object; });
    case VQElement::Hint:
      return std::any_of(layer->hints().begin(), layer->hints().end(), [&](const auto& h) { return h.get() == e.object; });
    case VQElement::GuideLine:
      return std::any_of(layer->guideLines().begin(), layer->guideLines().end(), [&](const auto& g) { return g.get() == e.object; });
    case VQElement::Annotation:
      return std::any_of(layer->annotations().begin(), layer->annotations().end(), [&](const auto& a) { return a.get() == e.object; });
  }
  return false;
}

}  // namespace

// Although const, this prunes the stored vector and sends no change notice. The reference is to
// the live vector: a later read may erase from it and setSelection replaces it, so copy it before
// changing the selection in a loop.
const std::vector<VQElement>& VQLayer::selection() const {
  if (!selection_) selection_ = std::make_unique<std::vector<VQElement>>();
  auto& s = *selection_;
  s.erase(std::remove_if(s.begin(), s.end(), [this](const VQElement& e) { return !e || !belongsTo(e, this); }), s.end());
  return s;
}

// Does not prune; an entry that has left the layer stays stored but is answered as not selected.
bool VQLayer::isSelected(const VQElement& e) const {
  if (!selection_) return false;
  return std::find(selection_->begin(), selection_->end(), e) != selection_->end() && belongsTo(e, this);
}

void VQLayer::addSelection(const VQElement& e) {
  if (!e || !belongsTo(e, this)) return;
  if (!selection_) selection_ = std::make_unique<std::vector<VQElement>>();
  if (std::find(selection_->begin(), selection_->end(), e) == selection_->end()) selection_->push_back(e);
  didChange(QStringLiteral("selection"));
}

// Membership in the layer is not asked for, so an element that has already left it can still be
// taken out.
void VQLayer::removeObjectFromSelection(const VQElement& e) {
  if (!selection_) return;
  auto it = std::find(selection_->begin(), selection_->end(), e);
  if (it == selection_->end()) return;
  selection_->erase(it);
  didChange(QStringLiteral("selection"));
}

void VQLayer::setSelection(std::vector<VQElement> s) {
  // Keeps the first occurrence of each element in the given order, so A, B, A becomes A, B.
  std::vector<VQElement> kept;
  for (const VQElement& e : s)
    if (e && belongsTo(e, this) && std::find(kept.begin(), kept.end(), e) == kept.end()) kept.push_back(e);
  selection_ = std::make_unique<std::vector<VQElement>>(std::move(kept));
  didChange(QStringLiteral("selection"));
}

void VQLayer::clearSelection() {
  if (!selection_ || selection_->empty()) return;
  selection_->clear();
  didChange(QStringLiteral("selection"));
}

std::vector<VQNode*> VQLayer::selectedNodes() const {
  std::vector<VQNode*> nodes;
  for (const VQElement& e : selection())
    if (VQNode* n = e.node()) nodes.push_back(n);
  return nodes;
}

QRectF VQLayer::boundsOfSelection() const {
  // Points have no extent, and QRectF::united skips empty rectangles: the bounds are gathered
  // by hand.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Tells the first point from the rest; without it the zero start values would pull the origin
  // into the bounds.
  bool any = false;
  auto add = [&](QRectF b) {
    if (!any) {
      x0 = b.left(), y0 = b.top(), x1 = b.right(), y1 = b.bottom();
      any = true;
      return;
    }
    x0 = std::min(x0, b.left()), y0 = std::min(y0, b.top());
    x1 = std::max(x1, b.right()), y1 = std::max(y1, b.bottom());
  };
  for (const VQElement& e : selection()) {
    if (const VQNode* n = e.node())
      add(QRectF(n->position(), QSizeF(0, 0)));
    else if (const VQAnchor* a = e.anchor())
      add(QRectF(a->position(), QSizeF(0, 0)));
    else if (const VQComponent* c = e.component()) {
      const VQGlyph* g = c->component();
      // A component is measured by its glyph's layer for the same master; without such a layer it
      // adds nothing.
      const VQLayer* cl = g ? g->existingLayerForKey(associatedMasterId()) : nullptr;
      if (!cl) continue;
      const QRectF b = cl->bounds();
      const VQTransform& t = c->transform();
      // The transform may rotate or skew, so two opposite corners would not be enough to bound the
      // result.
      const QPointF corners[4] = {t.map(b.topLeft()), t.map(b.topRight()), t.map(b.bottomLeft()), t.map(b.bottomRight())};
      for (QPointF p : corners) add(QRectF(p, QSizeF(0, 0)));
    }
  }
  return any ? QRectF(QPointF(x0, y0), QPointF(x1, y1)) : QRectF();
}
