/*
 * Makes edits undoable by comparing snapshots of an object taken before and after them. The
 * shorthands find the dictionary or parameter list to edit and pass a closure to change(), which
 * runs it between two recordOf() calls and registers restore() with the earlier snapshot.
 * restore() in turn registers itself with the state it replaced, so one function serves both undo
 * and redo. The steps go to the undo manager of the object's font, so an object without a font is
 * left unedited.
 */
#include "core/model/VQFontInfoEdits.h"

#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"

namespace VQFontInfoEdits {
namespace {

struct Record {
  QVariantMap dict;
  QVariantList parameters;
  bool operator==(const Record&) const = default;
};

// Each type is tried by its own cast, as the list is reached through the concrete class. Null
// means the object has no custom parameters to edit.
VQCustomParameterList* parametersOf(VQModelObject* o) {
  if (auto* f = dynamic_cast<VQFont*>(o)) return f;
  if (auto* m = dynamic_cast<VQFontMaster*>(o)) return m;
  if (auto* i = dynamic_cast<VQInstance*>(o)) return i;
  return nullptr;
}

Record recordOf(VQModelObject* o) {
  Record r;
  if (auto* d = dynamic_cast<VQDictObject*>(o)) {
    r.dict = d->dict();
    // The parameters are held separately in r.parameters. Left in the dictionary, a parameter edit
    // would also count as a dictionary change and make restore() rewrite both.
    r.dict.remove(QStringLiteral("customParameters"));
  }
  if (VQCustomParameterList* p = parametersOf(o)) r.parameters = p->customParametersList();
  return r;
}

// Puts a record back and records the opposite step, so that undo and redo alternate.
void restore(VQModelObject* o, const Record& to, const QString& actionName) {
  VQFont* font = o->font();
  if (!font) return;
  const Record from = recordOf(o);
  VQUndoManager* um = font->undoManager();
  // Setters called below may register steps of their own. Only the single opposite step at the end
  // should be recorded, so registration has to be on again before registerUndo.
  um->disableUndoRegistration();
  if (auto* d = dynamic_cast<VQDictObject*>(o); d && from.dict != to.dict) {
    QVariantMap dict = to.dict;
    // The snapshot's dictionary lacks this key, so the current entry is carried over; otherwise
    // setDict would receive a dictionary without it.
    if (d->dict().contains(QStringLiteral("customParameters")))
      dict.insert(QStringLiteral("customParameters"), d->dict().value(QStringLiteral("customParameters")));
    d->setDict(dict);
  }
  if (from.parameters != to.parameters) {
    // parametersOf cannot be null here: without a list both snapshots would hold empty parameters
    // and compare equal.
    parametersOf(o)->setCustomParametersList(to.parameters);
    o->didChange(QStringLiteral("customParameters"));
  }
  um->enableUndoRegistration();
  um->registerUndo([o, from, actionName] { restore(o, from, actionName); }, o->lifeToken());
  if (!actionName.isEmpty()) um->setActionName(actionName);
}

}  // namespace

void change(VQModelObject* object, const std::function<void()>& change, const QString& actionName) {
  if (!object || !object->font()) return;
  VQFont* font = object->font();
  VQUndoManager* um = font->undoManager();
  const Record before = recordOf(object);
  // The object's own setters may record steps too (the font's fields do); one group holds all.
  um->beginUndoGrouping();
  change();
  const Record after = recordOf(object);
  // A change that leaves the record as it was registers no restore step.
  if (!(before == after)) {
    if (before.parameters != after.parameters) object->didChange(QStringLiteral("customParameters"));
    um->registerUndo([object, before, actionName] { restore(object, before, actionName); }, object->lifeToken());
  }
  if (!actionName.isEmpty()) um->setActionName(actionName);
  um->endUndoGrouping();
}

void setValue(VQModelObject* object, const QString& key, const QVariant& value, const QString& actionName) {
  auto* d = dynamic_cast<VQDictObject*>(object);
  if (!d) return;
  change(object, [&] { d->setValue(key, value); }, actionName);
}

void setCustomParameter(VQModelObject* object, const QString& name, const QVariant& value, const QString& actionName) {
  VQCustomParameterList* list = parametersOf(object);
  if (!list) return;
  change(object, [&] { list->setCustomParameter(value, name); }, actionName);
}

void setCustomParameterAt(VQModelObject* object, int index, const QString& name, const QVariant& value) {
  VQCustomParameterList* list = parametersOf(object);
  // The negative test comes before the cast, which would turn -1 into a huge size_t. With three
  // parameters, 0 to 2 are accepted.
  if (!list || index < 0 || size_t(index) >= list->customParameters().size()) return;
  change(object, [&] {
    VQCustomParameter* p = list->customParameters()[size_t(index)].get();
    // Only a null name keeps the current one; an empty string that is not null is set as the name.
    if (!name.isNull()) p->setName(name);
    if (value.isValid()) p->setCustomValue(value);
  });
}

void removeCustomParameterAt(VQModelObject* object, int index) {
  VQCustomParameterList* list = parametersOf(object);
  if (!list || index < 0 || size_t(index) >= list->customParameters().size()) return;
  change(object, [&] {
    QVariantList l = list->customParametersList();
    l.removeAt(index);
    list->setCustomParametersList(l);
  });
}

}  // namespace VQFontInfoEdits
