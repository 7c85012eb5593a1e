// The TrueType assembler on arbitrary text: it fails cleanly or gives bytecode whose disassembly
// assembles to the same bytes. Arbitrary bytecode disassembles without harm as well.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fonttools/tables/instructions/TTProgram.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fonttools::TTProgram::disassemble(data, size);
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  std::vector<uint8_t> first;
  platform::Error error;
  if (!fonttools::TTProgram::assemble(text, first, &error)) return 0;
  std::vector<uint8_t> second;
  if (!fonttools::TTProgram::assemble(fonttools::TTProgram::disassemble(first.data(), first.size()), second, &error) ||
      second != first)
    std::abort();
  return 0;
}
