#pragma once
// The order a file browser shows names in: case-insensitive, runs of digits compared by value
// ("Script 9" before "Script 10").
#include <QString>
#include <QStringView>

namespace platform {

inline bool naturalLess(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype i2 = i, j2 = j;
      while (i2 < a.size() && a[i2].isDigit()) ++i2;
      while (j2 < b.size() && b[j2].isDigit()) ++j2;
      // By value without overflow: leading zeros off, then length, then digits.
      QStringView da = QStringView(a).mid(i, i2 - i), db = QStringView(b).mid(j, j2 - j);
      while (da.size() > 1 && da.front() == u'0') da = da.mid(1);
      while (db.size() > 1 && db.front() == u'0') db = db.mid(1);
      if (da.size() != db.size()) return da.size() < db.size();
      if (const int c = da.compare(db); c != 0) return c < 0;
      i = i2;
      j = j2;
      continue;
    }
    const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  return (a.size() - i) < (b.size() - j);
}

}  // namespace platform
