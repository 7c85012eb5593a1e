/*
 * Builds a small font in memory, exports an instance of it through VQExportInstanceOperation, and
 * checks the written file with outside programs. A test typically goes from makeFont and
 * addInstance to Export::run, then hands the path from Export::font to fontFacts, expectSanitized
 * or expectOutlines. Export holds the temporary folder and the delegate that gathers reports, so
 * fonts and messages last as long as that object. The Python helpers signal trouble with a
 * "failure" key in the JSON object they return, which callers test first. Scripts and resources
 * are located through the MORVANE_SOURCE_DIR environment variable.
 */
#pragma once
// Fixture fonts and outside checks for the export tests.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <variant>

#include "core/filters/VQRemoveOverlap.h"
#include "core/model/VQModel.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/tests/test_util.h"

namespace exporttest {

// Outlines as the Type 1 source tests build them.
using t1test::N;
using t1test::path;
using t1test::rect;

// A ring of two curved contours: the outer counter-clockwise, the counter clockwise.
inline void addRing(VQLayer* l, double cx, double cy, double r, double inner) {
  // A handle of 0.5523 times the radius makes a cubic curve follow a quarter circle closely; a
  // radius of 260 gives handles of about 143.6 units.
  const double k = 0.5523;
  auto circle = [&](double rr, bool ccw) {
    const double c = rr * k;
    // Both branches begin with the handles that leave the bottom point and end on that same point,
    // which closes the contour. The opposite direction of the inner circle is what makes it a hole
    // under nonzero winding.
    if (ccw)
      return path({{cx + c, cy - rr, OFFCURVE}, {cx + rr, cy - c, OFFCURVE}, {cx + rr, cy, CURVE},
                   {cx + rr, cy + c, OFFCURVE}, {cx + c, cy + rr, OFFCURVE}, {cx, cy + rr, CURVE},
                   {cx - c, cy + rr, OFFCURVE}, {cx - rr, cy + c, OFFCURVE}, {cx - rr, cy, CURVE},
                   {cx - rr, cy - c, OFFCURVE}, {cx - c, cy - rr, OFFCURVE}, {cx, cy - rr, CURVE}});
    return path({{cx - c, cy - rr, OFFCURVE}, {cx - rr, cy - c, OFFCURVE}, {cx - rr, cy, CURVE},
                 {cx - rr, cy + c, OFFCURVE}, {cx - c, cy + rr, OFFCURVE}, {cx, cy + rr, CURVE},
                 {cx + c, cy + rr, OFFCURVE}, {cx + rr, cy + c, OFFCURVE}, {cx + rr, cy, CURVE},
                 {cx + rr, cy - c, OFFCURVE}, {cx + c, cy - rr, OFFCURVE}, {cx, cy - rr, CURVE}});
  };
  l->addPath(circle(r, true));
  l->addPath(circle(inner, false));
}

// A font of one or two masters (weight 400 and 700). Glyphs: .notdef, space, "H" of two
// overlapping bars (its stem grows with the weight), "o" a curved ring, "T" with stem hints.
struct FontShape {
  int masters = 1;
  bool hints = false;
  bool notdef = true;
};

// Declared ahead because makeFont calls it and the definition comes further down.
inline QString sourceFile(const QString& relative);

inline std::shared_ptr<VQFont> makeFont(const FontShape& shape) {
  // The plug-in's resources (the drawing of a missing .notdef).
  VQExportInstanceOperation::setResourcesFolder(sourceFile("plugins/opentype/features/resources"));
  auto font = std::make_shared<VQFont>(false);
  font->setFamilyName("Probe Sans");
  font->setAxes({QVariantMap{{"Name", "Weight"}, {"Tag", "wght"}}});
  for (int i = 0; i < shape.masters; ++i) {
    auto m = std::make_unique<VQFontMaster>();
    m->setAxisValue(0, i == 0 ? 400 : 700);
    m->setName(i == 0 ? "Regular" : "Bold");
    // Each pair is a position and a signed size: {0, -16} reaches from 0 down to -16, {700, 16}
    // from 700 up to 716.
    m->setAlignmentZones({{0, -16}, {700, 16}, {500, 16}});
    m->setVerticalStems({i == 0 ? 80.0 : 160.0});
    m->setHorizontalStems({i == 0 ? 60.0 : 100.0});
    font->addFontMaster(std::move(m));
  }
  auto glyph = [&](const QString& name, const QString& unicode) {
    auto g = std::make_unique<VQGlyph>(name);
    if (!unicode.isEmpty()) g->setUnicode(unicode);
    return font->addGlyph(std::move(g));
  };
  // Stays null when the shape asks for no .notdef; the drawing loop tests for that, and the font
  // then goes to the export without the glyph.
  VQGlyph* notdef = shape.notdef ? glyph(".notdef", "") : nullptr;
  VQGlyph* space = glyph("space", "0020");
  VQGlyph* H = glyph("H", "0048");
  VQGlyph* o = glyph("o", "006F");
  VQGlyph* T = glyph("T", "0054");
  for (int i = 0; i < shape.masters; ++i) {
    // Layers are keyed by master id, so each master gets its own drawing. Every pass adds the same
    // paths in the same order and only the stem changes; keep it so, because interpolation needs
    // matching contours.
    const QString id = font->fontMasterAtIndex(i)->id();
    const double stem = i == 0 ? 80 : 160;
    VQLayer* l = nullptr;
    if (notdef) {
      l = notdef->layerForKey(id);
      l->setWidth(500);
      l->addPath(rect(50, 0, 400, 700));
    }
    space->layerForKey(id)->setWidth(250);
    l = H->layerForKey(id);
    l->setWidth(700);
    l->addPath(rect(100, 0, stem, 700));
    l->addPath(rect(500, 0, stem, 700));
    // The bar runs from x = 60 to 560 + stem, so it sticks out 40 units left of the first stem and
    // 60 right of the second. With a stem of 80 it is 580 wide and ends at 640, while the right
    // stem ends at 580.
    l->addPath(rect(60, 300, 560 + stem - 60, 80));  // the bar overlaps both stems
    l = o->layerForKey(id);
    l->setWidth(600);
    // The inner radius shrinks as the stem grows: 260 - 80 = 180 in the first master, 260 - 160 =
    // 100 in the second.
    addRing(l, 300, 250, 260, 260 - stem);
    l = T->layerForKey(id);
    l->setWidth(600);
    // The stem stops at y = 640, where the bar starts, so the two paths share an edge but no area.
    l->addPath(rect(260, 0, stem, 640));
    l->addPath(rect(40, 640, 520, 60));
    if (shape.hints) {
      auto hint = [](bool horizontal, const QString& origin, const QString& target) {
        auto h = std::make_unique<VQHint>();
        QVariantMap d{{"origin", origin}, {"target", target}};
        // A vertical hint leaves the key out altogether instead of storing a zero.
        if (horizontal) d["horizontal"] = 1;
        h->setDict(d);
        return h;
      };
      l->addHint(hint(false, "{0, 3}", "{0, 0}"));
      l->addHint(hint(true, "{1, 0}", "{1, 1}"));
    }
  }
  return font;
}

// The font takes ownership of the instance. The returned pointer is only borrowed, so the font has
// to outlive its use.
inline VQInstance* addInstance(VQFont& font, const QString& name, double weight, bool bold = false,
                               bool italic = false) {
  auto inst = std::make_unique<VQInstance>();
  inst->setName(name);
  inst->setInterpolationValue(0, weight);
  if (bold) inst->setValue("isBold", 1);
  if (italic) inst->setValue("isItalic", 1);
  VQInstance* raw = inst.get();
  font.addInstance(std::move(inst));
  return raw;
}

// Records what an operation reports.
class RecordingDelegate : public VQExportOperationDelegate {
 public:
  // Answers yes for exactly the three callbacks overridden below; keep this list in step when
  // adding another.
  bool respondsToSelector(std::string_view s) const override {
    return s == "collectResults:" || s == "cancelExport" || s == "updateProgressWindow:";
  }
  void updateProgressWindow(const QString& t) override { progress << t; }
  // Anything that is not an error is a plain string, since the variant has just these two
  // alternatives. Warnings arrive as errors too and are told apart by their domain in problems().
  void collectResults(const std::variant<platform::Error, QString>& r) override {
    if (const auto* e = std::get_if<platform::Error>(&r))
      errors.push_back(*e);
    else
      texts << std::get<QString>(r);
  }
  void cancelExport() override { ++cancels; }
  std::vector<platform::Error> errors;
  QStringList texts, progress;
  int cancels = 0;
};

// One export into a temporary folder: the operation's settings as the export pane makes them,
// overlap removal on unless asked otherwise.
struct Export {
  // Has to be declared before out, whose initializer asks it for a path. The folder is deleted
  // with the Export, so paths from font() or writtenFonts() are of no use afterwards.
  QTemporaryDir dir;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  QString out;
  explicit Export(const QString& outName = "Out") : out(dir.filePath(outName)) { QDir().mkpath(out); }
  std::shared_ptr<VQExportInstanceOperation> operation(const std::shared_ptr<VQFont>& font, VQInstance* instance,
                                                       bool autohint = false, bool removeOverlap = true) {
    auto op = std::make_shared<VQExportInstanceOperation>(font, instance, VQFontFormatOTF);
    op->setDelegate(delegate);
    op->setTempPath(dir.filePath("Temp"));
    op->setInstallFontURL(QUrl::fromLocalFile(out));
    op->setRemoveOverlap(removeOverlap);
    op->setAutohint(autohint);
    return op;
  }
  // Runs an operation to its end; false when it reported an error (see errors()).
  bool run(const std::shared_ptr<VQFont>& font, VQInstance* instance, bool autohint = false, bool removeOverlap = true) {
    // main() is called directly, so the export is over when the delegate is read. The delegate is
    // shared by every run of this Export and is not cleared: after one failure later runs answer
    // false as well, so use a new Export for an independent result.
    operation(font, instance, autohint, removeOverlap)->main();
    return delegate->errors.empty();
  }
  std::string errors() const {
    QStringList s;
    for (const auto& e : delegate->errors) s << e.toString() + " / " + e.localizedRecoverySuggestion();
    return s.join("\n").toStdString();
  }
  // Only builds the path and does not check that the file exists. The default joins the family
  // "Probe Sans", without its space, to the instance name "Regular"; other instances need their
  // own file name.
  QString font(const QString& name = "ProbeSans-Regular.otf") const { return QDir(out).filePath(name); }
  // What the operation reported as errors, warnings (domain "MorvaneWarning") only when asked.
  QStringList problems(bool withWarnings) const {
    QStringList s;
    for (const auto& e : delegate->errors)
      if (withWarnings || e.domain() != QLatin1String(platform::kMorvaneWarningDomain))
        s << e.toString() + " / " + e.localizedRecoverySuggestion() + " / " + e.localizedFailureReason();
    return s;
  }
  // The OpenType files the export wrote.
  QStringList writtenFonts() const {
    QStringList paths;
    for (const QString& name : QDir(out).entryList({"*.otf"}, QDir::Files)) paths << QDir(out).filePath(name);
    return paths;
  }
};

// Runs a program and answers its standard output; `ok` is false when it failed.
inline QString runProgram(const QString& program, const QStringList& args, bool* ok = nullptr,
                          const QString& cwd = {}) {
  QProcess p;
  if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
  p.start(program, args);
  // Waits at most three minutes. A program that could not be started also ends up here as not
  // finished, so both cases count as failure.
  const bool finished = p.waitForFinished(180000);
  const bool good = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok) *ok = good;
  QString out = QString::fromUtf8(p.readAllStandardOutput());
  // Standard error is added only on failure, where it explains the cause; on success it is dropped
  // so that it cannot spoil output parsed as JSON.
  if (!good) out += QString::fromUtf8(p.readAllStandardError());
  return out;
}

