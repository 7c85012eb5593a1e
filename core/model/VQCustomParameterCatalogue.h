#pragma once
// The custom parameters this system knows: for each name, the levels it may be set on (font,
// master, instance) and the kind of value it takes. Font Info offers these names, greys the names
// a level does not read, and picks an editor by the kind: "Color", "Text", a list (any list) or a
// boolean; other parameters carry a number or a short text, edited as text.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace VQCustomParameterCatalogue {

enum Level : unsigned { Font = 1, Master = 2, Instance = 4 };

// Names by level, in the catalogue's order.
const QStringList& customFontParameters();
const QStringList& customMasterParameters();
const QStringList& customInstanceParameters();
// Name → type marker: the string "Color" or "Text", an empty list, or the boolean false. Names
// whose values are numbers or plain texts have no entry.
const QHash<QString, QVariant>& customParameterTypes();
// The levels a name is catalogued for; 0 for a name the catalogue does not know.
unsigned levelsOfParameter(const QString& name);
// Whether a type marker stands for a boolean value.
bool isBooleanType(const QVariant& marker);
bool isListType(const QVariant& marker);

}  // namespace VQCustomParameterCatalogue
