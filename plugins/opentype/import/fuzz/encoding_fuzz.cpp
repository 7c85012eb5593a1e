// Feeds arbitrary bytes to the readers of a Type 1 font's clear text and encoding vector: every
// entry they give is a code of one byte and a glyph name of sane length.
#include <cstdlib>

#include "plugins/opentype/import/VQType1Metrics.h"

namespace {

void check(const QByteArray& text) {
  const auto encoding = type1::readEncoding(text);
  if (!encoding) return;
  for (auto it = encoding->cbegin(); it != encoding->cend(); ++it) {
    if (it.key() < 0 || it.key() > 255) std::abort();
    if (it.value().isEmpty() || it.value().size() > type1::kMaxGlyphNameLength) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  QString problem;
  const QByteArray text = type1::clearText(file, &problem);
  if (text.size() > file.size()) std::abort();
  if (!problem.isEmpty() && !text.isEmpty()) std::abort();
  check(text);
  check(file);
  return 0;
}
