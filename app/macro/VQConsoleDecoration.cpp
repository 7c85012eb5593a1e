/*
 * Turns raw Python output into display text plus a list of ranges to style or link.
 * decorateConsoleText first records exception names at their offsets in the original text, then
 * shortens the traceback paths and moves the recorded ranges along with each replacement. The
 * ranges it returns therefore refer to the shortened text, not to the input. They are not sorted
 * by position: exception names come first, then links from the last to the first.
 */
#include "app/macro/VQConsoleDecoration.h"

#include <QRegularExpression>
#include <algorithm>

namespace morvane::macro {

const QStringList& pythonExceptionNames() {
  static const QStringList names{
      "AssertionError", "AttributeError", "EOFError", "FloatingPointError", "GeneratorExit", "ImportError",
      "IndexError", "KeyError", "KeyboardInterrupt", "MemoryError", "NameError", "NotImplementedError",
      "OSError", "OverflowError", "ReferenceError", "RuntimeError", "StopIteration", "SyntaxError",
      "IndentationError", "TabError", "SystemError", "SystemExit", "TypeError", "UnboundLocalError",
      "UnicodeError", "UnicodeEncodeError", "UnicodeDecodeError", "UnicodeTranslateError", "ValueError",
      "ZeroDivisionError", "BadPrototypeError"};
  return names;
}

QString cleanupErrorMessage(const QString& text) {
  QString out = text;
  const qsizetype at = out.indexOf(QStringLiteral(", in <module>"));
  // 13 is the length of the searched text, so the two must change together.
  if (at >= 0) out.remove(at, 13);
  return out;
}

DecoratedText decorateConsoleText(const QString& text, bool markExceptions,
                                  const std::function<bool(const QString&)>& isReadableFile) {
  DecoratedText out{text, {}};
  if (markExceptions) {
    for (const QString& name : pythonExceptionNames()) {
      const qsizetype at = text.indexOf(name);
      if (at >= 0) out.ranges.push_back({ConsoleRange::Kind::ExceptionName, at, name.size(), {}, {}});
    }
    // The whole phrase must be present, but the 9 covers just the word "Traceback".
    if (const qsizetype at = text.indexOf(QStringLiteral("Traceback (most recent call last):")); at >= 0)
      out.ranges.push_back({ConsoleRange::Kind::ExceptionName, at, 9, {}, {}});
  }
  // The dot does not match a line break, so a match stays within one line. The digits may be
  // missing, which leaves the link's line text empty.
  static const QRegularExpression pattern(QStringLiteral("File:? \"(.*)\", line (\\d*)"));
  struct Match {
    qsizetype start, length, pathStart, pathLength;
    QString path, line;
  };
  std::vector<Match> matches;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedStart(1) < 0 || m.capturedStart(2) < 0) continue;
    matches.push_back({m.capturedStart(0), m.capturedLength(0), m.capturedStart(1), m.capturedLength(1), m.captured(1),
                       m.captured(2)});
  }
  // From the last to the first, so that earlier offsets stay valid while paths get shorter.
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
    QString shown;
    if (m->path == QLatin1String("<string>")) {
      shown = QStringLiteral("<macro>");
    } else {
      // A path that is not readable stays in full and gets no link. With no callback given, only
      // "<string>" entries become links.
      if (!isReadableFile || !isReadableFile(m->path)) continue;
      shown = m->path.section(QLatin1Char('/'), -1);
    }
    const qsizetype delta = shown.size() - m->pathLength;
    out.text.replace(m->pathStart, m->pathLength, shown);
    const qsizetype pathEnd = m->pathStart + m->pathLength;
    for (ConsoleRange& r : out.ranges) {
      const qsizetype end = r.start + r.length;
      if (r.start >= pathEnd) {
        // This also moves the links added in earlier rounds, since they lie further on in the
        // text.
        r.start += delta;
      } else if (end > m->pathStart) {
        // A range that overlaps the replaced path keeps what lies outside it.
        const qsizetype newEnd = end >= pathEnd ? end + delta : std::min(end, m->pathStart + shown.size());
        r.length = std::max<qsizetype>(0, newEnd - r.start);
      }
    }
    // The link spans the whole phrase from "File" to the line number and keeps the full path,
    // which the shown text no longer contains.
    out.ranges.push_back({ConsoleRange::Kind::Link, m->start, m->length + delta, m->path, m->line});
  }
  // Drops ranges that were shortened to nothing or no longer fit the new text, so each range left
  // is non-empty and lies inside out.text.
  std::erase_if(out.ranges, [&](const ConsoleRange& r) {
    return r.length <= 0 || r.start < 0 || r.start + r.length > out.text.size();
  });
  return out;
}

}  // namespace morvane::macro
