#pragma once
// Autohinting of layers without PostScript hints of their own through the external autohinter,
// with a per-instance cache of its answers.
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

#include "platform/Error.h"

class VQFontMaster;
class VQLayer;

// Answers of the autohinter by glyph name, kept with an instance between its exports. Every
// access takes the cache's lock; the tool itself runs outside it.
class VQHintingCache {
 public:
  struct Entry {
    QString inString;
    QString result;
  };
  bool lookup(const QString& glyphName, const QString& inString, QString* result) const;
  void store(const QString& glyphName, const QString& inString, const QString& result);
  size_t size() const {
    QMutexLocker l(&lock_);
    return size_t(entries_.size());
  }

 private:
  mutable QMutex lock_;
  QHash<QString, Entry> entries_;
};

namespace VQAutohint {

// Alignment zones and stems of the master in the autohinter's font-info syntax.
QString fontInfoStringFontMaster(const VQFontMaster* master);

// Runs "autohintMorvane" on the outline text; null when either text is empty or the tool failed
// (then *toolMessage says what it reported).
QString autohintFontInfo(const QString& fontInfo, const QString& bezString, QString* toolMessage = nullptr);

// The hinted charstring body of the layer's closed paths ("endchar" without paths); null with
// error 125 when the autohinter fails.
QString autohintedCharString(const VQLayer* layer, bool doRound, const QString& fontInfo, VQHintingCache* cache,
                             platform::Error* error = nullptr);

}  // namespace VQAutohint
