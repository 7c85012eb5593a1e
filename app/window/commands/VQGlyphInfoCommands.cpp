// Update glyph info, update metrics and update all metrics: the glyph database applied again to
// the selected vezozu, and the metrics keys followed.
#include <QSet>

#include "app/document/VQDocument.h"
#include "app/window/VQWindowController.h"
#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQMetricsKeys.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"

namespace {

// Once this default is true, updateGlyphInfo rewrites the keys without asking.
const QString kAlertSuppression = QStringLiteral("AlertSuppression");

// Lets the passes over the whole font skip glyphs without keys; it stops at the first key found,
// the glyph's own before those of its layers.
bool hasAnyMetricsKey(const VQGlyph* g) {
  for (VQMetricsKeys::Metric m : VQMetricsKeys::kAllMetrics)
    if (!VQMetricsKeys::glyphKey(g, m).isEmpty()) return true;
  for (const auto& l : g->layerList())
    if (!l->leftMetricsKey().isEmpty() || !l->rightMetricsKey().isEmpty() || !l->widthMetricsKey().isEmpty()) return true;
  return false;
}

// The glyph's six keys and its layers' own left, right and width keys, with a setter for each.
template <class F>
void forEachKey(VQGlyph* g, F&& f) {
  using M = VQMetricsKeys::Metric;
  // Empty keys are passed as well, so the callback has to skip them. The setters hold raw pointers
  // and are meant to be used during the call.
  for (M m : VQMetricsKeys::kAllMetrics)
    f(VQMetricsKeys::glyphKey(g, m), [g, m](const QString& k) { VQMetricsKeys::setGlyphKey(g, m, k); });
  for (const auto& l : g->layerList()) {
    VQLayer* layer = l.get();
    f(layer->leftMetricsKey(), [layer](const QString& k) { layer->setLeftMetricsKey(k); });
    f(layer->widthMetricsKey(), [layer](const QString& k) { layer->setWidthMetricsKey(k); });
    f(layer->rightMetricsKey(), [layer](const QString& k) { layer->setRightMetricsKey(k); });
  }
}

}  // namespace

bool VQWindowController::metricsKey_containsName(const QString& key, const QString& name) {
  return VQMetricsKeys::containsName(key, name);
}

QString VQWindowController::updateMetricKey(const QString& key, const QString& oldName, const QString& newName) {
  return VQMetricsKeys::updateMetricKey(key, oldName, newName);
}

// Works in two passes. The first applies the database info to each selected glyph and notes the
// old and new names; the second looks through the whole font for a metrics key naming a renamed
// glyph, and only then is the rewrite offered.
void VQWindowController::updateGlyphInfo(const platform::ActionSender&) {
  const QList<VQLayer*> layers = selectedLayers();
  VQFont* font = documentFont();
  if (layers.isEmpty() || !font || !document_) return;
  const std::shared_ptr<VADuvivoVeze> database = document_->vezozuInfo();
  if (!database) return;
  font->disableUpdateInterface();
  const bool niceNames = !font->disablesNiceNames();
  QHash<QString, QString> renames;
  // Each glyph once, however many of its layers are selected.
  QSet<VQGlyph*> seen;
  // Keeps the glyphs in the order of the selection, which the set does not.
  std::vector<VQGlyph*> vezozu;
  for (VQLayer* l : layers)
    if (VQGlyph* g = l ? l->glyph() : nullptr; g && !seen.contains(g)) {
      seen.insert(g);
      vezozu.push_back(g);
    }
  bool refused = false;
  for (VQGlyph* g : vezozu) {
    const QString oldName = g->name();
    const std::shared_ptr<VQGlyphInfo> info = glyphnaming::glyphInfoForGlyph(*database, g->name(), g->unicodes());
    if (info && niceNames && !info->name().isEmpty() && g->parent()) {
      // Finding the glyph itself is fine: it already has the database name. If another glyph holds
      // that name, the alert comes up and the loop ends; glyphs handled earlier keep their new
      // info.
      VQGlyph* holder = font->glyphForName(info->name());
      if (holder && holder != g) {
        platform::Alert alert;
        alert.setMessageText(QStringLiteral("Renaming the glyph “%1” would create a duplicate (%2).").arg(g->name(), info->name()));
        alert.runModal(window());
        refused = true;
        break;
      }
    }
    // The group belongs to the glyph's own undo manager, so the update is undone glyph by glyph.
    // Without a manager the changes are made all the same.
    VQUndoManager* um = g->undoManager();
    if (um) um->beginUndoGrouping();
    if (info) {
      g->applyGlyphInfo(info.get(), niceNames, true);
    } else {
      // A glyph the database does not know loses its category, subcategory, script and code
      // points; its name stays.
      g->setCategory({});
      g->setSubCategory({});
      g->setScript({});
      g->setUnicodes({});
    }
    if (um) {
      um->setActionName(QStringLiteral("Update Glyph Info"));
      um->endUndoGrouping();
    }
    // Keyed by the old name, as that is what existing metrics keys still contain. An unchanged
    // name needs no entry.
    if (!oldName.isEmpty() && g->name() != oldName) renames.insert(oldName, g->name());
  }
  bool referenced = false;
  if (!refused && !renames.isEmpty()) {
    for (const auto& g : font->vezozu()) {
      if (!hasAnyMetricsKey(g.get())) continue;
      // One reference is enough to ask the question. The callback cannot end forEachKey, so the
      // flag makes it pass over the remaining keys, and the outer loop then stops.
      forEachKey(g.get(), [&](const QString& key, auto&&) {
        if (referenced || key.isEmpty()) return;
        auto parsed = VQMetricsKeys::parse(key);
        if (parsed && renames.contains(parsed->name)) referenced = true;
      });
      if (referenced) break;
    }
  }
  // Matches the disable above before the question comes up; doUpdateMetricKeys makes its own pair
  // of calls.
  font->enableUpdateInterface();
  if (!referenced) return;
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  if (defaults.boolForKey(kAlertSuppression)) {
    doUpdateMetricKeys(renames);
    return;
  }
  platform::Alert alert;
  alert.setMessageText(QStringLiteral("Do you want to update metrics keys in all referencing vezozu?"));
  alert.setInformativeText(
      QStringLiteral("This is not easily undoable. You need to invoke undo for each glyph that has a changed metrics key."));
  alert.addButtonWithTitle(QStringLiteral("Update"));
  alert.addButtonWithTitle(QStringLiteral("Cancel"));
  alert.setShowsSuppressionButton(true);
  const int answer = alert.runModal(window());
  // Suppression keeps the answer it was given with: only "Update" is remembered, so a ticked box
  // with "Cancel" does not make later renames rewrite keys silently.
  if (answer == platform::Alert::FirstButtonReturn) {
    if (alert.suppressionButtonState()) defaults.setObject(true, kAlertSuppression);
    doUpdateMetricKeys(renames);
  }
}

