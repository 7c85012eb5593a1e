#pragma once
// Feature code from decoded layout lookups (see table_G_S_U_B_::fdkFeatureCodeForFeature).
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fonttools/tables/layout/OTLayout.h"

namespace fonttools {

// What a caller asks of the code beyond the table itself.
struct OTFeatureCodeOptions {
  // Feature tag -> lookups its code leaves out (they come into the font another way, as kerning).
  std::map<std::string, std::set<uint16_t>> lookupsLeftOut;
  // Receives the names the compiler refuses (see writableGlyphName()) that were left out of the code.
  std::set<std::string>* refusedNamesLeftOut = nullptr;
};

// The lookups of feature `tag` per script and language as feature code; `lookups` maps the code
// of each named lookup written so far to its name ("sub00012", "pos00003": the number orders the
// lookups so that a called lookup comes before its caller).
// A lookup that attaches marks of one GDEF mark-attachment class only refers to that class by
// the name markAttachClassName() gives it; its number is added to `markAttachClasses`. The caller
// defines each such class once, before the lookups (markAttachClassCode() gives its glyphs).
std::string featureCodeForFeature(const OTFeatureCodeContext& context, const std::string& tag,
                                  std::map<std::string, std::string>& lookups,
                                  std::set<uint16_t>* markAttachClasses = nullptr, bool* callLoop = nullptr,
                                  const OTFeatureCodeOptions* options = nullptr);

// The code of each of `tags`, as featureCodeForFeature() called for one after the other gives it
// (the same texts, the same additions to `lookups` and `markAttachClasses`). The lookups of all of
// them are written ahead together: a table of many small features uses the threads as one with a
// large feature does. `callLoops`, when given, receives for each tag whether its lookups call each
// other in a loop (contextual lookups reaching back to one already on the way): the rules that
// make such calls cannot be written and are left out, so the feature lacks them or is empty.
std::vector<std::string> featureCodeForFeatures(const OTFeatureCodeContext& context, const std::vector<std::string>& tags,
                                                std::map<std::string, std::string>& lookups,
                                                std::set<uint16_t>* markAttachClasses = nullptr,
                                                std::vector<bool>* callLoops = nullptr,
                                                const OTFeatureCodeOptions* options = nullptr);

// What feature code of `layout`, a table of `font`, is written with: the font's glyph names, and
// its GDEF (only when a lookup names mark classes or sets) and name table.
OTFeatureCodeContext featureCodeContext(TTFont* font, const OTLayout* layout);

// Threads that render the larger lookups of a feature ahead (the text is the same with any
// number): 0, the default, uses the machine's cores; 1 renders everything on the calling thread.
void setFeatureCodeThreads(int threads);

// Whether the feature compiler reads `name` as a glyph name (keywords are written escaped): up to 63
// characters, a letter or "_" first (".notdef" aside), then letters, digits and "._+*:^~-". A rule
// naming any other glyph is left out of the code, and a glyph set loses it: renaming would change
// names that users and other fonts rely on.
bool writableGlyphName(std::string_view name);

// "MarkAttachClass<cls>".
std::string markAttachClassName(uint16_t cls);
// The glyphs of mark-attachment class `cls` of the font's GDEF, as glyph names separated by spaces.
// Glyphs whose names the compiler refuses are left out (their names added to `leftOut`, when given).
std::string markAttachClassCode(TTFont* font, uint16_t cls, std::set<std::string>* leftOut = nullptr);

}  // namespace fonttools
