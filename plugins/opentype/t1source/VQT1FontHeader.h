#pragma once
// The header of the clear-text Type 1 source font: font dictionary, FontInfo, the Private
// dictionary and the fixed subroutines.
#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QVariant>
#include <functional>

class VQFont;
class VQFontMaster;
class VQInstance;

struct VQT1HeaderInfo {
  QString familyName;
  int versionMajor = 1, versionMinor = 0;
  QVariant date;  // QDateTime or text; null counts as 1 January 1970
  QString copyright;  // instance "copyright", else the font's; empty: "copyright missing"
  double italicAngle = 0;
  bool fixedPitch = false;
  QVariant underlinePosition, underlineThickness;
  QString weight, fontName, fullName;
  int unitsPerEm = 1000;
  QRect bbox;  // minimum x, minimum y as the origin; see VQT1FontBBox
  QList<double> verticalStems, horizontalStems;
  QList<QPointF> alignmentZones;  // (position, size)
  QList<QPointF> familyZones;
  QVariant blueScale, blueShift, blueFuzz;
};

namespace VQT1FontHeader {

// Gathers the values from the interpolated font, its instance and the exported master. An
// unnamed instance is named "Regular" first. `cancelled` is asked after each glyph of the bounding
// box pass; when it answers true, *cancelledOut is set.
VQT1HeaderInfo headerInfo(VQFont* font, VQInstance* instance, const VQFontMaster* master,
                          const std::function<bool()>& cancelled = {}, bool* cancelledOut = nullptr);
// The box of all exporting outlines of the master (marks counted where they will be placed).
QRect fontBBox(const VQFont* font, const VQFontMaster* master, const std::function<bool()>& cancelled = {},
               bool* cancelledOut = nullptr);

// Type 1 arrays from alignment zones: pairs of bottom and top values, ascending. BlueValues take
// the baseline zone and every top zone; OtherBlues the other bottom zones.
QList<int> blueValues(const QList<QPointF>& zones);
QList<int> otherBlues(const QList<QPointF>& zones);

// "12" → "12", 7.25 → "7.25": at most `precision` decimals, trailing zeros dropped.
QString floatToStringWithPrecision(int precision, double value);

QByteArray header(const VQT1HeaderInfo& info, qint64 nowSeconds);
QByteArray subroutines();

}  // namespace VQT1FontHeader
