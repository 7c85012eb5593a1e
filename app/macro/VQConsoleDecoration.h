#pragma once
// What the macro console does to a piece of Python output before it shows it: the names of
// Python's exceptions and the word Traceback are marked (first occurrence of each), and every
// "File "PATH", line N" of a traceback becomes a link. A macro tab's code ("<string>") shows as
// "<macro>"; another path is linked only when it names a readable file, and shows as its file
// name. Plain text in, plain text out: nothing in the output is read as markup.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace morvane::macro {

struct ConsoleRange {
  enum class Kind { ExceptionName, Link };
  Kind kind = Kind::ExceptionName;
  qsizetype start = 0;
  qsizetype length = 0;
  QString path;  // links: the file path as the traceback names it
  QString line;  // links: the line number text
};

struct DecoratedText {
  QString text;  // with linked paths shortened
  std::vector<ConsoleRange> ranges;
};

const QStringList& pythonExceptionNames();
// The text with the first ", in <module>" removed.
QString cleanupErrorMessage(const QString& text);
// `isReadableFile` decides whether a path other than "<string>" is linked.
DecoratedText decorateConsoleText(const QString& text, bool markExceptions,
                                  const std::function<bool(const QString&)>& isReadableFile);

}  // namespace morvane::macro
