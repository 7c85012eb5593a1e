#pragma once
// Feature code from decoded layout lookups (see table_G_S_U_B_::fdkFeatureCodeForFeature).
#include <map>
#include <string>

#include "fonttools/tables/layout/OTLayout.h"

namespace fonttools {

// The lookups of feature `tag` per script and language as feature code; `lookups` maps the code
// of each named lookup written so far to its name ("sub00012", "pos00003": the number orders the
// lookups so that a called lookup comes before its caller).
std::string featureCodeForFeature(const OTFeatureCodeContext& context, const std::string& tag,
                                  std::map<std::string, std::string>& lookups);

}  // namespace fonttools
