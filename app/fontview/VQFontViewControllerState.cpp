// The font tab's restorable state and the fields of the selected vezozu.
#include "app/fontview/VQFontViewController.h"
#include "app/fontview/VQFontViewSidebarController.h"
#include "app/window/views/VQTreeController.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>

// Search text and group selection are written only when present, so a missing key tells
// restoreState to leave that part of the tab as it is. Of several selected groups the first path
// alone is kept.
QVariantMap VQFontViewController::encodeRestorableState() const {
  QVariantMap state;
  QVariantList selection;
  for (qsizetype i : vezozuArray.selectionIndexes()) selection << qlonglong(i);
  state["VQFontViewSelectedVezozu"] = selection;
  if (!vezozUearchField->text().isEmpty()) state["VQFontViewSearchString"] = vezozUearchField->text();
  const auto paths = vezozuGroupTreeController->selectionIndexPaths();
  if (!paths.isEmpty()) {
    QVariantList path;
    for (int i : paths.first()) path << i;
    state["VQFontViewCategorieSelection"] = path;
  }
  state["VQFontIconViewVisibleRect"] = fontIconView ? fontIconView->visibleRect() : QRectF();
  state["VQFontIconViewIconSize"] = fontIconView->iconHeight();
  state["VQFontViewMasterIndex"] = qlonglong(masterIndex_);
  state["VQFontViewListViewMode"] = listViewMode_;
  state["VQDetailViewIsVisible"] = detailViewIsVisible();
  return state;
}

// Text and group are applied with isFiltering raised, and its former value put back each time, so
// a single filterVezozu call does the work after isRestoring has dropped. Vezozu selection and
// scroll position come after that call because they refer to the filtered content.
void VQFontViewController::restoreState(const QVariantMap& state) {
  isRestoring = true;
  if (state.contains("VQFontViewSearchString")) {
    const bool was = isFiltering;
    isFiltering = true;  // the filter pass follows once everything is applied
    vezozUearchField->setText(state.value("VQFontViewSearchString").toString());
    isFiltering = was;
  }
  if (state.contains("VQFontViewCategorieSelection")) {
    views::IndexPath path;
    for (const QVariant& v : state.value("VQFontViewCategorieSelection").toList()) path << v.toInt();
    const bool was = isFiltering;
    isFiltering = true;
    vezozuGroupViewController->selectIndexPath(path);  // a path that no longer exists selects nothing
    isFiltering = was;
  }
  // The stored size is held between 5 and 1000, so a stored 2000 comes back as 1000.
  if (state.contains("VQFontIconViewIconSize")) setIconSize(std::clamp(state.value("VQFontIconViewIconSize").toDouble(), 5.0, 1000.0));
  // A missing or negative index becomes 0. With a font open, an index past its masters also
  // becomes 0: a stored 3 in a font with two masters selects the first.
  quint64 master = quint64(std::max<qlonglong>(0, state.value("VQFontViewMasterIndex").toLongLong()));
  if (font_ && master >= font_->countOfFontMasters()) master = 0;
  setMasterIndex(master);
  // Any stored mode other than 1 counts as 0.
  const int mode = state.value("VQFontViewListViewMode").toInt() == 1 ? 1 : 0;
  // A stored true does nothing here; the state can hide the detail view but not open it.
  if (state.contains("VQDetailViewIsVisible") && !state.value("VQDetailViewIsVisible").toBool()) hideDetailView();
  isRestoring = false;
  if (mode != listViewMode_) setListViewMode(mode);
  filterVezozu(nullptr);
  if (state.contains("VQFontViewSelectedVezozu")) {
    // Stored positions count within the arranged objects, which may be fewer now. Negative ones
    // and those past the end are dropped, and the icon view then takes the selection the array
    // holds.
    QList<qsizetype> selection;
    for (const QVariant& v : state.value("VQFontViewSelectedVezozu").toList())
      if (v.toLongLong() >= 0 && v.toLongLong() < vezozuArray.arrangedObjects().size()) selection << qsizetype(v.toLongLong());
    vezozuArray.setSelectionIndexes(selection);
    fontIconView->setSelectionIndexes(vezozuArray.selectionIndexes());
    syncListSelection();
  }
  if (state.contains("VQFontIconViewVisibleRect")) fontIconView->scrollRectToVisible(state.value("VQFontIconViewVisibleRect").toRectF());
  _updateSelectedLayers();
}

void VQFontViewController::updateSelectedLayersTimer() {
  // One refresh shortly after the last of a burst of changes.
  if (!selectionFieldsTimer_.isSingleShot()) {
    // The single-shot setting doubles as the mark that the timer is connected. Without it each
    // call would add another connection and one timeout would refresh several times.
    selectionFieldsTimer_.setSingleShot(true);
    connect(&selectionFieldsTimer_, &QTimer::timeout, this, [this] {
      needsUpdateSelectedLayers = true;
      __updateSelectedLayers();
    });
  }
  selectionFieldsTimer_.start(1);
}

// Merges repeated calls into one queued refresh: while needsUpdateSelectedLayers is set, further
// calls return at once. The pending timer is stopped because the queued call covers its work.
void VQFontViewController::_updateSelectedLayers() {
  if (needsUpdateSelectedLayers) return;
  needsUpdateSelectedLayers = true;
  selectionFieldsTimer_.stop();
  QMetaObject::invokeMethod(this, [this] { __updateSelectedLayers(); }, Qt::QueuedConnection);
}

