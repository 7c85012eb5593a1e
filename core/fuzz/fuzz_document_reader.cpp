// Feeds arbitrary bytes to the document reader. Whatever it accepts must write out, read back (to
// the same model, with nothing to mend) and write out again to the same bytes. Reading the glyph list on several threads must give the same
// font, or the same error, as reading it on one.
#include "core/format/DocumentFormat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vqformat::ReadOptions one;
  one.threads = 1;
  platform::Error error;
  auto font = vqformat::readDocument(reinterpret_cast<const char*>(data), size, "fuzz.morvane", &error, one);

  vqformat::ReadOptions shared;
  shared.threads = 3;
  shared.minParallelBytes = 0;
  shared.chunkBytes = 1;
  platform::Error sharedError;
  auto sharedFont = vqformat::readDocument(reinterpret_cast<const char*>(data), size, "fuzz.morvane", &sharedError, shared);
  if (bool(font) != bool(sharedFont)) std::abort();
  if (!font) {
    if (error.localizedDescription().isEmpty()) std::abort();  // a refusal always says why
    if (sharedError.localizedDescription() != error.localizedDescription()) std::abort();
    return 0;
  }
  if (!sharedFont->isEqualTo(*font)) std::abort();
  // What was read is written so that it reads back the same, with nothing left to mend.
  const QByteArray first = vqformat::writeDocumentBytes(*font);
  QStringList warnings;
  vqformat::ReadOptions mended;
  mended.warnings = &warnings;
  auto again = vqformat::readDocument(first.constData(), size_t(first.size()), "fuzz.morvane", &error, mended);
  if (!again || !warnings.isEmpty()) std::abort();
  if (vqformat::writeDocumentBytes(*again) != first) std::abort();
  if (!again->isEqualTo(*font)) std::abort();
  return 0;
}
