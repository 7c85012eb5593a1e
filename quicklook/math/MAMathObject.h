// A factor vector: the value that smart-component interpolation combines, one weight per master.
#pragma once

#include "MAMathSupport.h"

#include <vector>

class MAMathObject : public MAMathSupport {
public:
  MAMathObject() = default;
  explicit MAMathObject(std::vector<double> factors) : factors_(std::move(factors)) {}

  // count numbers, 1 at index and 0 elsewhere.
  void setActiveMaster(unsigned index, unsigned count);
  unsigned countOfFactors() const { return unsigned(factors_.size()); }
  double factorAtIndex(unsigned i) const { return factors_.at(i); }
  const std::vector<double>& factors() const { return factors_; }
  void setFactors(std::vector<double> f) { factors_ = std::move(f); }

  std::shared_ptr<MAMathSupport> copy() const override;
  // Elements read in single precision, products kept as doubles.
  std::shared_ptr<MAMathSupport> __scale__(double s) const override;
  // Element-wise in single precision, as long as the shorter operand.
  std::shared_ptr<MAMathSupport> __add__(const MAMathSupport& other) const override;
  std::shared_ptr<MAMathSupport> __sub__(const MAMathSupport& other) const override;
  std::shared_ptr<MAMathSupport> __mul__(const MAMathSupport& other) const override;
  std::shared_ptr<MAMathSupport> __div__(const MAMathSupport& other) const;
  void addItem(const MAMathSupport& other, double withFactor) override;
  std::string contentDescription() const override;
  std::string description() const;

private:
  std::vector<double> factors_;
};
