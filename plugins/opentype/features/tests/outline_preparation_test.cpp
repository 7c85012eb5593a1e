// Outline preparation of an instance font before its sources are written: decomposition, overlap
// removal through the cache, the glyph set checks, filters and callbacks.
#include "plugins/opentype/export/VQOutlinePreparation.h"

#include "core/filters/MorvaneFilterRemoveOverlap.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQPens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

#include <optional>

using namespace morvane::opentype;

namespace {

std::unique_ptr<VQPath> path(std::initializer_list<std::tuple<double, double, uint8_t>> nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  for (const auto& [x, y, type] : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(x, y), type));
  p->setClosedRaw(closed);
  return p;
}

std::unique_ptr<VQPath> rect(double x0, double y0, double x1, double y1) {
  return path({{x0, y0, LINE}, {x1, y0, LINE}, {x1, y1, LINE}, {x0, y1, LINE}});
}

// A rectangle with a bulging top: (200,100) (600,100) (600,400), a curve up to y 550 and back down
// to (200,400).
std::unique_ptr<VQPath> bulge() {
  return path({{200, 100, LINE}, {600, 100, LINE}, {600, 400, LINE}, {500, 600, OFFCURVE}, {300, 600, OFFCURVE},
               {200, 400, CURVE}});
}

struct Font {
  std::unique_ptr<VQFont> font = std::make_unique<VQFont>();
  VQInstance* instance;
  QString masterId;
  Font() {
    font->addInstance(std::make_unique<VQInstance>());
    instance = font->objectInInstancesAtIndex(0);
    masterId = font->fontMasterAtIndex(0)->id();
    add(".notdef");
    add("space");
  }
  VQLayer* add(const QString& name) {
    VQGlyph* g = font->addGlyph(std::make_unique<VQGlyph>(name));
    return g->layerForKey(masterId);
  }
  VQLayer* layer(const QString& name) { return font->glyphForName(name)->layerForKey(masterId); }
  VQOutlinePreparation preparation() { return VQOutlinePreparation(font.get(), instance); }
};

// The layer's contours in the form outline_metrics.py reads.
class TextPen : public VQBasePen {
 public:
  QString text;
  void moveTo(QPointF p) override { text += QString("M %1 %2\n").arg(p.x()).arg(p.y()); }
  void lineTo(QPointF p) override { text += QString("L %1 %2\n").arg(p.x()).arg(p.y()); }
  void curveTo(QPointF p, QPointF c1, QPointF c2) override {
    text += QString("C %1 %2 %3 %4 %5 %6\n").arg(c1.x()).arg(c1.y()).arg(c2.x()).arg(c2.y()).arg(p.x()).arg(p.y());
  }
  void closePath() override { text += "Z\n"; }
  void endPath() override { text += "E\n"; }
};

