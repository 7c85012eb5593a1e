#include "MAMathObject.h"

#include "core/geometry/VQException.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include "platform/CNumbers.h"

MAMathSupport::~MAMathSupport() = default;

namespace {

const MAMathObject& asVector(const MAMathSupport& other) {
  const auto* v = dynamic_cast<const MAMathObject*>(&other);
  if (!v) throw VQException("NSInvalidArgumentException", "a factor vector combines only with factor vectors");
  return *v;
}

template <typename Op>
std::shared_ptr<MAMathSupport> elementwise(const MAMathObject& a, const MAMathSupport& other, Op op) {
  const MAMathObject& b = asVector(other);
  const std::size_t n = std::min(a.factors().size(), b.factors().size());
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = double(op(float(a.factors()[i]), float(b.factors()[i])));
  return std::make_shared<MAMathObject>(std::move(out));
}

}  // namespace

void MAMathObject::setActiveMaster(unsigned index, unsigned count) {
  factors_.assign(count, 0.0);
  if (index < count) factors_[index] = 1.0;
}

std::shared_ptr<MAMathSupport> MAMathObject::copy() const { return std::make_shared<MAMathObject>(factors_); }

std::shared_ptr<MAMathSupport> MAMathObject::__scale__(double s) const {
  std::vector<double> out(factors_.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = double(float(factors_[i])) * s;
  return std::make_shared<MAMathObject>(std::move(out));
}

std::shared_ptr<MAMathSupport> MAMathObject::__add__(const MAMathSupport& other) const {
  return elementwise(*this, other, [](float a, float b) -> float { return a + b; });
}

std::shared_ptr<MAMathSupport> MAMathObject::__sub__(const MAMathSupport& other) const {
  return elementwise(*this, other, [](float a, float b) -> float { return a - b; });
}

std::shared_ptr<MAMathSupport> MAMathObject::__mul__(const MAMathSupport& other) const {
  return elementwise(*this, other, [](float a, float b) -> float { return a * b; });
}

std::shared_ptr<MAMathSupport> MAMathObject::__div__(const MAMathSupport& other) const {
  return elementwise(*this, other, [](float a, float b) -> float { return a / b; });
}

// Products and sums in double: the weights it builds are read back as doubles.
void MAMathObject::addItem(const MAMathSupport& other, double withFactor) {
  const MAMathObject& b = asVector(other);
  const std::size_t n = std::min(factors_.size(), b.factors_.size());
  for (std::size_t i = 0; i < n; ++i) factors_[i] += withFactor * b.factors_[i];
}

std::string MAMathObject::contentDescription() const {
  // Each number in its shortest form that reads back the same.
  std::string out;
  char buf[64];
  for (std::size_t i = 0; i < factors_.size(); ++i) {
    const auto end = std::to_chars(buf, buf + sizeof buf, factors_[i]).ptr;
    if (i) out += ", ";
    out.append(buf, end);
  }
  return out;
}

std::string MAMathObject::description() const {
  char buf[96];
  platform::cnum::snprintf(buf, sizeof buf, "<%s %p> ", "MAMathObject", static_cast<const void*>(this));
  return buf + contentDescription();
}
