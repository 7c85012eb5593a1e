#pragma once
// Files named on the command line open as documents, each failure presented in its own alert.
#include <QStringList>

namespace platform {
class DocumentController;
}

namespace morvane {

// Opens and shows each file (arguments that start with "-" are options, not files); answers how
// many opened. An error names its file, so the alert offers "Show" to reveal it.
int openFilesFromCommandLine(platform::DocumentController* documents, const QStringList& arguments);

}  // namespace morvane
