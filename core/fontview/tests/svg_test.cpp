/*
 * Tests the SVG importer from two sides. Outlines read from SVG text are compared, path by path
 * and node by node, with those that fontTools draws from the same text, so both sides are first
 * brought into the `Paths` form. Other tests go through a file and a layer, and check transforms,
 * the node order, the error that a refused file leaves behind, and that a refusal does not change
 * the layer. The cases share no state, apart from the temporary folder whose files they write
 * over.
 */
#include "SvgReference.h"
#include "core/fontview/VQSVGtoPath.h"
#include "core/model/VQModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using svgref::N;
using svgref::Paths;
using svgref::fontToolsPaths;

// Brings the importer's result into the form `expectSame` takes. A refused text is recorded as a
// failure but does not stop the test, so the caller goes on with whatever paths were returned.
Paths ourPaths(const QByteArray& svg, platform::Error* error = nullptr) {
  std::vector<std::unique_ptr<VQPath>> paths;
  EXPECT_TRUE(VQSVGtoPath::pathsFromData(svg, &paths, error));
  Paths out;
  for (const auto& p : paths) {
    std::vector<N> nodes;
    for (const auto& n : p->nodes()) nodes.push_back({n->position().x(), n->position().y(), n->type()});
    out.push_back({p->closed(), nodes});
  }
  return out;
}

// The sizes are asserted before anything is indexed: an ASSERT leaves this function at once, so
// the loops cannot run past the end of `theirs`. Node types and the closed flag must match
// exactly, and `tolerance` is an absolute distance for x and y separately.
void expectSame(const Paths& ours, const Paths& theirs, double tolerance) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("path " + std::to_string(i));
    EXPECT_EQ(ours[i].first, theirs[i].first);
    ASSERT_EQ(ours[i].second.size(), theirs[i].second.size());
    for (size_t k = 0; k < ours[i].second.size(); ++k) {
      EXPECT_EQ(ours[i].second[k].type, theirs[i].second[k].type) << k;
      EXPECT_NEAR(ours[i].second[k].x, theirs[i].second[k].x, tolerance) << k;
      EXPECT_NEAR(ours[i].second[k].y, theirs[i].second[k].y, tolerance) << k;
    }
  }
}

TEST(SVGtoPath, OutlinesEqualWhatFontToolsSvgLibDraws) {
  struct Case {
    const char* name;
    const char* svg;
    // The height of the drawing, handed to `fontToolsPaths`: the viewBox height where there is a
    // viewBox, otherwise the height attribute. The shapes case is 500 wide and 800 high, so its
    // base is 800.
    double base;
    double tolerance;
  };
  const Case cases[] = {
      {"absolute and relative commands",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">
          <path d="M100 100 L400 100 H600 V300 C650 350 700 400 600 500 S500 600 400 600 Q300 700 200 600 T100 400 Z"/>
          <path d="m700,700 l100,0 l0,100 h-50 v-20 c-10,-10 -20,-20 -30,-30 s-10,-20 -20,-50 q-5,-5 0,-10 t0,-10 z
                   M 50 900 L 60 950 L 70 900"/></svg>)~",
       1000, 1e-9},
      {"shapes", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="500" height="800">
          <rect x="10" y="20" width="300" height="200"/>
          <polygon points="0,0 100,0 50,80"/>
          <polyline points="10 10, 20 30, 40 10"/></svg>)~",
       800, 1e-9},
      {"arcs", R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 600">
          <circle cx="300" cy="300" r="120"/>
          <ellipse cx="150" cy="100" rx="80" ry="40"/>
          <rect x="50" y="400" width="200" height="100" rx="20"/>
          <path d="M500 500 A50 50 0 0 1 550 550 a25 40 30 1 0 -50 20 z"/></svg>)~",
       600, 1e-6},
      {"element matrix", R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
          <path transform="matrix(2 0 0 1.5 10 -5)" d="M10 10 L40 10 L40 40 Z"/></svg>)~",
       100, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray svg(c.svg);
    const Paths theirs = fontToolsPaths(svg, c.base);
    // Without this check two empty results would compare as equal and the case would pass without
    // testing anything.
    ASSERT_FALSE(theirs.empty()) << "fontTools drew nothing";
    expectSame(ourPaths(svg), theirs, c.tolerance);
  }
}

TEST(SVGtoPath, GroupTransformsNestAndTheFileGoesIntoTheLayer) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.svg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
     <g transform="translate(10 0)"><g transform="scale(2)"><path d="M0 0 L10 0 L10 10 Z"/></g></g></svg>)~");
  // Closing writes out what QFile still buffers, since the importer opens the file on its own.
  f.close();
  VQLayer layer;
  platform::Error err;
  // The location is given as a file URL here, while `readIntoLayerWithOnePath` passes a plain
  // path, so both spellings are covered.
  ASSERT_TRUE(VQSVGtoPath().readFile(QUrl::fromLocalFile(path).toString(), &layer, &err));
  ASSERT_EQ(layer.countOfPaths(), 1u);
  const VQPath* p = layer.pathAtIndex(0);
  ASSERT_EQ(p->countOfNodes(), 3u);
  // The inner scale applies before the outer translation, then y is flipped at the viewBox height:
  // (10, 0) becomes (20, 0), (30, 0) and finally (30, 100), and (10, 10) ends at (30, 80). The
  // start point of the closed path, (0, 0), comes last in the node list, as (10, 100).
  EXPECT_EQ(p->nodes()[0]->position(), QPointF(30, 100));
  EXPECT_EQ(p->nodes()[1]->position(), QPointF(30, 80));
  EXPECT_EQ(p->nodes()[2]->position(), QPointF(10, 100));
}