QJsonObject measure(const VQLayer* layer) {
  TextPen pen;
  VQDrawLayerInPen(layer, &pen, false);
  QProcess p;
  p.start("/usr/bin/python3",
          {qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/plugins/opentype/features/tests/outline_metrics.py"});
  p.write(pen.text.toUtf8());
  p.closeWriteChannel();
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject measure(std::unique_ptr<VQPath> contour) {
  VQLayer l;
  l.addPath(std::move(contour));
  return measure(&l);
}

TEST(OutlinePreparation, OverlapsAreMergedWithTheirCurves) {
  Font f;
  VQLayer* l = f.add("A");
  l->addPath(rect(0, 0, 400, 300));
  l->addPath(bulge());
  auto prep = f.preparation();
  prep.removeOverlap = true;
  platform::Error error;
  ASSERT_TRUE(prep.preprocessOutlines(&error)) << error.toString().toStdString();

  // The two overlap in the square (200,100)-(400,300).
  const double expected = std::abs(measure(rect(0, 0, 400, 300))["area"].toDouble()) +
                          std::abs(measure(bulge())["area"].toDouble()) - 200 * 200;
  const QJsonObject result = measure(l);
  EXPECT_EQ(l->countOfPaths(), 1u);
  EXPECT_NEAR(std::abs(result["area"].toDouble()), expected, expected * 1e-4);
  const QJsonArray b = result["bounds"].toArray();
  EXPECT_NEAR(b[0].toDouble(), 0, 0.5);
  EXPECT_NEAR(b[1].toDouble(), 0, 0.5);
  EXPECT_NEAR(b[2].toDouble(), 600, 0.5);
  EXPECT_NEAR(b[3].toDouble(), 550, 0.5);  // the top of the curve, not of its handles
  EXPECT_GE(result["curves"].toInt(), 1);
}

TEST(OutlinePreparation, OpenPathsStayAsTheyAre) {
  Font f;
  VQLayer* l = f.add("A");
  l->addPath(rect(0, 0, 400, 300));
  l->addPath(rect(200, 100, 600, 400));
  l->addPath(path({{50, 50, LINE}, {350, 250, LINE}, {500, 600, LINE}}, false));
  auto prep = f.preparation();
  prep.removeOverlap = true;
  platform::Error error;
  ASSERT_TRUE(prep.preprocessOutlines(&error)) << error.toString().toStdString();
  ASSERT_EQ(l->countOfPaths(), 2u);
  int open = 0;
  for (const auto& p : l->paths())
    if (!p->closed()) {
      ++open;
      ASSERT_EQ(p->countOfNodes(), 3u);
      EXPECT_EQ(p->nodes()[2]->position(), QPointF(500, 600));
    }
  EXPECT_EQ(open, 1);
  EXPECT_NEAR(std::abs(measure(l)["area"].toDouble()), 120000 + 120000 - 200 * 200, 1);
}

TEST(OutlinePreparation, CompositesAreDecomposed) {
  Font f;
  VQLayer* base = f.add("A");
  base->addPath(rect(0, 0, 400, 700));
  base->addAnchor(std::make_unique<VQAnchor>("top", QPointF(200, 700)));
  base->addAnchor(std::make_unique<VQAnchor>("bottom", QPointF(200, 0)));
  VQLayer* mark = f.add("acutecomb");
  mark->addPath(rect(0, 0, 100, 150));
  mark->addAnchor(std::make_unique<VQAnchor>("_top", QPointF(50, 0)));
  mark->addAnchor(std::make_unique<VQAnchor>("top", QPointF(50, 200)));
  f.font->glyphForName("acutecomb")->setExport(false);
  VQLayer* composite = f.add("Aacute");
  composite->addComponent(std::make_unique<VQComponent>("A"));
  composite->addComponent(std::make_unique<VQComponent>("acutecomb", VQTransform{2, 0, 0, 2, 150, 720}));
  VQLayer* self = f.add("B");
  self->addPath(rect(0, 0, 10, 10));
  self->addComponent(std::make_unique<VQComponent>("B"));
  VQLayer* nested = f.add("Aacute.ss01");
  nested->addComponent(std::make_unique<VQComponent>("Aacute", VQTransform{1, 0, 0, 1, 30, 0}));
  VQLayer* dangling = f.add("C");
  dangling->addComponent(std::make_unique<VQComponent>("missing"));

  auto prep = f.preparation();
  platform::Error error;
  ASSERT_TRUE(prep.preprocessOutlines(&error)) << error.toString().toStdString();

  EXPECT_EQ(composite->countOfComponents(), 0u);
  ASSERT_EQ(composite->countOfPaths(), 2u);
  EXPECT_EQ(composite->bounds(), QRectF(QPointF(0, 0), QPointF(400, 1020)));
  EXPECT_EQ(composite->paths()[1]->bounds(), QRectF(QPointF(150, 720), QPointF(350, 1020)));
  ASSERT_NE(composite->anchorForName("top"), nullptr);
  EXPECT_EQ(composite->anchorForName("top")->position(), QPointF(250, 1120));  // the mark's, moved
  ASSERT_NE(composite->anchorForName("bottom"), nullptr);
  EXPECT_EQ(composite->anchorForName("bottom")->position(), QPointF(200, 0));
  EXPECT_EQ(composite->anchorForName("_top"), nullptr);
  EXPECT_EQ(composite->anchorForName("top")->parent(), composite);

  EXPECT_EQ(nested->countOfComponents(), 0u);
  EXPECT_EQ(nested->bounds(), QRectF(QPointF(30, 0), QPointF(430, 1020)));
  EXPECT_EQ(self->countOfComponents(), 0u);
  EXPECT_EQ(self->countOfPaths(), 1u);
  EXPECT_EQ(dangling->countOfComponents(), 0u);
  // The source glyph keeps its own outline.
  EXPECT_EQ(base->countOfPaths(), 1u);
  // Decomposed vezozu leave without their histories.
  EXPECT_EQ(f.font->glyphForName("Aacute")->undoManager(), nullptr);
}

double signedArea(const VQPath& p) {
  double a = 0;
  const size_t n = p.countOfNodes();
  for (size_t i = 0; i < n; ++i) {
    const QPointF u = p.nodes()[i]->position(), v = p.nodes()[(i + 1) % n]->position();
    a += u.x() * v.y() - v.x() * u.y();
  }
  return a / 2;
}

// A mirrored component comes out turned round, so it winds as its original does, and the hints
// bound to its nodes stay on the same points.
TEST(Decomposition, MirroredComponentsTurnTheirContours) {
  Font f;
  VQLayer* bar = f.add("_bar");
  bar->addPath(path({{100, 0, LINE}, {400, 700, LINE}, {300, 700, LINE}, {0, 0, LINE}}));
  auto hint = std::make_unique<VQHint>();
  hint->setDict({{"origin", "{0, 1}"}, {"target", "{0, 3}"}});  // x 400 and x 0
  bar->addHint(std::move(hint));
  f.font->glyphForName("_bar")->setExport(false);
  VQLayer* cross = f.add("cross");
  cross->addComponent(std::make_unique<VQComponent>("_bar"));
  cross->addComponent(std::make_unique<VQComponent>("_bar", VQTransform{-1, 0, 0, 1, 400, 0}));
  auto prep = f.preparation();
  platform::Error error;
  ASSERT_TRUE(prep.preprocessOutlines(&error)) << error.toString().toStdString();
  ASSERT_EQ(cross->countOfPaths(), 2u);
  EXPECT_NEAR(signedArea(*cross->pathAtIndex(0)), 70000, 1e-6);
  EXPECT_NEAR(signedArea(*cross->pathAtIndex(1)), 70000, 1e-6);
  // The closing node stays the closing node: (0, 0) mirrored to (400, 0).
  EXPECT_EQ(cross->pathAtIndex(1)->nodes().back()->position(), QPointF(400, 0));
  ASSERT_EQ(cross->hints().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const VQHint* h = cross->hints()[i].get();
    const QString p = QString::number(i);
    auto node = [&](const QString& indexPath) {
      const QStringList parts = QString(indexPath).remove('{').remove('}').split(',');
      return cross->pathAtIndex(size_t(parts[0].toInt()))->nodes()[size_t(parts[1].trimmed().toInt())]->position();
    };
    EXPECT_EQ(node(h->origin()), i == 0 ? QPointF(400, 700) : QPointF(0, 700)) << i;
    EXPECT_EQ(node(h->target()), i == 0 ? QPointF(0, 0) : QPointF(400, 0)) << i;
  }
}

// Hints bound to nodes by index find the same points after the union renumbered them, also when
// the union comes from the cache; a hint whose node is gone keeps its place.
TEST(OverlapCache, HintsFollowTheirNodesThroughTheUnion) {
  Font f;
  VQLayer* l = f.add("H");
  VQOutlineCache cache;
  MorvaneFilterRemoveOverlap filter;
  const QVariantMap options{{"GridSize", 1.0}, {"CheckSelection", false}};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    l->setPaths({});
    while (!l->hints().empty()) l->removeHintAtIndex(0);
    l->addPath(rect(100, 0, 180, 700));   // stem
    l->addPath(rect(60, 300, 640, 380));  // bar across it
    l->addPath(rect(120, 100, 160, 200));  // inside the stem: gone with the union
    auto stem = std::make_unique<VQHint>();
    stem->setDict({{"origin", "{0, 0}"}, {"target", "{0, 1}"}});  // x 100 to 180
    l->addHint(std::move(stem));
    auto bar = std::make_unique<VQHint>();
    bar->setDict({{"origin", "{1, 1}"}, {"target", "{1, 2}"}, {"horizontal", 1}});  // y 300 to 380
    l->addHint(std::move(bar));
    auto gone = std::make_unique<VQHint>();
    gone->setDict({{"origin", "{0, 0}"}, {"target", "{2, 0}"}, {"horizontal", 1}});
    l->addHint(std::move(gone));
    platform::Error error;
    ASSERT_TRUE(VQOutlinePreparation::removeOverlapFromLayer(l, true, &cache, &filter, options, &error));
    ASSERT_EQ(l->countOfPaths(), 1u);
    auto node = [&](const QString& indexPath) {
      const QStringList parts = QString(indexPath).remove('{').remove('}').split(',');
      return l->pathAtIndex(size_t(parts[0].toInt()))->nodes()[size_t(parts[1].trimmed().toInt())]->position();
    };
    EXPECT_EQ(node(l->hints()[0]->origin()), QPointF(100, 0));
    EXPECT_EQ(node(l->hints()[0]->target()), QPointF(180, 0));
    EXPECT_EQ(node(l->hints()[1]->origin()), QPointF(640, 300));
    EXPECT_EQ(node(l->hints()[1]->target()), QPointF(640, 380));
    EXPECT_EQ(node(l->hints()[2]->origin()), QPointF(100, 0));
    EXPECT_TRUE(l->hints()[2]->target().isEmpty());
    EXPECT_EQ(l->hints()[2]->place(), QPointF(0, 100));  // y 0 to 100, as before the union
  }
}

TEST(OutlinePreparation, ComponentsThatReferToEachOtherFail) {
  Font f;
  f.add("A")->addComponent(std::make_unique<VQComponent>("B"));
  f.add("B")->addComponent(std::make_unique<VQComponent>("A"));
  auto prep = f.preparation();
  platform::Error error;
  EXPECT_FALSE(prep.preprocessOutlines(&error));
  EXPECT_EQ(error.code(), 9062);
}

TEST(OutlinePreparation, ComponentsThatDoubleAtEveryLevelFailInsteadOfFillingTheMemory) {
  // g0 places g1 twice, g1 places g2 twice, ...: 2^25 copies of the rectangle at the top.
  Font f;
  const int levels = 25;
  for (int i = 0; i < levels; ++i) {
    VQLayer* l = f.add(QString("g%1").arg(i));
    l->addComponent(std::make_unique<VQComponent>(QString("g%1").arg(i + 1)));
    l->addComponent(std::make_unique<VQComponent>(QString("g%1").arg(i + 1)));
  }
  f.add(QString("g%1").arg(levels))->addPath(rect(0, 0, 10, 10));
  auto prep = f.preparation();
  platform::Error error;
  EXPECT_FALSE(prep.preprocessOutlines(&error));
  EXPECT_EQ(error.code(), 9062);
  EXPECT_TRUE(error.localizedDescription().contains("too large")) << error.localizedDescription().toStdString();
}

struct GlyphSetCase {
  const char* vezozu;  // "name" exporting, "name!" not exporting
  qint64 code;         // 0: success
  const char* description;
  friend void PrintTo(const GlyphSetCase& c, std::ostream* os) { *os << c.vezozu; }
};

class GlyphSet : public ::testing::TestWithParam<GlyphSetCase> {};

TEST_P(GlyphSet, IsChecked) {
  const GlyphSetCase c = GetParam();
  auto font = std::make_unique<VQFont>();
  font->addInstance(std::make_unique<VQInstance>());
  for (QString n : QString::fromUtf8(c.vezozu).split(' ', Qt::SkipEmptyParts)) {
    const bool hidden = n.endsWith('!');
    if (hidden) n.chop(1);
    auto g = std::make_unique<VQGlyph>(n);
    g->setExport(!hidden);
    font->addGlyph(std::move(g))->layerForKey(font->fontMasterAtIndex(0)->id())->addPath(rect(0, 0, 10, 10));
  }
  VQOutlinePreparation prep(font.get(), font->objectInInstancesAtIndex(0));
  platform::Error error;
  EXPECT_EQ(prep.preprocessOutlines(&error), c.code == 0) << c.vezozu;
  if (c.code == 0) return;
  EXPECT_EQ(error.domain(), platform::kMorvaneErrorDomain);
  EXPECT_EQ(error.code(), c.code);
  EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.description));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlyphSet,
    ::testing::Values(GlyphSetCase{".notdef space A", 0, ""},
                      GlyphSetCase{".notdef space", 9062, "There are no exporting vezozu in the font."},
                      GlyphSetCase{".notdef space A!", 9062, "There are no exporting vezozu in the font."},
                      GlyphSetCase{"a+b .notdef space A", 9063, "Illegal glyph name"},
                      GlyphSetCase{".notdef space a+b! A", 0, ""},
                      GlyphSetCase{".notdef space A é", 9063, "Illegal glyph name"}));

