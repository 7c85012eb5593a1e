/*
 * Translates Qt input events into the editor's own event form. fromQt picks the branch by the Qt
 * event's type, reads flags, position and time there, and returns a value with type None for what
 * it does not translate. Key events go through the key table and the character mapping, both of
 * which can also be called on their own. Mouse presses go through one click counter shared by the
 * whole process, which releases then read, so a release gets the right count only if its press was
 * converted first.
 */
#include "platform/Event.h"

#include "platform/Keyboard.h"

#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <unordered_map>

namespace platform {
namespace {

// Maps Qt's logical keys to key codes. Code 0 is a real key (A), which is why a missing key is
// told by 0xFFFF and not by zero. Tab and Backtab share 48 because Qt reports Shift+Tab as a key
// of its own. Control maps to 55 and Meta to 59, in step with the swap in modifierFlagsFromQt.
const std::unordered_map<int, unsigned short>& keyCodes() {
  static const std::unordered_map<int, unsigned short> map = {
      {Qt::Key_A, 0},   {Qt::Key_S, 1},   {Qt::Key_D, 2},   {Qt::Key_F, 3},   {Qt::Key_H, 4},
      {Qt::Key_G, 5},   {Qt::Key_Z, 6},   {Qt::Key_X, 7},   {Qt::Key_C, 8},   {Qt::Key_V, 9},
      {Qt::Key_B, 11},  {Qt::Key_Q, 12},  {Qt::Key_W, 13},  {Qt::Key_E, 14},  {Qt::Key_R, 15},
      {Qt::Key_Y, 16},  {Qt::Key_T, 17},  {Qt::Key_1, 18},  {Qt::Key_2, 19},  {Qt::Key_3, 20},
      {Qt::Key_4, 21},  {Qt::Key_6, 22},  {Qt::Key_5, 23},  {Qt::Key_Equal, 24},
      {Qt::Key_9, 25},  {Qt::Key_7, 26},  {Qt::Key_Minus, 27}, {Qt::Key_8, 28}, {Qt::Key_0, 29},
      {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_BracketLeft, 33},
      {Qt::Key_I, 34},  {Qt::Key_P, 35},  {Qt::Key_Return, 36}, {Qt::Key_L, 37}, {Qt::Key_J, 38},
      {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41},
      {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44}, {Qt::Key_N, 45},
      {Qt::Key_M, 46},  {Qt::Key_Period, 47}, {Qt::Key_Tab, 48}, {Qt::Key_Backtab, 48},
      {Qt::Key_Space, kKeyCodeSpace}, {Qt::Key_QuoteLeft, 50}, {Qt::Key_Backspace, 51},
      {Qt::Key_Escape, 53}, {Qt::Key_Control, 55}, {Qt::Key_Shift, 56}, {Qt::Key_CapsLock, 57},
      {Qt::Key_Alt, 58}, {Qt::Key_Meta, 59}, {Qt::Key_Enter, 76},
      {Qt::Key_F5, 96}, {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F3, 99}, {Qt::Key_F8, 100},
      {Qt::Key_F9, 101}, {Qt::Key_F11, 103}, {Qt::Key_F10, 109}, {Qt::Key_F12, 111},
      {Qt::Key_Help, 114}, {Qt::Key_Home, 115}, {Qt::Key_PageUp, 116}, {Qt::Key_Delete, 117},
      {Qt::Key_F4, 118}, {Qt::Key_End, 119}, {Qt::Key_F2, 120}, {Qt::Key_PageDown, 121},
      {Qt::Key_F1, 122}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
      {Qt::Key_Up, 126},
  };
  return map;
}

// Keys that change only the flags; fromQt reports both their press and their release as
// FlagsChanged. AltGr counts here although the table above has no code for it.
bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
         key == Qt::Key_Alt || key == Qt::Key_CapsLock || key == Qt::Key_AltGr;
}

// Click counting across presses: Qt reports double clicks only, the editor also uses triple.
// A press is counted once however often it is converted: the application converts every event
// before it is delivered, widgets may convert it again, and an ignored press travels on to the
// parents. Qt's double-click event of a second press is that same press again.
struct ClickCounter {
  QElapsedTimer timer;
  QPointF position;
  Qt::MouseButton button = Qt::NoButton;
  // Time of the last counted press in Qt's milliseconds; 0 means that the event carried none.
  quint64 timestamp = 0;
  // Compared by address only and never dereferenced, since the event may be gone by the next
  // press.
  const void* lastEvent = nullptr;
  int count = 0;
  // Returns the click count for a press, advancing it only for a press not seen before. With an
  // interval of 400 ms, presses at 1000, 1200 and 1400 ms on one spot count 1, 2 and 3; a
  // double-click event also stamped 1200 changes nothing and returns 2.
  int press(const void* event, Qt::MouseButton b, QPointF pos, quint64 ts, bool doubleClickEvent) {
    // Events copied for another widget keep the press's time; without a time, only the same event
    // object is the same press.
    const bool samePress = timer.isValid() && b == button && pos == position && ts == timestamp &&
                           (ts != 0 || event == lastEvent || doubleClickEvent);
    // Leaves before the timer and timestamp are touched, so converting a press again does not
    // stretch the time allowed for the next click.
    if (samePress) return count;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // At least 5 pixels of movement are allowed: a drag distance of 10 gives 5, one of 16 gives 8.
    // The distance is measured from the previous press, not from the first of the series.
    const int distance = std::max(QGuiApplication::styleHints()->startDragDistance() / 2, 5);
    const bool near = (pos - position).manhattanLength() <= distance;
    // The events' own clock where they carry one (the window system's; Qt decides double clicks by
    // it), else ours.
    const qint64 elapsed = ts && timestamp && ts >= timestamp ? qint64(ts - timestamp) : timer.elapsed();
    // All conditions must hold to continue a series; an invalid timer means that no press has been
    // counted yet. There is no upper limit, so a fourth quick click counts 4.
    if (timer.isValid() && b == button && near && elapsed <= interval) {
      ++count;
    } else {
      // A double-click event that does not continue a known series still stands for a second
      // click, so it starts at 2.
      count = doubleClickEvent ? 2 : 1;
    }
    // Remembered for counted presses only; the next call compares against these values.
    button = b;
    position = pos;
    timestamp = ts;
    lastEvent = event;
    timer.restart();
    return count;
  }
};

// One counter for all widgets, because the same press can be converted for several of them. It has
// no lock, so conversions must stay on one thread.
ClickCounter& clickCounter() {
  static ClickCounter c;
  return c;
}

}  // namespace

