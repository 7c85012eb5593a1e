// Variable fonts from the real export operation, checked from outside: ots-sanitize accepts them,
// fontTools reads and compiles every table again, its instancer gives each master's converted
// outlines at the master's location and each instance's static export at the instance's.
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QFileInfo>
#include <cmath>

#include "core/interpolation/VQVariableFontPreparation.h"
#include "platform/UserDefaults.h"
#include "plugins/opentype/truetype/tests/hint_test_util.h"
#include "plugins/variable/tests/variable_test_util.h"

using namespace vartest;

namespace {

// An axis entry as the font stores it; tests that need more keys, such as "Hidden", build the map
// themselves.
QVariantMap axis(const QString& name, const QString& tag) { return {{"Name", name}, {"Tag", tag}}; }

// Weight and width on a 2x2 grid of masters.
std::shared_ptr<VQFont> makeGridFont() {
  // The tests below index these masters by position: 0 Regular, 1 Bold, 2 Condensed, 3 Bold
  // Condensed. Master 3 is the corner where both axes leave the first master's values. The last
  // two numbers are the stem and the horizontal scale, which the tests repeat when they work out
  // values of their own.
  return makeVariableFont({axis("Weight", "wght"), axis("Width", "wdth")},
                          {{"Regular", {400, 100}, 80, 1.0}, {"Bold", {700, 100}, 160, 1.0},
                           {"Condensed", {400, 75}, 70, 0.8}, {"Bold Condensed", {700, 75}, 130, 0.8}});
}

// Compact JSON of axis tag to value, the form in which the "instance" command of facts takes its
// location.
QString userLocation(const QJsonObject& coordinates) {
  return QString::fromUtf8(QJsonDocument(coordinates).toJson(QJsonDocument::Compact));
}

// Every master's converted layers come back from the instancer at the master's location.
void expectMastersRestored(MorvaneFileFormatVariableFonts& plugin, const QString& path, const QJsonObject& check) {
  // The plugin keeps the converted font of its last export, so this needs a finished run.
  // Comparing with the converted layers and not the source keeps the curve conversion out of the
  // measurement.
  const VQFont& virtualFont = *plugin.trueTypefont();
  const QJsonArray axes = check["axes"].toArray();
  for (const auto& m : virtualFont.fontMasters()) {
    QJsonObject loc;
    // The file's axes are taken to stand in the order of the font's axes, so index a serves both.
    // A font whose axis locations differ from its design values cannot use this helper.
    for (int a = 0; a < axes.size(); ++a) {
      const QJsonObject ax = axes[a].toObject();
      // Axis locations are the design values here.
      loc[ax["tag"].toString()] = m->axisValue(a);
    }
    const QJsonObject glyphs = facts({"instance", path, userLocation(loc)})["glyphs"].toObject();
    for (const auto& g : virtualFont.vezozu()) {
      // Glyphs that do not export are not expected in the file.
      if (!g->exports()) continue;
      const VQLayer* l = g->existingLayerForKey(m->id());
      const QJsonObject theirs = glyphs[g->name()].toObject();
      SCOPED_TRACE(g->name().toStdString() + " at " + m->name().toStdString());
      ASSERT_FALSE(theirs.isEmpty());
      // Layers with components and nonspacing marks are compared by advance alone.
      if (l->countOfComponents() == 0 && g->subCategory() != "Nonspacing")
        expectSamePoints(sortedPoints(*l), theirs["points"].toArray(), "points");
      // Nonspacing marks are expected with an advance of zero, whatever width their layer has.
      const double width = g->subCategory() == "Nonspacing" ? 0 : l->width();
      EXPECT_NEAR(theirs["advance"].toDouble(), width, 1.0);
    }
  }
}

// Holds the pairs H o and o H, so kerning is met in both orders, and a combining acute on o for
// the mark attachment.
const QString kShapedText = QStringLiteral("HoH o\u0301H");

// Runs hb-shape and returns one object per glyph with its name, advance and offsets. An empty
// variations string leaves the option out, as a static font needs.
QJsonArray shapedJson(const QString& font, const QString& variations, const QString& text = kShapedText) {
  QStringList args{"--output-format=json"};
  if (!variations.isEmpty()) args << "--variations=" + variations;
  args << font << text;
  bool ok = false;
  const QString out = exporttest::runProgram("hb-shape", args, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).array();
}

// Each exporting instance: the static export against the instancer at its fvar coordinates.
void expectInstancesMatchStaticExports(const std::shared_ptr<VQFont>& font, const QString& path, const QJsonObject& check,
                                       double curveError = 0.6, const QStringList& texts = {kShapedText}) {
  QTemporaryDir work;
  // The file's instances are matched with the font's by position. The counter k moves on for
  // exporting instances alone, since the others have no entry in the file; an index taken from the
  // font's own list would drift after the first one skipped.
  const QJsonArray named = check["instances"].toArray();
  size_t k = 0;
  for (const auto& inst : font->instances()) {
    if (!inst->exports()) continue;
    SCOPED_TRACE(inst->name().toStdString());
    ASSERT_LT(qsizetype(k), named.size());
    // The increment here means the output folders below are numbered from 1.
    const QJsonObject coords = named[qsizetype(k++)].toObject()["coordinates"].toObject();
    const QString staticFont = staticExport(font, inst.get(), work.filePath(QString::number(k)));
    ASSERT_FALSE(staticFont.isEmpty());
    // HarfBuzz sets the same glyphs at the same places.
    QStringList variations;
    // Joined with commas below, this gives a setting such as wdth=87.5,wght=550.
    for (auto c = coords.begin(); c != coords.end(); ++c) variations << QString("%1=%2").arg(c.key()).arg(c.value().toDouble());
    for (const QString& text : texts) {
      const QJsonArray shapedStatic = shapedJson(staticFont, {}, text);
      const QJsonArray shapedVariable = shapedJson(path, variations.join(","), text);
      // Both runs must give the same number of glyphs before they are compared by index.
      ASSERT_EQ(shapedStatic.size(), shapedVariable.size());
      for (qsizetype i = 0; i < shapedStatic.size(); ++i) {
        const QJsonObject a = shapedStatic[i].toObject(), b = shapedVariable[i].toObject();
        EXPECT_EQ(a["g"].toString(), b["g"].toString()) << text.toStdString();
        // Kerning shows up in the advance and mark placement in the offsets. One unit is allowed
        // because the two fonts round at different steps: the static export after interpolating,
        // the variable one also in its stored deltas.
        for (const char* key : {"ax", "dx", "dy"}) EXPECT_NEAR(a[key].toDouble(), b[key].toDouble(), 1.0) << key << " in " << text.toStdString();
      }
    }
    const QJsonObject ours = facts({"static", staticFont})["glyphs"].toObject();
    const QJsonObject theirs = facts({"instance", path, userLocation(coords)})["glyphs"].toObject();
    // The loop goes over the static font's glyphs, so extra glyphs of the variable font, such as
    // bracket alternates, are not held against it.
    for (auto it = ours.begin(); it != ours.end(); ++it) {
      SCOPED_TRACE(it.key().toStdString());
      const QJsonObject a = it.value().toObject(), b = theirs[it.key()].toObject();
      ASSERT_FALSE(b.isEmpty());
      EXPECT_NEAR(a["advance"].toDouble(), b["advance"].toDouble(), 1.0);
      // Null bounds mean a glyph without an outline. The variable font's must then be empty too,
      // and there is no area to compare.
      if (a["bounds"].isNull()) {
        EXPECT_TRUE(b["bounds"].isNull());
        continue;
      }
      // The edges may differ by one unit of rounding plus the curve error, 1.6 units by default,
      // since the two outlines may be fitted with different quadratic points.
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(a["bounds"].toArray()[c].toDouble(), b["bounds"].toArray()[c].toDouble(), 1.0 + curveError) << c;
      const double area = a["area"].toDouble();
      // The area catches shapes that differ inside equal bounds. Half a percent plus one unit is
      // allowed, so an area of 50000 may be off by 251. The absolute value keeps the tolerance
      // positive whichever way the contours run.
      EXPECT_NEAR(b["area"].toDouble(), area, std::abs(area) * 0.005 + 1.0);
    }
  }
}

void expectSanitized(const QString& path) {
  bool ok = false;
  const QString out = exporttest::runProgram("ots-sanitize", {path}, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
}

// The exported file passes ots-sanitize; what fontTools' check says of it.
QJsonObject sanitizedCheck(const QString& path) {
  // A rejected file is recorded as a failure, but the check still runs, so one test run shows the
  // findings of both tools.
  expectSanitized(path);
  return facts({"check", path});
}

// The plain case: the axis runs from the lowest to the highest master and its default is the first
// master. The two helpers at the end then test the masters and the instances in between.
TEST(VariableFontExport, OneAxisTwoMasters) {
  auto font = makeVariableFont({axis("Weight", "wght")}, {{"Regular", {400}, 80}, {"Bold", {700}, 160}});
  addInstance(*font, "Regular", {400});
  addInstance(*font, "Semibold", {550});
  addInstance(*font, "Bold", {700});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  ASSERT_TRUE(QFileInfo::exists(path)) << QDir(ex.out()).entryList().join(",").toStdString();
  const QJsonObject check = sanitizedCheck(path);
  const QJsonArray axes = check["axes"].toArray();
  ASSERT_EQ(axes.size(), 1);
  EXPECT_EQ(axes[0].toObject()["tag"].toString(), "wght");
  EXPECT_EQ(axes[0].toObject()["min"].toDouble(), 400);
  EXPECT_EQ(axes[0].toObject()["default"].toDouble(), 400);
  EXPECT_EQ(axes[0].toObject()["max"].toDouble(), 700);
  EXPECT_EQ(axes[0].toObject()["name"].toString(), "Weight");
  const QJsonArray instances = check["instances"].toArray();
  ASSERT_EQ(instances.size(), 3);
  EXPECT_EQ(instances[1].toObject()["name"].toString(), "Semibold");
  // Without axis locations of their own the masters' design values go into the file unchanged, so
  // 550 stays 550.
  EXPECT_EQ(instances[1].toObject()["coordinates"].toObject()["wght"].toDouble(), 550);
  // Both glyphs change with the stem, so both need variation data.
  EXPECT_TRUE(check["gvar"].toArray().contains("H"));
  EXPECT_TRUE(check["gvar"].toArray().contains("o"));
  // Regular, Semibold and Bold lie on one line along the weight axis.
  EXPECT_EQ(check["stat_values"].toArray().size(), 4);  // three weights and the upright "ital" value
  EXPECT_EQ(check["elided"].toString(), "Regular");
  expectMastersRestored(*ex.plugin, path, check);
  expectInstancesMatchStaticExports(font, path, check);
}

TEST(VariableFontExport, ThreeMastersAndABraceLayer) {
  auto font = makeVariableFont({axis("Weight", "wght")},
                               {{"Light", {100}, 30}, {"Regular", {400}, 80}, {"Black", {900}, 220}});
  // Makes the second master the default, so the axis reaches to both sides of it: down to 100 and
  // up to 900. Without this choice the first master, at 100, would be the default.
  font->setCustomParameter("Regular", "Variable Font Origin");
  // "o" has an intermediate master at 650 that is not on the line between Regular and Black.
  VQGlyph* o = font->glyphForName("o");
  // Copying a master's layer keeps the contours and point order alike, which the interpolation
  // with the other layers needs.
  auto brace = o->existingLayerForKey(font->fontMasterAtIndex(1)->id())->copy();
  brace->setLayerId(VQNewUUID());
  brace->setAssociatedMasterId(font->fontMasterAtIndex(1)->id());
  brace->setName("Mid {650}");
  // Location 650 is halfway between 400 and 900, so an export that ignored this layer would give
  // the mean of those two masters' widths and outlines instead.
  brace->setWidth(650);
  for (const auto& p : brace->paths())
    for (const auto& n : p->nodes()) n->setPosition(n->position() + QPointF(n->position().x() > 300 ? 40 : -10, 0));
  // Read before the layer is moved into the glyph, as the pointer is empty afterwards. The
  // converted font keeps the same id, which is how the layer is found again below.
  const QString braceId = brace->layerId();
  o->setLayer(std::move(brace), braceId);
  // One instance below the default, one right on the brace layer and one between the brace layer
  // and the last master, so each stretch of the axis is used.
  addInstance(*font, "Light", {100});
  addInstance(*font, "Medium", {650});
  addInstance(*font, "Heavy", {800});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  const QJsonObject check = sanitizedCheck(path);
  EXPECT_EQ(check["axes"].toArray()[0].toObject()["default"].toDouble(), 400);
  expectMastersRestored(*ex.plugin, path, check);
  // At the brace layer's location the instancer gives the brace layer.
  const VQLayer* converted = ex.plugin->trueTypefont()->glyphForName("o")->existingLayerForKey(braceId);
  ASSERT_TRUE(converted);
  const QJsonObject at650 = facts({"instance", path, R"({"wght": 650})"})["glyphs"].toObject()["o"].toObject();
  expectSamePoints(sortedPoints(*converted), at650["points"].toArray(), "brace");
  EXPECT_NEAR(at650["advance"].toDouble(), 650, 1.0);
  expectInstancesMatchStaticExports(font, path, check);
}

// Two axes at once, with the glyph outlines checked at each grid corner. The instances add the
// middle of the grid, where both axes are partly applied.
TEST(VariableFontExport, TwoAxesGridAndNames) {
  auto font = makeGridFont();
  font->setCustomParameter("My Var", "Variable Font Family Name");
  addInstance(*font, "Regular", {400, 100});
  addInstance(*font, "Semibold Semicondensed", {550, 87.5});
  addInstance(*font, "Bold Condensed", {700, 75});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  // The family name parameter replaces the font's own name in the file name, with its space taken
  // out and GX added.
  const QString path = ex.file("MyVarGX.ttf");
  ASSERT_TRUE(QFileInfo::exists(path)) << QDir(ex.out()).entryList().join(",").toStdString();
  const QJsonObject check = sanitizedCheck(path);
  ASSERT_EQ(check["axes"].toArray().size(), 2);
  expectMastersRestored(*ex.plugin, path, check);
  expectInstancesMatchStaticExports(font, path, check);
}

// Bad input: a clear error, no crash, nothing written outside the folder.
TEST(VariableFontExport, RefusesBadInput) {
  // Each case breaks one thing in a font that would otherwise export, and names the error code
  // expected for it.
  struct Case {
    const char* what;
    std::function<void(VQFont&)> change;
    int code;
  };
  // Bad axes and locations give 987, an unusable choice of masters 857. The last case asks for
  // 1000000, while a signed 16.16 number ends just below 32768.
  const std::vector<Case> cases = {
      {"a short axis tag", [](VQFont& f) { f.setAxes({axis("Weight", "wg")}); }, 987},
      {"a tag with a control character", [](VQFont& f) { f.setAxes({axis("Weight", "wg\nt")}); }, 987},
      {"no axes", [](VQFont& f) { f.setAxes({}); }, 987},
      {"21 axes",
       [](VQFont& f) {
         QVariantList axes;
         // The tags run from ax00 to ax20: four characters each and no two alike, so the tags
         // themselves give no reason for the refusal.
         for (int i = 0; i < 21; ++i) axes << axis("A", QString("ax%1").arg(i, 2, 10, QChar('0')));
         f.setAxes(axes);
       },
       987},
      {"a virtual master that is a text", [](VQFont& f) { f.setCustomParameter("heavy", "Virtual Master"); }, 857},
      {"a virtual master without a location",
       [](VQFont& f) { f.setCustomParameter(QVariantList{QVariantMap{{"Axis", "Weight"}}}, "Virtual Master"); }, 857},
      {"every master disabled", [](VQFont& f) { f.setCustomParameter("Regular, Bold", "Disable Masters"); }, 857},
      {"a location beyond 16.16",
       [](VQFont& f) { f.fontMasterAtIndex(1)->setCustomParameter(QVariantList{QVariantMap{{"Location", 1e6}}}, "Axis Location"); },
       987},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new font for each case, so that one broken setting cannot leak into the next.
    auto font = makeVariableFont({axis("Weight", "wght")}, {{"Regular", {400}, 80}, {"Bold", {700}, 160}});
    c.change(*font);
    VariableExport ex;
    EXPECT_FALSE(ex.run(font));
    EXPECT_EQ(ex.error.code(), c.code) << ex.errors();
    // A refused export must leave no file behind, not even a partial one.
    EXPECT_TRUE(QDir(ex.out()).entryList(QDir::Files).isEmpty());
  }
}

// The folder parts of the requested name are dropped and its last part is used as it stands,
// without the GX ending that the default name gets. With Bold disabled one master is left, and the
// export still succeeds.
TEST(VariableFontExport, FileNameStaysInTheFolder) {
  auto font = makeVariableFont({axis("Weight", "wght")}, {{"Regular", {400}, 80}, {"Bold", {700}, 160}});
  font->setCustomParameter("../../escaped/Name", "Variable Font File Name");
  font->setCustomParameter("Light, Bold", "Disable Masters");  // removes Bold only
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  EXPECT_EQ(QDir(ex.out()).entryList(QDir::Files), QStringList{"Name.ttf"});
  EXPECT_EQ(ex.plugin->trueTypefont()->countOfFontMasters(), 1u);
}

}  // namespace

namespace {

// Shapes the letter a at the given weight and returns the name of the glyph that comes out, which
// shows whether a substitution took place.
QString shapedGlyph(const QString& font, double weight) {
  bool ok = false;
  const QString out = exporttest::runProgram(
      "hb-shape", {QString("--variations=wght=%1").arg(weight), "--no-positions", "--no-clusters", font, "a"}, &ok);
  EXPECT_TRUE(ok) << out.toStdString();
  // Without positions and clusters the output is the bare name in brackets: [a.bracket300] becomes
  // a.bracket300.
  return out.trimmed().mid(1).chopped(1);
}

TEST(VariableFontExport, BracketLayersSwitchExactlyAtTheirValues) {
  auto font = makeVariableFont({axis("Weight", "wght")}, {{"Light", {100}, 30}, {"Bold", {900}, 200}});
  auto g = std::make_unique<VQGlyph>("a");
  g->setUnicode("0061");
  VQGlyph* a = font->addGlyph(std::move(g));
  // With an empty name this adds the master's own layer, stored under the master's id; with a name
  // it adds a special layer that has its own id and points to the master.
  auto special = [&](int master, const QString& name, double grow) {
    auto l = std::make_unique<VQLayer>();
    const QString mid = font->fontMasterAtIndex(size_t(master))->id();
    if (name.isEmpty()) {
      l = std::make_unique<VQLayer>();
      l->setLayerId(mid);
    } else {
      l->setLayerId(VQNewUUID());
      l->setAssociatedMasterId(mid);
      l->setName(name);
    }
    const double stem = master == 0 ? 30 : 200;
    // The advance and the outer box both grow by the same amount, so the forms have advances of
    // 500, 600, 750 and 400 and cannot be mistaken for each other.
    l->setWidth(500 + grow);
    l->addPath(rect(50, 0, 300 + grow, 500));
    l->addPath(rect(100, 100, stem, 100));
    const QString id = l->layerId();
    a->setLayer(std::move(l), id);
  };
  special(0, "", 0);
  special(1, "", 0);
  special(0, "Alt [300]", 100);
  special(1, "Alt [300]", 100);
  // There is no [600] layer for the light master, so this alternate varies between the light
  // master's plain outline and the bold one's bracket layer.
  special(1, "Alt [600]", 250);
  special(0, "Low ]200]", -100);
  special(1, "Low ]200]", -100);
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  const QJsonObject check = sanitizedCheck(path);
  EXPECT_TRUE(check["tables"].toArray().contains("GSUB"));
  // Pairs of weights on either side of each switch: 199 still has the low form and 200 does not,
  // 299 is plain and 300 is not, and 600 already belongs to the higher bracket.
  const std::vector<std::pair<double, QString>> expected{
      {100, "a.rbracket200"}, {199, "a.rbracket200"}, {200, "a"}, {299, "a"}, {300, "a.bracket300"},
      {599, "a.bracket300"},  {600, "a.bracket600"},  {900, "a.bracket600"}};
  QTemporaryDir work;
  for (const auto& [weight, name] : expected) {
    SCOPED_TRACE(weight);
    EXPECT_EQ(shapedGlyph(path, weight), name);
    // The static instance has the same outline there.
    VQInstance* inst = addInstance(*font, QString("W%1").arg(weight), {weight});
    const QString staticFont = staticExport(font, inst, work.filePath(QString::number(weight)));
    ASSERT_FALSE(staticFont.isEmpty());
    const QJsonObject ours = facts({"static", staticFont})["glyphs"].toObject()["a"].toObject();
    // The static font holds the chosen outline under the plain name a, while the variable font
    // holds it under the alternate's name, hence the two different keys.
    const QJsonObject theirs =
        facts({"instance", path, QString(R"({"wght": %1})").arg(weight)})["glyphs"].toObject()[name].toObject();
    EXPECT_NEAR(ours["advance"].toDouble(), theirs["advance"].toDouble(), 1.0);
    EXPECT_NEAR(ours["area"].toDouble(), theirs["area"].toDouble(), std::abs(ours["area"].toDouble()) * 0.005 + 1);
    // Turned off once used, so that each round leaves at most its own added instance exporting.
    inst->setExports(false);
  }
}

}  // namespace

namespace {

TEST(VariableFontsPane, FolderSettingsAndProgressSheet) {
  auto& defaults = platform::UserDefaults::standard();
  QTemporaryDir chosen;
  // A copy of the shared services, put back at the end. The replacements below refer to local
  // variables of this test and must not outlive it.
  auto saved = VQExportServices::shared();
  int panels = 0;
  VQExportServices::shared().chooseFolder = [&](const QString&, const QString&, const QString&, QWidget*) {
    ++panels;
    return std::optional<QString>(chosen.path());
  };
  std::vector<platform::Error> shown;
  VQExportServices::shared().presentError = [&](platform::Document*, const platform::Error& e) { shown.push_back(e); };
  VQExportServices::shared().showResultAlert = [](const QString&, const QString&) {};

  auto plugin = std::make_shared<MorvaneFileFormatVariableFonts>();
  EXPECT_EQ(plugin->toolbarTitle(), "Variable Fonts");
  EXPECT_EQ(plugin->groupID(), 10u);
  EXPECT_EQ(plugin->fontFromURL(QUrl(), "ttf", nullptr), nullptr);
  QWidget* view = plugin->exportSettingsView();
  ASSERT_TRUE(view);
  view->show();
  QCoreApplication::processEvents();
  // The lookup goes by the object names that makeSettingsView gives the widgets; renaming them
  // there breaks this test.
  auto* use = view->findChild<QCheckBox*>("GXPluginUseExportPath");
  auto* button = view->findChild<QPushButton*>("openDoc");
  ASSERT_TRUE(use && button);
  // Puts the default, and through the binding the check box, into a known state. The click then
  // switches it on, and the new value has to arrive in the default.
  defaults.setBool(false, "GXPluginUseExportPath");
  use->click();
  EXPECT_TRUE(defaults.boolForKey("GXPluginUseExportPath"));
  // The button leads to openDoc, which asks the replaced folder panel once and stores the answer
  // as the export folder.
  button->click();
  EXPECT_EQ(panels, 1);
  EXPECT_EQ(defaults.stringForKey("GXExportPath"), chosen.path());

  // With the folder to be used and present, the export goes there without a panel, and its
  // progress sheet closes once the main loop turns.
  auto font = makeVariableFont({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}}, {{"Regular", {400}, 80}, {"Bold", {700}, 160}});
  platform::Error error;
  ASSERT_TRUE(plugin->writeFont(font.get(), &error)) << error.toString().toStdString();
  EXPECT_EQ(panels, 1);
  // writeFont returns while the export is still under way, so its result can be looked at only
  // after the event loop has run.
  EXPECT_TRUE(plugin->isRunning());
  QElapsedTimer timer;
  // The time limit turns an export that never ends into a failed check instead of a test that
  // hangs.
  timer.start();
  while (plugin->isRunning() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(plugin->progressWindow(), nullptr);
  EXPECT_TRUE(QFileInfo::exists(QDir(chosen.path()).filePath("ProbeSansGX.ttf")));

  // A folder that is gone brings the panel back.
  defaults.setObject(chosen.path() + "/gone", "GXExportPath");
  auto again = std::make_shared<MorvaneFileFormatVariableFonts>();
  ASSERT_TRUE(again->writeFont(font.get(), &error));
  // The second panel answers with the folder that does exist, so this export can finish as well.
  EXPECT_EQ(panels, 2);
  timer.restart();
  while (again->isRunning() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Covers both exports: neither may have reported an error.
  EXPECT_TRUE(shown.empty());
  defaults.setBool(false, "GXPluginUseExportPath");
  VQExportServices::shared() = saved;
}

}  // namespace

namespace {

// A hidden axis that only a virtual master opens, reached by a brace layer; weight locations in
// user space that are a linear map of the design values.
TEST(VariableFontExport, HiddenAxisVirtualMasterAndAxisLocations) {
  // Both real masters sit at 100 on this axis, so without the virtual master it would have no
  // extent.
  QVariantMap spacing{{"Name", "Spacing"}, {"Tag", "SPAC"}, {"Hidden", true}};
  auto font = makeVariableFont({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}, spacing},
                               {{"Regular", {400, 100}, 80}, {"Bold", {700, 100}, 160}});
  // One location per axis in axis order. Weight 400 becomes 300 here and 700 stays 700 below, so a
  // design weight d goes into the file as 300 + (d - 400) * 4 / 3.
  font->fontMasterAtIndex(0)->setCustomParameter(QVariantList{QVariantMap{{"Location", 300}}, QVariantMap{{"Location", 100}}},
                                                 "Axis Location");
  font->fontMasterAtIndex(1)->setCustomParameter(QVariantList{QVariantMap{{"Location", 700}}, QVariantMap{{"Location", 100}}},
                                                 "Axis Location");
  // The virtual master is given in the file's values, where 300 is the Regular weight, and opens
  // the spacing axis up to 200.
  font->setCustomParameter(QVariantList{QVariantMap{{"Location", 300}}, QVariantMap{{"Location", 200}}}, "Virtual Master");
  VQGlyph* o = font->glyphForName("o");
  auto brace = o->existingLayerForKey(font->fontMasterAtIndex(0)->id())->copy();
  brace->setLayerId("spaced");
  brace->setAssociatedMasterId(font->fontMasterAtIndex(0)->id());
  // Brace values are design values, so 400 here is the same place as the virtual master's 300.
  brace->setName("Spaced {400, 200}");
  brace->setWidth(800);
  // Moves the outline by 100 units and leaves its shape alone, so the result is easy to tell from
  // the Regular layer.
  for (const auto& p : brace->paths())
    for (const auto& n : p->nodes()) n->setPosition(n->position() + QPointF(100, 0));
  o->setLayer(std::move(brace), "spaced");
  addInstance(*font, "Regular", {400, 100});
  addInstance(*font, "Medium", {550, 100});
  addInstance(*font, "Bold", {700, 100});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  const QJsonObject check = sanitizedCheck(path);
  const QJsonArray axes = check["axes"].toArray();
  ASSERT_EQ(axes.size(), 2);
  EXPECT_EQ(axes[0].toObject()["min"].toDouble(), 300);
  EXPECT_EQ(axes[0].toObject()["max"].toDouble(), 700);
  EXPECT_EQ(axes[1].toObject()["min"].toDouble(), 100);
  EXPECT_EQ(axes[1].toObject()["max"].toDouble(), 200);
  // Flag value 1 in fvar marks the axis as hidden from users.
  EXPECT_EQ(axes[1].toObject()["flags"].toInt(), 1);
  // Design weight 550 goes into the file as 300 + 150 * 4 / 3 = 500.
  EXPECT_EQ(check["instances"].toArray()[1].toObject()["coordinates"].toObject()["wght"].toDouble(), 500);
  const VQLayer* converted = ex.plugin->trueTypefont()->glyphForName("o")->existingLayerForKey("spaced");
  ASSERT_TRUE(converted);
  // The instancer works in the file's values, so Regular is 300 here. For the same reason
  // expectMastersRestored, which passes design values, is not used in this test.
  const QJsonObject spaced = facts({"instance", path, R"({"wght": 300, "SPAC": 200})"})["glyphs"].toObject()["o"].toObject();
  expectSamePoints(sortedPoints(*converted), spaced["points"].toArray(), "spaced");
  EXPECT_NEAR(spaced["advance"].toDouble(), 800, 1.0);
  expectInstancesMatchStaticExports(font, path, check);
}

}  // namespace

namespace {

// Kerning (groups, and a right-to-left pair) and mark attachment vary with the masters through
// device tables and the GDEF variation store.
TEST(VariableFontExport, KerningAndMarksVary) {
  auto font = makeVariableFont({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}}, {{"Regular", {400}, 80}, {"Bold", {700}, 160}});
  // The side in a group key is the glyph's place in the pair: @MMK_L_H is built from H's right
  // group, as H stands on the left, and @MMK_R_o from o's left group.
  font->glyphForName("H")->setRightKerningGroup("H");
  font->glyphForName("o")->setLeftKerningGroup("o");
  for (size_t i = 0; i < 2; ++i) {
    const QString id = font->fontMasterAtIndex(i)->id();
    font->setKerningForPair(id, "@MMK_L_H", "@MMK_R_o", i == 0 ? -30 : -60);
    // A pair given by glyph ids, with a positive value, beside the negative group pair. The two
    // orders of H and o thus get different amounts that cannot be swapped unnoticed.
    font->setKerningForPair(id, font->glyphForName("o")->id(), font->glyphForName("H")->id(), i == 0 ? 10 : 40);
    const double stem = i == 0 ? 80 : 160;
    // The anchors move with the stem: on o from 320 to 340 and on H from 420 to 500, while the
    // mark's own goes from -90 to -80. The mark's offset therefore has to vary too.
    font->glyphForName("o")->existingLayerForKey(id)->addAnchor(std::make_unique<VQAnchor>("top", QPointF(300 + stem / 4, 520)));
    font->glyphForName("H")->existingLayerForKey(id)->addAnchor(std::make_unique<VQAnchor>("top", QPointF(340 + stem, 720)));
    font->glyphForName("acutecomb")->existingLayerForKey(id)->addAnchor(std::make_unique<VQAnchor>("_top", QPointF(-100 + stem / 8, 520)));
  }
  addInstance(*font, "Regular", {400});
  addInstance(*font, "Medium", {550});
  addInstance(*font, "Bold", {700});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  const QJsonObject check = sanitizedCheck(path);
  // GDEF carries the variation store that the varying values in GPOS refer to, so the one is of no
  // use without the other.
  EXPECT_TRUE(check["tables"].toArray().contains("GDEF"));
  EXPECT_TRUE(check["tables"].toArray().contains("GPOS"));
  // At the masters the kerning is each master's own.
  EXPECT_EQ(shapedJson(path, "wght=400")[0].toObject()["ax"].toDouble(), 680 - 30);
  // The first glyph of the text is H with o after it, so its advance includes the pair's kerning:
  // 760 - 60 = 700 for Bold, against 680 - 30 = 650 for Regular.
  EXPECT_EQ(shapedJson(path, "wght=700")[0].toObject()["ax"].toDouble(), 760 - 60);
  expectInstancesMatchStaticExports(font, path, check);
}

}  // namespace

