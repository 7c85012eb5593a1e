#include "platform/BraceMatcher.h"

namespace platform {

namespace {
constexpr char16_t kOpen[] = u"([{";
constexpr char16_t kClose[] = u")]}";
}  // namespace

bool isMatchableBrace(QChar c) {
  for (int i = 0; i < 3; ++i)
    if (c == kOpen[i] || c == kClose[i]) return true;
  return false;
}

std::optional<qsizetype> matchingBrace(const QString& text, qsizetype index, qsizetype limit) {
  if (index < 0 || index >= text.size()) return std::nullopt;
  const QChar c = text[index];
  for (int k = 0; k < 3; ++k) {
    const bool opens = c == kOpen[k];
    if (!opens && c != kClose[k]) continue;
    const QChar same = c, other = opens ? kClose[k] : kOpen[k];
    const qsizetype step = opens ? 1 : -1;
    qsizetype depth = 0;
    for (qsizetype i = index, seen = 0; i >= 0 && i < text.size() && seen <= limit; i += step, ++seen) {
      if (text[i] == same) ++depth;
      else if (text[i] == other && --depth == 0) return i;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform
