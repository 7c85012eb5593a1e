#include "MALocation.h"

#include "core/geometry/VQException.h"
#include "core/geometry/VQNumberFormat.h"

#include <cmath>
#include <cstdio>
#include "platform/CNumbers.h"

namespace {

[[noreturn]] void notImplemented(int line, const char* name) {
  throw VQException::format("VQNotImplemented", "%i %s", line, name);
}

bool isPair(const MALocationValue& v) { return std::holds_alternative<std::pair<double, double>>(v); }

// The magnitude that decides whether an axis is off zero; a pair is off zero when either half is.
double magnitude(const MALocationValue& v) {
  if (isPair(v)) {
    const auto& p = std::get<std::pair<double, double>>(v);
    return std::max(std::fabs(p.first), std::fabs(p.second));
  }
  return std::fabs(std::get<double>(v));
}

double firstOf(const MALocationValue& v) { return isPair(v) ? std::get<std::pair<double, double>>(v).first : std::get<double>(v); }
double secondOf(const MALocationValue& v) {
  return isPair(v) ? std::get<std::pair<double, double>>(v).second : std::get<double>(v);
}

std::string valueText(const MALocationValue& v) {
  if (isPair(v)) {
    const auto& p = std::get<std::pair<double, double>>(v);
    char buf[128];
    platform::cnum::snprintf(buf, sizeof buf, "(%.3f,%.3f)", p.first, p.second);
    return buf;
  }
  return VQFloatToStringWithPrecision(3, std::get<double>(v));
}

}  // namespace

MALocation::MALocation(const MALocationDict& locationDict, MAMathSupportPtr mathObject)
    : dict_(locationDict), mathObject_(std::move(mathObject)) {}

MALocation::MALocation(MAMathSupportPtr mathObject) : mathObject_(std::move(mathObject)) {}

std::optional<MALocationValue> MALocation::objectForKeyedSubscript(const std::string& axis) const {
  auto it = dict_.find(axis);
  if (it == dict_.end()) return std::nullopt;
  return it->second;
}

void MALocation::setObject(const MALocationValue& value, const std::string& axis) { dict_[axis] = value; }

std::vector<std::string> MALocation::allKeys() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : dict_) keys.push_back(k);
  return keys;
}

bool MALocation::isOrigin() const {
  for (const auto& [k, v] : dict_)
    if (!(magnitude(v) < 1e-15)) return false;
  return true;
}

std::variant<std::monostate, std::string, bool> MALocation::isOnAxis() const {
  std::optional<std::string> axis;
  for (const auto& [k, v] : dict_) {
    if (std::fabs(float(magnitude(v))) > 1e-15f) {
      if (axis) return false;
      axis = k;
    }
  }
  if (axis) return *axis;
  return std::monostate{};
}

std::vector<std::string> MALocation::getActiveAxes() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : dict_)
    if (std::trunc(firstOf(v)) != 0 || std::trunc(secondOf(v)) != 0) out.push_back(k);
  return out;  // the dictionary keeps its keys in ascending order
}

std::vector<std::string> MALocation::commonKeys(const MALocation& other) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : dict_) {
    auto it = other.dict_.find(k);
    if (it == other.dict_.end()) continue;
    if (magnitude(v) < 1e-15 && magnitude(it->second) < 1e-15) continue;
    out.push_back(k);
  }
  return out;
}

bool MALocation::isAmbivalent(const std::optional<std::string>& axis) const {
  if (axis) {
    auto it = dict_.find(*axis);
    return it != dict_.end() && isPair(it->second);
  }
  for (const auto& [k, v] : dict_)
    if (isPair(v)) return true;
  return false;
}

std::pair<std::shared_ptr<MALocation>, std::shared_ptr<MALocation>> MALocation::split() const {
  return {spliceX(), spliceY()};
}

std::shared_ptr<MALocation> MALocation::spliceX() const {
  auto out = std::make_shared<MALocation>();
  for (const auto& [k, v] : dict_) out->dict_[k] = firstOf(v);
  return out;
}

