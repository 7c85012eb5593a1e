// Exports a document as one variable font through the Variable Fonts plug-in (as the export
// sheet does, into OUTDIR), and prints the wall time, our CPU time against the external tools'
// (target: ours under 25 %), and our gvar step beside fontTools' varLib building gvar from the
// same masters with IUP off (target: 20 times faster or more).
// Without a document it exports a generated font: axes wght and wdth, 4 masters, 2,000 vezozu
// with kerning groups and anchors.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "plugins/exportkit/VQExportServices.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<VQPath> box(double x, double y, double w, double h) {
  auto p = std::make_unique<VQPath>();
  for (const QPointF& q : {QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)})
    p->appendNodeRaw(std::make_unique<VQNode>(q, LINE));
  p->setClosedRaw(true);
  return p;
}

std::unique_ptr<VQPath> ring(double cx, double cy, double rx, double ry) {
  const double k = 0.5523;
  auto p = std::make_unique<VQPath>();
  const double pts[][3] = {{cx + rx * k, cy - ry, OFFCURVE}, {cx + rx, cy - ry * k, OFFCURVE}, {cx + rx, cy, CURVE},
                           {cx + rx, cy + ry * k, OFFCURVE}, {cx + rx * k, cy + ry, OFFCURVE}, {cx, cy + ry, CURVE},
                           {cx - rx * k, cy + ry, OFFCURVE}, {cx - rx, cy + ry * k, OFFCURVE}, {cx - rx, cy, CURVE},
                           {cx - rx, cy - ry * k, OFFCURVE}, {cx - rx * k, cy - ry, OFFCURVE}, {cx, cy - ry, CURVE}};
  for (const auto& q : pts) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(q[0], q[1]), uint8_t(q[2])));
  p->setClosedRaw(true);
  return p;
}

