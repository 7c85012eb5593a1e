#pragma once
// What the document window asks of its Font Info window. The Font Info controller is made by
// class name ("VQFontInfoWindowController"); this is the only way the two meet.
#include <QtGlobal>

#include "platform/Object.h"

class VQFont;
class VQWindowController;
namespace platform {
class Responder;
class Window;
}  // namespace platform

class VQFontInfoWindowing : public virtual platform::Object {
 public:
  ~VQFontInfoWindowing() override;
  // The font to edit; none ends the editing.
  virtual void setFont(VQFont* font) = 0;
  // The document window that owns this one; commands the Font Info window does not handle go on
  // to it.
  virtual void setMainController(VQWindowController* controller) = 0;
  virtual void showWindow() = 0;
  // 0 Font, 1 Masters, 2 Instances, 3 Features, 4 Other Settings.
  virtual void selectTab(quint64 index) = 0;
  virtual platform::Window* fontInfoWindow() const = 0;
  virtual platform::Responder* responder() = 0;
  // Closes the window.
  virtual void closeWindow() = 0;
};