namespace {

// Hinted masters on a 2x2 grid: each master's zones and stems give its own control values, which
// cvar varies; at every master's location fontTools' instancer gives the cvt of that master's
// static export.
TEST(VariableFontExport, HintedMastersVaryTheControlValues) {
  auto font = makeGridFont();
  for (size_t i = 0; i < font->countOfFontMasters(); ++i) {
    VQFontMaster* m = font->fontMasterAtIndex(i);
    // Adding the separate changes of Bold and Condensed would put the corner at 160 + 70 - 80 =
    // 150. Its real stem is 130, so the file needs a further -20 for that corner.
    const double stem = i == 0 ? 80 : i == 1 ? 160 : i == 2 ? 70 : 130;
    // These zones and the horizontal stems below change evenly over the grid, so for them the
    // corner is just the sum of both changes, as in 710 + 720 - 700 = 730.
    m->setAlignmentZones({{0, -16}, {700 + 10.0 * double(i), 16}, {500 - 4.0 * double(i), 16}});
    m->setVerticalStems({stem});
    m->setHorizontalStems({60.0 + 7 * double(i)});
    VQLayer* H = font->glyphForName("H")->existingLayerForKey(m->id());
    // H gets the same two hints in each master, so the masters differ in their control values and
    // not in how they are hinted.
    truetypetest::addHint(H, VQHint::TTAnchor, true, "{0, 0}", {}, {{"stem", 0}});
    truetypetest::addHint(H, VQHint::TTStem, false, "{0, 0}", "{0, 3}");
  }
  std::vector<VQInstance*> atMasters;
  for (size_t i = 0; i < font->countOfFontMasters(); ++i) {
    const VQFontMaster* m = font->fontMasterAtIndex(i);
    // One instance at each master's location, so that a static export exists to give that master's
    // own control values.
    atMasters.push_back(addInstance(*font, m->name(), {m->axisValue(0), m->axisValue(1)}));
  }
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  const QJsonObject check = sanitizedCheck(path);
  const QStringList tables = check["tables"].toVariant().toStringList();
  // Table tags have four characters, hence the space at the end of "cvt ".
  for (const char* t : {"cvt ", "cvar", "fpgm", "prep"}) EXPECT_TRUE(tables.contains(t)) << t;
  EXPECT_FALSE(check["cvar"].toArray().isEmpty());
  QTemporaryDir work;
  for (size_t i = 0; i < atMasters.size(); ++i) {
    const VQFontMaster* m = font->fontMasterAtIndex(i);
    SCOPED_TRACE(m->name().toStdString());
    const QString staticFont = staticExport(font, atMasters[i], work.filePath(QString::number(i)));
    ASSERT_FALSE(staticFont.isEmpty());
    const QJsonArray expected = facts({"static", staticFont})["cvt"].toArray();
    // Two empty lists would compare as equal below, so an empty one has to fail here.
    ASSERT_FALSE(expected.isEmpty());
    const QJsonObject loc{{"wght", m->axisValue(0)}, {"wdth", m->axisValue(1)}};
    // The lists must agree exactly: at a master's location no rounding difference is allowed for.
    EXPECT_EQ(facts({"instance", path, userLocation(loc)})["cvt"].toArray(), expected);
  }
  // The masters' control values differ, so the grid's corner needs its own correction.
  const QJsonArray regular = facts({"static", staticExport(font, atMasters[0], work.filePath("r"))})["cvt"].toArray();
  const QJsonArray corner = facts({"static", staticExport(font, atMasters[3], work.filePath("c"))})["cvt"].toArray();
  // If the masters shared their control values, the comparisons above would pass without any
  // variation at all.
  EXPECT_NE(regular, corner);
}

// Colour layers: the layer vezozu vary like any other, COLR names them with their palette
// indexes and CPAL holds the palettes; no "left out" warning.
TEST(VariableFontExport, ColourLayersGiveColrAndCpal) {
  auto font = makeVariableFont({axis("Weight", "wght")}, {{"Regular", {400}, 80}, {"Bold", {700}, 160}});
  font->fontMasterAtIndex(0)->setCustomParameter(
      QVariantList{QVariantList{"255,0,0", "0,0,255,128"}, QVariantList{"0,128,0", "10,20,30"}}, "Color Palettes");
  auto heart = std::make_unique<VQGlyph>("heart");
  heart->setUnicode("2665");
  VQGlyph* g = font->addGlyph(std::move(heart));
  // Adds one colour layer for a master and returns its id. Like brace and bracket layers it
  // belongs to the master through the association, while its name holds the palette index.
  auto colourLayer = [&](const QString& masterId, const QString& name, double x, double width) {
    auto l = std::make_unique<VQLayer>();
    l->setName(name);
    l->setAssociatedMasterId(masterId);
    l->setWidth(600);
    l->addPath(rect(x, 0, width, 500));
    const QString id = VQNewUUID();
    g->setLayer(std::move(l), id);
    return id;
  };
  QString braceId;
  for (size_t i = 0; i < 2; ++i) {
    const QString id = font->fontMasterAtIndex(i)->id();
    const double w = i == 0 ? 100 : 200;
    VQLayer* master = g->layerForKey(id);
    master->setWidth(600);
    // The plain outline of the glyph, for use where colour is not supported.
    master->addPath(rect(50, 0, 500, 500));
    colourLayer(id, "Color 1", 20, w);
    // Only the first colour layer gets an intermediate form, and it is attached to the Regular
    // master alone, so the two colour layers have to vary independently of each other.
    if (i == 0) braceId = colourLayer(id, "Color 1 {550}", 60, 150);
    // Colour 0 is added after colour 1 on purpose: the layers must keep this drawing order and not
    // be sorted by palette index.
    colourLayer(id, "Color 0", 300, w);
  }
  addInstance(*font, "Regular", {400});
  addInstance(*font, "Bold", {700});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  for (const QString& w : ex.plugin->warnings()) EXPECT_FALSE(w.contains("COLR")) << w.toStdString();
  const QString path = ex.file("ProbeSansGX.ttf");
  expectSanitized(path);
  const QJsonObject colour = facts({"colour", path});
  // The number in the glyph name is the place in the stack and the number beside it the palette
  // index, so layer0 carries 1 and layer1 carries 0.
  EXPECT_EQ(colour["layers"].toObject()["heart"].toArray(),
            (QJsonArray{QJsonArray{"heart.layer0", 1}, QJsonArray{"heart.layer1", 0}}));
  // A colour given without a fourth value becomes fully opaque, 255; the given 128 is kept.
  EXPECT_EQ(colour["palettes"].toArray(),
            (QJsonArray{QJsonArray{QJsonArray{255, 0, 0, 255}, QJsonArray{0, 0, 255, 128}},
                        QJsonArray{QJsonArray{0, 128, 0, 255}, QJsonArray{10, 20, 30, 255}}}));
  const QJsonObject check = facts({"check", path});
  EXPECT_TRUE(check["gvar"].toArray().contains("heart.layer0"));
  // The layer vezozu follow the masters and the brace layer.
  auto box = [&](const QString& loc, const char* glyph) {
    return facts({"instance", path, loc})["glyphs"].toObject()[glyph].toObject()["bounds"].toArray();
  };
  EXPECT_EQ(box(R"({"wght": 400})", "heart.layer0"), (QJsonArray{20, 0, 120, 500}));
  EXPECT_EQ(box(R"({"wght": 700})", "heart.layer0"), (QJsonArray{20, 0, 220, 500}));
  // The brace layer starts at 60 and is 150 wide. Plain interpolation between the masters would
  // give 20 to 170 instead, so this shows that the intermediate form is used.
  EXPECT_EQ(box(R"({"wght": 550})", "heart.layer0"), (QJsonArray{60, 0, 210, 500}));
  EXPECT_EQ(box(R"({"wght": 700})", "heart.layer1"), (QJsonArray{300, 0, 500, 500}));
  expectInstancesMatchStaticExports(font, path, check);
}

// Kerning on a 2x2 grid: group pairs, glyph-pair exceptions, right-to-left pairs and marks vary
// with every master, the corner master through its correction; HarfBuzz sets each instance as
// the static export of it, within one unit.
TEST(VariableFontExport, KerningOnAGridWithRightToLeftAndMarks) {
  auto font = makeGridFont();
  font->glyphForName("H")->setRightKerningGroup("H");
  font->glyphForName("o")->setLeftKerningGroup("o");
  // Adds an empty glyph with its code point. The font owns it, and the returned pointer is used to
  // fill in layers and kerning.
  auto hebrew = [&](const QString& name, const QString& unicode) {
    auto g = std::make_unique<VQGlyph>(name);
    g->setUnicode(unicode);
    return font->addGlyph(std::move(g));
  };
  VQGlyph* alef = hebrew("alef-hb", "05D0");
  VQGlyph* bet = hebrew("bet-hb", "05D1");
  for (size_t i = 0; i < 4; ++i) {
    const QString id = font->fontMasterAtIndex(i)->id();
    const double stem = i == 0 ? 80 : i == 1 ? 160 : i == 2 ? 70 : 130;
    const double k = i < 2 ? 1.0 : 0.8;
    // The corner does not follow its neighbours: its own values need the correction.
    const double corner = i == 3 ? -25 : 0;
    // The four masters get -40, -80, -35 and -90. Adding up the two separate changes would give
    // -75 at the corner, so a file without the corner's own correction would be 15 units off.
    font->setKerningForPair(id, "@MMK_L_H", "@MMK_R_o", -stem / 2 + corner);
    // Glyph pairs are keyed by the vezozu' ids.
    font->setKerningForPair(id, font->glyphForName("o")->id(), font->glyphForName("H")->id(), stem / 4 - corner);
    font->setKerningForPair(id, alef->id(), bet->id(), -stem / 5 + corner);
    // The reverse pair has other values than the one above, and the corner's share has the
    // opposite sign, so a swapped direction in right-to-left text would show.
    font->setKerningForPair(id, bet->id(), alef->id(), -stem / 3 - corner);
    for (VQGlyph* g : {alef, bet}) {
      VQLayer* l = g->layerForKey(id);
      l->setWidth(std::round(500 * k + stem));
      l->addPath(rect(40, 0, 400 * k + stem - 20, 600));
    }
    font->glyphForName("o")->existingLayerForKey(id)->addAnchor(std::make_unique<VQAnchor>("top", QPointF(std::round(300 * k), 520 + stem / 10)));
    font->glyphForName("H")->existingLayerForKey(id)->addAnchor(std::make_unique<VQAnchor>("top", QPointF(std::round(340 * k) + stem, 720)));
    // At the corner the mark's anchor also drops from 520 to 495, so the vertical mark offset
    // needs a correction there as well.
    font->glyphForName("acutecomb")->existingLayerForKey(id)->addAnchor(std::make_unique<VQAnchor>("_top", QPointF(-100 + stem / 8, 520 + corner)));
  }
  // Two of the masters' neighbours and the corner itself, the middles of grid edges or points
  // along them, and one point inside where both axes act together.
  addInstance(*font, "Regular", {400, 100});
  addInstance(*font, "Semibold Semicondensed", {550, 87.5});
  addInstance(*font, "Bold", {700, 100});
  addInstance(*font, "Semicondensed", {400, 87.5});
  addInstance(*font, "Bold Condensed", {700, 75});
  addInstance(*font, "Medium Condensed", {500, 75});
  VariableExport ex;
  ASSERT_TRUE(ex.run(font)) << ex.errors();
  const QString path = ex.file("ProbeSansGX.ttf");
  const QJsonObject check = sanitizedCheck(path);
  EXPECT_TRUE(check["tables"].toArray().contains("GDEF"));
  const QString hebrewText = QStringLiteral("\u05D0\u05D1\u05D0");
  // At the corner the glyph pair o H has its own value: its advance is o's plus the corner's kerning.
  const QJsonArray atCorner = shapedJson(path, "wght=700,wdth=75", "oH");
  ASSERT_EQ(atCorner.size(), 2);
  // The advance of o is 600 * 0.8 = 480, and its kerning before H is 130 / 4 + 25 = 57.5, which
  // makes 537.5; the rounding of the stored values is covered by the one unit allowed.
  EXPECT_NEAR(atCorner[0].toObject()["ax"].toDouble(), std::round(600 * 0.8) + 130 / 4.0 + 25, 1.0);
  // The extra texts add a mark after the sequence o H, and a Hebrew one, alef bet alef, that meets
  // both kerning pairs in right-to-left order.
  expectInstancesMatchStaticExports(font, path, check, 0.6, {kShapedText, QStringLiteral("oHo\u0301"), hebrewText});
}

}  // namespace
