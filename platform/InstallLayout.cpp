#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

InstallLayout InstallLayout::aroundFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QString parent = QDir::cleanPath(clean + QStringLiteral("/.."));
  QString prefix;
  if (QFileInfo(clean).fileName() == QLatin1String("morvane") &&
      QFileInfo(parent).fileName() == QLatin1String("lib"))
    prefix = QDir::cleanPath(parent + QStringLiteral("/.."));  // the installed library folder
  else if (QFileInfo(parent + QStringLiteral("/lib/morvane")).isDir())
    prefix = parent;  // the installed bin/
  InstallLayout l;
  if (!prefix.isEmpty()) {
    l.bundleFolder = l.libraryFolder = prefix + QStringLiteral("/lib/morvane");
    l.resourceFolder = prefix + QStringLiteral("/share/morvane");
  } else {
    l.bundleFolder = parent;
    l.libraryFolder = parent + QStringLiteral("/lib");
    l.resourceFolder = parent + QStringLiteral("/share/Morvane");
  }
  return l;
}

InstallLayout InstallLayout::running() {
  if (!QCoreApplication::instance()) return aroundFolder(QDir::currentPath() + QStringLiteral("/bin"));
  return aroundFolder(QCoreApplication::applicationDirPath());
}

}  // namespace platform