// Writes `data` to `file` and reads it into `layer`, which holds one path beforehand (a refused
// file must leave it there).
bool readIntoLayerWithOnePath(const QString& file, const QByteArray& data, VQLayer* layer, platform::Error* err) {
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // The callers expect false for a refused file, so false alone would look like a success here.
    // The recorded failure keeps an unwritable file apart from a refused one.
    ADD_FAILURE() << "cannot write " << file.toStdString();
    return false;
  }
  out.write(data);
  out.close();
  layer->addPath(std::make_unique<VQPath>());
  return VQSVGtoPath().readFile(file, layer, err);
}

TEST(SVGtoPath, UnsafeOrBrokenFilesAreRefusedAndTheLayerStaysAsItWas) {
  // These texts go straight to `pathsFromData`. The deep case nests 1000 groups, and the huge one
  // repeats five bytes 4 × 1024 × 1024 times, which makes about 20 MiB of path data.
  const std::pair<const char*, QByteArray> bad[] = {
      {"entities", R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>
                    <svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L&b; 0 Z"/></svg>)~"},
      {"external entity", R"~(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>
                    <svg xmlns="http://www.w3.org/2000/svg"><text>&x;</text></svg>)~"},
      {"not svg", "<html><body/></html>"},
      {"broken xml", "<svg><path d='M0 0 L1 1'"},
      {"broken path", R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L10 X Z"/></svg>)~"},
      {"deep", QByteArray("<svg>") + QByteArray("<g>").repeated(1000) + QByteArray("</g>").repeated(1000) + "</svg>"},
      {"huge", QByteArray("<svg><path d=\"M0 0") + QByteArray(" L1 1").repeated(4 * 1024 * 1024) + "\"/></svg>"},
  };
  for (const auto& [name, data] : bad) {
    SCOPED_TRACE(name);
    std::vector<std::unique_ptr<VQPath>> paths;
    platform::Error err;
    EXPECT_FALSE(VQSVGtoPath::pathsFromData(data, &paths, &err));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(err.domain(), QStringLiteral("VQMorvaneDomain"));
    EXPECT_FALSE(err.localizedDescription().isEmpty());
  }
  // Outlines out of range: transformations that multiply past any number, and numbers near the
  // largest a double holds. The file as a whole is refused, with the drop's own words.
  const std::pair<const char*, QByteArray> outOfRange[] = {
      {"nested scales", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\">") +
                            QByteArray("<g transform=\"scale(1e10)\">").repeated(120) +
                            "<path d=\"M0 0 L10 0 L10 10 Z\"/>" + QByteArray("</g>").repeated(120) + "</svg>"},
      {"huge numbers", R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M1e300 0 L1e308 1e308"/></svg>)~"},
      {"a scale of zero times infinity",
       R"~(<svg xmlns="http://www.w3.org/2000/svg"><g transform="matrix(1e308 0 0 1e308 0 0)"><g transform="scale(10)">
           <path d="M0 0 L1 0 L1 1 Z"/></g></g></svg>)~"},
      {"an arc to a point near the largest double",
       R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 A2 2 0 1 1 1e308 8 z"/></svg>)~"},
      {"an arc with a radius near the largest double",
       R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 A1e308 1e308 0 0 1 10 10 z"/></svg>)~"},
      {"just past the limit", R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L100000001 0 L0 5 Z"/></svg>)~"},
  };
  QTemporaryDir dir;
  // The nested scales multiply to 1e1200, while a double ends near 1.8e308, so the product is
  // infinite from the 31st group on. Zero times such an infinity is not a number at all, so a
  // range check has to refuse NaN as well as large values.
  for (const auto& [name, data] : outOfRange) {
    SCOPED_TRACE(name);
    VQLayer layer;
    platform::Error err;
    EXPECT_FALSE(readIntoLayerWithOnePath(dir.filePath("range.svg"), data, &layer, &err));
    EXPECT_EQ(layer.countOfPaths(), 1u);
    EXPECT_EQ(err.code(), VQSVGtoPath::kCoordinatesOutOfRange);
    // The message names the file without its folder.
    EXPECT_EQ(err.localizedDescription(), "The range.svg file failed to import.");
    EXPECT_TRUE(err.localizedRecoverySuggestion().contains("100000000")) << err.toString().toStdString();
  }
  // At the limit is still a drawing.
  std::vector<std::unique_ptr<VQPath>> atLimit;
  // The limit itself is included: 100000000 is accepted here, and 100000001 is refused in the
  // table above.
  EXPECT_TRUE(VQSVGtoPath::pathsFromData(
      R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L100000000 0 L0 5 Z"/></svg>)~", &atLimit));
  EXPECT_EQ(atLimit.size(), 1u);

  VQLayer layer;
  platform::Error err;
  // The first path is good and the second is broken. A count of one afterwards shows that the good
  // path was not added before the fault was found.
  EXPECT_FALSE(readIntoLayerWithOnePath(
      dir.filePath("bad.svg"),
      R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 L10 0 Z"/><path d="M0 0 Q"/></svg>)~", &layer, &err));
  EXPECT_EQ(layer.countOfPaths(), 1u);
}

}  // namespace
