// Feeds arbitrary bytes to the AFM reader: it accepts or refuses with a reason, and no word it
// hands on is longer than an AFM word may be.
#include <cmath>
#include <cstdlib>

#include "core/format/AFMReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  afm::Metrics metrics;
  QString problem;
  if (!afm::read(text, &metrics, &problem)) {
    if (problem.isEmpty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const afm::KernPair& pair : metrics.kerning) {
    if (pair.left.size() > afm::kMaxWordLength || pair.right.size() > afm::kMaxWordLength) std::abort();
    if (!std::isfinite(pair.value)) std::abort();
  }
  for (double v : metrics.values)
    if (!std::isfinite(v)) std::abort();
  return 0;
}
