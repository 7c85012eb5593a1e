/*
 * Moves a font master in and out of a font together with the layers and kerning stored under its
 * id, and turns such moves into single steps of the font's undo history. Taking collects
 * everything into a VQTakenMaster, which an undo step shares ownership of; putting back empties it
 * into the font again. The two recorded functions switch off the font's registration while they
 * work and register the inverse step afterwards. Copying records no step of its own, so it can
 * serve inside the fill callback of an addition.
 */
#include "core/model/VQMasterContent.h"

#include <vector>

#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

// Owns what was taken until it is put back. A null master means it has already been returned, so
// one object can be put back once.
struct VQTakenMaster {
  std::unique_ptr<VQFontMaster> master;
  size_t index = 0;
  struct Layers {
    VQGlyph* glyph;
    // The glyph pointer may outlive its glyph while the step waits in the history; this token must
    // be checked before the pointer is used.
    std::weak_ptr<void> alive;
    std::vector<std::unique_ptr<VQLayer>> layers;
  };
  std::vector<Layers> layers;
  // These tell a master without a kerning table from one whose table was empty.
  bool hadKerning = false, hadVertKerning = false;
  VQKerningTable kerning, vertKerning;
};

namespace {

// Glyph histories would each record the layer change; the font's step covers it.
struct QuietGlyphs {
  // The destructor walks the glyph list again, so the list must stay the same while this object
  // lives, or the disable and enable calls no longer pair up.
  VQFont& font;
  explicit QuietGlyphs(VQFont& f) : font(f) {
    for (const auto& g : font.vezozu()) g->undoManager()->disableUndoRegistration();
  }
  ~QuietGlyphs() {
    for (const auto& g : font.vezozu()) g->undoManager()->enableUndoRegistration();
  }
};

}  // namespace

std::shared_ptr<VQTakenMaster> VQTakeMasterWithContent(VQFont& font, const QString& id) {
  const long index = font.indexOfFontMasterId(id);
  if (index < 0) return nullptr;
  auto taken = std::make_shared<VQTakenMaster>();
  QuietGlyphs quiet(font);
  for (const auto& g : font.vezozu()) {
    VQTakenMaster::Layers entry{g.get(), g->lifeToken(), {}};
    // The ids are collected first because removing a layer changes the list being walked.
    std::vector<QString> ids;
    for (const auto& l : g->layerList())
      if (l->layerId() == id || l->associatedMasterId() == id) ids.push_back(l->layerId());
    for (const QString& layerId : ids)
      if (auto l = g->removeLayerForKey(layerId)) entry.layers.push_back(std::move(l));
    if (!entry.layers.empty()) taken->layers.push_back(std::move(entry));
  }
  VQKerning k = font.kerning();
  if ((taken->hadKerning = k.contains(id))) {
    taken->kerning = k.take(id);
    font.setKerning(k);
  }
  VQKerning vk = font.vertKerning();
  if ((taken->hadVertKerning = vk.contains(id))) {
    taken->vertKerning = vk.take(id);
    font.setVertKerning(vk);
  }
  taken->index = size_t(index);
  taken->master = font.removeFontMasterAtIndex(size_t(index));
  return taken;
}

