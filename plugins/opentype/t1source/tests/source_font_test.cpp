// The Type 1 source font: written, converted by AFDKO's type1 and read back by fontTools.
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/VQT1SourceWriter.h"
#include "plugins/opentype/t1source/tests/test_util.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace t1test;

namespace {

// fontTools reads the converted font: per glyph its advance and the outline as absolute points,
// and the hint operators of its charstring program.
const char* kReadBack = R"(
import sys
from fontTools.t1Lib import T1Font
from fontTools.pens.recordingPen import RecordingPen
f = T1Font(sys.argv[1]); f.parse()
cs = f["CharStrings"]
for name in sorted(cs.keys()):
    c = cs[name]
    p = RecordingPen(); c.draw(p)
    ops = []
    for op, args in p.value:
        ops.append({"moveTo": "M", "lineTo": "L", "curveTo": "C", "closePath": "Z"}[op] + " " +
                   " ".join("%g" % v for pt in args for v in pt))
    hints = sorted(set(t for t in c.program if isinstance(t, str) and t.endswith("stem") or t in ("hstem3", "vstem3")))
    print(name, "%g" % c.width, "|", "; ".join(ops), "|", " ".join(hints))
)";

struct Fixture {
  VQFont font;
  VQFontMaster* master;
  VQInstance* instance;
  Fixture() {
    font.setFamilyName("Probe Sans");
    master = font.fontMasterAtIndex(0);
    master->setAlignmentZones({{0, -16}, {700, 16}});
    master->setVerticalStems({80});
    auto inst = std::make_unique<VQInstance>();
    inst->setName("Regular");
    instance = inst.get();
    font.addInstance(std::move(inst));
  }
  VQLayer* glyph(const char* name, double width, const char* sub = "") {
    auto g = std::make_unique<VQGlyph>(name);
    g->setSubCategory(sub);
    VQGlyph* added = font.addGlyph(std::move(g));
    VQLayer* layer = added->layerForKey(master->id());
    layer->setWidth(width);
    return layer;
  }
  VQT1SourceOptions options() {
    VQT1SourceOptions o;
    o.font = &font;
    o.instance = instance;
    o.fontMaster = master;
    o.autohint = false;
    o.threads = 3;
    return o;
  }
};

QString readBack(const QString& pfa) { return python(kReadBack, {pfa}); }

TEST(T1SourceFont, OutlinesSurviveType1AndFontTools) {
  Fixture f;
  f.glyph(".notdef", 500)->addPath(rect(50, 0, 400, 700));
  VQLayer* o = f.glyph("o", 600);
  o->addPath(path({{100, 250, OFFCURVE}, {200, 350, OFFCURVE}, {300, 350, CURVE}, {400, 350, OFFCURVE},
                   {500, 250, OFFCURVE}, {500, 150, CURVE}, {300, -10, LINE}, {100, 150, LINE}}));
  VQLayer* h = f.glyph("H", 700);
  h->addPath(rect(100, 0, 80, 700));
  h->addPath(rect(520, 0, 80, 700));
  h->addHint(hint("Stem", false, "{0, 3}", "{0, 0}"));
  h->addHint(hint("Stem", false, "{1, 3}", "{1, 0}"));
  f.glyph("space", 250);
  f.glyph("hidden", 300)->addPath(rect(0, 0, 10, 10));
  f.font.glyphForName("hidden")->setExport(false);
  f.glyph("acutecomb", 200, "Nonspacing")->addPath(path({{150, 600}, {120, 700}, {50, 600}}));

  QTemporaryDir dir;
  const QString ps = dir.filePath("font.ps");
  platform::Error e;
  ASSERT_TRUE(VQT1SourceWriter::writeRawFontFileToPath(ps, f.options(), &e)) << e.localizedDescription().toStdString()
                                                                              << e.localizedFailureReason().toStdString();
  QFile psFile(ps);
  ASSERT_TRUE(psFile.open(QIODevice::ReadOnly));
  const QByteArray text = psFile.readAll();
  EXPECT_TRUE(text.contains("2 index /CharStrings 6 dict dup begin\n"));  // the hidden glyph counts
  EXPECT_FALSE(text.contains("/hidden"));
  EXPECT_TRUE(text.endsWith("mark %currentfile closefile\ncleartomark\n"));

  const QString out = readBack(dir.filePath("font.pfa"));
  EXPECT_EQ(out.toStdString(),
            ".notdef 500 | M 50 0; L 450 0; L 450 700; L 50 700; Z  | \n"
            "H 700 | M 100 0; L 180 0; L 180 700; L 100 700; Z ; M 520 0; L 600 0; L 600 700; L 520 700; Z  | vstem\n"
            "acutecomb 0 | M -150 600; L -50 600; L -80 700; Z  | \n"
            "o 600 | M 100 150; C 100 250 200 350 300 350; C 400 350 500 250 500 150; L 300 -10; Z  | \n"
            "space 250 |  | \n");
}

