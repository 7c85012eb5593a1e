#pragma once
// Undo history of one glyph (or of any object that wants one). Actions are closures; an undo runs
// a group's closures in reverse order, and whatever they register while undoing becomes the redo.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UndoManaging.h"

class VQModelObject;

class VQUndoManager : public platform::UndoManaging {
 public:
  using Action = std::function<void()>;

  VQUndoManager() = default;
  virtual ~VQUndoManager();
  VQUndoManager(const VQUndoManager&) = delete;
  VQUndoManager& operator=(const VQUndoManager&) = delete;

  // Records an action that reverts a change. Ignored while registration is off. Without an open
  // group each registration forms its own group.
  void registerUndo(Action action);
  // The same for an action on an object that may go before the step is undone (a glyph removed, a
  // layer replaced without a record): `alive` is the object's life token; once it has expired the
  // action is skipped and the skip logged, instead of running on freed memory.
  void registerUndo(Action action, std::weak_ptr<void> alive);
  // Where skipped steps are reported (a log line); by default Qt's warning output.
  static void setSkippedStepLogger(std::function<void(const QString&)> logger);

  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return groupingLevel_; }

  void disableUndoRegistration() { ++disabled_; }
  void enableUndoRegistration() {
    if (disabled_ > 0) --disabled_;
  }
  bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

  bool canUndo() const override { return !undoStack_.empty(); }
  bool canRedo() const override { return !redoStack_.empty(); }
  void undo() override;
  void redo() override;
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }

  // Names the group being recorded (or the last one when none is open).
  void setActionName(const QString& name);
  QString undoActionName() const override;
  QString redoActionName() const override;

  void removeAllActions();
  size_t levelsOfUndo() const { return undoStack_.size(); }

  // Observers told, on the thread that records, whenever any undo manager opens a new group
  // outside undo and redo (the edit view drops its own undo manager when a glyph's opens one).
  using GroupObserver = std::function<void(VQUndoManager*)>;
  static int addGroupOpenedObserver(GroupObserver observer);
  static void removeGroupOpenedObserver(int token);

  // The model object whose history this is (a glyph, a font), so that a step can be traced to its
  // document; null for histories of no model object. The owner clears it when it goes.
  VQModelObject* owner() const { return owner_.load(std::memory_order_acquire); }
  void setOwner(VQModelObject* owner) { owner_.store(owner, std::memory_order_release); }

  // Observers told, on the thread that records, of every step that changes what the history
  // holds: a step recorded outside undo and redo, a step undone, a step redone. Documents count
  // them to know whether they differ from their file.
  enum class Step { Done, Undone, Redone };
  using StepObserver = std::function<void(VQUndoManager*, Step)>;
  static int addStepObserver(StepObserver observer);
  static void removeStepObserver(int token);

  // Export holds this while it generates an instance from the parent font.
  std::recursive_mutex& lock() { return lock_; }

 private:
  struct Group {
    std::vector<Action> actions;
    QString name;
  };
  void runGroup(Group group, bool toRedo);
  void groupOpened();
  // Posts "VQUndoNotification" (user info "text") with the owner's document as the object.
  void postUndoNotification(const QString& verb, const QString& actionName);
  void stepTaken(Step step);
  std::vector<Group>& target() { return undoing_ ? redoStack_ : undoStack_; }

  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  Group open_;
  int groupingLevel_ = 0;
  int disabled_ = 0;
  bool undoing_ = false;
  bool redoing_ = false;
  std::recursive_mutex lock_;
  std::atomic<VQModelObject*> owner_{nullptr};
};
