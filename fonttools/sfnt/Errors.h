#pragma once
// Error records of the sfnt library. Every failure of reading or writing a font is reported in
// this domain with one of these codes and a description that names what was wrong.
#include <QString>

#include "platform/Error.h"

namespace fonttools {

inline constexpr const char* kFontToolsErrorDomain = "VQFontToolsErrorDomain";

enum FontToolsError : int {
  kErrorCannotRead = 1,        // the file could not be opened or read
  kErrorNotAFont = 2,          // no sfnt or collection header
  kErrorBadDirectory = 3,      // the table directory or collection header is inconsistent
  kErrorFaceIndex = 4,         // a collection face index out of range
  kErrorBadTable = 5,          // a table's data is truncated or inconsistent
  kErrorMissingTable = 6,      // a table another one depends on is missing
  kErrorComponentLoop = 7,     // composite glyphs refer to each other in a loop
  kErrorBadGlyph = 8,          // one glyph's data is truncated or inconsistent
  kErrorCannotWrite = 9,       // the file could not be written
  kErrorCannotCompile = 10,    // a table's content cannot be written in its format
  kErrorBadAssembly = 11,      // TrueType instruction text that cannot be assembled
};

// Fills *error (when given) and answers false.
bool fail(platform::Error* error, int code, const QString& description);
// As fail(), naming the table in the description: "Table 'glyf': <what>".
bool failTable(platform::Error* error, const std::string& tag, const QString& what,
               int code = kErrorBadTable);

}  // namespace fonttools
