/*
 * Builds and refills the font tab's context menu and carries out what is picked in it. Two routes
 * lead in: the list's menu is emptied and refilled for the clicked row, while the icon grid gets a
 * new menu for the given indexes; both end in the same building method. The list of glyphs settled
 * there is copied into the info item, the colour buttons and the callbacks' actions, so that they
 * work on the glyphs the menu was built for. The copy submenu arrives through the callback
 * registry, so its registration has to come before the first menu is built. Hinting goes by the
 * window's current tool instead, with the tab's selected layers.
 */
#include "app/fontview/VQGlyphContextMenu.h"

#include "app/fontview/VQFontListView.h"
#include "app/fontview/VQFontViewController.h"
#include "app/window/VQWindowController.h"
#include "core/VQCallbackHandler.h"
#include "core/plugin/MorvaneTool.h"
#include "core/plugin/VQToolPlugin.h"
#include "platform/ClassRegistry.h"
#include "core/fontview/VQGlyphFiltering.h"
#include "core/model/VQModel.h"
#include "platform/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>
#include <typeinfo>

VQContextMenuCallbackProtocol::~VQContextMenuCallbackProtocol() = default;

namespace VQGlyphContextMenu {

// The separator belongs to the pattern and is repeated for each glyph, so it also follows the last
// one: for A and B, tag 4 gives "A, B, " and tag 2 gives "/A/B". Null entries are left out, an
// unknown tag falls back to one name per line, and an empty list gives an empty string.
QString glyphNamesText(const QList<VQGlyph*>& vezozu, int tag) {
  QString format;
  switch (tag) {
    case 1: format = QStringLiteral("%1 "); break;
    case 2: format = QStringLiteral("/%1"); break;
    case 3: format = QStringLiteral("\"%1\",\n"); break;
    case 4: format = QStringLiteral("%1, "); break;
    default: format = QStringLiteral("%1\n"); break;
  }
  QString out;
  for (const VQGlyph* g : vezozu)
    if (g) out += format.arg(g->name());
  return out;
}

}  // namespace VQGlyphContextMenu

// ---------------------------------------------------------------------------------------------
VQGlyphDetailViewController::VQGlyphDetailViewController(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(12, 6, 12, 6);
  glyphName = new QLineEdit(this);
  leftKerningGroup = new QLineEdit(this);
  rightKerningGroup = new QLineEdit(this);
  exportsCheckbox = new QCheckBox(tr("Export"), this);
  form->addRow(tr("Name"), glyphName);
  form->addRow(tr("Left Group"), leftKerningGroup);
  form->addRow(tr("Right Group"), rightKerningGroup);
  form->addRow(QString(), exportsCheckbox);
  // The three text fields write on Return; text typed and then left by closing the menu changes
  // nothing.
  connect(glyphName, &QLineEdit::returnPressed, this, [this] { setName(glyphName->text()); });
  connect(leftKerningGroup, &QLineEdit::returnPressed, this, [this] { setLeftGroup(leftKerningGroup->text()); });
  connect(rightKerningGroup, &QLineEdit::returnPressed, this, [this] { setRightGroup(rightKerningGroup->text()); });
  // Listens to clicked, which setCheckState does not emit, so filling the box in
  // setRepresentedObject writes nothing back to the glyphs.
  connect(exportsCheckbox, &QCheckBox::clicked, this, [this] {
    // A click on a mixed box turns it on, as the check box shows it.
    exportsCheckbox->setTristate(false);
    setExports(exportsCheckbox->checkState());
  });
}

