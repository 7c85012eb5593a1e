/*
 * Installs the plug-in bundle that is being opened by putting it into the Plugins folder.
 * readFromURL does the whole job in one modal pass: it works out source and destination, refuses
 * an unusable or self-replacing install, asks the user, removes an older copy and then links or
 * copies the bundle. No state is kept between calls, so the order of steps inside that method
 * carries the logic. Problems leave through fail(), while a cancelled question returns true, so
 * that the caller sees no error. makeWindowControllers then closes the document.
 */
#include "app/install/VQInstallPluginDocument.h"

#include "platform/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "platform/Alert.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("VQInstallPluginDocument", text); }

// Returns false whatever happens, so a caller can report and leave in one statement. A null error
// pointer is allowed and just drops the details; a path is stored in the user info only when one
// is given.
bool fail(platform::Error* error, qint64 code, const QString& description, const QString& path = {}) {
  if (error) {
    *error = platform::Error::withDescription(QStringLiteral("VQMorvaneDomain"), code, description);
    if (!path.isEmpty()) error->userInfo().insert(QString::fromLatin1(platform::kFilePathErrorKey), path);
  }
  return false;
}

// A link is deleted as a link, even when it points to a folder: isDir() follows links, so without
// the isSymLink() test the contents of a linked working copy would be deleted.
bool removeItem(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
  return QDir(path).removeRecursively();
}

// Copies a folder tree; links inside it stay links.
bool copyTree(const QString& from, const QString& to, QString* why) {
  if (!QDir().mkpath(to)) {
    *why = tr("The folder %1 could not be made.").arg(to);
    return false;
  }
  // The iterator lists one level only, and the recursion below goes deeper. Hidden brings in dot
  // files, and System brings in links whose target is gone.
  QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString source = it.next();
    const QFileInfo info = it.fileInfo();
    const QString target = to + QLatin1Char('/') + info.fileName();
    // Links must be tested first, because isDir() is also true for a link to a folder. Such a link
    // would otherwise be copied as a full tree, and one pointing to its own parent would recurse
    // without end.
    if (info.isSymLink()) {
      if (!QFile::link(info.symLinkTarget(), target)) {
        *why = tr("The link %1 could not be made.").arg(target);
        return false;
      }
    } else if (info.isDir()) {
      if (!copyTree(source, target, why)) return false;
    } else if (!QFile::copy(source, target)) {
      *why = tr("The file %1 could not be copied.").arg(source);
      return false;
    }
  }
  return true;
}

// Callers compare the result with FirstButtonReturn, so the first title has to be the one that
// goes ahead; any other answer counts as the second.
int ask(const QString& message, const QString& text, const QString& first, const QString& second) {
  platform::Alert alert;
  alert.setMessageText(message);
  alert.setInformativeText(text);
  alert.addButtonWithTitle(first);
  alert.addButtonWithTitle(second);
  return alert.runModal();
}
}  // namespace

QStringList VQInstallPluginDocument::bundleExtensions() {
  return {QStringLiteral("morvaneplugin"),  QStringLiteral("morvanefileformat"), QStringLiteral("morvanetool"),
          QStringLiteral("morvanepalette"), QStringLiteral("morvanefilter"),     QStringLiteral("morvanereporter")};
}

// The menu's own folder wins. Without an application object or a menu, the folder is built from
// the user's generic data location, or from the private fallback folder when that is empty.
QString VQInstallPluginDocument::applicationSupportFolder() {
  if (auto* app = VQApplication::sharedApplication())
    if (VQMenu* menu = app->menuDelegate()) return menu->applicationSupportFolder();
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = platform::FileUtils::privateFallbackFolder();
  return QDir(base).filePath(QStringLiteral("Morvane"));
}

bool VQInstallPluginDocument::fileIsInRepository(const QString& bundlePath) {
  QString folder = QFileInfo(QDir::cleanPath(bundlePath)).absolutePath();
  // For /home/u/work/X.morvaneplugin this looks for .git in /home/u/work, /home/u and /home. A
  // folder path shorter than five characters ends the climb early.
  for (int level = 0; level < 3; ++level) {
    if (QFileInfo(folder + QStringLiteral("/.git")).isDir()) return true;
    if (folder.size() < 5) return false;
    folder = QFileInfo(folder).absolutePath();
  }
  return false;
}

