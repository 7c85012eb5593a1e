#include "core/model/VQUndoManager.h"
#include "core/model/VQObjectGone.h"

#include <atomic>
#include <utility>

std::atomic<VQObjectGoneHook> VQObjectGone{nullptr};

namespace {
std::mutex observersLock;
std::vector<std::pair<int, VQUndoManager::GroupObserver>> observers;
std::atomic<int> observerCount{0};
int nextToken = 1;
}  // namespace

VQUndoManager::~VQUndoManager() {
  // Scripting keeps groups of a run open; it must hear of a history that goes away.
  if (VQObjectGoneHook hook = VQObjectGone.load(std::memory_order_relaxed)) hook(this);
}

int VQUndoManager::addGroupOpenedObserver(GroupObserver observer) {
  std::lock_guard<std::mutex> g(observersLock);
  const int token = nextToken++;
  observers.emplace_back(token, std::move(observer));
  observerCount = int(observers.size());
  return token;
}

void VQUndoManager::removeGroupOpenedObserver(int token) {
  std::lock_guard<std::mutex> g(observersLock);
  std::erase_if(observers, [token](const auto& e) { return e.first == token; });
  observerCount = int(observers.size());
}

void VQUndoManager::groupOpened() {
  if (undoing_ || redoing_ || observerCount.load() == 0) return;
  std::vector<std::pair<int, GroupObserver>> snapshot;
  {
    std::lock_guard<std::mutex> g(observersLock);
    snapshot = observers;
  }
  for (auto& e : snapshot) e.second(this);
}

void VQUndoManager::registerUndo(Action action) {
  if (disabled_ > 0 || !action) return;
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
}

void VQUndoManager::beginUndoGrouping() {
  if (groupingLevel_++ == 0) {
    open_ = Group{};
    groupOpened();
  }
}

void VQUndoManager::endUndoGrouping() {
  if (groupingLevel_ == 0) return;
  if (--groupingLevel_ > 0) return;
  if (open_.actions.empty()) return;
  if (!undoing_ && !redoing_) redoStack_.clear();
  target().push_back(std::move(open_));
  open_ = Group{};
}

void VQUndoManager::runGroup(Group group, bool toRedo) {
  // Whatever the actions register is gathered into one group with the same name.
  Group collected;
  collected.name = group.name;
  std::swap(open_, collected);
  const int savedLevel = groupingLevel_;
  groupingLevel_ = 1;
  (toRedo ? undoing_ : redoing_) = true;
  for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) (*it)();
  (toRedo ? undoing_ : redoing_) = false;
  groupingLevel_ = savedLevel;
  std::swap(open_, collected);
  if (!collected.actions.empty()) (toRedo ? redoStack_ : undoStack_).push_back(std::move(collected));
}

void VQUndoManager::undo() {
  if (groupingLevel_ > 0) endUndoGrouping();
  if (undoStack_.empty()) return;
  Group g = std::move(undoStack_.back());
  undoStack_.pop_back();
  runGroup(std::move(g), true);
}

void VQUndoManager::redo() {
  if (redoStack_.empty()) return;
  Group g = std::move(redoStack_.back());
  redoStack_.pop_back();
  runGroup(std::move(g), false);
}

void VQUndoManager::setActionName(const QString& name) {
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
  groupingLevel_ = 0;
}
