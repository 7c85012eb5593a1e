// The whole streaming reader on any bytes: the font record, every glyph's layers, their
// outlines with components and smart components, and master compatibility.
#include "quicklook/model/VQQLModel.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!f) return 0;
  ql::Stream s(f, true);
  size_t len;
  if (!ql::ql_fgetln(&s, &len)) return 0;
  std::unique_ptr<ql::VQQLFont> font = ql::VQQLFont::initWithMorvaneFile(&s, nullptr);
  if (!font) return 0;
  for (const auto& g : font->vezozu()) {
    g->width();
    for (const auto& layer : g->layers()) {
      layer->bezierPath();
      layer->compareString();
      double axes[20];
      size_t count = 20;
      layer->specialLayerInfoAxes(axes, &count);
      for (const auto& c : layer->components()) c->_hasAnyPaths();
    }
    g->mastersCompatible();
    g->bezierPath();
  }
  return 0;
}
