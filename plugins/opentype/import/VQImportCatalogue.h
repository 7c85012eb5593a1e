#pragma once
// The tables of the glyph catalogue that the import reads: weight and width class names and the
// names of Windows language IDs (the code pages of the OS/2 bits are the glyph database's).
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace VQImportCatalogue {

// Class names for a class number, preferred name first; empty when the number has none.
QStringList weightClassNamesForValue(int value);
QStringList widthClassNamesForValue(int value);
// The weight class name nearest to a number (ties go to the lighter class).
QString closestWeightClass(int value);
// The English name of a Windows language ID; empty for an ID the table does not list.
QString winLanguageForLanguageID(int langID);

}  // namespace VQImportCatalogue
