// The document window on Sample.morvane: tabs open (reusing a tab that shows the string), step,
// close and reopen at their index; the display state survives saving and reopening; damaged state
// restores nothing; and the tools: recording fakes under the temporary tools' class names, with
// key events sent through the application as the keyboard sends them.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/VQApplication.h"
#include "app/document/VQDocument.h"
#include "app/editview/VQEditTypes.h"
#include "app/editview/VQGlyphEditView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQStandInTabs.h"
#include "app/window/VQWindowController.h"
#include "core/VQStringAdditions.h"
#include "core/model/VQFont.h"
#include "core/plugin/VQToolPlugin.h"
#include "core/plugin/VQToolSelect.h"
#include "platform/ClassRegistry.h"
#include "platform/FileUtils.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"
#include "tests/support/QuietEventTool.h"
#include "ShellTestSupport.h"

namespace {

struct ToolLog {
  std::vector<std::string> lines;
};
ToolLog& toolLog() {
  static ToolLog l;
  return l;
}

// A tool on the tool base, which carries both roles, as the built-in tools do.
class FakeTool : public QuietEventTool<VQToolPlugin> {
 public:
  quint64 groupID() const override { return 50; }
  QString title() const override { return {}; }
  QString trigger() const override { return {}; }
  bool dragging() const override { return false; }
  void setDragging(bool) override {}
  QPointF draggStart() const override { return {}; }
  void setDraggStart(QPointF) override {}
  void drawLayer(VQLayer*, QPointF, bool, const QVariantMap&) override {}
  void drawMetricsForLayer(VQLayer*, QPointF, bool) override {}
};

class RecordingTool : public FakeTool {
 public:
  RecordingTool(QString name, quint64 group, QString trigger) : name_(std::move(name)), group_(group), trigger_(std::move(trigger)) {}
  quint64 groupID() const override { return group_; }
  QString title() const override { return name_; }
  QString trigger() const override { return trigger_; }
  void willActivate() override { toolLog().lines.push_back("activate " + name_.toStdString()); }
  void willDeactivate() override { toolLog().lines.push_back("deactivate " + name_.toStdString()); }
  void modifierChanged(const platform::Event&) override { ++modifierChanges; }
  bool willSelectTempTool(platform::Object*) override { return allowTemp; }
  bool respondsToSelector(std::string_view s) const override {
    if (s == "willSelectTempTool:") return true;
    if (s == "selectNextSubTool:") return hasSubTools;
    return FakeTool::respondsToSelector(s);
  }
  void selectNextSubTool(VQWindowControllerProtocol*) override { ++subToolSteps; }
  int modifierChanges = 0, subToolSteps = 0;
  bool allowTemp = true, hasSubTools = false;

