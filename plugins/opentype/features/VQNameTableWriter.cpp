// The name table block of the feature file: the instance's name records, localised designers and
// free "Name Table Entry" records, sorted by their keys.
#include "plugins/opentype/features/VQFeatureFileWriter.h"
#include "plugins/opentype/features/VQFeatureParsers.h"

#include "core/model/VQInstanceNames.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQFontMenuNameDB.h"
#include "plugins/opentype/t1source/VQNameEncoders.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>

namespace morvane::features {

namespace {

const QString kMac = QStringLiteral(" 1");
const QString kWin = QStringLiteral(" 3 1 1033");

bool isEmptyValue(const QVariant& v) { return !v.isValid() || v.isNull() || v.toString().isEmpty(); }

// Compares keys field by field as integers, at most four fields; a shorter key with equal fields
// comes first.
bool keyLess(const QString& a, const QString& b) {
  const QStringList fa = a.split(u' ', Qt::SkipEmptyParts), fb = b.split(u' ', Qt::SkipEmptyParts);
  const qsizetype n = std::min<qsizetype>({fa.size(), fb.size(), 4});
  for (qsizetype i = 0; i < n; ++i) {
    const long long x = fa[i].toLongLong(), y = fb[i].toLongLong();
    if (x != y) return x < y;
  }
  if (std::min<qsizetype>(fa.size(), 4) != std::min<qsizetype>(fb.size(), 4))
    return std::min<qsizetype>(fa.size(), 4) < std::min<qsizetype>(fb.size(), 4);
  return a < b;  // a stable order for keys that differ only past the fourth field
}

// A printf-style version template with at most two integer conversions; any other conversion is
// written as it stands, and no more than the two integers are ever read.
QString fillVersionTemplate(const QString& t, int major, int minor) {
  static const QRegularExpression conversion(QStringLiteral("%([-0+ #]*)(\\d*)(?:\\.(\\d+))?(hh|h|ll|l)?([diu%])"));
  QString out;
  qsizetype pos = 0;
  int used = 0;
  auto it = conversion.globalMatch(t);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += t.mid(pos, m.capturedStart() - pos);
    pos = m.capturedEnd();
    if (m.captured(5) == QLatin1String("%")) {
      out += u'%';
      continue;
    }
    if (used >= 2) {
      out += m.captured(0);
      continue;
    }
    const int value = used++ == 0 ? major : minor;
    const QString flags = m.captured(1);
    const int width = m.captured(2).toInt();
    const int precision = m.captured(3).isEmpty() ? -1 : m.captured(3).toInt();
    QString digits = QString::number(std::abs(value));
    if (precision >= 0 && digits.size() < precision) digits = digits.rightJustified(precision, u'0');
    if (value < 0) digits.prepend(u'-');
    else if (flags.contains(u'+')) digits.prepend(u'+');
    if (digits.size() < width) {
      if (flags.contains(u'-')) digits = digits.leftJustified(width, u' ');
      else if (flags.contains(u'0') && precision < 0) {
        const bool sign = digits.startsWith(u'-') || digits.startsWith(u'+');
        digits = sign ? digits.left(1) + digits.mid(1).rightJustified(width - 1, u'0') : digits.rightJustified(width, u'0');
      } else
        digits = digits.rightJustified(width, u' ');
    }
    out += digits;
  }
  out += t.mid(pos);
  return out;
}

}  // namespace


