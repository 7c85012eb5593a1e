#include "app/python/ScriptMenu.h"

#include <pybind11/embed.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

#include "app/python/PythonEngine.h"
#include "platform/Menu.h"
#include "platform/NaturalOrder.h"

namespace py = pybind11;

namespace morvane::python {

namespace {
// Folders reached through links may lead back to themselves.
constexpr int kMaxFolderDepth = 32;

// Binds Font to the front font document's font and Layer to its first selected layer.
constexpr const char* kFontAndLayerLines =
    "Font = None\n"
    "if NSApplication.sharedApplication().currentFontDocument():\n"
    "\tFont = NSApplication.sharedApplication().currentFontDocument().valueForKey_('font')\n"
    "Layer = None\n"
    "try:\n"
    "\tLayer = Font.selectedLayers[0]\n"
    "except: pass\n";

const std::string& runPrefix() {
  static const std::string prefix =
      std::string("import sys, MorvaneBridge, os\nfrom Foundation import *\nfrom MorvaneApp import *\n") + kFontAndLayerLines;
  return prefix;
}

std::optional<QString> titleOfLine(const QString& line) {
  struct Prefix {
    const char* text;
    int minimumLength;
  } static const prefixes[] = {{"#MenuTitle:", 14}, {"# MenuTitle:", 15}, {"#FLM:", 8}};
  for (const auto& p : prefixes) {
    const QString prefix = QString::fromLatin1(p.text);
    if (line.startsWith(prefix) && line.size() >= p.minimumLength) return line.mid(prefix.size()).trimmed();
  }
  return std::nullopt;
}
}  // namespace

QString ScriptMenu::fontAndLayerLines() { return QString::fromLatin1(kFontAndLayerLines); }

QString ScriptMenu::menuTitle(const QString& plain) {
  QString title = plain;
  return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString ScriptMenu::builtInScriptFolder() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/Morvane/Scripts"));
}

QStringList ScriptMenu::scriptFolders(const QString& builtInFolder, const QString& userDataFolder) {
  const QString user = userDataFolder + QStringLiteral("/Scripts");
  QStringList folders{builtInFolder, user, QStringLiteral("/usr/local/share/Morvane/Scripts"),
                      QStringLiteral("/usr/share/Morvane/Scripts")};
  if (QFileInfo(user + QStringLiteral("/MorvaneApp")).isDir()) folders.move(1, 0);
  return folders;
}

std::optional<ScriptHeader> ScriptMenu::readHeader(const QByteArray& data) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(data);
  if (decoder.hasError()) return std::nullopt;
  qsizetype start = 0;
  std::optional<QString> title;
  qsizetype titleEnd = 0;
  for (int lineNumber = 0; lineNumber < 3 && !title; ++lineNumber) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) {
      // The whole file as the first line, or a last line without a break: nothing further to read.
      if (lineNumber == 0 || start >= text.size()) return std::nullopt;
    }
    const qsizetype lineEnd = end < 0 ? text.size() : end;
    QString line = text.mid(start, lineEnd - start);
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    title = titleOfLine(line);
    titleEnd = lineEnd;
    if (end < 0) break;
    start = end + 1;
  }
  if (!title) return std::nullopt;

  ScriptHeader header{*title, {}};
  const qsizetype doc = text.indexOf(QStringLiteral("__doc__"), titleEnd);
  if (doc >= 0 && text.size() - doc > 20) {
    QString quotes = QStringLiteral("\"\"\"");
    qsizetype open = text.indexOf(quotes, doc);
    if (open < 0) {
      quotes = QStringLiteral("'''");
      open = text.indexOf(quotes, doc);
    }
    if (open >= 0 && text.size() - open > 4) {
      const qsizetype from = open + 4;
      const qsizetype close = text.indexOf(quotes, from);
      if (close >= 0) {
        QString tip = text.mid(from, close - from).trimmed();
        tip.replace(QLatin1Char('\t'), QLatin1Char(' '));
        tip.replace(QStringLiteral("  "), QStringLiteral(" "));
        header.toolTip = tip;
      }
    }
  }
  return header;
}

