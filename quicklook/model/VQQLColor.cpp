// Colour values of custom parameters: "r,g,b[,a]" text with components from 0 to 255.
#include "quicklook/model/VQQLModel.h"

#include <QColor>
#include <QStringList>
#include <QtGlobal>
#include <cmath>

namespace ql {

std::optional<QColor> VQQLCustomParameter::colorFromValue(const QVariant& v) {
  QList<int> parts;
  if (v.typeId() == QMetaType::QString) {
    const QStringList pieces = v.toString().split(QLatin1Char(','));
    if (pieces.size() < 3) return std::nullopt;
    for (const QString& p : pieces.mid(0, 4)) parts << p.trimmed().toInt();
  } else if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
    const QVariantList l = v.toList();
    if (l.size() < 3) return std::nullopt;
    for (const QVariant& p : l.mid(0, 4)) parts << p.toInt();
  } else if (v.typeId() == QMetaType::QColor) {
    return v.value<QColor>();
  } else {
    return std::nullopt;
  }
  int alpha = parts.size() >= 4 ? parts[3] : 255;
  QColor c;
  // Not clamped: components outside 0..255 stay out of range, as stored.
  c.setRgbF(static_cast<float>(parts[0] / 255.0), static_cast<float>(parts[1] / 255.0),
            static_cast<float>(parts[2] / 255.0), static_cast<float>(alpha / 255.0));
  return c;
}

std::optional<QColor> VQQLCustomParameter::colorValue() const { return colorFromValue(value_); }

QString VQQLCustomParameter::propertyListValueForColor(const QVariant& v) {
  if (v.typeId() != QMetaType::QColor) return qlDescribeValue(v);
  QColor c = v.value<QColor>();
  float r = 0, g = 0, b = 0, a = 1;
  if (!c.isValid()) {
    qWarning("invalid Color");
  } else {
    // Grey and other models give their red, green and blue equivalents.
    QColor rgb = c.toRgb();
    r = rgb.redF();
    g = rgb.greenF();
    b = rgb.blueF();
    a = rgb.alphaF();
  }
  auto comp = [](float f) { return static_cast<long>(std::lround(static_cast<float>(f * 255.0f))); };
  return QStringLiteral("%1,%2,%3,%4").arg(comp(r)).arg(comp(g)).arg(comp(b)).arg(comp(a));
}

}  // namespace ql
