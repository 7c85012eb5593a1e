#pragma once
// Whether the machine has cores to spare for work split over a thread pool: on a saturated
// machine, waiting for the pool's slowest thread costs more than doing the work on one.
#include <QThread>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace platform {

// Whether two cores or more are left over by other processes. Over the time since the last
// answer (half a second to a minute ago), what the machine's processor times say the
// others used; else, the load average. The load average counts this program's own threads too:
// after a step of its own that kept every core busy (reading outlines with a tool per core, say),
// it would say the machine is saturated for a minute afterwards. Answers are kept for half a
// second.
inline bool coresToSpare();

// How many cores processes other than this one kept busy between two readings of the machine's
// processor times (the first line of /proc/stat: "cpu" and its times in ticks), given the processor
// seconds this process used meanwhile, the seconds that passed and the ticks per second. Time the
// host took (steal) counts as used by others. Nothing when a reading cannot be read or the
// times do not move forward.
inline std::optional<double> coresBusyWithOthers(std::string_view statBefore, std::string_view statAfter,
                                                 double ownSeconds, double wallSeconds, long ticksPerSecond);

// Lets the calling thread run only on cores nothing else wants: for background work that someone
// joins later and helps finish, so that it never holds up the work the user waits for (a thread of
// that work preempted by background work keeps every thread waiting for it). Whoever joins must
// take what is left itself: on a busy machine such a thread may get no time at all.
inline void runWhenIdle();

}  // namespace platform

namespace platform::spare_cores_detail {

// The busy and the total ticks of a "cpu" line: user, nice, system, idle, iowait, irq, softirq,
// steal (guest time is counted in user already).
struct Ticks {
  unsigned long long busy = 0, total = 0;
};

inline std::optional<Ticks> ticksOf(std::string_view line) {
  if (!line.starts_with("cpu ")) return std::nullopt;
  line.remove_prefix(4);
  std::array<unsigned long long, 8> fields{};
  size_t read = 0;
  for (; read < fields.size(); ++read) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '\n') break;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), fields[read]);
    if (error != std::errc()) return std::nullopt;
    line.remove_prefix(size_t(end - line.data()));
  }
  // Kernels since 2.6.11 give all eight.
  if (read < 8) return std::nullopt;
  Ticks ticks;
  for (size_t i = 0; i < fields.size(); ++i) {
    ticks.total += fields[i];
    if (i != 3 && i != 4) ticks.busy += fields[i];
  }
  return ticks;
}

inline std::string readStat() {
  std::string text;
  if (FILE* file = std::fopen("/proc/stat", "re")) {
    char line[512];
    if (std::fgets(line, sizeof line, file)) text = line;
    std::fclose(file);
  }
  return text;
}

// This process's processor seconds, with those of the child processes it has waited for (a tool
// run on every core is this program's work too).
inline double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  double seconds = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  rusage children{};
  if (getrusage(RUSAGE_CHILDREN, &children) == 0)
    seconds += double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
               double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
  return seconds;
}

inline bool byLoadAverage(int cores) {
  double load = 0;
  return getloadavg(&load, 1) == 1 && load + 2 <= double(cores);
}

}  // namespace platform::spare_cores_detail

inline std::optional<double> platform::coresBusyWithOthers(std::string_view statBefore, std::string_view statAfter,
                                                    double ownSeconds, double wallSeconds, long ticksPerSecond) {
  using spare_cores_detail::ticksOf;
  const auto before = ticksOf(statBefore), after = ticksOf(statAfter);
  if (!before || !after || ticksPerSecond <= 0 || !(wallSeconds > 0)) return std::nullopt;
  if (after->busy < before->busy || after->total <= before->total) return std::nullopt;
  const double busySeconds = double(after->busy - before->busy) / double(ticksPerSecond);
  // Ticks are counted in whole ticks: this process's own time may come out a little above them.
  return std::max(0.0, busySeconds - ownSeconds) / wallSeconds;
}

inline bool platform::coresToSpare() {
  using namespace spare_cores_detail;
  using Clock = std::chrono::steady_clock;
  struct Reading {
    Clock::time_point at;
    std::string stat;
    double own = 0;
  };
  static std::mutex lock;
  static std::optional<Reading> last;
  static bool answer = false;
  const int cores = QThread::idealThreadCount();
  const std::lock_guard<std::mutex> guard(lock);
  const Clock::time_point now = Clock::now();
  if (last && now - last->at < std::chrono::milliseconds(500)) return answer;
  Reading reading{now, readStat(), processSeconds()};
  std::optional<double> others;
#ifdef __linux__
  if (last && now - last->at <= std::chrono::minutes(1))
    others = coresBusyWithOthers(last->stat, reading.stat, reading.own - last->own,
                                 std::chrono::duration<double>(now - last->at).count(), sysconf(_SC_CLK_TCK));
#endif
  answer = others ? *others + 2 <= double(cores) : byLoadAverage(cores);
  last = std::move(reading);
  return answer;
}

inline void platform::runWhenIdle() {
#ifdef __linux__
  sched_param param{};
  param.sched_priority = 0;
  (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}
