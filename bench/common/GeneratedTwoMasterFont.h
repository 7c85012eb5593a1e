#pragma once
// The generated document of the benchmarks that time a whole font: N vezozu ("uni4E00" on) on two
// masters, about 12 nodes per layer (a rectangle and a closed curve), a component in every third
// glyph and two anchors in every other.
#include <QString>
#include <initializer_list>
#include <memory>
#include <tuple>

#include "core/model/VQModel.h"

namespace bench {

inline std::unique_ptr<VQPath> path(std::initializer_list<std::tuple<double, double, uint8_t>> nodes) {
  auto p = std::make_unique<VQPath>();
  for (auto& [x, y, t] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), t, t == CURVE ? SMOOTH : SHARP));
  return p;
}

inline std::unique_ptr<VQFont> generateTwoMasterFont(int n, const QString& familyName) {
  auto f = std::make_unique<VQFont>(false);
  f->setFamilyName(familyName);
  const QString ids[2] = {"B1C0D2E3-0000-4000-8000-000000000001", "B1C0D2E3-0000-4000-8000-000000000002"};
  for (const QString& id : ids) {
    auto m = std::make_unique<VQFontMaster>();
    m->setId(id);
    f->addFontMaster(std::move(m));
  }
  for (int i = 0; i < n; ++i) {
    auto g = std::make_unique<VQGlyph>(QString::asprintf("uni%04X", 0x4E00 + i));
    g->unicodes_ = {QString::asprintf("%04X", 0x4E00 + i)};
    g->storeCategory_ = true, g->category_ = "Letter";
    g->storeScript_ = true, g->script_ = "han";
    for (int m = 0; m < 2; ++m) {
      auto l = std::make_unique<VQLayer>();
      l->layerId_ = ids[m];
      l->width_ = 1000;
      const double d = m * 20 + (i % 17) + 0.5;
      l->paths_.push_back(path({{100 + d, 100, LINE}, {900 - d, 100, LINE}, {900 - d, 180.5, LINE}, {100 + d, 180.5, LINE}}));
      l->paths_.push_back(path({{500, 50, CURVE}, {600.25, 50, OFFCURVE}, {650, 150, OFFCURVE}, {650, 300 + d, CURVE},
                                {650, 450, OFFCURVE}, {560, 520.5, OFFCURVE}, {500, 520.5, CURVE}, {380, 520.5, OFFCURVE}}));
      if (i % 3 == 0) l->components_.push_back(std::make_unique<VQComponent>("uni4E00", VQTransform{1, 0, 0, 1, 10, -20}));
      if (i % 2 == 0) {
        l->anchors_.push_back(std::make_unique<VQAnchor>("bottom", QPointF(500, -120)));
        l->anchors_.push_back(std::make_unique<VQAnchor>("top", QPointF(500, 880)));
      }
      g->appendLayerRaw(std::move(l));
    }
    f->appendGlyphRaw(std::move(g));
  }
  f->postProcess();
  return f;
}

}  // namespace bench
