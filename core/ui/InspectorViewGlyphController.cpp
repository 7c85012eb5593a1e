#include "core/ui/InspectorViewGlyphController.h"

#include <QLabel>
#include <QLocale>
#include <QPainterPath>

#include "core/model/VQColorLayers.h"

namespace {
QString number(double v) { return QLocale().toString(v, 'g', 6); }

// The kerning between two laid-out layers of one master, 0 when there is none to find.
double kerningBetween(const VQLayer* left, const VQLayer* right) {
  if (!left || !right || !left->parent() || !right->parent()) return 0;
  const VQFont* f = left->font();
  if (!f || f != right->font()) return 0;
  const VQGlyph* a = left->parent();
  const VQGlyph* b = right->parent();
  // Exceptions between the glyphs first, then the glyph with the other's group, then the groups.
  const QString ga = a->rightKerningGroupId(), gb = b->leftKerningGroupId();
  double k = VQNoValue;
  for (const auto& [first, second] : {std::pair{a->id(), b->id()}, std::pair{a->id(), gb}, std::pair{ga, b->id()}, std::pair{ga, gb}}) {
    if (first.isEmpty() || second.isEmpty()) continue;
    k = f->kerningForPair(left->associatedMasterId(), first, second);
    if (k < VQNoValue) break;
  }
  return std::isfinite(k) && k < 1e9 && k > -1e9 ? k : 0;
}
}  // namespace

InspectorViewGlyphController::InspectorViewGlyphController() = default;
InspectorViewGlyphController::~InspectorViewGlyphController() = default;

VQLayer* InspectorViewGlyphController::previousLayer() const { return previous_.get(); }
void InspectorViewGlyphController::setPreviousLayer(VQLayer* l) {
  previous_.set(l);
  refresh();
}
VQLayer* InspectorViewGlyphController::nextLayer() const { return next_.get(); }
void InspectorViewGlyphController::setNextLayer(VQLayer* l) {
  next_.set(l);
  refresh();
}
VQLayer* InspectorViewGlyphController::representedObject() const { return layer_.get(); }
void InspectorViewGlyphController::setRepresentedObject(VQLayer* l) {
  layer_.set(l);
  refresh();
}

QString InspectorViewGlyphController::summary() const {
  const VQLayer* l = representedObject();
  if (!l) return QString();
  QStringList out;
  out << (l->parent() ? l->parent()->name() : QString());
  out << number(l->width());
  QRectF b;
  if (const VQFont* f = l->font()) {
    const std::unique_ptr<VQLayer> flat = vqcolor::copyDecomposedLayer(*l, *f);
    if (flat) b = flat->drawBezierPath().boundingRect();
  } else {
    b = l->drawBezierPath().boundingRect();
  }
  const bool ink = !b.isNull() && std::isfinite(b.x()) && std::isfinite(b.width());
  out << (ink ? number(b.left()) : QString()) << (ink ? number(l->width() - b.right()) : QString());
  out << number(kerningBetween(previousLayer(), l)) << number(kerningBetween(l, nextLayer()));
  return out.join(QLatin1Char('\n'));
}

void InspectorViewGlyphController::loadView() {
  if (view()) return;
  label_ = new QLabel;
  label_->setTextFormat(Qt::PlainText);
  setView(label_);
  refresh();
}

void InspectorViewGlyphController::refresh() {
  if (label_) label_->setText(summary().replace(QLatin1Char('\n'), QLatin1String("   ")));
}

