// One outline walk for corner and cap components: the export's corner filter, the edit view's
// drawn outline and the thumbnailer's light model draw the same documents to the same points.
#include "core/filters/VQCornerComponents.h"
#include "core/format/DocumentFormat.h"
#include "core/model/VQModel.h"
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLDocBuilder.h"
#include "quicklook/tests/QLRecordingPen.h"
#include "quicklook/tests/QLTestSupport.h"

#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace qldoc;

namespace {

struct Pt {
  double x, y;
};

// A contour as segments, each ending at an on-curve point: "L x y" or "C x1 y1 x2 y2 x y".
struct Contour {
  bool closed = false;
  Pt start{0, 0};
  std::vector<std::pair<char, std::vector<Pt>>> segments;
};

std::string num(double v) {
  char b[32];
  // Two decimals hide floating-point noise between the drawings. Without the test for small
  // values, -0.001 would print as -0.00 and differ from 0.00.
  std::snprintf(b, sizeof b, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  return b;
}
std::string pt(Pt p) { return num(p.x) + "," + num(p.y); }

// Closed contours: the closing line made explicit, lines of no length dropped, and the start moved
// to the smallest end point, so that where a drawing began does not matter.
std::string canonical(std::vector<Contour> contours) {
  std::vector<std::string> texts;
  for (Contour& c : contours) {
    if (c.segments.empty()) continue;  // a lone move (an empty QPainterPath holds one)
    std::vector<std::string> segs;
    Pt last = c.start;
    auto endOf = [](const std::pair<char, std::vector<Pt>>& s) { return s.second.back(); };
    // Points are compared as printed, so an end that prints like the start counts as closed and
    // gets no extra line.
    if (c.closed && (c.segments.empty() || pt(endOf(c.segments.back())) != pt(c.start)))
      c.segments.push_back({'L', {c.start}});
    for (const auto& s : c.segments) {
      if (s.first == 'L' && pt(s.second[0]) == pt(last)) continue;
      std::string t(1, s.first);
      for (Pt p : s.second) t += " " + pt(p);
      segs.push_back(t);
      last = endOf(s);
    }
    if (c.closed && !segs.empty()) {
      // The text after the last space is the segment's end point. The order is that of text, not
      // of numbers (100.00 comes before 20.00), which is enough as the same rule serves all
      // drawings. A triangle with ends at 100,0, then 0,100, then 0,0 is turned to begin with the
      // segment to 0,0.
      auto smallest = std::min_element(segs.begin(), segs.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.rfind(' ')) < b.substr(b.rfind(' '));
      });
      std::rotate(segs.begin(), smallest, segs.end());
    }
    // Open contours keep their start and order, since moving those would describe another stroke.
    // Direction matters for both kinds: a contour drawn the other way round does not match.
    std::string t = c.closed ? "closed" : "open " + pt(c.start);
    for (const auto& s : segs) t += " | " + s;
    texts.push_back(t);
  }
  // The drawings may list their contours in different orders; the edit view, for one, keeps closed
  // and open ones in separate paths.
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (const auto& t : texts) out += t + "\n";
  return out;
}

std::string fromNodes(const VQLayer& layer) {
  std::vector<Contour> cs;
  for (const auto& p : layer.paths()) {
    Contour c;
    c.closed = p->closed();
    const auto& n = p->nodes();
    if (n.empty()) continue;
    size_t first = 0;
    if (c.closed) {
      // The walk around a closed path starts after its last on-curve node.
      size_t last = n.size() - 1;
      while (last > 0 && n[last]->type() == OFFCURVE) --last;
      first = last;
    }
    c.start = {n[first]->position().x(), n[first]->position().y()};
    std::vector<Pt> offs;
    // A closed walk takes one step per node and so comes back to its start, which yields the last
    // segment; an open one takes one step fewer. With 4 nodes that is 4 and 3.
    const size_t steps = c.closed ? n.size() : n.size() - 1;
    for (size_t k = 1; k <= steps; ++k) {
      const VQNode* nd = n[(first + k) % n.size()].get();
      const Pt q{nd->position().x(), nd->position().y()};
      if (nd->type() == OFFCURVE) {
        offs.push_back(q);
        continue;
      }
      // Off-curves are held back until an on-curve node arrives. Exactly two make a curve; any
      // other number is dropped and a line remains.
      if (offs.size() == 2)
        c.segments.push_back({'C', {offs[0], offs[1], q}});
      else
        c.segments.push_back({'L', {q}});
      offs.clear();
    }
    cs.push_back(c);
  }
  return canonical(cs);
}

