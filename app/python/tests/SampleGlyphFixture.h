#pragma once
// The fixture of the tests in which a script moves nodes: tests/fixtures/Sample.morvane, its first
// glyph with outlines in its first layer, that layer's node positions before the script, and the
// bridge's hooks answering that font and that layer as the selection.
#include <QPointF>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "app/python/MorvaneBridge.h"
#include "core/model/VQModel.h"

struct SampleGlyphFixture {
  std::unique_ptr<VQFont> font;
  VQGlyph* glyph = nullptr;  // null when the document cannot be read or has no outlines
  VQLayer* layer = nullptr;
  std::vector<QPointF> before;

  SampleGlyphFixture() {
    font = VQFont::initWithURL(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane");
    if (!font) return;
    for (const auto& g : font->vezozu())
      if (!g->layerList().empty() && !g->layerList().front()->paths().empty()) {
        glyph = g.get();
        break;
      }
    if (!glyph) return;
    layer = glyph->layerList().front().get();
    before = positions();
    morvane::python::setBridgeHooks({[this] { return font.get(); }, [this] { return std::vector<VQLayer*>{layer}; }});
  }
  std::vector<QPointF> positions() const {
    std::vector<QPointF> out;
    for (const auto& p : layer->paths())
      for (const auto& n : p->nodes()) out.push_back(n->position());
    return out;
  }
};