// A filter that counts its runs and hands them to the real one.
class CountingFilter : public MorvaneFilterRemoveOverlap {
 public:
  int runs = 0;
  bool runFilterWithLayer(VQLayer* layer, const QVariantMap& options, platform::Error* error) override {
    ++runs;
    return MorvaneFilterRemoveOverlap::runFilterWithLayer(layer, options, error);
  }
};

TEST(OverlapCache, UnchangedOutlinesReuseTheResult) {
  Font f;
  VQLayer* l = f.add("A");
  // The layer as the next export finds it again: two overlapping rectangles, and a corner or cap
  // hint when asked.
  const auto fill = [&](std::optional<int> hintType = std::nullopt) {
    l->setPaths({});
    l->addPath(rect(0, 0, 400, 300));
    l->addPath(rect(200, 100, 600, 400));
    if (hintType) {
      auto h = std::make_unique<VQHint>();
      h->setType(*hintType);
      l->addHint(std::move(h));
    }
  };
  VQOutlineCache cache;
  CountingFilter filter;
  const QVariantMap options{{"GridSize", 1.0}, {"CheckSelection", false}};
  platform::Error error;
  const auto removeOverlap = [&](bool doRound) {
    return VQOutlinePreparation::removeOverlapFromLayer(l, doRound, &cache, &filter, options, &error);
  };
  fill(VQHint::Corner);
  ASSERT_TRUE(removeOverlap(true));
  EXPECT_EQ(filter.runs, 1);
  const QString merged = VQHashForLayer(l, true);

  // The next export of the same outline: taken from the cache, corner hints go as the filter's do.
  fill(VQHint::Corner);
  ASSERT_TRUE(removeOverlap(true));
  EXPECT_EQ(filter.runs, 1);
  EXPECT_EQ(VQHashForLayer(l, true), merged);
  EXPECT_TRUE(l->hints().empty());

  // Another corner or cap draws another outline: the cached one is not taken.
  fill(VQHint::Cap);
  ASSERT_TRUE(removeOverlap(true));
  EXPECT_EQ(filter.runs, 2);
  EXPECT_TRUE(l->hints().empty());

  // A key made for a rounding export does not serve one that does not round.
  fill();
  ASSERT_TRUE(removeOverlap(false));
  EXPECT_EQ(filter.runs, 3);

  // A moved node is a new outline.
  fill();
  l->pathAtIndex(1)->nodes()[0]->setPosition(QPointF(210, 100));
  ASSERT_TRUE(removeOverlap(false));
  EXPECT_EQ(filter.runs, 4);
  EXPECT_NE(VQHashForLayer(l, true), merged);
}

