// Applying a glyph database entry to a glyph.
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "core/model/VQSlices.h"
#include "platform/SpareCores.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

void VQGlyph::applyGlyphInfo(const VQGlyphInfo* info, bool changeName, bool changeUnicode) {
  if (!info) return;
  if (changeName && !info->name().isEmpty() && info->name() != name_) {
    // Two vezozu with one name would leave the font's name lookup pointing at only one of them.
    VQGlyph* holder = parent_ ? parent_->glyphForName(info->name()) : nullptr;
    if (!holder || holder == this) setName(info->name());
  }
  if (changeUnicode) setUnicodes(info->unicodes());
  // The entry's classes: stored only where the glyph would look up another answer (an entry of
  // the glyph's own name and values in its font's database stores nothing).
  const LookedUpClasses& looked = lookedUpClasses();
  auto take = [this](QString VQGlyph::*member, bool VQGlyph::*flag, const QString& entry, const QString& lookedUp,
                     const QString& key) {
    const bool store = entry != lookedUp;
    setClassField(member, flag, store ? entry : QString(), store, key);
  };
  take(&VQGlyph::category_, &VQGlyph::storeCategory_, info->category(), looked.category, QStringLiteral("category"));
  take(&VQGlyph::subCategory_, &VQGlyph::storeSubCategory_, info->subCategory(), looked.subCategory, QStringLiteral("subCategory"));
  take(&VQGlyph::script_, &VQGlyph::storeScript_, info->script(), looked.script, QStringLiteral("script"));
  setProduction(info->productionName() == name_ ? QString() : info->productionName());
}

void glyphnaming::updateGlyphInfo(const VADuvivoVeze& catalogue, VQGlyph* glyph, bool changeName, bool changeUnicode) {
  if (!glyph) return;
  const std::shared_ptr<VQGlyphInfo> info = glyphnaming::glyphInfoForGlyph(catalogue, glyph->name(), glyph->unicodes());
  if (!info) return;
  glyph->applyGlyphInfo(info.get(), changeName, changeUnicode);
}

QString importsupport::saveNameForGlyph(const VQFont& font, const VQGlyph* glyph) {
  if (!glyph) return QString();
  const VQGlyph* holder = font.glyphForName(glyph->name());
  if (!holder || holder == glyph) return glyph->name();
  return font.saveNameForName(glyph->name());
}

void importsupport::sortKerning(VQFont& font) {
  // An import has no order of its own to keep: its tables are sorted by key, rows and all.
  auto tidy = [](VQKerning all) {
    bool changed = false;
    for (auto& table : all) {
      changed |= table.removeIf([](const QString&, const VQKerningRow& row) { return row.isEmpty(); }) > 0;
      VQKerningTable sorted = table;
      sorted.sortByKey();
      for (auto& row : sorted) row.sortByKey();
      bool same = sorted.sameOrderAs(table);
      for (qsizetype i = 0; same && i < table.size(); ++i) same = sorted.valueAt(i).sameOrderAs(table.valueAt(i));
      if (!same) {
        table = std::move(sorted);
        changed = true;
      }
    }
    return std::make_pair(changed, all);
  };
  if (auto [changed, k] = tidy(font.kerning()); changed) font.setKerning(k);
  if (auto [changed, k] = tidy(font.vertKerning()); changed) font.setVertKerning(k);
}

void importsupport::prefetchForChanges(const VQGlyph* glyph) {
  if (!glyph) return;
  // The head (type, gathered changes), the name and values, the database fields, the note, and
  // the owner and history, which sit beside the layer list.
  const char* tail = reinterpret_cast<const char*>(&glyph->layerList());
  __builtin_prefetch(glyph);
  __builtin_prefetch(&glyph->unicodes_);
  __builtin_prefetch(&glyph->subCategory_);
  __builtin_prefetch(&glyph->production_);
  __builtin_prefetch(tail);
  __builtin_prefetch(tail + 64);
}

