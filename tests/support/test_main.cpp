// Shared main for every test binary: headless Qt, and settings and support folders of its own so
// that a test never writes into the user's folders.
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

// A test binary may make its own application object (a subclass of QApplication, so that the
// application layer's tests run under the application's own class); otherwise a plain one.
QApplication* morvane_make_test_application(int& argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!qEnvironmentVariableIsSet("MORVANE_KEEP_XDG")) {
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  }
  // Where the sources, the build and the installed-looking tree are, for tests that need fixtures
  // or built programs.
  if (!qEnvironmentVariableIsSet("MORVANE_SOURCE_DIR")) qputenv("MORVANE_SOURCE_DIR", MORVANE_SOURCE_DIR);
  if (!qEnvironmentVariableIsSet("MORVANE_BUILD_DIR")) qputenv("MORVANE_BUILD_DIR", MORVANE_BUILD_DIR);
  if (!qEnvironmentVariableIsSet("MORVANE_ROOT")) qputenv("MORVANE_ROOT", MORVANE_ROOT);
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app(morvane_make_test_application
                                        ? morvane_make_test_application(argc, argv)
                                        : new QApplication(argc, argv));
  return RUN_ALL_TESTS();
}
