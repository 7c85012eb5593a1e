// A design-space location keyed by axis name. A coordinate is a number, or a pair for a split value.
#pragma once

#include "MAMathSupport.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using MALocationValue = std::variant<double, std::pair<double, double>>;
using MALocationDict = std::map<std::string, MALocationValue>;

class MALocation : public MAMathSupport {
public:
  MALocation() = default;
  MALocation(const MALocationDict& locationDict, MAMathSupportPtr mathObject);
  explicit MALocation(MAMathSupportPtr mathObject);

  std::optional<MALocationValue> objectForKeyedSubscript(const std::string& axis) const;
  void setObject(const MALocationValue& value, const std::string& forKeyedSubscript);
  std::vector<std::string> allKeys() const;
  MALocationDict asDict() const { return dict_; }

  bool isOrigin() const;
  // The one axis off zero (a name), NO when two or more are (false), nothing when none is.
  std::variant<std::monostate, std::string, bool> isOnAxis() const;
  std::vector<std::string> getActiveAxes() const;
  std::vector<std::string> commonKeys(const MALocation& other) const;
  bool isAmbivalent(const std::optional<std::string>& axis = std::nullopt) const;
  std::pair<std::shared_ptr<MALocation>, std::shared_ptr<MALocation>> split() const;
  std::shared_ptr<MALocation> spliceX() const;
  std::shared_ptr<MALocation> spliceY() const;
  double distance(const MALocation* other) const;
  bool isEqualToLocation(const MAMathSupport* other) const;

  std::string asString(bool strict = false) const;
  std::string asTuple() const;
  std::string getType() const;
  std::string description() const;

  std::shared_ptr<MAMathSupport> copy() const override;
  std::shared_ptr<MAMathSupport> __sub__(const MAMathSupport& other) const override;
  std::string contentDescription() const override;
  // Not implemented for named locations: raise "VQNotImplemented".
  std::shared_ptr<MAMathSupport> __scale__(double) const override;
  std::shared_ptr<MAMathSupport> __add__(const MAMathSupport&) const override;
  void addItem(const MAMathSupport&, double) override;
  std::shared_ptr<MAMathSupport> __mul__(const MAMathSupport&) const override;
  std::shared_ptr<MAMathSupport> __div__(const MAMathSupport&) const;
  void transform(const MAMathSupport&);
  static std::shared_ptr<MALocation> fromTuple(const std::vector<std::pair<std::string, double>>&);

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const MAMathSupportPtr& mathObject() const { return mathObject_; }
  void setMathObject(MAMathSupportPtr m) { mathObject_ = std::move(m); }
  double factor() const { return factor_; }
  void setFactor(double f) { factor_ = f; }
  const std::string& id() const { return id_; }
  void setId(std::string i) { id_ = std::move(i); }

private:
  MALocationDict dict_;
  std::string name_;
  MAMathSupportPtr mathObject_;
  double factor_ = 0;
  std::string id_;
};

// Raises "VQNotImplemented".
std::vector<std::shared_ptr<MALocation>> sortLocations(const std::vector<std::shared_ptr<MALocation>>& locations);
