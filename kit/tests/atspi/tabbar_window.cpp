// A window with a tab bar of three tabs, for reading its accessible tree from outside. Prints
// "ready" once shown; quits after the seconds given (default 30).
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "kit/VQTabBarControl.h"

namespace {
// A view controller with a title and an empty widget as its view, enough to give the bar a tab.
class Item : public platform::ViewController {
 public:
  explicit Item(const QString& title) {
    setTitle(title);
    setView(new QWidget);
  }
};
}  // namespace

int main(int argc, char** argv) {
  // Set before the QApplication is made, since Qt reads it while starting up. It turns the
  // accessibility bridge on even when no assistive tool has asked for it.
  qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tabbar_window"));
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* bar = new VQTabBarControl;
  auto* content = new QWidget;
  column->addWidget(bar);
  column->addWidget(content, 1);
  bar->setContentView(content);
  bar->setStyleName(QStringLiteral("Yosemite"));
  bar->setUseFullWidth(true);
  std::vector<std::shared_ptr<Item>> items;
  for (const char* t : {"Font", "Hamburg", "nono"}) {
    items.push_back(std::make_shared<Item>(QString::fromLatin1(t)));
    bar->addTabItem(items.back());
  }
  bar->selectTabItem(items[1].get());
  window.resize(600, 200);
  window.show();
  // Connected after the first selection, so a signal sent while selecting "Hamburg" above is not
  // printed. The flush gets the line to a reader on a pipe at once.
  QObject::connect(bar, &VQTabBarControl::tabsChanged, [bar] {
    std::printf("selected %s\n", bar->selectedTabItem() ? qPrintable(bar->selectedTabItem()->title()) : "-");
    std::fflush(stdout);
  });
  QTimer::singleShot(300, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  // An argument of 5 quits after 5000 ms. Text that is not a number gives 0 from atoi, so the
  // program quits as soon as the loop runs.
  QTimer::singleShot((argc > 1 ? std::atoi(argv[1]) : 30) * 1000, &app, &QApplication::quit);
  return app.exec();
}
