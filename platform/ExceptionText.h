#pragma once
// The message of a caught exception, for logs and error texts.
#include <QString>
#include <exception>

namespace platform {

inline QString exceptionText(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
  }
  return QStringLiteral("unknown exception");
}

}  // namespace platform
