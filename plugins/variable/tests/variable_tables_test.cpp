// The table writers on a compiled font made by fontTools: fvar's axes and named instances, cvar
// from a stand-in TrueType writer's control values, STAT's axis values; read back by fontTools.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/model/VQModel.h"
#include "core/plugin/VQGlyfTableWriting.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/fvar/fvar.h"
#include "fonttools/tables/gvar/gvar.h"
#include "fonttools/tables/STAT/STAT.h"
#include "fonttools/tables/name/name.h"
#include "platform/ClassRegistry.h"
#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {

// Stands in for the OpenType plug-in's TrueType writer: a master's control values are its
// "cvtValues" user data.
class StandInCVTWriter : public VQGlyfTableWriting {
 public:
  // A master without the key yields nullopt rather than an empty list, so "has no control values"
  // stays distinct from "has a list of length zero". The font argument is ignored.
  std::optional<std::vector<int>> CVTValuesForFont(VQFont*, VQFontMaster* master) override {
    const QVariant v = master->userDataForKey("cvtValues");
    if (!v.isValid()) return std::nullopt;
    std::vector<int> out;
    for (const QVariant& x : v.toList()) out.push_back(x.toInt());
    return out;
  }
};
// Registered under the name "VQGlyfTableWriter", not its own, so a lookup by that name gets this
// class.
MORVANE_REGISTER_CLASS_NAMED(StandInCVTWriter, QStringLiteral("VQGlyfTableWriter"));

// Blocks for up to two minutes and returns standard output followed by standard error. Callers
// parse the result as JSON on success and print it on failure, so a script that succeeds must keep
// standard error quiet. The exit status is tested with the code because a crashed process has no
// meaningful exit code.
QString python(const QStringList& args, bool* ok = nullptr) {
  QProcess p;
  p.start("/usr/bin/python3", args);
  p.waitForFinished(120000);
  if (ok) *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// One test's font, plug-in and compiled file. Axes, masters and instances go in first, then
// prepare() copies the font for the plug-in, then the table writers run on `compiled`, and
// saveAndCheck() reads the result back. What is added after prepare() is not in that copy.
struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<VQFont> font = std::make_shared<VQFont>(false);
  std::shared_ptr<MorvaneFileFormatVariableFonts> plugin = std::make_shared<MorvaneFileFormatVariableFonts>();
  // Null until prepare() has opened base.ttf.
  std::unique_ptr<fonttools::TTFont> compiled;

  // Values follow the order of the font's axes. A shorter list is filled up with zeros, so {400}
  // means 400 on the first axis and 0 in the other five slots. The font owns the master; the
  // returned pointer is for further setup.
  VQFontMaster* addMaster(const QString& name, std::array<double, 6> values) {
    auto m = std::make_unique<VQFontMaster>();
    m->setName(name);
    for (int a = 0; a < 6; ++a) m->setAxisValue(a, values[size_t(a)]);
    VQFontMaster* raw = m.get();
    font->addFontMaster(std::move(m));
    return raw;
  }
  VQInstance* addInstance(const QString& name, std::array<double, 6> values) {
    auto inst = std::make_unique<VQInstance>();
    inst->setName(name);
    for (int a = 0; a < 6; ++a) inst->setInterpolationValue(a, values[size_t(a)]);
    VQInstance* raw = inst.get();
    font->addInstance(std::move(inst));
    return raw;
  }
  // Prepares the plug-in as the export does up to the table writers, and opens the compiled font.
  void prepare(int origin = 0) {
    // The ASSERT macros used here need a function that returns void.
    const QString base = dir.filePath("base.ttf");
    bool ok = false;
    const QString out = python({QStringLiteral(MORVANE_SOURCE_DIR) + "/fonttools/tests/variation_fonts.py", "make", base}, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    compiled = fonttools::TTFont::initWithPath(base);
    ASSERT_TRUE(compiled);
    plugin->setFont(font);
    std::shared_ptr<VQFont> copy = font->copy();
    plugin->setTrueTypefont(copy);
    // The origin has to be a master of the copy, not of `font`, since the copy is what the plug-in
    // is given to work on. Every test here keeps index 0, so the master added first is the origin.
    plugin->setOriginMaster(copy->fontMasterAtIndex(size_t(origin)));
  }
  // Uses EXPECT throughout because ASSERT cannot be used in a function that returns a value. If
  // the script's output is not JSON, the result is an empty object and the caller's own size or
  // value checks fail next.
  QJsonObject saveAndCheck() {
    const QString path = dir.filePath("var.ttf");
    platform::Error e;
    EXPECT_TRUE(compiled->saveFont(path, &e)) << e.toString().toStdString();
    bool ok = false;
    const QString out = python({QStringLiteral(MORVANE_SOURCE_DIR) + "/plugins/variable/tests/variable_facts.py", "check", path}, &ok);
    EXPECT_TRUE(ok) << out.toStdString();
    // A second opinion besides fontTools: ots-sanitize has to accept the saved file with exit code
    // 0.
    QProcess ots;
    ots.start("ots-sanitize", {path});
    ots.waitForFinished(60000);
    EXPECT_EQ(ots.exitCode(), 0) << ots.readAllStandardOutput().toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).object();
  }
};