bool VQInstallPluginDocument::readFromURL(const QString& path, const QString&, platform::Error* error) {
  const QString support = applicationSupportFolder();
  if (support.size() <= 14) return fail(error, 15965, tr("Could not find Application Support Folder"));
  // The path is made absolute because a link created later stores it as its target, and a relative
  // one would be resolved from the Plugins folder. cleanPath also drops a trailing slash:
  // "/a/X.morvaneplugin/" would otherwise give an empty file name below.
  const QString bundle = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Only the bundle's own name lands in the Plugins folder.
  const QString name = QFileInfo(bundle).fileName();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return fail(error, 15965, tr("The plugin has no name."), bundle);
  const QString target = support + QStringLiteral("/Plugins");
  const QString destination = target + QLatin1Char('/') + name;

  // The installed copy itself: replacing it would delete the very bundle being installed.
  const QFileInfo destinationInfo(destination);
  // Canonical paths are compared so that a bundle reached through a link is still recognised. A
  // destination that is itself a link is let through, since replacing it removes just the link and
  // leaves the bundle it points to.
  if (!destinationInfo.isSymLink() && destinationInfo.exists() &&
      destinationInfo.canonicalFilePath() == QFileInfo(bundle).canonicalFilePath())
    return fail(error, 15966, tr("The plugin %1 is already installed from this place.").arg(name), destination);

  if (ask(tr("Install Plugin"),
          tr("Are you sure you want to install the plugin:\n%1? \n\nThe plugin will be placed in %2.\n").arg(name, target),
          tr("Install"), tr("Cancel")) != platform::Alert::FirstButtonReturn)
    return true;
  // exists() follows links and is false for one whose target is gone, so isSymLink() is needed to
  // notice that something still occupies the name.
  if (destinationInfo.exists() || destinationInfo.isSymLink()) {
    if (ask(tr("Install Plugin"),
            tr("The plugin:\n%1\nis already installed.\n\nDo you want to override it?").arg(name), tr("Replace"),
            tr("Cancel")) != platform::Alert::FirstButtonReturn)
      return true;
    // The old item has to go first: QFile::copy and QFile::link do not overwrite, and copyTree
    // would mix the new files with leftovers of the old bundle.
    if (!removeItem(destination))
      return fail(error, 15965, tr("The installed plugin %1 could not be removed.").arg(name), destination);
  }
  if (!QFileInfo::exists(bundle)) return true;
  if (!QDir().mkpath(target)) return fail(error, 15965, tr("The folder %1 could not be made.").arg(target), target);
  if (fileIsInRepository(bundle)) {
    if (ask(tr("The plugin appears to be in a git repository."),
            tr("Would you like to copy the plugin, or use a Finder alias?"), tr("Alias"),
            tr("Copy")) == platform::Alert::FirstButtonReturn) {
      // "Alias" is a symbolic link here.
      if (!QFile::link(bundle, destination))
        return fail(error, 15965, tr("The link to %1 could not be made.").arg(name), destination);
      return true;
    }
  }
  QString why;
  // A bundle may be a folder or a single file. Only copyTree fills in "why", so a failed
  // single-file copy gets the general message below.
  if (QFileInfo(bundle).isDir() ? !copyTree(bundle, destination, &why) : !QFile::copy(bundle, destination)) {
    // A copy that broke off halfway is taken away again, so that no partial bundle stays in the
    // Plugins folder.
    removeItem(destination);
    return fail(error, 15965, why.isEmpty() ? tr("The plugin %1 could not be copied.").arg(name) : why, destination);
  }
  return true;
}

void VQInstallPluginDocument::makeWindowControllers() {
  // No window: the document goes once the opening has finished with it.
  QPointer<VQInstallPluginDocument> self(this);
  // A zero timer runs on the next turn of the event loop, after the current opening code has
  // returned. The timer belongs to the application, so the guarded pointer is what tells whether
  // the document still exists by then.
  QTimer::singleShot(0, QCoreApplication::instance(), [self] {
    if (self) self->close();
  });
}
