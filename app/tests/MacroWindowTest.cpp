// The macro window on Sample.morvane, driven with injected keys: a macro typed into a tab moves
// nodes and one Undo reverts the glyph; the console shows what Python prints, a menu script framed
// by Start and End, and tracebacks with their files linked; the tabs persist in the defaults.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <thread>

#include "ShellTestSupport.h"
#include "app/python/tests/SampleGlyphFixture.h"
#include "app/VQMenu.h"
#include "platform/Menu.h"
#include "app/code/VQCodeTextView.h"
#include "app/macro/VQConsoleDecoration.h"
#include "app/macro/VQMacroViewController.h"
#include "app/macro/VQMacroWindowController.h"
#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"
#include "app/python/ScriptMenu.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "platform/UserDefaults.h"

using morvane::python::PythonEngine;

namespace {

// Removes the stored tabs, selection, font size and panel setting. Tests call it before and after
// their work, because the defaults are shared by the process and would carry tabs from one test to
// the next.
void clearTabDefaults() {
  auto& d = platform::UserDefaults::standard();
  for (const char* k : {"VQMacroViews", "VQSelectedMacroView", "MacroCodeFontSize", "showMacroPanel"}) d.removeObjectForKey(k);
}

// Gives each test a new window controller that receives Python's output and whose editor launches
// are recorded, not run. The interpreter is shared by the whole suite.
class MacroWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString scripts = qEnvironmentVariable("MORVANE_ROOT") + QStringLiteral("/share/Morvane/Scripts");
    PythonEngine::Options options;
    options.scriptFolders = {scripts};
    PythonEngine::instance().start(options);
    // The folder is added to sys.path only if it is not there yet, so starting the suite again in
    // the same process leaves a single entry.
    if (PythonEngine::instance().isRunning())
      PythonEngine::instance().execOrThrow("import sys\nif " + QStringLiteral("%1").arg(pyString(scripts)).toStdString() +
                                           " not in sys.path: sys.path.insert(0, " + pyString(scripts).toStdString() + ")\n");
  }
  // Turns a string into a single-quoted Python literal. Backslashes are doubled before quotes are
  // escaped: it's becomes 'it\'s', while the reverse order would double the new backslash and let
  // the quote end the literal. Line breaks are not escaped, so the input must be a single line.
  static QString pyString(const QString& s) {
    QString out = s;
    out.replace("\\", "\\\\").replace("'", "\\'");
    return "'" + out + "'";
  }
  // The defaults are cleared before the controller is made, because its constructor reads the
  // stored tabs.
  void SetUp() override {
    clearTabDefaults();
    controller_ = std::make_unique<VQMacroWindowController>();
    // The sink holds a plain pointer to the controller and does not keep it alive, so it has to be
    // detached before the controller is destroyed.
    PythonEngine::instance().setPanelSink([c = controller_.get()](const QString& t) { c->setWrite(t); });
    launches_.clear();
    previousLauncher_ = VQMacroWindowController::setLauncher(
        [this](const QString& program, const QStringList& args, const QString& file) {
          // Program, arguments and file are joined into one list, so last() of an entry is the
          // file that would have been opened.
          launches_ << (QStringList{program} + args + QStringList{file});
        });
  }
  // The sink is taken away first and the controller destroyed afterwards, so no output can reach a
  // deleted window. The defaults are cleared last, which also removes anything the controller
  // saves while it goes away.
  void TearDown() override {
    PythonEngine::instance().setPanelSink({});
    morvane::python::setBridgeHooks({});
    VQMacroWindowController::setLauncher(previousLauncher_);
    controller_.reset();
    clearTabDefaults();
  }
  // Types the code into the selected tab and presses Ctrl+Return in the window.
  void typeAndRun(const QString& code) {
    VQMacroWindow* window = controller_->macroWindow();
    window->show();
    window->activateWindow();
    // Keyboard shortcuts need an active window. A failure here returns from this helper only; the
    // calling test goes on and fails at its own checks.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    VQCodeTextView* view = controller_->activeMacroController()->macroText();
    view->setFocus();
    view->selectAll();
    QTest::keyClick(view, Qt::Key_Delete);
    // Return follows every line, the last one included, so the text in the tab ends with a line
    // break.
    for (const QString& line : code.split('\n')) {
      QTest::keyClicks(view, line);
      QTest::keyClick(view, Qt::Key_Return);
    }
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    shelltest::drainEvents();
  }
  std::unique_ptr<VQMacroWindowController> controller_;
  QList<QStringList> launches_;
  VQMacroWindowController::Launcher previousLauncher_;
};