std::shared_ptr<VQFont> generatedFont(int count) {
  auto font = std::make_shared<VQFont>(false);
  font->setFamilyName("Bench Var");
  font->setAxes({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}, QVariantMap{{"Name", "Width"}, {"Tag", "wdth"}}});
  const double masterValues[4][2] = {{400, 100}, {700, 100}, {400, 75}, {700, 75}};
  for (const auto& s : masterValues) {
    auto m = std::make_unique<VQFontMaster>();
    m->setAxisValue(0, s[0]);
    m->setAxisValue(1, s[1]);
    m->setName(QString("M%1-%2").arg(s[0]).arg(s[1]));
    font->addFontMaster(std::move(m));
  }
  for (int i = 0; i < count; ++i) {
    auto g = std::make_unique<VQGlyph>(i == 0 ? QString(".notdef") : QString("g%1").arg(i, 4, 10, QChar('0')));
    if (i > 0) g->setUnicode(QString("%1").arg(0x4E00 + i, 4, 16, QChar('0')).toUpper());
    if (i > 0) {
      g->setRightKerningGroup(QString("R%1").arg(i % 20));
      g->setLeftKerningGroup(QString("L%1").arg(i % 20));
    }
    VQGlyph* glyph = font->addGlyph(std::move(g));
    for (size_t m = 0; m < 4; ++m) {
      const double stem = masterValues[m][0] / 5, k = masterValues[m][1] / 100;
      VQLayer* l = glyph->layerForKey(font->fontMasterAtIndex(m)->id());
      l->setWidth(std::round((600 + stem) * k));
      l->addPath(box(50 * k, 0, stem, 700));
      l->addPath(box(450 * k, 0, stem, 700));
      l->addPath(ring(300 * k, 350, 150 * k + stem / 2, 200));
      l->addPath(ring(300 * k, 350, 150 * k - stem / 2, 200 - stem));
      l->addAnchor(std::make_unique<VQAnchor>("top", QPointF(std::round(300 * k), 720 + stem / 10)));
    }
  }
  for (size_t m = 0; m < 4; ++m)
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 20; b += 3)
        font->setKerningForPair(font->fontMasterAtIndex(m)->id(), QString("@MMK_L_R%1").arg(a), QString("@MMK_R_L%1").arg(b),
                                -10 - a - b - double(m) * 5);
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir work;
  const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : work.filePath("Out");
  QDir().mkpath(out);
  std::shared_ptr<VQFont> font;
  if (argc > 1 && QFileInfo(QString::fromLocal8Bit(argv[1])).isFile()) {
    platform::Error e;
    font = std::shared_ptr<VQFont>(VQFont::initWithURL(QString::fromLocal8Bit(argv[1]), &e).release());
    if (!font) {
      std::fprintf(stderr, "cannot read the document: %s\n", qPrintable(e.toString()));
      return 1;
    }
  } else {
    font = generatedFont(2000);
  }
  VQExportInstanceOperation::setResourcesFolder(QStringLiteral(MORVANE_SOURCE_DIR) + "/plugins/opentype/features/resources");
  VQExportServices::shared().presentError = [](platform::Document*, const platform::Error& e) {
    std::fprintf(stderr, "error: %s\n", qPrintable(e.toString()));
  };
  VQExportServices::shared().showResultAlert = [](const QString&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text.left(400)));
  };
  auto plugin = std::make_shared<MorvaneFileFormatVariableFonts>();
  plugin->setFont(font);
  const double selfBefore = cpuSeconds(RUSAGE_SELF), childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer wall;
  wall.start();
  platform::Error error;
  if (!plugin->writeFont(font.get(), QUrl::fromLocalFile(out), &error)) {
    std::fprintf(stderr, "the export failed: %s\n", qPrintable(error.toString()));
    return 1;
  }
  while (plugin->isRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const double exportSeconds = wall.elapsed() / 1000.0;
  const double ours = cpuSeconds(RUSAGE_SELF) - selfBefore, tools = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
  const QStringList files = QDir(out).entryList({"*.ttf"}, QDir::Files);
  if (files.isEmpty()) return 1;
  const QString path = QDir(out).filePath(files.first());

  // Our gvar step again on the finished font.
  auto compiled = fonttools::TTFont::initWithPath(path);
  QElapsedTimer gvarTimer;
  gvarTimer.start();
  plugin->writeGvar(*compiled, &error);
  const double deltaSeconds = gvarTimer.elapsed() / 1000.0;
  std::vector<uint8_t> bytes;
  compiled->tableForKey("gvar")->compile(compiled.get(), bytes, &error);
  const double gvarSeconds = gvarTimer.elapsed() / 1000.0;

  QJsonArray masters;
  for (const auto& m : plugin->trueTypefont()->fontMasters()) {
    QJsonObject loc;
    const QStringList tags = plugin->axisTags();
    for (int a = 0; a < tags.size() && a < 6; ++a) loc[tags[a]] = m->axisValue(a);
    masters.append(loc);
  }
  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(MORVANE_SOURCE_DIR) + "/bench/export_variable/fonttools_gvar.py", path,
                                QString::fromUtf8(QJsonDocument(masters).toJson(QJsonDocument::Compact)), work.path()});
  py.waitForFinished(-1);
  const QJsonObject theirs = QJsonDocument::fromJson(py.readAllStandardOutput()).object();

  std::printf("variable font export: %s (%lld vezozu, %zu masters)\n", qPrintable(files.first()),
              static_cast<long long>(font->countOfVezozu()), font->countOfFontMasters());
  std::printf("  export wall time     %8.3f s\n", exportSeconds);
  std::printf("  our CPU time         %8.3f s\n", ours);
  std::printf("  tools' CPU time      %8.3f s\n", tools);
  std::printf("  our share            %8.1f %%   (target under 25 %%)\n", 100.0 * ours / std::max(1e-9, ours + tools));
  std::printf("gvar step\n");
  std::printf("  ours                 %8.3f s   (deltas %.3f s, encoding %.3f s)\n", gvarSeconds, deltaSeconds,
              gvarSeconds - deltaSeconds);
  if (theirs.contains("gvar_seconds")) {
    const double t = theirs["gvar_seconds"].toDouble();
    std::printf("  fontTools varLib     %8.3f s   (whole build %.3f s)\n", t, theirs["build_seconds"].toDouble());
    std::printf("  ratio                %8.1f x   (target 20 x or more)\n", t / std::max(1e-9, gvarSeconds));
  } else {
    std::printf("  fontTools varLib: failed: %s\n", py.readAllStandardError().constData());
  }
  return 0;
}
