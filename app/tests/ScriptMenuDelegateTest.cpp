// The delegate's Script menu: scripts from the user's Scripts folder above the fixed items, the
// last-script default dropped when its script is gone, and a menu item running its script.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/MainMenu.h"
#include "app/VQMenu.h"
#include "app/python/PythonEngine.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"

namespace {

// Points XDG_DATA_HOME at a scratch folder before the menu is made, because init() settles the
// support folder from it. The assertion on applicationSupportFolder() keeps the test from writing
// into the real user's Scripts folder.
TEST(ScriptMenuDelegate, UserScriptsStandAboveTheFixedItemsAndRun) {
  QTemporaryDir data;
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  auto& defaults = platform::UserDefaults::standard();
  // A last-script value that matches no file in the scratch Scripts folder. Building the menu has
  // to remove it, which is checked after the titles.
  defaults.setObject(QStringLiteral("/Gone"), "runAgainScriptName");
  {
    VQMenu menu;
    menu.init();
    ASSERT_TRUE(menu.applicationSupportFolder().startsWith(data.path()));
    const QString scripts = menu.applicationSupportFolder() + "/Scripts";
    QDir().mkpath(scripts);
    QFile file(scripts + "/hello.py");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first line supplies the menu title in place of the file name. Qt reads a single & in a
    // menu text as a mnemonic mark, so the item's title carries it doubled, while the stored
    // script name keeps one.
    file.write("#MenuTitle: Say & Hello\nwith open('ran.txt', 'w') as f: f.write('yes')\n");
    file.close();
    auto main = buildMainMenu(menu);
    menu.awakeFromNib(main.get());
    platform::Menu* script = menu.runAgainMenuItem()->menu();
    ASSERT_TRUE(script);
    QStringList titles;
    for (auto* item : script->items()) titles << item->title();
    EXPECT_EQ(titles, (QStringList{"Say && Hello", "", "Run Last Script", "Reload Scripts", "Open Scripts Folder", "Install Modules..."}));
    EXPECT_FALSE(defaults.objectForKey("runAgainScriptName").isValid());
    if (morvane::python::PythonEngine::instance().isRunning()) {
      script->itemAtIndex(0)->qAction()->trigger();
      // The script opens ran.txt by a relative path, so finding it here shows that the script ran
      // with the Scripts folder as its working directory.
      EXPECT_TRUE(QFile::exists(scripts + "/ran.txt"));
      EXPECT_EQ(defaults.stringForKey("runAgainScriptName"), "/Say & Hello");
    }
    // A reload keeps one copy of each item.
    menu.tryToPerform("reloadScriptMenu:", {});
    EXPECT_EQ(script->numberOfItems(), 6);
  }
  // Leaves the scratch folder, which may still be the working directory, before QTemporaryDir
  // deletes it.
  QDir::setCurrent(QDir::tempPath());
  defaults.removeObjectForKey("runAgainScriptName");
  // A null value means the variable was not set at all, which differs from set but empty, so it is
  // unset again.
  if (oldData.isNull()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", oldData);
}

}  // namespace