TEST_F(MacroWindowTest, FirstLaunchShowsOneTabWithTheRegisteredCode) {
  auto& d = platform::UserDefaults::standard();
  ASSERT_EQ(controller_->tabBarControl()->countOfTabItems(), 1u);
  EXPECT_EQ(controller_->activeMacroController()->title(), "Macro 1");
  EXPECT_EQ(controller_->activeMacroController()->code(), d.stringForKey("macroCode"));
  // Closing a tab with the bar forgets it and saves the list; the only tab stays (the bar hides
  // with one tab and does not close it).
  controller_->newTab();
  ASSERT_EQ(controller_->tabBarControl()->countOfTabItems(), 2u);
  // Index 1 is the tab just added. Closing it must shorten both the controller's list and the
  // stored one, or the tab would come back at the next launch.
  controller_->tabBarControl()->closeTabItem(controller_->tabBarControl()->tabItemAtIndex(1));
  EXPECT_EQ(controller_->macroViews().size(), 1u);
  EXPECT_EQ(d.arrayForKey("VQMacroViews").size(), 1);
  controller_->tabBarControl()->closeTabItem(controller_->tabBarControl()->tabItemAtIndex(0));
  EXPECT_EQ(controller_->tabBarControl()->countOfTabItems(), 1u);
  // A window left without tabs gets one when it becomes key.
  d.setObject(QVariantList{}, "VQMacroViews");
  // A second controller is needed because the stored list is read at construction; the fixture's
  // own has its tabs already.
  VQMacroWindowController empty;
  ASSERT_EQ(empty.tabBarControl()->countOfTabItems(), 0u);
  empty.windowDidBecomeKey();
  ASSERT_EQ(empty.tabBarControl()->countOfTabItems(), 1u);
  EXPECT_EQ(empty.activeMacroController()->title(), "Macro 1");
  EXPECT_EQ(empty.activeMacroController()->code(), "# add code here");
}

TEST_F(MacroWindowTest, StoredTabsRestoreWithTitlesAndSelection) {
  auto& d = platform::UserDefaults::standard();
  // The empty map in the middle yields no tab, so three entries become two tabs. The last one has
  // an empty title and is named by its place among the kept tabs, "Macro 2", not "Macro 3".
  d.setObject(QVariantList{QVariantMap{{"code", "print(1)"}, {"title", "A"}}, QVariantMap{},
                           QVariantMap{{"code", "x = 2"}, {"title", ""}}},
              "VQMacroViews");
  // The selection counts the kept tabs: index 1 is the tab with "x = 2", although the empty map
  // has that index in the stored list.
  d.setInteger(1, "VQSelectedMacroView");
  VQMacroWindowController restored;
  std::vector<QString> titles;
  for (auto* item : restored.tabBarControl()->tabItems()) titles.push_back(item->title());
  EXPECT_EQ(titles, (std::vector<QString>{"A", "Macro 2"}));
  EXPECT_EQ(restored.activeMacroController()->code(), "x = 2");
  // Adding a tab saves the list; an out-of-range selection falls back to the first tab.
  restored.newTab();
  // The saved list is rebuilt from the tabs, so it holds A, Macro 2 and Macro 3, and the empty map
  // is gone.
  EXPECT_EQ(d.arrayForKey("VQMacroViews").size(), 3);
  EXPECT_EQ(d.arrayForKey("VQMacroViews")[2].toMap().value("title").toString(), "Macro 3");
  d.setInteger(9, "VQSelectedMacroView");
  VQMacroWindowController again;
  EXPECT_EQ(again.tabBarControl()->selectionIndex(), 0u);
  // An empty stored list makes no tab.
  d.setObject(QVariantList{}, "VQMacroViews");
  // An empty list differs from a missing one: with the key removed, as in SetUp, the controller
  // starts with one tab.
  VQMacroWindowController empty;
  EXPECT_EQ(empty.tabBarControl()->countOfTabItems(), 0u);
}

