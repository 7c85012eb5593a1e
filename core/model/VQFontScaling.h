#pragma once
// Scaling a whole font to another em size: every outline, component offset, anchor, hint place,
// guide and advance of every layer (backgrounds too), the kerning of every master and the units
// per em; and a master's metrics, alignment and TrueType zones, stems and guides. One step in the
// font's history; the glyphs' own histories are left alone.
class VQFont;
class VQFontMaster;
class VQLayer;

// Scales the font's vezozu, kerning and units per em (not its masters: see VQScaleFontMaster).
void VQScaleFont(VQFont& font, double factor);
void VQScaleFontMaster(VQFontMaster& master, double factor);
void VQScaleLayer(VQLayer& layer, double factor);
// The whole command: the font, then each master in order, as one undoable step. Refused (false)
// for a factor that is not finite and positive or that would leave units per em outside 16 to
// 16384.
bool VQScaleFontAndMasters(VQFont& font, double factor);
