#include "core/model/VQGlyphNoteChanges.h"

#include "core/model/VQModel.h"

#include <atomic>

namespace {
std::atomic<quint64> noteChanges{0};
}

quint64 VQGlyphNoteChanges::count() { return noteChanges.load(std::memory_order_relaxed); }

// Every change of a glyph field passes here; only notes are counted (setting, undo and redo).
void VQGlyph::objectDidChange(const QString& key) {
  // Read in place (the library's comparison is a call of its own), the length first: an import
  // passes here for every field it sets.
  if (key.size() != 4) return;
  const QChar* c = key.constData();
  if (c[0] == u'n' && c[1] == u'o' && c[2] == u't' && c[3] == u'e') noteChanges.fetch_add(1, std::memory_order_relaxed);
}
