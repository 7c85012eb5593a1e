/*
 * File helpers on top of Qt and the Linux system calls: atomic writing, extended attributes, link
 * resolution, file stamps and private temporary folders. Failures that carry an Error are filled
 * in with the path, mostly through posixFailure. Atomic writing relies on the attribute copying
 * below, which lists the old file's attributes and adds those the new file lacks. Calls that read
 * attributes first ask for the size and then fetch, and start over if the data grew in between.
 */
#include "platform/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <optional>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::FileUtils {

namespace {

// Takes the error number as a value, since building the message may itself change errno. Returns
// false by way of setError, so callers can return its result directly.
bool posixFailure(Error* error, int err, const QString& what, const QString& path) {
  Error e = Error::withDescription(
      kPOSIXErrorDomain, err,
      QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
  e.userInfo()[kFilePathErrorKey] = path;
  return setError(error, e);
}

}  // namespace

// Writes to a temporary file that replaces the target only in commit; every earlier return leaves
// the old file as it was. The order matters: write, flush, copy attributes, fsync, rename.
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
  // The flush hands Qt's buffer to the system; fsync further down can only store what has got that
  // far.
  if (file.write(data) != data.size() || !file.flush()) {
    // Taken before cancelWriting, which may change the file's error state.
    const QString why = file.errorString();
    file.cancelWriting();
    Error e = Error::withDescription(kCocoaErrorDomain, 640,
                                     QStringLiteral("The file \"%1\" could not be written: %2").arg(path, why));
    e.userInfo()[kFilePathErrorKey] = path;
    return setError(error, e);
  }
  // The new file takes the place of the old one: it keeps the old one's other attributes.
  if (QFileInfo::exists(path)) copyMissingExtendedAttributes(path, int(file.handle()));
  // The data must be on disk before the rename makes it the file.
  if (::fsync(file.handle()) != 0) {
    // Saved first, because cancelWriting makes calls that can overwrite errno.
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

// Linux lets ordinary programs keep attributes in the "user." namespace. "tag" becomes "user.tag",
// while "user.tag" stays as it is, so applying this twice does no harm.
QString extendedAttributeName(const QString& name) {
  return name.startsWith(QLatin1String("user.")) ? name : QStringLiteral("user.") + name;
}

// On success *value is replaced, possibly by an empty array; on failure it is left alone. A
// missing attribute counts as a failure.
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
      // ERANGE says that the value no longer fits the buffer, so the next round asks for the size
      // again. After four rounds the call fails with ERANGE.
      if (errno == ERANGE) continue;
      return posixFailure(error, errno, QStringLiteral("Could not read the attribute %1 of").arg(name), path);
    }
    // The value may also have shrunk since the size was asked; this cuts off the uninitialized
    // rest.
    buf.truncate(qsizetype(got));
    if (value) *value = buf;
    return true;
  }
  return posixFailure(error, ERANGE, QStringLiteral("Could not read the attribute %1 of").arg(name), path);
}

// Flag 0 creates the attribute or replaces an existing one, unlike the copying functions below,
// which keep what is there.
bool setExtendedAttribute(const QString& path, const QString& name, const QByteArray& value, Error* error) {
  const QByteArray p = QFile::encodeName(path);
  const QByteArray n = extendedAttributeName(name).toUtf8();
  if (::setxattr(p.constData(), n.constData(), value.constData(), size_t(value.size()), 0) != 0)
    return posixFailure(error, errno, QStringLiteral("Could not set the attribute %1 of").arg(name), path);
  return true;
}

// Removing an attribute that does not exist fails too; callers who do not mind must ignore the
// result.
bool removeExtendedAttribute(const QString& path, const QString& name, Error* error) {
  const QByteArray p = QFile::encodeName(path);
  const QByteArray n = extendedAttributeName(name).toUtf8();
  if (::removexattr(p.constData(), n.constData()) != 0)
    return posixFailure(error, errno, QStringLiteral("Could not remove the attribute %1 of").arg(name), path);
  return true;
}

// Follows links in the last part of the path only; linked parent folders stay in the result. With
// a linking to b and b to c, a gives the path of c. A path that does not exist comes back
// absolute, and a dangling link gives its missing target.
QString resolvedFilePath(const QString& path) {
  QString p = QFileInfo(path).absoluteFilePath();
  // A bounded walk: a loop of links ends where the system would refuse it too.
  for (int hops = 0; hops < 40; ++hops) {
    const QFileInfo info(p);
    if (!info.isSymLink()) return p;
    const QString target = info.symLinkTarget();
    if (target.isEmpty()) return p;
    p = target;
  }
  return p;
}