 private:
  QString name_;
  quint64 group_;
  QString trigger_;
};

class RecordingSelect : public VQToolSelect {
 public:
  QString trigger() const override { return QStringLiteral("v"); }
  bool respondsToSelector(std::string_view s) const override {
    return s == "selectNextSubTool:" || VQToolSelect::respondsToSelector(s);
  }
  void selectNextSubTool(VQWindowControllerProtocol*) override { ++subToolSteps; }
  int subToolSteps = 0;
};

class ThrowingTool : public FakeTool {
 public:
  void setWindowController(VQWindowControllerProtocol* c) override {
    if (c) throw std::runtime_error("no window for me");
  }
};

platform::ClassInfo info(const QString& name, platform::ClassFactory f) { return {name, std::move(f), {}}; }

std::vector<platform::ClassInfo> fakeTools() {
  return {
      info("MorvaneToolHand", [] { return std::make_shared<RecordingTool>("hand", 30, "h"); }),
      info("MorvaneToolZoom", [] { return std::make_shared<RecordingTool>("zoom", 30, "z"); }),
      info("MorvaneToolMeasurement", [] { return std::make_shared<RecordingTool>("measure", 31, "l"); }),
      info("MorvaneToolSelect", [] { return std::make_shared<RecordingSelect>(); }),
      info("Broken", []() -> std::shared_ptr<platform::Object> { throw std::runtime_error("init failed"); }),
      info("Nil", []() -> std::shared_ptr<platform::Object> { return nullptr; }),
      info("Throwing", [] { return std::make_shared<ThrowingTool>(); }),
  };
}

class WindowControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& c : fakeTools()) platform::ClassRegistry::shared().registerClass(c.name, c.factory);
    previousTools_ = VQWindowController::setToolClassSource([] { return fakeTools(); });
    previousFactory_ = setDocumentWindowFactory([](VQDocument* d) -> std::unique_ptr<VQDocumentWindow> {
      return std::make_unique<VQWindowController>(d);
    });
    previousBeep_ = VQWindowController::beepHook();
    VQWindowController::beepHook() = [this] { ++beeps; };
    ASSERT_TRUE(dir.isValid());
    sample = dir.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample));
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner);
    original = dir.filePath("Original.morvane");
    ASSERT_TRUE(QFile::copy(sample, original));
    // Three masters, the vezozu a, slash and b, the digits 4 and 2 (the canvas keeps only characters
    // the font has a glyph for), and no stored edit texts.
    auto f = VQFont::initWithURL(sample);
    ASSERT_TRUE(f);
    while (f->countOfFontMasters() < 3) f->addFontMaster(std::make_unique<VQFontMaster>());
    for (auto [name, code] : {std::pair{"a", "0061"}, {"slash", "002F"}, {"b", "0062"}, {"four", "0034"}, {"two", "0032"}})
      if (!f->glyphForName(name)) f->newGlyphWithName(name, false)->setUnicode(code);
    f->setDisplayStrings({});
    ASSERT_TRUE(f->saveToURL(sample));
    toolLog().lines.clear();
  }
  void TearDown() override {
    for (auto& d : docs) d->close();
    docs.clear();
    VQWindowController::setToolClassSource(previousTools_);
    setDocumentWindowFactory(previousFactory_);
    VQWindowController::beepHook() = previousBeep_;
  }
  VQWindowController* open(const QString& path) {
    auto doc = std::make_unique<VQDocument>();
    platform::Error e;
    EXPECT_TRUE(doc->readFromURL(path, QString::fromLatin1(VQDocument::kNativeType), &e)) << e.toString().toStdString();
    doc->setFileURL(path);
    doc->makeWindowControllers();
    auto* w = dynamic_cast<VQWindowController*>(doc->windowController());
    docs.push_back(std::move(doc));
    return w;
  }
  static QStringList texts(VQWindowController* w) { return w->displayStrings(); }
  static VQGlyphEditView* canvasOf(VQWindowController* w) { return dynamic_cast<VQGlyphEditView*>(w->graphicView()); }
  // The layer each character of the canvas's text is pinned to (empty where none).
  static QStringList layerIdsOf(VQGlyphEditView* canvas) {
    QStringList ids;
    const VQAttributedString& t = canvas->attributedString();
    for (qsizetype i = 0; i < t.length(); ++i) ids << t.attribute(kVQLayerIdAttrib, i).toString();
    return ids;
  }
  static RecordingTool* tool(VQWindowController* w, const char* name) {
    return dynamic_cast<RecordingTool*>(w->toolForClass(QString::fromLatin1(name)));
  }
  static QString tempName(VQWindowController* w) {
    auto* o = dynamic_cast<platform::Object*>(w->toolTempSelection());
    return o ? o->className() : QString();
  }
  void show(VQWindowController* w) {
    w->window()->show();
    QApplication::setActiveWindow(w->window());
    shelltest::drainEvents();
  }
  // A key as the keyboard sends it, through the application.
  static void key(QWidget* to, QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods, const QString& text = {},
                  quint32 scanCode = 0) {
    QKeyEvent e(type, qtKey, mods, scanCode, 0, 0, text);
    QApplication::sendEvent(to, &e);
  }

  shelltest::AlertCapture alerts;
  QTemporaryDir dir;
  QString sample, original;
  std::vector<std::unique_ptr<VQDocument>> docs;
  int beeps = 0;
  VQWindowController::ToolClassSource previousTools_;
  VQDocumentWindowFactory previousFactory_;
  std::function<void()> previousBeep_;
};

