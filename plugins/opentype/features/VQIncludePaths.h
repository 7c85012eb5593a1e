#pragma once
// Include statements of feature code: the code is compiled in a temporary folder, so relative
// paths are made absolute against the folder of the font's document. A document must not make
// the compiler read files elsewhere, so every included path has to stay inside that folder or
// one of the folders the user allowed.
//
// Includes are found as the compiler reads them, not by a pattern: the word "include", then any
// white space and line ends (and, to be safe, comments) before "(", the path up to the next ")".
// Comments ("#" to the line end) and quoted strings are skipped, as the compiler skips them.
#include "platform/Error.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace morvane::features {

// One include statement: where its path text starts in the code and how long it is (everything
// between the parentheses, blanks included).
struct VQIncludeStatement {
  qsizetype pathStart = 0;
  qsizetype pathLength = 0;
};
std::vector<VQIncludeStatement> findIncludeStatements(QStringView code);
std::vector<VQIncludeStatement> findIncludeStatements(QByteArrayView utf8);

// `code` is the code of the feature or prefix named `codeName` (for messages); `documentPath` the
// file of the document holding the font (empty when it was never saved); `allowedFolders` further
// folders the user named for feature files. Answers the code with every relative include path made
// absolute (a path in double quotes is taken without them), or nothing with *error filled (code
// 126) when a relative path meets an unsaved document or a path leads out of the allowed folders
// (also through a symbolic link).
std::optional<QString> ajustIncludePaths(const QString& code, const QString& documentPath, const QString& codeName,
                                         const QStringList& allowedFolders, platform::Error* error);

// The whole feature file as it goes to the compiler, written at `featureFilePath`: every include in
// it, and in the files those include, must name a file inside the document's folder or the allowed
// folders, read the way the compiler reads it (a relative path from the feature file's folder or
// from the including file's, a quoted path with and without its quotes). False with *error filled
// (code 126) otherwise.
bool includesStayInAllowedFolders(QByteArrayView featureText, const QString& featureFilePath,
                                  const QString& documentPath, const QStringList& allowedFolders,
                                  platform::Error* error);

}  // namespace morvane::features
