// A window holding the shared views, grabbed to a PNG for a look: views_gallery OUT.png [dark]
#include "app/window/views/VQChoosers.h"
#include "app/window/views/VQColorCells.h"
#include "app/window/views/VQMarkdownTextView.h"
#include "app/window/views/VQMasterIcons.h"
#include "app/window/views/VQOutlineViews.h"
#include "app/window/views/VQSmallViews.h"
#include "app/window/views/VQTextFields.h"
#include "app/window/views/VQTreeController.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

using namespace views;

namespace {

// Builds one window with a label and a view in each grid row, renders it to an image file and ends
// without entering an event loop. The platform and the palette are settled first, since the
// widgets take both up when they are created. Most rows are filled with fixed sample data by plain
// setters, while Swatches paints its cells directly with a painter, as they are drawing code and
// not widgets. The struct here is the delegate of the validating row: it calls text valid when it
// is not empty and sets the error hint in the same call.
struct Required : TextFieldValidation {
  bool textFieldHasValidContent(VQValidatingTextField* f) override {
    // The hint is written on both outcomes, so a null string clears an earlier "required" once
    // there is text.
    f->setErrorHint(f->text().isEmpty() ? QStringLiteral("required") : QString());
    return !f->text().isEmpty();
  }
};

// The list-mode chooser's labels need wider segments than the toolbar's icons.
struct WideSegments : VQSegmentedControl {
  // Three segments at 64 come to 192, close to the minimum width of 190 that main gives the
  // control.
  double defaultCellWidth() const override { return 64.0; }
};

class Swatches : public QWidget {
 public:
  // The painting below reaches x = 290 and y = 30 + 22 = 52, so 300 by 60 holds it all.
  Swatches() { setMinimumSize(300, 60); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // These three frames are 60 wide but start 40 apart, so neighbours share 20 points and a later
    // call paints over what an earlier one left there. The strings have three numbers, four
    // numbers and none.
    VQColorCell::drawWithFrame(&p, QRectF(0, 0, 60, 20), QStringLiteral("255,0,0"));
    VQColorCell::drawWithFrame(&p, QRectF(40, 0, 60, 20), QStringLiteral("0,128,255,128"));
    VQColorCell::drawWithFrame(&p, QRectF(80, 0, 60, 20), QStringLiteral("nonsense"));
    // The two calls swap the flags, so the picture has the cell with each of them set on its own.
    VQColorLabelButtonCell::drawWithFrame(&p, QRectF(130, 0, 22, 22), true, QColor(250, 160, 30), false);
    VQColorLabelButtonCell::drawWithFrame(&p, QRectF(156, 0, 22, 22), false, QColor(40, 170, 90), true);
    // The cell is a plain local with no widget behind it, so the font has to be passed on from
    // this widget.
    VQBackgroundTextFieldCell cell;
    cell.backgroundColor = QColor(250, 240, 170);
    cell.secondaryColor = QColor(40, 60, 160);
    cell.title = QStringLiteral("a.alt  (light | dark)");
    cell.font = font();
    cell.alignment = Qt::AlignHCenter;
    cell.drawInterior(&p, QRectF(0, 30, 290, 22), false);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // QApplication loads the platform plugin in its constructor, so the variable must be set before
  // that. A value from the environment wins; otherwise the program runs without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The arguments are read after QApplication has removed the Qt options it knows, so those do not
  // shift the file name out of position 1.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("views.png");
  if (argc > 2 && QByteArray(argv[2]) == "dark") {
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(28, 28, 28));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(55, 55, 55));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    // Set while no widget exists yet, so each one starts out with the dark colours.
    QApplication::setPalette(p);
  }
  QWidget window;
  window.setAutoFillBackground(true);
  auto* grid = new QGridLayout(&window);

  auto* segmented = new WideSegments;
  segmented->setCellStyle(VQSegmentedControl::CellStyle::NoBackground);
  segmented->setContentArray({QStringLiteral("Light"), QStringLiteral("Regular"), QStringLiteral("Bold")});
  segmented->setSelectedSegment(1);
  segmented->setMinimumWidth(190);
  grid->addWidget(new QLabel("Segmented"), 0, 0);
  grid->addWidget(segmented, 0, 1);

