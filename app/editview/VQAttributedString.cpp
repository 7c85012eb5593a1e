/*
 * Keeps text and attributes side by side: string_ holds the characters, and runs_ covers them in
 * order with lengths that add up to the text's length. Range edits clip their range, cut the runs
 * at its two ends with splitAt(), change the runs in between and let fixAttributes() merge equal
 * neighbours again. Lookups walk the runs from the start.
 */
#include "app/editview/VQAttributedString.h"

#include <algorithm>

namespace {
const QVariantMap& emptyAttributes() {
  static const QVariantMap m;
  return m;
}
}  // namespace

VQAttributedString::VQAttributedString(const QString& s, const QVariantMap& attributes) : string_(s) {
  if (!s.isEmpty()) runs_.push_back({s.size(), attributes});
}

// The reference points into runs_ or to a shared empty map, so use it before the next edit of this
// string.
const QVariantMap& VQAttributedString::attributesAtIndex(qsizetype i, qsizetype* runEnd) const {
  if (i < 0 || i >= string_.size()) {
    if (runEnd) *runEnd = string_.size();
    return emptyAttributes();
  }
  qsizetype start = 0;
  for (const Run& r : runs_) {
    if (i < start + r.length) {
      if (runEnd) *runEnd = start + r.length;
      return r.attributes;
    }
    start += r.length;
  }
  if (runEnd) *runEnd = string_.size();
  return emptyAttributes();
}

// With runs of 3 and 4 units, splitAt(5) cuts the second into 2 and 2 and returns 2. An existing
// boundary is reused without a cut, and the end of the text gives runs_.size().
size_t VQAttributedString::splitAt(qsizetype i) {
  qsizetype start = 0;
  for (size_t k = 0; k < runs_.size(); ++k) {
    if (i == start) return k;
    if (i < start + runs_[k].length) {
      Run tail{start + runs_[k].length - i, runs_[k].attributes};
      runs_[k].length = i - start;
      runs_.insert(runs_.begin() + qsizetype(k) + 1, tail);
      return k + 1;
    }
    start += runs_[k].length;
  }
  return runs_.size();
}

void VQAttributedString::replaceCharacters(qsizetype loc, qsizetype len, const VQAttributedString& s) {
  loc = std::clamp<qsizetype>(loc, 0, string_.size());
  len = std::clamp<qsizetype>(len, 0, string_.size() - loc);
  size_t first = splitAt(loc);
  // The second cut lies at or after the first, so it cannot shift the run index held in first.
  // With len 0 both are equal and nothing is erased.
  size_t last = splitAt(loc + len);
  runs_.erase(runs_.begin() + qsizetype(first), runs_.begin() + qsizetype(last));
  runs_.insert(runs_.begin() + qsizetype(first), s.runs_.begin(), s.runs_.end());
  string_.replace(loc, len, s.string_);
  fixAttributes();
}

void VQAttributedString::replaceCharacters(qsizetype loc, qsizetype len, const QString& s) {
  loc = std::clamp<qsizetype>(loc, 0, string_.size());
  len = std::clamp<qsizetype>(len, 0, string_.size() - loc);
  // Looked up before the edit. Replacing unit 0 of "abc" takes the attributes of "b"; replacing
  // the whole text finds no neighbour and leaves them empty.
  QVariantMap attrs;
  if (loc > 0)
    attrs = attributesAtIndex(loc - 1);
  else if (loc + len < string_.size())
    attrs = attributesAtIndex(loc + len);
  replaceCharacters(loc, len, VQAttributedString(s, attrs));
}

void VQAttributedString::append(const QString& s, const QVariantMap& attributes) {
  if (s.isEmpty()) return;
  string_ += s;
  if (!runs_.empty() && runs_.back().attributes == attributes)
    runs_.back().length += s.size();
  else
    runs_.push_back({s.size(), attributes});
}

template <class F>
void VQAttributedString::editRuns(qsizetype loc, qsizetype len, F f) {
  loc = std::clamp<qsizetype>(loc, 0, string_.size());
  len = std::clamp<qsizetype>(len, 0, string_.size() - loc);
  if (len == 0) return;
  size_t first = splitAt(loc);
  size_t last = splitAt(loc + len);
  for (size_t k = first; k < last; ++k) f(runs_[k].attributes);
  // The cuts, or attributes that now match a neighbour's, can leave equal runs side by side.
  fixAttributes();
}

void VQAttributedString::setAttributes(const QVariantMap& attributes, qsizetype loc, qsizetype len) {
  editRuns(loc, len, [&](QVariantMap& a) { a = attributes; });
}

void VQAttributedString::addAttributes(const QVariantMap& attributes, qsizetype loc, qsizetype len) {
  editRuns(loc, len, [&](QVariantMap& a) {
    // Keys already present are overwritten and the others stay, whereas setAttributes() replaces
    // the whole map.
    for (auto it = attributes.begin(); it != attributes.end(); ++it) a.insert(it.key(), it.value());
  });
}

void VQAttributedString::removeAttribute(const QString& key, qsizetype loc, qsizetype len) {
  editRuns(loc, len, [&](QVariantMap& a) { a.remove(key); });
}

VQAttributedString VQAttributedString::substring(qsizetype loc, qsizetype len) const {
  loc = std::clamp<qsizetype>(loc, 0, string_.size());
  len = std::clamp<qsizetype>(len, 0, string_.size() - loc);
  VQAttributedString out;
  qsizetype i = loc;
  while (i < loc + len) {
    qsizetype runEnd = 0;
    const QVariantMap& a = attributesAtIndex(i, &runEnd);
    // Each round copies the part of one run that lies in the range. runEnd is past i here, so the
    // loop moves on.
    qsizetype e = std::min(runEnd, loc + len);
    out.append(string_.mid(i, e - i), a);
    i = e;
  }
  return out;
}

bool VQAttributedString::operator==(const VQAttributedString& o) const {
  if (string_ != o.string_) return false;
  if (runs_.size() == o.runs_.size()) {
    bool same = true;
    for (size_t k = 0; k < runs_.size() && same; ++k)
      same = runs_[k].length == o.runs_[k].length && runs_[k].attributes == o.runs_[k].attributes;
    if (same) return true;
  }
  // Different run lists can describe the same attributes, such as 2 and 3 units against 5 with one
  // map, so merged copies decide.
  VQAttributedString a = *this, b = o;
  a.fixAttributes();
  b.fixAttributes();
  if (a.runs_.size() != b.runs_.size()) return false;
  for (size_t k = 0; k < a.runs_.size(); ++k)
    if (a.runs_[k].length != b.runs_[k].length || a.runs_[k].attributes != b.runs_[k].attributes) return false;
  return true;
}

void VQAttributedString::fixAttributes() {
  std::vector<Run> merged;
  merged.reserve(runs_.size());
  for (Run& r : runs_) {
    // Dropping an empty run also lets the runs on either side of it merge.
    if (r.length <= 0) continue;
    if (!merged.empty() && merged.back().attributes == r.attributes)
      merged.back().length += r.length;
    else
      merged.push_back(std::move(r));
  }
  runs_ = std::move(merged);
}
