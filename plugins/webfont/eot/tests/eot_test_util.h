#pragma once
// Outside checks for the EOT tests: libeot's reading of our files, fontTools' view of the fonts.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libeot/libeot.h>
// Not in libeot's public headers, but exported: its MicroType Express block decoder.
struct Stream {
  uint8_t* buf;
  unsigned size;
  unsigned reserved;
  unsigned pos;
  unsigned bitPos;
};
struct Stream constructStream(uint8_t* buf, unsigned size);
enum EOTError unpackMtx(struct Stream* buf, unsigned size, uint8_t** bufsOut, unsigned* bufSizesOut);
}

namespace eottest {

inline QString sourceFile(const QString& relative) {
  return QDir(qEnvironmentVariable("MORVANE_SOURCE_DIR")).filePath(relative);
}

inline std::vector<uint8_t> readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = f.readAll();
  return std::vector<uint8_t>(data.begin(), data.end());
}

inline bool writeFile(const QString& path, const uint8_t* data, size_t size) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

struct PythonRun {
  int status = -1;
  QString output;
};

inline PythonRun python(const QString& script, const QStringList& arguments) {
  QProcess p;
  p.setProgram(QStringLiteral("/usr/bin/python3"));
  p.setArguments(QStringList{sourceFile(QStringLiteral("plugins/webfont/tests/") + script)} + arguments);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start();
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// A font made by make_test_fonts.py in `dir`.
inline QString makeTestFont(const QTemporaryDir& dir, const QString& kind) {
  const QString path = dir.filePath(kind + (kind == QLatin1String("cff") ? ".otf" : ".ttf"));
  const PythonRun r = python(QStringLiteral("make_test_fonts.py"), {kind, path});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();
  return path;
}

// What fontTools reads from the font for the EOT header.
inline QMap<QString, QString> headerFacts(const QString& font) {
  const PythonRun r = python(QStringLiteral("eot_facts.py"), {font});
  EXPECT_EQ(r.status, 0) << r.output.toStdString();
  QMap<QString, QString> facts;
  for (const QString& line : r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) facts.insert(line.left(eq), line.mid(eq + 1));
  }
  return facts;
}

inline QString utf16(const uint16_t* units, uint16_t bytes) {
  return units ? QString::fromUtf16(reinterpret_cast<const char16_t*>(units), bytes / 2) : QString();
}

// The three blocks of MTX data, unpacked by libeot.
inline bool unpackBlocks(const std::vector<uint8_t>& mtx, std::vector<uint8_t> blocks[3]) {
  std::vector<uint8_t> copy = mtx;
  Stream s = constructStream(copy.data(), unsigned(copy.size()));
  uint8_t* out[3] = {nullptr, nullptr, nullptr};
  unsigned sizes[3] = {0, 0, 0};
  const EOTError e = unpackMtx(&s, unsigned(copy.size()), out, sizes);
  for (int i = 0; i < 3; ++i) {
    if (out[i]) blocks[i].assign(out[i], out[i] + sizes[i]);
    free(out[i]);
  }
  return e == EOT_SUCCESS;
}

}  // namespace eottest
