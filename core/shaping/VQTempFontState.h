#pragma once
// What a font keeps of its compiled temporary font (VQFont::compileTempFontError).
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

namespace fonttools {
class TTFont;
}

struct VQTempFontState {
  std::mutex lock;
  std::unique_ptr<QTemporaryDir> folder;  // the font's own compile folder, removed with the font
  QString path;                           // the compiled font; empty when the last compile failed
  quint64 generation = ~quint64(0);       // the font's shaping generation it was compiled for
  std::shared_ptr<fonttools::TTFont> compositorFont;
  QStringList featureTags;
  // HarfBuzz objects of the compiled font, made on first shaping (VQFeatureComposer).
  std::shared_ptr<void> shaper;
};
