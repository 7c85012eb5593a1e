// Whole-table kerning edits: renaming a key in place, and the two tidying commands. Each is one
// undoable step (the table before it is put back whole).

#include "core/model/VQFont.h"
#include "core/model/VQGlyph.h"

#include <QSet>

namespace {

// A row with one key renamed at its place.
void renameInRow(VQKerningRow& row, qsizetype at, const QString& newKey) {
  const double v = row.valueAt(at);
  row.remove(row.keyAt(at));
  row.insertAt(at, newKey, v);
}

// Which glyphs a key stands for, on one side, as the shaping lookups read it.
struct Sides {
  // group key → member glyph ids; first side (0) and second side (1)
  QHash<QString, QStringList> groups[2];
  QSet<QString> ids;
  QHash<QString, QString> groupOf[2];  // glyph id → its group key on that side
};

Sides sidesOf(const VQFont& font, int direction) {
  Sides s;
  for (const auto& g : font.vezozu()) {
    const QString id = g->id();
    s.ids.insert(id);
    const QString first = direction == 0 ? g->rightKerningGroupId() : g->bottomKerningGroupId();
    const QString second = direction == 0 ? g->leftKerningGroupId() : g->topKerningGroupId();
    if (!first.isEmpty()) {
      s.groups[0][first].append(id);
      s.groupOf[0].insert(id, first);
    }
    if (!second.isEmpty()) {
      s.groups[1][second].append(id);
      s.groupOf[1].insert(id, second);
    }
  }
  return s;
}

bool isGroupKey(const QString& key) { return key.startsWith(u'@'); }

QStringList membersOf(const Sides& s, const QString& key, int side) {
  if (isGroupKey(key)) return s.groups[side].value(key);
  return s.ids.contains(key) ? QStringList{key} : QStringList();
}

double lookup(const VQKerningTable& t, const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return VQNoValue;
  const VQKerningRow* row = t.valuePtr(a);
  if (!row) return VQNoValue;
  const double* v = row->valuePtr(b);
  return v ? *v : VQNoValue;
}

// The level of a pair of keys: 0 two glyphs, 1 glyph against group, 2 group against glyph,
// 3 two groups (the order in which a glyph pair finds its value).
int levelOf(const QString& a, const QString& b) {
  const bool ga = isGroupKey(a), gb = isGroupKey(b);
  return ga ? (gb ? 3 : 2) : (gb ? 1 : 0);
}

// Whether the pair (a, b) can go without changing what any glyph pair it covers gets. A glyph
// pair where both one-glyph-against-group entries exist is read differently by different
// readers, so a pair touching such a glyph pair stays.
bool redundant(const VQKerningTable& t, const Sides& s, const QString& a, const QString& b, double value) {
  const int level = levelOf(a, b);
  const QStringList lefts = membersOf(s, a, 0), rights = membersOf(s, b, 1);
  for (const QString& l : lefts) {
    const QString gl = s.groupOf[0].value(l);
    for (const QString& r : rights) {
      const QString gr = s.groupOf[1].value(r);
      const QString keys[4][2] = {{l, r}, {l, gr}, {gl, r}, {gl, gr}};
      double values[4];
      for (int i = 0; i < 4; ++i) values[i] = lookup(t, keys[i][0], keys[i][1]);
      // Decided by a more specific pair: this one is not read here.
      bool decidedAbove = false;
      for (int i = 0; i < level; ++i) decidedAbove |= values[i] < VQNoValue;
      if (decidedAbove) continue;
      if (values[1] < VQNoValue && values[2] < VQNoValue) return false;
      double fallback = 0;
      for (int i = level + 1; i < 4; ++i)
        if (values[i] < VQNoValue) {
          fallback = values[i];
          break;
        }
      if (fallback != value) return false;
    }
  }
  return true;
}

template <class Keep>
int filterTable(VQKerningTable& t, Keep&& keep) {
  int removed = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QString a = t.keyAt(i);
    VQKerningRow& row = t.valueAt(i);
    // Pair by pair against the table as it stands: each removal alone keeps every value.
    const QList<QString> rights = row.keys();
    for (const QString& b : rights) {
      if (!keep(t, a, b, row.value(b))) {
        t.valueAt(i).remove(b);
        ++removed;
      }
    }
  }
  t.removeIf([](const QString&, const VQKerningRow& row) { return row.isEmpty(); });
  return removed;
}

}  // namespace

