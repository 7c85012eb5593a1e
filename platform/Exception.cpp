/*
 * Builds the platform's exception and converts other C++ exceptions to it, so a handler finds a
 * name and a reason whatever was thrown.
 */
#include "platform/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace platform {

Exception::Exception(QString name, QString reason, QVariantMap userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {
  // Built once from the members, as the parameters are already moved from; what() can then return
  // a lasting pointer without allocating.
  what_ = (name_ + QStringLiteral(": ") + reason_).toStdString();
}

Exception::~Exception() = default;

Exception Exception::fromCurrent() {
  try {
    // Rethrows to sort by type; outside a catch block this ends the program.
    throw;
  } catch (const Exception& e) {
    return e;
  } catch (const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString type = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return Exception(type, QString::fromUtf8(e.what()));
  } catch (...) {
    return Exception(QStringLiteral("UnknownException"), QStringLiteral("An unknown exception was thrown."));
  }
}

}  // namespace platform