TEST(OverlapCache, SurvivesBetweenPreparationsOfTheInstance) {
  VQInstanceTempData tempData;
  for (int run = 0; run < 2; ++run) {
    Font f;
    VQLayer* l = f.add("A");
    f.font->glyphForName("A")->setId("GLYPH-A");
    l->addPath(rect(0, 0, 400, 300));
    l->addPath(rect(200, 100, 600, 400));
    auto prep = f.preparation();
    prep.removeOverlap = true;
    prep.tempData = &tempData;
    platform::Error error;
    ASSERT_TRUE(prep.preprocessOutlines(&error));
    EXPECT_EQ(l->countOfPaths(), 1u);
    EXPECT_EQ(tempData.outlineCache()->size(), 1u);
  }
}

TEST(Decomposition, HintedCompositesGetTheAccentsHintsMovedWithIt) {
  for (const bool autohint : {true, false}) {
    Font f;
    VQLayer* base = f.add("A");
    base->addPath(rect(0, 0, 400, 700));
    base->addPath(rect(0, 0, 10, 10));
    auto stem = std::make_unique<VQHint>();
    stem->setType(VQHint::Stem);
    stem->setOrigin("{1, 0}");
    stem->setTarget("{1, 1}");
    base->addHint(std::move(stem));
    VQLayer* accent = f.add("acutecomb");
    accent->addPath(rect(0, 0, 100, 150));
    VQLayer* composite = f.add("Aacute");
    composite->addComponent(std::make_unique<VQComponent>("acutecomb", VQTransform{2, 0, 0, 2, 10, 5}));
    composite->addComponent(std::make_unique<VQComponent>("A"));

    auto prep = f.preparation();
    prep.autohint = autohint;
    QStringList hinted;
    prep.autohintedCharString = [&](const VQLayer* l, bool, const QString&, VQHintingCache*, platform::Error*) {
      hinted << l->glyph()->name();
      return QString(" 100 50 hstem\n 20 30 vstem\n 2 4 rmoveto\n 4 callsubr\n 100 50 hstem\nendchar\n");
    };
    platform::Error error;
    ASSERT_TRUE(prep.preprocessOutlines(&error)) << error.toString().toStdString();

    QStringList found;
    for (const auto& h : composite->hints())
      found << (h->origin().isEmpty() ? QString("%1 %2").arg(h->horizontal() ? "h" : "v", h->value("place").toString())
                                      : QString("node %1 %2").arg(h->origin(), h->target()));
    if (autohint) {
      EXPECT_EQ(hinted, QStringList{"acutecomb"});
      // hstem 100/50 through y' = 2y + 5, vstem 20/30 through x' = 2x + 10.
      // The base's hint follows its nodes, now behind the accent's path.
      EXPECT_EQ(found, (QStringList{"h {205, 100}", "v {50, 60}", "node {2, 0} {2, 1}"}));
    } else {
      EXPECT_TRUE(hinted.isEmpty());
      EXPECT_EQ(found, QStringList{"node {2, 0} {2, 1}"});
    }
  }
}