namespace {

constexpr size_t kNodesAhead = 8;

// A node's place and its type and connection, which may lie in two lines of memory.
inline void prefetchNode(const VQNode* node) {
  __builtin_prefetch(node);
  __builtin_prefetch(reinterpret_cast<const char*>(node) + sizeof(VQNode) - 1);
}

// The on-curve nodes of a path that checkConnections marks smooth, in node order. Reads the path
// only: paths may be searched on several threads at once.
void findSmoothConnections(const VQPath& path, std::vector<VQNode*>& found) {
  const auto& nodes = path.nodes();
  const size_t n = nodes.size();
  if (n < 3) return;
  const bool closed = path.closed();
  // Neighbours by index (the path's own lookup divides twice per node): a closed path wraps
  // round, the ends of an open one are skipped.
  for (size_t i = 0; i < n; ++i) {
    if (i + kNodesAhead < n) prefetchNode(nodes[i + kNodesAhead].get());
    VQNode* node = nodes[i].get();
    if (node->type() == OFFCURVE || node->isSmooth()) continue;
    if (!closed && (i == 0 || i == n - 1)) continue;
    const VQNode* prev = nodes[i == 0 ? n - 1 : i - 1].get();
    const VQNode* next = nodes[i + 1 == n ? 0 : i + 1].get();
    // Two straight segments never make a smooth node; a handle must be involved.
    if (prev->type() != OFFCURVE && next->type() != OFFCURVE) continue;
    const QPointF a = node->position() - prev->position(), b = next->position() - node->position();
    // Cheap tests first, each one only where the exact test below must fail too: pointing back
    // or across (the dot product's sign), or turning clearly more than the tolerance.
    const double dotProduct = a.x() * b.x() + a.y() * b.y();
    if (!(dotProduct > 0)) continue;
    const double crossProduct = a.x() * b.y() - a.y() * b.x();
    if (crossProduct * crossProduct > 4.41e-6 * (a.x() * a.x() + a.y() * a.y()) * (b.x() * b.x() + b.y() * b.y())) continue;
    const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    if (la < 1e-9 || lb < 1e-9) continue;
    const double cross = (a.x() * b.y() - a.y() * b.x()) / (la * lb);
    const double dot = (a.x() * b.x() + a.y() * b.y()) / (la * lb);
    // Within about a tenth of a degree, pointing on.
    if (dot > 0 && std::abs(cross) < 0.002) found.push_back(node);
  }
}

// The same for a layer's paths, in path order. Reads the layer only.
void findSmoothConnections(const VQLayer& layer, std::vector<VQNode*>& found) {
  const auto& paths = layer.paths();
  const size_t pathCount = paths.size();
  for (size_t p = 0; p < pathCount; ++p) {
    // Outlines read on several threads lie scattered: the next paths and the first nodes of the
    // next one are asked for while this one is searched, each node of this one a few ahead.
    if (p + 2 < pathCount) __builtin_prefetch(&paths[p + 2]->nodes());
    if (p + 1 < pathCount) {
      const auto& following = paths[p + 1]->nodes();
      for (size_t k = 0; k < following.size() && k < kNodesAhead; ++k) prefetchNode(following[k].get());
    }
    findSmoothConnections(*paths[p], found);
  }
}

}  // namespace

void importsupport::checkConnections(VQLayer& layer) {
  std::vector<VQNode*> found;
  findSmoothConnections(layer, found);
  for (VQNode* node : found) node->setConnection(SMOOTH);
}

void importsupport::checkConnections(VQPath& path) {
  // Marks that would be announced or recorded are left to the layer's own check.
  if (!path.parent() || !path.parent()->changesQuietly()) return;
  // A reader calls this for every path it completes: the list is kept for the thread's next one.
  thread_local std::vector<VQNode*> found;
  found.clear();
  findSmoothConnections(path, found);
  for (VQNode* node : found) node->setConnection(SMOOTH);
}

void importsupport::checkConnections(const std::vector<VQLayer*>& layers, int threads) {
  // Layers go to the threads in blocks; each block's finds are kept apart and applied in block
  // order, so nodes change in the order the serial calls would change them.
  constexpr size_t kBlock = 256;
  const size_t blocks = (layers.size() + kBlock - 1) / kBlock;
  if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  threads = int(std::min<size_t>(size_t(threads), blocks));
  if (threads <= 1) {
    for (VQLayer* layer : layers)
      if (layer) checkConnections(*layer);
    return;
  }
  std::vector<std::vector<VQNode*>> found(blocks);
  VQInSlices(layers.size(), kBlock, threads, [&](size_t begin, size_t end) {
    std::vector<VQNode*> own;
    for (size_t i = begin; i < end; ++i) {
      if (!layers[i]) continue;
      if (!layers[i]->changesQuietly()) {
        findSmoothConnections(*layers[i], found[begin / kBlock]);
        continue;
      }
      // Nothing is announced or recorded for this layer: its nodes are marked here, while they
      // are still in this processor's cache.
      own.clear();
      findSmoothConnections(*layers[i], own);
      for (VQNode* node : own) node->setConnection(SMOOTH);
    }
  });
  // Marking that announces (into the font's shared queue) or records undo: on this thread only.
  for (const auto& block : found)
    for (VQNode* node : block) node->setConnection(SMOOTH);
}