// Ctrl becomes Command and Meta becomes Control, so Ctrl+Shift gives 0x100000 | 0x20000 =
// 0x120000. Caps Lock is not among Qt's modifiers, so AlphaShiftKeyMask is never set here.
std::uint64_t Event::modifierFlagsFromQt(Qt::KeyboardModifiers m) {
  std::uint64_t f = 0;
  if (m & Qt::ShiftModifier) f |= ShiftKeyMask;
  if (m & Qt::ControlModifier) f |= CommandKeyMask;
  if (m & Qt::MetaModifier) f |= ControlKeyMask;
  if (m & Qt::AltModifier) f |= OptionKeyMask;
  if (m & Qt::KeypadModifier) f |= NumericPadKeyMask;
  return f;
}

// Must mirror the Ctrl and Meta swap above, or shortcuts would land on the wrong key. The keypad
// bit and the device bit are dropped, so a round trip does not restore them.
Qt::KeyboardModifiers Event::qtModifiersFromFlags(std::uint64_t f) {
  Qt::KeyboardModifiers m;
  if (f & ShiftKeyMask) m |= Qt::ShiftModifier;
  if (f & CommandKeyMask) m |= Qt::ControlModifier;
  if (f & ControlKeyMask) m |= Qt::MetaModifier;
  if (f & OptionKeyMask) m |= Qt::AltModifier;
  return m;
}

// Asks the window system for the present state, which can be newer than the modifiers of the event
// being handled.
std::uint64_t Event::currentModifierFlags() {
  return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers());
}

unsigned short Event::keyCodeForQtKey(int qtKey) {
  auto it = keyCodes().find(qtKey);
  return it == keyCodes().end() ? 0xFFFF : it->second;
}

