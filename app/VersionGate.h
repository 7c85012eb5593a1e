#pragma once
// Refuses to start on a system too old to run the program. What counts is the running Qt, the
// platform the whole user interface rests on.
#include <QVersionNumber>

namespace morvane {

// The oldest Qt the application runs on.
QVersionNumber minimumPlatformVersion();
// The Qt the process runs with.
QVersionNumber runningPlatformVersion();

// True when the running version is new enough. Otherwise shows the alert that says so (through a
// bare application object it makes when none exists yet) and answers false; the caller exits 0.
bool checkSystemVersion(const QVersionNumber& running, const QVersionNumber& minimum);

}  // namespace morvane
