#pragma once
// Small file helpers: atomic writes, extended attributes, temporary folders.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/Error.h"

namespace platform::FileUtils {

// Writes through a temporary file in the same folder (write, flush, fsync, rename). On failure the
// old file is untouched and *error says why.
bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error = nullptr);

// Extended attributes, following symbolic links. A name without the "user." prefix gets it, so
// "com.brenvold.UIStore" and "user.com.brenvold.UIStore" name the same attribute. A missing
// attribute fails with POSIX ENODATA in kPOSIXErrorDomain.
QString extendedAttributeName(const QString& name);
bool getExtendedAttribute(const QString& path, const QString& name, QByteArray* value,
                          Error* error = nullptr);
bool setExtendedAttribute(const QString& path, const QString& name, const QByteArray& value,
                          Error* error = nullptr);
bool removeExtendedAttribute(const QString& path, const QString& name, Error* error = nullptr);

// The file a path names once symbolic links in its last component are followed (the path itself
// when it is no link). A save writes here, so that a link keeps pointing at the saved file.
QString resolvedFilePath(const QString& path);

// Copies every extended attribute of `from` that the target does not carry yet (desktop tags,
// comments...), so that a file replaced by a save keeps them. Attributes the system does not let
// us copy are passed over. False only when the attributes of `from` cannot be listed.
bool copyMissingExtendedAttributes(const QString& from, const QString& to);
bool copyMissingExtendedAttributes(const QString& from, int toDescriptor);

// What identifies a file's content on disk: when any of these change, another program wrote it.
struct FileStamp {
  bool exists = false;
  quint64 device = 0, inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;  // modification time in nanoseconds
  bool operator==(const FileStamp&) const = default;
};
FileStamp stampOfFile(const QString& path);  // follows links

// Creates a new, empty, private folder (mode 0700) inside `parent` (the system's temporary folder
// when empty) and returns its path; empty on failure. The caller removes it.
QString makeUniqueTemporaryFolder(const QString& prefix = QStringLiteral("Morvane"),
                                  const QString& parent = {}, Error* error = nullptr);

// Where files go that would otherwise land in a fixed place of the shared temporary folder (no
// home or data folder known): "morvane-<user id>" there, made with mode 0700 and taken only when it
// is a real folder of this user that no one else may write; otherwise a new private folder of
// this process. Another user can then neither read what is written nor put a link in its way.
QString privateFallbackFolder();

}  // namespace platform::FileUtils
