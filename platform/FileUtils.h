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

// Creates a new, empty, private folder (mode 0700) inside `parent` (the system's temporary folder
// when empty) and returns its path; empty on failure. The caller removes it.
QString makeUniqueTemporaryFolder(const QString& prefix = QStringLiteral("Morvane"),
                                  const QString& parent = {}, Error* error = nullptr);

}  // namespace platform::FileUtils
