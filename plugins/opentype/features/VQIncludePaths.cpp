#include "plugins/opentype/features/VQIncludePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

// The path with every symbolic link resolved, also when its last parts do not exist yet: the
// deepest existing folder is resolved and the rest appended.
QString resolvedPath(const QString& path) {
  QString existing = QDir::cleanPath(path);
  QStringList rest;
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {};
    rest.prepend(existing.mid(slash + 1));
    existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
  }
  QString resolved = QFileInfo(existing).canonicalFilePath();
  if (resolved.isEmpty()) return {};
  for (const QString& part : rest) resolved += QLatin1Char('/') + part;
  return QDir::cleanPath(resolved);
}

bool isInside(const QString& path, const QString& folder) {
  if (folder.isEmpty() || path.isEmpty()) return false;
  if (folder == QLatin1String("/")) return true;
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

std::optional<QString> ajustIncludePaths(const QString& code, const QString& documentPath, const QString& codeName,
                                         const QStringList& allowedFolders, platform::Error* error) {
  static const QRegularExpression includeStatement(QStringLiteral("include\\s?\\((.*?)\\);"));
  const QString baseFolder = documentPath.isEmpty() ? QString() : QFileInfo(documentPath).path();

  QStringList roots;
  if (baseFolder.size() >= 2)
    if (const QString r = resolvedPath(baseFolder); !r.isEmpty()) roots << r;
  for (const QString& folder : allowedFolders)
    if (QDir::isAbsolutePath(folder))
      if (const QString r = resolvedPath(folder); !r.isEmpty()) roots << r;

  QList<QRegularExpressionMatch> matches;
  for (auto it = includeStatement.globalMatch(code); it.hasNext();) matches << it.next();

  QString result = code;
  // From the last to the first, so that a replacement does not move the matches still to come.
  for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
    const QString path = m->captured(1).trimmed();
    QString absolute = path;
    if (!path.startsWith(QLatin1Char('/'))) {
      if (baseFolder.size() < 2) {
        platform::setError(error, platform::kMorvaneErrorDomain, 126,
                           tr("There is an \u2018include();\u2019 statement with a relative path in the feature code (in %1) "
                              "but the document is not saved yet.").arg(codeName),
                           tr("Please save the file"));
        return std::nullopt;
      }
      absolute = baseFolder + QLatin1Char('/') + path;
    }
    const QString resolved = resolvedPath(absolute);
    const bool allowed =
        std::any_of(roots.cbegin(), roots.cend(), [&](const QString& root) { return isInside(resolved, root); });
    if (!allowed) {
      platform::setError(error, platform::kMorvaneErrorDomain, 126,
                         tr("The \u2018include();\u2019 statement in the feature code (in %1) names a file outside the "
                            "folder of the font: %2").arg(codeName, path),
                         tr("Keep included feature files in the folder of the font document."));
      return std::nullopt;
    }
    if (absolute != path) result.replace(m->capturedStart(1), m->capturedLength(1), absolute);
  }
  return result;
}

}  // namespace morvane::features
