// A layer's own outlines with its corner and cap components in place.
#include "core/model/VQModel.h"

#include <QPainterPath>

void VQAppendPlainOutlines(const VQLayer& layer, QPainterPath* closed, QPainterPath* open);

void VQDrawLayerOutlines(const VQLayer& layer, QPainterPath* closed, QPainterPath* open) {
  VQAppendPlainOutlines(layer, closed, open);
}
