#pragma once
// The rows a custom smart filter is edited in: the name row the editor starts with, then one row
// per glyph key a filter may test (script, category, subcategory, colour labels and the yes/no
// keys), and the bridge between the rows and a parsed predicate.
#include "core/fontview/VQPredicate.h"
#include "kit/VQPredicateEditor.h"

namespace VQFilterRowTemplates {

// The editor's own rows: the glyph name, typed, with "is", "contains", "begins with", "ends with".
QList<VQPredicateRowTemplate> layoutTemplates();
// The rows the sidebar adds after them, in order.
QList<VQPredicateRowTemplate> customFilterTemplates(const QStringList& categories, const QStringList& subCategories);
// The glyph database's category and subcategory names, in sidebar order.
QStringList categories();
QStringList subCategories();

// Shows a predicate as rows: a comparison, or AND (all), OR (any), NOT of one or of an OR (none)
// of comparisons that rows can show. False, and the editor left alone, for anything else.
bool showPredicate(VQPredicateEditor* editor, const VQPredicate& predicate);

}  // namespace VQFilterRowTemplates
