#pragma once
// Writes the glyph order and alias file that the CFF compiler reads with -gf: one line per glyph,
// "final<TAB>working[<TAB>uniXXXX|<TAB>uXXXXX]", and records the glyph order and the map from
// final to working names for the later steps of the export.
#include "platform/Error.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class VQFont;
class VQGlyph;
class VADuvivoVeze;
class QIODevice;

namespace morvane::features {

class VQGlyphOrderFile {
 public:
  explicit VQGlyphOrderFile(const VQFont* font) : font_(font) {}

  // Use production names from the glyph info instead of the working names.
  bool useProductionNames = false;
  // The production name the font's glyph info gives for a glyph; empty when it gives none.
  std::function<QString(const VQGlyph*)> productionName;
  // Rejects an unusable glyph name with an error; unset accepts every name.
  std::function<std::optional<platform::Error>(const VQGlyph*)> validateName;
  // Set for a CID-keyed font: the CID name ("cid00042") of a glyph.
  std::function<QString(const QString& glyphName)> cidForName;

  // Writes the file. Duplicate Unicode values do not fail the write: it returns true and leaves
  // the duplicate-Unicode error in *error for the caller to report after compiling.
  bool writeGOADBToPath(const QString& path, platform::Error* error);
  // Writes the line of one glyph of an ordinary font.
  bool writeGlyphLine(QIODevice& out, const VQGlyph* glyph, bool niceNames,
                      QHash<QString, QString>& seenNames, platform::Error* error);

  // The production name of a glyph: its own production name when set; else the one the glyph
  // database gives for its name; else "uniXXXX" or "uXXXXX" from its Unicode value. Names with a
  // suffix (".ss01") or made of parts ("f_i") take the production names of their base and parts.
  // Empty when none is found.
  static QString productionGlyphNameForGlyph(const VQGlyph* glyph, const VADuvivoVeze* database);

  static QString finalNameForGlyph(const VQGlyph* glyph, bool useProductionNames,
                                   const std::function<QString(const VQGlyph*)>& productionName);

  QStringList originalGlyphOrder;
  QHash<QString, QString> production2NiceNames;  // final name -> glyph name

 private:
  const VQFont* font_;
};

}  // namespace morvane::features
