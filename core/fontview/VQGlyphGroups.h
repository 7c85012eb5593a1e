#pragma once
// The tree of glyph groups the font tab's sidebar shows: categories with their subcategories (the
// glyph database's terms), languages with the characters they need (CLDR exemplar sets from ICU's
// locale data) and the user's custom filters and lists ("CustomFilter.plist" in the application
// support folder).
//
// An entry is a QVariantMap with the keys the sidebar reads: "name", "id", "icon", "isLeaf",
// "predicate" (format text for built-in entries; a VQPredicatePtr for custom ones), "coverage",
// "list", "charList", "subGroup" (a QVariantList of entries).
#include "core/fontview/VQPredicate.h"

#include <QMetaType>
#include <QVariantList>
#include <memory>

using VQPredicatePtr = std::shared_ptr<VQPredicate>;
Q_DECLARE_METATYPE(VQPredicatePtr)

namespace VQGlyphGroups {

// Top-level groups: 0 "CATEGORIES", 1 "LANGUAGES", 2 the custom group (id "FILTERS").
QVariantList glyphGroupsTree();
// Reads the custom group again from its file; a missing file gives an empty group, a malformed
// one an empty group and one log line.
void reloadCustomFilterGroup();

// The categories and their subcategories, in sidebar order.
QVariantList categoryEntries();
// The language entries, each with "charList" (upper- and lower-case exemplar characters).
QVariantList languageEntries();

// The custom filters file, and its reading: entries with predicate objects, lists and folders.
// Invalid predicates are logged and the entry keeps no predicate (it then selects nothing).
QString customFilterFilePath();
QVariantList readCustomFilterFile(const QString& path, platform::Error* error = nullptr);

// The file records of a custom group's children, in order: {"name", "predicate": format text},
// {"name", "list"} (a "charList" is written as "list" too) or {"name", "subGroup": records};
// anything else is left out.
QVariantList customFilterRecords(const QVariantMap& group);
// Writes records to the custom filters file (the group's "filePath" when it has one), creating
// missing folders first; the old file stays whole when anything fails. Errors: the file manager's
// or "The Morvane data folder could not be created." when the folder cannot be made, "The file %@
// could not be saved." when the file cannot be written (VQMorvaneDomain, code 1).
bool writeCustomFilterFile(const QVariantList& records, const QString& path, platform::Error* error);

// The predicate object of an entry's "predicate" value (format text or object); null for none or
// for a text outside the language.
VQPredicatePtr predicateOfEntry(const QVariant& value, platform::Error* error = nullptr);

}  // namespace VQGlyphGroups
