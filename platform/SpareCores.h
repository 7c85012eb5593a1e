#pragma once
// Whether the machine has cores to spare for work split over a thread pool: on a saturated
// machine, waiting for the pool's slowest thread costs more than doing the work on one.
#include <QThread>
#include <cstdlib>

namespace platform {

inline bool coresToSpare() {
  double load = 0;
  return getloadavg(&load, 1) == 1 && load + 2 <= double(QThread::idealThreadCount());
}

}  // namespace platform
