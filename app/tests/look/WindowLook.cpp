// Shows a document window (or an alert) on screen for a look, not a test:
//   window_look DOCUMENT [light|dark|white|alert]
// light, dark: the window with three edit tabs under a light or dark palette; white: the same with
// the "White" tab style; alert: a wide alert with a long report text over the window.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/document/VQDocument.h"
#include "app/window/VQWindowController.h"
#include "kit/VQAlert.h"
#include "kit/VQTabBarControl.h"
#include "platform/Appearance.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return std::fprintf(stderr, "usage: window_look DOCUMENT [light|dark|white|alert]\n"), 2;
  const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("light");
  QApplication::setPalette(mode == QLatin1String("dark") ? platform::darkPalette() : platform::lightPalette());
  VQWindowController::initialize();
  VQDocument doc;
  platform::Error e;
  const QString path = QString::fromLocal8Bit(argv[1]);
  if (!doc.readFromURL(path, QString::fromLatin1(VQDocument::kNativeType), &e))
    return std::fprintf(stderr, "cannot read %s: %s\n", argv[1], qPrintable(e.localizedDescription())), 1;
  doc.setFileURL(path);
  doc.makeWindowControllers();
  auto* w = dynamic_cast<VQWindowController*>(doc.windowController());
  if (!w) return std::fprintf(stderr, "no document window\n"), 1;
  for (const char* s : {"abc", "nano", "Hamburg"}) w->addTabWithString(QString::fromLatin1(s));
  w->showTabAtIndex(2);
  if (mode == QLatin1String("white")) w->tabBarControl()->setStyleName(QStringLiteral("White"));
  QWidget* window = w->window();
  window->resize(1200, 800);
  window->move(40, 40);
  window->show();
  VQAlert alert;
  if (mode == QLatin1String("alert")) {
    QTimer::singleShot(300, [&alert] {
      alert.setMessageText(QStringLiteral("The filter could not run on 3 glyphs"));
      QString text = QStringLiteral("Traceback (most recent call last):\n");
      for (int i = 0; i < 14; ++i)
        text += QStringLiteral("  File \"/home/designer/.local/share/Morvane/Scripts/Outline/Fix Overlaps %1.py\", line %2, in <module>\n")
                    .arg(i)
                    .arg(40 + i * 3);
      text += QStringLiteral("ValueError: the path of /uni4E00 in master Bold is not closed");
      alert.setInformativeText(text);
      alert.setDefaultButtonTitle(QStringLiteral("OK"));
      alert.setSecondaryButtonTitle(QStringLiteral("Cancel"));
      alert.setIsWide(true);
      alert.runModal();
    });
  }
  return app.exec();
}
