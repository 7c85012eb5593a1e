// Smart components: weights for the layers of a smart glyph so that their blend lands on the
// component's piece values.
#include "quicklook/model/VQQLModel.h"

namespace ql {

std::unique_ptr<VQQLLayer> VQQLLayer::pieceInterpolate(const QVariantMap&) { return nullptr; }

}  // namespace ql
