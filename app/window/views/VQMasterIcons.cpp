/*
 * Finds a picture for a font master by the master's name and paints it in two widgets, a
 * selectable tile and a button with a grey bezel. A lookup goes from the name to a registry shared
 * by the whole process, then to a PNG file, and a master that still has no picture gets the
 * information sign. Registering or looking up an image first fills the registry with drawn
 * artwork, so callers need no set-up step. Both widgets swap the picture for a white copy in the
 * dark appearance.
 */
#include "app/window/views/VQMasterIcons.h"

#include "core/model/VQModel.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <mutex>

namespace views {

namespace {

QHash<QString, NamedImage>& imageRegistry() {
  static QHash<QString, NamedImage> images;
  return images;
}

// The application's own artwork: an "n" whose stems grow with the weight its name says, and the
// information sign for masters without an image of their own.
NamedImage drawnWeightIcon(double stem) {
  QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Flat caps end the strokes exactly on the path's end points, so heavier stems grow wider but
  // not taller.
  QPen pen(Qt::black, stem, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  QPainterPath n;
  n.moveTo(18, 54);
  n.lineTo(18, 18);
  n.moveTo(18, 30);
  n.cubicTo(22, 16, 46, 12, 46, 30);
  n.lineTo(46, 54);
  p.drawPath(n);
  return {img, true};
}

// The ring's 4-wide pen is centred on the 8 to 56 ellipse and so reaches 6 to 58, inside the
// 64-pixel image. Dot and bar both run from 29 to 35, centred on 32.
NamedImage drawnInfoIcon() {
  QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 4));
  p.drawEllipse(QRectF(8, 8, 48, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QRectF(29, 17, 6, 6));
  p.drawRect(QRectF(29, 27, 6, 20));
  return {img, true};
}

void registerBuiltInImages() {
  static std::once_flag once;
  // The fill writes to the registry directly. Calling registerNamedImage from here would enter
  // call_once again on the same flag and hang.
  std::call_once(once, [] {
    // Keys are spelled the way masterImageName produces them, so "Semi Bold" needs the entry
    // "Semi_Bold" beside "SemiBold".
    const std::pair<const char*, double> weights[] = {
        {"Hairline", 1},   {"Thin", 2},   {"ExtraLight", 3}, {"Light", 4},     {"Regular", 6},     {"Book", 6},
        {"Medium", 8},     {"Semi_Bold", 10}, {"SemiBold", 10}, {"Bold", 12},    {"ExtraBold", 14}, {"Black", 16},
        {"Heavy", 16},
    };
    for (const auto& [name, stem] : weights)
      if (!imageRegistry().contains(QLatin1String(name))) imageRegistry().insert(QLatin1String(name), drawnWeightIcon(stem));
    if (!imageRegistry().contains(QStringLiteral("InfoTemplate"))) imageRegistry().insert(QStringLiteral("InfoTemplate"), drawnInfoIcon());
  });
}

}  // namespace

void registerNamedImage(const QString& name, const NamedImage& image) {
  // The built-in artwork goes in first, so an image registered under one of its names replaces it.
  registerBuiltInImages();
  imageRegistry().insert(name, image);
}

NamedImage namedImage(const QString& name) {
  registerBuiltInImages();
  if (auto it = imageRegistry().constFind(name); it != imageRegistry().constEnd()) return *it;
  // Names come from documents: only plain names are looked up as files.
  if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) return {};
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/morvane/images/") + name + QStringLiteral(".png"));
  QImage img(path);
  // A miss is not stored, so the same name is tried again on the next lookup; an image that was
  // found is read from disk once.
  if (img.isNull()) return {};
  NamedImage found{img, name.endsWith(QStringLiteral("Template"))};
  imageRegistry().insert(name, found);
  return found;
}

// Source-atop keeps the alpha of the picture and replaces its colour: black at half opacity
// becomes white at half opacity, and clear pixels stay clear. The argument itself is not changed,
// since the painter works on a separate copy.
QImage whiteTinted(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(out.rect(), Qt::white);
  return out;
}

QString masterImageName(const VQFontMaster& master) {
  QString name = master.name();
  // This must come before blanks turn into underscores, or " Italic" would no longer match. "Semi
  // Bold Italic" becomes "Semi Bold", then "Semi_Bold".
  name.remove(QStringLiteral(" Italic"));
  name.replace(u' ', u'_');
  return name;
}

NamedImage masterImage(const VQFontMaster& master) {
  NamedImage img = namedImage(masterImageName(master));
  return img.isNull() ? namedImage(QStringLiteral("InfoTemplate")) : img;
}

QSet<QString> keyPathsForValuesAffectingImage() { return {"name", "widthClass", "weightClass"}; }
QSet<QString> keyPathsForValuesAffectingSummary() { return {"ascender", "descender", "xHeight", "capHeight", "italicAngle"}; }

// ---------------------------------------------------------------------------------------------

VQMasterIconItemView::VQMasterIconItemView(QWidget* parent) : QWidget(parent) {}

// Fits the image into the bounds less 5 on each side, keeping its proportions and centring it. For
// bounds of 120 by 70 and a 64 by 64 image, the room is 110 by 60, the scale min(1.72, 0.94), and
// the result 60 by 60 at (30, 5). The early return also avoids dividing by a zero width.
QRectF VQMasterIconItemView::imageRectForBounds(const QRectF& b) const {
  if (image_.isNull()) return b;
  const QRectF r = b.adjusted(5, 5, -5, -5);
  const double iw = image_.image.width(), ih = image_.image.height();
  const double scale = std::min(r.width() / iw, r.height() / ih);
  const QSizeF size(iw * scale, ih * scale);
  return QRectF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
}

void VQMasterIconItemView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF r = rect();
  // Painted before the test for a missing image, so a selected tile without a picture still shows
  // its highlight.
  if (selected_) {
    QPainterPath bg;
    bg.addRoundedRect(r, 3.0, 3.0);
    p.fillPath(bg, palette().color(QPalette::Highlight));
  }
  const bool tint = platform::isDarkMode(this) || selected_;
  if (image_.isNull()) return;
  const QImage img = tint ? whiteTinted(image_.image) : image_.image;
  // Set after the background is filled, so only the template picture is translucent.
  if (image_.isTemplate) p.setOpacity(tint ? 0.9 : 0.65);
  p.drawImage(imageRectForBounds(r), img);
}

VQMasterIconButton::VQMasterIconButton(QWidget* parent) : QAbstractButton(parent) { setAttribute(Qt::WA_Hover); }

// Hovering moves the bezel away from its surroundings: lighter in the dark appearance (0.17 to
// 0.22), darker in the light one (0.96 to 0.85).
double VQMasterIconButton::bezelGrey(bool mouseInside, bool dark) {
  if (dark) return mouseInside ? 0.22 : 0.17;
  return mouseInside ? 0.85 : 0.96;
}

void VQMasterIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool dark = platform::isDarkMode(this);
  const QRectF frame = rect();
  QPainterPath bezel;
  bezel.addRoundedRect(frame, 3.0, 3.0);
  const double grey = bezelGrey(mouseInside_, dark);
  p.fillPath(bezel, QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f));
  if (image_.isNull()) return;
  // At the hinted size of 60 by 60 the picture gets 40 by 40. It is stretched to that rectangle,
  // so only square artwork keeps its proportions in a square button.
  p.drawImage(imageRectForBounds(frame), dark ? whiteTinted(image_.image) : image_.image);
}

void VQMasterIconButton::enterEvent(QEnterEvent* event) {
  mouseInside_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void VQMasterIconButton::leaveEvent(QEvent* event) {
  mouseInside_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace views
