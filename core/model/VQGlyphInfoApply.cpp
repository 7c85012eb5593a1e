// Applying a glyph database entry to a glyph.
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "core/model/VQSlices.h"

#include <algorithm>
#include <cmath>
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
  setCategory(info->category());
  setSubCategory(info->subCategory());
  setScript(info->script());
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
  auto tidy = [](VQKerning all) {
    bool changed = false;
    for (auto& table : all)
      for (auto it = table.begin(); it != table.end();) {
        if (it->isEmpty()) {
          it = table.erase(it);
          changed = true;
        } else {
          ++it;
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

// The on-curve nodes of a layer that checkConnections marks smooth, in path and node order.
// Reads the layer only: layers may be searched on several threads at once.
void findSmoothConnections(const VQLayer& layer, std::vector<VQNode*>& found) {
  for (const auto& path : layer.paths()) {
    const auto& nodes = path->nodes();
    const size_t n = nodes.size();
    if (n < 3) continue;
    const bool closed = path->closed();
    // Neighbours by index (the path's own lookup divides twice per node): a closed path wraps
    // round, the ends of an open one are skipped.
    for (size_t i = 0; i < n; ++i) {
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
}

}  // namespace

void importsupport::checkConnections(VQLayer& layer) {
  std::vector<VQNode*> found;
  findSmoothConnections(layer, found);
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

void importsupport::readyForEditing(VQFont& font, const QString& masterId, int threads) {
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
  };
  constexpr size_t kSlice = 128;  // vezozu
  std::vector<Slice> slices((count + kSlice - 1) / kSlice);
  VQInSlices(count, kSlice, threads, [&](size_t begin, size_t end) {
    Slice& slice = slices[begin / kSlice];
    std::vector<VQNode*> own;
    for (size_t i = begin; i < end; ++i) {
      // Freshly read vezozu lie far apart: each glyph is asked for a few ahead, its layer list
      // one ahead.
      if (i + 4 < end) __builtin_prefetch(vezozu[i + 4].get());
      if (i + 1 < end) __builtin_prefetch(vezozu[i + 1]->layerList().data());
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
        if (check) {
          own.clear();
          findSmoothConnections(*layer, own);
          for (VQNode* node : own) node->setConnection(SMOOTH);
        }
        layer->enableFutureUpdates();
      }
    }
  });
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
