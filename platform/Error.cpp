/*
 * An error value made of a domain, a code and a map that holds all else, such as description,
 * suggestion and path. The accessors read the map on each call, so a missing entry gives an empty
 * result or a fallback. The setError functions hand an error to a caller's pointer.
 */
#include "platform/Error.h"

#include <QUrl>

namespace platform {

ErrorRecoveryAttempter::~ErrorRecoveryAttempter() = default;

Error::Error(QString domain, qint64 code, QVariantMap userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

Error Error::withDescription(QString domain, qint64 code, const QString& description,
                             const QString& recoverySuggestion) {
  // Empty texts are not stored, so localizedDescription() falls back to its general sentence.
  Error e(std::move(domain), code);
  if (!description.isEmpty()) e.setLocalizedDescription(description);
  if (!recoverySuggestion.isEmpty()) e.setLocalizedRecoverySuggestion(recoverySuggestion);
  return e;
}

QString Error::localizedDescription() const {
  const QString d = userInfo_.value(kLocalizedDescriptionKey).toString();
  if (!d.isEmpty()) return d;
  // Domain "D" and code 4 give "(D error 4.)" at the end.
  return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(domain_).arg(code_);
}

void Error::setLocalizedDescription(const QString& s) { userInfo_[kLocalizedDescriptionKey] = s; }

QString Error::localizedRecoverySuggestion() const {
  return userInfo_.value(kLocalizedRecoverySuggestionKey).toString();
}

void Error::setLocalizedRecoverySuggestion(const QString& s) {
  userInfo_[kLocalizedRecoverySuggestionKey] = s;
}

QString Error::localizedFailureReason() const {
  return userInfo_.value(kLocalizedFailureReasonKey).toString();
}

QStringList Error::localizedRecoveryOptions() const {
  return userInfo_.value(kLocalizedRecoveryOptionsKey).toStringList();
}

void Error::setLocalizedRecoveryOptions(const QStringList& options) {
  userInfo_[kLocalizedRecoveryOptionsKey] = options;
}

// The path entry wins over the URL entry. A file URL is turned into a local path; another address
// comes back as its full text, and with neither entry the result is empty.
QString Error::filePath() const {
  const QString p = userInfo_.value(kFilePathErrorKey).toString();
  if (!p.isEmpty()) return p;
  const QVariant u = userInfo_.value(kURLErrorKey);
  if (u.canConvert<QUrl>()) {
    const QUrl url = u.toUrl();
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return u.toString();
}

QString Error::toString() const {
  return QStringLiteral("%1 (%2 %3)").arg(localizedDescription(), domain_).arg(code_);
}

// Returns false whatever happens, so a failing bool function can end with "return setError(...)".
// With a null pointer the error is dropped.
bool setError(Error* out, Error e) {
  if (out) *out = std::move(e);
  return false;
}

bool setError(Error* out, const QString& domain, qint64 code, const QString& description,
              const QString& recoverySuggestion) {
  return setError(out, Error::withDescription(domain, code, description, recoverySuggestion));
}

}  // namespace platform
