#pragma once
// Automatic OpenType features: made from the glyph names of a font, so that a designer who names
// "a.sc", "one.onum" or "f_f_i" gets small caps, old-style figures and ligatures without code.
//
// What it makes:
// - the prefix "Languagesystems": "languagesystem DFLT dflt;" and one line per script of the
//   font's exporting vezozu that has an OpenType tag;
// - the classes "Uppercase" and "Lowercase" of the exporting letters;
// - single substitutions for name suffixes (".sc" smcp, ".c2sc" c2sc, ".case" case, ".sups" sups,
//   ".subs" subs, ".sinf" sinf, ".numr" numr, ".dnom" dnom, ".ordn" ordn, ".onum" onum, ".lnum"
//   lnum, ".tnum" tnum, ".pnum" pnum, ".zero" zero, ".salt" salt, ".swsh" swsh, ".titl" titl,
//   ".hist" hist, ".ss01" to ".ss20", ".cv01" to ".cv99", ".init" init, ".medi" medi, ".fina"
//   fina, ".isol" isol), each from the glyph without the suffix when it exists;
// - ligatures for names joined with "_" whose parts all exist: liga, or dlig with ".dlig".
// A feature, class or prefix that is not automatic is the designer's and is never touched; an
// automatic one is replaced, or removed when nothing is left to generate.
#include <QString>
#include <QStringList>

class VQFont;

class VQFeatureGenerator {
 public:
  static VQFeatureGenerator& sharedManager();
  void makeFeatures(VQFont* font) const;
  // Language tags whose Devanagari forms the font has ("MAR" for "*.loclMAR" vezozu).
  QStringList devaLanguages(const VQFont* font) const;
};