bool VQFeatureFileWriter::writeNameTable(QIODevice& out, platform::Error* error) {
  if (!font_ || !instance_) return true;
  const VQInstance& inst = *instance_;
  QMap<QString, QString> records;
  const auto setWin = [&](int id, const QVariant& v) {
    const QString e = VQNameEncoders::encodeForWin(v);
    if (!e.isEmpty()) records.insert(QString::number(id) + kWin, e);
  };
  const auto setMac = [&](int id, const QVariant& v) {
    const QString e = VQNameEncoders::encodeForMac(v);
    if (!e.isEmpty()) records.insert(QString::number(id) + kMac, e);
  };
  const auto setBoth = [&](int id, const QVariant& v) {
    setMac(id, v);
    setWin(id, v);
  };
  const auto firstFound = [&](std::initializer_list<std::pair<const VQCustomParameterList*, const char*>> sources) {
    for (const auto& [object, key] : sources)
      if (object)
        if (const VQCustomParameter* p = object->customParameterForKey(QString::fromLatin1(key))) return p->customValue();
    return QVariant();
  };
  const VQCustomParameterList* I = instance_;
  const VQCustomParameterList* F = font_;

  // Validated values that skip an empty value first: the instance's, else the font's property.
  const auto validatedProperty = [&](int id, const char* key, const QString& fontValue) {
    QVariant v = inst.customValueForKey(QString::fromLatin1(key));
    if (isEmptyValue(v)) v = fontValue;
    if (isEmptyValue(v)) return true;
    if (!VQNameEncoders::validateValue(&v, QString::fromLatin1(key), error)) return false;
    setBoth(id, v);
    return true;
  };
  // Validated values taken whenever found, an empty one included.
  const auto validatedFound = [&](int id, const char* key, const QVariant& found) {
    if (!found.isValid()) return true;
    QVariant v = found;
    if (!VQNameEncoders::validateValue(&v, QString::fromLatin1(key), error)) return false;
    setBoth(id, v);
    return true;
  };

  if (!validatedProperty(0, "copyright", font_->copyright())) return false;
  // The Mac family and style records are left to the font menu name file: the compiler refuses a
  // style record here but takes a family record, and a Mac family of the preferred names beside
  // the menu file's linked style ("Regular" for a SemiBold) would name another font.
  setWin(1, VQInstanceWindowsFamily(inst));
  setWin(2, VQInstanceWindowsStyle(inst));
  if (const QVariant v = firstFound({{I, "uniqueID"}, {I, "openTypeNameUniqueID"}, {F, "uniqueID"}, {F, "openTypeNameUniqueID"}});
      v.isValid())
    setWin(3, v);
  setWin(4, VQInstanceFullName(inst));
  setMac(4, VQInstanceFullName(inst));
  {
    QVariant v = firstFound({{I, "versionString"}, {F, "versionString"}});
    if (!v.isValid() && context.saveTTF) v = QStringLiteral("Version %d.%03d");
    if (v.isValid()) {
      QString text = v.toString();
      if (text.contains(u'%')) text = fillVersionTemplate(text, font_->versionMajor(), font_->versionMinor());
      setBoth(5, text);
    }
  }
  if (!validatedFound(7, "trademark", firstFound({{I, "trademark"}, {F, "trademark"}}))) return false;
  if (!validatedProperty(8, "manufacturer", font_->manufacturer())) return false;
  if (!validatedProperty(9, "designer", font_->designer())) return false;
  if (!validatedFound(10, "description",
                      firstFound({{I, "description"}, {F, "description"}, {F, "openTypeNameDescription"}})))
    return false;
  if (!validatedProperty(11, "manufacturerURL", font_->manufacturerURL())) return false;
  if (!validatedProperty(12, "designerURL", font_->designerURL())) return false;
  if (!validatedFound(13, "license",
                      firstFound({{I, "license"}, {I, "openTypeNameLicense"}, {F, "license"}, {F, "openTypeNameLicense"}})))
    return false;
  if (!validatedFound(14, "licenseURL",
                      firstFound({{I, "licenseURL"}, {I, "openTypeNameLicenseURL"}, {F, "licenseURL"},
                                  {F, "openTypeNameLicenseURL"}})))
    return false;
  if (const QVariant v = firstFound({{I, "compatibleFullName"}, {I, "openTypeNameCompatibleFullName"}}); v.isValid())
    setMac(18, v);
  if (const QVariant v = firstFound({{I, "sampleText"}, {I, "openTypeNameSampleText"}, {F, "sampleText"},
                                     {F, "openTypeNameSampleText"}});
      v.isValid())
    setBoth(19, v);
  if (const QVariant v = firstFound({{I, "WWSFamilyName"}, {I, "openTypeNameWWSFamilyName"}}); v.isValid()) setBoth(21, v);
  if (const QVariant v = firstFound({{I, "WWSSubfamilyName"}, {I, "openTypeNameWWSSubfamilyName"}}); v.isValid())
    setBoth(22, v);

  for (const auto& p : font_->customParameters()) {
    if (p->disabled() || p->name() != QLatin1String("localizedDesigner")) continue;
    const QString value = p->customValue().toString();
    const qsizetype semicolon = value.indexOf(u';');
    if (semicolon < 0) continue;
    const QString language = value.left(semicolon);
    const VQLanguageIDs ids = VQFontMenuNameDB::languageIDs(language);
    if (!ids.windows)
      return platform::setError(error, platform::kMorvaneErrorDomain, 126,
                                QCoreApplication::translate("VQExportInstanceOperation",
                                                            "Unknown language (%1) in \u201c%2\u201d parameter.")
                                    .arg(language, QStringLiteral("localizedDesigner")));
    const QString e = VQNameEncoders::encodeForWin(value.mid(semicolon + 1));
    if (!e.isEmpty()) records.insert(QStringLiteral("9 3 1 %1").arg(*ids.windows), e);
  }
  for (const VQCustomParameterList* list : {F, I})
    for (const auto& p : list->customParameters())
      if (!p->disabled() && p->name() == QLatin1String("Name Table Entry"))
        setCustomNameTableEntry(p->customValue(), &records);

  if (records.isEmpty()) return true;
  QStringList keys = records.keys();
  std::stable_sort(keys.begin(), keys.end(), keyLess);
  QByteArray text = "table name {\n";
  for (const QString& key : keys) text += "\tnameid " + key.toUtf8() + " \"" + records.value(key).toUtf8() + "\";\n";
  text += "} name;\n\n";
  out.write(text);
  return true;
}

}  // namespace morvane::features
