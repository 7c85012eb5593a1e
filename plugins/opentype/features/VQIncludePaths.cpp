#include "plugins/opentype/features/VQIncludePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::features {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQExportInstanceOperation", text); }

constexpr char16_t kKeyword[] = u"include";
constexpr qsizetype kKeywordLength = 7;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

template <class View>
std::vector<VQIncludeStatement> findIncludes(View code) {
  std::vector<VQIncludeStatement> found;
  const qsizetype n = code.size();
  auto at = [&](qsizetype i) -> char16_t {
    if constexpr (std::is_same_v<View, QByteArrayView>)
      return char16_t(static_cast<unsigned char>(code[i]));
    else
      return code[i].unicode();
  };
  if constexpr (std::is_same_v<View, QByteArrayView>) {
    if (!code.contains(QByteArrayView("include"))) return found;
  } else {
    if (!code.contains(QStringView(kKeyword))) return found;
  }
  auto skipComment = [&](qsizetype i) {
    while (i < n && at(i) != u'\n' && at(i) != u'\r') ++i;
    return i;
  };
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = at(i);
    if (c == u'#') {
      i = skipComment(i);
      continue;
    }
    if (c == u'"') {
      ++i;
      while (i < n && at(i) != u'"') ++i;
      ++i;
      continue;
    }
    if (c == u'i' && i + kKeywordLength <= n) {
      bool keyword = true;
      for (qsizetype k = 1; k < kKeywordLength && keyword; ++k) keyword = at(i + k) == kKeyword[k];
      if (keyword) {
        // The compiler takes any white space and line ends before the parenthesis; comments are
        // stepped over as well, so that no spelling the compiler might read is missed.
        qsizetype j = i + kKeywordLength;
        while (j < n) {
          if (isBlank(at(j))) ++j;
          else if (at(j) == u'#') j = skipComment(j);
          else break;
        }
        if (j < n && at(j) == u'(') {
          qsizetype end = j + 1;
          while (end < n && at(end) != u')') ++end;
          found.push_back({j + 1, end - (j + 1)});
          i = end + 1;
          continue;
        }
        i += kKeywordLength;
        continue;
      }
    }
    ++i;
  }
  return found;
}

// The text between the parentheses without blanks and line ends at either end; and whether it
// stands in double quotes (then `unquoted` is the text inside them).
struct IncludedPath {
  QString text;
  QString unquoted;
  bool quoted = false;
};
IncludedPath includedPath(const QString& raw) {
  IncludedPath p;
  p.text = raw.trimmed();
  p.quoted = p.text.size() >= 2 && p.text.startsWith(u'"') && p.text.endsWith(u'"');
  p.unquoted = p.quoted ? p.text.mid(1, p.text.size() - 2).trimmed() : p.text;
  return p;
}

// The path as the system opens it: each symbolic link followed where it stands, so that ".." after
// a link climbs from the link's target, as the kernel does. A part that does not exist ends the
// walk, and the rest is joined as written. Empty for an endless chain of links or a path with a NUL.
QString resolvedPath(const QString& absolutePath) {
  // A NUL ends the path where the compiler opens it, but not here: such a path is refused whole.
  if (absolutePath.contains(QChar(0))) return {};
  QStringList rest = absolutePath.split(u'/', Qt::SkipEmptyParts);
  std::reverse(rest.begin(), rest.end());  // taken from the back
  QString resolved;                         // "" stands for "/"
  int links = 0;
  bool missing = false;
  while (!rest.isEmpty()) {
    const QString part = rest.takeLast();
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      resolved = resolved.left(std::max<qsizetype>(0, resolved.lastIndexOf(u'/')));
      continue;
    }
    const QString next = resolved + u'/' + part;
    if (missing) {
      resolved = next;
      continue;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(next).constData(), &st) != 0) {
      missing = true;
      resolved = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return {};
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(next).constData(), buffer.data(), size_t(buffer.size()));
    if (length <= 0 || length >= buffer.size()) return {};
    const QString target = QFile::decodeName(buffer.left(length));
    QStringList targetParts = target.split(u'/', Qt::SkipEmptyParts);
    for (auto it = targetParts.crbegin(); it != targetParts.crend(); ++it) rest << *it;
    if (target.startsWith(u'/')) resolved.clear();
  }
  return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

bool isInside(const QString& path, const QString& folder) {
  if (folder.isEmpty() || path.isEmpty()) return false;
  if (folder == QLatin1String("/")) return true;
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The folders includes may read from, links resolved: the document's folder and the absolute ones
// of the allowed folders.
QStringList allowedRoots(const QString& baseFolder, const QStringList& allowedFolders) {
  QStringList roots;
  if (baseFolder.size() >= 2 && QDir::isAbsolutePath(baseFolder))
    if (const QString r = resolvedPath(baseFolder); !r.isEmpty()) roots << r;
  for (const QString& folder : allowedFolders)
    if (QDir::isAbsolutePath(folder))
      if (const QString r = resolvedPath(folder); !r.isEmpty()) roots << r;
  return roots;
}

bool allowed(const QString& resolved, const QStringList& roots) {
  return !resolved.isEmpty() &&
         std::any_of(roots.cbegin(), roots.cend(), [&](const QString& root) { return isInside(resolved, root); });
}

QString baseFolderOf(const QString& documentPath) {
  return documentPath.isEmpty() ? QString() : QFileInfo(documentPath).path();
}

}  // namespace

