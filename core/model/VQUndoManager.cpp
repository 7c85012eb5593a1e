/*
 * Keeps the undo and redo history as stacks of action groups and tells observers when groups open
 * and steps are taken. An edit registers the action that reverses it; undo runs a group backwards
 * and gathers whatever its actions register into the matching redo group, and redo does the
 * opposite. Nested groupings are counted, and only the outermost one is stored. Observers, the
 * skipped-step logger and their lock are shared by all managers.
 */
#include "core/model/VQUndoManager.h"

#include "core/model/VQModel.h"
#include "platform/NotificationCenter.h"
#include "core/model/VQObjectGone.h"

#include <QtGlobal>
#include <atomic>
#include <exception>
#include <utility>

std::atomic<VQObjectGoneHook> VQObjectGone{nullptr};

namespace {
// One lock and one token counter serve both observer lists, so no token occurs in both.
std::mutex observersLock;
int nextToken = 1;

// Observers of one kind, told from whichever thread records; the count is read without the lock
// so that recording costs nothing while nobody listens.
template <class Fn>
struct Observers {
  std::vector<std::pair<int, Fn>> list;
  std::atomic<int> count{0};
  int add(Fn fn) {
    std::lock_guard<std::mutex> g(observersLock);
    const int token = nextToken++;
    list.emplace_back(token, std::move(fn));
    count = int(list.size());
    return token;
  }
  void remove(int token) {
    std::lock_guard<std::mutex> g(observersLock);
    std::erase_if(list, [token](const auto& e) { return e.first == token; });
    count = int(list.size());
  }
  template <class... Args>
  void tell(Args... args) {
    if (count.load(std::memory_order_relaxed) == 0) return;
    // Observers are called from a copy after the lock is released, so they may add or remove
    // observers without a deadlock. One removed meanwhile can still get this last call.
    std::vector<std::pair<int, Fn>> snapshot;
    {
      std::lock_guard<std::mutex> g(observersLock);
      snapshot = list;
    }
    for (auto& e : snapshot) e.second(args...);
  }
};
Observers<VQUndoManager::GroupObserver> groupObservers;
Observers<VQUndoManager::StepObserver> stepObservers;
// A local static exists from the first use, whatever the order of static initialisation. An empty
// function turns logging off, since callers test it first.
std::function<void(const QString&)>& skippedStepLogger() {
  static std::function<void(const QString&)> logger = [](const QString& line) { qWarning("%s", qPrintable(line)); };
  return logger;
}
// Points into the group that runGroup is running on this thread and is null otherwise; wrapped
// actions read it to name the skipped step.
thread_local const QString* runningGroupName = nullptr;
}  // namespace

void VQUndoManager::setSkippedStepLogger(std::function<void(const QString&)> logger) {
  skippedStepLogger() = std::move(logger);
}

// Wraps the action so that the object's life is checked when the action runs, not when it is
// registered. A weak pointer that was never set counts as expired, so its action is skipped.
void VQUndoManager::registerUndo(Action action, std::weak_ptr<void> alive) {
  if (disabled_ > 0 || !action) return;
  registerUndo([action = std::move(action), alive = std::move(alive)] {
    if (!alive.expired()) {
      action();
      return;
    }
    const QString step = runningGroupName && !runningGroupName->isEmpty() ? *runningGroupName : QStringLiteral("an edit");
    if (auto& log = skippedStepLogger())
      log(QStringLiteral("Undo: part of “%1” was skipped: the glyph or layer it changed is gone").arg(step));
  });
}

VQUndoManager::~VQUndoManager() {
  // Scripting keeps groups of a run open; it must hear of a history that goes away.
  if (VQObjectGoneHook hook = VQObjectGone.load(std::memory_order_relaxed)) hook(this);
}

int VQUndoManager::addGroupOpenedObserver(GroupObserver observer) { return groupObservers.add(std::move(observer)); }
void VQUndoManager::removeGroupOpenedObserver(int token) { groupObservers.remove(token); }
int VQUndoManager::addStepObserver(StepObserver observer) { return stepObservers.add(std::move(observer)); }
void VQUndoManager::removeStepObserver(int token) { stepObservers.remove(token); }

void VQUndoManager::stepTaken(Step step) { stepObservers.tell(this, step); }

// Silent during undo and redo, where groups only gather the opposite step.
void VQUndoManager::groupOpened() {
  if (undoing_ || redoing_) return;
  groupObservers.tell(this);
}

void VQUndoManager::registerUndo(Action action) {
  if (disabled_ > 0 || !action) return;
  // Inside a group the action just joins it; clearing the redo history and telling observers wait
  // for endUndoGrouping.
  if (groupingLevel_ > 0) {
    open_.actions.push_back(std::move(action));
    return;
  }
  // A change made outside undo and redo makes the redo history meaningless.
  if (!undoing_ && !redoing_) redoStack_.clear();
  Group g;
  g.actions.push_back(std::move(action));
  target().push_back(std::move(g));
  groupOpened();
  if (!undoing_ && !redoing_) stepTaken(Step::Done);
}