// Gives the character for a key without looking at the keyboard layout. The shifted flag matters
// for letters only: Key_A gives "a" or "A", while Key_1 gives "1" either way. The result is empty
// for keys that stand for no character.
QString Event::charactersForQtKey(int key, bool shifted) {
  switch (key) {
    case Qt::Key_Up: return QString(QChar(UpArrowFunctionKey));
    case Qt::Key_Down: return QString(QChar(DownArrowFunctionKey));
    case Qt::Key_Left: return QString(QChar(LeftArrowFunctionKey));
    case Qt::Key_Right: return QString(QChar(RightArrowFunctionKey));
    case Qt::Key_Delete: return QString(QChar(DeleteFunctionKey));
    case Qt::Key_Home: return QString(QChar(HomeFunctionKey));
    case Qt::Key_End: return QString(QChar(EndFunctionKey));
    case Qt::Key_PageUp: return QString(QChar(PageUpFunctionKey));
    case Qt::Key_PageDown: return QString(QChar(PageDownFunctionKey));
    case Qt::Key_Return: return QStringLiteral("\r");
    case Qt::Key_Enter: return QString(QChar(0x03));
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Backtab: return QString(QChar(0x19));
    case Qt::Key_Backspace: return QString(QChar(0x7F));
    case Qt::Key_Escape: return QString(QChar(0x1B));
    case Qt::Key_Space: return QStringLiteral(" ");
    default: break;
  }
  // F1 to F35 run on without gaps from 0xF704, so F5 gives 0xF708 and F35 gives 0xF726, just below
  // the Delete character at 0xF728.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return QString(QChar(char16_t(F1FunctionKey + (key - Qt::Key_F1))));
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    const QChar c(char16_t(key - Qt::Key_A + (shifted ? 'A' : 'a')));
    return QString(c);
  }
  if (key >= 0x20 && key < 0x7F) return QString(QChar(char16_t(key)));
  // Other Unicode keys, up to 0x10FFFF. Qt marks keys without a character by the bit 0x01000000;
  // those fall through to the empty string.
  if (key > 0 && key < 0x110000 && !(key & 0x01000000)) return QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1);
  return {};
}

// The flags are taken as given, without adding DeviceKeyboardBit, and the timestamp stays 0.
Event Event::keyEvent(Type type, std::uint64_t flags, const QString& characters,
                      const QString& ignoring, bool isARepeat, unsigned short keyCode) {
  Event e;
  e.type_ = type;
  e.modifierFlags_ = flags;
  e.characters_ = characters;
  e.charactersIgnoringModifiers_ = ignoring;
  e.isARepeat_ = isARepeat;
  e.keyCode_ = keyCode;
  e.synthesized_ = true;
  return e;
}

