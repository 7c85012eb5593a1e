#pragma once
// Numbers read and written in the C locale, whatever the user's. Documents, outline dumps,
// compiler sources and settings always carry "." as the decimal mark, but the C library's number
// readers (strtod, sscanf) and its printf family follow LC_NUMERIC, which the application takes
// from the user's locale at start: under a comma-decimal locale "100.50" would read as 100.
// Header-only and C library only, so that every layer (the geometry library included) can use it.
// Qt's own QString::toDouble, QString::number, QString::asprintf and QByteArray::number are
// locale-independent already; QLocale's are not and have no place in stored text.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace platform::cnum {

// The C locale, made once for the process.
inline locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Makes the C library format and read numbers in the C locale on this thread while it lives.
class Scope {
 public:
  Scope() : previous_(uselocale(cLocale())) {}
  ~Scope() { uselocale(previous_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  locale_t previous_;
};

inline double strtod(const char* text, char** end) { return strtod_l(text, end, cLocale()); }
inline float strtof(const char* text, char** end) { return strtof_l(text, end, cLocale()); }
inline double atof(const char* text) { return strtod_l(text, nullptr, cLocale()); }

inline int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Scope c;
  return std::vsnprintf(buffer, size, format, args);
}

__attribute__((format(printf, 3, 4))) inline int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

__attribute__((format(scanf, 2, 3))) inline int sscanf(const char* text, const char* format, ...) {
  Scope c;
  va_list args;
  va_start(args, format);
  const int n = std::vsscanf(text, format, args);
  va_end(args);
  return n;
}

}  // namespace platform::cnum
