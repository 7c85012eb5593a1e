#include "fonttools/sfnt/Errors.h"

namespace fonttools {

bool fail(platform::Error* error, int code, const QString& description) {
  return platform::setError(error, QString::fromLatin1(kFontToolsErrorDomain), code, description);
}

bool failTable(platform::Error* error, const std::string& tag, const QString& what, int code) {
  return fail(error, code,
              QStringLiteral("Table '%1': %2").arg(QString::fromLatin1(tag.data(), int(tag.size())), what));
}

}  // namespace fonttools