void ScriptMenu::reload(platform::Menu* menu, const QStringList& folders, platform::Responder* target,
                        const std::string& action) {
  paths_.clear();
  if (!menu) return;
  while (menu->numberOfItems() > 0 && !menu->itemAtIndex(0)->isSeparatorItem()) menu->removeItemAtIndex(0);
  for (const QString& folder : folders) addFolder(menu, folder, QString(), target, action, 0);
}

void ScriptMenu::addFolder(platform::Menu* menu, const QString& folder, const QString& subFolder,
                           platform::Responder* target, const std::string& action, int depth) {
  if (depth > kMaxFolderDepth) return;
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(), platform::naturalLess);
  for (auto it = names.crbegin(); it != names.crend(); ++it) {
    const QString& name = *it;
    if (name.startsWith(QLatin1Char('.'))) continue;
    if (QFileInfo(name).suffix() == QLatin1String("py")) {
      addScript(menu, name, folder, subFolder, target, action);
      continue;
    }
    const QString resolved = QFileInfo(folder + QLatin1Char('/') + name).canonicalFilePath();
    if (!resolved.isEmpty() && QFileInfo(resolved).isDir())
      addFolder(menu, resolved, subFolder + QLatin1Char('/') + name, target, action, depth + 1);
  }
}

void ScriptMenu::addScript(platform::Menu* menu, const QString& fileName, const QString& folder,
                           const QString& subFolder, platform::Responder* target, const std::string& action) {
  if (fileName.startsWith(QStringLiteral("__"))) return;
  QString path = folder + QLatin1Char('/') + fileName;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    path = QFileInfo(path).canonicalFilePath();
    file.setFileName(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
  }
  const auto header = readHeader(file.readAll());
  if (!header || header->title.isEmpty()) return;

  platform::Menu* current = menu;
  for (const QString& component : subFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    platform::MenuItem* item = current->itemWithTitle(menuTitle(component));
    if (!item || !item->submenu()) {
      auto folderItem = std::make_unique<platform::MenuItem>(menuTitle(component));
      folderItem->setTag(-1);
      folderItem->setSubmenu(std::make_unique<platform::Menu>(menuTitle(component)));
      item = current->insertItem(std::move(folderItem), 0);
    }
    current = item->submenu();
  }
  const QString key = subFolder.section(QLatin1Char('/'), -1) + QLatin1Char('/') + header->title;
  auto item = std::make_unique<platform::MenuItem>(menuTitle(header->title), action);
  item->setTarget(target);
  item->setRepresentedObject(key);
  if (!header->toolTip.isEmpty()) item->setToolTip(header->toolTip);
  current->insertItem(std::move(item), 0);
  paths_.insert(key, path);
}

bool ScriptMenu::runMacroFile(const QString& path) {
  return PythonEngine::instance().runMacroFile(path, runPrefix());
}

void ScriptMenu::reloadUserModules() {
  if (!PythonEngine::instance().isRunning()) return;
  PythonLock lock;
  try {
    py::exec(R"py(
def _morvane_reload_user_modules():
    import sys, importlib, sysconfig
    words = ("(built-in)", "(frozen)", ".morvane", "__main__", "robofab", "fontTools", "vanilla",
             "LazyImporter", "MorvaneApp", "otTables", "py23", "defcon", "objectsVQ", "numpy")
    libraries = {sysconfig.get_paths()[k] for k in ("stdlib", "platstdlib", "purelib", "platlib")}
    libraries |= {"/usr/lib/python3/", "/usr/lib/python3.11/"}
    for module in list(sys.modules.values()):
        if module is None:
            continue
        try:
            text = repr(module)
            text.encode("ascii")
            if any(w in text for w in words):
                continue
            origin = getattr(module, "__file__", None) or ""
            if not origin or any(origin.startswith(l) for l in libraries):
                continue
            importlib.reload(module)
        except Exception:
            pass
_morvane_reload_user_modules()
del _morvane_reload_user_modules
)py");
  } catch (py::error_already_set&) {
    PyErr_Clear();
  }
}

}  // namespace morvane::python
