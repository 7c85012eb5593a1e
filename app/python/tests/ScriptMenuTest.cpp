#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"
#include "app/python/ScriptMenu.h"
#include "app/python/tests/SampleGlyphFixture.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "platform/Menu.h"
#include "platform/Responder.h"

using morvane::python::PythonEngine;
using morvane::python::ScriptMenu;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

TEST(ScriptHeader, TitleAndToolTipTable) {
  struct Case {
    QByteArray data;
    const char* title;  // nullptr: not listed
    const char* toolTip;
  } cases[] = {
      {"# coding\n#MenuTitle: Fix Kerning\nprint(1)\n", "Fix Kerning", ""},
      {"a\nb\nc\n#MenuTitle: Fix Kerning\n", nullptr, ""},
      {"#MenuTitle:ab\n", nullptr, ""},
      {"#MenuTitle:abc\n", "abc", ""},
      {"#FLM: Old Style\n", "Old Style", ""},
      {"# MenuTitle: X\n", nullptr, ""},
      {"# MenuTitle: XY\n", "XY", ""},
      {"#MenuTitle: No line break", nullptr, ""},
      {"#MenuTitle: A & <img>\r\n", "A & <img>", ""},
      {"#MenuTitle: Anchors\n__doc__=\"\"\"\nMoves all anchors.\n\"\"\"\n", "Anchors", "Moves all anchors."},
      {"#MenuTitle: Anchors\n__doc__='''\nTabs\tand  two\n'''\nprint(1)\n", "Anchors", "Tabs and two"},
      {"#MenuTitle: Bad \xff\n", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto header = ScriptMenu::readHeader(c.data);
    if (!c.title) {
      EXPECT_FALSE(header) << c.data.toStdString();
      continue;
    }
    ASSERT_TRUE(header) << c.data.toStdString();
    EXPECT_EQ(header->title, QString::fromUtf8(c.title));
    EXPECT_EQ(header->toolTip, QString::fromUtf8(c.toolTip));
  }
}

TEST(ScriptHeader, AnyBytesNeverCrash) {
  for (int i = 0; i < 2000; ++i) {
    QByteArray data;
    for (int j = 0; j < i % 97; ++j) data.append(char((i * 31 + j * 17) & 0xff));
    if (i % 3 == 0) data.prepend("#MenuTitle: x\n__doc__ = \"\"\"");
    ScriptMenu::readHeader(data);
  }
}

TEST(ScriptFolders, OrderAndUserModuleFirst) {
  QTemporaryDir data;
  EXPECT_EQ(ScriptMenu::scriptFolders("/b", data.path()),
            (QStringList{"/b", data.path() + "/Scripts", "/usr/local/share/Morvane/Scripts", "/usr/share/Morvane/Scripts"}));
  QDir().mkpath(data.path() + "/Scripts/MorvaneApp");
  EXPECT_EQ(ScriptMenu::scriptFolders("/b", data.path()).first(), data.path() + "/Scripts");
}

class ScriptRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PythonEngine::Options options;
    options.scriptFolders = {QString::fromUtf8(MORVANE_SCRIPTS_DIR)};
    ASSERT_TRUE(PythonEngine::instance().start(options));
    // The interpreter may have been started by another suite of this binary.
    PythonEngine::instance().execOrThrow("import sys\nif '" MORVANE_SCRIPTS_DIR "' not in sys.path: sys.path.insert(0, '" MORVANE_SCRIPTS_DIR "')\n");
  }
  void SetUp() override {
    PythonEngine::instance().setPanelSink([this](const QString& t) { output_ += t; });
  }
  void TearDown() override {
    PythonEngine::instance().setPanelSink({});
    morvane::python::setBridgeHooks({});
  }
  QString output_;
};

