#include "plugins/opentype/t1source/VQExternalTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

#include "platform/InstallLayout.h"

namespace {
QMutex folderLock;
QString folderOverride;
}  // namespace

namespace VQExternalTools {

QString toolsFolder() {
  {
    QMutexLocker l(&folderLock);
    if (!folderOverride.isEmpty()) return folderOverride;
  }
  QByteArray env = qgetenv("MORVANE_TOOLS_DIR");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return platform::InstallLayout::running().resourceFolder + QStringLiteral("/tools");
}

void setToolsFolder(const QString& folder) {
  QMutexLocker l(&folderLock);
  folderOverride = folder;
}

QString pathForTool(const QString& name) {
  // Only plain names of our own shims: never a path chosen elsewhere.
  if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.')) return {};
  QFileInfo fi(QDir(toolsFolder()).absoluteFilePath(name));
  return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

QString Result::message() const {
  QString text = QString::fromUtf8(errorOutput).trimmed();
  QString out = QString::fromUtf8(output).trimmed();
  if (!out.isEmpty()) text = text.isEmpty() ? out : out + u'\n' + text;
  return text;
}

Result run(const QString& name, const QStringList& arguments, const QString& currentDirectory, const QByteArray& input,
           int timeoutMs) {
  Result r;
  const QString path = pathForTool(name);
  if (path.isEmpty()) {
    r.errorOutput = QStringLiteral("The tool \u201C%1\u201D was not found in %2.").arg(name, toolsFolder()).toUtf8();
    return r;
  }
  QProcess p;
  p.setProgram(path);
  p.setArguments(arguments);
  if (!currentDirectory.isEmpty()) p.setWorkingDirectory(currentDirectory);
  p.start();
  if (!p.waitForStarted()) {
    r.errorOutput = QStringLiteral("The tool \u201C%1\u201D could not be started: %2").arg(name, p.errorString()).toUtf8();
    return r;
  }
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.output = p.readAllStandardOutput();
    r.errorOutput = QStringLiteral("The tool \u201C%1\u201D did not finish in time.").arg(name).toUtf8();
    return r;
  }
  r.output = p.readAllStandardOutput();
  r.errorOutput = p.readAllStandardError();
  if (p.exitStatus() != QProcess::NormalExit) {
    r.errorOutput += QStringLiteral("\nThe tool \u201C%1\u201D crashed.").arg(name).toUtf8();
    return r;
  }
  r.started = true;
  r.exitStatus = p.exitCode();
  return r;
}

}  // namespace VQExternalTools
