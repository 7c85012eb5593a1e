#pragma once
// The preview reader raises only where reading cannot go on (a damaged property list, a capacity
// violation); the import catches it once and logs its name and reason.
#include <QString>
#include <stdexcept>

namespace ql {

class VQQLException : public std::runtime_error {
 public:
  VQQLException(QString name, QString reason)
      : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()),
        name_(std::move(name)), reason_(std::move(reason)) {}
  const QString& name() const { return name_; }
  const QString& reason() const { return reason_; }

 private:
  QString name_;
  QString reason_;
};

}  // namespace ql