TEST_F(MacroWindowTest, AMacroMovesNodesAndOneUndoRevertsTheGlyph) {
  if (!PythonEngine::instance().isRunning()) GTEST_SKIP() << "no embedded interpreter";
  SampleGlyphFixture sample;
  ASSERT_TRUE(sample.font && sample.glyph);
  auto& [font, glyph, layer, before] = sample;
  // Taken before the macro runs, so that the check below can require exactly one new undo level
  // however many nodes are moved.
  const size_t levels = glyph->undoManager()->levelsOfUndo();

  typeAndRun(
      "import MorvaneBridge\n"
      "layer = MorvaneBridge.application().currentFontDocument().font().selectedLayers[0]\n"
      "for node in [n for p in layer.paths for n in p.nodes]: node.x += 10\n"
      "print('moved', layer.parent.name)");
  EXPECT_TRUE(controller_->write().contains("moved " + glyph->name() + "\n")) << controller_->write().toStdString();
  // The index runs on across the paths without starting over, because the saved positions form one
  // flat list in path and node order.
  size_t i = 0;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) EXPECT_EQ(n->position(), before[i++] + QPointF(10, 0));
  // One level for the entire run is what lets a single undo put all the nodes back. With a level
  // per node, the loop after undo() would find most of them still moved by 10.
  EXPECT_EQ(glyph->undoManager()->levelsOfUndo(), levels + 1);
  glyph->undoManager()->undo();
  i = 0;
  for (const auto& p : layer->paths())
    for (const auto& n : p->nodes()) EXPECT_EQ(n->position(), before[i++]);
  // Running saved the tab.
  EXPECT_TRUE(platform::UserDefaults::standard().arrayForKey("VQMacroViews")[0].toMap().value("code").toString().contains("moved"));
}

TEST_F(MacroWindowTest, AFailingSnippetShowsItsTracebackLinkedToTheTab) {
  if (!PythonEngine::instance().isRunning()) GTEST_SKIP() << "no embedded interpreter";
  typeAndRun("x = 1\nprint(undefined_name)");
  const QString text = controller_->write();
  EXPECT_TRUE(text.contains("File \"<macro>\", line 2, in <module>\nNameError: name 'undefined_name' is not defined"))
      << text.toStdString();
  ASSERT_FALSE(controller_->links().empty());
  EXPECT_EQ(controller_->links().back(), (QStringList{"<string>", "2"}));
  // The link is an anchor in the console; following it selects that line of the tab.
  QTextBrowser* console = controller_->consoleText();
  // QTextCursor::charFormat describes the character before the cursor. Two past the start of the
  // match is therefore inside the link, whereas the start itself would give the format of the text
  // before it. The last match is used, as earlier text may hold the same words.
  const int at = int(text.lastIndexOf("File \"<macro>\"")) + 2;
  QTextCursor c(console->document());
  c.setPosition(at);
  EXPECT_TRUE(c.charFormat().isAnchor());
  EXPECT_EQ(c.charFormat().toolTip(), "<string>");
  // Emitting the signal directly follows the link without a mouse click, so the test does not
  // depend on where the text is laid out.
  Q_EMIT console->anchorClicked(QUrl(c.charFormat().anchorHref()));
  // Qt writes a paragraph break in selected text as U+2029, so the selection covers the whole line
  // with its end.
  EXPECT_EQ(controller_->activeMacroController()->macroText()->textCursor().selectedText(), "print(undefined_name)\u2029");
  // The exception's name is marked bold and red.
  c.setPosition(int(text.lastIndexOf("NameError")) + 1);
  EXPECT_EQ(c.charFormat().foreground().color(), QColor(Qt::red));
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(MacroWindowTest, TracebackInAFileLinksToItsEditor) {
  if (!PythonEngine::instance().isRunning()) GTEST_SKIP() << "no embedded interpreter";
  QTemporaryDir dir;
  // The quotes in the name would end the path too early if the traceback line were cut at the
  // first closing quote.
  const QString path = dir.filePath("odd \"name\".py");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("def fail():\n    raise ValueError('from a file')\n");
  }
  // run_path answers the globals of the file it ran, so fail is called from the tab, yet its frame
  // still names the file. That makes the file's line the last link of the traceback.
  controller_->activeMacroController()->runMacroString(
      "import runpy\n"
      "runpy.run_path(" + pyString(path) + ")['fail']()\n");
  shelltest::drainEvents();
  const QString text = controller_->write();
  EXPECT_TRUE(text.contains("File \"odd \"name\".py\", line 2, in fail")) << text.toStdString();
  ASSERT_FALSE(controller_->links().empty());
  // The console shows the bare file name, but the link must keep the full path, because an editor
  // could not find the file without its folder.
  EXPECT_EQ(controller_->links().back(), (QStringList{path, "2"}));
  // This goes to the launcher set in SetUp, so the command is recorded and no editor starts.
  controller_->openLink(path, "2");
  ASSERT_EQ(launches_.size(), 1);
  EXPECT_EQ(launches_[0].last(), path);
}

