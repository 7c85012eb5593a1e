/*
 * Builds a small interpolatable font in code, exports it both as a variable font and as static
 * instances, and compares the outlines. A test makes the font from axes and master specs, adds
 * instances, runs VariableExport into its own temporary folder, and reads the files back as JSON
 * through a Python script. staticExport supplies the reference for one instance, and the point
 * helpers reduce outlines to sorted lists that can be matched within one unit. The export services
 * are shared by the whole process, so run() swaps its handlers in and puts the old ones back; it
 * also needs a running QCoreApplication.
 */
#pragma once
// Fixture fonts for the variable-font export tests, built in code, and the outside checks.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "plugins/opentype/export/tests/export_test_util.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace vartest {

using exporttest::rect;

struct MasterSpec {
  QString name;
  std::array<double, 6> values{};  // weight, width, custom...
  // Independent of the axis values: the caller picks a stem that suits the master's weight.
  double stem = 80;
  // Scales positions and advances but not the stems, so a narrow master keeps its stem thickness.
  double width = 1.0;  // horizontal scale of the drawings
};

// A font with the given axes and masters. Glyphs: .notdef, space, "H" (stems grow with the
// master's stem, the bar overlaps them), "o" (a ring of curves), "Hc" (a composite of "H" whose
// offset follows the stem), "acutecomb" (a nonspacing mark whose width changes).
inline std::shared_ptr<VQFont> makeVariableFont(const QVariantList& axes, const std::vector<MasterSpec>& masters) {
  VQExportInstanceOperation::setResourcesFolder(exporttest::sourceFile("plugins/opentype/features/resources"));
  auto font = std::make_shared<VQFont>(false);
  font->setFamilyName("Probe Sans");
  font->setAxes(axes);
  for (const MasterSpec& given : masters) {
    auto m = std::make_unique<VQFontMaster>();
    for (int a = 0; a < 6; ++a) m->setAxisValue(a, given.values[size_t(a)]);
    m->setName(given.name);
    m->setAlignmentZones({{0, -16}, {700, 16}, {500, 16}});
    font->addFontMaster(std::move(m));
  }
  // An empty code point leaves the glyph unencoded, as for "Hc". The font owns the glyph.
  auto glyph = [&](const QString& name, const QString& unicode) {
    auto g = std::make_unique<VQGlyph>(name);
    if (!unicode.isEmpty()) g->setUnicode(unicode);
    return font->addGlyph(std::move(g));
  };
  VQGlyph* notdef = glyph(".notdef", "");
  VQGlyph* space = glyph("space", "0020");
  VQGlyph* H = glyph("H", "0048");
  VQGlyph* o = glyph("o", "006F");
  VQGlyph* Hc = glyph("Hc", "");
  VQGlyph* mark = glyph("acutecomb", "0301");
  mark->setCategory("Mark");
  mark->setSubCategory("Nonspacing");
  // Every master gets the same shapes in the same order, which keeps its layers compatible for
  // interpolation; a shape added for some masters only would break that.
  for (size_t i = 0; i < masters.size(); ++i) {
    const QString id = font->fontMasterAtIndex(i)->id();
    const double stem = masters[i].stem, k = masters[i].width;
    VQLayer* l = notdef->layerForKey(id);
    l->setWidth(500);
    l->addPath(rect(50, 0, 400, 700));
    space->layerForKey(id)->setWidth(250 * k);
    l = H->layerForKey(id);
    l->setWidth(std::round((600 + stem) * k));
    l->addPath(rect(100 * k, 0, stem, 700));
    l->addPath(rect(500 * k, 0, stem, 700));
    // With stem 80 and scale 1 the bar runs from 60 to 620 while the stems cover 100 to 180 and
    // 500 to 580, so it crosses both and sticks out 40 at each side.
    l->addPath(rect(60 * k, 300, (500 + stem - 20) * k, 80));
    l = o->layerForKey(id);
    l->setWidth(std::round(600 * k));
    // The last two arguments are 260 and 180 for stem 80 at scale 1. The stem has to stay below
    // 260 * k, or the last one is no longer positive.
    exporttest::addRing(l, std::round(300 * k), 250, std::round(260 * k), std::round(260 * k - stem));
    l = Hc->layerForKey(id);
    l->setWidth(std::round((700 + stem) * k));
    // Stem 80 shifts the component by 40, stem 160 by 80.
    l->addComponent(std::make_unique<VQComponent>("H", VQTransform{1, 0, 0, 1, std::round(stem / 2), 0}));
    l = mark->layerForKey(id);
    l->setWidth(100 + stem);
    l->addPath(rect(-150, 560, 80 + stem / 4, 120));
  }
  return font;
}

