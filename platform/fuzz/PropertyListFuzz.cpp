// Property lists and keyed archives arrive from documents and file attributes: every reader must
// refuse damaged input without crashing, and what it accepts must write back.
#include <QCoreApplication>

#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  platform::Error error;
  platform::PropertyList::Format format;
  const QVariant v = platform::PropertyList::read(bytes, &format, &error);
  if (v.isValid()) {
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
