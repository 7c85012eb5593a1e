#pragma once
// The tables of the glyph catalogue that the import reads: weight and width class names, the
// code pages of the OS/2 code-page bits, and the names of Windows language IDs.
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
// (bit number, code page) for every OS/2 code-page bit with a known code page, ascending.
const QList<QPair<int, int>>& codePageRanges();
// The English name of a Windows language ID; empty for an ID the table does not list.
QString winLanguageForLanguageID(int langID);

}  // namespace VQImportCatalogue
