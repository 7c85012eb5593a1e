// The commands of the Masters and Instances panes (adding, copying and removing masters, masters
// as instances and back, instances), the alignment zones of the selected master, and the scale
// font command. Each change is one step in the font's history.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "app/fontinfo/VQFontInfoWindowController.h"
#include "app/window/VQWindowController.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQFontScaling.h"
#include "core/model/VQMasterContent.h"
#include "core/model/VQMasterZones.h"
#include "core/model/VQModel.h"
#include "core/model/VQStyleClasses.h"
#include "core/model/VQUndoManager.h"
#include "platform/Alert.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQFontInfoWindowController", text); }

constexpr double kTolerance = 0.1;

// Two locations are the same only if all six axes differ by less than the tolerance: 100 and
// 100.05 match, 100 and 101 do not.
bool sameLocation(const double a[6], const double b[6]) {
  for (int i = 0; i < 6; ++i)
    if (std::abs(a[i] - b[i]) >= kTolerance) return false;
  return true;
}

// Sorted because Qt promises no order for the selected items. With nothing selected the current
// row stands in, and with no current row either the result is empty, so the callers' loops do
// nothing.
QList<int> selectedRows(QListWidget* list) {
  QList<int> rows;
  for (QListWidgetItem* item : list->selectedItems()) rows << list->row(item);
  std::sort(rows.begin(), rows.end());
  if (rows.isEmpty() && list->currentRow() >= 0) rows << list->currentRow();
  return rows;
}

// Snaps a layer's points, anchors, component offsets and width to the grid.
void roundCoordinatesToGrid(VQLayer& layer, double grid) {
  // Rounds to the nearest multiple: with grid 5, 12 becomes 10 and 13 becomes 15. The grid must
  // not be 0, as it is the divisor; the caller checks that.
  auto snap = [grid](double v) { return std::round(v / grid) * grid; };
  for (const auto& p : layer.paths())
    for (const auto& n : p->nodes()) n->setPosition({snap(n->position().x()), snap(n->position().y())});
  for (const auto& a : layer.anchors()) a->setPosition({snap(a->position().x()), snap(a->position().y())});
  for (const auto& c : layer.components()) {
    // Only the offset is snapped. The rest of the transform is written back as it was, so scaling
    // and rotation are not distorted.
    VQTransform t = c->transform();
    t.tX = snap(t.tX);
    t.tY = snap(t.tY);
    c->setTransform(t);
  }
  layer.setWidth(snap(layer.width()));
}

}  // namespace

void VQFontInfoWindowController::presentError(const QString& description, const QString& suggestion) {
  platform::Alert alert;
  // Without a description the suggestion moves up to be the headline and is not repeated below it.
  alert.setMessageText(description.isEmpty() ? suggestion : description);
  if (!description.isEmpty()) alert.setInformativeText(suggestion);
  alert.addButtonWithTitle(tr("OK"));
  alert.runModal(window_);
}

QStringList VQFontInfoWindowController::weightClasses() {
  QStringList out;
  for (const auto& [name, value] : VQWeightClasses()) out << name;
  return out;
}

QStringList VQFontInfoWindowController::widthClasses() {
  QStringList out;
  for (const auto& [name, value] : VQWidthClasses()) out << name;
  return out;
}

void VQFontInfoWindowController::addFontMaster() {
  if (!font_) return;
  // The empty callback means that the new master gets no content from here. Its row is selected
  // only after the reload, because the list shows it from then on.
  VQFontMaster* m = VQAddMasterRecorded(*font_, std::make_unique<VQFontMaster>(), {}, tr("Add Master"));
  reloadFromFont();
  masterList_->setCurrentRow(int(font_->indexOfFontMasterId(m->id())));
}

void VQFontInfoWindowController::copyFontMasters() {
  if (!font_) return;
  VQUndoManager* um = font_->undoManager();
  // The group makes all the copies one undo step, however many masters are selected.
  um->beginUndoGrouping();
  for (int row : selectedRows(masterList_)) {
    VQFontMaster* source = font_->fontMasterAtIndex(size_t(row));
    if (!source) continue;
    const QString sourceId = source->id();
    auto copy = source->copy();
    copy->setId(QString());  // a new id when added
    // The content is copied in the callback because it is filed under the new master's id, which
    // the copy does not have before it is added.
    VQAddMasterRecorded(*font_, std::move(copy), [this, sourceId](VQFontMaster* added) {
      VQCopyMasterContent(*font_, sourceId, added->id());
    }, tr("Duplicate Master"));
  }
  um->endUndoGrouping();
  reloadFromFont();
}

