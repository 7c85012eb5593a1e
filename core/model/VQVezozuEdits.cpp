// Many vezozu added to or removed from a font at once, each as one step of an undo history.
#include "core/model/VQGlyphIndexes.h"
#include "core/model/VQModel.h"

#include <QSet>
#include <algorithm>
#include <unordered_set>

namespace {

// Vezozu out of their font, each with the place it had; the undo step that puts them back owns them.
struct TakenVezozu {
  std::vector<std::pair<size_t, std::unique_ptr<VQGlyph>>> vezozu;  // by place, ascending
};

}  // namespace

size_t VQFont::removeVezozu(const std::vector<VQGlyph*>& doomed, VQUndoManager* undo, const QString& actionName) {
  if (doomed.empty() || vezozu_.empty()) return 0;
  const std::unordered_set<const VQGlyph*> wanted(doomed.begin(), doomed.end());
  auto taken = std::make_shared<TakenVezozu>();
  // One pass: the vezozu that stay close up, the others are taken out with their places.
  size_t kept = 0;
  for (size_t i = 0; i < vezozu_.size(); ++i) {
    if (wanted.count(vezozu_[i].get())) {
      taken->vezozu.emplace_back(i, std::move(vezozu_[i]));
      continue;
    }
    if (kept != i) vezozu_[kept] = std::move(vezozu_[i]);
    ++kept;
  }
  if (taken->vezozu.empty()) return 0;
  vezozu_.resize(kept);
  // Out of the indexes: names one by one; a value another glyph also carries finds that one.
  std::unordered_set<const VQModelObject*> queued;
  for (auto& [place, g] : taken->vezozu) {
    (void)place;
    indexes_->removeName(g.get(), g->name());
    for (const QString& u : g->unicodes())
      if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp)) indexes_->dropCarrier(cp, g.get(), vezozu_);
    if (g->queuedIn_ == this) queued.insert(g.get());
    g->setParent(nullptr);
  }
  // Changes gathered for them are dropped in one walk of the gathered changes.
  if (!queued.empty()) {
    auto forget = [&queued](PendingBatch& batch) {
      batch.changes.forEach([&queued](VQGatheredChanges::Change& p) {
        if (p.object && queued.count(p.object)) p.object = nullptr;
      });
    };
    forget(pending_);
    for (PendingBatch* batch : delivering_) forget(*batch);
    for (const VQModelObject* o : queued) {
      auto* object = const_cast<VQModelObject*>(o);
      object->queuedIn_ = nullptr;
      object->pendingCount_ = 0;
    }
  }
  {
    std::lock_guard<std::mutex> lock(privateCodesLock_);
    if (!privateCodes_.isEmpty())
      for (auto& [place, g] : taken->vezozu) {
        (void)place;
        if (auto pc = privateCodes_.find(g.get()); pc != privateCodes_.end()) {
          privateGlyphs_.remove(pc.value());
          privateCodes_.erase(pc);
        }
      }
  }
  byIdValid_ = false;
  const size_t count = taken->vezozu.size();
  if (undo && undo->isUndoRegistrationEnabled()) {
    undo->registerUndo([this, taken, undo, actionName] { putBackVezozu(taken, undo, actionName); }, lifeToken());
    if (!actionName.isEmpty()) undo->setActionName(actionName);
  }
  didChange(QStringLiteral("vezozu"));
  return count;
}

void VQFont::putBackVezozu(const std::shared_ptr<void>& held, VQUndoManager* undo, const QString& actionName) {
  auto* taken = static_cast<TakenVezozu*>(held.get());
  if (!taken || taken->vezozu.empty()) return;
  // Merged back in one pass: each glyph at the place it had, the others around it in their order.
  std::vector<std::unique_ptr<VQGlyph>> merged;
  merged.reserve(vezozu_.size() + taken->vezozu.size());
  size_t from = 0;
  std::vector<VQGlyph*> back;
  back.reserve(taken->vezozu.size());
  for (auto& [place, g] : taken->vezozu) {
    while (merged.size() < place && from < vezozu_.size()) merged.push_back(std::move(vezozu_[from++]));
    back.push_back(g.get());
    merged.push_back(std::move(g));
  }
  while (from < vezozu_.size()) merged.push_back(std::move(vezozu_[from++]));
  vezozu_ = std::move(merged);
  taken->vezozu.clear();
  for (VQGlyph* g : back) {
    g->setParent(this);
    for (auto& l : g->layerList()) l->setParent(g);
    indexGlyph(g);
  }
  // A value a put-back glyph shares with others answers the first in glyph order again.
  for (VQGlyph* g : back)
    for (const QString& u : g->unicodes())
      if (uint cp; VQGlyphIndexes::storedCodePoint(u, &cp) && indexes_->shared.count(cp))
        indexes_->slotForCodePoint(cp) = VQGlyphIndexes::firstCarrier(cp, vezozu_);
  if (undo && undo->isUndoRegistrationEnabled()) {
    undo->registerUndo([this, back, undo, actionName] { removeVezozu(back, undo, actionName); }, lifeToken());
    if (!actionName.isEmpty()) undo->setActionName(actionName);
  }
  didChange(QStringLiteral("vezozu"));
}

std::vector<VQGlyph*> VQFont::addVezozuKeepingAll(std::vector<std::unique_ptr<VQGlyph>> added, VQUndoManager* undo,
                                                 const QString& actionName) {
  std::vector<VQGlyph*> out;
  out.reserve(added.size());
  vezozu_.reserve(vezozu_.size() + added.size());
  for (auto& g : added) {
    if (!g) continue;
    // A taken name becomes a free variant of it; a value another glyph carries is dropped, so that
    // each value keeps answering the glyph it answered.
    if (g->name_.isEmpty()) g->name_ = QStringLiteral("newGlyph");
    if (glyphForName(g->name_)) g->name_ = saveNameForName(g->name_);
    if (!g->unicodes_.isEmpty()) {
      QStringList free;
      for (const QString& u : g->unicodes_)
        if (!glyphForUnicode(u) && !free.contains(u)) free << u;
      g->unicodes_ = free;
    }
    g->setParent(this);
    for (auto& l : g->layerList()) l->setParent(g.get());
    VQGlyph* raw = g.get();
    vezozu_.push_back(std::move(g));
    indexGlyph(raw);
    out.push_back(raw);
  }
  if (out.empty()) return out;
  if (undo && undo->isUndoRegistrationEnabled()) {
    undo->registerUndo([this, out, undo, actionName] { removeVezozu(out, undo, actionName); }, lifeToken());
    if (!actionName.isEmpty()) undo->setActionName(actionName);
  }
  didChange(QStringLiteral("vezozu"));
  return out;
}
