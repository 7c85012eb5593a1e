#pragma once
// The system log: plain text lines, no levels. One call writes one line to stderr.
#include <QString>
#include <functional>

namespace platform {

void log(const QString& line);

// Tests capture log lines here; a null handler restores stderr. Returns the previous handler.
using LogHandler = std::function<void(const QString&)>;
LogHandler setLogHandler(LogHandler handler);

}  // namespace platform
