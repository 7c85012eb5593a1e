// The heap on huge pages: which tunables are asked for, and the program started again as itself.
#include "platform/HugePageHeap.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::tunablesWithHugePages;

TEST(HugePageHeap, TunablesAskedForOnlyWhereTheyChangeSomething) {
  struct Case {
    const char* current;
    const char* mode;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
      {"", "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
      // The user's other tunables stay, in their order.
      {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0", "always [madvise] never",
       "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"},
      // A choice the user made of huge pages is kept, whatever it is.
      {"glibc.malloc.hugetlb=0", "always [madvise] never", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", "always [madvise] never", std::nullopt},
      // Huge pages everywhere already, or nowhere, or a kernel without them.
      {nullptr, "[always] madvise never", std::nullopt},
      {nullptr, "always madvise [never]", std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tunablesWithHugePages(c.current, c.mode), c.expected) << (c.current ? c.current : "(none)") << " / " << c.mode;
}

TEST(HugePageHeap, ABalloonThatReportsFreePagesIsKnownByItsFifthBit) {
  struct Case {
    const char* bits;
    bool reports;
  };
  const Case cases[] = {
      // Statistics, deflate on out-of-memory, free page reporting (a virtual machine's usual set).
      {"0110010100000000000000000000000010000000", true},
      {"0000010000000000", true},
      // Free page hints (bit 3) and page poisoning (bit 4) give nothing back by themselves.
      {"0111100100000000000000000000000010000000", false},
      {"01100", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::balloonReportsFreePages(c.bits), c.reports) << c.bits;
}

namespace {

struct ProbeRun {
  qint64 startedPid = 0, printedPid = 0;
  QString name, tunables;
  long hugeKB = 0;
  QStringList arguments;
};

ProbeRun runProbe(const QStringList& arguments, const QString& tunables, bool setTunables,
                  const QString& program = QStringLiteral(MORVANE_HUGE_PAGE_PROBE)) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("GLIBC_TUNABLES"));
  if (setTunables) env.insert(QStringLiteral("GLIBC_TUNABLES"), tunables);
  probe.setProcessEnvironment(env);
  probe.start(program, arguments);
  ProbeRun run;
  EXPECT_TRUE(probe.waitForStarted(10000));
  run.startedPid = probe.processId();
  // A program that kept starting itself again would never finish.
  EXPECT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(probe.exitCode(), 0);
  for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("pid="))) run.printedPid = line.mid(4).toLongLong();
    if (line.startsWith(QLatin1String("name="))) run.name = line.mid(5);
    if (line.startsWith(QLatin1String("tunables="))) run.tunables = line.mid(9);
    if (line.startsWith(QLatin1String("hugeKB="))) run.hugeKB = line.mid(7).toLong();
    if (line.startsWith(QLatin1String("arg="))) run.arguments << line.mid(4);
  }
  return run;
}

// Whether the program asks for huge pages on this machine: the kernel gives them on request, and
// freed memory stays with the system.
bool hugePagesAskedForHere() {
  QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
  return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[madvise]") && !platform::freedMemoryGoesToHost();
}

}  // namespace

TEST(HugePageHeap, TheProgramRunsAgainAsItselfWithHugePages) {
  const QStringList arguments{QStringLiteral("two words"), QString(), QStringLiteral("Ärger ✓"), QStringLiteral("--x=1")};
  const ProbeRun run = runProbe(arguments, {}, false);
  // The same process (its parent still waits for it) under its own name, with the same arguments
  // in order, the empty one too.
  EXPECT_EQ(run.printedPid, run.startedPid);
  EXPECT_EQ(run.name, QStringLiteral("huge_page_probe"));
  EXPECT_EQ(run.arguments, arguments);
  if (!hugePagesAskedForHere()) {
    EXPECT_EQ(run.tunables, QString());
    GTEST_SKIP() << "no huge pages asked for here (none on request, or freed memory goes to a host)";
  }
  EXPECT_EQ(run.tunables, QStringLiteral("glibc.malloc.hugetlb=1"));
  // The C library did take them: part of the 40 MB of small blocks sits on huge pages.
  EXPECT_GT(run.hugeKB, 0);
}

TEST(HugePageHeap, TheUsersTunablesStay) {
  const ProbeRun declined = runProbe({}, QStringLiteral("glibc.malloc.hugetlb=0"), true);
  EXPECT_EQ(declined.tunables, QStringLiteral("glibc.malloc.hugetlb=0"));
  EXPECT_EQ(declined.hugeKB, 0);
  if (!hugePagesAskedForHere()) GTEST_SKIP() << "no huge pages asked for here (none on request, or freed memory goes to a host)";
  const ProbeRun other = runProbe({}, QStringLiteral("glibc.malloc.arena_max=2"), true);
  EXPECT_EQ(other.tunables, QStringLiteral("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"));
}

TEST(HugePageHeap, AProgramReachedThroughALinkRunsAgain) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString link = folder.filePath(QStringLiteral("linked probe"));
  ASSERT_TRUE(QFile::link(QStringLiteral(MORVANE_HUGE_PAGE_PROBE), link));
  const ProbeRun run = runProbe({QStringLiteral("a")}, {}, false, link);
  EXPECT_EQ(run.printedPid, run.startedPid);
  EXPECT_EQ(run.arguments, QStringList{QStringLiteral("a")});
  if (!hugePagesAskedForHere()) GTEST_SKIP() << "no huge pages asked for here (none on request, or freed memory goes to a host)";
  EXPECT_EQ(run.tunables, QStringLiteral("glibc.malloc.hugetlb=1"));
}
