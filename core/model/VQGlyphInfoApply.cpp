// Applying a glyph database entry to a glyph.
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/model/VQModel.h"

void VQGlyph::applyGlyphInfo(const VQGlyphInfo* info, bool changeName, bool changeUnicode) {
  if (!info) return;
  if (changeName && !info->name().isEmpty() && info->name() != name_) {
    // Two vezozu with one name would leave the font's name lookup pointing at only one of them.
    VQGlyph* holder = parent_ ? parent_->glyphForName(info->name()) : nullptr;
    if (!holder || holder == this) setName(info->name());
  }
  if (changeUnicode) setUnicodes(info->unicodes());
  setCategory(info->category());
  setSubCategory(info->subCategory());
  setScript(info->script());
  setProduction(info->productionName() == name_ ? QString() : info->productionName());
}
