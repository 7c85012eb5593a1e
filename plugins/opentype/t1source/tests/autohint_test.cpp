// The autohint driver: the real wrapper on an outline, the cache, and failures of the tool.
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/VQPens.h"
#include "plugins/opentype/t1source/tests/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace t1test;

namespace {

const char* kInfo = "OrigEmSqUnits 1000 FontName Default BaselineYCoord 0 BaselineOvershoot -16 CapHeight 700 "
                    "CapOvershoot 16 DominantV [80] StemSnapV [80] FlexOK true";

void writeScript(const QString& folder, const QString& name, const QByteArray& body) {
  QFile f(QDir(folder).absoluteFilePath(name));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n" + body);
  f.close();
  f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

struct ToolsFolder {
  explicit ToolsFolder(const QString& f) { VQExternalTools::setToolsFolder(f); }
  ~ToolsFolder() { VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR); }
};

std::unique_ptr<VQGlyph> glyphWithStem() {
  auto g = std::make_unique<VQGlyph>("I");
  auto layer = std::make_unique<VQLayer>();
  layer->addPath(rect(100, 0, 80, 700));
  g->setLayer(std::move(layer), "m1");
  return g;
}

TEST(Autohint, RealWrapperHintsAStem) {
  ToolsFolder tools(MORVANE_TOOLS_DIR);
  auto g = glyphWithStem();
  platform::Error e;
  QString text = VQAutohint::autohintedCharString(g->existingLayerForKey("m1"), true, kInfo, nullptr, &e);
  ASSERT_FALSE(text.isNull()) << e.localizedDescription().toStdString();
  EXPECT_TRUE(text.contains(" 100 80 vstem\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(" hstem\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(" closepath\n endchar")) << text.toStdString();
}

TEST(Autohint, LongOutlineGoesThroughStandardInput) {
  // The stand-in checks its arguments and answers the size of what it read.
  QTemporaryDir dir;
  writeScript(dir.path(), "autohintMorvane",
              "[ \"$1 $2 $3 $5\" = \"-q -e -f -\" ] || exit 9\n[ \"$4\" = \"info text\" ] || exit 8\nwc -c\n");
  ToolsFolder tools(dir.path());
  VQLayer layer;
  for (int i = 0; i < 5000; ++i) layer.addPath(rect(i * 10, 0, 5, 5 + i % 50));  // beyond one argument's limit
  VQBezStringPen pen;
  VQDrawLayerInPen(&layer, &pen, true);
  const QString bez = pen.charString();
  ASSERT_GT(bez.size(), 131072);
  QString message;
  QString text = VQAutohint::autohintFontInfo("info text", bez, &message);
  EXPECT_EQ(text.trimmed().toLongLong(), bez.toUtf8().size()) << message.toStdString();
}

TEST(Autohint, EmptyLayersAndInputs) {
  VQLayer empty;
  EXPECT_EQ(VQAutohint::autohintedCharString(&empty, true, kInfo, nullptr), "endchar");
  VQLayer open;
  open.addPath(path({{0, 0}, {100, 100}}, false));
  EXPECT_EQ(VQAutohint::autohintedCharString(&open, true, kInfo, nullptr), "endchar");
  EXPECT_TRUE(VQAutohint::autohintFontInfo("", "sc\n0 0 mt\ncp\ned\n").isNull());
  EXPECT_TRUE(VQAutohint::autohintFontInfo(kInfo, "").isNull());
}

TEST(Autohint, CacheAnswersUnchangedOutlines) {
  QTemporaryDir dir;
  writeScript(dir.path(), "autohintMorvane",
              "cat > /dev/null\necho run >> \"" + dir.filePath("runs").toUtf8() + "\"\nprintf ' 0 vmoveto\\n endchar'\n");
  ToolsFolder tools(dir.path());
  auto g = glyphWithStem();
  VQLayer* layer = g->existingLayerForKey("m1");
  VQHintingCache cache;
  auto runs = [&] {
    QFile f(dir.filePath("runs"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
  };
  EXPECT_EQ(VQAutohint::autohintedCharString(layer, true, kInfo, &cache), " 0 vmoveto\n endchar");
  EXPECT_EQ(VQAutohint::autohintedCharString(layer, true, kInfo, &cache), " 0 vmoveto\n endchar");
  EXPECT_EQ(runs(), 1);
  layer->pathAtIndex(0)->nodes()[0]->setPosition(QPointF(181, 0));  // changed outline: run again
  VQAutohint::autohintedCharString(layer, true, kInfo, &cache);
  EXPECT_EQ(runs(), 2);
}

TEST(Autohint, ToolFailuresBecomeError125WithTheMessage) {
  struct {
    const char* name;
    const char* script;  // null: no tool at all
    const char* message;
  } cases[] = {
      {"non-zero exit", "echo 'bad outline' >&2\nexit 3\n", "bad outline"},
      {"no output", "exit 0\n", "no output"},
      {"missing tool", nullptr, "was not found"},
  };
  for (auto& c : cases) {
    QTemporaryDir dir;
    if (c.script) writeScript(dir.path(), "autohintMorvane", c.script);
    ToolsFolder tools(dir.path());
    auto g = glyphWithStem();
    platform::Error e;
    QString text = VQAutohint::autohintedCharString(g->existingLayerForKey("m1"), true, kInfo, nullptr, &e);
    EXPECT_TRUE(text.isNull()) << c.name;
    EXPECT_EQ(e.code(), 125) << c.name;
    EXPECT_EQ(e.localizedDescription(), "There was a problem autohinting the glyph: I") << c.name;
    EXPECT_EQ(e.localizedRecoverySuggestion(), "Please hint this glyph manually.") << c.name;
    EXPECT_TRUE(e.localizedFailureReason().contains(c.message)) << c.name << ": " << e.localizedFailureReason().toStdString();
  }
}

TEST(ExternalTools, OnlyPlainToolNamesAreRun) {
  EXPECT_TRUE(VQExternalTools::pathForTool("../bin/sh").isEmpty());
  EXPECT_TRUE(VQExternalTools::pathForTool("/bin/sh").isEmpty());
  EXPECT_FALSE(VQExternalTools::pathForTool("type1").isEmpty());
}

}  // namespace
