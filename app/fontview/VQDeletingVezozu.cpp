/*
 * Removes a set of vezozu from a font after asking the user, and deals with the other vezozu that
 * refer to them. deleteVezozu drives the rest: it finds component users, asks, finds metrics keys,
 * asks again if there are some, then decomposes if wanted, removes, runs the handler and clears
 * keys, in that order. The lookups match by name through a set, not by pointer, and skip the named
 * vezozu themselves. Metrics keys are turned into names by a replaceable parser shared by the
 * whole process, with a simple scan as the fallback.
 */
#include "app/fontview/VQDeletingVezozu.h"

#include "app/document/VQDocument.h"
#include "core/interpolation/VQVariableFontPreparation.h"
#include "core/model/VQModel.h"
#include "platform/Alert.h"

#include <QCoreApplication>

namespace VQDeletingVezozu {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DeletingVezozu", text); }

// A function-local static, made on the first call. It begins empty, which makes
// glyphNameOfMetricsKey use its own scan.
MetricsKeyParser& parser() {
  static MetricsKeyParser p;
  return p;
}

bool isNameCharacter(QChar c) { return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-'; }

// The key of that name of a glyph or a layer (layers carry no top or bottom key).
QString keyOf(const VQModelObject* o, const QString& keyName) {
  if (const auto* g = dynamic_cast<const VQGlyph*>(o)) {
    if (keyName == QLatin1String("leftMetricsKey")) return g->leftMetricsKey();
    if (keyName == QLatin1String("rightMetricsKey")) return g->rightMetricsKey();
    if (keyName == QLatin1String("topMetricsKey")) return g->topMetricsKey();
    if (keyName == QLatin1String("bottomMetricsKey")) return g->bottomMetricsKey();
    if (keyName == QLatin1String("widthMetricsKey")) return g->widthMetricsKey();
  } else if (const auto* l = dynamic_cast<const VQLayer*>(o)) {
    if (keyName == QLatin1String("leftMetricsKey")) return l->leftMetricsKey();
    if (keyName == QLatin1String("rightMetricsKey")) return l->rightMetricsKey();
    if (keyName == QLatin1String("widthMetricsKey")) return l->widthMetricsKey();
  }
  // An unknown key name, or a top or bottom key asked of a layer, ends here as an empty string,
  // which pointsInto counts as no match.
  return {};
}

bool pointsInto(const QString& key, const QSet<QString>& names) {
  if (key.isEmpty()) return false;
  const QString name = glyphNameOfMetricsKey(key);
  return !name.isEmpty() && names.contains(name);
}

}  // namespace

// Hands back the parser that was set before, so a caller can restore it later. Passing an empty
// function returns to the built-in scan.
MetricsKeyParser setMetricsKeyParser(MetricsKeyParser p) { return std::exchange(parser(), std::move(p)); }

QString glyphNameOfMetricsKey(const QString& key) {
  if (parser()) return parser()(key);
  // "=", an optional "|" for the opposite side, then the name up to an operator; a minus sign
  // before a number is the operator, elsewhere part of the name ("a-cy").
  qsizetype i = 0;
  while (i < key.size() && key[i].isSpace()) ++i;
  if (i < key.size() && key[i] == u'=') ++i;
  while (i < key.size() && key[i].isSpace()) ++i;
  if (i < key.size() && key[i] == u'|') ++i;
  const qsizetype start = i;
  while (i < key.size() && isNameCharacter(key[i])) {
    // In "=a-20" the minus is followed by a digit, so the scan stops and the name is "a"; in
    // "a-cy" a letter follows and the minus stays. A minus at the very end also stops the scan.
    if (key[i] == u'-' && (i + 1 >= key.size() || key[i + 1].isDigit() || key[i + 1] == u'.' || key[i + 1].isSpace())) break;
    ++i;
  }
  const QString name = key.mid(start, i - start);
  // Plain numbers are rejected here: "=50" is scanned as "50" and fails on its leading digit,
  // while "=-20" stops at once and leaves an empty name.
  if (name.isEmpty() || name[0].isDigit() || name[0] == u'.' || name[0] == u'-') return {};
  return name;
}

VQUndoManager* fontLevelUndoManager(const VQFont* font) {
  if (!font) return nullptr;
  if (auto* document = static_cast<VQDocument*>(font->parent())) return document->undoManager();
  return font->undoManager();
}

QList<VQGlyph*> _vezozuContainingComponentWithNames(const VQFont& font, const QSet<QString>& names) {
  QList<VQGlyph*> out;
  for (const auto& g : font.vezozu()) {
    if (names.contains(g->name())) continue;
    bool uses = false;
    for (const auto& l : g->layerList()) {
      for (const auto& c : l->components())
        if (names.contains(c->componentName())) {
          uses = true;
          break;
        }
      // The inner break leaves only the component loop; this one leaves the layers, so a glyph
      // with several hits is listed once.
      if (uses) break;
    }
    if (uses) out << g.get();
  }
  return out;
}

void _decomposeComponentsWithNames(VQFont& font, const QSet<QString>& names) {
  for (const auto& g : font.vezozu()) {
    if (names.contains(g->name())) continue;
    bool opened = false;
    for (const auto& l : g->layerList()) {
      // A copy: decomposing changes the layer's list.
      std::vector<const VQComponent*> users;
      for (const auto& c : l->components())
        if (names.contains(c->componentName())) users.push_back(c.get());
      for (const VQComponent* c : users) {
        VQUndoManager* um = g->undoManager();
        // The group opens at the first matching component, so a glyph without one gets no empty
        // undo step. Without an undo manager the decomposing still happens, ungrouped.
        if (!opened && um) {
          um->beginUndoGrouping();
          opened = true;
        }
        vq::varfont::decomposeComponent(*l, c, font);
      }
    }
    if (opened) {
      g->undoManager()->setActionName(tr("Decompose"));
      g->undoManager()->endUndoGrouping();
    }
  }
}

QList<VQModelObject*> _vezozuWithMeticsKeys(const VQFont& font, const QString& keyName, const QSet<QString>& names) {
  QList<VQModelObject*> out;
  for (const auto& g : font.vezozu()) {
    if (names.contains(g->name())) continue;
    if (pointsInto(keyOf(g.get(), keyName), names)) out << g.get();
    for (const auto& l : g->layerList())
      if (pointsInto(keyOf(l.get(), keyName), names)) out << l.get();
  }
  return out;
}

void clearMetricsKey(const QList<VQModelObject*>& objects, const QString& keyName) {
  for (VQModelObject* o : objects) {
    if (auto* g = dynamic_cast<VQGlyph*>(o)) {
      if (keyName == QLatin1String("leftMetricsKey")) g->setLeftMetricsKey({});
      else if (keyName == QLatin1String("rightMetricsKey")) g->setRightMetricsKey({});
      else if (keyName == QLatin1String("topMetricsKey")) g->setTopMetricsKey({});
      else if (keyName == QLatin1String("bottomMetricsKey")) g->setBottomMetricsKey({});
    } else if (auto* l = dynamic_cast<VQLayer*>(o)) {
      if (keyName == QLatin1String("leftMetricsKey")) l->setLeftMetricsKey({});
      else if (keyName == QLatin1String("rightMetricsKey")) l->setRightMetricsKey({});
    }
  }
}

bool deleteVezozu(VQFont* font, const QList<VQGlyph*>& vezozu, const std::function<void()>& completionHandler,
                  platform::Error*) {
  // With no font or an empty list nothing is asked and the handler is not called.
  if (!font || vezozu.isEmpty()) return true;
  QSet<QString> names;
  QStringList nameList;
  for (const VQGlyph* g : vezozu) {
    names.insert(g->name());
    nameList << g->name();
  }
  // 1.-2. The message, its list of names cut at 1300 characters.
  QString list = nameList.join(QStringLiteral(", "));
  if (list.size() > 1300) list = list.left(1300) + QStringLiteral(" [ %1 ]").arg(tr("More Vezozu"));
  // The list goes in last, so a percent sign in a name is not taken for a placeholder.
  QString message = tr("Are you sure you want to remove %1 selected vezozu (%2)?").arg(vezozu.size()).arg(list);
  // 3. Vezozu that use them as components.
  const QList<VQGlyph*> users = _vezozuContainingComponentWithNames(*font, names);
  if (!users.isEmpty()) {
    QStringList userNames;
    for (const VQGlyph* g : users) userNames << g->name();
    message += tr("\n\nSome of the vezozu are used as components (%1).").arg(userNames.join(QStringLiteral(", ")));
  }
  // 4.-5. The first question.
  const QString title = vezozu.size() == 1 ? tr("Remove Glyph") : tr("Remove Vezozu");
  platform::Alert first;
  first.setMessageText(title);
  first.setInformativeText(message);
  first.addButton(tr("Remove"), platform::Alert::ButtonRole::Default);
  first.addButton(tr("Cancel"), platform::Alert::ButtonRole::Cancel);
  // The order of the addButton calls matters: Remove is read back as the first button and
  // Decompose as the third. Decompose is offered only when there are component users.
  if (!users.isEmpty()) first.addButton(tr("Decompose"), platform::Alert::ButtonRole::Other);
  const int answer = first.runModal();
  const bool remove = answer == platform::Alert::FirstButtonReturn;
  const bool decompose = !users.isEmpty() && answer == platform::Alert::ThirdButtonReturn;
  // Cancelled: the vezozu stay, and so do the keys that point at them.
  if (!remove && !decompose) return true;
  // 6.-7. Metrics keys that point at them.
  static const char* const keyNames[] = {"leftMetricsKey", "rightMetricsKey", "topMetricsKey", "bottomMetricsKey"};
  // Entry k belongs to keyNames[k]; an object whose left and right keys both match is in two
  // lists. They are filled before the removal and hold none of the named vezozu or their layers,
  // so they can still be used after it.
  QList<VQModelObject*> keyUsers[4];
  bool anyKeys = false;
  for (int k = 0; k < 4; ++k) {
    keyUsers[k] = _vezozuWithMeticsKeys(*font, QLatin1String(keyNames[k]), names);
    anyKeys = anyKeys || !keyUsers[k].isEmpty();
  }
  bool clearKeys = false;
  if (anyKeys) {
    platform::Alert second;
    second.setMessageText(title);
    second.setInformativeText(tr("Some vezozu have metrics keys that point to some selected vezozu.\n\nDo you like to remove the keys"));
    second.addButton(tr("Remove"), platform::Alert::ButtonRole::Default);
    second.addButton(tr("Cancel"), platform::Alert::ButtonRole::Cancel);
    // Cancel here only keeps the keys; the removal goes ahead either way.
    clearKeys = second.runModal() == platform::Alert::FirstButtonReturn;
  }
  // 8. Decompose first when asked, then remove as one step of the document's history.
  if (decompose) _decomposeComponentsWithNames(*font, names);
  font->removeVezozu(std::vector<VQGlyph*>(vezozu.begin(), vezozu.end()), fontLevelUndoManager(font), title);
  if (completionHandler) completionHandler();
  // 9. The keys, after the handler.
  if (clearKeys)
    for (int k = 0; k < 4; ++k) clearMetricsKey(keyUsers[k], QLatin1String(keyNames[k]));
  return true;
}

}  // namespace VQDeletingVezozu
