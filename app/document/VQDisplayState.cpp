#include "app/document/VQDisplayState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "app/document/VQDocumentWindow.h"
#include "platform/FileUtils.h"
#include "platform/PropertyList.h"

namespace VQDisplayState {

QStringList allowedClasses() {
  return {QStringLiteral("NSIndexSet"), QStringLiteral("NSMutableIndexSet"), QStringLiteral("NSIndexPath")};
}

namespace {
bool refuse(platform::Error* error, const QString& why) {
  return platform::setError(error, QString::fromLatin1(platform::kKeyedArchiveErrorDomain),
                            platform::kKeyedArchiveMalformed,
                            QStringLiteral("The window state stored with the document is damaged: %1").arg(why));
}
// Every class the archive names, referenced or not, must be a plain value class or on the
// allow-list: the nested archives are decoded later by views with keys of their own.
bool checkClasses(const QByteArray& data, platform::Error* error) {
  static const QStringList plain = {
      "NSArray", "NSMutableArray", "NSDictionary", "NSMutableDictionary", "NSSet", "NSMutableSet",
      "NSOrderedSet", "NSMutableOrderedSet", "NSString", "NSMutableString", "NSData", "NSMutableData",
      "NSDate", "NSNumber", "NSNull", "NSObject"};
  platform::Error e;
  const QVariant root = platform::PropertyList::read(data, nullptr, &e);
  if (root.metaType().id() != QMetaType::QVariantMap) return refuse(error, QStringLiteral("it is not a keyed archive"));
  const QStringList allowed = allowedClasses();
  for (const QVariant& o : root.toMap().value(QStringLiteral("$objects")).toList()) {
    if (o.metaType().id() != QMetaType::QVariantMap) continue;
    const QVariantMap m = o.toMap();
    if (!m.contains(QStringLiteral("$classname"))) continue;
    const QString name = m.value(QStringLiteral("$classname")).toString();
    if (!plain.contains(name) && !allowed.contains(name))
      return platform::setError(error, QString::fromLatin1(platform::kKeyedArchiveErrorDomain),
                                platform::kKeyedArchiveClassNotAllowed,
                                QStringLiteral("The window state stored with the document holds an object of class \"%1\", which may not be decoded.").arg(name));
  }
  return true;
}

}  // namespace

std::unique_ptr<platform::KeyedUnarchiver> open(const QByteArray& data, platform::Error* error) {
  auto coder = platform::KeyedUnarchiver::open(data, allowedClasses(), error);
  if (!coder || !checkClasses(data, error)) return nullptr;
  // Decode what the window will read now, so a bad value is refused here and not half-applied
  // to the window later.
  const QVariant fontView = coder->decodeObjectForKey(QStringLiteral("VQFontView"));
  if (fontView.isValid() && fontView.metaType().id() != QMetaType::QByteArray)
    return refuse(error, QStringLiteral("\"VQFontView\" is not data")), nullptr;
  if (coder->containsValueForKey(QStringLiteral("VQEditViews"))) {
    const QVariant views = coder->decodeObjectForKey(QStringLiteral("VQEditViews"));
    if (views.metaType().id() != QMetaType::QVariantList)
      return refuse(error, QStringLiteral("\"VQEditViews\" is not a list")), nullptr;
    for (const QVariant& v : views.toList()) {
      if (v.metaType().id() != QMetaType::QByteArray)
        return refuse(error, QStringLiteral("an entry of \"VQEditViews\" is not data")), nullptr;
      const QByteArray nested = v.toByteArray();
      if (!nested.isEmpty() && (!platform::KeyedUnarchiver::open(nested, allowedClasses(), error) ||
                                !checkClasses(nested, error)))
        return nullptr;
    }
  }
  const QByteArray fontViewData = fontView.toByteArray();
  if (!fontViewData.isEmpty() && (!platform::KeyedUnarchiver::open(fontViewData, allowedClasses(), error) ||
                                  !checkClasses(fontViewData, error)))
    return nullptr;
  if (coder->hasError()) {
    platform::setError(error, coder->error());
    return nullptr;
  }
  return coder;
}

QString apartPath(const QString& documentPath) {
  // Keyed by the file's place: its folder as the system names it (links followed) and its name.
  const QFileInfo file(platform::FileUtils::resolvedFilePath(documentPath));
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  const QString place = (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
  const QByteArray key = QCryptographicHash::hash(place.toUtf8(), QCryptographicHash::Sha1).toHex();
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = platform::FileUtils::privateFallbackFolder();
  return QDir(base).filePath(QStringLiteral("Morvane/Display States/") + QString::fromLatin1(key) + QStringLiteral(".plist"));
}

std::unique_ptr<platform::KeyedUnarchiver> read(const QString& path, platform::Error* error) {
  QByteArray data;
  platform::Error e;
  if (!platform::FileUtils::getExtendedAttribute(path, QString::fromLatin1(kAttributeName), &data, &e)) {
    // A file without the attribute (or on a file system without attributes) has no state here.
    if (!(e.domain() == QLatin1String(platform::kPOSIXErrorDomain) && (e.code() == ENODATA || e.code() == ENOTSUP))) {
      platform::setError(error, e);
      return nullptr;
    }
  }
  if (data.isEmpty()) {
    QFile apart(apartPath(path));
    if (!apart.open(QIODevice::ReadOnly)) return nullptr;
    data = apart.readAll();
    if (data.isEmpty()) return nullptr;
  }
  return open(data, error);
}

QByteArray encode(VQDocumentWindow* window) {
  platform::KeyedArchiver coder;
  if (window) window->window_willEncodeRestorableState(window->window(), coder);
  coder.finishEncoding();
  return coder.encodedData();
}

bool write(const QString& path, const QByteArray& archive, platform::Error* error, const QString& documentPath) {
  if (archive.isEmpty()) return true;
  const QString apart = apartPath(documentPath.isEmpty() ? path : documentPath);
  platform::Error e;
  const QString name = QString::fromLatin1(kAttributeName);
  if (platform::FileUtils::setExtendedAttribute(path, name, archive, &e)) {
    QFile::remove(apart);
    return true;
  }
  const bool tooLarge = e.domain() == QLatin1String(platform::kPOSIXErrorDomain) &&
                        (e.code() == E2BIG || e.code() == ENOSPC || e.code() == ERANGE || e.code() == ENOTSUP);
  if (!tooLarge) return platform::setError(error, e);
  // The empty attribute says the state is kept apart, and keeps an older one from standing in.
  platform::FileUtils::setExtendedAttribute(path, name, QByteArray(), nullptr);
  if (!QDir().mkpath(QFileInfo(apart).absolutePath()))
    return platform::setError(error, QString::fromLatin1(platform::kPOSIXErrorDomain), errno,
                              QStringLiteral("The window state could not be kept in %1.").arg(QFileInfo(apart).absolutePath()));
  return platform::FileUtils::writeFileAtomically(apart, archive, error);
}

}  // namespace VQDisplayState
