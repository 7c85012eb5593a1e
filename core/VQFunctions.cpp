#include "core/VQFunctions.h"

#include "platform/FileUtils.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

bool isYosemite = true;
bool isMojave = true;

QString callCommandArguments(const QString& program, const QStringList& arguments, int* exitStatus,
                             const QString& currentDirectory, platform::Error* error) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (!currentDirectory.isEmpty()) process.setWorkingDirectory(currentDirectory);
  process.start(program, arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) {
    if (exitStatus) *exitStatus = -1;
    platform::setError(error, platform::kMorvaneDomain, 1,
                       QStringLiteral("Could not start %1: %2").arg(program, process.errorString()));
    return {};
  }
  process.closeWriteChannel();
  process.waitForFinished(-1);
  const QString output = QString::fromUtf8(process.readAll());
  const bool crashed = process.exitStatus() == QProcess::CrashExit;
  if (exitStatus) *exitStatus = crashed ? -1 : process.exitCode();
  if (crashed)
    platform::setError(error, platform::kMorvaneDomain, 1, QStringLiteral("%1 crashed.").arg(program));
  return output;
}

platform::Error errorWithDescription(const QString& description, qint64 code) {
  return platform::Error::withDescription(platform::kMorvaneDomain, code, description);
}

QString stringByIterativelyResolvingSymlinkOrAlias(const QString& path) {
  QString current = QDir::cleanPath(path);
  // A chain longer than the system allows is a loop.
  for (int hops = 0; hops < 40; ++hops) {
    const QFileInfo info(current);
    if (!info.isSymLink()) return info.exists() ? current : QString();
    QString target = info.symLinkTarget();
    if (target.isEmpty()) return {};
    current = QDir::cleanPath(target);
  }
  return {};
}

QString stringByResolvingSymlinksAndAliases(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QString() : canonical;
}

QString pathForTemporaryFileWithPrefix(const QString& prefix) {
  if (prefix.isEmpty() || prefix.startsWith(u'/')) return {};
  const QStringList parts = prefix.split(u'/');
  for (const QString& part : parts)
    if (part == QLatin1String("..") || part == QLatin1String(".")) return {};
  // Unique within the process and across processes: the process id and a counter, in a folder of
  // this process alone.
  static const struct Folder {
    QString path = platform::FileUtils::makeUniqueTemporaryFolder(QStringLiteral("morvane"));
    ~Folder() {
      if (!path.isEmpty()) QDir(path).removeRecursively();
    }
  } folder;
  if (folder.path.isEmpty()) return {};
  static QAtomicInteger<quint64> counter;
  const QString unique = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
  return QDir(folder.path).filePath(prefix + u'-' + unique);
}