inline VQInstance* addInstance(VQFont& font, const QString& name, std::array<double, 6> values) {
  auto inst = std::make_unique<VQInstance>();
  inst->setName(name);
  for (int a = 0; a < 6; ++a) inst->setInterpolationValue(a, values[size_t(a)]);
  VQInstance* raw = inst.get();
  font.addInstance(std::move(inst));
  return raw;
}

// Returns an empty object when the output is not JSON, after recording a failure if the script did
// not succeed.
inline QJsonObject facts(const QStringList& args) {
  bool ok = false;
  const QString out = exporttest::runProgram(
      "/usr/bin/python3", QStringList{exporttest::sourceFile("plugins/variable/tests/variable_facts.py")} + args, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// One variable-font export into a temporary folder, errors collected.
struct VariableExport {
  // Removed together with the struct, so keep the struct alive while its files are being read.
  QTemporaryDir dir;
  std::shared_ptr<MorvaneFileFormatVariableFonts> plugin = std::make_shared<MorvaneFileFormatVariableFonts>();
  std::vector<platform::Error> shown;
  platform::Error error;
  QStringList alerts;
  bool ok = false;
  QString out() const { return dir.path(); }
  bool run(const std::shared_ptr<VQFont>& font) {
    // A copy, not a reference: it must hold the old handlers while the shared ones are replaced.
    auto saved = VQExportServices::shared();
    VQExportServices::shared().presentError = [this](platform::Document*, const platform::Error& e) { shown.push_back(e); };
    VQExportServices::shared().showResultAlert = [this](const QString&, const QString& text) { alerts << text; };
    VQExportServices::shared().deliverNotification = [](const QString&, const QString&, const QVariantMap&) {};
    plugin->setFont(font);
    ok = plugin->writeFont(font.get(), QUrl::fromLocalFile(dir.path()), &error);
    // The export can still be running when writeFont returns, so events are pumped until it stops,
    // for at most 60 seconds.
    QElapsedTimer timer;
    timer.start();
    while (plugin->isRunning() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Delivers what was queued last while this struct's handlers are still installed.
    QCoreApplication::processEvents();
    VQExportServices::shared() = saved;
    // Errors presented along the way count as failure even if writeFont succeeded; alerts do not.
    return ok && shown.empty();
  }
  std::string errors() const {
    QStringList s{error.toString()};
    for (const auto& e : shown) s << e.toString();
    return s.join("\n").toStdString();
  }
  QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

// A static TrueType export of one instance (overlaps kept), as the OpenType plug-in makes it.
inline QString staticExport(const std::shared_ptr<VQFont>& font, VQInstance* instance, const QString& folder) {
  auto delegate = std::make_shared<exporttest::RecordingDelegate>();
  auto op = std::make_shared<VQExportInstanceOperation>(font, instance, VQFontFormatTTF);
  op->setDelegate(delegate);
  op->setTempPath(folder + "/Temp");
  QDir().mkpath(folder + "/Out");
  op->setInstallFontURL(QUrl::fromLocalFile(folder + "/Out"));
  // Merging overlaps would join H's bar with its stems and change the points to compare.
  op->setRemoveOverlap(false);
  op->setAutohint(false);
  op->main();
  QCoreApplication::processEvents();
  for (const auto& e : delegate->errors)
    if (e.domain() != QLatin1String(platform::kMorvaneWarningDomain)) ADD_FAILURE() << e.toString().toStdString();
  return op->finalFontPath();
}

// The points of a layer's closed paths, sorted, as fontTools lists them.
inline QJsonArray sortedPoints(const VQLayer& layer) {
  // Sorting by x, then y, makes the start node and path order irrelevant. Components are not
  // included.
  std::vector<std::pair<double, double>> pts;
  for (const auto& p : layer.paths())
    if (p->closed() && p->countOfNodes() > 1)
      for (const auto& n : p->nodes()) pts.emplace_back(n->position().x(), n->position().y());
  std::sort(pts.begin(), pts.end());
  QJsonArray out;
  for (const auto& [x, y] : pts) out.append(QJsonArray{x, y});
  return out;
}

// Both lists must be sorted alike. The one-unit tolerance absorbs rounding: a stem of 90 makes the
// mark 102.5 wide.
inline void expectSamePoints(const QJsonArray& ours, const QJsonArray& theirs, const std::string& where) {
  ASSERT_EQ(ours.size(), theirs.size()) << where;
  for (qsizetype i = 0; i < ours.size(); ++i)
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(ours[i].toArray()[c].toDouble(), theirs[i].toArray()[c].toDouble(), 1.0) << where << " point " << i;
}

}  // namespace vartest
