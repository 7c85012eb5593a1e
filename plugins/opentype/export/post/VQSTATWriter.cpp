// The style attributes of a static instance: where it stands on the weight, italic and, when it
// is not of normal width, width axes.
#include "fonttools/sfnt/Errors.h"
#include "fonttools/tables/OS2/OS2.h"
#include "fonttools/tables/STAT/STAT.h"
#include "fonttools/tables/name/name.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace {

bool writeSTATTable(VQExportInstanceOperation& op, platform::Error* error) {
  const VQInstance* instance = op.instance();
  if (!instance || !instance->customBoolValueForKey(QStringLiteral("Export STAT Table"))) return true;
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  auto* name = otf->table<fonttools::table__n_a_m_e>("name", error);
  if (!name) {
    if (otf->has_key("name")) return false;
    otf->setTable(std::make_unique<fonttools::table__n_a_m_e>(), "name");
    name = otf->table<fonttools::table__n_a_m_e>("name");
  }
  // The classes the export wrote for this instance.
  int weightClass = 400, widthClass = 5;
  if (auto* os2 = otf->table<fonttools::table_O_S_2f_2>("OS/2")) {
    weightClass = os2->usWeightClass();
    widthClass = os2->usWidthClass();
  }
  const bool italic = instance->isItalic() || instance->name().contains(QLatin1String("Italic"));
  const auto nameID = [&](const QString& text) -> int {
    const int id = name->addName(text);
    if (id < 0)
      platform::setError(error, fonttools::kFontToolsErrorDomain, fonttools::kErrorCannotCompile,
                         QObject::tr("The name table has no free name ID for the STAT table."));
    return id;
  };
  fonttools::OTSTAT stat;
  struct Axis {
    const char* tag;
    const char* name;
  };
  std::vector<Axis> axes{{"wght", "Weight"}, {"ital", "Italic"}};
  if (widthClass != 5) axes.push_back({"wdth", "Width"});
  for (size_t i = 0; i < axes.size(); ++i) {
    const int id = nameID(QString::fromLatin1(axes[i].name));
    if (id < 0) return false;
    stat.designAxisRecords.push_back({axes[i].tag, uint16_t(id), uint16_t(i)});
  }
  const int valueName = nameID(instance->name());
  if (valueName < 0) return false;
  // Only the upright value may be left out of a style name.
  stat.axisValues.push_back({.format = 1, .axisIndex = 1, .flags = uint16_t(italic ? 0 : 2),
                             .valueNameID = uint16_t(valueName), .value = italic ? 1.0 : 0.0});
  stat.axisValues.push_back({.format = 1, .axisIndex = 0, .flags = 0, .valueNameID = uint16_t(valueName),
                             .value = double(weightClass)});
  if (widthClass != 5)
    stat.axisValues.push_back({.format = 1, .axisIndex = 2, .flags = 0, .valueNameID = uint16_t(valueName),
                               .value = double(widthClass)});
  auto table = std::make_unique<fonttools::table_S_T_A_T_>();
  table->setTable(std::move(stat));
  otf->setTable(std::move(table), "STAT");
  return true;
}

const bool installed = (VQTableWriters::shared().writeSTATTable = writeSTATTable, true);

}  // namespace
