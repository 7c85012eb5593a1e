// Feeds arbitrary bytes to the document reader. Whatever it accepts must write out, read back and
// write out again to the same bytes.
#include "core/format/DocumentFormat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Error error;
  auto font = vqformat::readDocument(reinterpret_cast<const char*>(data), size, "fuzz.morvane", &error);
  if (!font) {
    if (error.localizedDescription().isEmpty()) std::abort();  // a refusal always says why
    return 0;
  }
  const QByteArray first = vqformat::writeDocumentBytes(*font);
  auto again = vqformat::readDocument(first.constData(), size_t(first.size()), "fuzz.morvane", &error);
  if (!again) std::abort();
  if (vqformat::writeDocumentBytes(*again) != first) std::abort();
  if (!again->isEqualTo(*font)) std::abort();
  return 0;
}
