#pragma once
// Feature code from decoded layout lookups (see table_G_S_U_B_::fdkFeatureCodeForFeature).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fonttools/tables/layout/OTLayout.h"

namespace fonttools {

// The lookups of feature `tag` per script and language as feature code; `lookups` maps the code
// of each named lookup written so far to its name ("sub00012", "pos00003": the number orders the
// lookups so that a called lookup comes before its caller).
// A lookup that attaches marks of one GDEF mark-attachment class only refers to that class by
// the name markAttachClassName() gives it; its number is added to `markAttachClasses`. The caller
// defines each such class once, before the lookups (markAttachClassCode() gives its glyphs).
std::string featureCodeForFeature(const OTFeatureCodeContext& context, const std::string& tag,
                                  std::map<std::string, std::string>& lookups,
                                  std::set<uint16_t>* markAttachClasses = nullptr, bool* callLoop = nullptr);

// The code of each of `tags`, as featureCodeForFeature() called for one after the other gives it
// (the same texts, the same additions to `lookups` and `markAttachClasses`). The lookups of all of
// them are written ahead together: a table of many small features uses the threads as one with a
// large feature does. `callLoops`, when given, receives for each tag whether its lookups call each
// other in a loop (contextual lookups reaching back to one already on the way): the rules that
// make such calls cannot be written and are left out, so the feature lacks them or is empty.
std::vector<std::string> featureCodeForFeatures(const OTFeatureCodeContext& context, const std::vector<std::string>& tags,
                                                std::map<std::string, std::string>& lookups,
                                                std::set<uint16_t>* markAttachClasses = nullptr,
                                                std::vector<bool>* callLoops = nullptr);

// What feature code of `layout`, a table of `font`, is written with: the font's glyph names, and
// its GDEF (only when a lookup names mark classes or sets) and name table.
OTFeatureCodeContext featureCodeContext(TTFont* font, const OTLayout* layout);

// Threads that render the larger lookups of a feature ahead (the text is the same with any
// number): 0, the default, uses the machine's cores; 1 renders everything on the calling thread.
void setFeatureCodeThreads(int threads);

// "MarkAttachClass<cls>".
std::string markAttachClassName(uint16_t cls);
// The glyphs of mark-attachment class `cls` of the font's GDEF, as glyph names separated by spaces.
std::string markAttachClassCode(TTFont* font, uint16_t cls);

}  // namespace fonttools
