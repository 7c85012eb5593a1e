#pragma once
// The keyboard: key codes follow the physical key (the classic desktop numbering, space 49, the
// main row's "1" 18), taken from the X keycode the window system reports, and the characters a key
// types on the keyboard's layout: the X server's layout when the program runs on one, otherwise a
// named layout (XKB_DEFAULT_LAYOUT, or "us").
#include <QString>
#include <cstdint>

namespace platform::Keyboard {

// The key code for an X keycode (evdev + 8); 0xFFFF when the key has none.
unsigned short keyCodeForNativeScanCode(std::uint32_t xkbKeycode);
// The X keycode of a key code; 0 when none.
std::uint32_t nativeScanCodeForKeyCode(unsigned short keyCode);
// What the key types without modifiers on the current layout; empty when it types nothing.
QString charactersForKeyCode(unsigned short keyCode);
// Uses a named layout ("fr", "de") from now on, or the X server's again for an empty name.
void setLayoutName(const QString& layout);
// Whether the characters come from a keyboard description at all (libxkbcommon was found).
bool hasLayouts();

}  // namespace platform::Keyboard
