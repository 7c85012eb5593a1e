// morvane-render-icons SVG SHARE: renders the application's icon into the hicolor theme under
// SHARE/icons at the sizes desktops look for, and the document type's icon (a page carrying the
// application's drawing) beside it. Run at build time; never installed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

bool save(const QImage& image, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return image.save(path, "PNG");
}

QImage blank(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage applicationIcon(QSvgRenderer& svg, int size) {
  QImage image = blank(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  svg.render(&p, QRectF(0, 0, size, size));
  return image;
}

// A sheet with a folded corner, the application's drawing on its lower part.
QImage documentIcon(QSvgRenderer& svg, int size) {
  QImage image = blank(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size, pen = std::max(1.0, s / 48);
  const double x0 = 0.14 * s + pen / 2, x1 = 0.86 * s - pen / 2, y0 = 0.04 * s + pen / 2, y1 = 0.96 * s - pen / 2;
  const double fold = 0.22 * s;
  QPainterPath sheet;
  sheet.moveTo(x0, y0);
  sheet.lineTo(x1 - fold, y0);
  sheet.lineTo(x1, y0 + fold);
  sheet.lineTo(x1, y1);
  sheet.lineTo(x0, y1);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x8a, 0x97, 0x9c), pen));
  p.setBrush(QColor(0xfb, 0xfc, 0xfc));
  p.drawPath(sheet);
  QPainterPath corner;
  corner.moveTo(x1 - fold, y0);
  corner.lineTo(x1 - fold, y0 + fold);
  corner.lineTo(x1, y0 + fold);
  corner.closeSubpath();
  p.setBrush(QColor(0xd4, 0xdc, 0xde));
  p.drawPath(corner);
  const double side = 0.62 * s;
  svg.render(&p, QRectF((s - side) / 2, y1 - side - 0.04 * s, side, side));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: morvane-render-icons SVG SHARE\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "morvane-render-icons: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  const QString theme = args[2] + QStringLiteral("/icons/hicolor/");
  for (int size : kSizes) {
    const QString folder = theme + QStringLiteral("%1x%1/").arg(size);
    if (!save(applicationIcon(svg, size), folder + QStringLiteral("apps/com.kestrova.Morvane.png")) ||
        !save(documentIcon(svg, size), folder + QStringLiteral("mimetypes/application-x-morvane.png"))) {
      std::fprintf(stderr, "morvane-render-icons: cannot write into %s\n", qPrintable(folder));
      return 1;
    }
  }
  const QString scalable = theme + QStringLiteral("scalable/apps/com.kestrova.Morvane.svg");
  QDir().mkpath(QFileInfo(scalable).absolutePath());
  QFile::remove(scalable);
  if (!QFile::copy(args[1], scalable)) {
    std::fprintf(stderr, "morvane-render-icons: cannot write %s\n", qPrintable(scalable));
    return 1;
  }
  return 0;
}