TEST(T1SourceFont, AutohintedGlyphsCarryHintsFontToolsSees) {
  Fixture f;
  VQLayer* h = f.glyph("H", 700);
  h->addPath(rect(100, 0, 80, 700));
  h->addPath(rect(520, 0, 80, 700));
  h->addPath(rect(180, 320, 340, 70));
  VQLayer* l = f.glyph("l", 300);
  l->addPath(rect(100, 0, 80, 700));
  VQHintingCache cache;
  VQT1SourceOptions o = f.options();
  o.autohint = true;
  o.hintingCache = &cache;
  QTemporaryDir dir;
  platform::Error e;
  ASSERT_TRUE(VQT1SourceWriter::writeRawFontFileToPath(dir.filePath("font.ps"), o, &e))
      << e.localizedDescription().toStdString() << e.localizedFailureReason().toStdString();
  const QString out = readBack(dir.filePath("font.pfa"));
  EXPECT_TRUE(out.contains("H 700 | M 100 0; L 180 0; L 180 700; L 100 700; Z ; M 520 0;")) << out.toStdString();
  EXPECT_TRUE(out.contains("| hstem vstem\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("l 300 | M 100 0; L 180 0; L 180 700; L 100 700; Z  | hstem vstem")) << out.toStdString();
  // The compiler's own reader dumps the hints too.
  QProcess tx;
  tx.start("/usr/libexec/afdko/tx", {"-dump", "-6", "-g", "l", dir.filePath("font.pfa")});
  tx.waitForFinished();
  const QString dump = QString::fromUtf8(tx.readAllStandardOutput());
  EXPECT_TRUE(dump.contains("100 180 vstem")) << dump.toStdString();
}

TEST(T1SourceFont, TrueTypePlaceholderIsTheBoundingBox) {
  Fixture f;
  VQLayer* o = f.glyph("o", 600);
  o->addPath(path({{100, 250, OFFCURVE}, {200, 350, OFFCURVE}, {300, 350, CURVE}, {300, -10, LINE}}));
  VQT1SourceOptions opt = f.options();
  opt.saveTTF = true;
  QTemporaryDir dir;
  ASSERT_TRUE(VQT1SourceWriter::writeRawFontFileToPath(dir.filePath("font.ps"), opt));
  EXPECT_EQ(readBack(dir.filePath("font.pfa")).toStdString(),
            "o 600 | M 100 -10; L 300 -10; L 300 350; Z  | \n");  // the box's extent, drawn with three sides
}

TEST(T1SourceFont, CancelledBeforeStartWritesNothing) {
  Fixture f;
  VQT1SourceOptions o = f.options();
  o.cancelled = [] { return true; };
  QTemporaryDir dir;
  EXPECT_TRUE(VQT1SourceWriter::writeRawFontFileToPath(dir.filePath("font.ps"), o));
  EXPECT_FALSE(QFile::exists(dir.filePath("font.ps")));
}

TEST(T1SourceFont, NodeCountLimits) {
  auto manyNodes = [](int n) {
    auto p = std::make_unique<VQPath>();
    for (int i = 0; i < n; ++i) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(i % 500, (i / 500) * 3), LINE));
    return p;
  };
  struct {
    const char* name;
    std::vector<int> glyphNodes;
    bool disableSubroutines;
    bool saveTTF;
    int code;  // 0: success
  } cases[] = {
      {"20000 nodes export", {20000}, false, false, 0},
      {"20001 nodes fail", {20001}, false, false, 3002},
      {"two complex vezozu", {1001, 1001, 1000}, false, false, 0},
      {"third complex glyph warns", {1001, 1001, 1001}, false, false, 3001},
      {"no warning without subroutines", {1001, 1001, 1001}, true, false, 0},
      {"no warning for TrueType", {1001, 1001, 1001}, false, true, 0},
  };
  for (auto& c : cases) {
    Fixture f;
    for (size_t i = 0; i < c.glyphNodes.size(); ++i)
      f.glyph(QByteArray("g" + QByteArray::number(int(i))).constData(), 500)->addPath(manyNodes(c.glyphNodes[i]));
    if (c.disableSubroutines) f.font.setCustomParameter(false, "Disable Subroutines");  // any value counts
    VQT1SourceOptions o = f.options();
    o.saveTTF = c.saveTTF;
    o.threads = 1;
    QTemporaryDir dir;
    platform::Error e;
    bool ok = VQT1SourceWriter::writeRawFontFileToPath(dir.filePath("font.ps"), o, &e);
    EXPECT_EQ(ok, c.code == 0) << c.name << ": " << e.localizedDescription().toStdString()
                               << e.localizedFailureReason().toStdString();
    if (c.code) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_EQ(e.domain(), "MorvaneErrorDomain");
      QFile ps(dir.filePath("font.ps"));
      ASSERT_TRUE(ps.open(QIODevice::ReadOnly));
      EXPECT_FALSE(ps.readAll().contains("cleartomark")) << c.name;  // no closing text
      EXPECT_FALSE(QFile::exists(dir.filePath("font.pfa"))) << c.name;
    }
    if (c.code == 3002)
      EXPECT_EQ(e.localizedDescription(), QString::fromUtf8("The glyph \u201Cg0\u201D contains a lot nodes (20001). "
                                                            "This can\u2019t be exported."));
  }
}

