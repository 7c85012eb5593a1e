// The Scripts menu's header reader on any bytes: no crash, no hang, and a title never holds a line
// break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/python/ScriptMenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (auto header = morvane::python::ScriptMenu::readHeader(bytes)) {
    if (header->title.contains(QLatin1Char('\n'))) std::abort();
  }
  return 0;
}
