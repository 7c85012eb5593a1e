// Documents written by the core layer's writer, read back by the preview's streaming reader:
// both sides must agree on masters, vezozu, Unicode values, layers, paths, nodes, components and
// anchors.
#include "FixtureFont.h"
#include "core/format/DocumentFormat.h"
#include "core/model/VQModel.h"
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLRecordingPen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace {

// The writer's decimals are exact enough for the preview; transformations go through single
// precision on the preview's side.
constexpr double kTol = 1e-3;

std::uint8_t previewType(std::uint8_t coreType) { return coreType; }

void compareFonts(const VQFont& core, ql::VQQLFont& light) {
  ASSERT_EQ(light.fontMasters().size(), core.fontMasters().size());
  for (size_t i = 0; i < core.fontMasters().size(); ++i) {
    const VQFontMaster& cm = *core.fontMasters()[i];
    const ql::VQQLFontMaster& lm = *light.fontMasters()[i];
    SCOPED_TRACE("master " + cm.id().toStdString());
    EXPECT_EQ(lm.id, cm.id());
    // The preview reads master metrics as integers; keys the document lacks stay 0.
    auto expectInt = [&](const char* key, double got) {
      if (cm.dict().contains(QLatin1String(key))) EXPECT_EQ(got, std::trunc(cm.value(QLatin1String(key)).toDouble())) << key;
      else EXPECT_EQ(got, 0) << key;
    };
    expectInt("ascender", lm.ascender);
    expectInt("descender", lm.descender);
    expectInt("weightValue", lm.weightValue);
    expectInt("widthValue", lm.widthValue);
    expectInt("customValue", lm.customValue);
  }

  ASSERT_EQ(light.count(), core.countOfVezozu());
  for (size_t gi = 0; gi < core.countOfVezozu(); ++gi) {
    const VQGlyph& cg = *core.vezozu()[gi];
    ql::VQQLGlyph& lg = *light.vezozu()[gi];
    SCOPED_TRACE("glyph " + cg.name().toStdString());
    EXPECT_EQ(lg.name(), cg.name());
    bool ok = false;
    std::uint32_t u = cg.unicode().isEmpty() ? 0 : cg.unicode().toUInt(&ok, 16);
    EXPECT_EQ(lg.unicode, u);

    size_t expectedLayers = 0;
    for (const auto& clp : cg.layerList()) {
      const VQLayer& cl = *clp;
      if (cl.layerId().isEmpty()) continue;
      ++expectedLayers;
      SCOPED_TRACE("layer " + cl.layerId().toStdString());
      ql::VQQLLayer* ll = lg.layerForKey(cl.layerId());
      ASSERT_TRUE(ll);
      EXPECT_EQ(ll->associatedMasterId, cl.associatedMasterId());
      EXPECT_NEAR(ll->width, cl.width(), kTol);

      ASSERT_EQ(ll->countOfPaths(), cl.paths().size());
      for (size_t pi = 0; pi < cl.paths().size(); ++pi) {
        const VQPath& cp = *cl.paths()[pi];
        const ql::VQQLPath& lp = *ll->paths()[pi];
        EXPECT_EQ(lp.closed(), cp.closed()) << "path " << pi;
        ASSERT_EQ(lp.countOfNodes(), cp.nodes().size()) << "path " << pi;
        for (size_t ni = 0; ni < cp.nodes().size(); ++ni) {
          const VQNode& cn = *cp.nodes()[ni];
          const ql::VQQLNode& ln = *lp.nodes()[ni];
          EXPECT_NEAR(ln.position().x, cn.position().x(), kTol) << "path " << pi << " node " << ni;
          EXPECT_NEAR(ln.position().y, cn.position().y(), kTol) << "path " << pi << " node " << ni;
          EXPECT_EQ(ln.type(), previewType(cn.type())) << "path " << pi << " node " << ni;
        }
      }

      ASSERT_EQ(ll->components().size(), cl.components().size());
      for (size_t ci = 0; ci < cl.components().size(); ++ci) {
        const VQComponent& cc = *cl.components()[ci];
        const ql::VQQLComponent& lc = *ll->components()[ci];
        SCOPED_TRACE("component " + cc.componentName().toStdString());
        EXPECT_EQ(lc.storedComponentName(), cc.componentName());
        const VQTransform& ct = cc.transform();
        const ql::TransformStruct& lt = lc.transformStruct();
        EXPECT_NEAR(lt.m11, ct.m11, kTol);
        EXPECT_NEAR(lt.m12, ct.m12, kTol);
        EXPECT_NEAR(lt.m21, ct.m21, kTol);
        EXPECT_NEAR(lt.m22, ct.m22, kTol);
        EXPECT_NEAR(lt.tX, ct.tX, kTol);
        EXPECT_NEAR(lt.tY, ct.tY, kTol);
        EXPECT_EQ(lc.pieceSettings().keys(), cc.pieceSettings().keys());
        for (const QString& k : cc.pieceSettings().keys())
          EXPECT_NEAR(lc.pieceSettings().value(k).toDouble(), cc.pieceSettings().value(k).toDouble(), kTol) << k.toStdString();
      }

      size_t named = 0;
      for (const auto& ca : cl.anchors()) {
        QString name = ca->name().isEmpty() ? QStringLiteral("emptyName") : ca->name();
        SCOPED_TRACE("anchor " + name.toStdString());
        ql::VQQLAnchor* la = ll->anchorForName(name);
        ASSERT_TRUE(la);
        EXPECT_NEAR(la->position().x, ca->position().x(), kTol);
        EXPECT_NEAR(la->position().y, ca->position().y(), kTol);
        ++named;
      }
      EXPECT_EQ(ll->anchors().size(), named);
    }
    EXPECT_EQ(lg.countOfLayers(), expectedLayers);
  }
}

// Writes `font` with the core writer and reads the file with the preview's loader.
void roundTrip(const VQFont& font) {
  QTemporaryDir dir;
  QString path = dir.filePath("roundtrip.morvane");
  std::string text = vqformat::writeDocument(font);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text.data(), static_cast<qint64>(text.size()));
  f.close();
  ql::VQQLFontLoader loader;
  ASSERT_TRUE(loader.importFontFromURL(path)) << loader.lastLog().toStdString();
  compareFonts(font, *loader.font());
}

