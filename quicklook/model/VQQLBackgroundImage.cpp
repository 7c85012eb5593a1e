#include "quicklook/model/VQQLBackgroundImage.h"
#include "platform/CNumbers.h"

#include "core/geometry/VQGeometry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ql {

VQQLBackgroundImage::VQQLBackgroundImage(const QString& path) { setImagePath(path); }

std::unique_ptr<VQQLBackgroundImage> VQQLBackgroundImage::initWithPath(const QString& path) {
  return std::make_unique<VQQLBackgroundImage>(path);
}

std::unique_ptr<VQQLBackgroundImage> VQQLBackgroundImage::initWithElementDict(const QVariantMap& d) {
  auto img = std::make_unique<VQQLBackgroundImage>();
  QVariant path = d.value(QStringLiteral("imagePath"));
  if (path.typeId() != QMetaType::QString) return nullptr;
  img->setImagePath(path.toString());
  if (d.contains(QStringLiteral("alpha"))) {
    // Stored as read: the record is trusted as the editor wrote it.
    qlonglong a = d.value(QStringLiteral("alpha")).toLongLong();
    img->alpha_ = static_cast<std::uint16_t>(a);
  }
  QString t = d.value(QStringLiteral("transform")).toString();
  if (t.size() >= 13) {
    QByteArray b = t.toUtf8();
    readQLTransformation(&img->transform_, b.constData(), static_cast<size_t>(b.size()));
  }
  QString c = d.value(QStringLiteral("crop")).toString();
  if (c.size() >= 11) {
    QByteArray b = c.toLatin1();
    if (!c.startsWith(QLatin1Char('{'))) {
      float v[4] = {0, 0, 0, 0};
      if (platform::cnum::sscanf(b.constData(), "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]) >= 1)
        img->crop_ = {v[0], v[1], v[2], v[3]};
    } else {
      // "{{x, y}, {w, h}}"
      static const QRegularExpression num(QStringLiteral("[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
      double v[4] = {0, 0, 0, 0};
      int i = 0;
      for (auto it = num.globalMatch(c); it.hasNext() && i < 4;) v[i++] = it.next().captured(0).toDouble();
      img->crop_ = {v[0], v[1], v[2], v[3]};
    }
  }
  return img;
}

std::unique_ptr<VQQLBackgroundImage> VQQLBackgroundImage::copy() {
  auto c = std::make_unique<VQQLBackgroundImage>();
  c->transform_ = transform_;
  c->parent_ = parent_;
  c->documentFolder = documentFolder;
  c->imagePath_ = imagePath();
  c->image_ = image_;
  c->didLoad_ = didLoad_;
  c->crop_ = crop_;
  c->alpha_ = alpha_;
  return c;
}

QString VQQLBackgroundImage::description() const {
  return QStringLiteral("image(%1)(parent:0x%2) ")
      .arg(QFileInfo(imagePath_).fileName(), QString::number(reinterpret_cast<quintptr>(parent_), 16));
}

void VQQLBackgroundImage::getScale(double* scaleX, double* scaleY, double* rotation) const {
  VQTransformComponents({transform_.m11, transform_.m12, transform_.m21, transform_.m22, transform_.tX, transform_.tY},
                        scaleX, scaleY, rotation);
}

void VQQLBackgroundImage::setScale(double sx, double sy, double rotation) {
  if (std::fabs(sx) < 0.1) sx = 0.1;
  if (std::fabs(sy) < 0.1) sy = 0.1;
  const double r = rotation * M_PI / 180.0;
  transform_.m11 = sx * std::cos(r);
  transform_.m12 = sx * std::sin(r);
  transform_.m21 = -sy * std::sin(r);
  transform_.m22 = sy * std::cos(r);
}

void VQQLBackgroundImage::setPosition(Point p) {
  if (std::isnan(p.x)) p = {0, 0};
  transform_.tX = p.x;
  transform_.tY = p.y;
}

QString VQQLBackgroundImage::imagePath() const {
  if (imagePath_.isEmpty() || imagePath_.startsWith(QLatin1Char('/')) || documentFolder.isEmpty())
    return imagePath_;
  return QDir(documentFolder).filePath(imagePath_);
}

void VQQLBackgroundImage::setImagePath(const QString& path) {
  image_.reset();
  didLoad_ = false;
  imagePath_ = path;
}

std::optional<VQQLImage> VQQLBackgroundImage::image() {
  if (!(image_ && !image_->placeholder) && !imagePath_.isEmpty() && !didLoad_) loadImage();
  return image_;
}

void VQQLBackgroundImage::setImage(const VQQLImage& image) {
  image_ = image;
  if (!image.placeholder) didLoad_ = true;
}

bool VQQLBackgroundImage::hasImageToDraw() {
  if (!didLoad_) loadImage();
  return image_.has_value();
}

bool VQQLBackgroundImage::hasValidImageToDraw() {
  if (!didLoad_) loadImage();
  return image_ && !image_->placeholder;
}

namespace {

// The drawing size of an SVG file: its width and height (1000 each when absent), or the last
// two numbers of a four-part viewBox.
QSizeF svgSize(const QString& path) {
  double w = 1000, h = 1000;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {w, h};
  QXmlStreamReader xml(&f);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const auto attrs = xml.attributes();
    if (attrs.hasAttribute(QStringLiteral("width"))) w = attrs.value(QStringLiteral("width")).toDouble();
    if (attrs.hasAttribute(QStringLiteral("height"))) h = attrs.value(QStringLiteral("height")).toDouble();
    if (attrs.hasAttribute(QStringLiteral("viewBox"))) {
      static const QRegularExpression sep(QStringLiteral("[, ]"));
      const QStringList parts = attrs.value(QStringLiteral("viewBox")).toString().split(sep);
      if (parts.size() == 4) {
        w = parts[2].toDouble();
        h = parts[3].toDouble();
      }
    }
    break;  // the root element only
  }
  if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) return {1000, 1000};
  return {w, h};
}

}  // namespace

void VQQLBackgroundImage::loadImage() {
  if (didLoad_) return;
  didLoad_ = true;
  const QString path = imagePath();
  QFileInfo info(path);
  if (!info.exists() || info.isDir()) {
    image_ = VQQLImage{QStringLiteral("broken-image"), {}, true, false};
    return;
  }
  if (path.endsWith(QLatin1String(".svg"))) {
    image_ = VQQLImage{path, svgSize(path), false, true};
    return;
  }
  image_ = VQQLImage{path, QSizeF(QImageReader(path).size()), false, false};
}

VQQLRect VQQLBackgroundImage::crop() {
  auto nonZero = [](double v) { return v != 0 || std::isnan(v); };
  if (nonZero(crop_.width) && nonZero(crop_.height)) return crop_;
  if (image_ && image_->size.isValid()) {
    crop_.width = image_->size.width();
    crop_.height = image_->size.height();
  }
  return crop_;
}

void VQQLBackgroundImage::setCrop(const VQQLRect& r) {
  if (std::fabs(r.x - crop_.x) > 0.05 || std::fabs(r.y - crop_.y) > 0.05 || std::fabs(r.width - crop_.width) > 0.05 ||
      std::fabs(r.height - crop_.height) > 0.05)
    crop_ = r;
}

void VQQLBackgroundImage::setAlpha(std::uint16_t a) {
  if (a == alpha_) return;
  alpha_ = (a >= 10 && a <= 100) ? a : 50;
}

VQQLRect VQQLBackgroundImage::bounds() {
  VQQLRect c = crop();
  const TransformStruct& t = transform_;
  auto map = [&](double x, double y) { return Point{t.m11 * x + t.m21 * y + t.tX, t.m12 * x + t.m22 * y + t.tY}; };
  Point pts[4] = {map(c.x, c.y), map(c.x + c.width, c.y), map(c.x, c.y + c.height),
                  map(c.x + c.width, c.y + c.height)};
  double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  for (Point p : pts) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace ql
