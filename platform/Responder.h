#pragma once
// The responder chain: actions are named by selector strings ("copy:", "flagsChanged:") and travel
// from the first responder along nextResponder until one object performs them. A responder that is
// also a QWidget, with no next responder set, passes on to its nearest ancestor widget that is a
// responder.
#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class QWidget;

namespace platform {

class MenuItem;
class UndoManaging;

// The sender of an action: a MenuItem*, an Event, a widget pointer... Receivers any_cast it.
using ActionSender = std::any;
using ActionHandler = std::function<void(const ActionSender& sender)>;

class Responder {
 public:
  Responder();
  virtual ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  virtual Responder* nextResponder() const;
  void setNextResponder(Responder* next) { next_ = next; }

  // Whether this object itself performs the action (not its chain).
  virtual bool respondsToAction(std::string_view action) const;
  // Performs the action here; false when this object does not respond to it. Exceptions pass.
  virtual bool performAction(std::string_view action, const ActionSender& sender);
  // Tries this object, then each next responder; true when one performed it.
  bool tryToPerform(std::string_view action, const ActionSender& sender);
  // The first object of the chain, from this one, that responds to the action.
  Responder* targetForAction(std::string_view action);

  // The undo history the Undo and Redo commands act on while this object is first responder. The
  // default asks the next responder; views and windows that keep a history answer it.
  virtual UndoManaging* undoManager();

  // Menu item validation: asked of an item's target before the item is shown or triggered.
  // Answer whether the item is enabled; the target may also change the item's title or state.
  virtual bool validateMenuItem(MenuItem& item);

  // Adds or replaces the handler of an action.
  void setAction(std::string action, ActionHandler handler);
  void removeAction(std::string_view action);

  // The widget that this responder is, when it is one.
  QWidget* responderWidget() const;

 private:
  Responder* next_ = nullptr;
  std::unordered_map<std::string, ActionHandler> actions_;
};

}  // namespace platform