namespace {

// The quiet layers' part: each layer's nodes are searched and marked, then it takes updates again
// (marking first, so that nothing is announced), on threads of their own.
void markQuietLayers(const std::vector<VQLayer*>& layers, size_t begin, size_t end) {
  std::vector<VQNode*> own;
  for (size_t i = begin; i < end; ++i) {
    // The layers lie far apart: their path lists are asked for two ahead, the first path's
    // nodes one ahead.
    if (i + 2 < end) __builtin_prefetch(&layers[i + 2]->paths());
    if (i + 1 < end && !layers[i + 1]->paths().empty()) __builtin_prefetch(&layers[i + 1]->paths().front()->nodes());
    own.clear();
    findSmoothConnections(*layers[i], own);
    for (VQNode* node : own) node->setConnection(SMOOTH);
    layers[i]->enableFutureUpdates();
  }
}

// The parts of a layer the pass of makeReady reads: its ids, outlines and components, and the
// owner and updates near its end.
void prefetchForReady(const VQLayer* layer) {
  __builtin_prefetch(&layer->layerId_);
  __builtin_prefetch(&layer->paths_);
  __builtin_prefetch(&layer->components_);
  __builtin_prefetch(&layer->backgroundImage_ + 1);
}

// readyForEditing; with `deferred`, the checked layers that change quietly and have no
// components are listed there (in glyph and layer order) instead of being searched, marked and
// enabled; with `checkedAsRead` those layers are only enabled.
void makeReady(VQFont& font, const QString& masterId, int threads, bool checkedAsRead, std::vector<VQLayer*>* deferred) {
  const bool align = !font.disablesAutomaticAlignment();
  const auto& vezozu = font.vezozu();
  const size_t count = vezozu.size();
  if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  // A layer left to the calling thread: one to align first (its nodes are searched after its
  // alignment), or one whose marks are announced or recorded (the nodes its search found, at
  // [first, end) of its slice's finds). Quiet layers are searched, marked and enabled by the
  // thread that reads them, while their nodes are still in its processor's cache: alignment
  // reads other layers but never their connections or updates.
  struct Left {
    VQLayer* layer;
    size_t first, end;
    bool align;
  };
  struct Slice {
    std::vector<Left> left;
    std::vector<VQNode*> found;
    std::vector<VQLayer*> deferred;
  };
  constexpr size_t kSlice = 128;  // vezozu
  std::vector<Slice> slices((count + kSlice - 1) / kSlice);
  VQInSlices(count, kSlice, threads, [&](size_t begin, size_t end) {
    Slice& slice = slices[begin / kSlice];
    std::vector<VQNode*> own;
    for (size_t i = begin; i < end; ++i) {
      // Freshly read vezozu and their layers lie far apart: each glyph's layer list (beside its
      // history) is asked for well ahead, the list's items a few less, the parts of the layers
      // read here a few less again.
      if (i + 16 < end) __builtin_prefetch(&vezozu[i + 16]->layerList());
      if (i + 8 < end) __builtin_prefetch(vezozu[i + 8]->layerList().data());
      if (i + 4 < end)
        for (const auto& held : vezozu[i + 4]->layerList()) prefetchForReady(held.get());
      for (const auto& held : vezozu[i]->layerList()) {
        VQLayer* layer = held.get();
        const bool check = masterId.isEmpty() || layer->associatedMasterId() == masterId || layer->layerId_ == masterId;
        if (check && align && !layer->components().empty()) {
          slice.left.push_back({layer, 0, 0, true});
          continue;
        }
        if (check && !layer->changesQuietly()) {
          const size_t first = slice.found.size();
          findSmoothConnections(*layer, slice.found);
          slice.left.push_back({layer, first, slice.found.size(), false});
          continue;
        }
        if (check && checkedAsRead && layer->components().empty()) {
          layer->enableFutureUpdates();
          continue;
        }
        if (check && deferred && layer->components().empty()) {
          slice.deferred.push_back(layer);
          continue;
        }
        if (check) {
          own.clear();
          findSmoothConnections(*layer, own);
          for (VQNode* node : own) node->setConnection(SMOOTH);
        }
        layer->enableFutureUpdates();
      }
    }
  });
  if (deferred)
    for (Slice& slice : slices) {
      deferred->insert(deferred->end(), slice.deferred.begin(), slice.deferred.end());
      slice.deferred = {};
    }
  // The rest in the order the steps would take them: alignment, marks, updates.
  for (const Slice& slice : slices)
    for (const Left& left : slice.left)
      if (left.align) left.layer->alignComponents();
  std::vector<VQNode*> own;
  for (const Slice& slice : slices)
    for (const Left& left : slice.left) {
      if (left.align) {
        own.clear();
        findSmoothConnections(*left.layer, own);
        for (VQNode* node : own) node->setConnection(SMOOTH);
      } else {
        for (size_t k = left.first; k < left.end; ++k) slice.found[k]->setConnection(SMOOTH);
      }
    }
  for (const Slice& slice : slices)
    for (const Left& left : slice.left) left.layer->enableFutureUpdates();
}

}  // namespace

