#pragma once
// Whether the machine has cores to spare for work split over a thread pool: on a saturated
// machine, waiting for the pool's slowest thread costs more than doing the work on one.
#include <QThread>
#include <cstdlib>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace platform {

inline bool coresToSpare() {
  double load = 0;
  return getloadavg(&load, 1) == 1 && load + 2 <= double(QThread::idealThreadCount());
}

// Lets the calling thread run only on cores nothing else wants: for background work that someone
// joins later and helps finish, so that it never holds up the work the user waits for (a thread of
// that work preempted by background work keeps every thread waiting for it). Whoever joins must
// take what is left itself: on a busy machine such a thread may get no time at all.
inline void runWhenIdle() {
#ifdef __linux__
  sched_param param{};
  param.sched_priority = 0;
  (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

}  // namespace platform
