#pragma once
// The platform's exception: a name, a reason and user information. Thrown only where the design
// raises (plug-in calls, capacity violations, the preview reader); caught by the dispatch guards.
#include <QString>
#include <QVariantMap>
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  Exception(QString name, QString reason, QVariantMap userInfo = {});
  ~Exception() override;

  const QString& name() const { return name_; }
  const QString& reason() const { return reason_; }
  const QVariantMap& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // Wraps whatever was caught (inside a catch block) as an Exception: a platform exception as
  // itself, a standard exception by its type and message, anything else as "UnknownException".
  static Exception fromCurrent();

 private:
  QString name_;
  QString reason_;
  QVariantMap userInfo_;
  std::string what_;
};

}  // namespace platform