void VQUndoManager::beginUndoGrouping() {
  // Only the outermost call starts a fresh group. For begin, begin, end, end the level goes 1, 2,
  // 1, 0 and one group is stored at the last end.
  if (groupingLevel_++ == 0) {
    open_ = Group{};
    groupOpened();
  }
}

void VQUndoManager::endUndoGrouping() {
  if (groupingLevel_ == 0) return;
  if (--groupingLevel_ > 0) return;
  // A group without actions leaves the redo history as it was and reports no step.
  if (open_.actions.empty()) return;
  const bool outside = !undoing_ && !redoing_;
  if (outside) redoStack_.clear();
  target().push_back(std::move(open_));
  open_ = Group{};
  if (outside) stepTaken(Step::Done);
}

void VQUndoManager::runGroup(Group group, bool toRedo) {
  // Whatever the actions register is gathered into one group with the same name.
  Group collected;
  collected.name = group.name;
  // Sets the caller's open group aside, so that open_ now gathers what the actions register; the
  // second swap below puts it back.
  std::swap(open_, collected);
  const int savedLevel = groupingLevel_;
  // Level 1 makes registerUndo append to open_. Balanced groupings inside an action go from 1 to 2
  // and back, so they never close the gathered group.
  groupingLevel_ = 1;
  (toRedo ? undoing_ : redoing_) = true;
  const QString* outerName = runningGroupName;
  runningGroupName = &group.name;
  // Later edits must be reversed first: after changes from 1 to 2 and from 2 to 3, going backwards
  // restores 2 and then 1.
  for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) {
    // One failing action must not leave the history half run and the manager stuck undoing.
    try {
      (*it)();
    } catch (const std::exception& e) {
      if (auto& log = skippedStepLogger())
        log(QStringLiteral("Undo: part of “%1” failed: %2").arg(group.name, QString::fromUtf8(e.what())));
    } catch (...) {
      if (auto& log = skippedStepLogger()) log(QStringLiteral("Undo: part of “%1” failed").arg(group.name));
    }
  }
  // Puts back the outer name, because this run may itself have been started by an action of
  // another manager.
  runningGroupName = outerName;
  (toRedo ? undoing_ : redoing_) = false;
  groupingLevel_ = savedLevel;
  std::swap(open_, collected);
  // If the actions registered nothing, no group is stored and this step cannot be reversed.
  if (!collected.actions.empty()) (toRedo ? redoStack_ : undoStack_).push_back(std::move(collected));
}

void VQUndoManager::undo() {
  // At level 1 this closes and stores the open group, so its edits are the ones undone.
  if (groupingLevel_ > 0) endUndoGrouping();
  if (undoStack_.empty()) return;
  Group g = std::move(undoStack_.back());
  undoStack_.pop_back();
  // Copied because the group is moved into runGroup and the notification needs the name
  // afterwards.
  const QString name = g.name;
  runGroup(std::move(g), true);
  stepTaken(Step::Undone);
  postUndoNotification(QStringLiteral("Undo"), name);
}

// Mirrors undo: what the actions register goes back to the undo stack.
void VQUndoManager::redo() {
  if (redoStack_.empty()) return;
  Group g = std::move(redoStack_.back());
  redoStack_.pop_back();
  const QString name = g.name;
  runGroup(std::move(g), false);
  stepTaken(Step::Redone);
  postUndoNotification(QStringLiteral("Redo"), name);
}

void VQUndoManager::postUndoNotification(const QString& verb, const QString& actionName) {
  // Told to the document that holds the changed object, so that its window can show the step.
  VQModelObject* o = owner();
  VQFont* font = o ? o->font() : nullptr;
  void* document = font ? font->parent() : nullptr;
  if (!document) return;
  const QString text = actionName.isEmpty() ? verb : verb + u' ' + actionName;
  platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQUndoNotification"), document,
                                                      {{QStringLiteral("text"), text}});
}

void VQUndoManager::setActionName(const QString& name) {
  // Names the open group if there is one, otherwise the latest group on the undo stack; with
  // neither, the name is dropped.
  if (groupingLevel_ > 0) {
    open_.name = name;
  } else if (!undoStack_.empty()) {
    undoStack_.back().name = name;
  }
}

QString VQUndoManager::undoActionName() const {
  return undoStack_.empty() ? QString() : undoStack_.back().name;
}

QString VQUndoManager::redoActionName() const {
  return redoStack_.empty() ? QString() : redoStack_.back().name;
}

void VQUndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  open_ = Group{};
  // Also forgets an open grouping, so an endUndoGrouping still to come finds level 0 and does
  // nothing.
  groupingLevel_ = 0;
}
