#include "core/model/VQColorEntry.h"


std::optional<QColor> VQColorFromEntry(const QVariant& entry) {
  if (entry.userType() == QMetaType::QColor) {
    const QColor c = entry.value<QColor>();
    if (c.isValid()) return c;
    return std::nullopt;
  }
  if (entry.typeId() != QMetaType::QString) return std::nullopt;
  const QStringList parts = entry.toString().split(u',');
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  int v[4] = {0, 0, 0, 255};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    bool ok = false;
    const int n = parts[i].trimmed().toInt(&ok);
    if (!ok || n < 0 || n > 255) return std::nullopt;
    v[i] = n;
  }
  return QColor::fromRgbF(float(v[0] / 255.0), float(v[1] / 255.0), float(v[2] / 255.0), float(v[3] / 255.0));
}