// A contour counts as closed by the path it came in, not by its elements. It is stored when the
// next move begins, and the last one after the loop.
std::string fromPainterPath(const QPainterPath& closed, const QPainterPath& open) {
  std::vector<Contour> cs;
  for (const QPainterPath* path : {&closed, &open}) {
    Contour c;
    bool any = false;
    for (int i = 0; i < path->elementCount(); ++i) {
      const QPainterPath::Element e = path->elementAt(i);
      if (e.isMoveTo()) {
        if (any) cs.push_back(c);
        c = Contour{};
        c.closed = path == &closed;
        c.start = {e.x, e.y};
        any = true;
      } else if (e.isLineTo()) {
        c.segments.push_back({'L', {{e.x, e.y}}});
      } else if (e.isCurveTo()) {
        // Qt stores a cubic as three elements in a row, two controls and the end, so the two
        // behind the first are read here and then skipped.
        const auto c2 = path->elementAt(i + 1), end = path->elementAt(i + 2);
        c.segments.push_back({'C', {{e.x, e.y}, {c2.x, c2.y}, {end.x, end.y}}});
        i += 2;
      }
    }
    if (any) cs.push_back(c);
  }
  return canonical(cs);
}

std::string fromRecording(const QLRecordingPen& pen) {
  std::vector<Contour> cs;
  Contour c;
  bool any = false;
  for (const auto& op : pen.ops) {
    if (op.kind == "moveTo") {
      if (any) cs.push_back(c);
      c = Contour{};
      c.start = {op.pts[0].x, op.pts[0].y};
      any = true;
    } else if (op.kind == "lineTo") {
      c.segments.push_back({'L', {{op.pts[0].x, op.pts[0].y}}});
    } else if (op.kind == "curveTo") {
      // The pen records the end point first and the controls after it; Contour wants the end last.
      c.segments.push_back({'C', {{op.pts[1].x, op.pts[1].y}, {op.pts[2].x, op.pts[2].y}, {op.pts[0].x, op.pts[0].y}}});
    } else if (op.kind == "closePath") {
      c.closed = true;
      cs.push_back(c);
      // Keeps the next move, or the end of the list, from storing the contour twice. A contour
      // that is never closed is stored as open.
      any = false;
    }
  }
  if (any) cs.push_back(c);
  return canonical(cs);
}

// The glyph name has to be the one cornerHint writes by default, as the hint refers to its
// component by name.
std::string cornerGlyph(const std::vector<std::string>& paths, const std::vector<std::string>& anchors) {
  return glyph("_corner.x", {layer("M1", paths, anchors)});
}

// The origin names path 0 and the given node, so hints built here stand on the glyph's first path.
// An empty scale leaves the key out of the document altogether.
std::string cornerHint(int node, int options = 0, const std::string& scale = "", const char* type = "Corner",
                       const char* name = "_corner.x") {
  return hint(std::string("name = ") + name + ";\norigin = \"{0, " + std::to_string(node) + "}\";\noptions = " +
              std::to_string(options) + ";\n" + (scale.empty() ? "" : "scale = \"" + scale + "\";\n") + "type = " +
              type + ";\n");
}

const std::string kArms = "";
std::vector<std::string> arms() { return {anchor("origin", 0, 0), anchor("left", -50, 0), anchor("right", 0, 50)}; }
// The cap measures 100 units from first to last node, the same as the stroke end in the plain cap
// case; the fit-mode case has a stroke end of 80.
std::string capGlyph() {
  return glyph("_cap.x", {layer("M1", {path(false, {"0 0 LINE", "50 -30 LINE", "100 0 LINE"})}, {anchor("origin", 0, 0)})});
}

