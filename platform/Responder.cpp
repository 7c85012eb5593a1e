#include "platform/Responder.h"

#include <QWidget>
#include <unordered_set>

namespace platform {

Responder::Responder() = default;
Responder::~Responder() = default;

QWidget* Responder::responderWidget() const {
  return dynamic_cast<QWidget*>(const_cast<Responder*>(this));
}

Responder* Responder::nextResponder() const {
  if (next_) return next_;
  if (QWidget* w = responderWidget()) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
      if (auto* r = dynamic_cast<Responder*>(p)) return r;
    }
  }
  return nullptr;
}

bool Responder::respondsToAction(std::string_view action) const {
  return actions_.find(std::string(action)) != actions_.end();
}

bool Responder::performAction(std::string_view action, const ActionSender& sender) {
  auto it = actions_.find(std::string(action));
  if (it == actions_.end()) return false;
  // A copy: the handler may replace itself while it runs.
  ActionHandler h = it->second;
  h(sender);
  return true;
}

Responder* Responder::targetForAction(std::string_view action) {
  // Chains are set by hand; a loop must not hang the application.
  std::unordered_set<const Responder*> seen;
  for (Responder* r = this; r && seen.insert(r).second; r = r->nextResponder()) {
    if (r->respondsToAction(action)) return r;
  }
  return nullptr;
}

bool Responder::tryToPerform(std::string_view action, const ActionSender& sender) {
  Responder* target = targetForAction(action);
  return target && target->performAction(action, sender);
}

UndoManaging* Responder::undoManager() {
  // Each responder asks its next one; chains are set by hand, so a loop ends the walk.
  thread_local int depth = 0;
  if (depth > 64) return nullptr;
  Responder* next = nextResponder();
  if (!next) return nullptr;
  ++depth;
  UndoManaging* m = next->undoManager();
  --depth;
  return m;
}

bool Responder::validateMenuItem(MenuItem&) { return true; }

void Responder::setAction(std::string action, ActionHandler handler) {
  actions_[std::move(action)] = std::move(handler);
}

void Responder::removeAction(std::string_view action) { actions_.erase(std::string(action)); }

}  // namespace platform
