#include "platform/Keyboard.h"

#include <QGuiApplication>
#include <QMutex>
#include <unordered_map>

#include "platform/Event.h"

#ifdef MORVANE_HAVE_XKB
#include <xkbcommon/xkbcommon.h>
#if __has_include(<xkbcommon/xkbcommon-x11.h>) && defined(MORVANE_HAVE_XKB_X11)
#include <QtGui/qguiapplication_platform.h>
#include <xkbcommon/xkbcommon-x11.h>
#define MORVANE_XKB_X11 1
#endif
#endif

namespace platform::Keyboard {
namespace {

// X keycodes (evdev + 8) of the keys, by key code.
const std::unordered_map<std::uint32_t, unsigned short>& table() {
  static const std::unordered_map<std::uint32_t, unsigned short> t = {
      {9, 53},   {10, 18},  {11, 19},  {12, 20},  {13, 21},  {14, 23},  {15, 22},  {16, 26},  {17, 28},
      {18, 25},  {19, 29},  {20, 27},  {21, 24},  {22, 51},  {23, 48},  {24, 12},  {25, 13},  {26, 14},
      {27, 15},  {28, 17},  {29, 16},  {30, 32},  {31, 34},  {32, 31},  {33, 35},  {34, 33},  {35, 30},
      {36, 36},  {37, 55},  {38, 0},   {39, 1},   {40, 2},   {41, 3},   {42, 5},   {43, 4},   {44, 38},
      {45, 40},  {46, 37},  {47, 41},  {48, 39},  {49, 50},  {50, 56},  {51, 42},  {52, 6},   {53, 7},
      {54, 8},   {55, 9},   {56, 11},  {57, 45},  {58, 46},  {59, 43},  {60, 47},  {61, 44},  {62, 60},
      {64, 58},  {65, 49},  {66, 57},  {67, 122}, {68, 120}, {69, 99},  {70, 118}, {71, 96},  {72, 97},
      {73, 98},  {74, 100}, {75, 101}, {76, 109}, {94, 10},  {95, 103}, {96, 111}, {104, 76}, {105, 54},
      {108, 61}, {110, 115}, {111, 126}, {112, 116}, {113, 123}, {114, 124}, {115, 119}, {116, 125},
      {117, 121}, {118, 114}, {119, 117}, {133, 59}, {134, 62},
  };
  return t;
}

#ifdef MORVANE_HAVE_XKB
struct State {
  QMutex mutex;
  QString layout;  // empty: the X server's, or the default
  QString builtFor = QStringLiteral("\x01");
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  void clear() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    state = nullptr;
    keymap = nullptr;
  }
  bool build() {
    if (builtFor == layout && state) return true;
    clear();
    builtFor = layout;
    if (!context) context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return false;
#ifdef MORVANE_XKB_X11
    if (layout.isEmpty() && qGuiApp) {
      if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* c = x11->connection();
        if (c && xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                             XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                             nullptr)) {
          const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
          if (device >= 0) keymap = xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }
      }
    }
#endif
    if (!keymap) {
      QByteArray name = layout.toUtf8();
      if (name.isEmpty()) name = qgetenv("XKB_DEFAULT_LAYOUT");
      if (name.isEmpty()) name = "us";
      xkb_rule_names names{};
      names.layout = name.constData();
      keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (!keymap) return false;
    state = xkb_state_new(keymap);
    return state != nullptr;
  }
};
State& state() {
  static State s;
  return s;
}
#endif

}  // namespace

unsigned short keyCodeForNativeScanCode(std::uint32_t code) {
  auto it = table().find(code);
  return it == table().end() ? 0xFFFF : it->second;
}

std::uint32_t nativeScanCodeForKeyCode(unsigned short keyCode) {
  for (const auto& [x, k] : table())
    if (k == keyCode) return x;
  return 0;
}

QString charactersForKeyCode(unsigned short keyCode) {
  const std::uint32_t code = nativeScanCodeForKeyCode(keyCode);
  if (!code) return QString();
#ifdef MORVANE_HAVE_XKB
  State& s = state();
  QMutexLocker lock(&s.mutex);
  if (!s.build()) return QString();
  char buffer[64] = {};
  const int n = xkb_state_key_get_utf8(s.state, code, buffer, sizeof buffer);
  if (n <= 0) return QString();
  return QString::fromUtf8(buffer, std::min(n, int(sizeof buffer) - 1));
#else
  return QString();
#endif
}

void setLayoutName(const QString& layout) {
#ifdef MORVANE_HAVE_XKB
  QMutexLocker lock(&state().mutex);
  state().layout = layout;
#else
  (void)layout;
#endif
}

bool hasLayouts() {
#ifdef MORVANE_HAVE_XKB
  return true;
#else
  return false;
#endif
}

}  // namespace platform::Keyboard
