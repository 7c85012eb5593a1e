#pragma once
// The content of the face chooser shown when a collection is opened: the list of its faces, one
// of which the user picks.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QListWidget;
class QWidget;

// The list's content and the chosen position, kept apart from the view so that the choice can
// be read (and set) without a display.
class VQArrayController {
 public:
  const QStringList& content() const { return content_; }
  // New content selects its first entry (none for an empty list).
  void setContent(const QStringList& content);
  // -1 when nothing is selected.
  int selectionIndex() const { return selectionIndex_; }
  bool setSelectionIndex(int index);  // false (and no change) for a position outside the list
  std::function<void()> onChange;

 private:
  QStringList content_;
  int selectionIndex_ = -1;
};

class VQSelectFontViewController {
 public:
  VQSelectFontViewController();
  ~VQSelectFontViewController();

  VQArrayController& fontListController() { return fontListController_; }
  // The list view, made on first request; it shows the controller's content and selection.
  QWidget* view();

 private:
  void refresh();
  VQArrayController fontListController_;
  std::unique_ptr<QWidget> view_;
  QListWidget* list_ = nullptr;
  bool refreshing_ = false;
};
