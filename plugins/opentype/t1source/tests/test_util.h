#pragma once
// Small builders of layers and fonts for the Type 1 source tests.
#include "core/model/VQModel.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <initializer_list>
#include <memory>

namespace t1test {

struct N {
  double x, y;
  uint8_t type = LINE;
};

inline std::unique_ptr<VQPath> path(std::initializer_list<N> nodes, bool closed = true) {
  auto p = std::make_unique<VQPath>();
  for (const N& n : nodes) p->appendNodeRaw(std::make_unique<VQNode>(QPointF(n.x, n.y), n.type));
  p->setClosedRaw(closed);
  return p;
}

inline std::unique_ptr<VQPath> rect(double x, double y, double w, double h) {
  // Counter-clockwise, as PostScript outlines run; the last node is the start.
  return path({{x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}});
}

inline std::unique_ptr<VQHint> hint(const char* type, bool horizontal, const QString& origin, const QString& target = {},
                                    QPointF place = QPointF(-1e9, 0)) {
  auto h = std::make_unique<VQHint>();
  QVariantMap d;
  if (qstrcmp(type, "Stem") != 0) d["type"] = QString::fromLatin1(type);
  if (horizontal) d["horizontal"] = 1;
  if (!origin.isEmpty()) d["origin"] = origin;
  if (!target.isEmpty()) d["target"] = target;
  if (place.x() > -1e8) d["place"] = QStringLiteral("{%1, %2}").arg(place.x()).arg(place.y());
  h->setDict(d);
  return h;
}

// Runs /usr/bin/python3 with a script and arguments; answers standard output, or a text starting
// with "FAILED" and the error output.
inline QString python(const QString& script, const QStringList& args = {}) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
  p.waitForFinished(120000);
  if (p.exitCode() != 0) return "FAILED " + QString::fromUtf8(p.readAllStandardError());
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Writes an executable script (a stand-in for a tool).
inline void writeExecutable(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(text);
  f.close();
  f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// A stand-in for the autohinter in batch mode, in Python: it checks its arguments, writes "pid N"
// and then "request" for every request into the file "requests" beside it, and answers
// " <id> <outline length> <first word of the outline>\n endchar", unless `behaviour` (the body of
// a function of `ident`, `info` and `bez`) returns the bytes to write instead, or acts itself.
inline QByteArray batchAutohinterScript(const QByteArray& behaviour = "return None") {
  return "#!/usr/bin/python3\n"
         "import os, sys, time\n"
         "if sys.argv[1:] != ['-q', '-e', '--batch']: sys.exit(7)\n"
         "log = os.open(os.path.join(os.path.dirname(sys.argv[0]), 'requests'), os.O_WRONLY | os.O_APPEND | os.O_CREAT)\n"
         "os.write(log, b'pid %d\\n' % os.getpid())\n"
         "out = sys.stdout.buffer\n"
         "def behaviour(ident, info, bez):\n"
         "    " + behaviour + "\n"
         "while True:\n"
         "    h = sys.stdin.buffer.readline()\n"
         "    if not h: break\n"
         "    g, ident, a, b = h.split()\n"
         "    info = sys.stdin.buffer.read(int(a)); bez = sys.stdin.buffer.read(int(b))\n"
         "    os.write(log, b'request\\n')\n"
         "    special = behaviour(int(ident), info, bez)\n"
         "    if special is not None:\n"
         "        out.write(special); out.flush(); continue\n"
         "    body = b' %s %d %s\\n endchar' % (ident, len(bez), bez.split()[0] if bez.split() else b'-')\n"
         "    out.write(b'R %s OK %d\\n' % (ident, len(body)) + body); out.flush()\n";
}

}  // namespace t1test

#include "plugins/opentype/t1source/VQExternalTools.h"
namespace t1test {
// Tests run the shims of the build tree.
inline const bool kToolsFolderSet = (VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR), true);
}  // namespace t1test