// The document holds both the glyph with the hint and the component's glyph; the glyph field names
// the former, whose drawings are compared.
struct Case {
  const char* name;
  std::string document;
  const char* glyph;
};

// Keep the chamfer first: the redraw test takes cases()[0] and expects its triangle's box of 0 to
// 100. The wrapping cap stands on node 3, the last of four, so its stroke end runs on to node 0,
// from (500, 0) to (500, 100).
std::vector<Case> cases() {
  const std::string square = path(true, {"100 100 LINE", "100 0 LINE", "200 0 LINE", "200 100 LINE"});
  return {
      {"chamfer",
       document({glyph("a", {layer("M1", {path(true, {"0 0 LINE", "100 0 LINE", "0 100 LINE"})}, {}, {cornerHint(1)})}),
                 cornerGlyph({path(false, {"-30 0 LINE", "0 30 LINE"})}, arms())}),
       "a"},
      {"notched corner",
       document({glyph("a", {layer("M1", {path(true, {"0 0 LINE", "100 0 LINE", "0 100 LINE"})}, {}, {cornerHint(1)})}),
                 cornerGlyph({path(false, {"-50 0 LINE", "-10 -10 LINE", "0 50 LINE"})}, arms())}),
       "a"},
      {"curved corner",
       document({glyph("a", {layer("M1",
                                   {path(true, {"0 300 LINE", "0 100 OFFCURVE", "0 0 OFFCURVE", "100 0 CURVE",
                                                "300 0 LINE", "300 300 LINE"})},
                                   {}, {cornerHint(3, 7)})}),
                 cornerGlyph({path(false, {"-30 0 LINE", "-30 30 LINE", "0 30 LINE"})}, {})}),
       "a"},
      {"curved component on curves",
       document({glyph("a", {layer("M1",
                                   {path(true, {"0 300 LINE", "0 100 OFFCURVE", "0 0 OFFCURVE", "100 0 CURVE",
                                                "200 0 OFFCURVE", "300 100 OFFCURVE", "300 300 CURVE"})},
                                   {}, {cornerHint(3, 0)})}),
                 cornerGlyph({path(false, {"-40 0 LINE", "-20 0 OFFCURVE", "0 20 OFFCURVE", "0 40 CURVE"})}, arms())}),
       "a"},
      {"mirrored",
       document({glyph("a", {layer("M1", {square}, {}, {cornerHint(1, 2, "{-1, 1}")})}),
                 cornerGlyph({path(false, {"-20 0 LINE", "-5 5 LINE", "0 20 LINE"})},
                             {anchor("left", -50, 0), anchor("right", 0, 50)})}),
       "a"},
      {"extra contours",
       document({glyph("a", {layer("M1", {square}, {}, {cornerHint(1, 7)})}),
                 cornerGlyph({path(false, {"0 20 LINE", "20 0 LINE"}), path(true, {"10 10 LINE", "12 10 LINE", "12 12 LINE"})},
                             {})}),
       "a"},
      {"first node",
       document({glyph("a", {layer("M1", {path(true, {"100 0 LINE", "0 100 LINE", "0 0 LINE"})}, {}, {cornerHint(0)})}),
                 cornerGlyph({path(false, {"-50 0 LINE", "-10 -10 LINE", "0 50 LINE"})}, arms())}),
       "a"},
      {"cap",
       document({glyph("s", {layer("M1", {path(true, {"0 0 LINE", "500 0 LINE", "500 100 LINE", "0 100 LINE"})}, {},
                                   {cornerHint(1, 0, "", "Cap", "_cap.x")})}),
                 capGlyph()}),
       "s"},
      {"fit-mode cap",
       document({glyph("s", {layer("M1", {path(true, {"0 0 LINE", "500 0 LINE", "500 80 LINE", "0 80 LINE"})}, {},
                                   {cornerHint(1, 3, "", "Cap", "_cap.x")})}),
                 capGlyph()}),
       "s"},
      {"cap wrapping to the first node",
       document({glyph("s", {layer("M1", {path(true, {"500 100 LINE", "0 100 LINE", "0 0 LINE", "500 0 LINE"})}, {},
                                   {cornerHint(3, 0, "", "Cap", "_cap.x")})}),
                 capGlyph()}),
       "s"},
      {"cap on an open stroke",
       document({glyph("s", {layer("M1", {path(false, {"0 0 LINE", "500 0 LINE", "500 100 LINE", "0 100 LINE"})}, {},
                                   {cornerHint(1, 0, "", "Cap", "_cap.x")})}),
                 capGlyph()}),
       "s"},
      {"two corners and a plain path",
       document({glyph("a", {layer("M1", {square, path(true, {"300 0 LINE", "400 0 LINE", "400 100 LINE"})}, {},
                                   {cornerHint(1, 7), cornerHint(2, 7)})}),
                 cornerGlyph({path(false, {"0 20 LINE", "20 0 LINE"})}, {})}),
       "a"},
  };
}

