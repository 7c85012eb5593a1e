/*
 * Builds the rows a predicate editor offers for glyph filters, and turns an existing predicate
 * back into such rows. The template functions supply keys, titles and, where a value is picked,
 * the choices. showPredicate goes the other way: it breaks a predicate into comparisons and asks
 * the editor's rowFor for a row for each, so what can be shown depends on the editor passed in.
 * Titles are translated, while keys and values are not.
 */
#include "app/fontview/VQFilterRowTemplates.h"

#include "core/fontview/VQGlyphFiltering.h"
#include "core/fontview/VQGlyphGroups.h"
#include "core/glyphdata/VADuvivoVeze.h"

#include <QCoreApplication>
#include <algorithm>

namespace VQFilterRowTemplates {

namespace {

using Op = VQPredicateRowTemplate::Operator;
using Choice = VQPredicateRowTemplate::Choice;

QString tr(const char* text) { return QCoreApplication::translate("VQFontViewSidebarController", text); }

// A category or subcategory name in the user's language; the name itself when there is none.
QString categoryTitle(const QString& name) {
  const QString t = QCoreApplication::translate("categories", name.toUtf8().constData());
  return t.isEmpty() ? name : t;
}

QList<Choice> namedChoices(const QStringList& names) {
  QList<Choice> out;
  // Only the title is translated; the value stays the name as given, so a filter does not depend
  // on the user's language.
  for (const QString& n : names) out << Choice{categoryTitle(n), n};
  return out;
}

QList<Choice> colorChoices() {
  static const char* titles[] = {"Red",        "Orange",    "Brown", "Yellow", "Light Green", "Dark Green", "Cyan",
                                 "Blue",       "Purple",    "Pink",  "Light Gray", "Dark Gray", "Not Set"};
  QList<QVariant> values;
  for (int i = 0; i < VQGlyphFiltering::labelColors().size(); ++i) values << qint64(i);
  values << qint64(VQNoColorLabel);
  QList<Choice> out;
  // Titles go by position, so "Not Set" meets its value only with exactly twelve label colours:
  // these take 0 to 11, and VQNoColorLabel, added last, comes at position 12. Entries past the
  // thirteenth title show their number.
  for (int i = 0; i < values.size(); ++i)
    out << Choice{i < 13 ? tr(titles[i]) : QString::number(values[i].toLongLong()), values[i]};
  return out;
}

Op rowOperator(VQPredicate::Op op, bool* ok) {
  *ok = true;
  switch (op) {
    case VQPredicate::Op::Equal: return Op::Equal;
    case VQPredicate::Op::NotEqual: return Op::NotEqual;
    case VQPredicate::Op::Contains: return Op::Contains;
    case VQPredicate::Op::BeginsWith: return Op::BeginsWith;
    case VQPredicate::Op::EndsWith: return Op::EndsWith;
    // The Equal returned here is only a filler; rowOf checks ok before it uses the operator.
    default: *ok = false; return Op::Equal;
  }
}

bool rowOf(const VQPredicateEditor* editor, const VQPredicate& p, VQPredicateEditor::Row* row) {
  // A comparison with options is refused because rowFor is given only key, operator and value, so
  // the options would be lost.
  if (p.kind() != VQPredicate::Kind::Comparison || p.options() != 0) return false;
  if (!p.left().isKeyPath || p.right().isKeyPath) return false;
  bool ok = false;
  const Op op = rowOperator(p.op(), &ok);
  // The path parts are joined with dots to give keys in the form the templates use, such as
  // "layer0.hasHints".
  return ok && editor->rowFor(p.left().keyPath.join(QLatin1Char('.')), op, p.right().value, row);
}

bool rowsOf(const VQPredicateEditor* editor, const std::vector<std::shared_ptr<VQPredicate>>& subs,
            QList<VQPredicateEditor::Row>* rows) {
  for (const auto& s : subs) {
    VQPredicateEditor::Row r;
    // Nested groups fail here, since rowOf takes only comparisons. On failure the list may already
    // hold earlier rows, so the caller has to drop it.
    if (!s || !rowOf(editor, *s, &r)) return false;
    *rows << r;
  }
  // A group with no subpredicates counts as not showable.
  return !rows->isEmpty();
}

}  // namespace

QList<VQPredicateRowTemplate> layoutTemplates() {
  return {VQPredicateRowTemplate::textRow(QStringLiteral("name"),
                                          {{Op::Equal, tr("is")},
                                           {Op::Contains, tr("contains")},
                                           {Op::BeginsWith, tr("begins with")},
                                           {Op::EndsWith, tr("ends with")}},
                                          tr("Name"))};
}

QStringList categories() {
  QStringList out;
  for (const QVariant& v : VQGlyphGroups::categoryEntries()) {
    const QVariantMap e = v.toMap();
    // Entries without a "subGroup" are left out.
    if (e.contains("subGroup")) out << e.value("name").toString();
  }
  return out;
}

QStringList subCategories() {
  QStringList out;
  for (const QVariant& v : VQGlyphGroups::categoryEntries())
    for (const QVariant& s : v.toMap().value("subGroup").toList()) {
      const QString name = s.toMap().value("name").toString();
      // A name found under several categories is kept once, at its first place.
      if (!out.contains(name)) out << name;
    }
  return out;
}

QList<VQPredicateRowTemplate> customFilterTemplates(const QStringList& categories, const QStringList& subCategories) {
  using T = VQPredicateRowTemplate;
  QStringList scripts = VADuvivoVeze::scriptAbbreviations().keys();
  // Sorting keeps the menu independent of the container's key order. The comparison is
  // case-sensitive, so "Z" comes before "a".
  std::sort(scripts.begin(), scripts.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  QList<Choice> scriptChoices;
  for (const QString& s : scripts) scriptChoices << Choice{s, s};
  const QList<Choice> colors = colorChoices();
  auto yesNo = [](const char* key, const char* title) { return T::yesNoRow(QLatin1String(key), tr(title)); };
  return {
      T::valueRow(QStringLiteral("script"), scriptChoices, tr("Script")),
      T::valueRow(QStringLiteral("category"), namedChoices(categories), tr("Category")),
      T::valueRow(QStringLiteral("subCategory"), namedChoices(subCategories), tr("Subcategory")),
      yesNo("mastersCompatible", "Master Compatible"),
      yesNo("export", "Export Glyph"),
      yesNo("_hasUnicode", "Has Unicode"),
      yesNo("layer0.hasComponents", "Has Components"),
      yesNo("layer0.hasHints", "Has Hints"),
      yesNo("layer0.hasPostScriptHints", "Has PostScript Hints"),
      yesNo("layer0.hasTrueTypeHints", "Has TrueType Hints"),
      yesNo("layer0.hasCorners", "Has Corners"),
      yesNo("layer0.hasAnchors", "Has Anchors"),
      T::textRow(QStringLiteral("layer0.componentNames"), {{Op::Contains, QString()}}, tr("Contains Component")),
      yesNo("hasSpecialLayers", "Has Special Layers"),
      yesNo("hasCustomGlyphInfo", "Has Custom Glyph Info"),
      yesNo("isHangulKeyGlyph", "Is Hangul Key"),
      yesNo("_hasMetricsKeys", "Has Metrics Keys"),
      yesNo("_metricsKeysOutOfSync", "Metrics Keys Out of Sync"),
      yesNo("_haskerningGroups", "Has Kerning Groups"),
      T::valueRow(QStringLiteral("colorIndex"), colors, tr("Color Label")),
      T::valueRow(QStringLiteral("layer0.colorIndex"), colors, tr("Layer Color Label")),
      yesNo("layer0.hasAnnotations", "Has Annotations"),
      yesNo("isAligned", "Is Auto-Aligned"),
  };
}

// Rows are collected in a local list and handed over only at the end, which is how a refused
// predicate leaves the editor untouched.
bool showPredicate(VQPredicateEditor* editor, const VQPredicate& p) {
  QList<VQPredicateEditor::Row> rows;
  // A single comparison keeps this default, as All over one row means just that row.
  VQPredicateEditor::Compound compound = VQPredicateEditor::Compound::All;
  switch (p.kind()) {
    case VQPredicate::Kind::Comparison: {
      VQPredicateEditor::Row r;
      if (!rowOf(editor, p, &r)) return false;
      rows << r;
      break;
    }
    case VQPredicate::Kind::And:
    case VQPredicate::Kind::Or:
      if (!rowsOf(editor, p.subpredicates(), &rows)) return false;
      compound = p.kind() == VQPredicate::Kind::And ? VQPredicateEditor::Compound::All : VQPredicateEditor::Compound::Any;
      break;
    case VQPredicate::Kind::Not: {
      const auto& subs = p.subpredicates();
      if (subs.size() != 1 || !subs[0]) return false;
      const VQPredicate& inner = *subs[0];
      // NOT (a OR b) becomes None with rows a and b, and NOT a becomes None with one row. NOT (a
      // AND b) goes to the other branch, where rowOf refuses it: None would mean that neither
      // holds, not that they don't both hold.
      if (inner.kind() == VQPredicate::Kind::Or) {
        if (!rowsOf(editor, inner.subpredicates(), &rows)) return false;
      } else {
        VQPredicateEditor::Row r;
        if (!rowOf(editor, inner, &r)) return false;
        rows << r;
      }
      compound = VQPredicateEditor::Compound::None;
      break;
    }
    default: return false;
  }
  editor->setCompound(compound);
  editor->setRows(rows);
  return true;
}

}  // namespace VQFilterRowTemplates