TEST_F(ScriptRunTest, MenuListsFoldersInOrderAndTitlesAsTyped) {
  QTemporaryDir builtIn, user;
  writeFile(builtIn.filePath("Kerning/a.py"), "#MenuTitle: Built In\n");
  writeFile(user.filePath("Kerning/b.py"), "#MenuTitle: Mine\n");
  writeFile(user.filePath("Script 10.py"), "#MenuTitle: Ten & more\n");
  writeFile(user.filePath("Script 9.py"), "#MenuTitle: Nine\n");
  writeFile(user.filePath("__init__.py"), "#MenuTitle: Init\n");
  writeFile(user.filePath(".hidden.py"), "#MenuTitle: Hidden\n");
  QFile::link(user.path(), user.filePath("Loop"));  // a folder link back to itself
  platform::Menu menu;
  menu.addItem("stale");
  menu.addSeparator();
  menu.addItem("Run Last Script");
  platform::Responder target;
  ScriptMenu scripts;
  scripts.reload(&menu, {builtIn.path(), user.path()}, &target, "runScriptMenu:");
  QStringList titles;
  for (auto* item : menu.items()) titles << item->title();
  // A folder that is already there keeps its place; later folders' items go on top.
  EXPECT_EQ(titles, (QStringList{"Loop", "Nine", "Ten && more", "Kerning", "", "Run Last Script"}));
  // The user's scripts stand above the built-in ones in the merged folder.
  auto* kerning = menu.itemAtIndex(3)->submenu();
  ASSERT_TRUE(kerning);
  ASSERT_EQ(kerning->numberOfItems(), 2);
  EXPECT_EQ(kerning->itemAtIndex(0)->title(), "Mine");
  EXPECT_EQ(kerning->itemAtIndex(0)->representedObject().toString(), "Kerning/Mine");
  EXPECT_EQ(menu.itemAtIndex(3)->tag(), -1);
  EXPECT_EQ(scripts.scriptPaths().value("/Nine"), user.filePath("Script 9.py"));
  EXPECT_FALSE(scripts.scriptPaths().contains("/Init"));
  EXPECT_FALSE(scripts.scriptPaths().contains("/Hidden"));
}

TEST_F(ScriptRunTest, RunFramesOutputAndChangesFolder) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("odd \"folder\" \\ name");
  writeFile(folder + "/run.py", "#MenuTitle: Run\nimport os\nprint(os.getcwd())\nprint(Font, Layer)\nraise ValueError('x')\n");
  ScriptMenu::runMacroFile(folder + "/run.py");
  QCoreApplication::processEvents();
  EXPECT_TRUE(output_.startsWith("Start\n" + folder + "\nNone None\nTraceback")) << output_.toStdString();
  EXPECT_TRUE(output_.endsWith("ValueError: x\nEnd\n")) << output_.toStdString();
}

TEST_F(ScriptRunTest, MenuScriptMovesNodesAndOneUndoRevertsTheGlyph) {
  SampleGlyphFixture sample;
  ASSERT_TRUE(sample.font && sample.glyph);
  auto& [font, glyph, layer, before] = sample;

  QTemporaryDir scriptsDir;
  writeFile(scriptsDir.filePath("move.py"),
            "#MenuTitle: Move Nodes\n"
            "print(Font.vezozu[Layer.parent.name].name == Layer.parent.name)\n"
            "for path in Layer.paths:\n"
            "    for node in path.nodes:\n"
            "        node.x += 10\n"
            "        node.position = (node.x, node.y - 5)\n"
            "try:\n    Font.vezozu['no such glyph']\nexcept KeyError:\n    print('KeyError')\n");
  platform::Menu menu;
  menu.addSeparator();
  ScriptMenu scripts;
  platform::Responder target;
  target.setAction("runScriptMenu:", [&](const platform::ActionSender& sender) {
    auto* item = std::any_cast<platform::MenuItem*>(sender);
    ScriptMenu::runMacroFile(scripts.scriptPaths().value(item->representedObject().toString()));
  });
  scripts.reload(&menu, {scriptsDir.path()}, &target, "runScriptMenu:");
  ASSERT_EQ(menu.itemAtIndex(0)->title(), "Move Nodes");
  const size_t levels = glyph->undoManager()->levelsOfUndo();
  menu.itemAtIndex(0)->qAction()->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(output_, "Start\nTrue\nKeyError\nEnd\n");

  size_t i = 0;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) {
      EXPECT_EQ(n->position(), before[i] + QPointF(10, -5));
      ++i;
    }
  EXPECT_EQ(glyph->undoManager()->levelsOfUndo(), levels + 1);
  glyph->undoManager()->undo();
  i = 0;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) EXPECT_EQ(n->position(), before[i++]);
}

}  // namespace
