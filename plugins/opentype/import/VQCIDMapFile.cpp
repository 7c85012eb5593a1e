#include "plugins/opentype/import/VQCIDMapFile.h"

#include <QChar>
#include <QList>
#include <QSet>
#include <algorithm>
#include <utility>

#include "plugins/opentype/export/VQCIDSources.h"

namespace morvane::opentype {

QByteArray VQCIDMapFileFromCMap(const QByteArray& cmapText, const std::function<QString(char32_t)>& nameForCodePoint) {
  QByteArray out;
  // The collection's licence travels with what is made from it.
  for (const QByteArray& line : cmapText.split('\n')) {
    if (line.startsWith("%%Copyright") || line.startsWith("%%Title")) out += line.trimmed() + '\n';
    if (line.startsWith("%%EndComments")) break;
  }
  struct Entry {
    long cid;
    char32_t codePoint;
    QString name;
  };
  QList<Entry> entries;
  QSet<QString> taken;
  const QMap<char32_t, long> cids = VQReadCMapResource(cmapText);
  // Code points in ascending order: a name met twice belongs to its lowest code point.
  for (auto it = cids.cbegin(); it != cids.cend(); ++it) {
    const QString name = nameForCodePoint(it.key());
    if (name.isEmpty() || name.contains(QLatin1Char('\t')) || name.contains(QLatin1Char('\n')) || taken.contains(name))
      continue;
    taken.insert(name);
    entries.append({it.value(), it.key(), name});
  }
  // Within a CID, a character that decomposes (a Kangxi radical, a compatibility ideograph, the
  // no-break space) gives way to the one it stands for.
  const auto decomposes = [](char32_t c) { return QChar::decompositionTag(c) != QChar::NoDecomposition; };
  std::stable_sort(entries.begin(), entries.end(), [&decomposes](const Entry& a, const Entry& b) {
    if (a.cid != b.cid) return a.cid < b.cid;
    return decomposes(a.codePoint) < decomposes(b.codePoint);
  });
  for (const Entry& e : entries)
    out += QByteArray::number(qlonglong(e.cid)) + '\t' + e.name.toUtf8() + '\t' +
           QByteArray::number(uint(e.codePoint), 16).toUpper().rightJustified(4, '0') + '\n';
  return out;
}

}  // namespace morvane::opentype
