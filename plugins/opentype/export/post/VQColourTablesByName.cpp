// The colour-table steps of the export operation as other plug-ins reach them by class name: the
// variable-font export prepares its palettes and layer vezozu with the same code as a static
// export.
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/CPAL/CPAL.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/export/post/VQColourTables.h"
#include "plugins/opentype/features/VQGlyphOrderReordering.h"

bool VQExportInstanceOperation::reorderNotdefSpace(VQFont* font, bool keepOrder, bool disableAllAutomaticBehaviour,
                                                   platform::Error* error) {
  return morvane::features::reorderNotdefSpace(font, keepOrder, disableAllAutomaticBehaviour, notdefLayer(), error);
}

std::optional<QVariantList> VQExportInstanceOperation::paletteFromFont(const VQFont* font, const VQInstance* instance,
                                                                       platform::Error* error) {
  return vqpost::paletteFromFont(font, instance, error);
}

std::unique_ptr<fonttools::table_C_P_A_L_> VQExportInstanceOperation::prepareCpalTableForColors(const QVariantList& palettes,
                                                                                               platform::Error* error) {
  return vqpost::prepareCpalTableForColors(palettes, error);
}

bool VQExportInstanceOperation::prepareColrTableForFont(VQFont* font, bool asTTF,
                                                        std::unique_ptr<fonttools::table_C_O_L_R_>* colrTable,
                                                        platform::Error*) {
  std::unique_ptr<fonttools::table_C_O_L_R_> colr = vqpost::prepareColrTableForFont(font, asTTF);
  if (colrTable) *colrTable = std::move(colr);
  return true;
}

void VQExportInstanceOperation::storeColourTables(fonttools::TTFont& font, const fonttools::table_C_O_L_R_& prepared,
                                                  const fonttools::table_C_P_A_L_& palettes,
                                                  const std::function<int(uint16_t)>& compiledID) {
  vqpost::storeColourTables(font, prepared, palettes, compiledID);
}
