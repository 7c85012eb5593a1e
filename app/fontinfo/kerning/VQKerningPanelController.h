#pragma once
// The kerning panel: a floating tool window that lists the kerning of the front document's
// shown master, in the writing direction of its selected tab, as first keys with their second
// keys beneath. One controller for the whole application (made by class name).
#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/document/VQDocument.h"
#include "app/fontinfo/kerning/VQKerningTextList.h"
#include "platform/NotificationCenter.h"
#include "platform/Object.h"

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeView;
class QWidget;
class VQDocument;
class VQFont;
class VQFontMaster;
class VQKerningPanelModel;
class VQWindowController;

// One row: a first key (with its second keys as children) or a second key with its value.
struct VQKerningPanelItem {
  QString name;
  QString key;
  double value = 0;  // second-level rows only
  std::vector<VQKerningPanelItem> children;
  const VQKerningPanelItem* parent = nullptr;
};

class VQKerningPanelController : public QObject, public platform::Object {
  Q_OBJECT
 public:
  VQKerningPanelController();
  ~VQKerningPanelController() override;

  // The panel's window, made on first use.
  QWidget* window();
  // Hides the panel when it is shown, else shows it; "showKerningPanel" follows.
  void showKerningPanel();
  // Follows a document (null: none, which is ignored while a document is open).
  void setDocument(VQDocument* document);
  VQDocument* document() const { return document_; }
  // Rebuilds the list from the document's current master and direction (only while shown).
  void reload();
  void updatePairCountTextField();
  // Whether one key passes the search filter.
  bool validateListItem(const QString& key) const;

  // The commands (menu, buttons and keys of the panel reach these).
  void remove();
  void compressKerning();
  void cleanUp();
  void copy();
  void paste();
  void addAllVezozuToEditView();
  void showPairForItem(const VQKerningPanelItem* item);
  // The selected rows as named pairs, and as a text list; a text list written as named pairs.
  VQNamedKerningPairs kerningDict();
  QString kerningListString() { return VQFormatKerningTextList(kerningDict()); }
  void setKerningListString(const QString& text) { setKerningDict(VQParseKerningTextList(text)); }
  void setKerningDict(const VQNamedKerningPairs& pairs);
  // An edit of a cell (column 0 renames the key, column 1 sets the value).
  void setObjectValue(const VQKerningPanelItem* item, int column, const QString& text);

  const std::vector<VQKerningPanelItem>& kerningItems() const { return items_; }
  QTreeView* kerningList() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* pairCountTextField() const { return pairCount_; }
  QMenu* searchMenu() const { return searchMenu_; }
  int direction() const { return direction_; }

 private:
  void buildWindow();
  void setSearchMode(const QString& mode);
  void resetSearchMode();
  void updateSearchMenuMarks();
  void findChanged();
  void scheduleReload();
  void follow(VQDocument* document);
  void unfollow();
  void followFrontWindow();
  void selectionChanged();
  VQFont* font() const;
  VQWindowController* windowController() const;
  VQFontMaster* master() const;
  int currentDirection() const;
  QString nameForKey(const QString& key, bool first) const;
  char32_t characterForKey(const QString& key, bool first, bool vertical) const;
  QList<char32_t> charactersForKey(const QString& key, bool first, bool vertical) const;
  const VQKerningPanelItem* itemForIndex(const QModelIndex& index) const;
  QList<const VQKerningPanelItem*> selectedItems() const;
  void replaceAroundCursor(const QString& text, bool wholeText);
  void runTidyingCommand(const QString& name, const std::function<void(VQFont*)>& command);

  friend class VQKerningPanelModel;
  QPointer<QWidget> window_;
  QTreeView* list_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* pairCount_ = nullptr;
  QMenu* searchMenu_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  VQKerningPanelModel* model_ = nullptr;

  QPointer<VQDocument> document_;
  VQFont* followedFont_ = nullptr;
  int fontObserver_ = 0;
  int masterObserver_ = 0;
  VQWindowController* observedController_ = nullptr;
  std::vector<platform::ObserverToken> notifications_;

  std::vector<VQKerningPanelItem> items_;
  QString searchString_;
  int keyState_ = 0, groupState_ = 0, sideState_ = 0;
  std::optional<QSet<QString>> selectedVezozu_;
  int direction_ = 0;
  bool updatingSelection_ = false;
  bool reloadPending_ = false;
  bool reloadAfterEdit_ = false;
  const VQKerningPanelItem* lastSelectedItem_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