TEST(Decomposition, ExcludedOrUnhintedCompositesAreNotAutohinted) {
  for (const bool baseHinted : {false, true}) {
    Font f;
    VQLayer* base = f.add("A");
    base->addPath(rect(0, 0, 400, 700));
    if (baseHinted) {
      auto stem = std::make_unique<VQHint>();
      stem->setHorizontal(true);
      stem->setValue("place", "{0, 20}");
      base->addHint(std::move(stem));
      f.instance->setCustomParameter("grave,acutecomb x", "Disable autohinting for vezozu");
    }
    f.add("acutecomb")->addPath(rect(0, 0, 100, 150));
    VQLayer* composite = f.add("Aacute");
    composite->addComponent(std::make_unique<VQComponent>("A"));
    composite->addComponent(std::make_unique<VQComponent>("acutecomb"));
    auto prep = f.preparation();
    prep.autohint = true;
    int calls = 0;
    prep.autohintedCharString = [&](const VQLayer*, bool, const QString&, VQHintingCache*, platform::Error*) {
      ++calls;
      return QString("endchar");
    };
    ASSERT_TRUE(prep.preprocessOutlines(nullptr));
    EXPECT_EQ(calls, 0) << baseHinted;
  }
}

TEST(Decomposition, AFailedAutohintFailsThePreparation) {
  Font f;
  VQLayer* base = f.add("A");
  base->addPath(rect(0, 0, 400, 700));
  auto stem = std::make_unique<VQHint>();
  stem->setValue("place", "{0, 20}");
  base->addHint(std::move(stem));
  f.add("acutecomb")->addPath(rect(0, 0, 100, 150));
  VQLayer* composite = f.add("Aacute");
  composite->addComponent(std::make_unique<VQComponent>("A"));
  composite->addComponent(std::make_unique<VQComponent>("acutecomb"));
  auto prep = f.preparation();
  prep.autohint = true;
  prep.autohintedCharString = [&](const VQLayer*, bool, const QString&, VQHintingCache*, platform::Error* e) {
    platform::setError(e, platform::kMorvaneErrorDomain, 125, "There was a problem autohinting the glyph: acutecomb");
    return QString();
  };
  platform::Error error;
  EXPECT_FALSE(prep.preprocessOutlines(&error));
  EXPECT_EQ(error.code(), 125);
}