void VQFontInfoWindowController::removeFontMaster() {
  if (!font_) return;
  // Refuses at once when only one master is left. The loop below checks again, since the selection
  // may cover every master.
  if (font_->countOfFontMasters() < 2) {
    QApplication::beep();
    return;
  }
  auto& defaults = platform::UserDefaults::standard();
  const QString key = QStringLiteral("Ask for remove Font Master");
  // Registered as true so that the question is asked until the user's tick stores false.
  defaults.registerDefaults(QVariantMap{{key, true}});
  if (defaults.boolForKey(key)) {
    platform::Alert alert;
    alert.setMessageText(tr("Remove Master"));
    alert.setInformativeText(tr("Do you really want to remove the selected master?"));
    alert.addButtonWithTitle(tr("Remove"));
    alert.addButtonWithTitle(tr("Cancel"));
    alert.setShowsSuppressionButton(true);
    const int answer = alert.runModal(window_);
    if (answer != platform::Alert::FirstButtonReturn) return;
    // The box counts only when the removal goes ahead.
    if (alert.suppressionButtonState()) defaults.setBool(false, key);
  }
  // Ids are gathered before anything is removed, because each removal shifts the rows after it:
  // with rows 0 and 1 selected, the second master sits at row 0 once the first is gone.
  QStringList ids;
  for (int row : selectedRows(masterList_))
    if (VQFontMaster* m = font_->fontMasterAtIndex(size_t(row))) ids << m->id();
  VQUndoManager* um = font_->undoManager();
  um->beginUndoGrouping();
  for (const QString& id : ids) {
    if (font_->countOfFontMasters() < 2) break;  // a font keeps one master
    const long p = font_->indexOfFontMasterId(id);
    if (mainController_) {
      const quint64 i = mainController_->masterIndex();
      // Moves the main window's master index down when the removed master is at or before it,
      // ahead of the removal so that the index still fits the shorter list. With index 2, removing
      // master 1 or 2 gives 1, and removing master 3 leaves 2. Index 0 stays.
      if (i != 0 && qint64(i) >= p) mainController_->setMasterIndex(i - 1);
    }
    VQRemoveMasterRecorded(*font_, id, tr("Remove Master"));
  }
  um->endUndoGrouping();
  reloadFromFont();
}

void VQFontInfoWindowController::addMasterAsInstances() {
  if (!font_) return;
  const auto& masters = font_->fontMasters();
  auto location = [](const VQFontMaster& m, double out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = m.axisValue(i);
  };
  // Every pair is compared before the font is touched, so a clash leaves no half-finished set of
  // instances. The message names the first pair found.
  for (size_t i = 0; i < masters.size(); ++i)
    for (size_t j = i + 1; j < masters.size(); ++j) {
      double a[6], b[6];
      location(*masters[i], a);
      location(*masters[j], b);
      if (sameLocation(a, b)) {
        presentError(tr("The masters need different settings for weight, width, or custom values."),
                     QStringLiteral("%1 == %2").arg(masters[i]->name(), masters[j]->name()));
        return;
      }
    }
  VQFontInfoEdits::change(font_, [&] {
    for (const auto& m : masters) {
      double a[6];
      location(*m, a);
      bool has = false;
      // A master that already has an instance at its location is skipped, so existing instances
      // are not doubled.
      for (const auto& inst : font_->instances()) {
        double b[6];
        for (int k = 0; k < 6; ++k) b[k] = inst->interpolationValue(k);
        if (sameLocation(a, b)) has = true;
      }
      if (has) continue;
      auto inst = std::make_unique<VQInstance>();
      inst->setName(m->name());
      for (int k = 0; k < 6; ++k) inst->setInterpolationValue(k, a[k]);
      VQInstance* added = inst.get();
      font_->addInstance(std::move(inst));
      VQFont* f = font_;
      // The undo step finds the instance by address, as its index may have changed by then, and
      // does nothing if it is no longer in the font.
      font_->undoManager()->registerUndo([f, added] {
        for (size_t k = 0; k < f->countOfInstances(); ++k)
          if (f->objectInInstancesAtIndex(k) == added) {
            f->removeInstanceAtIndex(k);
            return;
          }
      }, font_->lifeToken());
    }
  }, tr("Masters as Instances"));
  reloadFromFont();
}