namespace {

// The names of a file's extended attributes; nullopt when they cannot be listed.
std::optional<std::vector<QByteArray>> attributeNames(const QByteArray& path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    // A file system without attributes counts as a file with none, so copying from it succeeds
    // with nothing to do.
    if (size < 0) return errno == ENOTSUP ? std::optional<std::vector<QByteArray>>(std::vector<QByteArray>{}) : std::nullopt;
    QByteArray buf(qsizetype(size), Qt::Uninitialized);
    const ssize_t got = ::listxattr(path.constData(), buf.data(), size_t(size));
    if (got < 0) {
      if (errno == ERANGE) continue;
      return std::nullopt;
    }
    std::vector<QByteArray> names;
    // The system returns the names one after another, each ended by a zero byte.
    // "user.a\0user.b\0" splits into three pieces, of which the last is empty and dropped.
    for (const QByteArray& n : buf.left(qsizetype(got)).split('\0'))
      if (!n.isEmpty()) names.push_back(n);
    return names;
  }
  return std::nullopt;
}

// Expects the full name as listed, with its namespace. An attribute that vanished or cannot be
// read gives nullopt, which the copy skips.
std::optional<QByteArray> attributeValue(const QByteArray& path, const QByteArray& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
    if (size < 0) return std::nullopt;
    QByteArray buf(qsizetype(size), Qt::Uninitialized);
    const ssize_t got = ::getxattr(path.constData(), name.constData(), buf.data(), size_t(size));
    if (got >= 0) return buf.left(qsizetype(got));
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// Shared loop of both copy functions; set decides whether the target is a path or an open file.
// False means only that the names could not be listed: single attributes that cannot be read or
// set are passed over.
template <class Set>
bool copyMissing(const QString& from, Set&& set) {
  const QByteArray p = QFile::encodeName(from);
  const auto names = attributeNames(p);
  if (!names) return false;
  for (const QByteArray& n : *names)
    if (const auto value = attributeValue(p, n)) set(n, *value);  // XATTR_CREATE: the target's own win
  return true;
}

}  // namespace

bool copyMissingExtendedAttributes(const QString& from, const QString& to) {
  const QByteArray t = QFile::encodeName(to);
  return copyMissing(from, [&](const QByteArray& n, const QByteArray& v) {
    ::setxattr(t.constData(), n.constData(), v.constData(), size_t(v.size()), XATTR_CREATE);
  });
}

// For a file that is open but not yet under its final name, as in writeFileAtomically.
bool copyMissingExtendedAttributes(const QString& from, int toDescriptor) {
  return copyMissing(from, [&](const QByteArray& n, const QByteArray& v) {
    ::fsetxattr(toDescriptor, n.constData(), v.constData(), size_t(v.size()), XATTR_CREATE);
  });
}

// Follows links, so the stamp describes the target file. If stat fails for whatever reason, the
// stamp is returned unfilled.
FileStamp stampOfFile(const QString& path) {
  struct stat st;
  FileStamp s;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.device = quint64(st.st_dev);
  s.inode = quint64(st.st_ino);
  s.size = qint64(st.st_size);
  // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005.
  s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// The parent folder must exist already; an empty one means the system's temporary folder. Returns
// an empty string on failure.
QString makeUniqueTemporaryFolder(const QString& prefix, const QString& parent, Error* error) {
  const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
  // mkdtemp creates the folder with mode 0700 and never reuses an existing one.
  QString safePrefix = prefix;
  // A slash would name a subfolder that may not exist: "a/b" becomes "a_b".
  safePrefix.replace(QLatin1Char('/'), QLatin1Char('_'));
  QByteArray templ = QFile::encodeName(base + QLatin1Char('/') + safePrefix + QStringLiteral("-XXXXXX"));
  // mkdtemp replaces the six X in the buffer itself, so templ holds the real name afterwards.
  if (!::mkdtemp(templ.data()))
    return posixFailure(error, errno, QStringLiteral("Could not create a temporary folder in"), base), QString();
  return QFile::decodeName(templ);
}

// Returns the same folder for each run of the same user when it passes the test below. The result
// of mkdir is not looked at, since the folder often exists already; the test decides.
QString privateFallbackFolder() {
  const QString path = QDir::tempPath() + QStringLiteral("/morvane-%1").arg(::getuid());
  const QByteArray name = QFile::encodeName(path);
  ::mkdir(name.constData(), 0700);
  struct stat st;
  // lstat looks at the entry itself, so a link is refused even if it leads to a suitable folder. A
  // mode of 0755 fails as well, because others could read it.
  if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH | S_IRGRP | S_IROTH)) == 0)
    return path;
  // Someone else's, a link, or open to others: a folder of this process instead.
  static const QString own = makeUniqueTemporaryFolder(QStringLiteral("morvane"));
  // Created once, on first need, and returned unchanged by later calls; it is empty if the
  // creation failed.
  return own;
}

}  // namespace platform::FileUtils