std::vector<VQIncludeStatement> findIncludeStatements(QStringView code) { return findIncludes(code); }
std::vector<VQIncludeStatement> findIncludeStatements(QByteArrayView utf8) { return findIncludes(utf8); }

std::optional<QString> ajustIncludePaths(const QString& code, const QString& documentPath, const QString& codeName,
                                         const QStringList& allowedFolders, platform::Error* error) {
  const std::vector<VQIncludeStatement> statements = findIncludeStatements(QStringView(code));
  if (statements.empty()) return code;
  const QString baseFolder = baseFolderOf(documentPath);
  const QStringList roots = allowedRoots(baseFolder, allowedFolders);

  QString result = code;
  // From the last to the first, so that a replacement does not move the statements still to come.
  for (auto s = statements.crbegin(); s != statements.crend(); ++s) {
    const IncludedPath path = includedPath(code.mid(s->pathStart, s->pathLength));
    // Quotes are not part of a path: the compiler would look for a file whose name has them.
    QString absolute = path.unquoted;
    if (!absolute.startsWith(QLatin1Char('/'))) {
      if (baseFolder.size() < 2) {
        platform::setError(error, platform::kMorvaneErrorDomain, 126,
                           tr("There is an \u2018include();\u2019 statement with a relative path in the feature code (in %1) "
                              "but the document is not saved yet.").arg(codeName),
                           tr("Please save the file"));
        return std::nullopt;
      }
      absolute = baseFolder + QLatin1Char('/') + absolute;
    }
    if (!allowed(resolvedPath(absolute), roots)) {
      platform::setError(error, platform::kMorvaneErrorDomain, 126,
                         tr("The \u2018include();\u2019 statement in the feature code (in %1) names a file outside the "
                            "folder of the font: %2").arg(codeName, path.text),
                         tr("Keep included feature files in the folder of the font document."));
      return std::nullopt;
    }
    if (absolute != path.text) result.replace(s->pathStart, s->pathLength, absolute);
  }
  return result;
}

bool includesStayInAllowedFolders(QByteArrayView featureText, const QString& featureFilePath,
                                  const QString& documentPath, const QStringList& allowedFolders,
                                  platform::Error* error) {
  if (findIncludeStatements(featureText).empty()) return true;
  const QStringList roots = allowedRoots(baseFolderOf(documentPath), allowedFolders);
  // Relative paths: the compiler here takes them from the folder of the feature file it was given,
  // others from the folder of the file that holds the statement; both are checked.
  const QString topFolder = QFileInfo(featureFilePath).absolutePath();
  constexpr int kMaxDepth = 32;
  constexpr int kMaxFiles = 4096;
  constexpr qint64 kMaxFileSize = qint64(256) << 20;
  QSet<QString> visited;
  auto refuse = [&](const QString& path, const QString& from) {
    return platform::setError(
        error, platform::kMorvaneErrorDomain, 126,
        tr("The feature code has an \u2018include();\u2019 statement that names a file outside the folder of the "
           "font: %1 (in %2)").arg(path, from),
        tr("Keep included feature files in the folder of the font document."));
  };
  // One text: each include must lead inside; the files it reaches are read in turn.
  std::function<bool(QByteArrayView, const QString&, const QString&, int)> check =
      [&](QByteArrayView text, const QString& ownFolder, const QString& name, int depth) -> bool {
    for (const VQIncludeStatement& s : findIncludeStatements(text)) {
      const IncludedPath path =
          includedPath(QString::fromUtf8(text.sliced(s.pathStart, s.pathLength)));
      QStringList spellings{path.text};
      if (path.quoted) spellings << path.unquoted;
      for (const QString& spelling : spellings) {
        QStringList candidates;
        if (spelling.startsWith(u'/')) {
          candidates << spelling;
        } else {
          candidates << topFolder + u'/' + spelling;
          if (ownFolder != topFolder) candidates << ownFolder + u'/' + spelling;
        }
        for (const QString& candidate : candidates) {
          const QString resolved = resolvedPath(candidate);
          if (!allowed(resolved, roots)) return refuse(path.text, name);
          // What the file includes in turn.
          if (visited.contains(resolved)) continue;
          visited.insert(resolved);
          const QFileInfo info(resolved);
          if (!info.isFile()) continue;  // nothing the compiler could read
          if (depth >= kMaxDepth || visited.size() > kMaxFiles || info.size() > kMaxFileSize)
            return refuse(path.text, name);
          QFile file(resolved);
          if (!file.open(QIODevice::ReadOnly)) continue;
          const QByteArray included = file.readAll();
          if (!check(included, info.absolutePath(), resolved, depth + 1)) return false;
        }
      }
    }
    return true;
  };
  return check(featureText, topFolder, QFileInfo(featureFilePath).fileName(), 0);
}

}  // namespace morvane::features