TEST_F(WindowControllerTest, TheFontEditTextsOpenAsTabs) {
  VQWindowController* w = open(original);
  // The canvas keeps a text in its save form, where characters below U+00FF stand as themselves.
  EXPECT_EQ(texts(w), (QStringList{"HOHnono", "ABOH"}));
}

TEST_F(WindowControllerTest, TheFontTabComesFirstAndCannotClose) {
  VQWindowController* w = open(sample);
  ASSERT_NE(w, nullptr);
  VQTabBarControl* bar = w->tabBarControl();
  ASSERT_EQ(bar->countOfTabItems(), 1u);
  EXPECT_EQ(bar->tabItemAtIndex(0)->title(), QStringLiteral("Font"));
  EXPECT_EQ(bar->styleName(), QStringLiteral("Yosemite"));
  EXPECT_TRUE(bar->hideForSingleTab());
  EXPECT_EQ(bar->cellMaxWidth(), 220);
  w->addTabWithString("HO");
  bar->closeTabItem(bar->tabItemAtIndex(0));
  EXPECT_EQ(bar->countOfTabItems(), 2u);
  EXPECT_TRUE(bar->cells()[0]->isCloseButtonSuppressed());
  EXPECT_TRUE(w->window()->windowTitle().contains(QStringLiteral(" - ")));
}

TEST_F(WindowControllerTest, TabsOpenStepCloseAndReopen) {
  VQWindowController* w = open(sample);
  VQTabBarControl* bar = w->tabBarControl();
  w->addTabWithString("HO");
  w->addTabWithString("no");
  w->addTabWithString("OH");
  EXPECT_EQ(texts(w), (QStringList{"HO", "no", "OH"}));
  EXPECT_EQ(bar->selectionIndex(), 3u);
  // A string another tab shows selects that tab; the selected tab's own string opens a new one.
  EXPECT_EQ(w->addTabWithString("HO"), dynamic_cast<VQGlyphViewControllerProtocol*>(bar->tabItemAtIndex(1)));
  EXPECT_EQ(bar->selectionIndex(), 1u);
  w->addTabWithString("HO");
  EXPECT_EQ(bar->countOfTabItems(), 5u);
  bar->closeTabItem(bar->selectedTabItem());
  // Stepping wraps both ways.
  w->showTabAtIndex(3);
  w->showNextTab();
  EXPECT_EQ(bar->selectionIndex(), 0u);
  w->showPreviousTab();
  EXPECT_EQ(bar->selectionIndex(), 3u);
  EXPECT_EQ(w->viewControllerAtIndex(-1), bar->tabItemAtIndex(3));
  EXPECT_EQ(w->viewControllerAtIndex(99), bar->tabItemAtIndex(0));
  // Closing tab 2 and reopening puts it back at 2; only the last closed tab is remembered.
  w->showTabAtIndex(2);
  w->closeEditPage();
  EXPECT_EQ(texts(w), (QStringList{"HO", "OH"}));
  w->reopenLastClosedTab();
  EXPECT_EQ(texts(w), (QStringList{"HO", "no", "OH"}));
  EXPECT_EQ(bar->selectionIndex(), 2u);
  w->reopenLastClosedTab();
  EXPECT_EQ(bar->countOfTabItems(), 4u);
  // The close command closes the selected edit tab, not the window.
  EXPECT_FALSE(w->windowShouldClose(w->window()));
  EXPECT_EQ(bar->countOfTabItems(), 3u);
  w->showTabAtIndex(0);
  EXPECT_TRUE(w->windowShouldClose(w->window()));
}

