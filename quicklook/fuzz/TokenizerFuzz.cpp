// Every one-line reader over the input taken as one line (the buffer is exactly as long as the
// input, so a read past the line's end is caught), then the stream readers over it as a document.
#include "quicklook/reader/VQQLTokenizer.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const char* line = reinterpret_cast<const char*>(data);
  size_t pos = 0;
  ql::readQLFloat(line, size, &pos);
  pos = 0;
  ql::readQLInt(line, size, &pos);
  ql::readQLHex(line, size, nullptr);
  pos = 0;
  ql::copyQLReadKey(line, size, &pos);
  pos = 0;
  ql::copyQLReadValue(line, size, &pos, 100);
  ql::copyQLReadString(line, size);
  ql::copyQLReadText(line, size);
  ql::readQLDate(line, size);
  ql::TransformStruct t;
  ql::readQLTransformation(&t, line, size);
  ql::qlEntryValueIsInline(line, size, 0);
  if (size == 0) return 0;
  for (int which = 0; which < 4; ++which) {
    FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!f) return 0;
    ql::Stream s(f, true);
    switch (which) {
      case 0: ql::copyQLReadArray(&s); break;
      case 1: ql::copyQLReadDict(&s); break;
      case 2: ql::copyQLReadArrayEmpty(&s); break;
      default: ql::copyQLReadDictEmpty(&s); break;
    }
  }
  return 0;
}