void VQFontInfoWindowController::instanceAsMaster() {
  VQInstance* inst = selectedInstance();
  if (!font_ || !inst) {
    QApplication::beep();
    return;
  }
  platform::Error error;
  std::unique_ptr<VQFont> generated = font_->generateInstance(inst, &error);
  // Generation can fail by returning nothing or a font without masters. In both cases the user's
  // font has not been changed yet.
  if (!generated || generated->countOfFontMasters() == 0) {
    if (error.localizedDescription().isEmpty() && error.localizedRecoverySuggestion().isEmpty()) presentError(QString(), tr("Couldn’t generate instance"));
    else presentError(error.localizedDescription(), error.localizedRecoverySuggestion());
    return;
  }
  // Read before the master is taken out, because the generated font's layers and kerning are still
  // looked up under this id afterwards.
  const QString generatedId = generated->fontMasterAtIndex(0)->id();
  std::unique_ptr<VQFontMaster> master = generated->removeFontMasterAtIndex(0);
  const double grid = font_->gridLength();
  // The callback captures local variables by reference, the generated font among them, so it has
  // to run before this method returns.
  VQFontMaster* added = VQAddMasterRecorded(*font_, std::move(master), [&](VQFontMaster* m) {
    const QString id = m->id();
    for (const auto& g : generated->vezozu()) {
      VQGlyph* own = font_->glyphForName(g->name());
      VQLayer* l = g->existingLayerForKey(generatedId);
      // Only glyphs present in both fonts get a layer; no glyph is added to this font.
      if (!own || !l) continue;
      auto copy = l->copy();
      // The copy becomes the layer of the new master itself, so it must not keep pointing at a
      // master of the generated font.
      copy->setAssociatedMasterId(QString());
      // A grid of 0.1 or less leaves the coordinates as generated, which also keeps a zero grid
      // out of the division in roundCoordinatesToGrid.
      if (grid > 0.1) roundCoordinatesToGrid(*copy, grid);
      own->setLayer(std::move(copy), id);
    }
    VQKerning k = font_->kerning();
    // If the generated font has no kerning for its master, any entry under the new id is dropped,
    // so the master does not pick up pairs from elsewhere.
    if (generated->kerning().contains(generatedId)) k.insert(id, generated->kerning().value(generatedId));
    else k.remove(id);
    font_->setKerning(k);
  }, tr("Instance as Master"));
  reloadFromFont();
  masterList_->setCurrentRow(int(font_->indexOfFontMasterId(added->id())));
}

void VQFontInfoWindowController::addInstance() {
  if (!font_) return;
  VQFontInfoEdits::change(font_, [&] {
    auto inst = std::make_unique<VQInstance>();
    VQInstance* added = inst.get();
    font_->addInstance(std::move(inst));
    VQFont* f = font_;
    // Looked up by address when the step runs, because the instance may have moved within the list
    // by then.
    font_->undoManager()->registerUndo([f, added] {
      for (size_t k = 0; k < f->countOfInstances(); ++k)
        if (f->objectInInstancesAtIndex(k) == added) {
          f->removeInstanceAtIndex(k);
          return;
        }
    }, font_->lifeToken());
  }, tr("Add Instance"));
  reloadFromFont();
  // The new instance is taken to be the last row, which relies on addInstance putting it at the
  // end of the list.
  instanceList_->setCurrentRow(instanceList_->count() - 1);
}

void VQFontInfoWindowController::removeInstances() {
  if (!font_) return;
  QList<int> rows = selectedRows(instanceList_);
  // Removes from the highest row down so that the remaining row numbers stay valid: of rows 1 and
  // 3, 3 goes first and 1 has not moved.
  std::sort(rows.rbegin(), rows.rend());
  VQFont* f = font_;
  VQFontInfoEdits::change(font_, [&] {
    for (int row : rows) {
      // The closure below needs shared ownership, since one that holds a unique_ptr cannot be
      // copied.
      std::shared_ptr<VQInstance> taken(f->removeInstanceAtIndex(size_t(row)).release());
      if (!taken) continue;
      // Undo puts it back at its place (the others were taken after it, so they return first).
      f->undoManager()->registerUndo([f, taken, row] {
        // An instance goes back by being added at the end, so those from its place on are lifted
        // off first and added again after it. With A, C, D and row 1, C and D come off, B goes in,
        // and the order is A, B, C, D.
        std::vector<std::unique_ptr<VQInstance>> after;
        while (f->countOfInstances() > size_t(row)) after.push_back(f->removeInstanceAtIndex(size_t(row)));
        // Puts in a copy, so the closure's own instance stays whole.
        f->addInstance(taken->copy());
        for (auto& i : after) f->addInstance(std::move(i));
      }, f->lifeToken());
    }
  }, tr("Remove Instances"));
  reloadFromFont();
}

// ---------------------------------------------------------------------------------------------
// Alignment zones.

