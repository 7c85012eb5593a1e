#pragma once
// The macro window: code tabs on a tab bar, the console that shows everything Python prints
// (tracebacks linked to their files), a snippets pop-up, and the commands to run, stop, clear and
// get help. One per application; the tabs and their code persist in the user defaults.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "kit/VQTabBarControl.h"
#include "platform/Window.h"

class QComboBox;
class QTextBrowser;
class QUrl;
class VQMacroViewController;

// The window never becomes the main window; Save beeps.
class VQMacroWindow : public platform::Window {
  Q_OBJECT
 public:
  explicit VQMacroWindow(QWidget* parent = nullptr);
  bool canBecomeMainWindow() const { return false; }
  void saveDocument();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 Q_SIGNALS:
  void becameKey();
};

class VQMacroWindowController : public platform::WindowController, public TabBarControlDelegate {
 public:
  VQMacroWindowController();
  ~VQMacroWindowController() override;

  // The live controller (the last one made), which Python output goes to; null when none.
  static VQMacroWindowController* shared();

  VQMacroWindow* macroWindow() const { return window_.get(); }
  VQTabBarControl* tabBarControl() const { return tabBar_; }
  QTextBrowser* consoleText() const { return console_; }
  QComboBox* snippetsPopup() const { return snippets_; }
  const std::vector<std::shared_ptr<VQMacroViewController>>& macroViews() const { return macroViews_; }

  void runMacro();
  void quitMacro();
  void clearConsole();       // main thread, at once
  void clearConsoleLater();  // any thread, without waiting
  void newTab();
  void showHelp();
  VQMacroViewController* activeMacroController() const;
  VQMacroViewController* addMacro(const QString& code, const QString& title);
  void saveMacroTabs();
  void restoreMacroTabs();

  void setWrite(const QString& text);
  void setWriteError(const QString& text);
  QString write() const;
  static QString cleanupErrorMessage(const QString& text);

  void loadSnippets();
  void addSnippets(const QVariantList& snippets);
  void snippedClicked(int index);
  static QString snippetsFilePath();

  // A console link: "<string>" selects the line in the selected tab; a file opens in the user's
  // editor, at the line when the editor takes one on its command line.
  void openLink(const QString& path, const QString& line);
  // The links the console shows, in order: [path, line].
  const std::vector<QStringList>& links() const { return links_; }

  // How files leave the application: a program with arguments, or a URL for the desktop. Tests
  // replace it.
  using Launcher = std::function<void(const QString& program, const QStringList& arguments, const QString& fileToOpen)>;
  static Launcher setLauncher(Launcher launcher);
  // The editor that opens Python files (a desktop file name, "gedit.desktop"), or empty.
  static QString defaultEditorForFile(const QString& path);
  // The command that opens the file at the line with that editor; empty when the editor is unknown.
  static QStringList editorCommand(const QString& desktopId, const QString& path, const QString& line);

  // Tab bar delegate.
  void tabBar_didSelectTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  void tabBar_didCloseTabItem(VQTabBarControl* bar, platform::ViewController* item) override;
  bool windowShouldClose(platform::Window* window) override;
  void windowDidBecomeKey();

 private:
  void setupConsoleFont(bool changed);
  void setConsoleInset();
  void appendDecorated(const QString& text);

  std::unique_ptr<VQMacroWindow> window_;
  VQTabBarControl* tabBar_ = nullptr;
  QWidget* contentView_ = nullptr;
  QTextBrowser* console_ = nullptr;
  QComboBox* snippets_ = nullptr;
  std::vector<std::shared_ptr<VQMacroViewController>> macroViews_;
  QFont macroFont_;
  bool hasMacroFont_ = false;
  unsigned macroFontSize_ = 11;
  QTextCharFormat messageAttributes_;
  std::vector<QStringList> links_;
  bool restoring_ = false;
};
