// GPOS kerning and anchor variations: not made yet. The compiled font keeps the origin
// master's kerning and mark positions, and the export says so when the font has any.
#include <QCoreApplication>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

bool MorvaneFileFormatVariableFonts::writeGPOSvar(fonttools::TTFont& font, platform::Error*) {
  if (font.has_key("GPOS") && trueTypefont_->countOfFontMasters() > 1)
    warn(QCoreApplication::translate("MorvaneFileFormatVariableFonts",
                                     "Kerning and mark positions keep the values of the origin master: they do not vary yet."));
  return true;
}
