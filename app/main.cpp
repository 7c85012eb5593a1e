// Morvane: the font editor's entry.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <QtDebug>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/MainMenu.h"
#include "app/OpenFiles.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/VersionGate.h"
#include "app/window/VQWindowController.h"
#include "platform/DocumentController.h"
#include "platform/HugePageHeap.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"

int main(int argc, char** argv) {
  // Before anything else runs: it may start the program again.
  platform::useHugePagesForHeap(argv);
  // Answered before anything starts, so it needs no display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Morvane %s\n", MORVANE_VERSION);
      return 0;
    }
  if (!morvane::checkSystemVersion(morvane::runningPlatformVersion(), morvane::minimumPlatformVersion()))
    return 0;

  VQApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Morvane"));
  QCoreApplication::setApplicationVersion(app.versionString());

  // One instance per session: a later start hands its files to the running one and ends.
  const QStringList files = platform::SingleInstance::filesFromArguments(app.arguments(), QDir::currentPath());
  platform::SingleInstance instance(QStringLiteral("com.kestrova.Morvane"));
  if (instance.claim() == platform::SingleInstance::Role::Secondary) {
    QString error;
    if (instance.handOff(files, &error)) return 0;
    qWarning().noquote() << QStringLiteral("Morvane: the running instance did not answer (%1); starting another").arg(error);
  }
  // Files handed over while the application is still starting wait for it.
  QStringList pending = files;
  bool started = false;
  int opened = 0;
  auto openFiles = [&](const QStringList& paths) {
    auto* documents = platform::DocumentController::sharedDocumentController();
    if (!started || !documents) {
      pending << paths;
      return;
    }
    opened += morvane::openFilesFromCommandLine(documents, paths);
  };
  QObject::connect(&instance, &platform::SingleInstance::openRequested, &app, openFiles);

  VQMenu::initialize();
  VQWindowController::initialize();
  VQMenu delegate;
  delegate.init();
  app.setDelegate(&delegate);
  app.setMainMenu(buildMainMenu(delegate));
  delegate.awakeFromNib(app.mainMenu());

  // Files named on the command line, and later the files of every other start, open as documents;
  // a failure names its file, so its alert offers "Show".
  started = true;
  openFiles(std::exchange(pending, {}));

  // Window systems here have no menu bar without a window: the application's own window carries it
  // while no document is open.
  platform::Window window;
  window.setWindowTitle(QStringLiteral("Morvane"));
  window.setCentralWidget(new QWidget);
  window.resize(900, 600);
  if (opened == 0) window.show();

  QObject::connect(&instance, &platform::SingleInstance::activateRequested, &app, [&window] {
    QWidget* front = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!front && w->isVisible() && (w->windowFlags() & Qt::WindowType_Mask) == Qt::Window) front = w;
    if (!front) front = &window;
    front->show();
    front->raise();
    front->activateWindow();
  });

  return app.run();
}
