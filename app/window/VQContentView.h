#pragma once
// The top view of a tab: puts its view controller between itself and its superview in the
// responder chain, so actions sent along the chain reach the tab's controller right after its view.
#include "platform/View.h"
#include "platform/Window.h"

class VQContentView : public platform::View {
  Q_OBJECT
 public:
  explicit VQContentView(QWidget* parent = nullptr);
  ~VQContentView() override;
  platform::ViewController* viewController() const { return viewController_; }
  // Links the controller (unretained); null unlinks the old one.
  void setViewController(platform::ViewController* controller);
  // With a linked controller the controller's next responder is set instead of the view's own.
  void setNextResponderOfView(platform::Responder* next);
  platform::Responder* nextResponder() const override;
  // The linked controller when it answers the action.
  platform::Responder* supplementalTargetForAction(std::string_view action);
  // Printing goes to the controller when it prints; otherwise nothing happens.
  void print(const platform::ActionSender& sender);
  bool isFlipped() const override { return true; }

 private:
  platform::ViewController* viewController_ = nullptr;
};
