#include "core/model/VQGlyphNoteChanges.h"

#include "core/model/VQModel.h"

#include <atomic>

namespace {
std::atomic<quint64> noteChanges{0};
}

quint64 VQGlyphNoteChanges::count() { return noteChanges.load(std::memory_order_relaxed); }

// Every change of a glyph field passes here; only notes are counted (setting, undo and redo).
void VQGlyph::objectDidChange(const QString& key) {
  if (key == QLatin1String("note")) noteChanges.fetch_add(1, std::memory_order_relaxed);
}
