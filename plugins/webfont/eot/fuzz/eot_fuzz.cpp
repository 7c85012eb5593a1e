// libFuzzer over the in-memory EOT path: header, compact glyf and cvt, MicroType Express packing
// of arbitrary bytes. A malformed font must end in an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/webfont/eot/VQEOTWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  std::string why;
  makeEOT(data, size, out, &why);
  return 0;
}
