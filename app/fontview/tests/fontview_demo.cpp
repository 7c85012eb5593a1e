// Shows the font tab on a font of real letters, for looking at it (screenshots under Xvfb):
// fontview_demo [seconds [list | listmenu | filter | search | letter]]. Settings go to a temporary folder.
#include "OutlineFont.h"
#include "app/fontview/VQFontListView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "core/fontview/VQGlyphGroups.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  QApplication app(argc, argv);
  // A few custom entries of the user's own in the sidebar.
  VQGlyphGroups::writeCustomFilterFile(
      {QVariantMap{{"name", "Vowels"}, {"list", QStringList{"A", "E", "I", "O", "U"}}},
       QVariantMap{{"name", "Drafts"}, {"subGroup", QVariantList{QVariantMap{{"name", "Labelled"}, {"predicate", "colorIndex < 12"}}}}}},
      VQGlyphGroups::customFilterFilePath(), nullptr);
  const bool list = argc > 2 && QByteArray(argv[2]) == "list";
  std::shared_ptr<VQFont> font(outlinefont::make({{0x41, 0x5A}, {0x61, 0x7A}, {0x30, 0x39}, {0x21, 0x2F}, {0xC0, 0xFF}, {0x391, 0x3C9}}).release());
  font->glyphForName("B")->setColorIndex(0);
  font->glyphForName("C")->setColorIndex(4);
  font->glyphForName("a")->setColorIndex(7);
  font->glyphForName("b")->updateChangeCount(0);
  VQFontViewController tab;
  tab.setRepresentedObject(font);
  tab.view()->resize(1600, 1000);
  tab.view()->setWindowTitle(QStringLiteral("Outline Sample — Font"));
  tab.view()->show();
  tab.selectGlyph(font->glyphForName("C"));
  QList<qsizetype> sel = tab.vezozuArray.selectionIndexes();
  sel << tab.vezozuArray.indexOfObject(font->glyphForName("D"));
  tab.vezozuArray.setSelectionIndexes(sel);
  tab.fontIconView->setSelectionIndexes(sel);
  tab._updateSelectedLayers();
  tab.fontIconView->setFocus();
  if (list) {
    tab.setListViewMode(1);
    tab.selectGlyph(font->glyphForName("g"));
  }
  if (argc > 2 && QByteArray(argv[2]) == "listmenu") {
    // The list's own menu, opened on a row beside two selected ones (it is for that row alone).
    tab.setListViewMode(1);
    tab.selectGlyph(font->glyphForName("M"));
    QList<qsizetype> two = tab.vezozuArray.selectionIndexes();
    two << tab.vezozuArray.indexOfObject(font->glyphForName("N"));
    tab.vezozuArray.setSelectionIndexes(two);
    tab.setListViewMode(1);
    QTimer::singleShot(500, &tab, [&tab, row = int(two.last())] {
      QWidget* viewport = tab.listViewTableview->viewport();
      const QPoint at(120, tab.listViewTableview->rowViewportPosition(row + 1) + 8);
      QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
      QApplication::sendEvent(viewport, &e);
    });
  }
  if (argc > 2 && QByteArray(argv[2]) == "filter") {
    // The editing sheet on a smart filter of three rows.
    QVariantMap entry{{"name", "Plain letters"},
                      {"predicate", QStringLiteral("category == \"Letter\" AND layer0.hasComponents == NO AND colorIndex != 9223372036854775807")},
                      {"isLeaf", true}};
    QTimer::singleShot(300, &tab, [&tab, entry] { tab.vezozuGroupViewController->editCustomFilterItem(entry, {2, 0}); });
  }
  if (argc > 2 && QByteArray(argv[2]) == "search") {
    // A search typed once the tab was idle, after a rename and a new Unicode value.
    QTimer::singleShot(300, &tab, [&tab, font] {
      font->glyphForName("Eacute")->setName(QStringLiteral("Eacute.quux"));
      font->glyphForName("Z")->setUnicodes({QStringLiteral("005A"), QStringLiteral("E0AC")});
      tab.vezozUearchField->setText(QStringLiteral("ac"));
    });
  }
  if (argc > 2 && QByteArray(argv[2]) == "letter") {
    // The sidebar's "Letter", after a letter became a symbol and a symbol a letter.
    QTimer::singleShot(300, &tab, [&tab, font] {
      tab.vezozuGroupTreeController->setSelectionIndexPaths({{0, 1}});
      font->glyphForName("B")->setCategory(QStringLiteral("Symbol"));
      font->glyphForName("numbersign")->storeCategory_ = true, font->glyphForName("numbersign")->category_ = QStringLiteral("Letter");
      tab.vezozuGroupTreeController->setSelectionIndexPaths({{0, 2}});
      tab.vezozuGroupTreeController->setSelectionIndexPaths({{0, 1}});
    });
  }
  const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
  if (seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  return app.exec();
}
