#pragma once
// Include statements of feature code: the code is compiled in a temporary folder, so relative
// paths are made absolute against the folder of the font's document. A document must not make
// the compiler read files elsewhere, so every included path has to stay inside that folder or
// one of the folders the user allowed.
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace morvane::features {

// `code` is the code of the feature or prefix named `codeName` (for messages); `documentPath` the
// file of the document holding the font (empty when it was never saved); `allowedFolders` further
// folders the user named for feature files. Answers the code with every relative include path made
// absolute, or nothing with *error filled (code 126) when a relative path meets an unsaved
// document or a path leads out of the allowed folders (also through a symbolic link).
std::optional<QString> ajustIncludePaths(const QString& code, const QString& documentPath, const QString& codeName,
                                         const QStringList& allowedFolders, platform::Error* error);

}  // namespace morvane::features
