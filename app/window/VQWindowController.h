#pragma once
// The controller of a font document's window: the tab bar with the font tab first and any number
// of edit tabs, the tool instances with the routing of modifier and key events to them, the window
// chrome, and what plug-ins, the document and the tabs ask of the window: the active tab, layer,
// master and tool. It is the window's delegate and the tab bar's delegate.
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/document/VQDocumentWindow.h"
#include "app/window/VQTabViewController.h"
#include "app/window/commands/VQNotificationBox.h"
#include "app/window/commands/VQWindowToolbar.h"
#include "core/plugin/VQHostProtocols.h"
#include "kit/VQTabBarControl.h"
#include "platform/ClassRegistry.h"

class QLabel;
class VQFontInfoWindowing;
class VQGlyph;
namespace VQGlyphGeneration {
struct CheckResult;
}
class VQTitlebarAccessoryView;
class VQContentView;
class VQDocument;
class VQFont;
class VQUndoManager;

class VQWindowController : public VQDocumentWindow,
                           public VQWindowControllerProtocol,
                           public TabBarControlDelegate,
                           public platform::KeyValueObservable {
 public:
  // Where the window's tools come from: the application delegate's tool classes by default.
  using ToolClassSource = std::function<std::vector<platform::ClassInfo>()>;
  static ToolClassSource setToolClassSource(ToolClassSource source);
  // Registers the class's defaults and makes the document window the one documents get.
  static void initialize();

  explicit VQWindowController(VQDocument* document);
  ~VQWindowController() override;

  // VQDocumentWindow.
  QStringList displayStrings() const override;
  void restoreDisplayStrings(const QVariantList& strings) override;
  void window_willEncodeRestorableState(platform::Window* window, platform::KeyedArchiver& coder) override;
  void window_didDecodeRestorableState(platform::Window* window, platform::KeyedUnarchiver& coder) override;
  int countOfTabItems() const override;
  QList<VQLayer*> allLayers() const override;
  QList<VQLayer*> selectedLayers() const override;
  quint64 masterIndex() const override;
  void showFontInfoWindowWithTabSelected(int tab) override;
  void fontDidChange() override;
  void showWindow() override;
  void close() override;
  bool windowShouldClose(platform::Window* window) override;
  platform::ViewController* activeViewController() const override;

  // VQWindowControllerProtocol.
  VQLayer* activeLayer() const override;
  VQGlyphViewControllerProtocol* activeEditViewController() const override;
  void setToolForClass(const QString& className) override;
  void showFontInfoWindowWithTabSelected(quint64 tabIndex) override;
  VQGlyphViewControllerProtocol* addTabWithString(const QString& text) override;
  void addTabWithLayers(const QList<VQLayer*>& layers) override;
  MorvaneToolDraw* toolDrawDelegate() const override;
  void setToolDrawDelegate(MorvaneToolDraw* tool) override;
  MorvaneToolEvent* toolEventDelegate() const override;
  void setToolEventDelegate(MorvaneToolEvent* tool) override;
  MorvaneToolEvent* toolEventDelegateSelected() const override { return eventTool_; }
  MorvaneToolEvent* toolTempSelection() const override { return tempTool_; }
  bool ShiftKey() const override { return shiftKey_; }
  void setShiftKey(bool d) override { shiftKey_ = d; }
  bool AltKey() const override { return altKey_; }
  void setAltKey(bool d) override { altKey_ = d; }
  bool CtrlKey() const override { return ctrlKey_; }
  void setCtrlKey(bool d) override { ctrlKey_ = d; }
  bool CommandKey() const override { return commandKey_; }
  void setCommandKey(bool d) override { commandKey_ = d; }
  bool SpaceKey() const override { return spaceKey_; }
  void setSpaceKey(bool d) override { spaceKey_ = d; }
  quint64 lastSelectionToolIndex() const override { return lastSelectionToolIndex_; }
  void setLastSelectionToolIndex(quint64 i) override { lastSelectionToolIndex_ = i; }
  quint64 selectedToolIndex() const override { return selectedToolIndex_; }
  void setSelectedToolIndex(quint64 index) override;
  QObject* glyphListController() const override { return glyphListController_; }
  void setGlyphListController(QObject* c) override { glyphListController_ = c; }

  // The Font Info window: made by class name on first use, owned by this window.
  VQFontInfoWindowing* fontInfoWindowController();
  void setFontInfoWindowController(std::shared_ptr<VQFontInfoWindowing> controller);
  VQFontInfoWindowing* existingFontInfoWindowController() const { return fontInfo_.get(); }
  // The Font Info command: shows the window on the tab it last showed.
  void showFontInfoWindow(const platform::ActionSender& sender = {});

  // Masters and layers.
  void setMasterIndex(quint64 index);
  void previousMaster(const platform::ActionSender& sender = {});
  void nextMaster(const platform::ActionSender& sender = {});
  void previousLayer(const platform::ActionSender& sender = {});
  void nextLayer(const platform::ActionSender& sender = {});
  VQUndoManager* activeMasterUndoManager() const;
  VQUndoManager* windowWillReturnUndoManager() const;
  platform::UndoManaging* windowWillReturnUndoManager(platform::Window*) override { return windowWillReturnUndoManager(); }
  bool canShowInfoForSelection() const;
  QString windowTitleForDocumentDisplayName(const QString& displayName) const;
  VQFont* documentFont() const;
  VQDocument* vezozuDocument() const { return document_; }
  bool closing() const { return closing_; }

  // The canvas of the selected edit tab; setting it makes the event tool its delegate.
  VQGlyphEditViewBase* graphicView() const { return graphicView_; }
  void setGraphicView(VQGlyphEditViewBase* view);

  // Tabs.
  VQTabBarControl* tabBarControl() const { return tabBar_; }
  VQEditViewControllerBase* activeEditTab() const;
  void newEditPage(const platform::ActionSender& sender = {});
  void showTabAtIndex(qint64 index);
  void showPreviousTab(const platform::ActionSender& sender = {});
  void showNextTab(const platform::ActionSender& sender = {});
  platform::ViewController* viewControllerAtIndex(qint64 index) const;
  void closeEditPage(const platform::ActionSender& sender = {});
  void closeTabItem(platform::ViewController* item);
  void reopenLastClosedTab(const platform::ActionSender& sender = {});
  std::size_t lastClosedTabIndex() const { return lastClosedTabIndex_; }
  const QByteArray& lastClosedTab() const { return lastClosedTab_; }

  // TabBarControlDelegate.
  bool tabBar_disableTabCloseForTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  bool tabBar_shouldCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  void tabBar_willUnselectTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  void tabBar_didSelectTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  void tabBar_willCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  void tabBar_didCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) override;

  // Tools.
  void loadToolPlugins();
  const std::vector<std::shared_ptr<platform::Object>>& toolInstances() const { return toolInstances_; }
  void setToolInstances(std::vector<std::shared_ptr<platform::Object>> tools);
  // The temporary tool when one is set, else the chosen event tool; the canvas sends mouse moves here.
  platform::Object* toolEventHandler() const;
  void setToolTempSelection(MorvaneToolEvent* tool);
  platform::Object* toolForClass(const QString& className) const;
  void checkTempTool();
  void flagsChanged(const platform::Event& event);
  void keyDown(const platform::Event& event);
  void modifierChanged(const platform::Event& event);
  static constexpr quint64 NotFound = quint64(-1);

  // Window events.
  void windowDidBecomeMain();
  void windowDidBecomeKey();
  void windowDidResignMain();
  void windowWillClose();

  // Chrome: the version label in the top row, when "VQShowVersionNumberInTitleBar" asks for it.
  void showVersionNumberInTitleBar();
  VQTitlebarAccessoryView* versionLabel() const { return versionLabel_; }

  // Keys.
  QVariant valueForKey(const QString& key) const override;
  void setValueForKey(const QVariant& value, const QString& key) override;
  bool respondsToSelector(std::string_view selector) const override;

  // Called when a key would beep (a digit past the tabs or masters); tests count them.
  static std::function<void()>& beepHook();

  // --- Window commands (app/window/commands/) ---
  // Glyph info and metrics keys.
  void updateGlyphInfo(const platform::ActionSender& sender = {});
  void updateMetrics(const platform::ActionSender& sender = {});
  void updateAllMetrics(const platform::ActionSender& sender = {});
  static bool metricsKey_containsName(const QString& key, const QString& name);
  static QString updateMetricKey(const QString& key, const QString& oldName, const QString& newName);
  void doUpdateMetricKeys(const QHash<QString, QString>& renames);
  // Glyph generation.
  void generateVezozu(const platform::ActionSender& sender = {});
  void showHelpGenerateVezozu(const platform::ActionSender& = {}) {}  // no help book here
  void generateVezozuFromText(const QString& text);
  // The new vezozu, not yet in the font; none after an error was presented on the document.
  std::vector<std::unique_ptr<VQGlyph>> generateVezozu_font(const QStringList& entries, VQFont* font);
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex, VQGlyphGeneration::CheckResult& result);
  void doGenerateAddVezozu(std::vector<std::unique_ptr<VQGlyph>> vezozu, const std::vector<VQGlyph*>& doubleEncoded = {});
  QDialog* generateVezozuWindow() const { return generateVezozuWindow_; }
  // Toolbar (app/window/commands/VQWindowToolbar).
  // Stores the index under "selected Tool", then chooses the tool.
  void toolsToolbarClicked(const platform::ActionSender& sender);
  void listModeChanged(const platform::ActionSender& sender);
  int fontTabListViewMode() const;  // -1 without a font tab
  bool showsSidebar() const { return showSidebar_; }
  void showSidebar(const platform::ActionSender& sender = {});
  VQWindowToolbar* toolbarDelegate() const { return toolbar_.get(); }
  // Font commands.
  void generateInstances(const platform::ActionSender& sender = {});
  void decomposeComponets(const platform::ActionSender& sender = {});
  void assignMask(const platform::ActionSender& sender = {});
  void importAfm(const platform::ActionSender& sender = {});
  // The open panel of the import commands: tests answer it (window, title, file type) -> path.
  using OpenPanel = std::function<QString(QWidget*, const QString&, const QString&)>;
  static OpenPanel setOpenPanel(OpenPanel panel);
  // The notification box: the step Undo or Redo took, shown for a moment.
  void showNotificationBox(const QString& text);
  VQNotificationBox* notificationBox() const { return notificationBox_; }
  // Find and replace in glyph names.
  void performTextFinderAction(const platform::ActionSender& sender = {});
  void doReplace(const platform::ActionSender& sender = {});

 private:
  void awakeFromNib();
  void installCommandActions();
  void updateHolders(const std::vector<VQGlyph*>& holders);
  QString chooseFile(const QString& title, const QString& prompt, const QString& type);
  // Reads a file to import as UTF-8 text; presents why not on the document.
  bool readImportFile(const QString& path, QString* text);
  void windowDidLoad();
  void setupTabBar();
  void setupPlugins();
  void makeEventHandlerDelegate(platform::Object* tool);
  std::shared_ptr<VQEditViewControllerBase> makeEditTab();
  void installTab(const std::shared_ptr<VQTabViewController>& tab);
  void moveLayer(int step);
  void reportException();
  bool isThisBar(VQTabBarControl* bar) const { return bar && bar == tabBar_; }
  void updateModifierFields(std::uint64_t flags);
  void scheduleInitialZoom(VQEditViewControllerBase* tab);

  VQDocument* document_;
  QPointer<VQTabBarControl> tabBar_;
  QPointer<QWidget> contentView_;
  QPointer<VQGlyphEditViewBase> graphicView_;
  QObject* glyphListController_ = nullptr;
  std::shared_ptr<VQFontViewControllerBase> fontTab_;
  bool closing_ = true;
  bool loaded_ = false;

  std::vector<std::shared_ptr<platform::Object>> toolInstances_;
  quint64 selectedToolIndex_ = NotFound;
  quint64 lastSelectionToolIndex_ = NotFound;
  MorvaneToolEvent* eventTool_ = nullptr;
  MorvaneToolDraw* drawTool_ = nullptr;
  MorvaneToolEvent* tempTool_ = nullptr;
  bool shiftKey_ = false, altKey_ = false, ctrlKey_ = false, commandKey_ = false, spaceKey_ = false;

  QByteArray lastClosedTab_;
  std::size_t lastClosedTabIndex_ = std::size_t(-1);
  bool showSidebar_ = false;
  VQTitlebarAccessoryView* versionLabel_ = nullptr;
  int defaultsObserver_ = 0;
  QPointer<QObject> windowEventFilter_;
  std::shared_ptr<VQFontInfoWindowing> fontInfo_;
  QPointer<QDialog> generateVezozuWindow_;
  QPointer<QLineEdit> addGlyphTextField_;
  QString searchText_, replaceText_;
  QPointer<VQNotificationBox> notificationBox_;
  std::unique_ptr<VQWindowToolbar> toolbar_;
};
