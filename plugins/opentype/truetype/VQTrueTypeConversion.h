#pragma once
// The TrueType conversion of an export: the compiled CFF font of an instance gets glyf and loca
// built from the instance font, the TrueType forms of maxp, post, hhea, OS/2 and head, the stored
// or generated instruction tables and gasp; the CFF outlines go, and the file becomes ".ttf".
#include <QVariantMap>

#include "platform/Error.h"

class VQExportInstanceOperation;
namespace fonttools {
class TTFont;
class table__h_h_e_a;
}  // namespace fonttools

namespace morvane::truetype {

bool writeTTInstructions(VQExportInstanceOperation& operation, platform::Error* error);

// The gasp ranges of a "GASP Table" value (a dictionary of ppem limit → flags, numbers or decimal
// texts); nothing for the empty text or any other value.
QMap<int, int> gaspRangesFromValue(const QVariant& value, bool* isDictionary = nullptr);

// hhea's side-bearing minima and extent from the vezozu that have outlines (glyf and hmtx).
void setHorizontalExtents(fonttools::TTFont& font, fonttools::table__h_h_e_a& hhea);

// Whether TrueType instruction problems of exports are ignored until the program quits.
bool instructionErrorsIgnoredForExport();
void setInstructionErrorsIgnoredForExport(bool ignore);

}  // namespace morvane::truetype
