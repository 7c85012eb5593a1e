#pragma once
// What a font keeps of its compiled temporary font (VQFont::compileTempFontError).
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

#include "platform/Error.h"

class VQFont;
namespace fonttools {
class TTFont;
}

struct VQTempFontState {
  std::mutex lock;
  // Held for the length of a compile: compiles of one font share its folder.
  std::mutex compileLock;
  // The font this state belongs to, cleared when the font goes (main thread only): a compile
  // that ends in the background tells the font only while it exists.
  VQFont* owner = nullptr;
  int compiling = 0;  // compiles running or waiting in the background
  std::unique_ptr<QTemporaryDir> folder;  // the font's own compile folder, removed with the font
  QString path;                           // the compiled font; empty when the last compile failed
  quint64 generation = ~quint64(0);       // the font's shaping generation it was compiled for
  std::shared_ptr<fonttools::TTFont> compositorFont;
  // The last compile failed for this generation: asked again, the font answers the same error
  // instead of starting the compiler once per layout.
  bool failed = false;
  platform::Error error;
  QStringList featureTags;
  // HarfBuzz objects of the compiled font, made on first shaping (VQFeatureComposer).
  std::shared_ptr<void> shaper;
};
