// Reads outside bytes as an SVG file: it must end, within its limits, with paths or an error.
#include "core/fontview/VQSVGtoPath.h"
#include "core/model/VQModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<VQPath>> paths;
  platform::Error error;
  VQSVGtoPath::pathsFromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &paths, &error);
  return 0;
}
