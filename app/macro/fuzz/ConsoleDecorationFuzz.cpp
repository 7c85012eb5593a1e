// Python output reaches the console as it comes: tracebacks, paths with any characters, text
// that merely looks like a traceback. Decorating it must keep every marked range inside the text
// it answers, and must change nothing but the linked paths.
#include <cstdint>

#include "app/macro/VQConsoleDecoration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const bool readable = data[0] & 1;
  const auto out = morvane::macro::decorateConsoleText(text, data[0] & 2, [readable](const QString& path) {
    return readable && !path.isEmpty();
  });
  for (const auto& r : out.ranges)
    if (r.start < 0 || r.length <= 0 || r.start + r.length > out.text.size()) __builtin_trap();
  if (!readable && out.text.size() > text.size()) {
    // Only "<string>" may grow (to "<macro>"): anything else is shortened or left alone.
    if (!text.contains(QStringLiteral("<string>"))) __builtin_trap();
  }
  (void)morvane::macro::cleanupErrorMessage(text);
  return 0;
}
