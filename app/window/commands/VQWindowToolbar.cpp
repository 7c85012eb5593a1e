/*
 * Builds the items of the window's main toolbar and keeps them in step with the controller. The
 * toolbar asks for identifiers, then for the item of each one; clicks and menu choices go from the
 * item to the controller, and validateToolbarItem brings the controller's state back to the
 * buttons. Building the tool and layer items also records how many tools and masters they show,
 * and toolbarShouldReload compares those counts with the current ones.
 */
#include "app/window/commands/VQWindowToolbar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <exception>

#include "app/window/VQWindowController.h"
#include "core/model/VQModel.h"
#include "core/plugin/MorvaneTool.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

// A new item needs its identifier in the allowed list and a branch in
// toolbar_itemForItemIdentifier; the default list decides whether it is there from the start.
const QString VQWindowToolbar::kFontInfo = QStringLiteral("Toolbar Font Info");
const QString VQWindowToolbar::kTools = QStringLiteral("Toolbar Tools");
const QString VQWindowToolbar::kShowSidebar = QStringLiteral("TOOLBAR_SHOWSIDEBAR");
const QString VQWindowToolbar::kLayerSelect = QStringLiteral("Toolbar Layer select");
const QString VQWindowToolbar::kListMode = QStringLiteral("Toolbar List Mode");
const QString VQWindowToolbar::kAdaptiveSpace = QStringLiteral("TOOLBAR_AdaptiveSpaceItem");

namespace {

// A row of buttons, one of which is on (or, momentary, none).
struct Segments {
  QWidget* view;
  // A child of view, so it is deleted with it, and groupOf can find it there.
  QButtonGroup* group;
};

// The button ids are the positions in titles, from 0, and callers use them directly as a master,
// tool or list mode index. Without exclusive the buttons are not checkable and only report clicks.
Segments makeSegments(const QStringList& titles, bool exclusive, int segmentWidth) {
  auto* view = new QWidget;
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  auto* group = new QButtonGroup(view);
  group->setExclusive(exclusive);
  for (qsizetype i = 0; i < titles.size(); ++i) {
    auto* b = new QToolButton;
    b->setText(titles[i]);
    b->setToolTip(titles[i]);
    b->setCheckable(exclusive);
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setMinimumWidth(segmentWidth);
    group->addButton(b, int(i));
    row->addWidget(b);
  }
  return {view, group};
}

QButtonGroup* groupOf(const platform::ToolbarItem& item) {
  return item.view() ? item.view()->findChild<QButtonGroup*>() : nullptr;
}

// In an exclusive group, checking one button unchecks the others. setChecked does not emit
// idClicked, so bringing the state back from the controller does not trigger the command again. An
// id without a button changes nothing.
void checkOnly(QButtonGroup* group, int id) {
  if (!group) return;
  if (QAbstractButton* b = group->button(id); b && !b->isChecked()) b->setChecked(true);
}

}  // namespace

VQWindowToolbar::VQWindowToolbar(VQWindowController* controller)
    : controller_(controller), toolbar_(new platform::Toolbar(QStringLiteral("TRMainToolbar"), this)) {}

VQWindowToolbar::~VQWindowToolbar() {
  // A toolbar that lives on must not call into a destroyed delegate.
  if (toolbar_) toolbar_->setDelegate(nullptr);
}

QStringList VQWindowToolbar::toolbarDefaultItemIdentifiers(platform::Toolbar*) {
  return {kFontInfo, kListMode, kLayerSelect, kAdaptiveSpace, kTools, platform::Toolbar::kFlexibleSpaceIdentifier, kShowSidebar};
}

QStringList VQWindowToolbar::toolbarAllowedItemIdentifiers(platform::Toolbar*) {
  return {kFontInfo, kTools, kShowSidebar, kLayerSelect, kListMode, kAdaptiveSpace,
          platform::Toolbar::kSeparatorIdentifier, platform::Toolbar::kSpaceIdentifier,
          platform::Toolbar::kFlexibleSpaceIdentifier, QStringLiteral("NSToolbarCustomizeToolbarItem")};
}

// Compares counts only: an item built for two masters is out of date once the font has three.
// Without a font the masters are not compared.
bool VQWindowToolbar::toolbarShouldReload(platform::Toolbar*) {
  const VQFont* font = controller_->documentFont();
  return controller_->toolInstances().size() != toolsShown_ || (font && font->countOfFontMasters() != mastersShown_);
}

