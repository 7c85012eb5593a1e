#pragma once
// Changes made through Font Info to a font, its masters and its instances, each recorded as one
// step in the font's history (VQFont::undoManager()) and announced by key. Masters and instances
// keep no history of their own: a step remembers the object's whole record (its values and its
// custom parameters) before and after, and puts back the one it needs.
#include <QString>
#include <QVariant>
#include <functional>

class VQFont;
class VQFontMaster;
class VQInstance;
class VQModelObject;

namespace VQFontInfoEdits {

// Runs `change` on the object (a VQFont, VQFontMaster or VQInstance) and records one undo step
// that restores what the change did to the object's values and custom parameters. Announces
// "customParameters" when those changed. Does nothing for an object without a font.
void change(VQModelObject* object, const std::function<void()>& change, const QString& actionName = {});

// Shorthands over change().
void setValue(VQModelObject* object, const QString& key, const QVariant& value, const QString& actionName = {});
void setCustomParameter(VQModelObject* object, const QString& name, const QVariant& value, const QString& actionName = {});
// Sets the parameter at `index` of the object's list (name and value; a null value keeps it).
void setCustomParameterAt(VQModelObject* object, int index, const QString& name, const QVariant& value);
void removeCustomParameterAt(VQModelObject* object, int index);

}  // namespace VQFontInfoEdits
