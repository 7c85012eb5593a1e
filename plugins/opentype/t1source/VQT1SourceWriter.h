#pragma once
// Writes the clear-text Type 1 source font ("font.ps") of an interpolated instance and converts it
// to "font.pfa" with the "type1" tool.
#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/Error.h"
#include "plugins/opentype/t1source/VQT1FontHeader.h"

class VQFont;
class VQGlyph;
class VQFontMaster;
class VQInstance;
class VQLayer;
class VQHintingCache;
class VQAutohintSession;

struct VQT1SourceOptions {
  VQFont* font = nullptr;          // the interpolated instance font (its layers may be changed)
  VQInstance* instance = nullptr;
  const VQFontMaster* fontMaster = nullptr;
  bool saveTTF = false;
  bool autohint = true;
  bool useSubroutines = true;
  // CID name of a glyph name when the font is CID-keyed; empty: name-keyed. Must be thread-safe.
  std::function<QString(const QString&)> cidForName;
  std::function<bool()> cancelled;
  VQHintingCache* hintingCache = nullptr;  // kept with the instance between exports
  // The export's batch autohinter; null runs the autohinter once per glyph.
  VQAutohintSession* autohintSession = nullptr;
  // Recovery attempter for 3001 and 3002 (the export's delegate), when it offers recovery.
  std::shared_ptr<platform::ErrorRecoveryAttempter> recoveryAttempter;
  // Header values; filled from font, instance and master when not given.
  std::function<VQT1HeaderInfo()> headerInfo;
  int threads = 0;  // 0: one per processor
  // A source of another kind (the temporary export's empty font): the text of the header and
  // subroutines, and each exported glyph's charstring entry.
  std::function<QByteArray()> headerText;
  std::function<QByteArray(const VQGlyph& glyph)> charStringEntry;
};

namespace VQT1SourceWriter {

// Writes the whole source font to `path` and converts it in its folder. True on success, and
// at once without writing anything when the export is already cancelled.
bool writeRawFontFileToPath(const QString& path, const VQT1SourceOptions& options, platform::Error* error = nullptr);

// One glyph's charstring entry from the layer's outline and own hints, without autohinting.
void writeLayerCharString(VQLayer* layer, bool doRounding, QByteArray* file, const VQT1SourceOptions& options);

// Runs "type1 font.ps font.pfa" in the folder; any output, or a missing or tiny "font.pfa", is
// error 175.
bool convertToPFA(const QString& folder, const QString& instanceName, platform::Error* error = nullptr);

bool isRTLScript(const QString& script);

}  // namespace VQT1SourceWriter