// Returns null for an unknown identifier, and for the tools item while there are no tools. The
// view is the context of the click connections, so they end when it is deleted.
std::unique_ptr<platform::ToolbarItem> VQWindowToolbar::toolbar_itemForItemIdentifier(platform::Toolbar*, const QString& id, bool) {
  auto item = std::make_unique<platform::ToolbarItem>(id);
  VQWindowController* c = controller_;
  if (id == kFontInfo) {
    item->setLabel(QStringLiteral("Font Info"));
    item->setPaletteLabel(QStringLiteral("Show Font Info"));
    Segments s = makeSegments({QStringLiteral("Info")}, false, 29);
    item->setView(s.view);
    item->setToolTip(QStringLiteral("Show Font Info (Ctrl+I)"));
    // The Font Info window's own command when the window answers it, else the seam.
    auto show = [c] {
      // The calls are tried from left to right, and the first command that is performed ends the
      // chain.
      if (!c->tryToPerform("showFontInfo:", {}) && !c->tryToPerform("showFontInfoWindow:", {}))
        c->showFontInfoWindowWithTabSelected(quint64(0));
    };
    QObject::connect(s.group, &QButtonGroup::idClicked, s.view, show);
    item->setActivate(show);
    item->setMinSize({35, 22});
    item->setMaxSize({35, 22});
  } else if (id == kShowSidebar) {
    item->setLabel(QStringLiteral("Show Sidebar"));
    item->setPaletteLabel(QStringLiteral("Show Sidebar"));
    Segments s = makeSegments({QStringLiteral("Sidebar")}, false, 30);
    // makeSegments leaves a momentary button uncheckable, but this one has to show whether the
    // sidebar is on.
    s.group->button(0)->setCheckable(true);
    item->setView(s.view);
    item->setToolTip(QStringLiteral("Show Sidebar (Ctrl+Alt+P)"));
    auto toggle = [c] { c->tryToPerform("showSidebar:", {}); };
    QObject::connect(s.group, &QButtonGroup::idClicked, s.view, toggle);
    item->setActivate(toggle);
    item->setMinSize({35, 22});
    item->setMaxSize({60, 22});
    item->setVisibilityPriority(10);
  } else if (id == kLayerSelect) {
    item->setLabel(QStringLiteral("Layers"));
    item->setPaletteLabel(QStringLiteral("Layers"));
    QStringList names;
    const VQFont* font = c->documentFont();
    // Recorded for toolbarShouldReload; without a font it is 0.
    mastersShown_ = font ? font->countOfFontMasters() : 0;
    if (font)
      for (const auto& m : font->fontMasters()) names << m->name();
    Segments s = makeSegments(names, true, 29);
    item->setView(s.view);
    QObject::connect(s.group, &QButtonGroup::idClicked, s.view, [c](int i) { c->setMasterIndex(quint64(i)); });
    // With fewer than two masters there is nothing to choose: the item takes no room.
    if (names.size() < 2) {
      s.view->hide();
      item->setMaxSize({0, 22});
    }
    // The callback runs later, so it keeps its own copy of the names; their positions are the
    // master indexes.
    item->setMenuFormRepresentation([names, c](QMenu* menu) {
      QMenu* sub = menu->addMenu(QStringLiteral("Layers"));
      for (qsizetype i = 0; i < names.size(); ++i)
        QObject::connect(sub->addAction(names[i]), &QAction::triggered, sub, [c, i] { c->setMasterIndex(quint64(i)); });
    });
    item->setVisibilityPriority(11);
  } else if (id == kTools) {
    const auto& tools = c->toolInstances();
    // Recorded before the early return, so an empty list counts as shown and the first tool to
    // arrive asks for a reload.
    toolsShown_ = tools.size();
    if (tools.empty()) return nullptr;
    item->setLabel(QStringLiteral("Tools"));
    item->setPaletteLabel(QStringLiteral("Tools"));
    QStringList titles;
    for (const auto& t : tools) {
      // A tool that is not a MorvaneToolEvent has no title to offer and shows its class name.
      auto* tool = dynamic_cast<MorvaneToolEvent*>(t.get());
      titles << (tool ? tool->title() : t->className());
    }
    Segments s = makeSegments(titles, true, 33);
    for (int i = 0; i < int(tools.size()); ++i) {
      auto* tool = dynamic_cast<MorvaneToolEvent*>(tools[size_t(i)].get());
      // A tool titled Draw with the trigger D gets the tool tip "Draw (D)"; without a trigger the
      // plain title stays.
      if (tool && !tool->trigger().isEmpty()) s.group->button(i)->setToolTip(QStringLiteral("%1 (%2)").arg(titles[i], tool->trigger()));
    }
    item->setView(s.view);
    // The index travels as the sender itself. tagOf reads a number only as qint64 or int, and any
    // other number type would come out as 0, the first tool, hence the cast.
    QObject::connect(s.group, &QButtonGroup::idClicked, s.view, [c](int i) { c->toolsToolbarClicked(qint64(i)); });
    item->setMenuFormRepresentation([titles, c](QMenu* menu) {
      QMenu* sub = menu->addMenu(QStringLiteral("Tools"));
      for (qsizetype i = 0; i < titles.size(); ++i)
        QObject::connect(sub->addAction(titles[i]), &QAction::triggered, sub, [c, i] { c->toolsToolbarClicked(qint64(i)); });
    });
    item->setVisibilityPriority(platform::ToolbarItem::kUserPriority);
  } else if (id == kListMode) {
    item->setLabel(QStringLiteral("List Mode"));
    item->setPaletteLabel(QStringLiteral("List Mode"));
    Segments s = makeSegments({QStringLiteral("Icons"), QStringLiteral("List")}, true, 29);
    item->setView(s.view);
    // The ids match the menu tags below: 0 for icons, 1 for the list.
    QObject::connect(s.group, &QButtonGroup::idClicked, s.view, [c](int i) { c->listModeChanged(qint64(i)); });
    // Its menu form: "Icon Mode" and "List Mode" with the tags 0 and 1.
    item->setMenuFormRepresentation([c](QMenu* menu) {
      QMenu* sub = menu->addMenu(QStringLiteral("List Mode"));
      QAction* icons = sub->addAction(QStringLiteral("Icon Mode"));
      QAction* list = sub->addAction(QStringLiteral("List Mode"));
      QObject::connect(icons, &QAction::triggered, sub, [c] { c->listModeChanged(qint64(0)); });
      QObject::connect(list, &QAction::triggered, sub, [c] { c->listModeChanged(qint64(1)); });
    });
    item->setMinSize({65, 22});
    item->setMaxSize({65, 22});
    item->setVisibilityPriority(12);
  } else if (id == kAdaptiveSpace) {
    item->setKind(platform::ToolbarItem::Kind::AdaptiveSpace);
    item->setVisibilityPriority(platform::ToolbarItem::kUserPriority);
  } else {
    return nullptr;
  }
  return item;
}