void VQFontViewController::__updateSelectedLayers() {
  // The flag is already down when another refresh ran first. The fields are then left alone, but
  // the detail view is still updated and the notification still posted.
  if (!needsUpdateSelectedLayers) {
    isUpdatingSelectedLayers = false;
  } else {
    needsUpdateSelectedLayers = false;
    VQFontMaster* master = font_ ? font_->fontMasterAtIndex(size_t(masterIndex_)) : nullptr;
    // A nested call leaves here, before it would take the lock that the running refresh holds.
    if (isUpdatingSelectedLayers) return;
    isUpdatingSelectedLayers = true;
    // Held to the end of this branch, so updateDetailFields and the observers of the notification
    // run after it is released.
    QMutexLocker locker(&lock_);
    const QVariant none = QVariant::fromValue(VQSelectionMarker::NoSelection);
    const QVariant mixed = QVariant::fromValue(VQSelectionMarker::MultipleValues);
    const QList<VQGlyph*> selected = vezozuArray.selectedObjects();
    if (!master || selected.isEmpty()) {
      leftMetricsKey = rightMetricsKey = widthMetricsKey = leftKerningGroup = rightKerningGroup = exportVezozu = none;
      selectedLayersField.clear();
    } else if (VQLayer* first = selected.first()->existingLayerForKey(master->id())) {
      // The layer's own key wins and the glyph's fills in when it is empty: "" on the layer and
      // "=H" on the glyph give "=H".
      auto keyOf = [](const QString& own, const QString& glyphs) { return QVariant(own.isEmpty() ? glyphs : own); };
      const VQGlyph* g1 = selected.first();
      QVariant values[5] = {keyOf(first->leftMetricsKey(), g1->leftMetricsKey()),
                            keyOf(first->rightMetricsKey(), g1->rightMetricsKey()),
                            keyOf(first->widthMetricsKey(), g1->widthMetricsKey()), g1->leftKerningGroup(),
                            g1->rightKerningGroup()};
      bool mixedField[5] = {false, false, false, false, false};
      bool exportMixed = false;
      QList<VQLayer*> layers;
      QSet<int> colors;
      for (VQGlyph* g : selected) {
        VQLayer* l = g->existingLayerForKey(master->id());
        if (!l) {
          layers << nullptr;  // a glyph without a layer for the master takes part in no comparison
          continue;
        }
        const QVariant mine[5] = {keyOf(l->leftMetricsKey(), g->leftMetricsKey()), keyOf(l->rightMetricsKey(), g->rightMetricsKey()),
                                  keyOf(l->widthMetricsKey(), g->widthMetricsKey()), g->leftKerningGroup(), g->rightKerningGroup()};
        for (int k = 0; k < 5; ++k)
          if (!mixedField[k] && mine[k] != values[k]) mixedField[k] = true;
        layers << l;
        // Colours of the glyph and of its layer go into one set; indexes outside 0 to 19 are left
        // out.
        if (g->colorIndex() >= 0 && g->colorIndex() < 20) colors.insert(g->colorIndex());
        if (l->colorIndex() >= 0 && l->colorIndex() < 20) colors.insert(l->colorIndex());
        if (g->exports() != g1->exports()) exportMixed = true;
      }
      QVariant* fields[5] = {&leftMetricsKey, &rightMetricsKey, &widthMetricsKey, &leftKerningGroup, &rightKerningGroup};
      // One differing glyph is enough for the marker: "=H", "=H", "=n" gives MultipleValues, while
      // three times "=H" gives "=H".
      for (int k = 0; k < 5; ++k) *fields[k] = mixedField[k] ? mixed : values[k];
      selectedLayersField = layers;
      exportVezozu = exportMixed ? mixed : QVariant(g1->exports());
      selectedColorIndexes = colors;
      updateColorButtonStates();
    }
    isUpdatingSelectedLayers = false;
  }
  updateDetailFields();
  platform::NotificationCenter::defaultCenter().post(QStringLiteral("VQUpdateInterface"), font_.get());
}

// The window keeps the tab's state in its archive under the same keys; rectangles and sizes go as
// plain numbers.
void VQFontViewController::encodeRestorableStateWithCoder(platform::KeyedArchiver& coder) const {
  // The rectangle is the one value converted, to a list in the order x, y, width, height that
  // restoreStateWithCoder reads back.
  const QVariantMap state = encodeRestorableState();
  for (auto it = state.begin(); it != state.end(); ++it) {
    if (it.value().typeId() == QMetaType::QRectF) {
      const QRectF r = it.value().toRectF();
      coder.encodeObject(QVariantList{r.x(), r.y(), r.width(), r.height()}, it.key());
    } else {
      coder.encodeObject(it.value(), it.key());
    }
  }
}

void VQFontViewController::restoreStateWithCoder(platform::KeyedUnarchiver& coder) {
  QVariantMap state;
  // Encoding walks whatever keys the state holds, but decoding knows just these names, so a new
  // key in encodeRestorableState has to be added here too. Absent keys stay absent, which
  // restoreState relies on.
  for (const char* key : {"VQFontViewSelectedVezozu", "VQFontViewSearchString", "VQFontViewCategorieSelection",
                          "VQFontIconViewVisibleRect", "VQFontIconViewIconSize", "VQFontViewMasterIndex",
                          "VQFontViewListViewMode", "VQDetailViewIsVisible"}) {
    const QString k = QString::fromLatin1(key);
    if (!coder.containsValueForKey(k)) continue;
    QVariant v = coder.decodeObjectForKey(k);
    if (k == QLatin1String("VQFontIconViewVisibleRect")) {
      const QVariantList l = v.toList();
      // A rectangle without exactly four numbers is dropped, and the scroll position is then left
      // alone.
      if (l.size() != 4) continue;
      v = QRectF(l[0].toDouble(), l[1].toDouble(), l[2].toDouble(), l[3].toDouble());
    }
    state.insert(k, v);
  }
  restoreState(state);
}
