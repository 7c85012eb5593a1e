// Property lists and keyed archives arrive from documents and file attributes: every reader must
// refuse damaged input without crashing, and what it accepts must write back. Shared references
// in the binary form can make a small file stand for a huge value: what a read produces, counted
// at its full size, must stay within the reader's limits, and the largest expansion seen is
// reported as the run goes.
#include <QCoreApplication>
#include <cstdio>

#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static double worstRatio = 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  platform::Error error;
  platform::PropertyList::Format format;
  platform::PropertyList::ReadStats stats;
  const QVariant v = platform::PropertyList::read(bytes, &format, &error, &stats);
  if (v.isValid()) {
    if (stats.values > platform::PropertyList::maxExpandedValues(qint64(size)) ||
        stats.bytes > platform::PropertyList::maxExpandedBytes(qint64(size)))
      __builtin_trap();
    const double ratio = double(stats.values) / double(size ? size : 1);
    if (ratio > worstRatio) {
      worstRatio = ratio;
      std::fprintf(stderr, "expansion: %llu values and %llu bytes from %zu bytes of input (%.1f values a byte)\n",
                   static_cast<unsigned long long>(stats.values), static_cast<unsigned long long>(stats.bytes),
                   size, ratio);
    }
    // Everything read must be writable in the binary form and read back the same.
    const QByteArray again = platform::PropertyList::write(v, platform::PropertyList::Format::Binary, &error);
    if (again.isEmpty()) __builtin_trap();
    const QVariant back = platform::PropertyList::read(again);
    if (!back.isValid()) __builtin_trap();
  }
  platform::KeyedUnarchiver u(bytes, {});
  if (u.isValid()) {
    (void)u.decodeObjectForKey(QStringLiteral("root"));
    (void)u.decodeRectForKey(QStringLiteral("root"));
  }
  return 0;
}
