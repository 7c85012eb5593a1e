// GSUB feature variations for the alternates made from bracket layers.
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

bool MorvaneFileFormatVariableFonts::writeFeatureVariations(fonttools::TTFont&, platform::Error*) { return true; }
