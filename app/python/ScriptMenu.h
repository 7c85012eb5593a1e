#pragma once
// The Scripts menu: Python files in the Scripts folders, each listed under the title its header
// declares, and the runs of those files with the prefix that binds the front font and layer.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class Menu;
class Responder;
}  // namespace platform

namespace morvane::python {

struct ScriptHeader {
  QString title;
  QString toolTip;  // empty when the file documents nothing
};

class ScriptMenu {
 public:
  // The Scripts folders: the built-in one, then "Scripts" in $XDG_DATA_HOME/Morvane,
  // /usr/local/share/Morvane and /usr/share/Morvane. A user's folder holding its own MorvaneApp
  // comes first, so its copy of the module wins.
  static QStringList scriptFolders(const QString& builtInFolder, const QString& userDataFolder);
  // The built-in folder beside the application: share/Morvane/Scripts.
  static QString builtInScriptFolder();

  // The title (in one of the first three lines) and the documentation text; nothing when the file
  // is not UTF-8, has no line break or declares no title.
  static std::optional<ScriptHeader> readHeader(const QByteArray& data);

  // Rebuilds the generated items above the menu's first separator from the folders. Items send
  // `action` to `target` and carry their key as represented object.
  void reload(platform::Menu* menu, const QStringList& folders, platform::Responder* target,
              const std::string& action);
  // Key ("sub-folder/title") to the script's path.
  const QMap<QString, QString>& scriptPaths() const { return paths_; }

  // Runs one file under the lock: its folder joins sys.path, the run prefix binds Font and Layer,
  // the folder becomes the current one, and Start and End frame the output. False when the file
  // cannot be read or scripting is not available.
  static bool runMacroFile(const QString& path);

  // Reloads the user's modules: not the interpreter's own library, frozen or built-in modules, nor
  // the libraries the application relies on.
  static void reloadUserModules();

  // The lines that bind Font and Layer, shared by script runs and macro runs.
  static QString fontAndLayerLines();

  // Menus show a title as typed: an ampersand is no mnemonic.
  static QString menuTitle(const QString& plain);

 private:
  void addFolder(platform::Menu* menu, const QString& folder, const QString& subFolder,
                 platform::Responder* target, const std::string& action, int depth);
  void addScript(platform::Menu* menu, const QString& fileName, const QString& folder,
                 const QString& subFolder, platform::Responder* target, const std::string& action);
  QMap<QString, QString> paths_;
};

}  // namespace morvane::python
