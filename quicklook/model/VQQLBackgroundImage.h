#pragma once
// A layer's background image: a picture file placed behind the outlines with a transformation,
// a crop rectangle and an opacity. The readers of the preview do not create these; the class
// serves callers that hold an image record. Drawing is the renderer's.
#include "quicklook/model/VQQLModel.h"

#include <QSizeF>
#include <QString>
#include <QVariantMap>

namespace ql {

struct VQQLRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const VQQLRect&) const = default;
};

// What a load found: the picture's file and natural size, or the "broken-image" placeholder.
struct VQQLImage {
  QString path;
  QSizeF size;
  bool placeholder = false;
  bool svg = false;
  bool operator==(const VQQLImage&) const = default;
};

class VQQLBackgroundImage : public VQQLElement {
 public:
  VQQLBackgroundImage() = default;  // identity, opacity 50, crop zero (the whole picture)
  explicit VQQLBackgroundImage(const QString& path);
  static std::unique_ptr<VQQLBackgroundImage> initWithPath(const QString& path);
  // nullptr without a usable "imagePath".
  static std::unique_ptr<VQQLBackgroundImage> initWithElementDict(const QVariantMap& dict);
  std::unique_ptr<VQQLBackgroundImage> copy();
  QString description() const;

  const TransformStruct& transformStruct() const { return transform_; }
  void setTransformStruct(const TransformStruct& t) { transform_ = t; }
  void getScale(double* scaleX, double* scaleY, double* rotation) const;
  // Scales below 0.1 in size become 0.1; the translation stays.
  void setScale(double scaleX, double scaleY, double rotation);
  Point position() const { return {transform_.tX, transform_.tY}; }
  void setPosition(Point p) override;

  // A relative path is taken relative to the document's folder when there is one; the preview
  // attaches no document, so it stays relative to the working folder there.
  QString imagePath() const;
  void setImagePath(const QString& path);
  // The picture, loading it when no load was tried yet; nullopt for none or the placeholder.
  std::optional<VQQLImage> image();
  void setImage(const VQQLImage& image);
  bool hasImageToDraw();
  bool hasValidImageToDraw();
  void loadImage();

  // The stored rectangle, or the picture's size when none is stored.
  VQQLRect crop();
  // Changes of 0.05 or less in every number are ignored.
  void setCrop(const VQQLRect& r);
  std::uint16_t alpha() const { return alpha_; }
  // Values outside 10..100 become 50.
  void setAlpha(std::uint16_t a);
  // The crop rectangle's corners through the transformation, as an axis-aligned rectangle.
  VQQLRect bounds();

  VQQLLayer* parent() const { return parent_; }
  void setParent(VQQLLayer* l) { parent_ = l; }
  // The folder relative paths resolve against; empty when the image belongs to no document.
  QString documentFolder;

 private:
  QString imagePath_;
  std::optional<VQQLImage> image_;
  VQQLRect crop_;
  bool didLoad_ = false;
  TransformStruct transform_;
  std::uint16_t alpha_ = 50;
  VQQLLayer* parent_ = nullptr;
};

}  // namespace ql
