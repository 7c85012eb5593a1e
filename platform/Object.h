#pragma once
// Base of every class that is created or looked up by name (plug-in principal classes, filters
// found by name, archived classes). Protocols derive from it virtually so that conformance is a
// dynamic_cast across library boundaries.
#include <QString>
#include <string_view>

namespace platform {

class Object {
 public:
  virtual ~Object();
  // Answers for optional protocol methods that a class implements ("when it responds").
  virtual bool respondsToSelector(std::string_view selector) const;
  // The name the class is registered under, once created through the registry.
  const QString& className() const { return className_; }
  void setClassName(const QString& n) { className_ = n; }

 private:
  QString className_;
};

}  // namespace platform