TEST_F(WindowControllerTest, NewEditPageWritesSlashesByName) {
  VQWindowController* w = open(sample);
  // The font tab is the real one when it is linked in, else the stand-in.
  auto* fontTab = dynamic_cast<VQFontViewControllerBase*>(w->tabBarControl()->tabItemAtIndex(0));
  ASSERT_NE(fontTab, nullptr);
  if (auto* real = dynamic_cast<VQFontViewController*>(fontTab)) {
    QList<qsizetype> indexes;
    for (const char* n : {"a", "slash", "b"})
      indexes << real->vezozuArray.indexOfObject(fontTab->representedObject()->glyphForName(QString::fromLatin1(n)));
    real->vezozuArray.setSelectionIndexes(indexes);
  } else {
    dynamic_cast<VQStandInFontViewController*>(fontTab)->selectVezozuNamed({"a", "slash", "b"});
  }
  ASSERT_EQ(w->selectedLayers().size(), 3);
  w->newEditPage();
  // The window writes "a/slash b"; the canvas reads the slash glyph by its name and writes a slash
  // character back as "//".
  EXPECT_EQ(texts(w), QStringList{"a//b"});
  ASSERT_NE(canvasOf(w), nullptr);
  EXPECT_EQ(canvasOf(w)->attributedString().string(), QStringLiteral("a/b"));
  // Tabs opened for layers pin each character to its layer.
  w->showTabAtIndex(0);
  w->addTabWithLayers(w->tabBarControl()->tabItemAtIndex(0) ? fontTab->selectedLayers() : QList<VQLayer*>{});
  ASSERT_NE(canvasOf(w), nullptr);
  EXPECT_EQ(canvasOf(w)->attributedString().string(), QStringLiteral("a/b"));
  const QStringList ids = layerIdsOf(canvasOf(w));
  ASSERT_EQ(ids.size(), 3);
  for (const QString& id : ids) EXPECT_FALSE(id.isEmpty());
}

TEST_F(WindowControllerTest, DisplayStateSurvivesSaveAndReopen) {
  VQWindowController* w = open(sample);
  w->addTabWithString("HO");
  w->addTabWithString("no");
  w->addTabWithString("OH");
  w->setMasterIndex(2);
  w->showTabAtIndex(2);
  w->setMasterIndex(1);
  platform::Error e;
  ASSERT_TRUE(docs.back()->saveToURL(sample, QString::fromLatin1(VQDocument::kNativeType), platform::SaveOperation::Save, &e))
      << e.toString().toStdString();
  VQWindowController* again = open(sample);
  EXPECT_EQ(texts(again), (QStringList{"HO", "no", "OH"}));
  EXPECT_EQ(again->tabBarControl()->selectionIndex(), 2u);
  EXPECT_EQ(again->masterIndex(), 1u);
  auto* last = dynamic_cast<VQTabViewController*>(again->tabBarControl()->tabItemAtIndex(3));
  EXPECT_EQ(last->masterIndex(), 2u);
}

TEST_F(WindowControllerTest, DamagedOrOddStateRestoresSafely) {
  VQWindowController* w = open(sample);
  // An index past the tabs selects the font tab.
  {
    platform::KeyedArchiver tab;
    tab.encodeObject(QVariant(QStringLiteral("HO")), "VQEditViewText");
    tab.finishEncoding();
    platform::KeyedArchiver a;
    a.encodeObject(QVariant(QVariantList{tab.encodedData(), QByteArray("not an archive")}), "VQEditViews");
    a.encodeInt(7, "VQSelectedTab");
    a.finishEncoding();
    auto in = platform::KeyedUnarchiver::open(a.encodedData(), {});
    ASSERT_TRUE(in);
    w->window_didDecodeRestorableState(w->window(), *in);
    EXPECT_EQ(texts(w), QStringList{"HO"});
    EXPECT_EQ(w->tabBarControl()->selectionIndex(), 0u);
  }
  // Display strings: strings and numbers open tabs, empty strings and other values nothing.
  w->restoreDisplayStrings({QStringLiteral("no"), 42, QString(), QVariantMap{{"x", 1}}, QVariantList{1}});
  EXPECT_EQ(texts(w), (QStringList{"HO", "no", "42"}));
  // A damaged attribute: the document still opens, with the font tab alone.
  ASSERT_TRUE(platform::FileUtils::setExtendedAttribute(sample, "com.brenvold.UIStore", QByteArray("bplist00garbage"), nullptr));
  VQWindowController* again = open(sample);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->tabBarControl()->countOfTabItems(), 1u);
}