// Items are changed only where they differ from the controller's state. The list mode is enabled
// while there is no graphic view, the tools while there is one. The answer is true for every item.
bool VQWindowToolbar::validateToolbarItem(platform::ToolbarItem& item) {
  const bool editing = controller_->graphicView() != nullptr;
  if (item.identifier() == kListMode) {
    // Equal values mean the item is in the wrong state, as it should be enabled exactly when
    // nothing is being edited.
    if (item.isEnabled() == editing) item.setEnabled(!editing);
    // The mode is -1 without a font tab; the buttons then stay as they are.
    if (const int mode = controller_->fontTabListViewMode(); mode >= 0) checkOnly(groupOf(item), mode);
  } else if (item.identifier() == kTools) {
    if (item.isEnabled() != editing) item.setEnabled(editing);
    QButtonGroup* group = groupOf(item);
    const auto& tools = controller_->toolInstances();
    for (size_t i = 0; group && i < tools.size(); ++i) {
      auto* tool = dynamic_cast<MorvaneToolEvent*>(tools[i].get());
      // The tools are read afresh while the buttons date from when the item was built, so a tool
      // added since then has no button yet.
      if (!tool || !group->button(int(i))) continue;
      // Tools may change their icon; a tool whose icon fails keeps its title.
      try {
        const QIcon icon = tool->toolBarIcon();
        if (!icon.isNull()) group->button(int(i))->setIcon(icon);
      } catch (const std::exception& e) {
        platform::log(QStringLiteral("The icon of the tool %1 failed: %2").arg(tool->title(), QString::fromUtf8(e.what())));
      }
    }
    // The range check comes before the cast to int, so a large unsigned index cannot turn into
    // some other button's id.
    if (controller_->selectedToolIndex() < tools.size()) checkOnly(group, int(controller_->selectedToolIndex()));
  } else if (item.identifier() == kLayerSelect) {
    checkOnly(groupOf(item), int(controller_->masterIndex()));
  } else if (item.identifier() == kShowSidebar) {
    if (QButtonGroup* g = groupOf(item); g && g->button(0)) {
      const bool on = controller_->showsSidebar();
      // The click has already toggled the button by itself; this sets it back to the controller's
      // flag if the two differ.
      if (g->button(0)->isChecked() != on) g->button(0)->setChecked(on);
    }
  }
  return true;
}
