#pragma once
// printf-style formatting into bytes, for the fixed texts of the compiler sources.
#include <QByteArray>
#include <cstdarg>
#include <cstdio>

#include "platform/CNumbers.h"

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline QByteArray VQFormat(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = platform::cnum::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  QByteArray out(n > 0 ? n : 0, '\0');
  if (n > 0) platform::cnum::vsnprintf(out.data(), size_t(n) + 1, format, ap);
  va_end(ap);
  return out;
}
