// Corner and cap components drawn into exported outlines: the same points as the preview's
// drawing of the same document, hints gone, other paths untouched, and the overlap filter's union
// taking the component's shape in.
#include "core/filters/MorvaneFilterRemoveOverlap.h"
#include "core/filters/VQCornerComponents.h"
#include "core/format/DocumentFormat.h"
#include "core/model/VQModel.h"
#include "platform/CNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string nodesText(const std::vector<std::string>& nodes) {
  std::string s;
  for (size_t i = 0; i < nodes.size(); ++i) s += "\"" + nodes[i] + "\"" + (i + 1 < nodes.size() ? ",\n" : "\n");
  return s;
}

std::string pathText(bool closed, const std::vector<std::string>& nodes) {
  return "{\nclosed = " + std::string(closed ? "1" : "0") + ";\nnodes = (\n" + nodesText(nodes) + ");\n}";
}

std::string glyphText(const std::string& name, const std::vector<std::string>& paths, const std::string& anchors,
                      const std::string& hints) {
  std::string s = "{\nglyphname = " + name + ";\nlayers = (\n{\n";
  if (!anchors.empty()) s += "anchors = (\n" + anchors + "\n);\n";
  if (!hints.empty()) s += "hints = (\n" + hints + "\n);\n";
  s += "layerId = M1;\npaths = (\n";
  for (size_t i = 0; i < paths.size(); ++i) s += paths[i] + (i + 1 < paths.size() ? ",\n" : "\n");
  return s + ");\nwidth = 600;\n}\n);\n}";
}

std::string anchorText(const char* name, int x, int y) {
  return "{\nname = " + std::string(name) + ";\nposition = \"{" + std::to_string(x) + ", " + std::to_string(y) + "}\";\n}";
}

std::unique_ptr<VQFont> fontOf(const std::vector<std::string>& glyphs) {
  std::string doc = "{\nfamilyName = Corners;\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n";
  for (size_t i = 0; i < glyphs.size(); ++i) doc += glyphs[i] + (i + 1 < glyphs.size() ? ",\n" : "\n");
  doc += ");\nunitsPerEm = 1000;\n}\n";
  platform::Error error;
  auto font = vqformat::readDocument(doc.data(), doc.size(), "corners.morvane", &error);
  EXPECT_TRUE(font) << error.localizedDescription().toStdString();
  return font;
}

std::string outline(const VQLayer& layer) {
  std::string s;
  char buf[64];
  for (const auto& p : layer.paths()) {
    s += p->closed() ? "closed:" : "open:";
    for (const auto& n : p->nodes()) {
      platform::cnum::snprintf(buf, sizeof buf, " %.2f,%.2f%s", n->position().x(), n->position().y(),
                    n->type() == OFFCURVE ? "o" : n->type() == CURVE ? "c" : "");
      s += buf;
    }
    s += "|";
  }
  return s;
}

double area(const VQPath& p) {
  double a = 0;
  const auto& n = p.nodes();
  for (size_t i = 0; i < n.size(); ++i) {
    QPointF u = n[i]->position(), v = n[(i + 1) % n.size()]->position();
    a += u.x() * v.y() - v.x() * u.y();
  }
  return a / 2;
}

const std::string kCorner = glyphText("_corner.x", {pathText(false, {"-50 0 LINE", "-10 -10 LINE", "0 50 LINE"})},
                                      anchorText("origin", 0, 0) + ",\n" + anchorText("left", -50, 0) + ",\n" +
                                          anchorText("right", 0, 50),
                                      "");
const std::string kCornerHint = "{\nname = _corner.x;\norigin = \"{0, 1}\";\ntype = Corner;\n}";
const std::string kCap = glyphText("_cap.x", {pathText(false, {"0 0 LINE", "50 -30 LINE", "100 0 LINE"})},
                                   anchorText("origin", 0, 0), "");

}  // namespace

