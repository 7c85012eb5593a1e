#include "MALocationIndex.h"

#include "core/geometry/VQException.h"

#include <cmath>
#include <cstdio>
#include "platform/CNumbers.h"

namespace {
[[noreturn]] void notImplemented(int line, const char* name) {
  throw VQException::format("VQNotImplemented", "%i %s", line, name);
}
}  // namespace

MALocationIndex::MALocationIndex() { list_.fill(kUnset); }

MALocationIndex::MALocationIndex(MAMathSupportPtr mathObject) : MALocationIndex() {
  mathObject_ = std::move(mathObject);
}

MALocationIndex::MALocationIndex(const double* locations, unsigned count, MAMathSupportPtr mathObject)
    : MALocationIndex(std::move(mathObject)) {
  if (count > kMaxCount)
    throw VQException::format("Count is to big", "Count (%ld) is above the max count of %d", long(count),
                              int(kMaxCount));
  for (unsigned i = 0; i < count; ++i) list_[i] = locations[i];
  count_ = count;
}

double MALocationIndex::posAtIndex(unsigned index) const { return index < kMaxCount ? list_[index] : kUnset; }

void MALocationIndex::setPos(double value, unsigned atIndex) {
  if (atIndex >= kMaxCount)
    throw VQException::format("Index to big", "Indes (%ld) is above the max count of %d", long(atIndex),
                              int(kMaxCount));
  list_[atIndex] = value;
  if (count_ < atIndex + 1) count_ = atIndex + 1;
}

// The count never reaches past the coordinates a location has.
void MALocationIndex::setCount(unsigned count) { count_ = count < kMaxCount ? count : kMaxCount; }

bool MALocationIndex::isOrigin() const {
  for (unsigned i = 0; i < count_; ++i)
    if (!(std::fabs(list_[i]) < 1e-15)) return false;
  return true;
}

long MALocationIndex::isOnAxis() const {
  long axis = kNotFound;
  for (unsigned i = 0; i < count_; ++i) {
    if (std::fabs(list_[i]) > 1e-15) {
      if (axis != kNotFound) return -1;
      axis = long(i);
    }
  }
  return axis;
}

std::shared_ptr<MALocationIndex> MALocationIndex::subtract(const MALocationIndex& other) const {
  auto out = std::make_shared<MALocationIndex>(mathObject_ ? mathObject_->copy() : nullptr);
  // An unset coordinate on either side stays unset rather than turning into a huge difference.
  for (unsigned i = 0; i < count_; ++i)
    out->list_[i] = (list_[i] == kUnset || other.list_[i] == kUnset) ? kUnset : list_[i] - other.list_[i];
  out->count_ = count_;
  return out;
}

// A copy is a new point with the same value: neither the label nor the mutator's factor.
std::shared_ptr<MAMathSupport> MALocationIndex::copy() const {
  auto out = std::make_shared<MALocationIndex>(mathObject_ ? mathObject_->copy() : nullptr);
  for (unsigned i = 0; i < count_; ++i) out->list_[i] = list_[i];
  out->count_ = count_;
  out->id_ = id_;
  return out;
}

std::vector<unsigned> MALocationIndex::getActiveAxes() const {
  std::vector<unsigned> axes;
  for (unsigned i = 0; i < count_; ++i)
    if (std::fabs(list_[i]) >= 0.01) axes.push_back(i);
  return axes;
}

std::string MALocationIndex::getType() const {
  if (isOrigin()) return "origin";
  long axis = isOnAxis();
  if (axis >= 0 && axis != kNotFound) return "on-axis, " + std::to_string(axis);
  std::string list;
  for (unsigned a : getActiveAxes()) list += (list.empty() ? "" : " ") + std::to_string(a);
  return "off-axis, " + list;
}

std::vector<unsigned> MALocationIndex::commonAxis(const MALocationIndex& other) const {
  std::vector<unsigned> out;
  for (unsigned i = 0; i < count_; ++i) {
    double a = list_[i], b = other.list_[i];
    if (a == kUnset || b == kUnset) continue;
    if (std::fabs(a) >= 1e-15 || std::fabs(b) >= 1e-15) out.push_back(i);
  }
  return out;
}

double MALocationIndex::distance(const MALocationIndex* other) const {
  if (!other) return 0;
  double sum = 0;
  for (unsigned i = 0; i < count_; ++i) {
    double a = list_[i], b = other->list_[i];
    if (a == 0 || b == 0) continue;
    sum += (a - b) * (a - b);
  }
  return std::sqrt(sum);
}

bool MALocationIndex::isEqualToLocation(const MAMathSupport* other) const {
  const auto* loc = dynamic_cast<const MALocationIndex*>(other);
  return loc && distance(loc) < 1e-15;
}

std::string MALocationIndex::description() const {
  char buf[96];
  platform::cnum::snprintf(buf, sizeof buf, "MALocationIndex <%p>{%g} pos:(", static_cast<const void*>(this), factor_);
  return buf + contentDescription() + "), math:(" + (mathObject_ ? mathObject_->contentDescription() : "") + ")";
}

std::shared_ptr<MAMathSupport> MALocationIndex::__sub__(const MAMathSupport& other) const {
  const auto* loc = dynamic_cast<const MALocationIndex*>(&other);
  if (!loc) throw VQException("NSInvalidArgumentException", "a location subtracts only a location");
  return subtract(*loc);
}

std::shared_ptr<MAMathSupport> MALocationIndex::__scale__(double) const { notImplemented(__LINE__, "__scale__"); }
std::shared_ptr<MAMathSupport> MALocationIndex::__add__(const MAMathSupport&) const {
  notImplemented(__LINE__, "__add__");
}
void MALocationIndex::addItem(const MAMathSupport&, double) { notImplemented(__LINE__, "addItem:withFactor:"); }
std::shared_ptr<MAMathSupport> MALocationIndex::__mul__(const MAMathSupport&) const {
  notImplemented(__LINE__, "__mul__");
}

std::string MALocationIndex::contentDescription() const {
  if (count_ == 0) return "/";
  std::string out;
  char buf[400];
  for (unsigned i = 0; i < count_; ++i) {
    platform::cnum::snprintf(buf, sizeof buf, "%.2f", list_[i]);
    if (i) out += ", ";
    out += buf;
  }
  return out;
}
