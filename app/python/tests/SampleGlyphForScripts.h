#pragma once
// Sample.morvane read, with its first glyph whose first layer has paths, that layer's node
// positions before a script runs, and the scripting bridge pointed at that font and layer: what
// the tests of scripts that move nodes start from.
#include "app/python/MorvaneBridge.h"
#include "core/model/VQModel.h"

#include <QPointF>
#include <memory>
#include <vector>

struct SampleGlyphForScripts {
  std::unique_ptr<VQFont> font;
  VQGlyph* glyph = nullptr;
  VQLayer* layer = nullptr;
  std::vector<QPointF> before;

  // False when the sample cannot be read or has no such glyph. The bridge keeps pointing at this
  // object: it stays where it is while a test runs.
  bool load() {
    font = VQFont::initWithURL(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane");
    if (!font) return false;
    for (const auto& g : font->vezozu())
      if (!g->layerList().empty() && !g->layerList().front()->paths().empty()) {
        glyph = g.get();
        break;
      }
    if (!glyph) return false;
    layer = glyph->layerList().front().get();
    for (const auto& p : layer->paths())
      for (const auto& n : p->nodes()) before.push_back(n->position());
    morvane::python::setBridgeHooks({[this] { return font.get(); }, [this] { return std::vector<VQLayer*>{layer}; }});
    return true;
  }
};
