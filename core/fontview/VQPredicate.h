#pragma once
// A closed predicate language over glyph key paths: what the sidebar's categories and languages,
// the custom filters file and the glyph search are written in.
//
//   predicate  := or
//   or         := and (("OR" | "||") and)*
//   and        := not (("AND" | "&&") not)*
//   not        := ("NOT" | "!") not | "(" predicate ")" | "TRUEPREDICATE" | "FALSEPREDICATE" | comparison
//   comparison := operand operator operand
//   operator   := "==" "=" "!=" "<>" "<" "<=" "=<" ">" ">=" "=>" | CONTAINS BEGINSWITH ENDSWITH LIKE
//                 MATCHES IN, each of the words with an optional [c], [d] or [cd]
//   operand    := key path | 'text' | "text" | number | TRUE YES FALSE NO | NIL NULL | %@ | { operand, ... }
//
// Key paths come from a fixed list (glyph keys, and "layerN." followed by a layer key); %@ takes
// the next argument as a value, never as text of the predicate. Nothing else is accepted: a text
// outside the language is refused with "The filter is not valid" (VQMorvaneDomain, code 1).
// Evaluation reads values and has no side effects. A predicate is compiled once when it is made:
// IN against a constant list becomes a hash set, [cd] constants are folded, MATCHES patterns are
// compiled with a bounded match budget, so a pathological pattern ends as "no match".
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class VQGlyph;

class VQPredicate {
 public:
  enum class Kind { True, False, Comparison, And, Or, Not };
  enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains, BeginsWith, EndsWith,
                  Like, Matches, In };
  enum Options { CaseInsensitive = 1, DiacriticInsensitive = 2 };

  // One side of a comparison: a key path (parts split at the dots), or a constant value (null,
  // bool, number, string, or a list of those).
  struct Operand {
    bool isKeyPath = false;
    QStringList keyPath;
    QVariant value;
    int keyId = -1, layerIndex = -1;  // the key path resolved once
    bool operator==(const Operand& o) const;
  };

  ~VQPredicate();
  // Parses a format text; %@ takes the arguments in order. Null with *error filled (and nothing
  // else done) when the text is not in the language or the arguments do not fit.
  static std::shared_ptr<VQPredicate> predicateWithFormat(const QString& format, const QVariantList& arguments = {},
                                                          platform::Error* error = nullptr);
  static std::shared_ptr<VQPredicate> truePredicate();
  static std::shared_ptr<VQPredicate> andPredicate(const std::vector<std::shared_ptr<VQPredicate>>& subs);
  static std::shared_ptr<VQPredicate> orPredicate(const std::vector<std::shared_ptr<VQPredicate>>& subs);
  static std::shared_ptr<VQPredicate> notPredicate(std::shared_ptr<VQPredicate> sub);
  // The refusal every parse failure gives.
  static platform::Error invalidFilterError();

  // The format text: it parses back to an equal predicate (arguments written as literals).
  QString predicateFormat() const;
  // Structural equality (kinds, operators, options, operands, sub-predicates in order).
  bool isEqual(const VQPredicate& other) const;

  // Whether the glyph passes. Unknown or missing values compare as null; a regular expression
  // that runs out of its budget does not match.
  bool evaluateWithObject(const VQGlyph* glyph) const;

  // Texts of a glyph that a pass over a whole font keeps together outside the glyphs (see
  // VQGlyphSearchTexts): the name, the Unicode values each followed by a NUL, and the note; each
  // as it stands and folded as [cd] folds. Comparisons of the name and of the note, and
  // "unicodeString CONTAINS" of a text without spaces, read them here with the same result as
  // from the glyph, without touching texts scattered over the heap.
  // The category, subcategory and script may be given too (texts equal to the glyph's, kept
  // elsewhere, e.g. one shared copy per distinct text): comparisons of those keys then read them
  // there instead of the glyph's own texts. hasTexts false: only those three are given.
  struct GlyphTexts {
    QStringView name, nameFolded, unicodes, unicodesFolded, note, noteFolded;
    bool hasTexts = true;
    const QString* category = nullptr;
    const QString* subCategory = nullptr;
    const QString* script = nullptr;
  };
  bool evaluateWithObject(const VQGlyph* glyph, const GlyphTexts* texts) const;
  // Whether an evaluation reads GlyphTexts where it is given them.
  bool readsGlyphTexts() const;
  // Whether, given a glyph's kept texts, an evaluation reads nothing else (not the glyph).
  bool readsOnlyGlyphTexts() const;
  // Whether an evaluation compares the category, subcategory or script (and would read them
  // from GlyphTexts where given).
  bool readsGlyphCategories() const;
  // Whether, given kept texts and categories, an evaluation reads nothing else of the glyph.
  bool readsOnlyKeptValues() const;
  // Whether the result depends on nothing but the category, subcategory and script (so it is
  // the same for every glyph with the same three).
  bool readsOnlyGlyphCategories() const;

  // A copy in which every key path that begins with "layer0" begins with "layerN" instead.
  // Literals are left alone.
  std::shared_ptr<VQPredicate> predicateReplacingLayer0(int masterIndex) const;

  Kind kind() const { return kind_; }
  Op op() const { return op_; }
  int options() const { return options_; }
  const Operand& left() const { return left_; }
  const Operand& right() const { return right_; }
  const std::vector<std::shared_ptr<VQPredicate>>& subpredicates() const { return subs_; }

  // Whether a key path is one the language knows (for "layerN.key": any N).
  static bool isKnownKeyPath(const QStringList& parts);
  // The form [cd] comparisons use: case folded, diacritics removed, compatibility-decomposed.
  static QString foldedString(const QString& s, int options);

  struct Compiled;

 private:
  VQPredicate() = default;
  void compile();
  static std::shared_ptr<VQPredicate> compound(Kind kind, const std::vector<std::shared_ptr<VQPredicate>>& subs);
  Kind kind_ = Kind::True;
  Op op_ = Op::Equal;
  int options_ = 0;
  Operand left_, right_;
  std::vector<std::shared_ptr<VQPredicate>> subs_;
  std::unique_ptr<Compiled> compiled_;
  friend class VQPredicateParser;
};
