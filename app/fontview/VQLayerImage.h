#pragma once
// Layers as pictures for the list mode's cover-flow strip: an identity that changes with the
// layer's outline, and a 512 × 512 rendering in the look of the moment (black on white, or white
// on a dark grey).
#include "kit/VQImageFlowView.h"

#include <QImage>
#include <QPointer>
#include <QString>

class VQGlyph;
class VQLayer;

namespace VQLayerImage {

// "glyph name-master id-outline", the outline written as its drawn path's elements.
QString imageUID(const VQLayer* layer);
QString imageRepresentationType();
QImage imageRepresentation(const VQLayer* layer, bool dark);

}  // namespace VQLayerImage

// One strip item: a glyph's layer for a master, looked up each time it is read, so that an item
// the strip still holds never reaches a layer that has gone. It is drawn in the look of the view
// that shows it (the application's without one).
class VQLayerImageItem : public VQImageFlowItem {
 public:
  VQLayerImageItem(const VQGlyph* glyph, QString masterId, const QWidget* view = nullptr)
      : glyph_(glyph), masterId_(std::move(masterId)), view_(view) {}
  const VQLayer* layer() const;
  QString imageUID() const override;
  QString imageRepresentationType() const override { return VQLayerImage::imageRepresentationType(); }
  QImage imageRepresentation() const override;

 private:
  const VQGlyph* glyph_;
  QString masterId_;
  QPointer<const QWidget> view_;
};