// The thumbnailer's drawing is the yardstick for the other two. The document is read twice, once
// into each model. A failed ASSERT ends the whole test, while a failed EXPECT lets the remaining
// cases run.
TEST(CornerAgreement, ExportEditViewAndThumbnailerDrawAlike) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Thumbnailer: the light model read by the preview's own reader.
    TestDoc d = readDocumentText(c.document);
    ASSERT_TRUE(d.font);
    ql::VQQLLayer* ql = d.font->glyphForName(c.glyph)->layerForKey("M1");
    ASSERT_TRUE(ql);
    QLRecordingPen pen;
    for (auto& p : ql->paths()) p->drawInPen(pen);
    const std::string thumb = fromRecording(pen);

    // Edit view: the core layer's drawn outline.
    platform::Error error;
    auto font = vqformat::readDocument(c.document.data(), c.document.size(), "corners.morvane", &error);
    ASSERT_TRUE(font) << error.localizedDescription().toStdString();
    VQLayer* layer = font->glyphForName(c.glyph)->existingLayerForKey("M1");
    ASSERT_TRUE(layer);
    // Taken before the corner filter runs, as that changes the nodes of this same layer.
    const std::string view = fromPainterPath(layer->drawBezierPath(), layer->drawOpenBezierPath());

    // Export: the corner filter's nodes (which differ from the layer's own: a component was placed).
    const std::string plain = fromNodes(*layer);
    vq::filters::applyCornerComponents(layer);
    // A hint left behind would have its component drawn a second time, on nodes that already
    // contain it.
    EXPECT_TRUE(std::none_of(layer->hints().begin(), layer->hints().end(), [](const auto& h) {
      return h->type() == VQHint::Corner || h->type() == VQHint::Cap;
    }));
    const std::string exported = fromNodes(*layer);

    EXPECT_EQ(view, thumb);
    EXPECT_EQ(exported, thumb);
    // Gives the two checks above their meaning: if all three ways ignored the hint they would
    // still agree, but the plain outline would then match as well.
    EXPECT_NE(plain, thumb);
  }
}

// The hint is changed in place and nothing is called on the layer in between, so the layer has to
// follow the change without being told by the test.
TEST(CornerAgreement, EditViewRedrawsWhenTheHintChanges) {
  const Case c = cases()[0];
  platform::Error error;
  auto font = vqformat::readDocument(c.document.data(), c.document.size(), "corners.morvane", &error);
  ASSERT_TRUE(font);
  VQLayer* layer = font->glyphForName("a")->existingLayerForKey("M1");
  // This first drawing also gives the layer an outline to cache, which the later calls must not
  // hand back.
  const QRectF before = layer->drawBezierPath().boundingRect();
  // Scaled up, the chamfer cuts deeper; the cached outline follows the hint's change at once.
  layer->hints()[0]->setValue("scale", "{2, 2}");
  const QRectF after = layer->drawBezierPath().boundingRect();
  EXPECT_NE(before, after);
  // The document has no glyph of this name, so the hint draws nothing and the bare triangle
  // returns with its full box.
  layer->hints()[0]->setValue("name", "_missing");
  EXPECT_EQ(layer->drawBezierPath().boundingRect(), QRectF(0, 0, 100, 100));
}

}  // namespace
