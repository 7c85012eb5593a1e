#include "platform/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::FileUtils {

namespace {

bool posixFailure(Error* error, int err, const QString& what, const QString& path) {
  Error e = Error::withDescription(
      kPOSIXErrorDomain, err,
      QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
  e.userInfo()[kFilePathErrorKey] = path;
  return setError(error, e);
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error) {
  QSaveFile file(path);
  // Keep the write atomic even where the folder does not let us create a temporary file beside
  // the target: failing is better than overwriting in place.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    Error e = Error::withDescription(
        kCocoaErrorDomain, 513,
        QStringLiteral("The file \"%1\" could not be written: %2").arg(path, file.errorString()));
    e.userInfo()[kFilePathErrorKey] = path;
    return setError(error, e);
  }
  if (file.write(data) != data.size() || !file.flush()) {
    const QString why = file.errorString();
    file.cancelWriting();
    Error e = Error::withDescription(kCocoaErrorDomain, 640,
                                     QStringLiteral("The file \"%1\" could not be written: %2").arg(path, why));
    e.userInfo()[kFilePathErrorKey] = path;
    return setError(error, e);
  }
  // The data must be on disk before the rename makes it the file.
  if (::fsync(file.handle()) != 0) {
    const int err = errno;
    file.cancelWriting();
    return posixFailure(error, err, QStringLiteral("Could not flush"), path);
  }
  if (!file.commit()) {
    Error e = Error::withDescription(
        kCocoaErrorDomain, 512,
        QStringLiteral("The file \"%1\" could not be saved: %2").arg(path, file.errorString()));
    e.userInfo()[kFilePathErrorKey] = path;
    return setError(error, e);
  }
  return true;
}

QString extendedAttributeName(const QString& name) {
  return name.startsWith(QLatin1String("user.")) ? name : QStringLiteral("user.") + name;
}

bool getExtendedAttribute(const QString& path, const QString& name, QByteArray* value, Error* error) {
  const QByteArray p = QFile::encodeName(path);
  const QByteArray n = extendedAttributeName(name).toUtf8();
  // The size can change between the two calls; retry a few times when it grows.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::getxattr(p.constData(), n.constData(), nullptr, 0);
    if (size < 0) return posixFailure(error, errno, QStringLiteral("Could not read the attribute %1 of").arg(name), path);
    QByteArray buf(qsizetype(size), Qt::Uninitialized);
    const ssize_t got = ::getxattr(p.constData(), n.constData(), buf.data(), size_t(size));
    if (got < 0) {
      if (errno == ERANGE) continue;
      return posixFailure(error, errno, QStringLiteral("Could not read the attribute %1 of").arg(name), path);
    }
    buf.truncate(qsizetype(got));
    if (value) *value = buf;
    return true;
  }
  return posixFailure(error, ERANGE, QStringLiteral("Could not read the attribute %1 of").arg(name), path);
}

bool setExtendedAttribute(const QString& path, const QString& name, const QByteArray& value, Error* error) {
  const QByteArray p = QFile::encodeName(path);
  const QByteArray n = extendedAttributeName(name).toUtf8();
  if (::setxattr(p.constData(), n.constData(), value.constData(), size_t(value.size()), 0) != 0)
    return posixFailure(error, errno, QStringLiteral("Could not set the attribute %1 of").arg(name), path);
  return true;
}

bool removeExtendedAttribute(const QString& path, const QString& name, Error* error) {
  const QByteArray p = QFile::encodeName(path);
  const QByteArray n = extendedAttributeName(name).toUtf8();
  if (::removexattr(p.constData(), n.constData()) != 0)
    return posixFailure(error, errno, QStringLiteral("Could not remove the attribute %1 of").arg(name), path);
  return true;
}

QString makeUniqueTemporaryFolder(const QString& prefix, const QString& parent, Error* error) {
  const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
  // mkdtemp creates the folder with mode 0700 and never reuses an existing one.
  QString safePrefix = prefix;
  safePrefix.replace(QLatin1Char('/'), QLatin1Char('_'));
  QByteArray templ = QFile::encodeName(base + QLatin1Char('/') + safePrefix + QStringLiteral("-XXXXXX"));
  if (!::mkdtemp(templ.data()))
    return posixFailure(error, errno, QStringLiteral("Could not create a temporary folder in"), base), QString();
  return QFile::decodeName(templ);
}

}  // namespace platform::FileUtils
