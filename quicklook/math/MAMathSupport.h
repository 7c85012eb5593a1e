// Values that the mutator adds, subtracts and scales without knowing what they are.
#pragma once

#include <memory>
#include <string>

class MAMathSupport {
public:
  virtual ~MAMathSupport();
  virtual std::shared_ptr<MAMathSupport> copy() const = 0;
  virtual std::shared_ptr<MAMathSupport> __scale__(double factor) const = 0;
  virtual std::shared_ptr<MAMathSupport> __add__(const MAMathSupport& other) const = 0;
  // In place: self += other · factor.
  virtual void addItem(const MAMathSupport& other, double withFactor) = 0;
  virtual std::shared_ptr<MAMathSupport> __sub__(const MAMathSupport& other) const = 0;
  virtual std::shared_ptr<MAMathSupport> __mul__(const MAMathSupport& other) const = 0;
  virtual std::string contentDescription() const = 0;
};

using MAMathSupportPtr = std::shared_ptr<MAMathSupport>;