TEST(T1SourceFont, Type1FailuresBecomeError175) {
  struct {
    const char* name;
    const char* script;  // null: no tool
    const char* suggestion;
  } cases[] = {
      {"warning with a good file", "printf 'warning: odd' \nhead -c 100 /dev/zero > font.pfa\n", ""},
      {"charstring too long", "echo 'type1: charstring too long' >&2\nexit 1\n",
       "Some vezozu are too complex (too many nodes) (charstring too long)"},
      {"silent but tiny file", "printf 'abc' > font.pfa\n", ""},
      {"silent non-zero exit", "exit 2\n", ""},
      {"missing tool", nullptr, ""},
  };
  for (auto& c : cases) {
    QTemporaryDir tools, dir;
    if (c.script) {
      QFile s(tools.filePath("type1"));
      ASSERT_TRUE(s.open(QIODevice::WriteOnly));
      s.write(QByteArray("#!/bin/sh\n") + c.script);
      s.close();
      s.setPermissions(s.permissions() | QFile::ExeOwner);
    }
    VQExternalTools::setToolsFolder(tools.path());
    Fixture f;
    f.glyph("a", 500)->addPath(rect(0, 0, 100, 100));
    platform::Error e;
    EXPECT_FALSE(VQT1SourceWriter::writeRawFontFileToPath(dir.filePath("font.ps"), f.options(), &e)) << c.name;
    EXPECT_EQ(e.code(), 175) << c.name;
    EXPECT_EQ(e.localizedDescription(), "There was a problem converting the PostScript source font. (Regular)");
    EXPECT_EQ(e.localizedRecoverySuggestion(), c.suggestion) << c.name;
    VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR);
  }
  // A silent tool that writes a file of 10 bytes succeeds.
  QTemporaryDir tools, dir;
  QFile s(tools.filePath("type1"));
  ASSERT_TRUE(s.open(QIODevice::WriteOnly));
  s.write("#!/bin/sh\nprintf '0123456789' > font.pfa\n");
  s.close();
  s.setPermissions(s.permissions() | QFile::ExeOwner);
  VQExternalTools::setToolsFolder(tools.path());
  Fixture f;
  EXPECT_TRUE(VQT1SourceWriter::writeRawFontFileToPath(dir.filePath("font.ps"), f.options()));
  VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR);
}

}  // namespace
