#include "platform/Log.h"

#include <QByteArray>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
LogHandler& handlerSlot() {
  static LogHandler h;
  return h;
}
}  // namespace

void log(const QString& line) {
  LogHandler h;
  {
    std::lock_guard<std::mutex> lock(logMutex());
    h = handlerSlot();
  }
  if (h) {
    h(line);
    return;
  }
  // One write per line, so lines from several threads do not interleave.
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

LogHandler setLogHandler(LogHandler handler) {
  std::lock_guard<std::mutex> lock(logMutex());
  LogHandler old = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return old;
}

}  // namespace platform
