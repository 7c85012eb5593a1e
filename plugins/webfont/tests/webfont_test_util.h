#pragma once
// Shared by the web-font tests: fixtures, the built tool shims, outside checks.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "plugins/webfont/MorvaneFileFormatWebfont.h"

namespace webtest {

inline QString sourceFile(const QString& relative) {
  return QDir(qEnvironmentVariable("MORVANE_SOURCE_DIR")).filePath(relative);
}

// The shims as the build installs them.
inline QString builtToolsFolder() {
  return QDir(qEnvironmentVariable("MORVANE_ROOT")).filePath(QStringLiteral("share/Morvane/tools"));
}

struct ToolRun {
  int status = -1;
  QString output;
};

inline ToolRun run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(arguments);
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start();
  if (!p.waitForStarted()) return {-1, p.errorString()};
  p.waitForFinished(180000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

inline ToolRun python(const QString& script, const QStringList& arguments) {
  return run(QStringLiteral("/usr/bin/python3"),
             QStringList{sourceFile(QStringLiteral("plugins/webfont/tests/") + script)} + arguments);
}

inline QString makeTestFont(const QString& folder, const QString& kind, const QString& name = {}) {
  const QString path = QDir(folder).filePath((name.isEmpty() ? kind : name) +
                                             (kind == QLatin1String("cff") ? ".otf" : ".ttf"));
  const ToolRun r = python(QStringLiteral("make_test_fonts.py"), {kind, path});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();
  return path;
}

inline QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace webtest