QVariantMap axis(const QString& name, const QString& tag) { return {{"Name", name}, {"Tag", tag}}; }

TEST(VariableTables, FvarAxisLocationsDefaultsAndHiddenAxes) {
  Fixture f;
  QVariantMap width = axis("Width", "wdth");
  width["Hidden"] = true;
  QVariantMap weight = axis("Weight", "wght");
  // The order here, weight then width, decides which slot of each master's and instance's values
  // belongs to which axis.
  f.font->setAxes({weight, width});
  VQFontMaster* light = f.addMaster("Light", {100, 100});
  VQFontMaster* bold = f.addMaster("Bold", {900, 100});
  // One entry per axis, in axis order. Together the two masters map the weight range 100 to 900
  // onto 300 to 700.
  light->setCustomParameter(QVariantList{QVariantMap{{"Location", 300}}, QVariantMap{{"Location", 100}}}, "Axis Location");
  bold->setCustomParameter(QVariantList{QVariantMap{{"Location", 700}}, QVariantMap{{"Location", 100}}}, "Axis Location");
  f.addInstance("Book", {400, 100});
  // Does not export, so a single instance is expected below.
  f.addInstance("Hidden", {500, 100})->setExports(false);
  f.prepare();
  platform::Error e;
  ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e)) << e.toString().toStdString();
  const QJsonObject check = f.saveAndCheck();
  const QJsonArray axes = check["axes"].toArray();
  ASSERT_EQ(axes.size(), 2);
  EXPECT_EQ(axes[0].toObject()["min"].toDouble(), 300);
  // The default is the origin master's location: Light sits at 100, which its parameter moves to
  // 300.
  EXPECT_EQ(axes[0].toObject()["default"].toDouble(), 300);
  EXPECT_EQ(axes[0].toObject()["max"].toDouble(), 700);
  // Bit 0 of an fvar axis record's flags marks a hidden axis.
  EXPECT_EQ(axes[1].toObject()["flags"].toInt(), 1);
  const QJsonArray instances = check["instances"].toArray();
  ASSERT_EQ(instances.size(), 1);
  // 300 + (400 - 100) x 400 / 800; an axis where every master sits alike takes its location.
  EXPECT_EQ(instances[0].toObject()["coordinates"].toObject()["wght"].toDouble(), 450);
  EXPECT_EQ(instances[0].toObject()["coordinates"].toObject()["wdth"].toDouble(), 100);
  EXPECT_EQ(instances[0].toObject()["name"].toString(), "Book");
}