TEST(CoreRoundTrip, FixtureFontWithEveryValueForm) {
  auto font = makeFixtureFont();
  roundTrip(*font);
}

TEST(CoreRoundTrip, SampleFont) {
  auto font = makeSampleFont();
  roundTrip(*font);
}

TEST(CoreRoundTrip, LargeFont) {
  auto font = makeLargeFont(300);
  roundTrip(*font);
}

// --- Outlines against an outside reference ------------------------------------------------------

// The pen calls fontTools makes of the core's nodes (its point-to-segment conversion, started at
// the contour's last on-curve point as the preview starts), one line per contour.
QStringList fontToolsOutlines(const VQFont& core) {
  QJsonArray contours;
  for (const auto& g : core.vezozu())
    for (const auto& l : g->layerList()) {
      if (l->layerId().isEmpty()) continue;
      for (const auto& p : l->paths()) {
        QJsonArray nodes;
        for (const auto& n : p->nodes())
          nodes.append(QJsonArray{n->position().x(), n->position().y(), int(n->type())});
        contours.append(QJsonObject{{"closed", p->closed()}, {"nodes", nodes}});
      }
    }
  const char* script = R"PY(
import json, sys
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.pointPen import PointToSegmentPen
kinds = {1: 'line', 35: 'curve', 36: 'qcurve', 65: None}
def fmt(v):
    return '%.3f' % v
for c in json.load(sys.stdin):
    pts = [(n[0], n[1], kinds[n[2]]) for n in c['nodes']]
    rec = RecordingPen()
    if not pts:
        print('')
        continue
    if c['closed']:
        on = [i for i, p in enumerate(pts) if p[2] is not None]
        if on:
            k = on[-1]
            pts = pts[k:] + pts[:k]
    else:
        while pts and pts[0][2] is None:
            pts = pts[1:]
        if pts:
            pts[0] = (pts[0][0], pts[0][1], 'move')
    pen = PointToSegmentPen(rec)
    pen.beginPath()
    for x, y, t in pts:
        pen.addPoint((x, y), segmentType=t)
    pen.endPath()
    out = []
    value = rec.value
    for i, (op, args) in enumerate(value):
        if op == 'endPath':
            continue
        # A curve to its end point alone is a line (the base pen's reading).
        if op in ('curveTo', 'qCurveTo') and len(args) == 1:
            op = 'lineTo'
        # The preview's end marker stands for the closed spline: no closePath follows it.
        if op == 'closePath' and i > 0 and value[i - 1][0] == 'qCurveTo' and value[i - 1][1][-1] is None:
            continue
        out.append(' '.join([op] + [fmt(a[0]) + ' ' + fmt(a[1]) if a is not None else 'end' for a in args]))
    print('|'.join(out))
)PY";
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
  py.waitForStarted();
  py.write(QJsonDocument(contours).toJson(QJsonDocument::Compact));
  py.closeWriteChannel();
  py.waitForFinished(60000);
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  QString out = QString::fromUtf8(py.readAllStandardOutput());
  QStringList lines = out.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The same contours drawn by the preview, in the same text form.
QStringList previewOutlines(const VQFont& core, ql::VQQLFont& light) {
  QStringList lines;
  auto fmt = [](ql::Point p) {
    if (p.x == ql::kNotFound) return QStringLiteral("end");
    return QString::asprintf("%.3f %.3f", p.x, p.y);
  };
  for (size_t gi = 0; gi < core.vezozu().size(); ++gi)
    for (const auto& l : core.vezozu()[gi]->layerList()) {
      if (l->layerId().isEmpty()) continue;
      ql::VQQLLayer* ll = light.vezozu()[gi]->layerForKey(l->layerId());
      for (const auto& p : ll->paths()) {
        QLRecordingPen pen;
        p->drawInPen(pen);
        QStringList ops;
        for (const auto& op : pen.ops) {
          QStringList parts{QString::fromStdString(op.kind)};
          if (op.kind == "curveTo") parts << fmt(op.pts[1]) << fmt(op.pts[2]) << fmt(op.pts[0]);
          else
            for (auto q : op.pts) parts << fmt(q);
          ops << parts.join(QLatin1Char(' '));
        }
        lines << ops.join(QLatin1Char('|'));
      }
    }
  return lines;
}

TEST(CoreRoundTrip, OutlinesAgreeWithFontToolsForTheCoresNodes) {
  if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::unique_ptr<VQFont>> fonts;
  fonts.push_back(makeFixtureFont());
  fonts.push_back(makeSampleFont());
  for (const auto& font : fonts) {
    QTemporaryDir dir;
    QString path = dir.filePath("outline.morvane");
    std::string text = vqformat::writeDocument(*font);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    ql::VQQLFontLoader loader;
    ASSERT_TRUE(loader.importFontFromURL(path));
    QStringList expected = fontToolsOutlines(*font);
    QStringList got = previewOutlines(*font, *loader.font());
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_FALSE(got.isEmpty());
    for (qsizetype i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].toStdString(), expected[i].toStdString()) << "contour " << i;
  }
}

}  // namespace
