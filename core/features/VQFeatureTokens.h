#pragma once
// Tokens in feature code: "{{{name}}}" on one line stands for a value of the exported instance
// and its font. The names are a fixed list (below); a token is only ever looked up, never read
// from a file or run. An unknown name, or one that has no value here, is an error: the export
// refuses the code, and Font Info shows the token red.
//
//   familyName     the family name (the instance's "familyName" parameter when it has one)
//   styleName      the instance's name
//   weightClass    the OS/2 number of the instance's weight class ("Bold" 700)
//   widthClass     the OS/2 number of the instance's width class (1 to 9)
//   unitsPerEm     the font's units per em
//   versionMajor, versionMinor   the font's version
//   upm/N          the units per em divided by N (a whole number N from 1 to 1000), rounded
#include <QList>
#include <QString>
#include <optional>

#include "platform/Error.h"

class VQFont;
class VQInstance;

namespace VQFeatureTokens {

// A token in code: the position of its "{{{", its length with both brace runs, and its text.
struct Span {
  qsizetype start = 0;
  qsizetype length = 0;
  QString token;
};
// The tokens of a text: each "{{{" with the next "}}}" after it on the same line.
QList<Span> tokenSpans(const QString& code);
// The value of a token's text (blanks around it ignored); none, with *error filled, when it has
// none.
std::optional<QString> evaluateToken(const QString& token, const VQInstance* instance, const VQFont* font,
                                     platform::Error* error = nullptr);
// The code with every token replaced by its value; none at the first token without one.
std::optional<QString> applyTokensToCode(const QString& code, const VQInstance* instance, const VQFont* font,
                                         platform::Error* error = nullptr);

}  // namespace VQFeatureTokens