// Fills the fields from the glyphs and keeps its own copy of the list, which the setters use
// later. The name can be edited for exactly one glyph.
void VQGlyphDetailViewController::setRepresentedObject(const QList<VQGlyph*>& vezozu) {
  vezozu_ = vezozu;
  const QString multiple = tr("Multiple Selection");
  if (vezozu.size() == 1) {
    glyphName->setReadOnly(false);
    glyphName->setText(vezozu.first()->name());
    glyphName->setPlaceholderText(QString());
  } else {
    glyphName->setReadOnly(true);
    glyphName->clear();
    glyphName->setPlaceholderText(multiple);
  }
  // Shows a group when every glyph has the same non-empty one. Groups "A" and "A" show A; "A" and
  // none differ, so the field is blank with the "Multiple Selection" placeholder; none at all
  // leaves both field and placeholder empty.
  auto showGroup = [&](QLineEdit* field, QString (*of)(const VQGlyph*)) {
    bool any = false, allSame = true;
    QString first;
    for (qsizetype i = 0; i < vezozu.size(); ++i) {
      const QString g = of(vezozu[i]);
      if (!g.isEmpty()) any = true;
      if (i == 0) first = g;
      else if (g != first) allSame = false;
    }
    if (any && allSame && !first.isEmpty()) {
      field->setText(first);
      field->setPlaceholderText(QString());
    } else {
      field->clear();
      field->setPlaceholderText(any ? multiple : QString());
    }
  };
  showGroup(leftKerningGroup, [](const VQGlyph* g) { return g->leftKerningGroup(); });
  showGroup(rightKerningGroup, [](const VQGlyph* g) { return g->rightKerningGroup(); });
  // On an empty list the loop does not run and agree stays true, so first() is never reached; the
  // check below relies on testing isEmpty() before it asks for the first glyph.
  bool agree = true;
  for (const VQGlyph* g : vezozu)
    if (g->exports() != vezozu.first()->exports()) agree = false;
  // Tristate is on just for mixed values; left on for glyphs that agree, clicks would step through
  // the partial state as well.
  exportsCheckbox->setTristate(!agree);
  if (vezozu.isEmpty()) exportsCheckbox->setCheckState(Qt::Unchecked);
  else exportsCheckbox->setCheckState(!agree ? Qt::PartiallyChecked : vezozu.first()->exports() ? Qt::Checked : Qt::Unchecked);
}

void VQGlyphDetailViewController::closeMenu() {
  if (containingMenu_) containingMenu_->close();
}

void VQGlyphDetailViewController::setName(const QString& text) {
  // The tests run left to right: the glyph's setName is reached only for a single glyph and a text
  // that is neither empty nor its present name, and a refusal is logged. The menu closes in every
  // case.
  if (vezozu_.size() == 1 && !text.isEmpty() && text != vezozu_.first()->name() && !vezozu_.first()->setName(text))
    platform::log(QStringLiteral("The name %1 cannot be used").arg(text));
  closeMenu();
}

void VQGlyphDetailViewController::setUnicode(const QString& text) {
  if (vezozu_.size() == 1) vezozu_.first()->setUnicode(text);
  closeMenu();
}

void VQGlyphDetailViewController::setLeftGroup(const QString& text) {
  for (VQGlyph* g : vezozu_) g->setLeftKerningGroup(text);
  closeMenu();
}

void VQGlyphDetailViewController::setRightGroup(const QString& text) {
  for (VQGlyph* g : vezozu_) g->setRightKerningGroup(text);
  closeMenu();
}

void VQGlyphDetailViewController::setExports(Qt::CheckState state) {
  if (state != Qt::PartiallyChecked && !vezozu_.isEmpty()) {
    VQFont* font = vezozu_.first()->parent();
    // Brackets the whole loop in one pair of calls; both sit behind the same null test, so each
    // disable is matched by an enable.
    if (font) font->disableUpdateInterface();
    for (VQGlyph* g : vezozu_) g->setExport(state == Qt::Checked);
    if (font) font->enableUpdateInterface();
  }
  closeMenu();
}

// ---------------------------------------------------------------------------------------------
// The tab's side of the menu.

namespace {

// The tab's own entry, registered once for the whole run by the first tab made.
class FontTabMenuCallback : public VQContextMenuCallbackProtocol {
 public:
  void contextMenuCallback(QMenu* menu, const QList<VQGlyph*>& vezozu) override {
    QMenu* sub = menu->addMenu(QObject::tr("Copy Glyph Names"));
    const std::pair<const char*, int> items[] = {
        {"Space Separated", 1}, {"One per Line", 0}, {"Comma Separated", 4}, {"Slashed", 2}, {"Python List", 3}};
    for (const auto& [title, tag] : items) {
      QAction* a = sub->addAction(QObject::tr(title));
      a->setData(tag);
      // The list and the tag are captured by value, since the action fires after this method has
      // returned and its reference parameter may no longer hold.
      QObject::connect(a, &QAction::triggered, a, [vezozu, tag = tag] {
        QApplication::clipboard()->setText(VQGlyphContextMenu::glyphNamesText(vezozu, tag));
      });
    }
  }
};

}  // namespace