  auto* matrix = new VQMatrixToolControl;
  matrix->setCellSize({56, 28});
  matrix->setIntercellSpacing({2, 0});
  matrix->setContentArray({QVariantMap{{"name", "Sel"}, {"title", "Select"}, {"trigger", "v"}},
                           QVariantMap{{"name", "Pen"}, {"title", "Draw"}, {"trigger", "p"}}});
  matrix->selectCellAtColumn(0);
  grid->addWidget(new QLabel("Tools"), 1, 0);
  grid->addWidget(matrix, 1, 1);

  Required required;
  auto* validating = new VQValidatingTextField;
  // The delegate is in place before the value, and the empty string set next is the one content
  // that Required turns down.
  validating->setDelegate(&required);
  validating->setStringValue(QString());
  grid->addWidget(new QLabel("Validating"), 2, 0);
  grid->addWidget(validating, 2, 1);

  auto* completing = new VQAutoCompleteTextField;
  completing->setText("adieresis");
  grid->addWidget(new QLabel("Completing"), 3, 0);
  grid->addWidget(completing, 3, 1);

  auto* icons = new QWidget;
  auto* iconRow = new QHBoxLayout(icons);
  // The last name is the image that masterImage falls back on for a style without its own, as
  // MasterIconTest checks with "Wobbly".
  for (const char* name : {"Light", "Regular", "Bold", "InfoTemplate"}) {
    auto* tile = new VQMasterIconItemView;
    tile->setFixedSize(44, 44);
    tile->setImage(namedImage(QString::fromLatin1(name)));
    // The wrapper makes this compare characters; two bare char pointers would be compared by
    // address.
    tile->setSelected(QByteArray(name) == "Bold");
    iconRow->addWidget(tile);
  }
  auto* button = new VQMasterIconButton;
  button->setFixedSize(56, 56);
  button->setMasterImage(namedImage("Regular"));
  iconRow->addWidget(button);
  grid->addWidget(new QLabel("Masters"), 4, 0);
  grid->addWidget(icons, 4, 1);

  // A view does not own its model, so the window is made the parent and deletes it.
  auto* tree = new VQTreeController(&window);
  tree->setChildrenKeyPath("children");
  tree->setDisplayKey("name");
  // Leaves keep an empty children list, so every item has the same two keys.
  const auto item = [](const QString& n, QVariantList c = {}) { return QVariantMap{{"name", n}, {"children", c}}; };
  tree->setContent({item("Categories", {item("Letter", {item("Uppercase"), item("Lowercase")}), item("Number")}), item("Filters", {item("Smart")})});
  auto* outline = new VQContextOutlineView;
  outline->setModel(tree);
  outline->setHeaderHidden(true);
  // This opens the rows the model has at this moment, so it comes after setContent and setModel.
  // Earlier, it would leave just Categories and Filters in view.
  outline->expandAll();
  outline->setFixedHeight(140);
  grid->addWidget(new QLabel("Outline"), 5, 0);
  grid->addWidget(outline, 5, 1);

  auto* popup = new VQHighlightPopupButton;
  popup->setText("liga, smcp");
  popup->setBordered(true);
  popup->setFixedSize(130, 28);
  grid->addWidget(new QLabel("Features"), 6, 0);
  grid->addWidget(popup, 6, 1);

  grid->addWidget(new QLabel("Colours"), 7, 0);
  grid->addWidget(new Swatches, 7, 1);

  auto* markdown = new VQMarkdownTextView;
  // One sample for each kind of markup: heading, emphasis, strong, code, link, quote, and both
  // list forms.
  markdown->setPlainText("# Notes\nKern *carefully*, **check** `a.alt` and [the guide](https://example.org).\n> quoted\n- one\n1. two");
  markdown->setFixedHeight(150);
  grid->addWidget(new QLabel("Markdown"), 8, 0);
  grid->addWidget(markdown, 8, 1);

  window.resize(520, 720);
  window.show();
  // Handles the events that show has queued before the picture is taken.
  QApplication::processEvents();
  // save picks the format from the file suffix and returns false when it cannot write, which
  // becomes exit code 1.
  return window.grab().save(out) ? 0 : 1;
}
