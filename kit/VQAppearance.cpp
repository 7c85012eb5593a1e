/*
 * Settles fonts and colours for the rest of the kit. Fonts come from a three-size table filled on
 * first use, or are built afresh for other sizes. Colours are turned to RGB before they are judged
 * or stored, and colorBackground reads its setting back through unarchiveColor, the reverse of
 * archiveColor, with white as the fallback.
 */
#include "kit/VQAppearance.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QWidget>
#include <cmath>
#include <mutex>

#include "platform/UserDefaults.h"

namespace VQAppearance {

bool isDarkModeName(const QString& name) { return name.contains(QLatin1String("Dark")); }
QString darkAppearanceName() { return QStringLiteral("NSAppearanceNameDarkAqua"); }
QString lightAppearanceName() { return QStringLiteral("NSAppearanceNameAqua"); }

namespace {
struct LegibleCache {
  QFont regular[3];
  QFont bold[3];
};
// The table copies the application font on the first request, so a QGuiApplication must exist by
// then, and a later font change does not reach the cached sizes.
const LegibleCache& cache() {
  static LegibleCache c;
  static std::once_flag once;
  std::call_once(once, [] {
    const double sizes[3] = {10, 11, 13};
    for (int i = 0; i < 3; ++i) {
      QFont f = QGuiApplication::font();
      f.setPointSizeF(sizes[i]);
      c.regular[i] = f;
      f.setBold(true);
      c.bold[i] = f;
    }
  });
  return c;
}
// Rounding only picks the slot: 10.6 gives the cached 11 point font, while 12.4 matches no slot
// and gives a font of 12.4 points.
QFont legible(double size, bool bold) {
  const long rounded = std::lround(size);
  const int index = rounded == 10 ? 0 : rounded == 11 ? 1 : rounded == 13 ? 2 : -1;
  if (index >= 0) return bold ? cache().bold[index] : cache().regular[index];
  QFont f = QGuiApplication::font();
  f.setPointSizeF(size);
  f.setBold(bold);
  return f;
}
}  // namespace

QFont legibileFontOfSize(double size) { return legible(size, false); }
QFont boldLegibileFontOfSize(double size) { return legible(size, true); }

QColor contrastingLabelColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  // HSB brightness is the largest component.
  const double brightness = std::max({rgb.redF(), rgb.greenF(), rgb.blueF()});
  return brightness >= 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

bool reallyVisible(const QWidget* window) { return window && window->isVisible() && !window->isMinimized(); }

QByteArray archiveColor(const QColor& color) {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  out << color.toRgb();
  return data;
}

// A truncated stream or an invalid colour answers false and leaves *color untouched.
bool unarchiveColor(const QByteArray& data, QColor* color) {
  if (data.isEmpty()) return false;
  QDataStream in(data);
  QColor c;
  in >> c;
  if (in.status() != QDataStream::Ok || !c.isValid()) return false;
  if (color) *color = c;
  return true;
}

QColor colorBackground(bool dark) {
  if (dark) return QColor::fromRgbF(0.08f, 0.08f, 0.08f);
  QColor c;
  const QVariant v = platform::UserDefaults::standard().objectForKey(QStringLiteral("VQColorBackground"));
  if (unarchiveColor(v.toByteArray(), &c)) return c;
  return QColor(Qt::white);
}

}  // namespace VQAppearance
