/*
 * Compares two Qt versions and, when the running one is too old, blocks on an alert before
 * answering false.
 */
#include "app/VersionGate.h"

#include <QApplication>
#include <memory>

#include "platform/Alert.h"

namespace morvane {

QVersionNumber minimumPlatformVersion() { return QVersionNumber(6, 4, 0); }

QVersionNumber runningPlatformVersion() { return QVersionNumber::fromString(QString::fromLatin1(qVersion())); }

bool checkSystemVersion(const QVersionNumber& running, const QVersionNumber& minimum) {
  // Trailing zeros are dropped on both sides, since QVersionNumber otherwise ranks 6.4 below
  // 6.4.0.
  if (QVersionNumber::compare(running.normalized(), minimum.normalized()) >= 0) return true;
  // The alert needs an application object, but not its event loop.
  std::unique_ptr<QApplication> bare;
  // QApplication keeps references to argc and argv for as long as it lives, so they are static and
  // outlast it.
  static int argc = 1;
  static char name[] = "morvane";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) bare = std::make_unique<QApplication>(argc, argv);
  // Missing segments read as 0, so a version of 6.4 is shown as 6.4.0.
  auto seg = [](const QVersionNumber& v, int i) { return i < v.segmentCount() ? v.segmentAt(i) : 0; };
  platform::Alert alert;
  alert.setMessageText(QCoreApplication::translate(
      "main", "This computer cannot run this program until its operating system is upgraded."));
  alert.setInformativeText(
      QCoreApplication::translate("main", "This computer is currently running Qt %1.%2.%3. It needs to be updated to Qt %4.%5.%6.")
          .arg(seg(running, 0)).arg(seg(running, 1)).arg(seg(running, 2))
          .arg(seg(minimum, 0)).arg(seg(minimum, 1)).arg(seg(minimum, 2)));
  alert.addButtonWithTitle(QCoreApplication::translate("main", "Quit"));
  alert.runModal();
  return false;
}

}  // namespace morvane
