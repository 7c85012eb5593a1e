/*
 * Swaps the process-wide alert responder and log handler for recording ones during the life of a
 * local object, and runs the Qt event loop in short slices for tests that wait on it.
 */
#pragma once
// Helpers for the shell's tests: alert and log capture, waiting for the event loop, a clock.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <functional>
#include <vector>

#include "platform/Alert.h"
#include "platform/Log.h"

namespace shelltest {

struct AlertCapture {
  std::vector<platform::Alert> seen;
  int answer = platform::Alert::FirstButtonReturn;
  platform::Alert::Responder previous;
  AlertCapture() {
    // The handler holds this, so the capture must stay at one address while installed.
    previous = platform::Alert::setTestResponder([this](platform::Alert& a) {
      seen.push_back(a);
      return answer;
    });
  }
  // Puts back what was there before, so nested captures must end in reverse order of creation.
  ~AlertCapture() { platform::Alert::setTestResponder(previous); }
};

struct LogCapture {
  QStringList lines;
  platform::LogHandler previous;
  LogCapture() {
    previous = platform::setLogHandler([this](const QString& l) { lines << l; });
  }
  ~LogCapture() { platform::setLogHandler(previous); }
};

// Asks once more after the deadline, so a condition met in the last slice still counts.
inline bool waitUntil(const std::function<bool()>& cond, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return cond();
}

// Several passes, because handling one event can post another.
inline void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace shelltest
