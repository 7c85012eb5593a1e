#pragma once
// The alignment zones of a master as zone values (position and size in whole font units), and the
// calculation that completes them from the master's metrics and the outlines of reference vezozu
// (o, O, f, g, small caps). The master keeps its zones in its stored "alignmentZones" list.
#include <QList>
#include <optional>

#include "core/model/VQTrueTypeHinting.h"

class VQFontMaster;

namespace VQMasterZones {

QList<VQAlignmentZone> alignmentZones(const VQFontMaster& master);
void setAlignmentZones(VQFontMaster& master, const QList<VQAlignmentZone>& zones);
std::optional<VQAlignmentZone> alignmentZoneAtIndex(const VQFontMaster& master, qsizetype index);
void addAlignmentZone(VQFontMaster& master, const VQAlignmentZone& zone = {});
// Removes the zones at those indexes; an index the master does not have is skipped.
void removeAlignmentZoneAtIndexes(VQFontMaster& master, QList<qsizetype> indexes);
// Adds the zones the master lacks (descender, baseline, x-height, cap height, ascender, small
// caps, shoulder) and drops zones that straddle the baseline. Needs the master's font.
void calculateAlignmentZone(VQFontMaster& master);

}  // namespace VQMasterZones
