#include "app/MainMenu.h"

#include <QCoreApplication>

#include "app/VQMenu.h"
#include "platform/Event.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MainMenu", text); }

platform::Menu* addSubmenu(platform::Menu& main, const QString& title) {
  auto* item = main.addItem(title);
  item->setSubmenu(std::make_unique<platform::Menu>(title));
  return item->submenu();
}

}  // namespace

std::unique_ptr<platform::Menu> buildMainMenu(VQMenu& delegate) {
  auto main = std::make_unique<platform::Menu>();

  platform::Menu* app = addSubmenu(*main, QStringLiteral("Morvane"));
  app->addItem(tr("About Morvane"), "about:");
  app->addSeparator();
  app->addItem(tr("Preferences..."), "showMainPreferences:", QStringLiteral(","));
  app->addSeparator();
  app->addItem(tr("Quit Morvane"), "terminate:", QStringLiteral("q"));

  platform::Menu* file = addSubmenu(*main, tr("File"));
  file->addItem(tr("New"), "newDocument:", QStringLiteral("n"));
  file->addItem(tr("New Project"), "newProjectDocument:");
  file->addItem(tr("Open..."), "openDocument:", QStringLiteral("o"));
  file->addSeparator();
  file->addItem(tr("Close"), "performClose:", QStringLiteral("w"));
  file->addItem(tr("Save"), "saveDocument:", QStringLiteral("s"));
  file->addItem(tr("Save As..."), "saveDocumentAs:", QStringLiteral("S"));
  file->addItem(tr("Revert to Saved"), "revertDocumentToSaved:");
  file->addSeparator();
  file->addItem(tr("Export..."), "exportFont:", QStringLiteral("e"));

  platform::Menu* edit = addSubmenu(*main, tr("Edit"));
  edit->addItem(tr("Undo"), "undo:", QStringLiteral("z"));
  edit->addItem(tr("Redo"), "redo:", QStringLiteral("Z"));
  edit->addSeparator();
  edit->addItem(tr("Cut"), "cut:", QStringLiteral("x"));
  edit->addItem(tr("Copy"), "copy:", QStringLiteral("c"));
  edit->addItem(tr("Paste"), "paste:", QStringLiteral("v"));
  edit->addItem(tr("Delete"), "delete:");
  edit->addItem(tr("Select All"), "selectAll:", QStringLiteral("a"));
  edit->addSeparator();
  // Tag 12: the text finder's "show replace interface".
  platform::MenuItem* findReplace = edit->addItem(tr("Find and Replace..."), "performTextFinderAction:", QStringLiteral("f"));
  findReplace->setKeyEquivalentModifierMask(platform::CommandKeyMask | platform::OptionKeyMask);
  findReplace->setTag(12);

  platform::Menu* fontMenu = addSubmenu(*main, tr("Font"));
  fontMenu->addItem(tr("Font Info..."), "showFontInfoWindow:", QStringLiteral("i"));

  platform::Menu* view = addSubmenu(*main, tr("View"));
  // Zoom commands go to the first responder: the canvas zooms the edit view, the font tab sizes
  // its grid.
  platform::MenuItem* zoomIn = view->addItem(tr("Zoom In"), "zoomIn:", QStringLiteral("="));
  zoomIn->addAlternateKeyEquivalent(QStringLiteral("+"));
  view->addItem(tr("Zoom Out"), "zoomOut:", QStringLiteral("-"));
  view->addItem(tr("Actual Size"), "zoomToActualSize:");
  view->addItem(tr("Fit in Window"), "zoomFitInWindow:", QStringLiteral("0"));
  // Reporter items go below this separator.
  view->addSeparator();

  // Commands of the document window on the selected vezozu (the window controller answers them).
  platform::Menu* glyph = addSubmenu(*main, tr("Glyph"));
  glyph->addItem(tr("Add Glyphs..."), "generateVezozu:");
  glyph->addItem(tr("Update Glyph Info"), "updateGlyphInfo:");
  glyph->addItem(tr("Update Metrics"), "updateMetrics:");
  glyph->addItem(tr("Update Metrics for All Masters"), "updateAllMetrics:");
  glyph->addItem(tr("Decompose Components"), "decomposeComponets:");
  glyph->addItem(tr("Assign Mask..."), "assignMask:");
  glyph->addSeparator();
  glyph->addItem(tr("Generate Instances"), "generateInstances:");
  glyph->addItem(tr("Import AFM..."), "importAfm:");

  platform::Menu* filter = addSubmenu(*main, tr("Filter"));
  // Filters go below the separator, one item each, as the plug-ins load.
  platform::MenuItem* lastFilter = filter->addItem(tr("Last Filter"), "runLastFilter:");
  lastFilter->setTarget(&delegate);
  filter->addSeparator();
  delegate.setFilterMenu(filter);
  delegate.setLastFilterMenuItem(lastFilter);

  platform::Menu* script = addSubmenu(*main, tr("Script"));
  // Scripts go above the separator; the fixed items follow it.
  script->addSeparator();
  delegate.setRunAgainMenuItem(script->addItem(tr("Run Last Script")));
  script->addItem(tr("Reload Scripts"), "reloadScriptMenu:");
  script->addItem(tr("Open Scripts Folder"), "showScriptFolder:");
  script->addItem(tr("Install Modules..."), "installModules:");

  platform::Menu* window = addSubmenu(*main, tr("Window"));
  window->addItem(tr("Minimize"), "performMiniaturize:", QStringLiteral("m"));
  window->addSeparator();
  window->addItem(tr("Macro Panel"), "showMacroPanel:");
  window->addItem(tr("Glyph Info"), "showGlyphInfoPanel:");
  window->addItem(tr("Kerning"), "showKerningPanel:");

  return main;
}