TEST(VariableTables, FvarTakesTwentyAxesAndTheAxisDefault) {
  Fixture f;
  QVariantList axes;
  // Pads the number to two digits, giving the four-character tags ax00 to ax19. Masters hold
  // values for the first six axes at most, so the later ones have no master value behind them.
  for (int i = 0; i < 20; ++i) axes << axis(QString("Axis %1").arg(i), QString("ax%1").arg(i, 2, 10, QChar('0')));
  // toMap() returns a copy, so the changed map has to be stored back into the list.
  QVariantMap first = axes[0].toMap();
  // The origin, Light, sits at 100, so a default of 400 can come from this key alone.
  first["Default"] = 400;
  axes[0] = first;
  f.font->setAxes(axes);
  f.addMaster("Light", {100});
  f.addMaster("Bold", {900});
  f.prepare();
  platform::Error e;
  ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e)) << e.toString().toStdString();
  const QJsonObject check = f.saveAndCheck();
  ASSERT_EQ(check["axes"].toArray().size(), 20);
  EXPECT_EQ(check["axes"].toArray()[0].toObject()["default"].toDouble(), 400);
}

TEST(VariableTables, CvarFromEachMastersControlValues) {
  Fixture f;
  f.font->setAxes({axis("Weight", "wght"), axis("Width", "wdth")});
  auto cvt = [](VQFontMaster* m, QVariantList v) { m->setUserData(v, "cvtValues"); };
  cvt(f.addMaster("Regular", {400, 100}), {10, 20, 30});
  cvt(f.addMaster("Bold", {700, 100}), {14, 20, 36});
  cvt(f.addMaster("Condensed", {400, 50}), {8, 20, 30});
  // Not the sum of the other two changes. From Regular, Bold adds 4 and Condensed takes 2 from the
  // first value, which gives 12, yet this master has 15. The second and third values would come to
  // 20 and 36 instead of 21 and 33. The corner therefore needs deltas of its own.
  cvt(f.addMaster("Bold Condensed", {700, 50}), {15, 21, 33});
  f.prepare();
  platform::Error e;
  // fvar comes first: the tuples in cvar are given per axis, and fvar is what defines the axes and
  // their order.
  ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e)) << e.toString().toStdString();
  ASSERT_TRUE(f.plugin->writeCvar(*f.compiled, &e)) << e.toString().toStdString();
  const QString path = f.dir.filePath("cvar.ttf");
  ASSERT_TRUE(f.compiled->saveFont(path, &e));
  // At each master's location the instanced cvt is that master's.
  const std::vector<std::pair<QString, QJsonArray>> expected{
      {R"({"wght": 400, "wdth": 100})", {10, 20, 30}}, {R"({"wght": 700, "wdth": 100})", {14, 20, 36}},
      {R"({"wght": 400, "wdth": 50})", {8, 20, 30}},   {R"({"wght": 700, "wdth": 50})", {15, 21, 33}}};
  for (const auto& [loc, values] : expected) {
    bool ok = false;
    // The location is passed as one argument without a shell, so its JSON quotes need no escaping.
    const QString out = python({QStringLiteral(MORVANE_SOURCE_DIR) + "/plugins/variable/tests/variable_facts.py", "instance", path, loc}, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(out.toUtf8()).object()["cvt"].toArray(), values) << loc.toStdString();
  }
}

TEST(VariableTables, CvarRefusesStoredProgramsAndUnequalCounts) {
  {
    // Two control values against three cannot be paired into deltas, so the writer has to fail
    // with 988.
    Fixture f;
    f.font->setAxes({axis("Weight", "wght")});
    f.addMaster("Regular", {400})->setUserData(QVariantList{1, 2}, "cvtValues");
    f.addMaster("Bold", {700})->setUserData(QVariantList{1, 2, 3}, "cvtValues");
    f.prepare();
    platform::Error e;
    ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e));
    EXPECT_FALSE(f.plugin->writeCvar(*f.compiled, &e));
    EXPECT_EQ(e.code(), 988);
  }
  {
    Fixture f;
    f.font->setAxes({axis("Weight", "wght")});
    // The setter takes the value first and the parameter's name second. Neither master has
    // "cvtValues" here, so the refusal is due to this stored program.
    f.addMaster("Regular", {400})->setCustomParameter("PUSHB[ ] 1", "Prep Table Assembly");
    f.addMaster("Bold", {700});
    f.prepare();
    platform::Error e;
    ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e));
    EXPECT_FALSE(f.plugin->writeCvar(*f.compiled, &e));
    EXPECT_EQ(e.code(), 857);
    EXPECT_FALSE(e.localizedRecoverySuggestion().isEmpty());
  }
}