TEST(OutlinePreparation, CallbacksAndFilterParameters) {
  Font f;
  f.add("A")->addPath(rect(0, 0, 10, 10));
  QStringList log;
  auto prep = f.preparation();
  const auto callback = [&](const char* cls, const char* what, bool throws = false) {
    return VQFontCallback{cls, [&log, what, throws](VQFont*) {
                            log << what;
                            if (throws) throw std::runtime_error("broken");
                          }};
  };
  prep.preFilterCallbacks = {callback("One", "pre 1", true), callback("One", "pre 1 again"), callback("Two", "pre 2")};
  prep.filterCallbacks = {callback("One", "filter 1"), callback("One", "filter 1 again")};
  prep.applyFilter = [&](VQFont*, const QString& key, platform::Error*) {
    log << key;
    return true;
  };
  ASSERT_TRUE(prep.preprocessOutlines(nullptr));
  EXPECT_EQ(log, (QStringList{"pre 1", "pre 2", "PreFilter", "filter 1", "filter 1 again", "Filter"}));

  prep.applyFilter = [&](VQFont*, const QString& key, platform::Error* e) {
    return key == "Filter" ? platform::setError(e, "test", 3, "no filter") : true;
  };
  platform::Error error;
  EXPECT_FALSE(prep.preprocessOutlines(&error));
  EXPECT_EQ(error.code(), 3);
}

