// The OS/2 strikeout, subscript and superscript values of the instance or its master.
#include "fonttools/tables/OS2/OS2.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace {

using Setter = void (fonttools::table_O_S_2f_2::*)(int16_t);

struct MetricField {
  const char* key;
  const char* olderKey;
  Setter set;
};

const MetricField kFields[] = {
    {"strikeoutPosition", "openTypeOS2StrikeoutPosition", &fonttools::table_O_S_2f_2::setYStrikeoutPosition},
    {"strikeoutSize", "openTypeOS2StrikeoutSize", &fonttools::table_O_S_2f_2::setYStrikeoutSize},
    {"subscriptXSize", "openTypeOS2SubscriptXSize", &fonttools::table_O_S_2f_2::setYSubscriptXSize},
    {"subscriptXOffset", "openTypeOS2SubscriptXOffset", &fonttools::table_O_S_2f_2::setYSubscriptXOffset},
    {"subscriptYSize", "openTypeOS2SubscriptYSize", &fonttools::table_O_S_2f_2::setYSubscriptYSize},
    {"subscriptYOffset", "openTypeOS2SubscriptYOffset", &fonttools::table_O_S_2f_2::setYSubscriptYOffset},
    {"superscriptXSize", "openTypeOS2SuperscriptXSize", &fonttools::table_O_S_2f_2::setYSuperscriptXSize},
    {"superscriptXOffset", "openTypeOS2SuperscriptXOffset", &fonttools::table_O_S_2f_2::setYSuperscriptXOffset},
    {"superscriptYSize", "openTypeOS2SuperscriptYSize", &fonttools::table_O_S_2f_2::setYSuperscriptYSize},
    {"superscriptYOffset", "openTypeOS2SuperscriptYOffset", &fonttools::table_O_S_2f_2::setYSuperscriptYOffset},
};

// The integer of a number, or of a text that starts with one (0 otherwise).
long intValue(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString().trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == u'-' || t[end] == u'+')) ++end;
    while (end < t.size() && t[end].isDigit()) ++end;
    return t.left(end).toLong();
  }
  return long(v.toDouble());
}

bool writeMetricsValues(VQExportInstanceOperation& op, platform::Error* error) {
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  auto* os2 = otf->table<fonttools::table_O_S_2f_2>("OS/2", error);
  if (!os2) return otf->has_key("OS/2") ? false : true;
  for (const MetricField& f : kFields) {
    const QVariant v = op.customValueForKeys({QString::fromLatin1(f.key), QString::fromLatin1(f.olderKey)});
    if (!v.isValid()) continue;
    (os2->*f.set)(int16_t(uint16_t(intValue(v) & 0xFFFF)));
  }
  return true;
}

const bool installed = (VQTableWriters::shared().writeMetricsValues = writeMetricsValues, true);

}  // namespace
