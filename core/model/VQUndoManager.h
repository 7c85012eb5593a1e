#pragma once
// Undo history of one glyph (or of any object that wants one). Actions are closures; an undo runs
// a group's closures in reverse order, and whatever they register while undoing becomes the redo.
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

class VQUndoManager {
 public:
  using Action = std::function<void()>;

  VQUndoManager() = default;
  virtual ~VQUndoManager();
  VQUndoManager(const VQUndoManager&) = delete;
  VQUndoManager& operator=(const VQUndoManager&) = delete;

  // Records an action that reverts a change. Ignored while registration is off. Without an open
  // group each registration forms its own group.
  void registerUndo(Action action);

  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return groupingLevel_; }

  void disableUndoRegistration() { ++disabled_; }
  void enableUndoRegistration() {
    if (disabled_ > 0) --disabled_;
  }
  bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

  virtual bool canUndo() const { return !undoStack_.empty(); }
  virtual bool canRedo() const { return !redoStack_.empty(); }
  virtual void undo();
  virtual void redo();
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }

  // Names the group being recorded (or the last one when none is open).
  void setActionName(const QString& name);
  virtual QString undoActionName() const;
  virtual QString redoActionName() const;

  void removeAllActions();
  size_t levelsOfUndo() const { return undoStack_.size(); }

  // Observers told, on the thread that records, whenever any undo manager opens a new group
  // outside undo and redo (the edit view drops its own undo manager when a glyph's opens one).
  using GroupObserver = std::function<void(VQUndoManager*)>;
  static int addGroupOpenedObserver(GroupObserver observer);
  static void removeGroupOpenedObserver(int token);

  // Export holds this while it generates an instance from the parent font.
  std::recursive_mutex& lock() { return lock_; }

 private:
  struct Group {
    std::vector<Action> actions;
    QString name;
  };
  void runGroup(Group group, bool toRedo);
  void groupOpened();
  std::vector<Group>& target() { return undoing_ ? redoStack_ : undoStack_; }

  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  Group open_;
  int groupingLevel_ = 0;
  int disabled_ = 0;
  bool undoing_ = false;
  bool redoing_ = false;
  std::recursive_mutex lock_;
};