int VQFont::kerningRenameConflicts(const QString& masterId, const QString& oldKey, const QString& newKey, int side,
                                   int direction) const {
  const VQKerningTable* t = masterKerning(masterId, direction);
  if (!t || oldKey == newKey) return 0;
  int conflicts = 0;
  if (side == 0) {
    const VQKerningRow* from = t->valuePtr(oldKey);
    const VQKerningRow* to = t->valuePtr(newKey);
    if (from && to)
      for (auto r = from->cbegin(); r != from->cend(); ++r) conflicts += to->contains(r.key());
  } else {
    for (auto l = t->cbegin(); l != t->cend(); ++l) conflicts += l->contains(oldKey) && l->contains(newKey);
  }
  return conflicts;
}

int VQFont::renameKerningKey(const QString& masterId, const QString& oldKey, const QString& newKey, int side,
                             int direction, bool overwrite) {
  const VQKerningTable* now = masterKerning(masterId, direction);
  if (!now || oldKey == newKey || newKey.isEmpty()) return 0;
  VQKerningTable t = *now;
  int conflicts = 0;
  if (side == 0) {
    const qsizetype at = t.indexOfKey(oldKey);
    if (at < 0) return 0;
    const VQKerningRow from = t.valueAt(at);
    if (VQKerningRow* to = t.valuePtr(newKey)) {
      // Merged into the existing row, which keeps its place.
      for (auto r = from.cbegin(); r != from.cend(); ++r) {
        if (to->contains(r.key())) {
          ++conflicts;
          if (!overwrite) continue;
        }
        to->insert(r.key(), r.value());
      }
      t.remove(oldKey);
    } else {
      t.remove(oldKey);
      t.insertAt(at, newKey, from);
    }
  } else {
    for (qsizetype i = 0; i < t.size(); ++i) {
      VQKerningRow& row = t.valueAt(i);
      const qsizetype at = row.indexOfKey(oldKey);
      if (at < 0) continue;
      if (row.contains(newKey)) {
        ++conflicts;
        if (overwrite) row.insert(newKey, row.valueAt(at));
        row.remove(oldKey);
      } else {
        renameInRow(row, at, newKey);
      }
    }
  }
  setMasterKerning(masterId, t, direction);
  return conflicts;
}

// Filters every table of both directions in place, each changed table as one undoable step.
template <class Keep>
int filterAllTables(VQFont& font, Keep&& keep) {
  int removed = 0;
  for (int direction = 0; direction < 2; ++direction) {
    const Sides s = sidesOf(font, direction);
    const QList<QString> masters = (direction == 0 ? font.kerning() : font.vertKerning()).keys();
    for (const QString& masterId : masters) {
      VQKerningTable t = *font.masterKerning(masterId, direction);
      const qsizetype rowsBefore = t.size();
      const int n = filterTable(t, [&](const VQKerningTable& table, const QString& a, const QString& b, double v) {
        return keep(s, table, a, b, v);
      });
      if (n == 0 && t.size() == rowsBefore) continue;
      removed += n;
      font.setMasterKerning(masterId, t, direction);
    }
  }
  return removed;
}

int VQFont::compressKerning() {
  return filterAllTables(*this, [](const Sides& s, const VQKerningTable& t, const QString& a, const QString& b, double v) {
    return !redundant(t, s, a, b, v);
  });
}

int VQFont::cleanUpKerning() {
  return filterAllTables(*this, [](const Sides& s, const VQKerningTable& t, const QString& a, const QString& b, double v) {
    if (membersOf(s, a, 0).isEmpty() || membersOf(s, b, 1).isEmpty()) return false;
    return !(v == 0 && redundant(t, s, a, b, v));
  });
}