TEST(CornerComponents, ReplaceTheCornerWithThePointsThePreviewDraws) {
  // The preview draws this document as (0, 100) (0, 0) (29.29, 0) (64.64, 21.21) (29.29, 70.71).
  auto font = fontOf({glyphText("a",
                                {pathText(true, {"0 0 LINE", "100 0 LINE", "0 100 LINE"}),
                                 pathText(true, {"200 0 LINE", "300 0 LINE", "300 100 LINE"})},
                                "", kCornerHint),
                      kCorner});
  ASSERT_TRUE(font);
  VQLayer* l = font->glyphForName("a")->layerForKey("M1");
  vq::filters::applyCornerComponents(l);
  EXPECT_EQ(outline(*l), "closed: 0.00,0.00 29.29,0.00 64.64,21.21 29.29,70.71 0.00,100.00|"
                         "closed: 200.00,0.00 300.00,0.00 300.00,100.00|");
  EXPECT_TRUE(l->hints().empty());
}

TEST(CornerComponents, CapSpansItsTwoNodes) {
  auto font = fontOf({glyphText("stroke", {pathText(true, {"0 0 LINE", "500 0 LINE", "500 100 LINE", "0 100 LINE"})}, "",
                                "{\nname = _cap.x;\norigin = \"{0, 1}\";\ntype = Cap;\n}"),
                      kCap});
  ASSERT_TRUE(font);
  VQLayer* l = font->glyphForName("stroke")->layerForKey("M1");
  vq::filters::applyCornerComponents(l);
  EXPECT_EQ(outline(*l), "closed: 0.00,0.00 500.00,0.00 530.00,50.00 500.00,100.00 0.00,100.00|");
}

TEST(CornerComponents, AMissingComponentLeavesTheOutlineAsItWas) {
  auto font = fontOf({glyphText("a", {pathText(true, {"0 0 LINE", "100 0 LINE", "0 100 LINE"})}, "", kCornerHint)});
  ASSERT_TRUE(font);
  VQLayer* l = font->glyphForName("a")->layerForKey("M1");
  const std::string before = outline(*l);
  vq::filters::applyCornerComponents(l);
  EXPECT_EQ(outline(*l), before);
  EXPECT_TRUE(l->hints().empty());
}

TEST(CornerComponents, TheOverlapFilterUnitesTheDrawnCorner) {
  // A square with a corner cut off by a straight chamfer of 50 units, overlapped by a second square.
  const std::string chamfer =
      glyphText("_corner.cut", {pathText(false, {"-50 0 LINE", "0 50 LINE"})},
                anchorText("origin", 0, 0) + ",\n" + anchorText("left", -50, 0) + ",\n" + anchorText("right", 0, 50), "");
  auto font = fontOf({glyphText("a",
                                {pathText(true, {"0 0 LINE", "400 0 LINE", "400 400 LINE", "0 400 LINE"}),
                                 pathText(true, {"-100 -100 LINE", "100 -100 LINE", "100 100 LINE", "-100 100 LINE"})},
                                "", "{\nname = _corner.cut;\norigin = \"{0, 1}\";\ntype = Corner;\noptions = 2;\n}"),
                      chamfer});
  ASSERT_TRUE(font);
  VQLayer* l = font->glyphForName("a")->layerForKey("M1");
  MorvaneFilterRemoveOverlap filter;
  platform::Error error;
  ASSERT_TRUE(filter.runFilterWithLayer(l, QVariantMap{{"GridSize", 1.0}}, &error));
  ASSERT_EQ(l->countOfPaths(), 1u);
  EXPECT_TRUE(l->hints().empty());
  // 400² less the chamfer's triangle, plus the part of the small square outside the big one.
  EXPECT_NEAR(std::fabs(area(*l->pathAtIndex(0))), 400.0 * 400 - 50.0 * 50 / 2 + 200.0 * 200 - 100.0 * 100, 1);
}
