// The post-read step on a font read without a table reader (the Type 1 importers): CID maps by
// the form of the ROS, whether the file's names count, Unicode values from the glyph names, the
// glyph order; and the node connections every imported layer gets checked for.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <ostream>
#include <vector>

#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/import/VQPfbImporter.h"

namespace {

struct Node {
  double x, y;
  uint8_t type = LINE;
  uint8_t connection = SHARP;
};

std::unique_ptr<VQPath> makePath(const std::vector<Node>& nodes, bool closed) {
  auto path = std::make_unique<VQPath>();
  for (const Node& n : nodes) path->appendNodeRaw(std::make_unique<VQNode>(QPointF(n.x, n.y), n.type, n.connection));
  path->setClosedRaw(closed);
  return path;
}

// ---------------------------------------------------------------------------------------------
// Node connections

struct ConnectionCase {
  const char* name;
  std::vector<Node> nodes;
  bool closed;
  std::vector<size_t> smooth;  // the nodes smooth afterwards
};

// A line into a curve whose first handle is `handle`; then the curve's end and a line back.
std::vector<Node> lineIntoCurve(QPointF handle, uint8_t endConnection = SHARP) {
  return {{0, 0}, {100, 0}, {handle.x(), handle.y(), OFFCURVE}, {200, 50, OFFCURVE}, {200, 100, CURVE, endConnection}, {0, 100}};
}

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class CheckConnections : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(CheckConnections, SmoothWhereASegmentWithAHandleGoesOnStraight) {
  const ConnectionCase& c = GetParam();
  VQLayer layer;
  layer.addPath(makePath(c.nodes, c.closed));
  importsupport::checkConnections(layer);
  const VQPath* path = layer.paths()[0].get();
  for (size_t i = 0; i < path->nodes().size(); ++i) {
    const bool expected = std::find(c.smooth.begin(), c.smooth.end(), i) != c.smooth.end();
    EXPECT_EQ(path->nodes()[i]->isSmooth(), expected) << "node " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckConnections,
    ::testing::Values(
        ConnectionCase{"HandleGoesOnStraight", lineIntoCurve({150, 0}), true, {1}},
        // Within about a tenth of a degree counts as straight; six degrees does not.
        ConnectionCase{"HandleWithinATenthOfADegree", lineIntoCurve({150, 0.05}), true, {1}},
        ConnectionCase{"HandleAtAnAngle", lineIntoCurve({150, 5}), true, {}},
        // A handle pointing back along the line makes a cusp, not a smooth node.
        ConnectionCase{"HandlePointsBack", lineIntoCurve({50, 0}), true, {}},
        ConnectionCase{"HandleOnItsNode", lineIntoCurve({100, 0}), true, {}},
        // A node that is smooth already stays so, even at a corner.
        ConnectionCase{"SmoothCornerStaysSmooth", lineIntoCurve({150, 5}, SMOOTH), true, {4}},
        // Two straight segments in one line never make a smooth node.
        ConnectionCase{"StraightLines", {{0, 0}, {100, 0}, {200, 0}, {100, 100}}, true, {}},
        // A curve into a curve through a straight pair of handles.
        ConnectionCase{"CurveIntoCurve",
                       {{0, 0, CURVE}, {50, 0, OFFCURVE}, {100, 50, OFFCURVE}, {100, 100, CURVE}, {100, 150, OFFCURVE},
                        {50, 200, OFFCURVE}, {0, 200, CURVE}},
                       true,
                       {3}},
        // The first node goes on straight into the handle across the closing line; open, the
        // path has no closing line and its ends never become smooth; its inner nodes do.
        ConnectionCase{"ClosingLine", {{100, 0}, {150, 0, OFFCURVE}, {200, 50, OFFCURVE}, {200, 100, CURVE}, {0, 100}, {0, 0}},
                       true,
                       {0}},
        ConnectionCase{"OpenPathEnds", {{100, 0}, {150, 0, OFFCURVE}, {200, 50, OFFCURVE}, {200, 100, CURVE}, {0, 100}, {0, 0}},
                       false,
                       {}},
        ConnectionCase{"OpenPathInside", {{0, 0}, {100, 0}, {150, 0, OFFCURVE}, {200, 50, OFFCURVE}, {200, 100, CURVE}},
                       false,
                       {1}},
        // Fewer than three nodes: nothing to check.
        ConnectionCase{"TwoNodes", {{0, 0}, {100, 0, OFFCURVE}}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tolerance decided by unit vectors, across directions, lengths and angles on both sides of
// it (the check tests cheaply first and must agree with this exactly at the boundary).
TEST(CheckConnections, ToleranceAtTheBoundaryInEveryDirection) {
  int smooth = 0, sharp = 0;
  for (int direction = 0; direction < 360; direction += 7) {
    for (double degrees : {-6.0, -0.2, -0.1146, -0.11459, -0.1145, -0.05, 0.0, 0.05, 0.1145, 0.11459, 0.1146, 0.2, 179.99}) {
      for (double length : {0.5, 37.0, 1200.0}) {
        const double t = direction * M_PI / 180, turn = t + degrees * M_PI / 180;
        const QPointF node(300.25, -41.5), before = node - QPointF(std::cos(t), std::sin(t)) * 80;
        const QPointF handle = node + QPointF(std::cos(turn), std::sin(turn)) * length;
        const double ax = node.x() - before.x(), ay = node.y() - before.y();
        const double bx = handle.x() - node.x(), by = handle.y() - node.y();
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        const bool expected = (ax * bx + ay * by) / (la * lb) > 0 && std::abs((ax * by - ay * bx) / (la * lb)) < 0.002;
        VQLayer layer;
        layer.addPath(makePath({{before.x(), before.y()}, {node.x(), node.y()}, {handle.x(), handle.y(), OFFCURVE},
                                {handle.x() + 10, handle.y() + 30, OFFCURVE}, {handle.x(), handle.y() + 60, CURVE}},
                               true));
        importsupport::checkConnections(layer);
        EXPECT_EQ(layer.paths()[0]->nodes()[1]->isSmooth(), expected) << direction << "° " << degrees << "° " << length;
        (expected ? smooth : sharp)++;
      }
    }
  }
  // Both sides of the tolerance were met.
  EXPECT_GT(smooth, 100);
  EXPECT_GT(sharp, 100);
}

// ---------------------------------------------------------------------------------------------
// The post-read step without a table reader

// A glyph as the outline dump gives it: a name, the dump's Unicode value if any, one path.
struct DumpGlyph {
  const char* name;
  const char* unicode;  // null: none
};

constexpr DumpGlyph kGlyphs[] = {{".notdef", nullptr}, {"A", nullptr},      {"uni0042", nullptr},
                                 {"Omega", "2126"},    {"a.sc", nullptr},   {"cid00017", nullptr}};

struct Expected {
  const char* name;     // null: not checked (the catalogue's choice)
  const char* unicode;  // "" for none
};

struct PostReadCase {
  const char* name;
  const char* ros;
  bool keepNames;
  int mapLines;  // lines of the CID map beside the test (0: none)
  std::vector<Expected> glyphs;  // in the order of kGlyphs
};

void PrintTo(const PostReadCase& c, std::ostream* os) { *os << c.name; }

class Type1PostRead : public ::testing::TestWithParam<PostReadCase> {};

TEST_P(Type1PostRead, NamesAndUnicodesFollowTheRosAndTheSetting) {
  const PostReadCase& c = GetParam();
  QTemporaryDir dir;
  // Not a font the table reader opens: the step runs as it does for Type 1 fonts.
  QFile file(dir.filePath("Font.pfa"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%!PS-AdobeFont-1.0: Test 001.000\n");
  file.close();
  if (c.mapLines) {
    QFile map(dir.filePath("MapFileAdobe-Japan1.txt"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("%% a comment line, no entry\n");
    for (int i = 0; i < c.mapLines; ++i) map.write(QByteArray::number(17 + i) + "\tsample" + QByteArray::number(17 + i) + "\t4E00\n");
  }

  auto font = std::make_shared<VQFont>();
  font->setDisablesNiceNames(c.keepNames);
  const QString masterId = font->fontMasterAtIndex(0)->id();
  for (const DumpGlyph& g : kGlyphs) {
    auto glyph = std::make_unique<VQGlyph>(QString::fromLatin1(g.name));
    if (g.unicode) glyph->setUnicode(QString::fromLatin1(g.unicode));
    auto layer = std::make_unique<VQLayer>();
    layer->setLayerId(masterId);
    layer->setAssociatedMasterId(masterId);
    layer->setDisableUpdates();
    layer->addPath(makePath(lineIntoCurve({150, 0}), true));
    glyph->appendLayerRaw(std::move(layer));
    font->addGlyph(std::move(glyph));
  }
  VQPfbImporter importer(font, QUrl::fromLocalFile(file.fileName()));
  importer.setCIDMapFolder(dir.path());
  importer.ROS() = QString::fromLatin1(c.ros);
  platform::Error error;
  ASSERT_TRUE(importer.readPostReadError(&error));
  EXPECT_TRUE(error.isNull()) << error.toString().toStdString();

  ASSERT_EQ(font->countOfVezozu(), std::size(kGlyphs));
  QStringList names;
  for (size_t i = 0; i < std::size(kGlyphs); ++i) {
    const VQGlyph* glyph = font->glyphAtIndex(i);
    const QString before = QString::fromLatin1(kGlyphs[i].name);
    SCOPED_TRACE(kGlyphs[i].name);
    if (c.glyphs[i].name) EXPECT_EQ(glyph->name(), QLatin1String(c.glyphs[i].name));
    const QString unicode = QString::fromLatin1(c.glyphs[i].unicode);
    EXPECT_EQ(glyph->unicodes(), unicode.isEmpty() ? QStringList() : QStringList{unicode});
    // A renamed glyph keeps its name from the file in its note.
    if (glyph->name() != before) EXPECT_EQ(glyph->note(), before);
    // Every layer is made ready for editing: its nodes' connections checked.
    EXPECT_TRUE(glyph->existingLayerForKey(masterId)->paths()[0]->nodes()[1]->isSmooth());
    names << glyph->name();
  }
  EXPECT_EQ(importer.glyphOrder(), names);
  const VQCustomParameter* order = font->customParameterForKey(QStringLiteral("glyphOrder"));
  ASSERT_EQ(order != nullptr, c.keepNames);
  if (order) EXPECT_EQ(order->customValue().toStringList(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Type1PostRead,
    ::testing::Values(
        // Names kept: Unicode values from the names (the dump's value wins), no renaming.
        PostReadCase{"NamesKept", "", true, 0,
                     {{".notdef", ""}, {"A", "0041"}, {"uni0042", "0042"}, {"Omega", "2126"}, {"a.sc", ""}, {"cid00017", ""}}},
        // Nice names: a name the catalogue knows by its character takes the catalogue's name.
        PostReadCase{"NiceNames", "", false, 0,
                     {{".notdef", ""}, {"A", "0041"}, {"B", "0042"}, {nullptr, "2126"}, {"a.sc", ""}, {nullptr, ""}}},
        // A ROS of three parts finds the map: CIDs take its names, the file's other names count.
        PostReadCase{"CIDMap", "Adobe-Japan1-6", true, 10,
                     {{".notdef", ""}, {"A", "0041"}, {"uni0042", "0042"}, {"Omega", "2126"}, {"a.sc", ""}, {"sample17", ""}}},
        // A map of nine entries is no map: the CID names do not count, so nice names come in even
        // when the names are kept.
        PostReadCase{"CIDMapTooShort", "Adobe-Japan1-6", true, 9,
                     {{".notdef", ""}, {"A", "0041"}, {"B", "0042"}, {nullptr, "2126"}, {"a.sc", ""}, {nullptr, ""}}},
        // The Type 1 dump joins the ROS with commas: no map is looked for.
        PostReadCase{"CommaROS", "Adobe, Japan1, 6", true, 10,
                     {{".notdef", ""}, {"A", "0041"}, {"B", "0042"}, {nullptr, "2126"}, {"a.sc", ""}, {nullptr, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Type1PostRead, CIDNamesOfTheCommaRosAreNotMapped) {
  // The same glyph under both forms of the ROS: only the hyphenated one reaches the map.
  for (const char* ros : {"Adobe-Japan1-6", "Adobe, Japan1, 6"}) {
    QTemporaryDir dir;
    QFile map(dir.filePath("MapFileAdobe-Japan1.txt"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    for (int i = 0; i < 12; ++i) map.write(QByteArray::number(17 + i) + "\tsample" + QByteArray::number(17 + i) + "\t4E00\n");
    map.close();
    auto font = std::make_shared<VQFont>();
    font->setDisablesNiceNames(true);
    font->addGlyph(std::make_unique<VQGlyph>(QStringLiteral("cid00017")));
    VQPfbImporter importer(font, QUrl::fromLocalFile(dir.filePath("missing.pfb")));
    importer.setCIDMapFolder(dir.path());
    importer.ROS() = QString::fromLatin1(ros);
    EXPECT_EQ(importer.readCIDMap().size(), QLatin1String(ros).contains(u',') ? 0 : 12) << ros;
    ASSERT_TRUE(importer.readPostReadError(nullptr));
    EXPECT_EQ(font->glyphAtIndex(0)->name() == QLatin1String("sample17"), !QLatin1String(ros).contains(u',')) << ros;
  }
}

}  // namespace
