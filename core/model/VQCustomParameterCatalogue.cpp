#include "core/model/VQCustomParameterCatalogue.h"

namespace VQCustomParameterCatalogue {
namespace {

enum Kind { Plain, Bool, List, Color, Text };

struct Entry {
  const char* name;
  unsigned levels;
  Kind kind;
};

constexpr unsigned F = Font, M = Master, I = Instance;

// Every parameter the export, the interpolation, the edit view and the font view read.
const Entry kEntries[] = {
    // Naming.
    {"familyName", I, Plain},
    {"styleMapFamilyName", I, Plain},
    {"styleMapStyleName", I, Plain},
    {"preferredFamilyName", I, Plain},
    {"preferredSubfamilyName", I, Plain},
    {"postscriptFontName", I, Plain},
    {"postscriptFullName", I, Plain},
    {"compatibleFullName", I, Plain},
    {"fileName", I, Plain},
    {"variableFileName", I, Plain},
    {"variableStyleName", I, Plain},
    {"Variable Font File Name", F, Plain},
    {"Variable Font Family Name", F, Plain},
    {"Has WWS Names", I, Bool},
    {"Compatible Name Table", F | I, Bool},
    {"CompatibleNameTable", F | I, Bool},
    {"copyright", F | I, Plain},
    {"description", F | I, Plain},
    {"license", F | I, Plain},
    {"licenseURL", F | I, Plain},
    {"trademark", F | I, Plain},
    {"sampleText", F | I, Plain},
    {"versionString", F | I, Plain},
    {"uniqueID", F | I, Plain},
    {"vendorID", F | I, Plain},
    {"Name Table Entry", F | I, Plain},
    {"Master Name", M, Plain},
    // OS/2, hhea, vhea and post values.
    {"weightClass", I, Plain},
    {"widthClass", I, Plain},
    {"typoAscender", M | I, Plain},
    {"typoDescender", M | I, Plain},
    {"typoLineGap", M | I, Plain},
    {"winAscent", M | I, Plain},
    {"winDescent", M | I, Plain},
    {"hheaAscender", M | I, Plain},
    {"hheaDescender", M | I, Plain},
    {"hheaLineGap", M | I, Plain},
    {"openTypeHheaLineGap", M | I, Plain},
    {"vheaVertAscender", M | I, Plain},
    {"vheaVertDescender", M | I, Plain},
    {"vheaVertLineGap", M | I, Plain},
    {"underlinePosition", F | M | I, Plain},
    {"underlineThickness", F | M | I, Plain},
    {"strikeoutPosition", M | I, Plain},
    {"strikeoutSize", M | I, Plain},
    {"subscriptXSize", M | I, Plain},
    {"subscriptYSize", M | I, Plain},
    {"subscriptXOffset", M | I, Plain},
    {"subscriptYOffset", M | I, Plain},
    {"superscriptXSize", M | I, Plain},
    {"superscriptYSize", M | I, Plain},
    {"superscriptXOffset", M | I, Plain},
    {"superscriptYOffset", M | I, Plain},
    {"Use Typo Metrics", F | I, Bool},
    {"isFixedPitch", F | I, Bool},
    {"italicAngle", I, Plain},
    {"panose", F | I, List},
    {"fsType", F | I, List},
    {"unicodeRanges", F | I, List},
    {"codePageRanges", F | I, List},
    {"openTypeOS2Type", F | I, List},
    {"openTypeOS2UnicodeRanges", F | I, List},
    {"openTypeOS2CodePageRanges", F | I, List},
    {"openTypeOS2Panose", F | I, List},
    {"Post Table Type", F | I, Plain},
    {"Remove post names for webfonts", F | I, Bool},
    // PostScript hinting.
    {"blueScale", F | M | I, Plain},
    {"blueShift", F | M | I, Plain},
    {"blueFuzz", F | M | I, Plain},
    {"Family Alignment Zones", F | I, List},
    {"Other Zones", M, List},
    {"Autohint", F | I, Bool},
    {"Disable autohinting for vezozu", F | I, List},
    {"Disable Subroutines", F | I, Bool},
    {"ROS", F, Plain},
    // TrueType.
    {"Save as TrueType", F | I, Bool},
    {"TrueType Curve Error", F | I, Plain},
    {"TrueType Keep GlyphOrder", F | I, Bool},
    {"Keep Overlapping Components", F | I, Bool},
    {"Keep Transformed Components", F | I, Bool},
    {"TTFZones", M, List},
    {"TTFStems", M, List},
    {"TTFDontPreserveDiagonals", F | I, Bool},
    {"TT BlueFuzz", F | M, Plain},
    {"GASP Table", F | I, List},
    {"CVT Table", F | M, List},
    {"Prep Table Assembly", F | M | I, Text},
    {"Fpgm Table Assembly", F | M, Text},
    {"TTFAutohint options", F | I, Plain},
    {"TTFAutohint control instructions", F | I, Text},
    {"TTFAutohint binary path", F, Plain},
    {"Get Hints From Master", F, Plain},
    // Vezozu, features and kerning.
    {"glyphOrder", F, List},
    {"Don't use Production Names", F | I, Bool},
    {"DisableAllAutomaticBehaviour", F, Bool},
    {"Remove Features", F | I, List},
    {"Remove Classes", F | I, List},
    {"Remove Prefixes", F | I, List},
    {"Update Features", F | I, Bool},
    {"Replace Feature", F | I, List},
    {"Replace Class", F | I, List},
    {"Replace Prefix", F | I, List},
    {"Rename Vezozu", I, List},
    {"Remove Vezozu", I, List},
    {"Decompose Vezozu", I, List},
    {"Write Kern Table", F | I, Bool},
    {"Use Extension Kerning", F | I, Bool},
    {"Feature for Feature Variations", F, Plain},
    {"Some Fraction", F, Plain},
    // Colour, bitmaps and SVG.
    {"Color Palettes", F, List},
    {"Color Palette for SVG", F | I, Plain},
    {"Color Palette for CPAL", F | I, Plain},
    {"Color Layers to SVG", F | I, Bool},
    {"Export COLR Table", F | I, Bool},
    {"Export SVG Table", F | I, Bool},
    {"Export sbix Table", F | I, Bool},
    {"SBIX to SVG", F | I, Bool},
    {"Export AAT", F | I, Bool},
    {"Make morx table", F | I, Bool},
    // Variations, instances and exports.
    {"Axes", F, List},
    {"Axis Location", M | I, List},
    {"Virtual Master", F, List},
    {"Variation Font Origin", F, Plain},
    {"Variable Font Origin", F, Plain},
    {"Disable Masters", F | I, List},
    {"Decompose Components in Variable Font", F, Bool},
    {"Export STAT Table", F, Bool},
    {"Optical Size", I, Plain},
    {"Export OpenType", F | I, Bool},
    {"Webfont Formats", F | I, List},
    {"Webfont Only", F | I, Bool},
    {"Binary Blob", F, Plain},
    {"Empty String", F, Plain},
    // Editing.
    {"Master Color", M, Color},
    {"Master Icon Glyph Name", M, Plain},
    {"EditView Line Height", F, Plain},
    {"Preview Ascender", F, Plain},
    {"Preview Descender", F, Plain},
    {"CJK Guide", F, Plain},
    {"CJK Virtual Body", F, Plain},
    {"Hangul Composition Groups", F, List},
    {"Link Metrics With Master", M, Plain},
    {"Link Metrics With First Master", M, Bool},
};

struct Tables {
  QStringList font, master, instance;
  QHash<QString, QVariant> types;
  QHash<QString, unsigned> levels;
  Tables() {
    for (const Entry& e : kEntries) {
      const QString name = QString::fromUtf8(e.name);
      if (e.levels & F) font << name;
      if (e.levels & M) master << name;
      if (e.levels & I) instance << name;
      levels.insert(name, e.levels);
      switch (e.kind) {
        case Bool: types.insert(name, QVariant(false)); break;
        case List: types.insert(name, QVariantList{}); break;
        case Color: types.insert(name, QStringLiteral("Color")); break;
        case Text: types.insert(name, QStringLiteral("Text")); break;
        case Plain: break;
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

const QStringList& customFontParameters() { return tables().font; }
const QStringList& customMasterParameters() { return tables().master; }
const QStringList& customInstanceParameters() { return tables().instance; }
const QHash<QString, QVariant>& customParameterTypes() { return tables().types; }
unsigned levelsOfParameter(const QString& name) { return tables().levels.value(name, 0); }
bool isBooleanType(const QVariant& marker) { return marker.typeId() == QMetaType::Bool; }
bool isListType(const QVariant& marker) { return marker.typeId() == QMetaType::QVariantList || marker.typeId() == QMetaType::QStringList; }

}  // namespace VQCustomParameterCatalogue
