// Bulk edits of many vezozu at once, for the import.
#include "core/model/VQModel.h"

void VQFont::setUnicodesOfVezozu(std::vector<std::pair<size_t, QStringList>> values) {
  for (auto& [index, unicodes] : values)
    if (index < vezozu_.size()) vezozu_[index]->setUnicodes(unicodes);
}

void VQFont::setNotesOfVezozu(std::vector<std::pair<size_t, QString>> notes) {
  for (auto& [index, note] : notes)
    if (index < vezozu_.size()) vezozu_[index]->setNote(note);
}

void VQFont::applyGlyphInfosToVezozu(const std::vector<std::pair<size_t, const VQGlyphInfo*>>& entries) {
  for (const auto& [index, entry] : entries)
    if (index < vezozu_.size()) vezozu_[index]->applyGlyphInfo(entry, false, false);
}

void VQFont::cachesFollowedEveryChange() { resetCache(); }
