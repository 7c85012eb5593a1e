// Morvane: the font editor's entry.
#include <QCoreApplication>
#include <QWidget>

#include "app/MainMenu.h"
#include "app/OpenFiles.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/VersionGate.h"
#include "platform/DocumentController.h"
#include "platform/Window.h"

int main(int argc, char** argv) {
  if (!morvane::checkSystemVersion(morvane::runningPlatformVersion(), morvane::minimumPlatformVersion()))
    return 0;

  VQApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Morvane"));
  QCoreApplication::setApplicationVersion(app.versionString());

  VQMenu::initialize();
  VQMenu delegate;
  delegate.init();
  app.setDelegate(&delegate);
  app.setMainMenu(buildMainMenu(delegate));
  delegate.awakeFromNib(app.mainMenu());

  // Files named on the command line open as documents.
  const int opened =
      morvane::openFilesFromCommandLine(platform::DocumentController::sharedDocumentController(), app.arguments().mid(1));

  // Window systems here have no menu bar without a window: the application's own window carries it
  // while no document is open.
  platform::Window window;
  window.setWindowTitle(QStringLiteral("Morvane"));
  window.setCentralWidget(new QWidget);
  window.resize(900, 600);
  if (opened == 0) window.show();

  return app.run();
}