TEST(OutlinePreparation, ACancelledRunSucceedsAndStopsEarly) {
  Font f;
  VQLayer* composite = f.add("Aacute");
  f.add("A")->addPath(rect(0, 0, 10, 10));
  composite->addComponent(std::make_unique<VQComponent>("A"));
  auto prep = f.preparation();
  prep.isCancelled = [] { return true; };
  bool filtered = false;
  prep.filterCallbacks = {VQFontCallback{"One", [&](VQFont*) { filtered = true; }}};
  platform::Error error;
  EXPECT_TRUE(prep.preprocessOutlines(&error));
  EXPECT_TRUE(error.isNull());
  EXPECT_EQ(composite->countOfComponents(), 1u);
  EXPECT_FALSE(filtered);
}

TEST(OutlinePreparation, AutohintExclusionSet) {
  Font f;
  f.font->setCustomParameter("a,b c", "Disable autohinting for vezozu");
  EXPECT_EQ(VQOutlinePreparation::autohintExclusionSet(f.instance, f.font.get()), (QSet<QString>{"a", "b", "c"}));
  f.instance->setCustomParameter(QVariantList{"x", "y"}, "Disable autohinting for vezozu");
  EXPECT_EQ(VQOutlinePreparation::autohintExclusionSet(f.instance, f.font.get()), (QSet<QString>{"x", "y"}));
}

}  // namespace
