// Reads outside bytes as an SVG file: it must end, within its limits, with paths or an error, and
// paths it gives have only finite coordinates within the reader's range.
#include "core/fontview/VQSVGtoPath.h"
#include "core/model/VQModel.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<VQPath>> paths;
  platform::Error error;
  if (!VQSVGtoPath::pathsFromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &paths, &error))
    return 0;
  for (const auto& p : paths)
    for (const auto& n : p->nodes()) {
      const QPointF q = n->position();
      if (!(std::fabs(q.x()) <= VQSVGtoPath::kMaxCoordinate) || !(std::fabs(q.y()) <= VQSVGtoPath::kMaxCoordinate))
        abort();
    }
  return 0;
}