TEST(VariableTables, STATValuesOnTheLineOfInstances) {
  Fixture f;
  f.font->setAxes({axis("Weight", "wght")});
  f.addMaster("Light", {300});
  f.addMaster("Bold", {700});
  f.addInstance("Light", {300});
  f.addInstance("Regular", {400});
  f.addInstance("Bold", {700});
  // Shares weight 700 with Bold and differs by the italic flag. Unlike setCustomParameter,
  // setValue takes the key first.
  f.addInstance("Bold Italic", {700})->setValue("isItalic", 1);
  f.prepare();
  platform::Error e;
  ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e));
  ASSERT_TRUE(f.plugin->writeSTATTable(*f.compiled, &e));
  const QJsonObject check = f.saveAndCheck();
  // "ital" is expected although the font declares just the weight axis.
  EXPECT_EQ(check["stat_axes"].toArray(), (QJsonArray{"wght", "ital"}));
  QStringList values;
  for (const auto& v : check["stat_values"].toArray()) {
    const QJsonObject o = v.toObject();
    // Flattens an axis value to "axis value flags name", such as "wght 400 0 Regular", so that one
    // list comparison covers content and order.
    values << QString("%1 %2 %3 %4").arg(o["axis"].toString()).arg(o["value"].toDouble()).arg(o["flags"].toInt()).arg(o["name"].toString());
  }
  // Bold Italic is left out next to Bold; the family has an italic, so "ital" 1 is named Italic.
  EXPECT_EQ(values, (QStringList{"wght 300 0 Light", "wght 400 0 Regular", "wght 700 0 Bold", "ital 1 0 Italic"}));
  EXPECT_EQ(check["elided"].toString(), "Regular");
}

TEST(VariableTables, STATInTheDesignersMode) {
  Fixture f;
  f.font->setAxes({axis("Weight", "wght"), axis("Width", "wdth")});
  f.addMaster("Regular", {400, 100});
  f.addMaster("Bold Condensed", {700, 50});
  // The parameter's value is an axis tag: the instance's name becomes the name of its position on
  // that axis, here "Condensed" for wdth 50.
  f.addInstance("Condensed", {400, 50})->setCustomParameter("wdth", "Style Name as STAT entry");
  VQInstance* regular = f.addInstance("Regular", {400, 100});
  regular->setCustomParameter("wdth", "Style Name as STAT entry");
  // Makes the name elidable, which shows as flag value 2 in the expected "wdth 100 2 Regular".
  regular->setCustomParameter("wdth", "Elidable STAT Axis Value Name");
  // "width" is not the tag of either axis, so this instance must add no entry; wdth 70 is absent
  // below.
  f.addInstance("Odd", {500, 70})->setCustomParameter("width", "Style Name as STAT entry");
  f.prepare();
  platform::Error e;
  ASSERT_TRUE(f.plugin->writeFvar(*f.compiled, &e));
  ASSERT_TRUE(f.plugin->writeSTATTable(*f.compiled, &e));
  const QJsonObject check = f.saveAndCheck();
  QStringList values;
  for (const auto& v : check["stat_values"].toArray()) {
    const QJsonObject o = v.toObject();
    values << QString("%1 %2 %3 %4").arg(o["axis"].toString()).arg(o["value"].toDouble()).arg(o["flags"].toInt()).arg(o["name"].toString());
  }
  // No instance names a weight entry, so wght has none. Without an italic instance the "ital"
  // entry is 0, elidable and named Regular, where the test before expects 1 and Italic.
  EXPECT_EQ(values, (QStringList{"wdth 50 0 Condensed", "wdth 100 2 Regular", "ital 0 2 Regular"}));
}

}  // namespace
