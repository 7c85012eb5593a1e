#pragma once
// The outlines a layer drew last (VQLayer::drawBezierPath), kept until they are out of date.
#include <QPainterPath>

struct VQLayerPathCache {
  QPainterPath closed;
  QPainterPath open;
};
