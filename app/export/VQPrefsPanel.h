#pragma once
// Turns a tab view into panes switched from a toolbar of icon buttons, and remembers the last
// shown pane under "<autosaveName>.prefspanel.recentpage".
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include <QTabWidget>
#include <QToolBar>
class QToolButton;

class VQPrefsPanel {
 public:
  VQPrefsPanel();
  ~VQPrefsPanel();

  QTabWidget* tabView() const { return tabView_; }
  void setTabView(QTabWidget* tabView);
  const QString& autosaveName() const { return autosaveName_; }
  void setAutosaveName(const QString& name) { autosaveName_ = name; }
  const QString& baseWindowName() const { return baseWindowName_; }
  void setBaseWindowName(const QString& name);
  // The image of a toolbar button, by the tab's identifier.
  void setImageProvider(std::function<QIcon(const QString& identifier)> provider) { images_ = std::move(provider); }

  // Builds the toolbar from the tabs, installs it in the tab view's window and selects the
  // remembered tab.
  void mapTabsToToolbar();
  // The toolbar button with that tag was pressed.
  void changePanes(int tag);
  QToolBar* toolbar() const { return toolbar_; }
  // Identifier of each tab (its object name), in tab order.
  QStringList tabIdentifiers() const;
  QString recentPageKey() const { return autosaveName_ + QStringLiteral(".prefspanel.recentpage"); }

 private:
  void updateButtonsAndTitle();

  QPointer<QTabWidget> tabView_;
  QString baseWindowName_;
  QString autosaveName_ = QStringLiteral("com.tamrisk");
  QPointer<QToolBar> toolbar_;
  std::vector<QPointer<QToolButton>> buttons_;
  std::function<QIcon(const QString&)> images_;
};
