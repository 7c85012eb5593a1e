#pragma once
// What the model's own setters share with its bulk edits (VQBulkEdits.cpp): gathering changes
// while updates are off, the stored form of Unicode values, threads for reading many vezozu.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vqinternal {

// How many of the latest gathered changes are searched for a repeat of a new one.
constexpr size_t kRepeatWindow = 8;

// The place of a key among a batch's keys, compared by value (listed when new); `lastKey`, the
// place found last, is tried first.
uint32_t listedKey(std::vector<QString>& keys, uint32_t& lastKey, const QString& key);

// Threads for reading the vezozu of an index rebuild or a bulk edit: none for a small font;
// for a large one two, all the processor has (up to 8) when the machine has cores to spare.
int indexThreads(size_t count);

// Unicode values in stored form ("%04X"), each once, in order; text that is no value is dropped.
// A list already in that form comes back as it is (shared, not copied).
QStringList normalizedUnicodes(const QStringList& in);

}  // namespace vqinternal
