#pragma once
// Small fonts for the filter tests: a few vezozu with names, Unicode values, notes, groups,
// components and four masters whose layers differ, so that a "layerN" key tells them apart.
#include "core/model/VQModel.h"

#include <QStringList>
#include <memory>

inline std::unique_ptr<VQPath> fixtureRect(double x0, double y0, double x1, double y1) {
  auto p = std::make_unique<VQPath>();
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
    p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), LINE));
  p->setClosedRaw(true);
  return p;
}

struct FixtureGlyph {
  const char* name;
  QStringList unicodes;
  const char* category;
  const char* subCategory;
  const char* note;
};

// Four masters "m0".."m3". Every glyph has a rectangle on each master; on master 3 only "B"
// carries a component and only "a" has the colour label 4.
inline std::unique_ptr<VQFont> makeFilterFont() {
  auto font = std::make_unique<VQFont>(false);
  for (int i = 0; i < 4; ++i) {
    auto m = std::make_unique<VQFontMaster>();
    m->setId(QStringLiteral("m%1").arg(i));
    font->addFontMaster(std::move(m));
  }
  const FixtureGlyph glyphs[] = {
      {"A", {"0041"}, "Letter", "Uppercase", "first letter"},
      {"B", {"0042"}, "Letter", "Uppercase", ""},
      {"a", {"0061"}, "Letter", "Lowercase", "Note with A.SC inside"},
      {"a.sc", {}, "Letter", "Smallcaps", ""},
      {"adieresis", {"00E4"}, "Letter", "Lowercase", ""},
      {"Aacute", {"00C1", "E000"}, "Letter", "Uppercase", "Caf\u00e9"},
      {"one", {"0031"}, "Number", "Decimal Digit", ""},
      {"quotedbl", {"0022"}, "Punctuation", "Quote", "say \"hi\""},
      {"uni1F600", {"1F600"}, "Symbol", "", ""},
      {"ab_cd.liga", {}, "Letter", "Ligature", ""},
  };
  for (const FixtureGlyph& fg : glyphs) {
    auto g = std::make_unique<VQGlyph>(QString::fromUtf8(fg.name));
    g->unicodes_ = fg.unicodes;
    g->storeCategory_ = true, g->category_ = QString::fromUtf8(fg.category);
    g->storeSubCategory_ = true, g->subCategory_ = QString::fromUtf8(fg.subCategory);
    g->note_ = QString::fromUtf8(fg.note);
    VQGlyph* glyph = font->addGlyph(std::move(g));
    for (int i = 0; i < 4; ++i) {
      auto l = std::make_unique<VQLayer>();
      l->setLayerId(QStringLiteral("m%1").arg(i));
      l->width_ = 500 + 10 * i;
      l->paths_.push_back(fixtureRect(50, 0, 450, 700));
      if (i == 3 && glyph->name() == QLatin1String("B"))
        l->components_.push_back(std::make_unique<VQComponent>(QStringLiteral("A")));
      if (i == 3 && glyph->name() == QLatin1String("a")) l->colorIndex_ = 4;
      l->adoptChildren();
      glyph->appendLayerRaw(std::move(l));
    }
  }
  font->glyphForName("B")->leftKerningGroup_ = QStringLiteral("B");
  font->glyphForName("A")->colorIndex_ = 0;
  font->resetCache();
  return font;
}