TEST_F(MacroWindowTest, AMenuScriptShowsStartOutputAndEndInTheConsole) {
  if (!PythonEngine::instance().isRunning()) GTEST_SKIP() << "no embedded interpreter";
  QTemporaryDir dir;
  QFile f(dir.filePath("hello.py"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#MenuTitle: Hello\nprint('hello <b> & you')\n");
  f.close();
  // The console is compared as a whole below, so nothing from earlier may remain in it.
  controller_->clearConsole();
  morvane::python::ScriptMenu::runMacroFile(f.fileName());
  shelltest::drainEvents();
  EXPECT_EQ(controller_->write(), "Start\nhello <b> & you\nEnd\n");
  // Moves the process to a lasting folder before dir is deleted at the end of the scope, so later
  // tests cannot be left in a folder that no longer exists.
  QDir::setCurrent(QDir::tempPath());
}

TEST_F(MacroWindowTest, ConsoleFollowsTheEndOnlyWhenItWasThere) {
  QTextBrowser* console = controller_->consoleText();
  controller_->macroWindow()->show();
  // 200 lines are more than the view can show, so the scroll bar has a range; without one, its
  // value and maximum would both be 0 and the checks would prove nothing.
  for (int i = 0; i < 200; ++i) controller_->setWrite(QStringLiteral("line %1\n").arg(i));
  shelltest::drainEvents();
  QScrollBar* bar = console->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  // Stands for a user who has scrolled up to read: the next write must leave the view at the top.
  bar->setValue(0);
  controller_->setWrite("more\n");
  EXPECT_EQ(bar->value(), 0);
  controller_->setWrite("");
  EXPECT_TRUE(controller_->write().endsWith("more\n"));
}

TEST_F(MacroWindowTest, DecorationTable) {
  // Replaces the test for a readable file, so the table needs no files on disk. "/tmp/x.py" is
  // shortened and linked; "/gone/y.py" keeps its full path and gets no link.
  auto readable = [](const QString& p) { return p == "/tmp/x.py"; };
  struct Case {
    const char* text;
    const char* shown;
    int links;
  } cases[] = {
      {"  File \"<string>\", line 3, in <module>\n", "  File \"<macro>\", line 3, in <module>\n", 1},
      {"  File \"/tmp/x.py\", line 12, in f\n", "  File \"x.py\", line 12, in f\n", 1},
      {"  File \"/gone/y.py\", line 1\n", "  File \"/gone/y.py\", line 1\n", 0},
      {"File: \"<string>\", line \n", "File: \"<macro>\", line \n", 1},
      {"no traceback here", "no traceback here", 0},
  };
  for (const auto& c : cases) {
    const auto out = morvane::macro::decorateConsoleText(QString::fromUtf8(c.text), true, readable);
    EXPECT_EQ(out.text, QString::fromUtf8(c.shown));
    EXPECT_EQ(std::count_if(out.ranges.begin(), out.ranges.end(),
                            [](const auto& r) { return r.kind == morvane::macro::ConsoleRange::Kind::Link; }),
              c.links)
        << c.text;
  }
  // The first NameError only, and the word Traceback.
  const auto names = morvane::macro::decorateConsoleText("Traceback (most recent call last):\nNameError NameError", true, {});
  // The header line has 34 characters and a line break, so the first NameError starts at 35. Its
  // range comes before that of Traceback, so the ranges are not ordered by position in the text.
  ASSERT_EQ(names.ranges.size(), 2u);
  EXPECT_EQ(names.ranges[0].start, 35);
  EXPECT_EQ(names.ranges[1].length, 9);
  // The ending ", in <module>" is cut from the File line but kept on the second line, which is
  // ordinary text.
  EXPECT_EQ(VQMacroWindowController::cleanupErrorMessage("File \"<string>\", line 3, in <module>\nx, in <module>"),
            "File \"<string>\", line 3\nx, in <module>");
  // The error path applies both steps: the ending is cut, and "<string>" is then shown as
  // "<macro>".
  controller_->setWriteError("  File \"<string>\", line 3, in <module>\n");
  EXPECT_TRUE(controller_->write().endsWith("  File \"<macro>\", line 3\n"));
}

TEST_F(MacroWindowTest, EditorCommandsTable) {
  struct Case {
    // The id of the desktop entry selects how the line number is passed: joined to the path as
    // "/tmp/x.py:12", or as an option of its own such as "+12". A program that is not a known code
    // editor gives an empty command.
    const char* desktop;
    QStringList command;
  } cases[] = {
      {"sublime_text.desktop", {"subl", "/tmp/x.py:12"}},
      {"code.desktop", {"code", "-g", "/tmp/x.py:12"}},
      {"org.kde.kate.desktop", {"kate", "-l", "12", "/tmp/x.py"}},
      {"org.gnome.gedit.desktop", {"gedit", "+12", "/tmp/x.py"}},
      {"libreoffice-writer.desktop", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VQMacroWindowController::editorCommand(c.desktop, "/tmp/x.py", "12"), c.command) << c.desktop;
}

TEST_F(MacroWindowTest, SnippetsTable) {
  // Four snippets leave three entries in the popup, and the one without code is not among them. A
  // title is used where there is one; otherwise the first line of the code is trimmed, so "  first
  // line  " becomes "first line".
  controller_->addSnippets({QVariantMap{{"code", "\n"}}, QVariantMap{{"code", "x = 1"}, {"title", "ab"}},
                            QVariantMap{{"code", "  first line  \nsecond"}}, QVariantMap{{"title", "no code"}}});
  QComboBox* popup = controller_->snippetsPopup();
  ASSERT_EQ(popup->count(), 3);
  EXPECT_EQ(popup->itemText(1), "ab");
  EXPECT_EQ(popup->itemText(2), "first line");
  VQCodeTextView* view = controller_->activeMacroController()->macroText();
  // setPlainText also clears the undo history, so the undo below can take back nothing but the
  // inserted snippet.
  view->setPlainText("A");
  view->moveCursor(QTextCursor::End);
  controller_->snippedClicked(1);
  EXPECT_EQ(view->toPlainText(), "Ax = 1");
  // A single undo must remove the whole snippet, which holds if it was inserted as one edit.
  view->undo();
  EXPECT_EQ(view->toPlainText(), "A");
}

}  // namespace

namespace {

// The delegate makes the window before the interpreter starts, hands it output from any thread,
// and its menu item toggles the window and the "showMacroPanel" setting.
TEST(MacroPanelDelegate, OutputFromAnyThreadAndTheToggle) {
  clearTabDefaults();
  VQMenu menu;
  menu.init();
  VQMacroWindowController* macro = menu.macroWindowController();
  ASSERT_TRUE(macro);
  EXPECT_EQ(menu.macroPanelController(), macro);
  // The main thread waits in join() while the other one prints, so printToMacro must not wait for
  // the main thread, or both would hang. The text may arrive later through the event loop, hence
  // the waiting check that follows.
  std::thread([&menu] { menu.printToMacro("from a thread & <b>\n"); }).join();
  EXPECT_TRUE(shelltest::waitUntil([&] { return macro->write().contains("from a thread & <b>\n"); }));
  if (PythonEngine::instance().isRunning()) {
    PythonEngine::instance().runSource("print('from Python')\n");
    EXPECT_TRUE(shelltest::waitUntil([&] { return macro->write().contains("from Python\n"); }));
  }
  auto& d = platform::UserDefaults::standard();
  menu.showMacroPanel();
  EXPECT_TRUE(d.boolForKey("showMacroPanel"));
  ASSERT_TRUE(QTest::qWaitForWindowActive(macro->macroWindow()));
  platform::MenuItem item("Macro Panel", "showMacroPanel:");
  // Validation sets the item's check mark from the current state of the panel, so it is repeated
  // after each toggle; the item does not change by itself.
  menu.validateMenuItem(item);
  EXPECT_EQ(item.state(), platform::MenuItem::State::On);
  menu.showMacroPanel();
  EXPECT_FALSE(d.boolForKey("showMacroPanel"));
  EXPECT_FALSE(macro->macroWindow()->isVisible());
  menu.validateMenuItem(item);
  EXPECT_EQ(item.state(), platform::MenuItem::State::Off);
  clearTabDefaults();
}

}  // namespace
