#pragma once
// The command-line tools the export starts, found in the installed tools folder and run with an
// argument list (never a shell); their exit status is read.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace VQExternalTools {

// Folder of the tool shims: $MORVANE_TOOLS_DIR when set (tests), else tools/ in the resource
// folder of the program's tree (platform::InstallLayout).
QString toolsFolder();
void setToolsFolder(const QString& folder);  // for tests and embedders
// Full path of a tool by its fixed name, or an empty string when it is not there.
QString pathForTool(const QString& name);

struct Result {
  bool started = false;   // false: missing, not executable, or crashed
  int exitStatus = -1;
  QByteArray output;      // standard output
  QByteArray errorOutput; // standard error
  QString message() const;  // what the tool said, or why it did not run
};

// Runs the tool by name in a folder, writing `input` to its standard input.
Result run(const QString& name, const QStringList& arguments, const QString& currentDirectory = {},
           const QByteArray& input = {}, int timeoutMs = 600000);

}  // namespace VQExternalTools
