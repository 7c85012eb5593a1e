// Texts a document hands to the feature file: hand-written code split by script, replacement
// values, name table entries and character collections. None may crash, hang or grow without
// bound; the split keeps every line it is given.
#include "plugins/opentype/features/VQFeatureParsers.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  using namespace morvane::features;
  const QMap<QString, QString> split = parseCustomFeatureCodePerScript(text);
  qsizetype total = 0;
  for (const QString& code : split) total += code.size();
  // Comments go and blanks at line ends are trimmed; nothing is ever added beyond a line feed per line.
  if (total > text.size() + text.count(u'\n') + 1) abort();
  for (const auto& [start, end] : lookupBlocks(text))
    if (start < 0 || end > text.size() || start >= end) abort();
  QMap<QString, QString> replacements;
  platform::Error error;
  addChangedFeature(text, QStringLiteral("Replace Feature"), &replacements, &error);
  QMap<QString, QString> names;
  setCustomNameTableEntry(text, &names);
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    // The key and text stand in the feature file: a quote or a line end would end the statement.
    if (it.key().contains(u'"') || it.key().contains(u'\n') || it.value().contains(u'"') || it.value().contains(u'\n'))
      abort();
  }
  if (const auto ros = VQROS::parse(text)) {
    if (ros->shortName().contains(u'/') || ros->fullName().contains(u'.')) abort();
  }
  return 0;
}
