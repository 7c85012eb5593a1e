// A named exception with a reason, raised where a caller broke a documented limit.
#pragma once

#include <stdexcept>
#include <string>

class VQException : public std::runtime_error {
public:
  VQException(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const noexcept { return name_; }
  const std::string& reason() const noexcept { return reason_; }

  // printf-style reason, for the fixed formats the callers use.
  template <typename... Args>
  static VQException format(std::string name, const char* fmt, Args... args);

private:
  std::string name_;
  std::string reason_;
};

#include <cstdio>
#include "platform/CNumbers.h"

template <typename... Args>
VQException VQException::format(std::string name, const char* fmt, Args... args) {
  char buf[512];
  platform::cnum::snprintf(buf, sizeof buf, fmt, args...);
  return VQException(std::move(name), buf);
}
