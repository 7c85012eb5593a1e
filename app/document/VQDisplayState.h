#pragma once
// The display state of a native document: the window's tabs, selection and view settings, kept
// in an extended attribute of the file as a keyed archive, so the file itself stays the same for
// other readers.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Error.h"
#include "platform/KeyedArchiver.h"

class VQDocumentWindow;

namespace VQDisplayState {

// The attribute's name; on Linux it is stored as "user.com.brenvold.UIStore".
inline constexpr const char* kAttributeName = "com.brenvold.UIStore";

// The only archived classes a display state may hold besides plain property-list values: the
// selections of the font view. Anything else in the attribute is refused.
QStringList allowedClasses();

// Opens an archive of display state and checks the top-level keys the window reads. Null, with
// *error filled, when the data is not a keyed archive, holds a class that is not allowed, or a
// known key holds a value of the wrong kind.
std::unique_ptr<platform::KeyedUnarchiver> open(const QByteArray& data, platform::Error* error = nullptr);

// Reads the attribute of the file, or the state kept apart for it (below) when the attribute is
// missing or empty. Null without an error when there is none; null with *error filled when it is
// damaged.
std::unique_ptr<platform::KeyedUnarchiver> read(const QString& path, platform::Error* error = nullptr);

// The archive the window writes (empty when nothing was written).
QByteArray encode(VQDocumentWindow* window);

// Sets the attribute on the file, replacing an older value. Empty data is not written. A state
// larger than the file system lets an attribute be (about 4 KB on ext4), or a file system without
// attributes, keeps it apart in the support folder under the document's place on disk
// (`documentPath`, the file itself when empty), with an empty attribute on the file saying so.
bool write(const QString& path, const QByteArray& archive, platform::Error* error = nullptr,
           const QString& documentPath = {});
// Where the state of the document at `documentPath` is kept apart.
QString apartPath(const QString& documentPath);

}  // namespace VQDisplayState
