// The fuzz target lays text out unshaped: its controller offers no features, so the temporary
// font is never compiled and nothing is shaped. These stand in for the compiler and the shaper
// (the export's plug-in and a separate program per compile) and for the keyboard, and stop the
// run if they are ever reached.
#include <cstdio>
#include <cstdlib>

#include "core/model/VQModel.h"
#include "core/shaping/VQFeatureComposer.h"
#include "platform/Keyboard.h"

namespace {
[[noreturn]] void notHere(const char* what) {
  std::fprintf(stderr, "the layout's fuzz target does not shape, yet reached %s\n", what);
  std::abort();
}
}  // namespace

std::shared_ptr<fonttools::TTFont> VQFont::compositorFont() const { return nullptr; }
QStringList VQFont::compositorFeatureTags() const { notHere("compositorFeatureTags"); }
bool VQFont::compileTempFontError(platform::Error*) { notHere("compileTempFontError"); }
bool VQFont::compileTempFontInBackground() { notHere("compileTempFontInBackground"); }
std::optional<QString> VQFeatureComposer::composeString(const QString&, VQFont*, const QStringList&, const QString&,
                                                        const QString&, int, VQCFIndexToCFIndexMap*, platform::Error*) {
  notHere("composeString");
}

// Key names for key codes come from the keyboard layout of a running display; the layout never
// asks for them.
QString platform::Keyboard::charactersForKeyCode(unsigned short) { notHere("charactersForKeyCode"); }