void importsupport::readyForEditing(VQFont& font, const QString& masterId, int threads, bool checkedAsRead) {
  makeReady(font, masterId, threads, checkedAsRead, nullptr);
}

struct importsupport::ReadyInBackground::Work {
  static constexpr size_t kBlock = 64;
  std::vector<VQLayer*> layers;
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  // Takes blocks of layers until none is left; any number of threads may take them at once.
  void takeBlocks() {
    const size_t total = layers.size();
    for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * kBlock < total;)
      markQuietLayers(layers, b * kBlock, std::min(total, (b + 1) * kBlock));
  }
};

importsupport::ReadyInBackground::ReadyInBackground() = default;
importsupport::ReadyInBackground::ReadyInBackground(ReadyInBackground&&) noexcept = default;
importsupport::ReadyInBackground::~ReadyInBackground() { join(); }

importsupport::ReadyInBackground& importsupport::ReadyInBackground::operator=(ReadyInBackground&& other) noexcept {
  if (this != &other) {
    join();
    work_ = std::move(other.work_);
  }
  return *this;
}

void importsupport::ReadyInBackground::join() {
  if (!work_) return;
  // The blocks the others have not taken yet are taken here: they may have had little time.
  work_->takeBlocks();
  for (auto& thread : work_->pool) thread.join();
  work_.reset();
}

importsupport::ReadyInBackground importsupport::readyForEditingInBackground(VQFont& font, const QString& masterId,
                                                                            int threads, bool checkedAsRead) {
  ReadyInBackground ready;
  // Observers told of a change run on the calling thread and may read any layer: with the update
  // interface enabled everything is done here.
  if (font.isUpdateInterfaceEnabled()) {
    makeReady(font, masterId, threads, checkedAsRead, nullptr);
    return ready;
  }
  if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  auto work = std::make_unique<ReadyInBackground::Work>();
  makeReady(font, masterId, threads, checkedAsRead, &work->layers);
  if (work->layers.empty()) return ready;
  // The calling thread goes on with other work: the others take the layers in blocks.
  const size_t blocks = (work->layers.size() + ReadyInBackground::Work::kBlock - 1) / ReadyInBackground::Work::kBlock;
  const size_t used = std::min<size_t>(size_t(std::max(threads - 1, 1)), blocks);
  ReadyInBackground::Work* shared = work.get();
  // Where cores are to spare, these threads take only idle ones, so that they never hold up the
  // caller's own threads (the join takes what they have not). On a busy machine they would get
  // nearly nothing that way: there they share the cores as before.
  const bool onIdleCores = platform::coresToSpare();
  auto run = [shared, onIdleCores] {
    if (onIdleCores) platform::runWhenIdle();
    shared->takeBlocks();
  };
  work->pool.reserve(used);
  try {
    for (size_t t = 0; t < used; ++t) work->pool.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads to be had: this one takes what the others have not.
    shared->takeBlocks();
  }
  ready.work_ = std::move(work);
  return ready;
}
