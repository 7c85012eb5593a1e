// Documents built to exhaust the generator, at the size they were found and ten times larger: the
// thumbnailer draws each thumbnail and preview in a process of its own under a memory limit, and
// must end with a picture or a clean refusal within the time and memory a desktop thumbnailer can
// afford.
#include "quicklook/tests/render/HostileDocuments.h"
#include "quicklook/tests/render/RenderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr long kLimitMB = 200;        // peak resident memory of the whole thumbnailer
// Processor time of the whole thumbnailer: a bound that tells a runaway from honest work on a loaded
// machine (the largest fixtures take one to two seconds while the whole suite runs); speed itself is measured in bench/.
constexpr double kLimitSeconds = 5.0;
// The address space the thumbnailer may map: a runaway allocation fails instead of taking the
// machine's memory (Qt's libraries and thread stacks reserve much more than they use).
constexpr rlim_t kAddressSpace = rlim_t(1) << 30;

struct Outcome {
  int exitCode = -1;  // -1: killed or did not end
  int signal = 0;
  double cpuSeconds = 0;
  long peakMB = 0;
  QString log;
};

Outcome runThumbnailer(const QStringList& args, const QString& logFile) {
  QByteArray program = QFile::encodeName(rt::thumbnailerPath());
  std::vector<QByteArray> bytes{program};
  for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  const QByteArray log = QFile::encodeName(logFile);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit memory{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{20, 20};
    setrlimit(RLIMIT_CPU, &cpu);
    const int fd = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome o;
  if (pid < 0) return o;
  // A child that stops making progress (it sleeps on a lock it cannot get) is ended after 60 s.
  int status = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
  }
  if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  o.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  o.peakMB = usage.ru_maxrss / 1024;
  QFile f(logFile);
  if (f.open(QIODevice::ReadOnly)) o.log = QString::fromUtf8(f.readAll());
  return o;
}

struct Case {
  const char* what;
  std::string text;
  bool mustDraw;  // the documents at their found size must still give their pictures
};

void expectBounded(const Case& c) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("hostile.morvane"));
  ASSERT_TRUE(rt::writeText(path, c.text));
  for (bool preview : {false, true}) {
    const char* kind = preview ? "preview" : "thumbnail";
    const QString out = dir.filePath(QString::fromLatin1(kind) + QStringLiteral(".png"));
    // The thumbnailer's own wall-clock limit is tested on its own; here processor time is the
    // bound, since a machine loaded by the whole suite stretches the wall clock, not the work.
    QStringList args{QStringLiteral("--time-limit"), QStringLiteral("60")};
    if (preview) args << QStringLiteral("--preview");
    const Outcome o = runThumbnailer(args << path << out, dir.filePath(QStringLiteral("log.txt")));
    std::printf("%s, %s: exit %d, %.3f s, %ld MB\n", c.what, kind, o.exitCode, o.cpuSeconds, o.peakMB);
    EXPECT_EQ(o.signal, 0) << c.what << ", " << kind;
    // A picture (0), or none with its one line (1); never an exception on the way.
    EXPECT_TRUE(o.exitCode == 0 || (o.exitCode == 1 && !c.mustDraw)) << c.what << ", " << kind << ": " << o.exitCode << "\n" << o.log.toStdString();
    EXPECT_FALSE(o.log.contains(QStringLiteral("Exception"))) << o.log.toStdString();
    EXPECT_LT(o.cpuSeconds, kLimitSeconds) << c.what << ", " << kind;
    EXPECT_LT(o.peakMB, kLimitMB) << c.what << ", " << kind;
    if (o.exitCode == 0) {
      rt::keep(out);
      const QImage picture(out);
      bool ink = false;
      for (int y = 0; y < picture.height() && !ink; ++y)
        for (int x = 0; x < picture.width() && !ink; ++x) ink = qGray(picture.pixel(x, y)) < 60;
      EXPECT_TRUE(ink || !c.mustDraw) << c.what << ", " << kind << ": a blank picture";
    }
  }
}

}  // namespace

TEST(HostileDocuments, SmartGlyphOfManyLayersOnManyAxes) {
  expectBounded({"12 axes, 500 layers", hostile::smartGlyph(12, 500), true});
  expectBounded({"13 axes, 5000 layers", hostile::smartGlyph(13, 5000), false});
  // The same glyph placed 200 times: its pieces share one budget for their weights.
  expectBounded({"12 axes, 500 layers, 200 placements", hostile::smartGlyph(12, 500, 200), true});
}

TEST(HostileDocuments, DoublingComponentChainAcrossManyMasters) {
  expectBounded({"40 masters, 12 levels", hostile::doublingChain(40, 12), true});
  expectBounded({"400 masters, 12 levels", hostile::doublingChain(400, 12), false});
}

TEST(HostileDocuments, ManyPathsWithACornerComponentEach) {
  expectBounded({"4000 paths", hostile::cornerHints(4000), true});
  expectBounded({"40000 paths", hostile::cornerHints(40000), false});
  // A corner of 2000 nodes on each of 4000 paths: eight million elements unless they are counted.
  expectBounded({"4000 paths, corners of 2000 nodes", hostile::cornerHints(4000, 2000), true});
}
