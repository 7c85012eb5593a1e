#include "platform/FileUtils.h"

namespace platform::FileUtils {
bool writeFileAtomically(const QString&, const QByteArray&, Error* error) {
  return setError(error, kPOSIXErrorDomain, 38, "Not implemented yet");
}
QString extendedAttributeName(const QString& name) {
  return name.startsWith(QLatin1String("user.")) ? name : QStringLiteral("user.") + name;
}
bool getExtendedAttribute(const QString&, const QString&, QByteArray*, Error* error) {
  return setError(error, kPOSIXErrorDomain, 38, "Not implemented yet");
}
bool setExtendedAttribute(const QString&, const QString&, const QByteArray&, Error* error) {
  return setError(error, kPOSIXErrorDomain, 38, "Not implemented yet");
}
bool removeExtendedAttribute(const QString&, const QString&, Error* error) {
  return setError(error, kPOSIXErrorDomain, 38, "Not implemented yet");
}
QString makeUniqueTemporaryFolder(const QString&, const QString&, Error* error) {
  setError(error, kPOSIXErrorDomain, 38, "Not implemented yet");
  return {};
}
}  // namespace platform::FileUtils
