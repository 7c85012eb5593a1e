#pragma once
// Input events in the shape the editor's code expects: the modifier bits below, key codes of the
// classic desktop key layout (space is 49), characters with function keys in the private-use area
// (left arrow U+F702), click count, scroll deltas and magnification.
// Keys: Command is the Ctrl key, Control the Meta key, Option the Alt key.
#include <QPointF>
#include <QString>
#include <Qt>
#include <cstdint>

class QEvent;
class QObject;
class QKeyEvent;

namespace platform {

enum ModifierFlag : std::uint64_t {
  AlphaShiftKeyMask = 0x10000,
  ShiftKeyMask = 0x20000,
  ControlKeyMask = 0x40000,
  OptionKeyMask = 0x80000,
  CommandKeyMask = 0x100000,
  NumericPadKeyMask = 0x200000,
  HelpKeyMask = 0x400000,
  FunctionKeyMask = 0x800000,
};
inline constexpr std::uint64_t DeviceIndependentModifierFlagsMask = 0xffff0000ULL;
// Set in the flags of every event that came from the keyboard (a device-dependent bit); events the
// program makes itself lack it unless they add it.
inline constexpr std::uint64_t DeviceKeyboardBit = 0x100;

// Characters that stand for function keys.
inline constexpr char16_t UpArrowFunctionKey = 0xF700;
inline constexpr char16_t DownArrowFunctionKey = 0xF701;
inline constexpr char16_t LeftArrowFunctionKey = 0xF702;
inline constexpr char16_t RightArrowFunctionKey = 0xF703;
inline constexpr char16_t F1FunctionKey = 0xF704;
inline constexpr char16_t DeleteFunctionKey = 0xF728;
inline constexpr char16_t HomeFunctionKey = 0xF729;
inline constexpr char16_t EndFunctionKey = 0xF72B;
inline constexpr char16_t PageUpFunctionKey = 0xF72C;
inline constexpr char16_t PageDownFunctionKey = 0xF72D;

// Key codes the code compares against.
inline constexpr unsigned short kKeyCodeSpace = 49;

class Event {
 public:
  enum class Type {
    None,
    LeftMouseDown,
    LeftMouseUp,
    RightMouseDown,
    RightMouseUp,
    OtherMouseDown,
    OtherMouseUp,
    MouseMoved,
    LeftMouseDragged,
    RightMouseDragged,
    OtherMouseDragged,
    MouseEntered,
    MouseExited,
    KeyDown,
    KeyUp,
    FlagsChanged,
    ScrollWheel,
    Magnify,
  };

  Event() = default;

  // Builds the event for a Qt input event; Type::None for events that are not input.
  static Event fromQt(const QEvent* event);
  static std::uint64_t modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);
  // The inverse for the four main modifiers; used for key equivalents.
  static Qt::KeyboardModifiers qtModifiersFromFlags(std::uint64_t flags);
  // Device-independent modifier flags of the keyboard right now.
  static std::uint64_t currentModifierFlags();
  // Key code and character for a Qt key; keyCode 0xFFFF when the key has none.
  static unsigned short keyCodeForQtKey(int qtKey);
  static QString charactersForQtKey(int qtKey, bool shifted);

  // A key event made by the program rather than the keyboard.
  static Event keyEvent(Type type, std::uint64_t modifierFlags, const QString& characters,
                        const QString& charactersIgnoringModifiers, bool isARepeat,
                        unsigned short keyCode);

  Type type() const { return type_; }
  void setType(Type t) { type_ = t; }
  std::uint64_t modifierFlags() const { return modifierFlags_; }
  void setModifierFlags(std::uint64_t f) { modifierFlags_ = f; }
  unsigned short keyCode() const { return keyCode_; }
  const QString& characters() const { return characters_; }
  const QString& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  bool isARepeat() const { return isARepeat_; }
  int clickCount() const { return clickCount_; }
  double deltaX() const { return deltaX_; }
  double deltaY() const { return deltaY_; }
  double deltaZ() const { return deltaZ_; }
  double magnification() const { return magnification_; }
  // Position in the receiving widget's coordinates (Qt's, y downwards).
  QPointF locationInWindow() const { return location_; }
  double timestamp() const { return timestamp_; }
  bool synthesized() const { return synthesized_; }
  void setSynthesized(bool s) { synthesized_ = s; }
  bool isKeyEvent() const { return type_ == Type::KeyDown || type_ == Type::KeyUp; }

  // The Qt event and receiver this event was made from (null for synthesized events); valid only
  // while that event is being dispatched.
  QEvent* qtEvent() const { return qtEvent_; }
  QObject* receiver() const { return receiver_; }
  void setQtEvent(QEvent* e, QObject* receiver) {
    qtEvent_ = e;
    receiver_ = receiver;
  }

 private:
  Type type_ = Type::None;
  std::uint64_t modifierFlags_ = 0;
  unsigned short keyCode_ = 0xFFFF;
  QString characters_;
  QString charactersIgnoringModifiers_;
  bool isARepeat_ = false;
  int clickCount_ = 0;
  double deltaX_ = 0, deltaY_ = 0, deltaZ_ = 0;
  double magnification_ = 0;
  QPointF location_;
  double timestamp_ = 0;
  bool synthesized_ = false;
  QEvent* qtEvent_ = nullptr;
  QObject* receiver_ = nullptr;
};

}  // namespace platform
