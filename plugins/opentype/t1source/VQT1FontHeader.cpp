#include "plugins/opentype/t1source/VQFormat.h"
#include "plugins/opentype/t1source/VQT1FontHeader.h"

#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

long rnd(double v) { return std::lround(v); }

QVariant firstValue(std::initializer_list<const VQCustomParameterList*> objects, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    for (const auto* o : objects)
      if (o) {
        QVariant v = o->customValueForKey(QString::fromLatin1(key));
        if (v.isValid() && !v.isNull()) return v;
      }
  return {};
}

QByteArray stemLines(const QList<double>& stems, const char* std, const char* snap) {
  if (stems.isEmpty()) return {};
  std::set<double> distinct(stems.begin(), stems.end());
  QByteArray list;
  for (double v : distinct) list += QByteArray::number(qlonglong(rnd(v))) + ' ';
  return VQFormat("/%s [%ld] def\n/%s [", std, rnd(stems.first()), snap) + list + "] def\n";
}

QByteArray joined(const QList<int>& values) {
  QByteArrayList parts;
  for (int v : values) parts << QByteArray::number(v);
  return parts.join(' ');
}

bool isBaselineZone(QPointF z) { return z.y() < 0 && std::abs(z.x()) <= 1; }

}  // namespace

namespace VQT1FontHeader {

QString floatToStringWithPrecision(int precision, double value) {
  if (std::abs(value) < 1e-6) return QStringLiteral("0");
  if (std::abs(value - 1) < 1e-6) return QStringLiteral("1");
  QString s = QString::asprintf("%.*f", std::clamp(precision, 0, 4), value);
  if (s.contains(u'.')) {
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
  }
  return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QList<int> blueValues(const QList<QPointF>& zones) {
  std::vector<std::pair<int, int>> pairs;
  bool haveBaseline = false;
  for (QPointF z : zones) {
    if (z.y() == 0) continue;
    if (z.y() < 0 && !(isBaselineZone(z) && !haveBaseline)) continue;
    if (z.y() < 0) haveBaseline = true;
    int a = int(rnd(z.x())), b = int(rnd(z.x() + z.y()));
    pairs.push_back({std::min(a, b), std::max(a, b)});
  }
  std::sort(pairs.begin(), pairs.end());
  if (pairs.size() > 7) pairs.resize(7);  // the most a Type 1 BlueValues array holds
  QList<int> out;
  for (auto [a, b] : pairs) out << a << b;
  return out;
}

QList<int> otherBlues(const QList<QPointF>& zones) {
  std::vector<std::pair<int, int>> pairs;
  bool skippedBaseline = false;
  for (QPointF z : zones) {
    if (z.y() >= 0) continue;
    if (isBaselineZone(z) && !skippedBaseline) {
      skippedBaseline = true;
      continue;
    }
    int a = int(rnd(z.x())), b = int(rnd(z.x() + z.y()));
    pairs.push_back({std::min(a, b), std::max(a, b)});
  }
  std::sort(pairs.begin(), pairs.end());
  if (pairs.size() > 5) pairs.resize(5);
  QList<int> out;
  for (auto [a, b] : pairs) out << a << b;
  return out;
}

QRect fontBBox(const VQFont* font, const VQFontMaster* master, const std::function<bool()>& cancelled,
               bool* cancelledOut) {
  double minX = 9223372036854775808.0, minY = minX, maxX = -1000000, maxY = -1000000;
  const bool disableAll = font->customBoolValueForKey(QStringLiteral("DisableAllAutomaticBehaviour"));
  for (const auto& g : font->vezozu()) {
    if (!g->exports()) continue;
    const VQLayer* layer = g->existingLayerForKey(master->id());
    if (!layer) continue;
    double shift = 0;
    const bool rtl = g->script() == QLatin1String("arabic") || g->script() == QLatin1String("hebrew") ||
                     g->script() == QLatin1String("syriac") || g->script() == QLatin1String("thaana") ||
                     g->script() == QLatin1String("nko");
    if (!disableAll && g->subCategory() == QLatin1String("Nonspacing") && !rtl) shift = layer->width();
    for (const auto& p : layer->paths())
      for (const auto& n : p->nodes()) {
        double x = n->position().x() - shift, y = n->position().y();
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    if (cancelled && cancelled()) {
      if (cancelledOut) *cancelledOut = true;
      return {};
    }
  }
  auto fix = [](double v) { return std::abs(v) > 100000 ? 0 : int(rnd(v)); };
  QRect r;
  r.setCoords(fix(minX), fix(minY), fix(maxX), fix(maxY));
  return r;
}

VQT1HeaderInfo headerInfo(VQFont* font, VQInstance* instance, const VQFontMaster* master,
                          const std::function<bool()>& cancelled, bool* cancelledOut) {
  VQT1HeaderInfo info;
  if (instance && instance->name().isEmpty()) instance->setName(QStringLiteral("Regular"));
  const QString style = instance ? instance->name() : QStringLiteral("Regular");
  info.familyName = font->familyName();
  info.versionMajor = font->versionMajor();
  info.versionMinor = font->versionMinor();
  if (!font->date().isEmpty()) info.date = font->date();
  QString copyright = instance ? instance->customValueForKey(QStringLiteral("copyright")).toString() : QString();
  info.copyright = copyright.isEmpty() ? font->copyright() : copyright;
  QVariant angle = instance ? instance->customValueForKey(QStringLiteral("italicAngle")) : QVariant();
  info.italicAngle = angle.isValid() ? angle.toDouble() : master->italicAngle();
  info.fixedPitch = font->customBoolValueForKey(QStringLiteral("isFixedPitch")) ||
                    font->customBoolValueForKey(QStringLiteral("postscriptIsFixedPitch"));
  info.underlinePosition = firstValue({instance, master}, {"underlinePosition", "postscriptUnderlinePosition"});
  info.underlineThickness = firstValue({instance, master}, {"underlineThickness", "postscriptUnderlineThickness"});
  info.weight = instance ? instance->weightClass() : QStringLiteral("Regular");
  QString family = font->familyName();
  // The one PostScript name of the instance, as the menu name file and the compiler folder use it.
  QString psName = instance ? VQInstanceFontName(*instance) : VQPostScriptName(family + u'-' + style);
  info.fontName = psName.isEmpty() ? QStringLiteral("Untitled") : psName;
  QString fullName = firstValue({instance}, {"postscriptFullName"}).toString();
  info.fullName = fullName.isEmpty() ? family + u' ' + style : fullName;
  info.unitsPerEm = font->unitsPerEm();
  info.bbox = fontBBox(font, master, cancelled, cancelledOut);
  info.verticalStems = master->verticalStems();
  info.horizontalStems = master->horizontalStems();
  info.alignmentZones = master->alignmentZones();
  QVariant family_ = firstValue({instance}, {"Family Alignment Zones"});
  if (!family_.isValid()) family_ = firstValue({font}, {"Family Alignment Zones"});
  for (const QVariant& z : family_.toList()) {
    const QVariantMap m = z.toMap();
    if (!m.isEmpty())
      info.familyZones << QPointF(m.value("pos").toDouble(), m.value("size").toDouble());
    else
      info.familyZones << z.toPointF();
  }
  info.blueScale = firstValue({font}, {"blueScale", "postscriptBlueScale"});
  info.blueShift = firstValue({font}, {"blueShift", "postscriptBlueShift"});
  info.blueFuzz = firstValue({font}, {"blueFuzz", "postscriptBlueFuzz"});
  return info;
}

QByteArray header(const VQT1HeaderInfo& info, qint64 nowSeconds) {
  // Names reach the PostScript text only as tokens it reads as such: the comment line and the
  // name token in PostScript-name form, the strings escaped (no name ends a string or a line).
  QByteArray familyWord = VQPostScriptName(info.familyName).toLatin1();
  if (familyWord.isEmpty()) familyWord = "Untitled";
  QString fontName = VQPostScriptName(info.fontName);
  if (fontName.isEmpty()) fontName = QStringLiteral("Untitled");
  qint64 seconds = 0;
  if (info.date.isValid() && !info.date.isNull()) {
    QDateTime d = info.date.toDateTime();
    if (!d.isValid()) d = QDateTime::fromString(info.date.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
    if (!d.isValid()) d = QDateTime::fromString(info.date.toString(), Qt::ISODate);
    seconds = d.isValid() ? d.toSecsSinceEpoch() : 0;
  }
  if (seconds < 0 || seconds > nowSeconds + 100000) seconds = nowSeconds;
  const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  const QByteArray dateText = date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + " +0000";
  QString notice = info.copyright.isEmpty() ? QStringLiteral("copyright missing") : info.copyright;
  notice = VQNameEncoders::encodeForPostScript(notice);
  auto inRange = [](const QVariant& v, int dflt) {
    if (!v.isValid() || v.isNull()) return dflt;
    int i = int(v.toDouble());
    return i >= -999 && i <= 999 ? i : dflt;
  };
  const int underlinePosition = inRange(info.underlinePosition, -100);
  const int underlineThickness = inRange(info.underlineThickness, 50);
  const QByteArray angle = floatToStringWithPrecision(3, -info.italicAngle).toLatin1();

  QByteArray out;
  out += VQFormat("%%!PS-AdobeFont-1.0: %s %.3d.%.3d\n", familyWord.constData(), info.versionMajor,
                              info.versionMinor);
  out += "%%CreationDate: " + dateText + "\n";
  out += "%%VMusage: 120000 150000\n11 dict begin\n/FontInfo 13 dict dup begin\n";
  out += VQFormat("/version (%.3d.%.3d) readonly def\n", info.versionMajor, info.versionMinor);
  out += "/Notice (" + notice.toUtf8() + ") readonly def\n";
  out += "/ItalicAngle " + angle + " def\n";
  out += QByteArray("/isFixedPitch ") + (info.fixedPitch ? "true" : "false") + " def\n";
  out += VQFormat("/UnderlinePosition %d def\n/UnderlineThickness %d def\n", underlinePosition,
                              underlineThickness);
  out += "/Weight (" + VQNameEncoders::encodeForPostScript(info.weight).toLatin1() +
         ") readonly def\n/Encoding StandardEncoding def\nend readonly def\n";
  out += "/FontName /" + fontName.toLatin1() + " def\n";
  out += "/FullName (" + VQNameEncoders::encodeForPostScript(info.fullName).toLatin1() + ") def\n";
  const double scale = 1.0 / (info.unitsPerEm > 0 ? info.unitsPerEm : 1000);
  out += VQFormat("/PaintType 0 def\n/FontType 1 def\n/FontMatrix [ %.11f 0 0 %.11f 0 0 ] readonly def\n",
                              scale, scale);
  out += VQFormat("/FontBBox[%d %d %d %d] def\n", info.bbox.left(), info.bbox.top(), info.bbox.right(),
                              info.bbox.bottom());
  const QList<int> other = otherBlues(info.alignmentZones);
  const QList<int> famBlues = blueValues(info.familyZones), famOther = otherBlues(info.familyZones);
  QByteArray zoneLines;
  if (!other.isEmpty()) zoneLines += "/OtherBlues [ " + joined(other) + " ] def\n";
  if (!famBlues.isEmpty()) zoneLines += "/FamilyBlues [ " + joined(famBlues) + " ] def\n";
  if (!famOther.isEmpty()) zoneLines += "/FamilyOtherBlues [ " + joined(famOther) + " ] def\n";
  double blueScale = info.blueScale.isValid() ? info.blueScale.toDouble() : 0;
  if (!(blueScale > 0 && blueScale <= 1)) blueScale = 0.037;
  double blueShift = info.blueShift.isValid() ? info.blueShift.toDouble() : 0;
  if (std::abs(blueShift) < 0.01) blueShift = double(rnd(info.unitsPerEm * 0.007));
  const int blueFuzz = info.blueFuzz.isValid() ? int(info.blueFuzz.toDouble()) : 0;

  out += "currentdict end\n%currentfile eexec\ndup /Private 18 dict dup begin\n"
         "/RD { string currentfile exch readstring pop } executeonly def\n"
         "/ND { noaccess def } executeonly def\n/NP { noaccess put } executeonly def\n";
  out += "/BlueValues [ " + joined(blueValues(info.alignmentZones)) + " ] def\n";
  out += zoneLines + VQFormat("/BlueScale %.5f def\n", blueScale);
  out += stemLines(info.verticalStems, "StdVW", "StemSnapV") + stemLines(info.horizontalStems, "StdHW", "StemSnapH");
  out += VQFormat("/BlueShift %d def\n/BlueFuzz %d def\n", int(blueShift), blueFuzz);
  out += "/MinFeature { 16 16 } ND\n/ForceBold false def\n/password 5839 def\n\n";
  return out;
}

QByteArray subroutines() {
  // Flex procedures 0 to 2 are empty: flex is a rendering refinement the CFF compiler rebuilds
  // from the Subrs calls. Procedure 3 is the standard hint replacement entry.
  return "/OtherSubrs\n[ {} {} {}\n{\nsystemdict /internaldict known not\n{pop 3}\n"
         "{1183615869 systemdict /internaldict get exec\ndup /startlock known\n{/startlock get exec}\n"
         "{dup /strtlck known\n{/strtlck get exec}\n{pop 3}\nifelse}\nifelse}\nifelse\n} executeonly\n]def\n"
         "/Subrs 5 array\n"
         "dup 0 ## RD { 3 0 callother pop pop setcurrentpoint return } NP\n"
         "dup 1 ## RD { 0 1 callother return } NP\n"
         "dup 2 ## RD { 0 2 callother return } NP\n"
         "dup 3 ## RD { return } NP\n"
         "dup 4 ## RD { 3 1 3 callother pop callsubr return } NP\nND\n";
}

}  // namespace VQT1FontHeader
