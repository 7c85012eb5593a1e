// A growable array of points over a shared buffer.
#pragma once

#include "VQGeometryTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using VQPointData = std::vector<VQPoint>;

class VQPointArray {
public:
  VQPointArray();  // room for 40 points
  static VQPointArray initWithCapacity(std::size_t n);
  // Adopts the buffer itself: the caller and the array then share it.
  explicit VQPointArray(std::shared_ptr<VQPointData> data);
  // An independent copy of the points (copyWithZone:).
  VQPointArray copy() const;

  std::size_t count() const { return data_->size(); }
  VQPoint pointAtIndex(std::size_t i) const;            // "Index Error" when i >= count
  void setPoint(VQPoint p, std::size_t atIndex);        // "Index Error" when atIndex >= count
  void addPoint(VQPoint p) { data_->push_back(p); }
  void insertPoint(VQPoint p, std::size_t atIndex);     // atIndex == count appends
  void removePointAtIndex(std::size_t i);
  void addPointsFromArray(const VQPointArray& other);
  // Valid until the array next changes.
  const VQPoint* points() const { return data_->data(); }
  VQPoint* points() { return data_->data(); }
  VQPointArray copySubarrayWithRange(std::size_t location, std::size_t length) const;  // "Range Error"
  VQPoint firstPoint() const;  // (VQNotFoundDouble, 0) when empty
  VQPoint lastPoint() const;
  void removeAllPoints() { data_->clear(); }
  std::string description() const;
  const std::shared_ptr<VQPointData>& data() const { return data_; }

private:
  std::shared_ptr<VQPointData> data_;
};