// Does not fill in the Qt event or the receiver; the caller adds them with setQtEvent. A null
// event gives type None.
Event Event::fromQt(const QEvent* qe) {
  Event e;
  if (!qe) return e;
  switch (qe->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<const QKeyEvent*>(qe);
      // Keyboard-made events carry the device bit, so program-made ones can be told apart.
      e.modifierFlags_ = modifierFlagsFromQt(k->modifiers()) | DeviceKeyboardBit;
      // The physical key decides the code, whatever the layout types on it.
      e.keyCode_ = k->nativeScanCode() ? Keyboard::keyCodeForNativeScanCode(k->nativeScanCode()) : 0xFFFF;
      // Reached when the event has no scan code or the scan code is unknown. The logical key then
      // decides, and 0xFFFF remains if that has no code either.
      if (e.keyCode_ == 0xFFFF) e.keyCode_ = keyCodeForQtKey(k->key());
      e.isARepeat_ = k->isAutoRepeat();
      e.timestamp_ = double(k->timestamp()) / 1000.0;
      // Modifier keys type nothing, so both character strings stay empty; the code and flags are
      // already set by now.
      if (isModifierKey(k->key())) {
        e.type_ = Type::FlagsChanged;
        break;
      }
      e.type_ = qe->type() == QEvent::KeyPress ? Type::KeyDown : Type::KeyUp;
      // Shift still counts here, the other modifiers do not: Ctrl+A gives "a", Shift+A gives "A".
      e.charactersIgnoringModifiers_ = charactersForQtKey(k->key(), k->modifiers() & Qt::ShiftModifier);
      // Function keys carry their private-use character; text keys carry the typed text.
      const QString fn = charactersForQtKey(k->key(), false);
      // The private-use range 0xF700 to 0xF8FF separates arrows, Delete and F keys from text keys.
      // Without this test, Delete would carry the control character Qt puts in its text instead of
      // 0xF728.
      const bool functionKey = !fn.isEmpty() && fn.at(0).unicode() >= 0xF700 && fn.at(0).unicode() <= 0xF8FF;
      e.characters_ = (functionKey || k->text().isEmpty()) ? e.charactersIgnoringModifiers_ : k->text();
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* m = static_cast<const QMouseEvent*>(qe);
      e.modifierFlags_ = modifierFlagsFromQt(m->modifiers());
      e.location_ = m->position();
      e.timestamp_ = double(m->timestamp()) / 1000.0;
      const Qt::MouseButton b = m->button();
      // A move has no button of its own, so the held buttons decide. With several held, left wins
      // over right and right over the rest.
      if (qe->type() == QEvent::MouseMove) {
        const Qt::MouseButtons bs = m->buttons();
        e.type_ = (bs & Qt::LeftButton)    ? Type::LeftMouseDragged
                  : (bs & Qt::RightButton) ? Type::RightMouseDragged
                  : bs                     ? Type::OtherMouseDragged
                                           : Type::MouseMoved;
      } else if (qe->type() == QEvent::MouseButtonRelease) {
        e.type_ = b == Qt::LeftButton ? Type::LeftMouseUp : b == Qt::RightButton ? Type::RightMouseUp : Type::OtherMouseUp;
        // Read without changing it, so the release after a double click also reports 2.
        e.clickCount_ = clickCounter().count;
      } else {
        e.type_ = b == Qt::LeftButton ? Type::LeftMouseDown : b == Qt::RightButton ? Type::RightMouseDown : Type::OtherMouseDown;
        // The global position is used because it stays the same when the press is passed on to a
        // parent, where the local one would differ.
        e.clickCount_ = clickCounter().press(qe, b, m->globalPosition(), m->timestamp(),
                                             qe->type() == QEvent::MouseButtonDblClick);
      }
      break;
    }
    case QEvent::Wheel: {
      auto* w = static_cast<const QWheelEvent*>(qe);
      e.type_ = Type::ScrollWheel;
      e.modifierFlags_ = modifierFlagsFromQt(w->modifiers());
      e.location_ = w->position();
      e.timestamp_ = double(w->timestamp()) / 1000.0;
      // Touchpads and similar devices report pixels, which are passed on unscaled. Without them
      // the angle is used: 120 gives 1.0 and a half step of 60 gives 0.5.
      if (!w->pixelDelta().isNull()) {
        e.deltaX_ = w->pixelDelta().x();
        e.deltaY_ = w->pixelDelta().y();
      } else {
        // One wheel notch is 120 eighths of a degree; the editor counts lines.
        e.deltaX_ = w->angleDelta().x() / 120.0;
        e.deltaY_ = w->angleDelta().y() / 120.0;
      }
      break;
    }
    case QEvent::NativeGesture: {
      auto* g = static_cast<const QNativeGestureEvent*>(qe);
      // Gestures other than zoom keep type None, like unhandled events.
      if (g->gestureType() != Qt::ZoomNativeGesture) break;
      e.type_ = Type::Magnify;
      e.magnification_ = g->value();
      e.modifierFlags_ = modifierFlagsFromQt(g->modifiers());
      e.location_ = g->position();
      e.timestamp_ = double(g->timestamp()) / 1000.0;
      break;
    }
    case QEvent::Enter:
      e.type_ = Type::MouseEntered;
      break;
    case QEvent::Leave:
      e.type_ = Type::MouseExited;
      break;
    default:
      break;
  }
  return e;
}

}  // namespace platform
