/*
 * Builds a font in memory, so that tests need no font file. makeFont lists the glyphs, and
 * addGlyph gives each one a layer per master with a plain four-cornered path that depends on the
 * width alone. The masters are those a new VQFont already holds; one added later gets no layers
 * from here.
 */
#include "app/editview/tests/EditViewFixtureFont.h"

namespace edittest {

VQGlyph* addGlyph(VQFont* font, const QString& name, const QString& unicode, double width, const QString& category,
                  const QString& script) {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->unicodes_ = QStringList{unicode};
  g->storeCategory_ = true, g->category_ = category;
  g->storeScript_ = true, g->script_ = script;
  VQGlyph* raw = font->addGlyph(std::move(g));
  for (const auto& m : font->fontMasters()) {
    auto l = std::make_unique<VQLayer>();
    l->layerId_ = m->id();
    l->width_ = width;
    auto p = std::make_unique<VQPath>();
    // The sides are inset by 50 units: width 500 gives x from 50 to 450. At width 0, as for
    // fatha-ar, the corners swap to 50 and -50, so the mark still has a path 100 units wide.
    for (QPointF pt : {QPointF(50, 0), QPointF(width - 50, 0), QPointF(width - 50, 700), QPointF(50, 700)})
      p->appendNodeRaw(std::make_unique<VQNode>(pt, LINE));
    l->paths_.push_back(std::move(p));
    l->adoptChildren();
    raw->setLayer(std::move(l), m->id());
  }
  return raw;
}

std::shared_ptr<VQFont> makeFont() {
  auto font = std::make_shared<VQFont>();
  font->setFamilyName(QStringLiteral("Fixture"));
  VQFont* f = font.get();
  addGlyph(f, ".notdef", "", 500, "Separator");
  addGlyph(f, "space", "0020", 250, "Separator");
  addGlyph(f, "A", "0041");
  addGlyph(f, "V", "0056");
  addGlyph(f, "a", "0061");
  addGlyph(f, "b", "0062");
  addGlyph(f, "slash", "002F", 300, "Punctuation");
  addGlyph(f, "backslash", "005C", 300, "Punctuation");
  addGlyph(f, "eacute", "00E9");
  addGlyph(f, "ydieresis", "00FF");
  addGlyph(f, "a.sc", "");
  addGlyph(f, "one", "0031", 500, "Number");
  // Arabic: beh joins on both sides, alef only on the right; a mark; the tatweel.
  for (const char* n : {"beh-ar", "beh-ar.init", "beh-ar.medi", "beh-ar.fina"})
    addGlyph(f, n, QString::fromLatin1(n) == "beh-ar" ? "0628" : "", 400, "Letter", "arabic");
  addGlyph(f, "alef-ar", "0627", 200, "Letter", "arabic");
  addGlyph(f, "alef-ar.fina", "", 200, "Letter", "arabic");
  addGlyph(f, "fatha-ar", "064E", 0, "Mark", "arabic");
  addGlyph(f, "tatweel-ar", "0640", 300, "Letter", "arabic");
  addGlyph(f, "han", "4E00", 1000, "Letter", "han");
  addGlyph(f, "han.vert", "", 1000, "Letter", "han");
  addGlyph(f, "emoji", "1F600", 1000, "Symbol");
  return font;
}

}  // namespace edittest
