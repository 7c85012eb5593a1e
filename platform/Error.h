#pragma once
// Error records: a failed operation returns false (or null) and fills one of these when the
// caller passed a non-null pointer. Carries what presentation and recovery need.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace platform {

class Error;

// Asked to recover from an error when the user picks one of its recovery options.
class ErrorRecoveryAttempter {
 public:
  virtual ~ErrorRecoveryAttempter();
  // Returns true when recovery succeeded (the operation may be retried).
  virtual bool attemptRecoveryFromError(const Error& error, int optionIndex) = 0;
};

// Well-known user-info keys.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kLocalizedRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* kLocalizedRecoveryOptionsKey = "NSLocalizedRecoveryOptions";
inline constexpr const char* kFilePathErrorKey = "NSFilePath";
inline constexpr const char* kURLErrorKey = "NSURL";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

// Domains used across the system.
inline constexpr const char* kMorvaneDomain = "VQMorvaneDomain";
inline constexpr const char* kMorvaneErrorDomain = "MorvaneErrorDomain";
inline constexpr const char* kMorvaneWarningDomain = "MorvaneWarning";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

class Error {
 public:
  Error() = default;
  Error(QString domain, qint64 code, QVariantMap userInfo = {});
  static Error withDescription(QString domain, qint64 code, const QString& description,
                               const QString& recoverySuggestion = {});

  bool isNull() const { return domain_.isEmpty() && code_ == 0 && userInfo_.isEmpty(); }
  const QString& domain() const { return domain_; }
  qint64 code() const { return code_; }
  const QVariantMap& userInfo() const { return userInfo_; }
  QVariantMap& userInfo() { return userInfo_; }

  QString localizedDescription() const;
  void setLocalizedDescription(const QString& s);
  QString localizedRecoverySuggestion() const;
  void setLocalizedRecoverySuggestion(const QString& s);
  QString localizedFailureReason() const;
  QStringList localizedRecoveryOptions() const;
  void setLocalizedRecoveryOptions(const QStringList& options);
  QString filePath() const;  // kFilePathErrorKey, or the local path of kURLErrorKey

  const std::shared_ptr<ErrorRecoveryAttempter>& recoveryAttempter() const { return attempter_; }
  void setRecoveryAttempter(std::shared_ptr<ErrorRecoveryAttempter> a) { attempter_ = std::move(a); }

  // One-line form for logs: "<description> (<domain> <code>)".
  QString toString() const;

 private:
  QString domain_;
  qint64 code_ = 0;
  QVariantMap userInfo_;
  std::shared_ptr<ErrorRecoveryAttempter> attempter_;
};

// Fills *out when out is non-null; returns false so callers can `return setError(...)`.
bool setError(Error* out, Error e);
bool setError(Error* out, const QString& domain, qint64 code, const QString& description,
              const QString& recoverySuggestion = {});

}  // namespace platform
