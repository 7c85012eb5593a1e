/*
 * Holds attributed text and brackets every edit made here with a will and a did announcement, even
 * when the edit changes nothing. Ranges from callers are clipped to the text, then short ones are
 * widened so that they cover a whole surrogate pair. Changes made directly through text() reach no
 * observer unless the caller wraps them in willChangeText and didChangeText.
 */
#include "app/editview/VQTextStorage.h"

void VQTextStorage::setText(const VQAttributedString& t) {
  announce(true);
  text_ = t;
  announce(false);
}

int VQTextStorage::addObserver(Observer o) {
  observers_.emplace_back(nextToken_, std::move(o));
  return nextToken_++;
}

void VQTextStorage::removeObserver(int token) {
  std::erase_if(observers_, [&](const auto& e) { return e.first == token; });
}

void VQTextStorage::announce(bool will) {
  // Looping over a copy lets a callback add or remove observers. The lookup in the live list then
  // skips those removed during this round; new ones wait for the next.
  auto copy = observers_;
  for (auto& [token, fn] : copy) {
    bool alive = false;
    for (auto& e : observers_) alive |= e.first == token;
    if (alive && fn) fn(will);
  }
}

void VQTextStorage::replaceCharactersInRange(VQRange range, const Replacement& replacement) {
  const quint64 n = quint64(text_.length());
  if (range.location >= n)
    range = {n, 0};
  else if (range.length > n - range.location)
    range.length = n - range.location;
  announce(true);
  VQRange composed = rangeOfComposedCharacterSequencesForRange(range);
  // An empty range is widened only when it sits between the halves of a pair. With a pair at 1, a
  // caret at 2 becomes {1, 2}, while a caret at 1 stays {1, 0} and inserts before the pair.
  if (range.length != 0 || composed.location < range.location) range = composed;
  if (const QString* s = std::get_if<QString>(&replacement))
    text_.replaceCharacters(qsizetype(range.location), qsizetype(range.length), *s);
  else if (const VQAttributedString* a = std::get_if<VQAttributedString>(&replacement))
    text_.replaceCharacters(qsizetype(range.location), qsizetype(range.length), *a);
  announce(false);
}

quint64 VQTextStorage::replaceOccurrencesOfString(const QString& target, const QString& replacement) {
  announce(true);
  quint64 count = 0;
  if (!target.isEmpty()) {
    qsizetype from = 0;
    while (true) {
      qsizetype at = text_.string().indexOf(target, from);
      if (at < 0) break;
      text_.replaceCharacters(at, target.size(), replacement);
      // Searching on after the inserted text keeps "a" to "aa" from matching its own result
      // forever.
      from = at + replacement.size();
      ++count;
    }
  }
  announce(false);
  return count;
}

VQRange VQTextStorage::rangeOfComposedCharacterSequencesForRange(VQRange r) const {
  const quint64 n = quint64(text_.length());
  if (r.location >= n)
    r = {n, 0};
  else if (r.length > n - r.location)
    r.length = n - r.location;
  // The platform's composed sequence of the clipped range, seen only for surrogate pairs here.
  const QString& s = text_.string();
  if (r.length <= 1 && r.location < n) {
    quint64 loc = r.location;
    if (loc > 0 && isLowSurrogate(s[qsizetype(loc)].unicode()) && isHighSurrogate(s[qsizetype(loc - 1)].unicode()))
      --loc;
    if (isHighSurrogate(s[qsizetype(loc)].unicode())) {
      quint64 len = (loc + 1 < n && isLowSurrogate(s[qsizetype(loc + 1)].unicode())) ? 2 : 1;
      return {loc, len};
    }
  }
  return r;
}

VQRange VQTextStorage::rangeOfComposedCharacterSequenceAtIndex(quint64 i) const {
  const quint64 n = quint64(text_.length());
  const QString& s = text_.string();
  if (i >= n) return {i, 1};
  if (i > 0 && isHighSurrogate(s[qsizetype(i - 1)].unicode())) return {i - 1, 2};
  return {i, isHighSurrogate(s[qsizetype(i)].unicode()) ? quint64(2) : quint64(1)};
}
