#pragma once
// The edit text of one canvas: an attributed string whose changes are announced under "text", so
// that the canvas lays the text out again.
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "app/editview/VQAttributedString.h"

class VQTextStorage {
 public:
  using Observer = std::function<void(bool willChange)>;

  VQTextStorage() = default;
  static std::unique_ptr<VQTextStorage> textStorage() { return std::make_unique<VQTextStorage>(); }

  VQAttributedString& text() { return text_; }
  const VQAttributedString& text() const { return text_; }
  // Replaces the whole text, telling the observers.
  void setText(const VQAttributedString& t);

  // Announcements around direct changes of `text` (will: true, did: false).
  void willChangeText() { announce(true); }
  void didChangeText() { announce(false); }
  int addObserver(Observer o);
  void removeObserver(int token);

  // A plain string takes the attributes of its neighbours; an attributed one keeps its own; an
  // empty variant (any other object) changes nothing. Observers are told in every case.
  using Replacement = std::variant<std::monostate, QString, VQAttributedString>;
  void replaceCharactersInRange(VQRange range, const Replacement& replacement);
  quint64 replaceOccurrencesOfString(const QString& target, const QString& replacement);

  VQRange rangeOfComposedCharacterSequencesForRange(VQRange range) const;
  VQRange rangeOfComposedCharacterSequenceAtIndex(quint64 index) const;

 private:
  void announce(bool will);
  VQAttributedString text_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextToken_ = 1;
};
