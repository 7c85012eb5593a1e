/*
 * Gives the font tests their outside reference and the means to compare with it. python() builds
 * on run() and testsDir() to start a script and collect its exit code and output; debianFonts()
 * lists installed fonts to test on. RecordingPen and normalizedAssembly() bring drawn outlines and
 * instruction text into JSON, and compareJson() walks two such trees side by side, gathering
 * readable differences instead of stopping at the first.
 */
#pragma once
// Shared helpers of the sfnt library tests: the outside references (fontTools through Debian's
// Python, ots-sanitize), the fonts Debian ships, and a pen that records what it is given.
#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <vector>

#include "fonttools/sfnt/Pen.h"
#include "platform/Error.h"

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fonttools::test {

// The environment variable wins over the path compiled in, and an empty value counts as unset.
inline QString sourceDir() {
  QByteArray env = qgetenv("MORVANE_SOURCE_DIR");
  return env.isEmpty() ? QStringLiteral(MORVANE_TEST_SOURCE_DIR) : QString::fromLocal8Bit(env);
}
inline QString testsDir() { return sourceDir() + QStringLiteral("/fonttools/tests"); }

// The code starts at -1, so a result nobody filled in reads as a failure.
struct ProcessResult {
  int exitCode = -1;
  QByteArray out, err;
};

// A program that does not start within 20 seconds gives the untouched result: code -1 and no
// output. A crash also gives -1, since exitCode() has a meaning only after a normal exit.
inline ProcessResult run(const QString& program, const QStringList& args, int timeoutMs = 240000) {
  QProcess p;
  p.start(program, args);
  ProcessResult r;
  if (!p.waitForStarted(20000)) return r;
  p.waitForFinished(timeoutMs);
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

// Runs one of the Python scripts of this folder with Debian's interpreter (fontTools).
inline ProcessResult python(const QString& script, const QStringList& args) {
  return run(QStringLiteral("/usr/bin/python3"), QStringList{testsDir() + QLatin1Char('/') + script} + args);
}

// Debian's font packages: DejaVu, a fixed sample of 30 Noto fonts, Cantarell.
inline QStringList debianFonts() {
  QStringList out;
  QDir dejavu(QStringLiteral("/usr/share/fonts/truetype/dejavu"));
  for (const auto& f : dejavu.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) out << dejavu.filePath(f);
  QDir noto(QStringLiteral("/usr/share/fonts/truetype/noto"));
  QStringList all = noto.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
  // Takes the files at positions 0, 9, 18 and so on, up to position 261 for the thirtieth. Sorting
  // by name keeps the sample the same from run to run; a folder with fewer files gives a shorter
  // sample.
  for (int i = 0, taken = 0; i < all.size() && taken < 30; i += 9, ++taken) out << noto.filePath(all[i]);
  QDir cantarell(QStringLiteral("/usr/share/fonts/opentype/cantarell"));
  for (const auto& f : cantarell.entryList({QStringLiteral("*.otf")}, QDir::Files, QDir::Name)) out << cantarell.filePath(f);
  return out;
}

// Records pen calls in the JSON form fontTools' RecordingPen is dumped in by dump_fonttools.py.
class RecordingPen : public Pen {
 public:
  QJsonArray ops;
  void moveTo(Point p) override { ops.append(QJsonArray{QStringLiteral("moveTo"), p.x, p.y}); }
  void lineTo(Point p) override { ops.append(QJsonArray{QStringLiteral("lineTo"), p.x, p.y}); }
  void curveTo(Point a, Point b, Point c) override {
    ops.append(QJsonArray{QStringLiteral("curveTo"), a.x, a.y, b.x, b.y, c.x, c.y});
  }
  // Flattens the points into one list: off (1,2) with on (3,4) gives ["qCurveTo",1,2,3,4]. Without
  // an on-curve point the list ends in null, which keeps a contour made of off-curve points apart
  // from an ordinary curve.
  void qCurveTo(std::span<const Point> off, const Point* on) override {
    QJsonArray a{QStringLiteral("qCurveTo")};
    for (const auto& p : off) a.append(p.x), a.append(p.y);
    if (on) a.append(on->x), a.append(on->y);
    else a.append(QJsonValue::Null);
    ops.append(a);
  }
  void closePath() override { ops.append(QJsonArray{QStringLiteral("closePath")}); }
  void endPath() override { ops.append(QJsonArray{QStringLiteral("endPath")}); }
  // Records the reference itself and does not draw the component's outline.
  void addComponent(const std::string& name, const Transform& t) override {
    ops.append(QJsonArray{QStringLiteral("addComponent"), QString::fromStdString(name), t.xx, t.xy, t.yx, t.yy, t.dx, t.dy});
  }
};

// Deep comparison with a tolerance for numbers; differences are described in `diffs`.
inline void compareJson(const QJsonValue& ours, const QJsonValue& theirs, const QString& where, QStringList& diffs,
                        double tolerance = 1e-6) {
  // Keeps a badly differing font from flooding the log. The limit is tested on entry, so a loop
  // over missing keys can still run somewhat past it.
  if (diffs.size() > 30) return;
  if (ours.isDouble() && theirs.isDouble()) {
    if (std::abs(ours.toDouble() - theirs.toDouble()) > tolerance)
      diffs << QStringLiteral("%1: ours %2, fontTools %3").arg(where).arg(ours.toDouble(), 0, 'g', 12).arg(theirs.toDouble(), 0, 'g', 12);
    return;
  }
  // A QJsonDocument holds an array or an object, not a bare value, so both sides are wrapped in an
  // array for printing: null appears as [null].
  if (ours.type() != theirs.type()) {
    diffs << QStringLiteral("%1: ours %2, fontTools %3")
                 .arg(where, QString::fromUtf8(QJsonDocument(QJsonArray{ours}).toJson(QJsonDocument::Compact)),
                      QString::fromUtf8(QJsonDocument(QJsonArray{theirs}).toJson(QJsonDocument::Compact)));
    return;
  }
  if (ours.isArray()) {
    QJsonArray a = ours.toArray(), b = theirs.toArray();
    // After a size mismatch the elements are not compared, since one inserted item would make
    // those behind it differ too.
    if (a.size() != b.size()) {
      diffs << QStringLiteral("%1: ours has %2 items, fontTools %3").arg(where).arg(a.size()).arg(b.size());
      return;
    }
    for (qsizetype i = 0; i < a.size(); ++i) compareJson(a[i], b[i], where + QStringLiteral("[%1]").arg(i), diffs, tolerance);
  } else if (ours.isObject()) {
    QJsonObject a = ours.toObject(), b = theirs.toObject();
    // Two passes over the keys: this one finds what ours lacks and compares the shared values, the
    // next finds what only ours has.
    for (auto it = b.begin(); it != b.end(); ++it) {
      if (!a.contains(it.key())) diffs << QStringLiteral("%1.%2: missing from ours").arg(where, it.key());
      else compareJson(a[it.key()], it.value(), where + QLatin1Char('.') + it.key(), diffs, tolerance);
    }
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key())) diffs << QStringLiteral("%1.%2: not in fontTools").arg(where, it.key());
  } else if (ours != theirs) {
    diffs << QStringLiteral("%1: ours %2, fontTools %3").arg(where, ours.toVariant().toString(), theirs.toVariant().toString());
  }
}

// Assembly text without comments and blank lines, one instruction or value per entry.
inline QJsonArray normalizedAssembly(const QStringList& lines) {
  QJsonArray out;
  for (QString l : lines) {
    qsizetype c = l.indexOf(QStringLiteral("/*"));
    if (c >= 0) l = l.left(c);
    l = l.trimmed();
    if (!l.isEmpty()) out.append(l);
  }
  return out;
}

}  // namespace fonttools::test
