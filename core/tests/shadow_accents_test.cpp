// The marks shown greyed over a glyph while one of its anchors is selected.
#include <gtest/gtest.h>

#include "FixtureFont.h"
#include "core/plugin/VQShadowAccents.h"

namespace {

const QString kLight = QStringLiteral("5D1C7E2A-0001-4C4B-9E54-LIGHT000000");

// A mark with an attaching anchor of that name on the light master.
void addMark(VQFont& font, const char* name, const char* anchor, QPointF at) {
  auto g = std::make_unique<VQGlyph>(QString::fromLatin1(name));
  auto l = std::make_unique<VQLayer>();
  l->setLayerId(kLight);
  l->addAnchor(std::make_unique<VQAnchor>(QString::fromLatin1(anchor), at));
  g->setLayer(std::move(l), kLight);
  font.addGlyph(std::move(g));
}

TEST(ShadowAccents, MarksThatFitTheSelectedAnchorSitOnIt) {
  std::unique_ptr<VQFont> font = makeSampleFont();
  addMark(*font, "acutecomb", "_top", {100, 500});
  addMark(*font, "dotbelowcomb", "_bottom", {50, 0});
  addMark(*font, "gravecomb", "_top", {80, 520});
  VQLayer* h = font->glyphForName("H")->existingLayerForKey(kLight);
  ASSERT_TRUE(h);
  const VQAnchor* top = h->anchorForName("top");
  ASSERT_TRUE(top);

  // Nothing selected, or a node first: no marks.
  EXPECT_TRUE(shadowAccentsForLayer(h).empty());
  h->setSelection({VQElement(h->pathAtIndex(0)->nodeAtIndex(0)), VQElement(const_cast<VQAnchor*>(top))});
  EXPECT_TRUE(shadowAccentsForLayer(h).empty());

  h->setSelection({VQElement(const_cast<VQAnchor*>(top))});
  const QList<VQShadowAccent> marks = shadowAccentsForLayer(h);
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].mark->parent()->name(), "acutecomb");
  EXPECT_EQ(marks[1].mark->parent()->name(), "gravecomb");
  // Each offset puts the mark's anchor on the selected one.
  EXPECT_EQ(QPointF(100, 500) + marks[0].offset, top->position());
  EXPECT_EQ(QPointF(80, 520) + marks[1].offset, top->position());
  // Another master's layer of the base finds none: the marks have only the light one.
  VQLayer* bold = font->glyphForName("H")->existingLayerForKey("5D1C7E2A-0002-4C4B-9E54-BOLD00000000");
  bold->setSelection({VQElement(const_cast<VQAnchor*>(bold->anchorForName("top")))});
  EXPECT_TRUE(shadowAccentsForLayer(bold).empty());
}

}  // namespace
