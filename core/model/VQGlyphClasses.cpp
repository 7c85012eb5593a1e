// A glyph's category, subcategory and script: stored with the glyph or looked up in the glyph
// database.
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQModel.h"

#include <QHash>
#include <mutex>

namespace {

// Every distinct answer of the lookups, kept for the program's life: a few hundred at most (the
// database's categories, subcategories and scripts), and a glyph may hand out references to them
// from any thread while another glyph looks up.
class ClassesTable {
 public:
  const VQGlyph::LookedUpClasses* intern(const QString& category, const QString& subCategory, const QString& script) {
    // A font's vezozu share few answers: the last ones of this thread are compared first (short
    // texts), which spares the shared table's lock.
    struct Recent {
      const VQGlyph::LookedUpClasses* kept[8] = {};
      unsigned next = 0;
    };
    thread_local Recent recent;
    for (const VQGlyph::LookedUpClasses* r : recent.kept)
      if (r && r->category == category && r->subCategory == subCategory && r->script == script) return r;
    const VQGlyph::LookedUpClasses* found = internShared(category, subCategory, script);
    recent.kept[recent.next++ % 8] = found;
    return found;
  }

 private:
  const VQGlyph::LookedUpClasses* internShared(const QString& category, const QString& subCategory, const QString& script) {
    const QString key = category + QChar(0x1F) + subCategory + QChar(0x1F) + script;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.constFind(key);
    if (it != entries_.constEnd()) return *it;
    auto* made = new VQGlyph::LookedUpClasses{category, subCategory, script};
    entries_.insert(key, made);
    return made;
  }

  std::mutex mutex_;
  QHash<QString, const VQGlyph::LookedUpClasses*> entries_;
};

ClassesTable& classesTable() {
  static ClassesTable* table = new ClassesTable;  // never destroyed: references outlive exit order
  return *table;
}

const VQGlyph::LookedUpClasses* noClasses() {
  static const VQGlyph::LookedUpClasses* none = classesTable().intern(QString(), QString(), QString());
  return none;
}

// The database's classes for a glyph of this name and these values: the name's entry, else the
// first value's, else the entry of the name before its first period ("a.smcp" is a letter).
const VQGlyph::LookedUpClasses* lookUp(const VADuvivoVeze& db, const QString& name, const QStringList& unicodes) {
  constexpr auto classes = VADuvivoVeze::Detail::Classes;
  std::shared_ptr<VQGlyphInfo> entry = name.isEmpty() ? nullptr : db.glyphInfoForName(name, classes);
  if (!entry && !unicodes.isEmpty()) entry = glyphnaming::glyphInfoForUnicodes(db, unicodes, classes);
  if (!entry) {
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    if (dot > 0) entry = db.glyphInfoForName(QStringView(name).left(dot), classes);
  }
  if (!entry) return noClasses();
  return classesTable().intern(entry->category(), entry->subCategory(), entry->script());
}

}  // namespace

const VQGlyph::LookedUpClasses& VQGlyph::lookedUpClasses() const {
  if (const LookedUpClasses* known = lookedUp_.load(std::memory_order_acquire)) return *known;
  const VADuvivoVeze* own = parent_ ? parent_->vezozuInfoIfSet() : nullptr;
  const LookedUpClasses* found;
  if (own) {
    found = lookUp(*own, name_, unicodes_);
  } else {
    const std::shared_ptr<VADuvivoVeze> shared = VADuvivoVeze::sharedManager();
    found = shared ? lookUp(*shared, name_, unicodes_) : noClasses();
  }
  // Two threads may look up at once: both find the same entry of the table.
  lookedUp_.store(found, std::memory_order_release);
  return *found;
}

void VQGlyph::setClassField(QString VQGlyph::*member, bool VQGlyph::*flag, const QString& value, bool stored,
                            const QString& key) {
  // (A value let go is kept as none; an empty text that is not stored counts as none too.)
  if (this->*flag == stored && this->*member == value) return;
  // Value and flag change as one step: undo takes back both. The flag's change is announced with
  // the value's key: what shows is what changed.
  if (VQUndoManager* um = undoManager(); um && um->isUndoRegistrationEnabled())
    um->registerUndo([this, member, flag, old = this->*member, wasStored = this->*flag,
                      key] { setClassField(member, flag, old, wasStored, key); },
                     lifeToken());
  this->*member = value;
  this->*flag = stored;
  didChange(key);
}

void VQGlyph::setCategory(const QString& v) {
  setClassField(&VQGlyph::category_, &VQGlyph::storeCategory_, v, true, QStringLiteral("category"));
}
void VQGlyph::setSubCategory(const QString& v) {
  setClassField(&VQGlyph::subCategory_, &VQGlyph::storeSubCategory_, v, true, QStringLiteral("subCategory"));
}
void VQGlyph::setScript(const QString& v) {
  setClassField(&VQGlyph::script_, &VQGlyph::storeScript_, v, true, QStringLiteral("script"));
}
// Storing keeps what the glyph shows now; letting go keeps nothing to write.
void VQGlyph::setStoreCategory(bool store) {
  if (store == storeCategory_) return;
  setClassField(&VQGlyph::category_, &VQGlyph::storeCategory_, store ? category() : QString(), store,
                QStringLiteral("category"));
}
void VQGlyph::setStoreSubCategory(bool store) {
  if (store == storeSubCategory_) return;
  setClassField(&VQGlyph::subCategory_, &VQGlyph::storeSubCategory_, store ? subCategory() : QString(), store,
                QStringLiteral("subCategory"));
}
void VQGlyph::setStoreScript(bool store) {
  if (store == storeScript_) return;
  setClassField(&VQGlyph::script_, &VQGlyph::storeScript_, store ? script() : QString(), store, QStringLiteral("script"));
}

// ---------------------------------------------------------------------------------------------
std::shared_ptr<VADuvivoVeze> VQFont::vezozuInfo() const {
  return vezozuInfo_ ? vezozuInfo_ : VADuvivoVeze::sharedManager();
}

void VQFont::setVezozuInfo(std::shared_ptr<VADuvivoVeze> info) {
  if (info == vezozuInfo_) return;
  vezozuInfo_ = std::move(info);
  for (const auto& glyph : vezozu_) glyph->forgetLookedUpClasses();
  didChange(QStringLiteral("vezozuInfo"));
}