std::shared_ptr<MALocation> MALocation::spliceY() const {
  auto out = std::make_shared<MALocation>();
  for (const auto& [k, v] : dict_) out->dict_[k] = secondOf(v);
  return out;
}

double MALocation::distance(const MALocation* other) const {
  if (!other) return 0;
  double sum = 0;
  for (const auto& [k, v] : dict_) {
    auto it = other->dict_.find(k);
    if (it == other->dict_.end()) continue;
    const double d = double(float(firstOf(v))) - double(float(firstOf(it->second)));
    sum += d * d;
  }
  return std::sqrt(sum);
}

bool MALocation::isEqualToLocation(const MAMathSupport* other) const {
  const auto* l = dynamic_cast<const MALocation*>(other);
  return l && distance(l) < 1e-15;
}

std::string MALocation::asString(bool) const {
  if (dict_.empty()) return "origin";
  std::string out;
  for (const auto& [k, v] : dict_) {
    if (!out.empty()) out += ", ";
    out += valueText(v);
  }
  return out;
}

std::string MALocation::asTuple() const {
  std::string out;
  for (const auto& [k, v] : dict_) out += "(" + k + ", " + valueText(v) + ")";
  return out;
}

std::string MALocation::getType() const { return dict_.empty() ? "origin" : asTuple(); }

std::string MALocation::description() const {
  char head[128];
  platform::cnum::snprintf(head, sizeof head, "%s <%p>{%g} ((", "MALocation", static_cast<const void*>(this), factor_);
  return head + asString() + "), (" + (mathObject_ ? mathObject_->contentDescription() : std::string("None")) + "))";
}

std::string MALocation::contentDescription() const { return asString(); }

std::shared_ptr<MAMathSupport> MALocation::copy() const {
  auto out = std::make_shared<MALocation>(dict_, mathObject_ ? mathObject_->copy() : nullptr);
  out->id_ = id_;
  return out;
}

std::shared_ptr<MAMathSupport> MALocation::__sub__(const MAMathSupport& other) const {
  const auto* o = dynamic_cast<const MALocation*>(&other);
  if (!o) throw VQException("NSInvalidArgumentException", "a location subtracts only a location");
  auto out = std::make_shared<MALocation>(mathObject_ ? mathObject_->copy() : nullptr);
  for (const auto& [k, v] : o->dict_) out->dict_[k] = -double(float(firstOf(v)));
  for (const auto& [k, v] : dict_) {
    auto it = o->dict_.find(k);
    if (it == o->dict_.end()) continue;
    out->dict_[k] = double(float(firstOf(v))) - double(float(firstOf(it->second)));
  }
  return out;
}

std::shared_ptr<MAMathSupport> MALocation::__scale__(double) const { notImplemented(__LINE__, "__scale__"); }
std::shared_ptr<MAMathSupport> MALocation::__add__(const MAMathSupport&) const { notImplemented(__LINE__, "__add__"); }
void MALocation::addItem(const MAMathSupport&, double) { notImplemented(__LINE__, "addItem:withFactor:"); }
std::shared_ptr<MAMathSupport> MALocation::__mul__(const MAMathSupport&) const { notImplemented(__LINE__, "__mul__"); }
std::shared_ptr<MAMathSupport> MALocation::__div__(const MAMathSupport&) const { notImplemented(__LINE__, "__div__"); }
void MALocation::transform(const MAMathSupport&) { notImplemented(__LINE__, "transform:"); }
std::shared_ptr<MALocation> MALocation::fromTuple(const std::vector<std::pair<std::string, double>>&) {
  notImplemented(__LINE__, "fromTuple:");
}

std::vector<std::shared_ptr<MALocation>> sortLocations(const std::vector<std::shared_ptr<MALocation>>&) {
  notImplemented(__LINE__, "sortLocations");
}