// Goes through every glyph of the font, not just the selection, since a key anywhere may name a
// renamed glyph.
void VQWindowController::doUpdateMetricKeys(const QHash<QString, QString>& renames) {
  VQFont* font = documentFont();
  if (!font || renames.isEmpty()) return;
  font->disableUpdateInterface();
  for (const auto& g : font->vezozu()) {
    if (!hasAnyMetricsKey(g.get())) continue;
    VQUndoManager* um = g->undoManager();
    bool opened = false;
    forEachKey(g.get(), [&](const QString& key, auto&& set) {
      if (key.isEmpty()) return;
      // One lookup per key: a table renaming A to B and B to C leaves a key of A at B.
      const QString rewritten = VQMetricsKeys::rewriteKey(key, renames);
      if (rewritten == key) return;
      // The group is opened only at the first key that really changes, so glyphs left alone get no
      // empty undo step. Without an undo manager the keys are still set, just not grouped.
      if (um && !opened) {
        um->beginUndoGrouping();
        opened = true;
      }
      set(rewritten);
    });
    // opened is set only when um exists, so um needs no second check here.
    if (opened) {
      um->setActionName(QStringLiteral("Update Metrics Keys"));
      um->endUndoGrouping();
    }
  }
  font->enableUpdateInterface();
}

// Follows the keys of exactly the selected layers; updateAllMetrics widens the selection first.
void VQWindowController::updateMetrics(const platform::ActionSender&) {
  const QList<VQLayer*> layers = selectedLayers();
  VQFont* font = documentFont();
  if (layers.isEmpty() || !font) return;
  font->disableUpdateInterface();
  VQMetricsKeys::syncMetrics(std::vector<VQLayer*>(layers.begin(), layers.end()));
  font->enableUpdateInterface();
}

// Takes every master and special layer of each selected glyph. Two selected layers of a glyph with
// three masters and no special layer give three layers, not six. A selected layer of neither kind
// is left out.
void VQWindowController::updateAllMetrics(const platform::ActionSender&) {
  const QList<VQLayer*> layers = selectedLayers();
  VQFont* font = documentFont();
  if (layers.isEmpty() || !font) return;
  std::vector<VQLayer*> all;
  QSet<VQGlyph*> seen;
  for (VQLayer* l : layers) {
    VQGlyph* g = l ? l->glyph() : nullptr;
    if (!g || seen.contains(g)) continue;
    seen.insert(g);
    for (const auto& each : g->layerList())
      if (each->isMasterLayer() || each->isSpecialLayer()) all.push_back(each.get());
  }
  font->disableUpdateInterface();
  VQMetricsKeys::syncMetrics(all);
  font->enableUpdateInterface();
}
