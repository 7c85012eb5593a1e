// A design-space location addressed by axis index (up to 25 axes), carrying a value.
#pragma once

#include "MAMathSupport.h"
#include "core/geometry/VQGeometryTypes.h"

#include <array>
#include <vector>
#include <string>

class MALocationIndex : public MAMathSupport {
public:
  static constexpr unsigned kMaxCount = 25;
  // A coordinate never set holds this.
  static constexpr double kUnset = VQNotFoundDouble;

  MALocationIndex();  // count 0, all unset, no value, factor 0
  explicit MALocationIndex(MAMathSupportPtr mathObject);
  // "Count is to big" when count > 25.
  MALocationIndex(const double* locations, unsigned count, MAMathSupportPtr mathObject);

  double posAtIndex(unsigned index) const;  // unset for index >= 25
  void setPos(double value, unsigned atIndex);  // "Index to big" when atIndex >= 25
  unsigned count() const { return count_; }
  void setCount(unsigned count);
  bool isOrigin() const;
  // The one axis off zero; VQNotFound when none; -1 when two or more.
  long isOnAxis() const;
  static constexpr long kNotFound = 0x7fffffffffffffffL;

  // Axes whose position is at least 0.01 in size, in increasing order.
  std::vector<unsigned> getActiveAxes() const;
  // "origin", "on-axis, N" or "off-axis, N M ...".
  std::string getType() const;
  // Axes where both have a position and at least one of them is off zero.
  std::vector<unsigned> commonAxis(const MALocationIndex& other) const;
  // Over the axes where neither position is exactly 0; 0 for no other location.
  double distance(const MALocationIndex* other) const;
  bool isEqualToLocation(const MAMathSupport* other) const;
  std::string description() const;

  // A new location: receiver minus other on each axis below the receiver's count, with a copy of
  // the receiver's value.
  std::shared_ptr<MALocationIndex> subtract(const MALocationIndex& other) const;

  const MAMathSupportPtr& mathObject() const { return mathObject_; }
  void setMathObject(MAMathSupportPtr m) { mathObject_ = std::move(m); }
  double factor() const { return factor_; }
  void setFactor(double f) { factor_ = f; }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& id() const { return id_; }
  void setId(std::string i) { id_ = std::move(i); }

  // MAMathSupport: a location supports subtraction only; the rest raise "VQNotImplemented".
  std::shared_ptr<MAMathSupport> copy() const override;
  std::shared_ptr<MAMathSupport> __scale__(double) const override;
  std::shared_ptr<MAMathSupport> __add__(const MAMathSupport&) const override;
  void addItem(const MAMathSupport&, double) override;
  std::shared_ptr<MAMathSupport> __sub__(const MAMathSupport& other) const override;
  std::shared_ptr<MAMathSupport> __mul__(const MAMathSupport&) const override;
  std::string contentDescription() const override;

private:
  unsigned count_ = 0;
  std::array<double, kMaxCount> list_;
  std::string name_;
  MAMathSupportPtr mathObject_;
  double factor_ = 0;
  std::string id_;
};

using MALocationIndexPtr = std::shared_ptr<MALocationIndex>;
