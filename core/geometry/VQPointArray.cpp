#include "VQPointArray.h"

#include "VQException.h"

#include <cstdio>
#include "platform/CNumbers.h"

VQPointArray::VQPointArray() : data_(std::make_shared<VQPointData>()) { data_->reserve(40); }

VQPointArray VQPointArray::initWithCapacity(std::size_t n) {
  auto data = std::make_shared<VQPointData>();
  data->reserve(n);
  return VQPointArray(std::move(data));
}

VQPointArray::VQPointArray(std::shared_ptr<VQPointData> data)
    : data_(data ? std::move(data) : std::make_shared<VQPointData>()) {}

VQPointArray VQPointArray::copy() const { return VQPointArray(std::make_shared<VQPointData>(*data_)); }

VQPoint VQPointArray::pointAtIndex(std::size_t i) const {
  if (i >= count()) throw VQException::format("Index Error", "Index (%ld) out if bounds (%ld)", long(i), long(count()));
  return (*data_)[i];
}

void VQPointArray::setPoint(VQPoint p, std::size_t atIndex) {
  if (atIndex >= count())
    throw VQException::format("Index Error", "Index (%ld) out if bounds (%ld)", long(atIndex), long(count()));
  (*data_)[atIndex] = p;
}

// Past the end is refused as a range error rather than written out of bounds.
void VQPointArray::insertPoint(VQPoint p, std::size_t atIndex) {
  if (atIndex > count())
    throw VQException::format("NSRangeException", "Index (%ld) out of bounds (%ld)", long(atIndex), long(count()));
  data_->insert(data_->begin() + std::ptrdiff_t(atIndex), p);
}

void VQPointArray::removePointAtIndex(std::size_t i) {
  if (i >= count())
    throw VQException::format("NSRangeException", "Index (%ld) out of bounds (%ld)", long(i), long(count()));
  data_->erase(data_->begin() + std::ptrdiff_t(i));
}

void VQPointArray::addPointsFromArray(const VQPointArray& other) {
  // Copy first: other may share this array's buffer.
  const VQPointData points = *other.data_;
  data_->insert(data_->end(), points.begin(), points.end());
}

VQPointArray VQPointArray::copySubarrayWithRange(std::size_t location, std::size_t length) const {
  if (location > count() || length > count() - location)
    throw VQException::format("Range Error", "Range (%ld) out if bounds (%ld)", long(location + length),
                              long(count()));
  auto data = std::make_shared<VQPointData>(data_->begin() + std::ptrdiff_t(location),
                                            data_->begin() + std::ptrdiff_t(location + length));
  return VQPointArray(std::move(data));
}

VQPoint VQPointArray::firstPoint() const { return data_->empty() ? VQPoint{VQNotFoundDouble, 0} : data_->front(); }

VQPoint VQPointArray::lastPoint() const { return data_->empty() ? VQPoint{VQNotFoundDouble, 0} : data_->back(); }

std::string VQPointArray::description() const {
  char buf[128];
  platform::cnum::snprintf(buf, sizeof buf, "<%s %p>(\n", "VQPointArray", static_cast<const void*>(this));
  std::string out = buf;
  for (const VQPoint& p : *data_) {
    platform::cnum::snprintf(buf, sizeof buf, "{%g, %g},\n", p.x, p.y);
    out += buf;
  }
  return out + ")";
}
