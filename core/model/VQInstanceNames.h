#pragma once
// Names of an exported instance: its PostScript name and the file name of its font, and the
// escaping that makes such names safe as folder and file names.
#include <QString>

class VQInstance;

// Outline formats, also the file extensions of exported fonts.
inline const QString VQFontFormatOTF = QStringLiteral("otf");
inline const QString VQFontFormatTTF = QStringLiteral("ttf");

// A PostScript name made from any text, as the naming conventions of the field ask: accents are
// taken off their letters, and what is then not printable ASCII, blanks and the characters that
// delimit PostScript tokens ([](){}<>/%) are dropped; at most 63 characters. Empty when nothing
// is left.
QString VQPostScriptName(const QString& name);

// The instance's PostScript name: its custom value "postscriptFontName", else the family name
// (the instance's "familyName", else the font's) and the style name joined by a hyphen, either way
// made a PostScript name ("Café Sans" "Régulier" gives "CafeSans-Regulier"); "Untitled" when no
// letter is left.
QString VQInstanceFontName(const VQInstance& instance);

// The file name of the instance's font for a format ("otf", "ttf"): its custom value "fileName",
// else its PostScript name, made safe as a file name, with the format as extension.
QString VQInstanceFileName(const VQInstance& instance, const QString& format);

// An ASCII form of a name that is safe as one path component: accents are dropped, every
// character other than letters, digits, blank, "-", "_", "+" and "." becomes "_", a leading dot
// becomes "_" (no hidden files, no "." or ".."), and an empty result becomes "Untitled".
QString encodeForASCII(const QString& name);

// The names of the instance's name records and menu names. The family is the instance's custom
// value "familyName", else its font's family name; the style is the instance's name.
QString VQInstanceFamilyName(const VQInstance& instance);
// "preferredFamilyName", else the family.
QString VQInstancePreferredFamily(const VQInstance& instance);
// "preferredSubfamilyName", else the style.
QString VQInstancePreferredSubfamilyName(const VQInstance& instance);
// The style-linking family: "styleMapFamilyName", else the family followed by what is left of the
// style once "Regular", and "Bold" and "Italic" where the instance is linked as such, are taken out.
QString VQInstanceWindowsFamily(const VQInstance& instance);
// "styleMapStyleName", else "Regular", "Bold", "Italic" or "Bold Italic" from the style links.
QString VQInstanceWindowsStyle(const VQInstance& instance);
// "postscriptFullName", else the family and the style joined by a blank.
QString VQInstanceFullName(const VQInstance& instance);
