#pragma once
// Error codes of the glyph database, in platform::kMorvaneErrorDomain.
namespace glyphdata {

enum ErrorCode {
  kErrorCannotRead = 4101,     // a file could not be opened or read
  kErrorDamagedData = 4102,    // the built-in data file is not what the generator writes
  kErrorMalformedUser = 4103,  // a user glyph data file is not well formed
};

}  // namespace glyphdata