void VQPutBackMaster(VQFont& font, const std::shared_ptr<VQTakenMaster>& taken) {
  if (!taken || !taken->master) return;
  // Read before the master is moved into the font, since the kerning below is stored under it.
  const QString id = taken->master->id();
  // Masters after its place step aside and come back after it, so it regains its index.
  std::vector<std::unique_ptr<VQFontMaster>> after;
  while (font.countOfFontMasters() > taken->index) after.push_back(font.removeFontMasterAtIndex(taken->index));
  // With A, B, C and B taken from index 1, C steps aside, B is appended and C follows. If the font
  // now has fewer masters than the index, the master simply goes to the end.
  font.addFontMaster(std::move(taken->master));
  for (auto& m : after) font.addFontMaster(std::move(m));
  QuietGlyphs quiet(font);
  for (auto& entry : taken->layers) {
    if (entry.alive.expired()) continue;
    for (auto& l : entry.layers) {
      // Copied out first: the layer pointer is moved from in the same call that needs the key.
      const QString layerId = l->layerId();
      entry.glyph->setLayer(std::move(l), layerId);
    }
  }
  taken->layers.clear();
  if (taken->hadKerning) {
    VQKerning k = font.kerning();
    k.insert(id, taken->kerning);
    font.setKerning(k);
  }
  if (taken->hadVertKerning) {
    VQKerning k = font.vertKerning();
    k.insert(id, taken->vertKerning);
    font.setVertKerning(k);
  }
}

namespace {

// The step that undoes an addition: takes the master out again, and records the step that puts
// it back (the redo).
void recordAddition(VQFont& font, const QString& id, const QString& actionName) {
  // Undo and redo feed each other: the undo step takes the master and registers the putting back,
  // which in turn calls this function again. If the id is gone by then, nothing is taken and no
  // redo is registered.
  VQFont* f = &font;
  font.undoManager()->registerUndo([f, id, actionName] {
    auto taken = VQTakeMasterWithContent(*f, id);
    if (!taken) return;
    f->undoManager()->registerUndo([f, taken, id, actionName] {
      VQPutBackMaster(*f, taken);
      recordAddition(*f, id, actionName);
    }, f->lifeToken());
  }, font.lifeToken());
  if (!actionName.isEmpty()) font.undoManager()->setActionName(actionName);
}

}  // namespace

VQFontMaster* VQAddMasterRecorded(VQFont& font, std::unique_ptr<VQFontMaster> master,
                                  const std::function<void(VQFontMaster*)>& fill, const QString& actionName) {
  if (!master) return nullptr;
  VQUndoManager* um = font.undoManager();
  um->disableUndoRegistration();
  // Ownership moves to the font on the next line. The pointer is used again after fill, so fill
  // must leave the master in the font.
  VQFontMaster* added = master.get();
  font.addFontMaster(std::move(master));
  if (fill) {
    QuietGlyphs quiet(font);
    fill(added);
  }
  um->enableUndoRegistration();
  recordAddition(font, added->id(), actionName);
  return added;
}

bool VQRemoveMasterRecorded(VQFont& font, const QString& id, const QString& actionName) {
  VQUndoManager* um = font.undoManager();
  um->disableUndoRegistration();
  auto taken = VQTakeMasterWithContent(font, id);
  um->enableUndoRegistration();
  if (!taken) return false;
  VQFont* f = &font;
  um->registerUndo([f, taken, id, actionName] {
    VQPutBackMaster(*f, taken);
    // Redo removes it again.
    f->undoManager()->registerUndo([f, id, actionName] { VQRemoveMasterRecorded(*f, id, actionName); }, f->lifeToken());
  }, font.lifeToken());
  if (!actionName.isEmpty()) um->setActionName(actionName);
  return true;
}

void VQCopyMasterContent(VQFont& font, const QString& sourceId, const QString& targetId) {
  if (sourceId == targetId) return;
  for (const auto& g : font.vezozu())
    if (VQLayer* l = g->existingLayerForKey(sourceId)) {
      auto copy = l->copy();
      // The copy becomes the target's own layer, so it must not stay tied to another master.
      copy->setAssociatedMasterId(QString());
      g->setLayer(std::move(copy), targetId);
    }
  VQKerning k = font.kerning();
  if (k.contains(sourceId)) {
    k.insert(targetId, k.value(sourceId));
    font.setKerning(k);
  }
  VQKerning vk = font.vertKerning();
  if (vk.contains(sourceId)) {
    vk.insert(targetId, vk.value(sourceId));
    font.setVertKerning(vk);
  }
}