void VQFontViewController::registerContextMenuCallbackOnce() {
  // One flag shared by all tabs: a second registration would put the copy submenu into each menu
  // twice.
  static bool registered = false;
  if (registered) return;
  registered = true;
  VQCallbackHandler::addCallback(std::make_shared<FontTabMenuCallback>(), QString::fromLatin1(kVQContextMenuCallbackName));
}

QMenu* VQFontViewController::_menuNeedsUpdate_forSelectedVezozu(QMenu* menu, const QList<VQGlyph*>& vezozu) {
  // 1. The info item (made with the menu, which owns it; the tab keeps a reference to the last).
  glyphInfoViewController = new VQGlyphDetailViewController;
  glyphInfoViewController->setRepresentedObject(vezozu);
  glyphInfoViewController->setContainingMenu(menu);
  auto* info = new QWidgetAction(menu);
  // The action takes over the widget and is itself a child of the menu, so clearing or deleting
  // the menu removes both.
  info->setDefaultWidget(glyphInfoViewController);
  menu->addAction(info);
  // 2. The colour labels of the vezozu concerned.
  auto* labels = new QWidget;
  auto* row = new QHBoxLayout(labels);
  row->setContentsMargins(12, 2, 12, 2);
  row->setSpacing(3);
  const auto& colors = VQGlyphFiltering::labelColors();
  // Starts at -1, the index the "Not Set" button writes, so there is one button more than colours;
  // colors[i] is read only from 0 on.
  for (int i = -1; i < colors.size(); ++i) {
    auto* b = new QToolButton(labels);
    b->setFixedSize(16, 16);
    b->setAutoRaise(true);
    b->setToolTip(i < 0 ? tr("Not Set") : QString());
    b->setStyleSheet(i < 0 ? QStringLiteral("QToolButton { border: 1px solid gray; border-radius: 8px; }")
                           : QStringLiteral("QToolButton { background: %1; border-radius: 8px; }").arg(colors[i].name()));
    // The menu is the connection's context object, so the handler ends with the menu it closes.
    connect(b, &QToolButton::clicked, menu, [this, vezozu, i, menu] {
      if (font_) font_->disableUpdateInterface();
      for (VQGlyph* g : vezozu) g->setColorIndex(i);
      if (font_) font_->enableUpdateInterface();
      menu->close();
    });
    row->addWidget(b);
  }
  auto* labelAction = new QWidgetAction(menu);
  labelAction->setDefaultWidget(labels);
  menu->addAction(labelAction);
  // 3.
  menu->addSeparator();
  // 4. Hinting, when the current tool offers it.
  addAutohintItem(menu);
  // 5. Callbacks, in registration order; objects that do not answer are skipped.
  for (const auto& object : VQCallbackHandler::callbacksForType(QString::fromLatin1(kVQContextMenuCallbackName))) {
    auto* callback = dynamic_cast<VQContextMenuCallbackProtocol*>(object.get());
    if (!callback || !callback->respondsToSelector("contextMenuCallback:forSelectedVezozu:")) continue;
    // An exception from one callback is logged and the loop goes on to the next; entries added
    // before the throw stay in the menu.
    try {
      callback->contextMenuCallback(menu, vezozu);
    } catch (const std::exception& e) {
      platform::log(QStringLiteral("Error in callback: %1: %2").arg(QString::fromLatin1(typeid(*callback).name()), QString::fromUtf8(e.what())));
    }
  }
  // 6. The tab becomes the menu's delegate (once for a menu that is refilled each time).
  if (!menu->property("VQFontTabDelegate").toBool()) {
    menu->setProperty("VQFontTabDelegate", true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
  }
  return menu;
}

void VQFontViewController::menuNeedsUpdate(QMenu* menu) {
  // With another menu, or a click outside the rows, the method returns before clearing, so the old
  // entries stay.
  if (!menu || menu != listViewContextMenu || !listViewTableview) return;
  const int row = listViewTableview->clickedRow();
  const QList<VQGlyph*>& shown = vezozuArray.arrangedObjects();
  if (row < 0 || row >= shown.size()) return;
  // A click inside the selection concerns all of it, a click elsewhere just that row: with rows 2,
  // 3 and 5 selected, clicking 3 gives three glyphs and clicking 4 gives one.
  const QList<VQGlyph*> vezozu =
      vezozuArray.selectionIndexes().contains(row) ? vezozuArray.selectedObjects() : QList<VQGlyph*>{shown[row]};
  // Submenus are children of the menu, not of their items: they go with the old entries.
  for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
  menu->clear();
  _menuNeedsUpdate_forSelectedVezozu(menu, vezozu);
}

// The colour labels are made with the menu and need no word of its opening.
void VQFontViewController::menuWillOpen(QMenu*) {}

void VQFontViewController::menuDidClose(QMenu*) {
  if (fontIconView) fontIconView->setActiveSelection({});
}

// The TrueType instructor is looked up by name each time: it lies outside the application and may
// come with a plug-in loaded later.
QAction* VQFontViewController::addAutohintItem(QMenu* menu) {
  VQWindowController* window = windowController();
  MorvaneToolEvent* tool = window ? window->toolEventDelegate() : nullptr;
  if (!tool) return nullptr;
  static const QString instructor = QStringLiteral("MorvaneToolTrueTypeInstructor");
  QString title;
  // Tested before the selector, so the instructor gets the TrueType title even if it also answers
  // "autohint:".
  if (platform::ClassRegistry::shared().hasClass(instructor) && tool->className() == instructor)
    title = tr("AutoHint TrueType");
  else if (tool->respondsToSelector("autohint:"))
    title = tr("AutoHint PostScript");
  else
    return nullptr;
  QAction* item = menu->addAction(title);
  item->setShortcut(QKeySequence());
  item->setObjectName(QStringLiteral("autohint:"));
  // Taken when the item is made, so a selection changed while the menu is open does not alter what
  // gets hinted.
  const QList<VQLayer*> layers = selectedLayers();
  connect(item, &QAction::triggered, this, [this, tool, layers] {
    // The tool may have changed while the menu was open; hint only with the one that offered it.
    VQWindowController* w = windowController();
    // The captured tool pointer is merely compared here, and used once it equals the window's
    // present tool.
    if (w && w->toolEventDelegate() == tool) tool->autohint(layers);
  });
  return item;
}

void VQFontViewController::autohint() {
  const QList<VQLayer*> layers = selectedLayers();
  if (layers.isEmpty()) return;
  VQWindowController* window = windowController();
  MorvaneToolEvent* tool = window ? window->toolEventDelegate() : nullptr;
  // Without a window, or with a tool that does not answer, a path tool made for this one call does
  // the hinting; the redraw follows either way.
  if (tool && tool->respondsToSelector("autohintLayers:")) {
    tool->autohintLayers(layers);
  } else {
    MorvanePathPlugin pathTool;
    pathTool.autohintLayers(layers);
  }
  redraw();
}

QMenu* VQFontViewController::collectionView_menuForItemsAtIndexes(VQCollectionView*, const QList<qsizetype>& indexes) {
  QList<VQGlyph*> vezozu;
  const QList<void*>& content = fontIconView->content();
  for (qsizetype i : indexes)
    if (i >= 0 && i < content.size()) vezozu << static_cast<VQGlyph*>(content[i]);
  if (vezozu.isEmpty()) return nullptr;
  auto* menu = new QMenu(fontIconView);
  // Each call makes a menu of its own, which deletes itself on closing, so menus do not pile up
  // under the icon view.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  return _menuNeedsUpdate_forSelectedVezozu(menu, vezozu);
}
