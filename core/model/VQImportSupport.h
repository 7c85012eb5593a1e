#pragma once
// Model calls the import makes once the vezozu are read: a free name for a glyph, tidy kerning
// and node connections of freshly read outlines.
#include <QString>
#include <memory>
#include <vector>

class VQFont;
class VQGlyph;
class VQLayer;
class VQPath;

namespace importsupport {

// A name for `glyph` that no other glyph of the font has: its own name when free, else a
// variant of it ("name.001").
QString saveNameForGlyph(const VQFont& font, const VQGlyph* glyph);
// Drops first keys without pairs from the kerning of every master, both directions (the
// kerning's maps keep their keys in order already).
void sortKerning(VQFont& font);
// Marks each on-curve node between two segments that leave it in one straight line (a handle
// involved) as smooth; other nodes keep their connection. Meant for freshly read layers.
void checkConnections(VQLayer& layer);
// The same for many layers at once, with the same outcome as calling it on each in turn: the
// nodes to mark are found on several threads (reading only), then marked on the calling thread
// in layer order; a layer whose changes go unannounced and unrecorded (changesQuietly) is marked
// by the thread that searched it. `threads` 0 lets the number of processors decide; 1 works on
// this thread only. No other thread may use these layers meanwhile.
void checkConnections(const std::vector<VQLayer*>& layers, int threads = 0);
// The same for one complete path of a layer whose changes go unannounced and unrecorded
// (changesQuietly; other paths are left alone): a reader checks each path it has finished while
// its nodes are fresh in the processor's cache. Touches that path alone.
void checkConnections(VQPath& path);
// Makes freshly read vezozu ready for editing, with the same outcome as these steps in turn: the
// layers of `masterId` (all when empty) that have components are aligned (alignComponents), in
// glyph and layer order, unless the font disables automatic alignment; the connections of the
// layers of `masterId` are checked (checkConnections, in glyph and layer order); then every layer
// of every glyph takes updates again (enableFutureUpdates). One pass over the vezozu on several
// threads checks and enables each layer that nothing else reads meanwhile and whose changes go
// unannounced (changesQuietly); alignment, announced or recorded marks, and the layers these
// touch are left to the calling thread, in order. `threads` as for checkConnections. No other
// thread may use the font meanwhile. With `checkedAsRead` the caller says that every path of the
// layers of `masterId` that change quietly and hold no components was checked (checkConnections
// on the path) once complete and none has changed since: those layers are only enabled.
void readyForEditing(VQFont& font, const QString& masterId, int threads = 0, bool checkedAsRead = false);
// The quiet part of readyForEditing still under way on threads of its own; join (or destruction)
// waits for it.
class ReadyInBackground {
 public:
  ReadyInBackground();
  ReadyInBackground(ReadyInBackground&&) noexcept;
  // Joins what this one waits for first.
  ReadyInBackground& operator=(ReadyInBackground&& other) noexcept;
  ~ReadyInBackground();
  void join();

 private:
  struct Work;
  std::unique_ptr<Work> work_;
  friend ReadyInBackground readyForEditingInBackground(VQFont&, const QString&, int, bool);
};
// readyForEditing with the same outcome once the answer is joined, for a caller that has other
// work meanwhile: alignment, announced or recorded marks, and the layers of other masters are
// done before it returns; the layers of `masterId` that change quietly and hold no components
// are searched, marked and enabled on other threads until the join. Until then the
// caller may read or change nothing of those layers (their outlines, connections, updates or path
// caches, nor copy them) and add or remove no glyph or layer; everything else of the font is its
// own. With the font's update interface enabled (observers, which may read any layer, are told of
// changes as they happen) everything is done before it returns. `checkedAsRead` as for
// readyForEditing.
ReadyInBackground readyForEditingInBackground(VQFont& font, const QString& masterId, int threads = 0,
                                              bool checkedAsRead = false);
// Asks for the parts of a glyph that setting its name, Unicode values, database data or note
// and gathering the change read, ahead of a loop that changes many vezozu in turn: freshly read
// vezozu lie far apart in memory, and a glyph waited for one part at a time costs several trips.
// Reads and changes nothing; null is ignored.
void prefetchForChanges(const VQGlyph* glyph);

}  // namespace importsupport