inline QString sourceFile(const QString& relative) {
  // With the variable unset the path is taken relative to the current directory.
  return QDir(QString::fromLocal8Bit(qgetenv("MORVANE_SOURCE_DIR"))).filePath(relative);
}

// What fontTools reads of the tables the post-processing rewrites (post_facts.py).
inline QJsonObject postFacts(const QString& fontPath) {
  bool ok = false;
  const QString out =
      runProgram("/usr/bin/python3", {sourceFile("plugins/opentype/export/tests/post_facts.py"), fontPath}, &ok);
  if (!ok) return QJsonObject{{"failure", out}};
  // Output that is not a JSON object gives an empty object without a "failure" key, so callers
  // should also check that the values they need are there.
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// The figures font_facts.py gives for a font and, optionally, the expected outlines.
inline QJsonObject fontFacts(const QString& fontPath, const QJsonObject& expected = {}) {
  QStringList args{sourceFile("plugins/opentype/export/tests/font_facts.py"), fontPath};
  QTemporaryDir dir;
  if (!expected.isEmpty()) {
    QFile f(dir.filePath("expected.json"));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(expected).toJson());
    // Closing writes out the buffered data before the script opens the file. The temporary folder
    // lives until the function returns, which covers the script's whole run.
    f.close();
    args << f.fileName();
  }
  bool ok = false;
  const QString out = runProgram("/usr/bin/python3", args, &ok);
  if (!ok) return QJsonObject{{"failure", out}};
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// The outlines fontTools should find: the instance interpolated by the core and its overlaps
// removed, as lists of [x, y, type] per contour.
inline QJsonObject expectedOutlines(const VQFont& font, const VQInstance& instance, const QStringList& glyphs) {
  std::unique_ptr<VQFont> gen = font.generateInstance(&instance);
  QJsonObject out;
  // An empty result makes fontFacts skip the expected file, and expectOutlines then stops at its
  // check for a positive area.
  if (!gen) return out;
  const QString id = gen->fontMasterAtIndex(0)->id();
  for (const QString& name : glyphs) {
    // Each name must exist in the generated font, as the glyph is used without a null test.
    VQLayer* l = gen->glyphForName(name)->layerForKey(id);
    vq::filters::RemoveOverlapOptions o;
    o.gridSize = 1;
    vq::filters::removeOverlaps(l, o);
    QJsonArray contours;
    for (const auto& p : l->paths()) {
      QJsonArray nodes;
      for (const auto& n : p->nodes()) {
        const char* t = n->type() == OFFCURVE ? "offcurve" : n->type() == CURVE ? "curve" : "line";
        nodes.append(QJsonArray{n->position().x(), n->position().y(), t});
      }
      contours.append(nodes);
    }
    out[name] = contours;
  }
  return out;
}

// The comma expression runs setToolsFolder during static initialization and then yields true.
// Being an inline variable, it is set up once even when several test files include this header.
inline const bool kToolsFolderSet = (VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR), true);

