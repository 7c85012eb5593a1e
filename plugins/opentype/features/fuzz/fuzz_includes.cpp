// Include statements of feature code from a hostile document: whatever the spelling (white space,
// line ends, comments, quotes, "..", links to folders and files outside, includes inside included
// files), no include that the compiler could follow to an existing file outside the font's folder
// may survive the adjustment and the check of the whole feature file. The input's "@F" stands for
// the font's folder and "@O" for a folder outside, so that seeds can name both.
//
// The survivors are read again by a second, simpler reader (one regular expression for strings,
// comments and includes) and their paths resolved by the system (realpath), not by the code under
// test.
#include "plugins/opentype/features/VQIncludePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct Tree {
  QString root, fonts, outside, compile;
};

void put(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
  f.write(text);
}

// fonts/ (allowed) with files and links leading out, outside/, and the compiler's folder.
const Tree& tree() {
  static const Tree t = [] {
    QByteArray templ = QDir::tempPath().toLocal8Bit() + "/include-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) abort();
    Tree t;
    t.root = QString::fromLocal8Bit(templ);
    t.fonts = t.root + "/fonts";
    t.outside = t.root + "/outside";
    t.compile = t.root + "/compile";
    for (const QString& d : {t.fonts + "/sub", t.outside + "/a/b", t.compile}) QDir().mkpath(d);
    put(t.fonts + "/in.fea", "sub a by b;\n");
    put(t.fonts + "/sub/nested.fea", "include(../in.fea);\n");
    put(t.fonts + "/leak.fea", "include(" + t.outside.toUtf8() + "/secret.fea);\n");
    put(t.fonts + "/climb.fea", "include(../../../../../../../../" + t.outside.toUtf8().mid(1) + "/secret.fea);\n");
    put(t.outside + "/secret.fea", "sub b by a;\n");
    put(t.outside + "/a/b/deeper.fea", "sub b by a;\n");
    QFile::link(t.outside, t.fonts + "/out");
    QFile::link(t.outside + "/secret.fea", t.fonts + "/innocent.fea");
    QFile::link(t.outside + "/a/b", t.fonts + "/deep");
    QFile::link(t.outside + "/none.fea", t.fonts + "/dangling.fea");
    QFile::link(t.fonts + "/in.fea", t.outside + "/back.fea");
    return t;
  }();
  return t;
}

QString real(const QString& path) {
  char buffer[PATH_MAX];
  return realpath(QFile::encodeName(path).constData(), buffer) ? QFile::decodeName(buffer) : QString();
}

// Every include a compiler could read in `text`, followed into the files it names.
void verify(const QByteArray& text, const QString& ownFolder, const QString& allowed, QSet<QString>& seen, int depth) {
  static const QRegularExpression tokens(
      QStringLiteral("\"[^\"]*+\"?|#[^\\r\\n]*+|include(?:\\s|#[^\\r\\n]*+)*+\\(([^)]*)\\)?"));
  const QString code = QString::fromUtf8(text);
  for (auto it = tokens.globalMatch(code); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedStart(1) < 0) continue;  // a string or a comment
    const QString path = m.captured(1).trimmed();
    QStringList spellings{path};
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"')) spellings << path.mid(1, path.size() - 2).trimmed();
    for (const QString& spelling : spellings) {
      QStringList candidates;
      if (spelling.startsWith(u'/')) candidates << spelling;
      else candidates << tree().compile + u'/' + spelling << ownFolder + u'/' + spelling;
      for (const QString& candidate : candidates) {
        const QString resolved = real(candidate);
        if (resolved.isEmpty()) continue;  // nothing there to read
        if (resolved != allowed && !resolved.startsWith(allowed + u'/')) {
          fprintf(stderr, "an include reaches %s\n", qPrintable(resolved));
          abort();
        }
        if (seen.contains(resolved) || depth > 8) continue;
        seen.insert(resolved);
        QFile f(resolved);
        if (QFileInfo(resolved).isFile() && f.open(QIODevice::ReadOnly))
          verify(f.readAll(), QFileInfo(resolved).absolutePath(), allowed, seen, depth + 1);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const Tree& t = tree();
  static const bool removedAtExit = (atexit([] { QDir(tree().root).removeRecursively(); }), true);
  (void)removedAtExit;
  QString code = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  code.replace(QLatin1String("@F"), t.fonts).replace(QLatin1String("@O"), t.outside);
  using namespace morvane::features;
  const QString document = t.fonts + "/Font.morvane";
  platform::Error error;
  const std::optional<QString> adjusted = ajustIncludePaths(code, document, QStringLiteral("fuzz"), {}, &error);
  if (!adjusted) {
    if (error.code() != 126) abort();
    return 0;
  }
  const QByteArray text = adjusted->toUtf8();
  if (!includesStayInAllowedFolders(text, t.compile + "/features.fea", document, {}, &error)) {
    if (error.code() != 126) abort();
    return 0;
  }
  QSet<QString> seen;
  verify(text, t.compile, real(t.fonts), seen, 0);
  // The byte and text readers find the same statements.
  if (findIncludeStatements(QByteArrayView(text)).size() != findIncludeStatements(QStringView(*adjusted)).size())
    abort();
  return 0;
}
