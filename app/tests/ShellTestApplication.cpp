// The application's tests run under the application's own class, as the program does.
#include <QCoreApplication>

#include "app/VQApplication.h"

QApplication* morvane_make_test_application(int& argc, char** argv) {
  auto* app = new VQApplication(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Morvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));
  return app;
}
