// Feeds arbitrary bytes to the PFM reader: a header it accepts, and the kerning pairs read at its
// table's offset or at any other, stay within the file.
#include <cstdlib>

#include "plugins/opentype/import/VQType1Metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray pfm(reinterpret_cast<const char*>(data), qsizetype(size));
  type1::PfmHeader header;
  QString problem;
  if (!type1::readPfmHeader(pfm, &header, &problem)) {
    if (problem.isEmpty()) std::abort();
    return 0;
  }
  const QList<type1::PfmKernPair> pairs = type1::readPfmKernPairs(pfm, header.dfPairKernTable);
  if (!pairs.isEmpty() && qint64(header.dfPairKernTable) + 2 + 4 * qint64(pairs.size()) > pfm.size()) std::abort();
  // Any offset at all, as a damaged header may give.
  const uint32_t other = size >= 4 ? uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3] : 0;
  const QList<type1::PfmKernPair> more = type1::readPfmKernPairs(pfm, other);
  if (!more.isEmpty() && qint64(other) + 2 + 4 * qint64(more.size()) > pfm.size()) std::abort();
  return 0;
}
