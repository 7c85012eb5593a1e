// Charstring text of the Type 1 pen: operators, numbers, hints, hint replacement and flex.
#include "plugins/opentype/t1source/VQOTFRawT1toFilePen.h"

#include <gtest/gtest.h>

namespace {

VQPSHint stem(bool horizontal, double pos, double width, int path = -1, int node = -1) {
  VQPSHint h;
  h.horizontal = horizontal;
  h.position = pos;
  h.width = width;
  if (path >= 0) h.originIndex = std::make_pair(path, node);
  return h;
}

VQPSHint ghost(VQPSHint::Kind kind, double pos) {
  VQPSHint h = stem(true, pos, kind == VQPSHint::TopGhost ? -20 : 21);
  h.kind = kind;
  return h;
}

struct Op {
  enum { Move, Line, Curve, Close, End } kind;
  QPointF a, b, c;
};

QByteArray draw(bool doRound, const std::vector<VQPSHint>& hints, const std::vector<Op>& ops) {
  QByteArray out;
  VQOTFRawT1toFilePen pen(&out, doRound);
  pen.startGlyph(hints);
  for (const Op& op : ops) switch (op.kind) {
      case Op::Move: pen.moveTo(op.a); break;
      case Op::Line: pen.lineTo(op.a); break;
      case Op::Curve: pen.curveTo(op.a, op.b, op.c); break;
      case Op::Close: pen.closePath(); break;
      case Op::End: pen.endPath(); break;
    }
  return out;
}

Op M(double x, double y) { return {Op::Move, {x, y}, {}, {}}; }
Op L(double x, double y) { return {Op::Line, {x, y}, {}, {}}; }
Op C(QPointF c1, QPointF c2, QPointF p) { return {Op::Curve, p, c1, c2}; }
Op Z() { return {Op::Close, {}, {}, {}}; }
Op E() { return {Op::End, {}, {}, {}}; }

struct Case {
  const char* name;
  bool doRound;
  std::vector<VQPSHint> hints;
  std::vector<Op> ops;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CharStringPen : public ::testing::TestWithParam<Case> {};

TEST_P(CharStringPen, WritesExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(draw(c.doRound, c.hints, c.ops).toStdString(), std::string(c.expected));
}

const Case kCases[] = {
    {"square", true, {}, {M(0, 0), L(0, 100), L(100, 100), L(100, 0), Z()},
     " 0 vmoveto\n 100 vlineto\n 100 hlineto\n -100 vlineto\n closepath\n"},
    {"rounding_halves_away_from_zero", true, {}, {M(-2.5, 2.5), L(10, 20)}, " -3 3 rmoveto\n 13 17 rlineto\n"},
    {"hundredths_without_rounding", false, {}, {M(12.345, 0)}, " 1235 100 div hmoveto\n"},
    {"near_whole_without_rounding", false, {}, {M(12.995, 0)}, " 13 hmoveto\n"},
    {"negative_fraction", false, {}, {M(0, -3.5)}, " -350 100 div vmoveto\n"},
    {"vhcurveto", true, {}, {M(0, 0), C({0, 50}, {50, 100}, {100, 100})}, " 0 vmoveto\n 50 50 50 50 vhcurveto\n"},
    {"hvcurveto", true, {}, {M(0, 0), C({50, 0}, {100, 50}, {100, 100})}, " 0 vmoveto\n 50 50 50 50 hvcurveto\n"},
    {"rrcurveto", true, {}, {M(0, 0), C({10, 20}, {30, 40}, {50, 70})},
     " 0 vmoveto\n 10 20 20 20 20 30 rrcurveto\n"},
    {"ends_on_first_point_no_closepath", true, {}, {M(0, 0), L(100, 0), L(0, 0), Z()},
     " 0 vmoveto\n 100 hlineto\n -100 hlineto\n"},
    {"single_node_path_drawn_as_line", true, {}, {M(5, 5), Z()}, " 5 5 rmoveto\n 0 vlineto\n"},
    {"open_path_closed_by_line", true, {}, {M(0, 0), L(100, 0), E()}, " 0 vmoveto\n 100 hlineto\n -100 hlineto\n"},
    {"ghosts", true, {ghost(VQPSHint::BottomGhost, 0), ghost(VQPSHint::TopGhost, 700)}, {M(0, 0)},
     " 21 -21 hstem\n 700 -20 hstem\n 0 vmoveto\n"},
    {"horizontal_list_first", true, {stem(false, 50, 90), stem(true, 0, 80)}, {M(0, 0)},
     " 0 80 hstem\n 50 90 vstem\n 0 vmoveto\n"},
    {"tiny_and_huge_hints_dropped", true, {stem(true, 0, 1), stem(true, 20000, 50), stem(false, 0, 6000)}, {M(0, 0)},
     " 0 vmoveto\n"},
    {"hstem3", true, {stem(true, 0, 80), stem(true, 310, 80), stem(true, 620, 80)}, {M(0, 0)},
     " 0 80 310 80 620 80 hstem3\n 0 vmoveto\n"},
    {"uneven_three_stems", true, {stem(true, 0, 80), stem(true, 330, 80), stem(true, 620, 80)}, {M(0, 0)},
     " 0 80 hstem\n 330 80 hstem\n 620 80 hstem\n 0 vmoveto\n"},
    // Two overlapping stems: the first move touches neither, so the first of the pair is in force;
    // reaching the edge of the second swaps them with the replacement mark.
    {"hint_replacement", true, {stem(true, 0, 100, 0, 0), stem(true, 50, 100, 0, 1)},
     {M(0, 20), L(0, 150), L(10, 160)},
     " 0 100 hstem\n 20 vmoveto\n 4 callsubr\n 50 100 hstem\n 130 vlineto\n 10 10 rlineto\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CharStringPen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharStringPenFlex, HorizontalFlexUsesSubroutines) {
  VQPSHint flex;
  flex.kind = VQPSHint::Flex;
  flex.originNode = QPointF(300, 690);
  QByteArray text = draw(true, {flex},
                         {M(600, 700), C({500, 700}, {500, 690}, {300, 690}), C({100, 690}, {100, 700}, {0, 700})});
  EXPECT_EQ(text.toStdString(),
            " 600 700 rmoveto\n 1 callsubr\n -300 0 rmoveto\n 2 callsubr\n 200 0 rmoveto\n 2 callsubr\n"
            " 0 -10 rmoveto\n 2 callsubr\n -200 0 rmoveto\n 2 callsubr\n -200 0 rmoveto\n 2 callsubr\n"
            " 0 10 rmoveto\n 2 callsubr\n -100 0 rmoveto\n 2 callsubr\n 50 0 700 0 callsubr\n");
}

TEST(CharStringPenFlex, FailedFlexKeepsBothCurves) {
  VQPSHint flex;
  flex.kind = VQPSHint::Flex;
  flex.originNode = QPointF(300, 600);  // far deeper than a flex may be
  QByteArray text = draw(true, {flex},
                         {M(600, 700), C({500, 700}, {500, 600}, {300, 600}), C({100, 600}, {100, 700}, {0, 700})});
  EXPECT_EQ(text.toStdString(), " 600 700 rmoveto\n -100 0 0 -100 -200 0 rrcurveto\n -200 0 0 100 -100 0 rrcurveto\n");
}

TEST(CharStringPenFlex, LineAfterFirstFlexCurveKeepsTheCurve) {
  VQPSHint flex;
  flex.kind = VQPSHint::Flex;
  flex.originNode = QPointF(300, 690);
  QByteArray text = draw(true, {flex}, {M(600, 700), C({500, 700}, {500, 690}, {300, 690}), L(0, 690)});
  EXPECT_EQ(text.toStdString(), " 600 700 rmoveto\n -100 0 0 -10 -200 0 rrcurveto\n -300 hlineto\n");
}

}  // namespace
