// Saves two different documents in turn to one path until it is killed.
// With "--once-limited BYTES" it saves the larger one once under a file-size limit that makes the
// write fail, and exits 1 when the save reported the failure.
#include "FixtureFont.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  if (argc >= 4 && std::strcmp(argv[2], "--once-limited") == 0) {
    auto big = makeLargeFont(3000);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead
    rlimit lim{rlim_t(std::atoll(argv[3])), rlim_t(std::atoll(argv[3]))};
    setrlimit(RLIMIT_FSIZE, &lim);
    platform::Error e;
    if (big->saveToURL(path, &e)) return 0;
    std::fprintf(stdout, "%s\n", qPrintable(e.localizedDescription()));
    return 1;
  }
  auto a = makeFixtureFont();
  auto b = makeLargeFont(3000);
  std::fprintf(stdout, "ready\n");
  std::fflush(stdout);
  for (unsigned i = 0;; ++i) {
    platform::Error e;
    if (!(i % 2 ? b : a)->saveToURL(path, &e)) {
      std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
      return 1;
    }
  }
}
