#pragma once
// The colour-table steps of the OpenType plug-in's export operation, as a whole-font export of
// another plug-in uses them: it creates the operation by its class name
// ("VQExportInstanceOperation") and casts it to this interface. A plug-in that finds no such
// class writes no colour tables.
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Error.h"
#include "platform/Object.h"

class VQFont;
class VQInstance;
namespace fonttools {
class TTFont;
class table_C_O_L_R_;
class table_C_P_A_L_;
}  // namespace fonttools

class VQColourTableWriting : public virtual platform::Object {
 public:
  ~VQColourTableWriting() override;
  // Puts ".notdef" and "space" first (made when missing, unless automatic behaviour is off).
  virtual bool reorderNotdefSpace(VQFont* font, bool keepOrder, bool disableAllAutomaticBehaviour, platform::Error* error) = 0;
  // The palettes of the font's colour palette parameters (of one instance, or all when none is
  // given); empty when there are none; nothing on error.
  virtual std::optional<QVariantList> paletteFromFont(const VQFont* font, const VQInstance* instance,
                                                      platform::Error* error) = 0;
  // The CPAL table of the palettes; null with an error when an entry is no colour.
  virtual std::unique_ptr<fonttools::table_C_P_A_L_> prepareCpalTableForColors(const QVariantList& palettes,
                                                                               platform::Error* error) = 0;
  // Adds one glyph per colour layer to `font` and fills `colrTable` (null when no glyph has colour
  // layers). Glyph indexes count the font's exporting vezozu in font order, the added ones last.
  virtual bool prepareColrTableForFont(VQFont* font, bool asTTF, std::unique_ptr<fonttools::table_C_O_L_R_>* colrTable,
                                       platform::Error* error) = 0;
  // Puts the prepared tables into a compiled font, each prepared glyph index turned into the
  // font's by `compiledID` (-1: left out).
  virtual void storeColourTables(fonttools::TTFont& font, const fonttools::table_C_O_L_R_& prepared,
                                 const fonttools::table_C_P_A_L_& palettes,
                                 const std::function<int(uint16_t)>& compiledID) = 0;
};