void VQFontInfoWindowController::reloadZones() {
  if (!zonesTable_) return;
  // Filling the cells must not look like typing by the user, so the table's signals are held until
  // the method ends.
  const QSignalBlocker block(zonesTable_);
  VQFontMaster* m = selectedMaster();
  const QList<VQAlignmentZone> zones = m ? VQMasterZones::alignmentZones(*m) : QList<VQAlignmentZone>();
  zonesTable_->setRowCount(int(zones.size()));
  for (int r = 0; r < zones.size(); ++r) {
    const qint64 values[2] = {zones[r].position(), zones[r].size()};
    for (int c = 0; c < 2; ++c) {
      QTableWidgetItem* item = zonesTable_->item(r, c);
      // Cells from an earlier fill are used again; new ones belong to the table once set.
      if (!item) zonesTable_->setItem(r, c, item = new QTableWidgetItem);
      // The zone values are 64-bit. They are clamped before being narrowed, as 3000000000 would
      // otherwise wrap to a negative int.
      item->setData(Qt::EditRole, int(std::clamp<qint64>(values[c], INT_MIN, INT_MAX)));
    }
  }
  // Without a selected master the table has no rows and is disabled.
  zonesTable_->setEnabled(m != nullptr);
}

void VQFontInfoWindowController::addAlignmentZone() {
  for (int row : selectedRows(masterList_))
    if (VQFontMaster* m = font_ ? font_->fontMasterAtIndex(size_t(row)) : nullptr)
      VQFontInfoEdits::change(m, [m] { VQMasterZones::addAlignmentZone(*m); }, tr("Add Zone"));
  reloadFromFont();
}

void VQFontInfoWindowController::removeAlignmentZone() {
  if (!zonesTable_) return;
  QList<qsizetype> indexes;
  // The rows are read before any change and copied into each closure, because the reload at the
  // end refreshes the table. The same indexes are removed from every selected master.
  for (const QModelIndex& i : zonesTable_->selectionModel()->selectedRows()) indexes << i.row();
  if (indexes.isEmpty()) return;
  for (int row : selectedRows(masterList_))
    if (VQFontMaster* m = font_ ? font_->fontMasterAtIndex(size_t(row)) : nullptr)
      VQFontInfoEdits::change(m, [m, indexes] { VQMasterZones::removeAlignmentZoneAtIndexes(*m, indexes); }, tr("Remove Zone"));
  reloadFromFont();
}

void VQFontInfoWindowController::calculateAlignmentZone() {
  for (int row : selectedRows(masterList_))
    if (VQFontMaster* m = font_ ? font_->fontMasterAtIndex(size_t(row)) : nullptr)
      VQFontInfoEdits::change(m, [m] { VQMasterZones::calculateAlignmentZone(*m); }, tr("Calculate Zones"));
  reloadFromFont();
}

// ---------------------------------------------------------------------------------------------
// Scale font.

std::function<std::optional<int>(int)>& VQFontInfoWindowController::scaleDialogResponder() {
  // Empty unless a caller assigns to the returned reference. An assigned function answers in place
  // of the dialog: it gets the current units per em and returns the new value, or nothing to
  // cancel.
  static std::function<std::optional<int>(int)> responder;
  return responder;
}

void VQFontInfoWindowController::showScaleFontDialog() {
  if (!font_) return;
  std::optional<int> value;
  if (auto& respond = scaleDialogResponder()) {
    value = respond(font_->unitsPerEm());
  } else {
    QDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("scaleFontView"));
    dialog.setWindowTitle(tr("Scale Font"));
    dialog.setWindowModality(Qt::WindowModal);
    // The layout belongs to the dialog and hands it the widgets added to it, so they are all
    // deleted when the dialog leaves the scope.
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(new QLabel(tr("Units per Em")));
    auto* field = new QSpinBox;
    field->setObjectName(QStringLiteral("scaleFontField"));
    field->setRange(1, 99999);
    field->setValue(font_->unitsPerEm());
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    field->setFocus();
    field->selectAll();
    if (dialog.exec() == QDialog::Accepted) value = field->value();
  }
  // The value stays empty when the dialog is cancelled, and then nothing is scaled.
  if (value) scaleFont(*value);
}

void VQFontInfoWindowController::scaleFont(int unitsPerEm) {
  // Accepts 11 to 19999, both included; other values leave the font as it is.
  if (!font_ || unitsPerEm < 11 || unitsPerEm > 19999) return;
  // Converted to double before dividing: from 1000 to 2048 the factor is 2.048, where whole-number
  // division would give 2. Equal values divide to exactly 1, so the plain comparison below is
  // enough to skip a scaling that changes nothing.
  const double factor = double(unitsPerEm) / font_->unitsPerEm();
  if (factor == 1) return;
  VQScaleFontAndMasters(*font_, factor);
  reloadFromFont();
}
