#pragma once
// Classes and features whose code the program writes from the font when asked: the classes
// "All" (every exporting glyph) and "AllLetters" (the exporting letters), and the feature "cpsp"
// (capital spacing: a little room on both sides of the capitals).
#include <QStringList>

class VQFeatureBase;
class VQFont;

// Names of the automatic classes and features Font Info offers.
const QStringList& VQAutomaticClassNames();
const QStringList& VQAutomaticFeatureNames();
// Fills the item's code from the font; false for a name that is not an automatic one.
bool VQUpdateAutomaticItem(VQFeatureBase& item, const VQFont& font);
