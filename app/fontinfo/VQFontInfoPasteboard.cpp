// Copy and paste in Font Info: parameters, masters and instances travel as OpenStep property-list
// text on the clipboard, so they move between documents and through a text editor. Pasted text is
// outside input: read with limits, and every record goes through the model's own checks.
#include <QApplication>
#include <QClipboard>
#include <QListWidget>

#include "app/fontinfo/VQFontInfoParameterTable.h"
#include "app/fontinfo/VQFontInfoWindowController.h"
#include "core/format/VQPastedPropertyList.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQMasterContent.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "platform/Alert.h"

namespace {

// Free functions have no translation context of their own, so these texts are looked up under the
// controller's name, as in the controller's main file.
QString tr(const char* text) { return QCoreApplication::translate("VQFontInfoWindowController", text); }

// The focus is often a child of the list or table, such as an open cell editor, so a descendant
// counts as inside. The equality test is needed because isAncestorOf is false for the widget
// itself. A null focus or view gives false.
bool isIn(QWidget* focus, QWidget* view) { return focus && view && (focus == view || view->isAncestorOf(focus)); }

// "Add anyway" is added first, so callers go on when the result is FirstButtonReturn. With the
// single OK button there is no choice to report and the result is ignored.
int pasteAlert(QWidget* window, const QString& message, bool addAnyway) {
  platform::Alert alert;
  alert.setMessageText(tr("Paste Error"));
  alert.setInformativeText(message);
  if (addAnyway) {
    alert.addButtonWithTitle(tr("Add anyway"));
    alert.addButtonWithTitle(tr("Cancel"));
  } else {
    alert.addButtonWithTitle(tr("OK"));
  }
  return alert.runModal(window);
}

// selectedItems promises no order; sorting puts copied and pasted-to rows in list order.
QList<int> selectedListRows(QListWidget* list) {
  QList<int> rows;
  for (QListWidgetItem* item : list->selectedItems()) rows << list->row(item);
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

void VQFontInfoWindowController::copy() {
  QWidget* focus = window_ ? window_->focusWidget() : nullptr;
  QVariantList list;
  if (!font_) return QApplication::beep();
  for (fontinfo::ParameterTable* table : {fontTable_, masterParamTable_, instanceParamTable_}) {
    if (!isIn(focus, table)) continue;
    QList<int> rows;
    for (const QModelIndex& i : table->selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
      if (VQCustomParameter* p = table->parameterModel()->parameterAtRow(r)) {
        // Passing the parameter through a list of its own yields the value in its stored form, and
        // paste sends values through the same kind of list on the way back. The result is a
        // one-entry dictionary from name to value.
        VQCustomParameterList holder;
        holder.setCustomParametersList({p->dict()});
        const QVariantMap stored = holder.customParametersList().value(0).toMap();
        list << QVariantMap{{p->name(), stored.value(QStringLiteral("value"))}};
      }
    // Jumps past the list branches once the focused table is found. A variable with an initialiser
    // may not be declared between here and the label, which is why list stands at the top.
    goto write;
  }
  if (isIn(focus, masterList_)) {
    for (int r : selectedListRows(masterList_))
      if (VQFontMaster* m = font_->fontMasterAtIndex(size_t(r))) list << m->fontMasterDict();
  } else if (isIn(focus, instanceList_)) {
    for (int r : selectedListRows(instanceList_))
      if (VQInstance* i = font_->objectInInstancesAtIndex(size_t(r))) list << i->instanceDict();
  } else {
    return QApplication::beep();
  }
write:
  // Reached with the focus in a known view but nothing selected; the clipboard then keeps its old
  // content.
  if (list.isEmpty()) return QApplication::beep();
  QApplication::clipboard()->setText(VQPastedPropertyList::write(list));
}

void VQFontInfoWindowController::paste() {
  QWidget* focus = window_ ? window_->focusWidget() : nullptr;
  const QString text = QApplication::clipboard()->text();
  if (!font_ || text.isEmpty()) return QApplication::beep();
  QVariant parsed;
  if (!VQPastedPropertyList::read(text, parsed)) {
    pasteAlert(window_, tr("There was a problem with the pasted data."), false);
    return;
  }
  QVariantList entries;
  if (parsed.typeId() == QMetaType::QVariantList) entries = parsed.toList();
  // Copy writes a list even for a single item, so a lone dictionary or string leaves entries empty
  // and is refused here.
  if (entries.isEmpty()) {
    pasteAlert(window_, tr("There was a problem with the pasted data."), false);
    return QApplication::beep();
  }
  // Parameters: one-entry dictionaries; a parameter of the same name is replaced (a second one
  // would never be read).
  auto pasteParameters = [&](const QList<VQModelObject*>& owners) {
    for (VQModelObject* owner : owners)
      VQFontInfoEdits::change(owner, [&] {
        for (const QVariant& e : entries) {
          const QVariantMap d = e.toMap();
          // Entries that are not dictionaries are skipped without stopping the rest. Of a
          // dictionary with several keys the first in sorted key order is taken, because
          // QVariantMap is ordered by key.
          if (e.typeId() != QMetaType::QVariantMap || d.isEmpty()) continue;
          VQCustomParameterList scratch;
          scratch.setCustomParametersList({QVariantMap{{QStringLiteral("name"), d.firstKey()}, {QStringLiteral("value"), d.first()}}});
          const QVariant value = scratch.customParameters().front()->customValue();
          VQFontInfoEdits::setCustomParameter(owner, d.firstKey(), value);
        }
      }, tr("Paste"));
  };
  if (isIn(focus, fontTable_)) {
    pasteParameters({font_});
  } else if (isIn(focus, masterParamTable_)) {
    QList<VQModelObject*> owners;
    for (int r : selectedListRows(masterList_)) owners << font_->fontMasterAtIndex(size_t(r));
    // With no row selected, the paste goes to the master whose parameters the table is showing.
    if (owners.isEmpty() && selectedMaster()) owners << selectedMaster();
    pasteParameters(owners);
  } else if (isIn(focus, instanceParamTable_)) {
    QList<VQModelObject*> owners;
    for (int r : selectedListRows(instanceList_)) owners << font_->objectInInstancesAtIndex(size_t(r));
    if (owners.isEmpty() && selectedInstance()) owners << selectedInstance();
    pasteParameters(owners);
  } else if (isIn(focus, masterList_)) {
    VQUndoManager* um = font_->undoManager();
    // One undo group spans the loop, so several pasted masters are undone together. Cancel leaves
    // the loop with break, not return, so that the group is still closed; masters added before it
    // stay.
    um->beginUndoGrouping();
    for (const QVariant& e : entries) {
      const QVariantMap d = e.toMap();
      // One of the three metrics is enough for an entry to pass without a question.
      const bool looksRight = e.typeId() == QMetaType::QVariantMap &&
                              (d.contains(QStringLiteral("ascender")) || d.contains(QStringLiteral("capHeight")) ||
                               d.contains(QStringLiteral("descender")));
      if (!looksRight &&
          pasteAlert(window_, tr("The pasted data does not seem to be a valid font master."), true) != platform::Alert::FirstButtonReturn)
        break;
      if (e.typeId() != QMetaType::QVariantMap) continue;
      // A master whose id the font has gets a new one when it is added.
      VQAddMasterRecorded(*font_, std::make_unique<VQFontMaster>(d), {}, tr("Paste Master"));
    }
    um->endUndoGrouping();
  } else if (isIn(focus, instanceList_)) {
    for (const QVariant& e : entries) {
      const QVariantMap d = e.toMap();
      const bool looksRight = e.typeId() == QMetaType::QVariantMap && d.contains(QStringLiteral("name"));
      if (!looksRight &&
          pasteAlert(window_, tr("The pasted data does not seem to be a valid font instance."), true) != platform::Alert::FirstButtonReturn)
        break;
      if (e.typeId() != QMetaType::QVariantMap) continue;
      VQFont* f = font_;
      VQFontInfoEdits::change(font_, [&] {
        auto inst = std::make_unique<VQInstance>();
        inst->setInstanceDict(d);
        VQInstance* added = inst.get();
        f->addInstance(std::move(inst));
        // This runs later, when the locals are gone, so it captures by value. It searches for the
        // instance by pointer because its index may have changed since the paste, and does nothing
        // if it is no longer in the font.
        f->undoManager()->registerUndo([f, added] {
          for (size_t k = 0; k < f->countOfInstances(); ++k)
            if (f->objectInInstancesAtIndex(k) == added) {
              f->removeInstanceAtIndex(k);
              return;
            }
        }, f->lifeToken());
      }, tr("Paste Instance"));
    }
  } else {
    return QApplication::beep();
  }
  reloadFromFont();
}
