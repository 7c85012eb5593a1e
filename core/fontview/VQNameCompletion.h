#pragma once
// Completions of a glyph name being typed, from what the glyph database can tell of the typed
// word: the database's own (nice) name for a name it knows under another spelling (an
// alternative name, "uniXXXX", "uXXXXX", a single character, or a hexadecimal value), with the
// typed suffix (".sc", "_acute"...) kept after the base. The database has no list of names to
// search by prefix, so nothing is offered for a word it does not know.
#include <QString>
#include <QStringList>
#include <memory>

class VADuvivoVeze;

namespace VQNameCompletion {

// Candidates for the word text[range.first, range.first + range.second) of the field's text; the
// whole text with the word replaced by each completion. No candidate repeats the text itself.
QStringList compleationsForName(const VADuvivoVeze& database, const QString& text, std::pair<int, int> range);

}  // namespace VQNameCompletion
