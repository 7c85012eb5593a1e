/*
 * Puts a view's controller into the responder chain right after the view, followed by the view's
 * parent when that is a responder. Supplemental actions and print: go to the controller if it
 * responds to them.
 */
#include "app/window/VQContentView.h"

VQContentView::VQContentView(QWidget* parent) : platform::View(parent) {}

VQContentView::~VQContentView() { setViewController(nullptr); }

// Unlinks the old controller first, so it no longer points up this chain; passing null only
// unlinks.
void VQContentView::setViewController(platform::ViewController* c) {
  if (viewController_) {
    setNextResponder(nullptr);
    viewController_->setNextResponder(nullptr);
  }
  viewController_ = c;
  if (c) {
    setNextResponder(c);
    // The controller passes on to the view's superview.
    c->setNextResponder(parentWidget() ? dynamic_cast<platform::Responder*>(parentWidget()) : nullptr);
  }
}

// With a controller set, the new link goes behind it, keeping it in the chain.
void VQContentView::setNextResponderOfView(platform::Responder* next) {
  if (viewController_) viewController_->setNextResponder(next);
  else setNextResponder(next);
}

platform::Responder* VQContentView::nextResponder() const {
  if (viewController_) return viewController_;
  return platform::View::nextResponder();
}

platform::Responder* VQContentView::supplementalTargetForAction(std::string_view action) {
  if (viewController_ && viewController_->respondsToAction(action)) return viewController_;
  return nullptr;
}

void VQContentView::print(const platform::ActionSender& sender) {
  if (viewController_ && viewController_->respondsToAction("print:")) viewController_->performAction("print:", sender);
}