TEST_F(WindowControllerTest, ToolsLoadSortedAndBadOnesAreLeftOut) {
  shelltest::LogCapture log;
  VQWindowController* w = open(sample);
  std::vector<quint64> groups;
  for (const auto& t : w->toolInstances()) groups.push_back(dynamic_cast<MorvaneToolEvent*>(t.get())->groupID());
  EXPECT_EQ(groups, (std::vector<quint64>{10, 30, 30, 31}));
  EXPECT_TRUE(log.lines.filter("Error instantiating plugin: Nil").size() == 1);
  EXPECT_TRUE(log.lines.filter("Error instantiating plugin: Broken init failed").size() == 1);
  // The first tool that draws is chosen.
  EXPECT_EQ(w->selectedToolIndex(), 0u);
  EXPECT_EQ(w->lastSelectionToolIndex(), 0u);
  EXPECT_EQ(w->toolForClass("Throwing"), nullptr);
}

TEST_F(WindowControllerTest, TemporaryToolsFollowTheHeldKeys) {
  VQWindowController* w = open(sample);
  w->addTabWithString("HO");
  show(w);
  QWidget* canvas = w->graphicView();
  ASSERT_NE(canvas, nullptr);
  ASSERT_EQ(QApplication::activeWindow(), w->window());
  struct Step {
    const char* what;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    const char* temp;
  };
  // Command is the Ctrl key, Control the Meta key, Option the Alt key. As the window system sends
  // them, a modifier key's own event carries the modifiers held before it.
  const std::vector<Step> steps = {
      {"Command held: select", QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, "", "MorvaneToolSelect"},
      {"and space: zoom", QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, " ", "MorvaneToolZoom"},
      {"Command let go, space held: hand", QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, "", "MorvaneToolHand"},
      {"space let go: none", QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", ""},
      {"Control, Option and Command: measurement", QEvent::KeyPress, Qt::Key_Control, Qt::AltModifier | Qt::MetaModifier,
       "", "MorvaneToolMeasurement"},
      {"Control and Option left: unchanged", QEvent::KeyRelease, Qt::Key_Control,
       Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, "", "MorvaneToolMeasurement"},
      {"Option alone: unchanged", QEvent::KeyRelease, Qt::Key_Meta, Qt::AltModifier | Qt::MetaModifier, "",
       "MorvaneToolMeasurement"},
      {"nothing held: none", QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, "", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    key(canvas, s.type, s.key, s.mods, QString::fromLatin1(s.text));
    EXPECT_EQ(tempName(w), QString::fromLatin1(s.temp));
  }
  // The space bar's flag follows the application's path and is cleared again.
  EXPECT_FALSE(w->SpaceKey());
  // A program-made flags change of exactly Command changes nothing.
  platform::Event made = platform::Event::keyEvent(platform::Event::Type::FlagsChanged, 0x100000, {}, {}, false, 55);
  w->window()->tryToPerform("flagsChanged:", platform::ActionSender(made));
  EXPECT_FALSE(w->CommandKey());
  EXPECT_EQ(tempName(w), QString());
  // A tool that refuses keeps control while Command is held.
  auto* select = dynamic_cast<RecordingSelect*>(w->toolForClass("MorvaneToolSelect"));
  ASSERT_NE(select, nullptr);
  w->setToolForClass("MorvaneToolHand");
  tool(w, "MorvaneToolHand")->allowTemp = false;
  key(canvas, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
  EXPECT_TRUE(w->CommandKey());
  EXPECT_EQ(tempName(w), QString());
  key(canvas, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
}

TEST_F(WindowControllerTest, NoTemporaryToolOnTheFontTab) {
  VQWindowController* w = open(sample);
  show(w);
  key(w->window(), QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
  EXPECT_TRUE(w->CommandKey());
  EXPECT_EQ(tempName(w), QString());
  key(w->window(), QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
}

TEST_F(WindowControllerTest, DigitsPickMastersAndTabsByTheKey) {
  VQWindowController* w = open(sample);
  w->addTabWithString("HO");
  show(w);
  QWidget* canvas = w->graphicView();
  w->setMasterIndex(2);
  // Command with the key of "1", on a layout where it types "&": master 0.
  const quint32 keyOf1 = platform::Keyboard::nativeScanCodeForKeyCode(18);
  ASSERT_EQ(keyOf1, 10u);
  key(canvas, QEvent::KeyPress, Qt::Key_Ampersand, Qt::ControlModifier, "&", keyOf1);
  EXPECT_EQ(w->masterIndex(), 0u);
  key(canvas, QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, "3", 12);
  EXPECT_EQ(w->masterIndex(), 2u);
  // Past the masters: a beep.
  key(canvas, QEvent::KeyPress, Qt::Key_9, Qt::ControlModifier, "9", 18);
  EXPECT_EQ(beeps, 1);
  // Option-Command-digit picks tabs; with two tabs, 3 beeps and changes nothing.
  key(canvas, QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, "3", 12);
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(w->tabBarControl()->selectionIndex(), 1u);
  key(canvas, QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, "1", 10);
  EXPECT_EQ(w->tabBarControl()->selectionIndex(), 0u);
}

TEST_F(WindowControllerTest, TriggerKeysChooseToolsAndShiftStepsSubTools) {
  VQWindowController* w = open(sample);
  w->addTabWithString("HO");
  show(w);
  QWidget* canvas = w->graphicView();
  key(canvas, QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, "h", 43);
  EXPECT_EQ(dynamic_cast<platform::Object*>(w->toolEventDelegateSelected())->className(), QStringLiteral("MorvaneToolHand"));
  key(canvas, QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, "v", 55);
  auto* select = dynamic_cast<RecordingSelect*>(w->toolForClass("MorvaneToolSelect"));
  EXPECT_EQ(dynamic_cast<RecordingSelect*>(dynamic_cast<platform::Object*>(w->toolEventDelegateSelected())), select);
  int changes = 0;
  const int token = w->addObserver("toolInstances", [&](const QString&) { ++changes; });
  key(canvas, QEvent::KeyPress, Qt::Key_V, Qt::ShiftModifier, "V", 55);
  EXPECT_EQ(select->subToolSteps, 1);
  EXPECT_EQ(changes, 1);
  w->removeObserver(token);
  // Keys no tool takes reach the canvas.
  // (Typing goes into the text only under the text tool; the caret moves under any tool.)
  ASSERT_NE(canvasOf(w), nullptr);
  canvasOf(w)->setSelectedRange(0, 0);
  key(canvas, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, {}, platform::Keyboard::nativeScanCodeForKeyCode(124));
  EXPECT_EQ(canvasOf(w)->selectedRange(), (std::pair<qsizetype, qsizetype>{1, 0}));
}

TEST_F(WindowControllerTest, ClosingABackgroundTabLeavesTheToolsOnTheSelectedTab) {
  VQWindowController* w = open(sample);
  w->addTabWithString("HO");
  w->addTabWithString("no");
  auto* select = dynamic_cast<VQToolPlugin*>(w->toolForClass("MorvaneToolSelect"));
  VQGlyphViewControllerProtocol* selected = w->activeEditViewController();
  ASSERT_EQ(select->editViewController(), selected);
  w->tabBarControl()->closeTabItem(w->tabBarControl()->tabItemAtIndex(1));
  EXPECT_EQ(select->editViewController(), selected);
  EXPECT_EQ(w->activeEditViewController(), selected);
}

}  // namespace