// The program is looked up on the PATH. A rejected font is recorded as a failure, but the calling
// test carries on.
inline void expectSanitized(const QString& font) {
  bool ok = false;
  const QString out = runProgram("ots-sanitize", {font}, &ok);
  EXPECT_TRUE(ok) << font.toStdString() << ": " << out.toStdString();
}

// Areas and bounds of the exported glyphs equal those of the interpolated outlines after overlap
// removal; curves stay curves.
inline void expectOutlines(const QString& fontPath, const VQFont& font, const VQInstance& instance) {
  const QStringList glyphs{"H", "o", "T"};
  QJsonObject facts = fontFacts(fontPath, expectedOutlines(font, instance, glyphs));
  // An ASSERT here leaves only this function; the calling test continues after it.
  ASSERT_FALSE(facts.contains("failure")) << facts["failure"].toString().toStdString();
  for (const QString& g : glyphs) {
    SCOPED_TRACE(g.toStdString());
    const QJsonObject got = facts["glyphs"].toObject()[g].toObject();
    const QJsonObject want = facts["expected"].toObject()[g].toObject();
    ASSERT_FALSE(got.isEmpty());
    // The tolerance below is a share of this area, so a missing or zero area must stop the check
    // first.
    ASSERT_GT(want["area"].toDouble(), 0);
    // Allows 0.2 percent. "H" at weight 400 covers 112000 for the stems plus 46400 for the bar
    // minus 12800 of overlap, 145600 in all, so the areas may differ by about 291.
    EXPECT_NEAR(got["area"].toDouble(), want["area"].toDouble(), want["area"].toDouble() * 0.002);
    const QJsonArray gb = got["bounds"].toArray(), wb = want["bounds"].toArray();
    ASSERT_EQ(gb.size(), 4);
    // Lets each edge differ by one whole unit of rounding, with a little slack for floating point.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(gb[i].toDouble(), wb[i].toDouble(), 1.01);
    EXPECT_EQ(got["curves"].toInt(), want["curves"].toInt());
  }
}

}  // namespace exporttest
