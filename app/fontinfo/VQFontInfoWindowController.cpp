/*
 * Builds and runs the Font Info window: five tabs of controls that read one font and write back
 * through VQFontInfoEdits. loadWindow makes the widgets on first use, and the bind functions tie
 * fields to lambdas that look up the current font, master or instance when they run. Model changes
 * reach observers, which schedule a single reload for a later turn of the event loop.
 * reloadFromFont then fills the lists before the fields, since the fields depend on the selected
 * rows, and reloading_ keeps the bound controls from writing back meanwhile.
 */
#include "app/fontinfo/VQFontInfoWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/document/VQDocument.h"
#include "app/fontinfo/VQFontInfoParameterTable.h"
#include "app/fontinfo/VQPropertyDialogController.h"
#include "app/window/VQWindowController.h"
#include "core/features/VQAutomaticItems.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQMasterZones.h"
#include "core/model/VQModel.h"
#include "core/model/VQUndoManager.h"
#include "fonttools/tables/name/name.h"
#include "kit/VQPrefsPanel.h"
#include "platform/ClassRegistry.h"
#include "platform/UserDefaults.h"

MORVANE_REGISTER_CLASS(VQFontInfoWindowController);
MORVANE_REGISTER_CLASS(VQFontInfoGroupRowView);

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQFontInfoWindowController", text); }

// Keeps typing in a multi-line field until the field loses the keyboard.
class CommitTextEdit : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  // May be empty until the pane builder sets it, so it is tested before the call.
  std::function<void()> commit;

 protected:
  // Focus is also lost when the window is deactivated or a menu opens, so this can run many times
  // for one piece of typing. The commit functions used here return at once when the document is
  // not modified, which makes the repeats harmless.
  void focusOutEvent(QFocusEvent* event) override {
    if (commit) commit();
    QPlainTextEdit::focusOutEvent(event);
  }
};

QDoubleSpinBox* numberBox(double min, double max, int decimals = 0) {
  auto* box = new QDoubleSpinBox;
  box->setRange(min, max);
  box->setDecimals(decimals);
  // Without tracking the box reports a number when typing ends, not at each key: typing 1200 gives
  // one change instead of 1, 12, 120 and 1200, and so one edit of the model.
  box->setKeyboardTracking(false);
  return box;
}

// Keys of the master's six axis boxes, in the order of the index passed to axisValue and
// setAxisValue. They also become object names, so fieldForKey can find the boxes.
const char* const kAxisKeys[6] = {"weightValue", "widthValue", "customValue", "customValue1", "customValue2", "customValue3"};

// A row of command buttons, each named by its command.
QHBoxLayout* commandRow(std::initializer_list<std::tuple<const char*, QString, std::function<void()>>> commands) {
  auto* row = new QHBoxLayout;
  for (const auto& [name, title, run] : commands) {
    auto* b = new QPushButton(title);
    b->setObjectName(QLatin1String(name));
    // The command is copied into the connection because the initializer list is gone once the row
    // is built. Naming the button as context ends the connection with the button.
    QObject::connect(b, &QPushButton::clicked, b, [run = run] { run(); });
    row->addWidget(b);
  }
  row->addStretch(1);
  return row;
}

// Puts the name and its number box in one parent widget. setAxisRows hides an axis through the
// name field's parentWidget, so the name must stay a direct child of this row or the box would
// remain visible. The name is read-only here because it comes from the font's axes.
QWidget* axisRow(QLineEdit* name, QDoubleSpinBox* value) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  name->setReadOnly(true);
  name->setFrame(false);
  name->setMaximumWidth(140);
  h->addWidget(name);
  h->addWidget(value, 1);
  return row;
}

}  // namespace

// Paints 80 percent white over the exposed part, so what lies beneath shows through faintly.
void VQFontInfoGroupRowView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), QColor::fromRgbF(1, 1, 1, 0.8));
}

// One bound control: how it shows the model's current value.
struct VQFontInfoWindowController::Field {
  // Turns null when the widget is destroyed; reloadFields tests it before calling refresh, whose
  // lambda holds a plain pointer to the same widget.
  QPointer<QWidget> widget;
  // The name fieldForKey searches by. It finds the first match, so a key used by two fields would
  // hide the second.
  QString key;
  // Copies the model's value into the control and must not write to the model. It is called at
  // every reload, whether or not this value changed.
  std::function<void()> refresh;
};

// Registers the two commands but makes no widgets; those wait for loadWindow, so the controller
// can exist and hold a font without a window.
VQFontInfoWindowController::VQFontInfoWindowController() {
  setAction("copy:", [this](const platform::ActionSender&) { copy(); });
  setAction("paste:", [this](const platform::ActionSender&) { paste(); });
}

VQFontInfoWindowController::~VQFontInfoWindowController() {
  *alive_ = false;
  // setFont(nullptr) has to come while the window still exists: it removes the observers and
  // commits feature code still being typed. deleteLater leaves the window alive until the event
  // loop runs again, so it is first detached from this controller and hidden.
  mainController_ = nullptr;
  setFont(nullptr);
  if (window_) {
    window_->setWindowController(nullptr);
    window_->hide();
    window_->deleteLater();
  }
}

platform::Window* VQFontInfoWindowController::fontInfoWindow() const {
  // Asking for the window creates it, even through this const accessor, so the result is not null.
  const_cast<VQFontInfoWindowController*>(this)->loadWindow();
  return window_;
}

QTabWidget* VQFontInfoWindowController::fontInfoTabView() {
  loadWindow();
  return tabs_;
}

void VQFontInfoWindowController::setFont(VQFont* font) {
  if (font == font_) return;
  // The order matters. Observers go first, so the commit below does not schedule a reload for the
  // old font. The typed code is committed while font_ still names the font it belongs to; after
  // the assignment it would be looked up in the new one.
  stopObserving();
  if (window_ && font_) commitFeatureText();
  font_ = font;
  if (font_) observeModel();
  if (window_) reloadFromFont();
}

void VQFontInfoWindowController::closeWindow() {
  if (window_) window_->close();
}

// Undo in this window acts on the font's own undo manager, shared with whatever else edits the
// font. Without a font there is none.
platform::UndoManaging* VQFontInfoWindowController::windowWillReturnUndoManager(platform::Window*) {
  return font_ ? font_->undoManager() : nullptr;
}

// Does not refuse the close. Clearing the focus makes a line field emit editingFinished and a
// multi-line field run its commit, so typed text reaches the model before the window goes.
bool VQFontInfoWindowController::windowShouldClose(platform::Window* window) {
  // Ends typing: the field being edited writes its text first.
  if (window)
    if (QWidget* focus = window->focusWidget()) focus->clearFocus();
  return true;
}

// Sizes from 7 to 40 are used as stored; a value outside that range, such as 0 or 41, gives 11.
double VQFontInfoWindowController::macroFontSize() {
  const qint64 size = platform::UserDefaults::standard().integerForKey(QStringLiteral("MacroCodeFontSize"));
  return size >= 7 && size <= 40 ? double(size) : 11.0;
}

// Strips one known extension, matched with its case: "Sans.ufo" becomes "Sans", while "Sans.UFO"
// stays whole. The loop returns at the first match, so "Sans.ufo.otf" keeps its ".ufo".
QString VQFontInfoWindowController::titleBaseForDisplayName(const QString& displayName) {
  for (const char* ext : {".morvane", ".ufo", ".otf", ".ttf"})
    if (displayName.endsWith(QLatin1String(ext), Qt::CaseSensitive)) return displayName.chopped(int(qstrlen(ext)));
  return displayName;
}

void VQFontInfoWindowController::showWindow() {
  loadWindow();
  QString name;
  // The document's display name comes first; the family name stands in when there is no document
  // or its name is empty.
  if (mainController_)
    if (VQDocument* d = mainController_->vezozuDocument()) name = d->displayName();
  if (name.isEmpty() && font_) name = font_->familyName();
  prefs_->setBaseWindowName(titleBaseForDisplayName(name));
  reloadFromFont();
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void VQFontInfoWindowController::selectTab(quint64 index) {
  loadWindow();
  // The index is unsigned, so a negative number passed by a caller arrives as a huge value and is
  // ignored like other indexes past the last tab.
  if (index < quint64(tabs_->count())) prefs_->changePanes(int(index));
}

// ---------------------------------------------------------------------------------------------
// Field validation.

bool VQFontInfoWindowController::textFieldHasValidContent(views::VQValidatingTextField* field) {
  const QString value = field->text();
  const QString placeholder = field->placeholderText();
  const QString identifier = field->property("identifier").toString();
  // An empty field that shows a placeholder is not treated as empty here and goes on to the checks
  // below.
  if (value.isEmpty() && placeholder.isEmpty()) {
    if (identifier.contains(QLatin1String("required"))) {
      field->setErrorHint(tr("can’t be empty"));
      return false;
    }
    field->setErrorHint(QString());
    field->setToolTip(QString());
    return true;
  }
  if (identifier.contains(QLatin1String("ascii"))) {
    if (fonttools::isMacRomanEncodable(value)) {
      field->setToolTip(QString());
      field->setErrorHint(QString());
      return true;
    }
    field->setErrorHint(tr("Invalid characters"));
    field->setToolTip(tr("It can only contain characters included in the MacRoman encoding. Use a localised custom parameter for other strings."));
    return false;
  }
  if (identifier.contains(QLatin1String("url"))) {
    // The scheme is added to a copy for the test; the text in the field is left as typed.
    QString tested = value;
    if (!value.startsWith(QLatin1String("http://")) && !value.startsWith(QLatin1String("https://")) &&
        !value.startsWith(QLatin1String("ftp://")))
      tested.prepend(QStringLiteral("https://"));
    const QUrl url(tested, QUrl::StrictMode);
    // The dot is looked for in the typed text, not in the parsed address, so a bare word that
    // would parse as a host name is still refused.
    if (url.isValid() && !url.host().isEmpty() && !url.scheme().isEmpty() && value.contains(QLatin1Char('.'))) {
      field->setErrorHint(QString());
      return true;
    }
    field->setErrorHint(tr("Invalid URL"));
    return false;
  }
  field->setErrorHint(QString());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Font commands.

void VQFontInfoWindowController::makeCopyright() {
  if (!font_) return;
  // The year is the four digits at the start of the font's date, after optional spaces. If the
  // date is empty or begins otherwise, the current year is used.
  QString year;
  static const QRegularExpression yearAtStart(QStringLiteral("^\\s*(\\d{4})"));
  if (auto m = yearAtStart.match(font_->date()); m.hasMatch()) year = m.captured(1);
  if (year.isEmpty()) year = QString::number(QDate::currentDate().year());
  const QString designer = font_->designer().isEmpty() ? QStringLiteral("__Designer__") : font_->designer();
  // Both values go into one arg call, which replaces the markers in a single pass. With two
  // chained calls, a "%2" inside the first value would be replaced too.
  const QString text = tr("Copyright © %1 by %2. All rights reserved.").arg(year, designer);
  VQFontInfoEdits::change(font_, [&] { font_->setCopyright(text); }, tr("Copyright"));
}

void VQFontInfoWindowController::setCurrentDate() {
  if (!font_) return;
  // The quotes make '+0000' literal text in the format. It is true because the time is taken in
  // UTC; a local time here would be stored with a wrong offset.
  const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
  VQFontInfoEdits::change(font_, [&] { font_->setDate(now); }, tr("Date"));
}

// Returns a reference to one function shared by the whole program, so assigning to the result
// replaces how addresses are opened for all controllers.
std::function<bool(const QUrl&)>& VQFontInfoWindowController::urlOpener() {
  static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

bool VQFontInfoWindowController::showURLInBrowser(const QString& text) {
  QString s = text.trimmed();
  if (!s.startsWith(QLatin1String("http://")) && !s.startsWith(QLatin1String("https://"))) s.prepend(QStringLiteral("http://"));
  const QUrl url(s, QUrl::StrictMode);
  // Only web addresses leave the program: never a file, a script or another scheme.
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
    return false;
  return urlOpener()(url);
}

void VQFontInfoWindowController::gotoDesignerURL() {
  // Fewer than three characters are ignored without a message.
  if (font_ && font_->designerURL().size() >= 3) showURLInBrowser(font_->designerURL());
}

void VQFontInfoWindowController::gotoManufacturerURL() {
  if (font_ && font_->manufacturerURL().size() >= 3) showURLInBrowser(font_->manufacturerURL());
}

// ---------------------------------------------------------------------------------------------
// Parameters.

void VQFontInfoWindowController::addCustomFontParameter() {
  if (font_) VQFontInfoEdits::setCustomParameter(font_, tr("New Parameter"), tr("New Value"), tr("Add Parameter"));
}

void VQFontInfoWindowController::addCustomMasterParameter() {
  if (!masterList_) return;
  // The parameter is added to every selected master, not just the one whose table is showing, and
  // through a separate call for each.
  for (QListWidgetItem* item : masterList_->selectedItems())
    if (VQFontMaster* m = font_ ? font_->fontMasterAtIndex(size_t(masterList_->row(item))) : nullptr)
      VQFontInfoEdits::setCustomParameter(m, tr("New Parameter"), tr("New Value"), tr("Add Parameter"));
}

void VQFontInfoWindowController::addCustomInstanceParameter() {
  if (!instanceList_) return;
  for (QListWidgetItem* item : instanceList_->selectedItems())
    if (VQInstance* i = font_ ? font_->objectInInstancesAtIndex(size_t(instanceList_->row(item))) : nullptr)
      VQFontInfoEdits::setCustomParameter(i, tr("New Parameter"), tr("New Value"), tr("Add Parameter"));
}

void VQFontInfoWindowController::removeSelectedParameters(fontinfo::ParameterTable* table) {
  if (!table) return;
  fontinfo::ParameterTableModel* model = table->parameterModel();
  std::vector<int> indexes;
  // A table row is not a position in the parameter list once the search field has filtered the
  // table, so each row is translated to its real index before anything is removed.
  for (const QModelIndex& i : table->selectionModel()->selectedRows()) indexes.push_back(model->parameterIndexAtRow(i.row()));
  // Highest index first, because a removal moves the later parameters down. For 1 and 3, removing
  // 1 first would turn the old 4 into 3 and delete the wrong one; in descending order 3 goes, then
  // 1.
  std::sort(indexes.rbegin(), indexes.rend());
  VQModelObject* owner = model->owner();
  if (!owner || indexes.empty()) return;
  // A single change encloses the whole loop, so the removal is recorded under one title rather
  // than once per parameter.
  VQFontInfoEdits::change(owner, [&] {
    for (int i : indexes) VQFontInfoEdits::removeCustomParameterAt(owner, i);
  }, tr("Remove Parameter"));
}

void VQFontInfoWindowController::routeToDialog(fontinfo::ParameterTable* table, int row) {
  // Values that need a dialog of their own are not typed into the cell.
  fontinfo::ParameterTableModel* model = table->parameterModel();
  // The row is a row of the filtered table. It is null-checked because the table may have been
  // reloaded with fewer rows, and both the parameter and its index in the owner's list are taken
  // from the same model.
  VQCustomParameter* p = model->parameterAtRow(row);
  if (!p || !model->owner()) return;
  std::unique_ptr<VQPropertyDialogController> dialog = VQPropertyDialogController::dialogForParameter(*p, font_);
  if (!dialog) return;  // a dialog this program does not have yet: the value stays as it is
  dialog->setCustomProperty(model->owner(), model->parameterIndexAtRow(row), p);
  dialog->runDialogModalForWindow(window_);
  // The dialog is modal, so it has finished by now. Reloading here shows its result at once
  // instead of waiting for the scheduled reload.
  reloadFromFont();
}

// ---------------------------------------------------------------------------------------------
// Axis rows.

void VQFontInfoWindowController::setAxisRows(const std::vector<QLineEdit*>& fields, const QVariantList& axes) {
  // i runs on from the first loop into the second: fields with an axis are filled and shown, the
  // remainder hidden. With six fields and two axes, 0 and 1 are visible and 2 to 5 are not. Axes
  // beyond the number of fields are not shown.
  size_t i = 0;
  for (; i < fields.size() && i < size_t(axes.size()); ++i) {
    QLineEdit* field = fields[i];
    // A missing or empty name still keeps its row, with a placeholder, so that the axis value can
    // be edited.
    const QVariant name = axes[qsizetype(i)].toMap().value(QStringLiteral("Name"));
    if (!name.isValid() || name.toString().isEmpty()) {
      field->setPlaceholderText(tr("missing name"));
      field->setText(QString());
    } else {
      field->setText(name.toString());
    }
    if (QWidget* row = field->parentWidget()) row->setVisible(true);
  }
  for (; i < fields.size(); ++i)
    if (QWidget* row = fields[i]->parentWidget()) row->setVisible(false);
}

void VQFontInfoWindowController::tabDidChange(int index) {
  if (!tabs_ || index < 0) return;
  // Tabs are told apart by the object names given in loadWindow, because their labels are
  // translated and their order could change.
  const QString id = tabs_->widget(index)->objectName();
  QVariantList axes = font_ ? font_->axes() : QVariantList();
  // A font without axes is treated as having one, named Weight, so the first axis row stays
  // visible. reloadFields uses the same fallback; the two must agree or the rows would change when
  // switching tabs.
  if (axes.isEmpty()) axes = {QVariantMap{{QStringLiteral("Name"), QStringLiteral("Weight")}}};
  if (id == QLatin1String("Master")) setAxisRows(masterAxisNames_, axes);
  else if (id == QLatin1String("Instances")) setAxisRows(instanceAxisNames_, axes);
  else if (id == QLatin1String("Features") && featureText_) featureText_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Binding controls to the model.

QWidget* VQFontInfoWindowController::fieldForKey(const QString& key) const {
  // Gives null for an unknown key and also for a field whose widget has been destroyed.
  for (const auto& f : fields_)
    if (f->key == key) return f->widget;
  return nullptr;
}

// Ties a line field to a model object. owner is a function, not a pointer, so the same binding
// follows the selection from one master or instance to the next. read and write may use that
// object without a check, because they are called after owner() has been found non-null.
void VQFontInfoWindowController::bindLine(QLineEdit* field, const QString& key, std::function<VQModelObject*()> owner,
                                          std::function<QString()> read, std::function<void(const QString&)> write) {
  field->setObjectName(key);
  auto f = std::make_unique<Field>();
  f->widget = field;
  f->key = key;
  f->refresh = [field, owner, read] {
    field->setEnabled(owner() != nullptr);
    // setText clears the modified flag, so the flag is set only by the user's typing. That lets
    // reloads caused by other edits pass without overwriting a half-typed value.
    if (field->isModified()) return;  // being typed in
    const QString now = owner() ? read() : QString();
    if (field->text() != now) field->setText(now);
    if (auto* v = dynamic_cast<views::VQValidatingTextField*>(field)) v->callDelegateValidation();
  };
  QObject::connect(field, &QLineEdit::editingFinished, field, [this, field, owner, write, key] {
    // editingFinished can come twice for one entry, on Return and again when the focus leaves.
    // Clearing the flag before writing makes the second one stop here, and lets the next refresh
    // show the text as the model stored it.
    if (!field->isModified()) return;
    field->setModified(false);
    if (!owner() || reloading_) return;
    VQFontInfoEdits::change(owner(), [&] { write(field->text()); }, key);
  });
  fields_.push_back(std::move(f));
}

// Works like bindLine for numbers. A box has no modified flag to consult, so the handler compares
// the new value with the model's instead.
void VQFontInfoWindowController::bindNumber(QDoubleSpinBox* box, const QString& key, std::function<VQModelObject*()> owner,
                                            std::function<double()> read, std::function<void(double)> write) {
  box->setObjectName(key);
  auto f = std::make_unique<Field>();
  f->widget = box;
  f->key = key;
  f->refresh = [box, owner, read] {
    box->setEnabled(owner() != nullptr);
    const double now = owner() ? read() : 0;
    // The box rounds and clamps, so what it shows may differ from the model: 700.4 shows as 700 in
    // a box without decimals, and 0 shows as 16 in the units box. Signals are blocked so that such
    // a value is not written back merely by being displayed.
    if (box->value() != now) {
      const QSignalBlocker block(box);
      box->setValue(now);
    }
  };
  QObject::connect(box, &QDoubleSpinBox::valueChanged, box, [this, box, owner, write, read, key](double v) {
    // The comparison avoids recording a change that changes nothing, for instance when a number is
    // stepped back to what the model holds.
    if (!owner() || reloading_ || read() == v) return;
    VQFontInfoEdits::change(owner(), [&] { write(v); }, key);
    (void)box;
  });
  fields_.push_back(std::move(f));
}

void VQFontInfoWindowController::bindCheck(QCheckBox* box, const QString& key, std::function<VQModelObject*()> owner,
                                           std::function<bool()> read, std::function<void(bool)> write) {
  box->setObjectName(key);
  auto f = std::make_unique<Field>();
  f->widget = box;
  f->key = key;
  f->refresh = [box, owner, read] {
    box->setEnabled(owner() != nullptr);
    const QSignalBlocker block(box);
    box->setChecked(owner() && read());
  };
  // clicked comes from the user and not from setChecked, so a refresh cannot write to the model
  // through this connection.
  QObject::connect(box, &QCheckBox::clicked, box, [this, owner, write, key](bool on) {
    if (!owner() || reloading_) return;
    VQFontInfoEdits::change(owner(), [&] { write(on); }, key);
  });
  fields_.push_back(std::move(f));
}

// ---------------------------------------------------------------------------------------------
// Observing the font.

void VQFontInfoWindowController::observeModel() {
  // Adds observers without removing earlier ones. Call stopObserving first, as setFont and the
  // scheduled reload do, or a change would be reported twice.
  if (!font_) return;
  auto watch = [this](VQModelObject* o) {
    const int token = o->addObserver([this](VQModelObject*, const QString&) { scheduleReload(); });
    // The life token is kept beside the plain pointer because a master or feature may be deleted
    // while it is watched; the pointer alone could not tell.
    observations_.push_back({o, o->lifeToken(), token});
  };
  watch(font_);
  for (const auto& m : font_->fontMasters()) watch(m.get());
  for (const auto& i : font_->instances()) watch(i.get());
  for (const auto& f : font_->features()) watch(f.get());
  for (const auto& c : font_->classes()) watch(c.get());
  for (const auto& p : font_->featurePrefixes()) watch(p.get());
}

void VQFontInfoWindowController::stopObserving() {
  // An expired token means the object is gone and took its observers along, so its pointer must
  // not be used.
  for (const Observation& o : observations_)
    if (!o.alive.expired()) o.object->removeObserver(o.token);
  observations_.clear();
}

void VQFontInfoWindowController::scheduleReload() {
  // Merges a burst of changes: while a reload is pending, further notifications return here. An
  // edit that touches ten properties leads to one reload.
  if (reloadPending_) return;
  reloadPending_ = true;
  // The timer may fire after this controller is gone. The weak pointer has then expired, or during
  // destruction points to false, and the lambda returns before using any member.
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    // Cleared before the reload, so that a change arriving during it can schedule another one
    // instead of being lost.
    reloadPending_ = false;
    // Masters, instances or features may have come or gone: watch the current ones.
    stopObserving();
    observeModel();
    reloadFromFont();
  });
}

void VQFontInfoWindowController::reloadFromFont() {
  if (!window_) return;
  reloading_ = true;
  // Lists come first: they settle the current rows, and selectedMaster and selectedInstance, which
  // the fields read through, depend on those rows. The flag stays up across both steps so that
  // signals from controls being filled are not taken for edits.
  reloadLists();
  reloadFields();
  reloading_ = false;
}

VQFontMaster* VQFontInfoWindowController::selectedMaster() const {
  if (!font_ || !masterList_) return nullptr;
  // With no current row, which is -1, the first master is used, so the master fields have
  // something to show whenever the font has masters. selectedInstance differs: without a row it
  // gives none.
  return font_->fontMasterAtIndex(size_t(std::max(0, masterList_->currentRow())));
}

VQInstance* VQFontInfoWindowController::selectedInstance() const {
  if (!font_ || !instanceList_ || instanceList_->currentRow() < 0) return nullptr;
  return font_->objectInInstancesAtIndex(size_t(instanceList_->currentRow()));
}

void VQFontInfoWindowController::reloadLists() {
  auto fill = [](QListWidget* list, const QStringList& names) {
    // Without the block, filling the list would emit currentRowChanged and start another reload
    // from within this one.
    const QSignalBlocker block(list);
    const int row = list->currentRow();
    // Items are made anew when the count differs; otherwise texts are updated in place, which
    // keeps the items and their selection.
    if (list->count() != names.size()) {
      list->clear();
      list->addItems(names);
    } else {
      for (int i = 0; i < names.size(); ++i)
        if (list->item(i)->text() != names[i]) list->item(i)->setText(names[i]);
    }
    // The row was read before clear, which resets it. Row 5 of a list that shrank to 3 items
    // becomes 2, and -1 becomes 0. The count test is required: for an empty list the upper bound
    // would be -1, below the lower bound, which clamp does not allow.
    if (list->count() > 0) list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
  };
  QStringList masters, instances;
  if (font_) {
    for (const auto& m : font_->fontMasters()) masters << m->name();
    for (const auto& i : font_->instances()) instances << i->name();
  }
  fill(masterList_, masters);
  fill(instanceList_, instances);
  // An instance that does not export is listed dimmed.
  for (int i = 0; i < instanceList_->count(); ++i) {
    VQInstance* inst = font_ ? font_->objectInInstancesAtIndex(size_t(i)) : nullptr;
    instanceList_->item(i)->setForeground(
        inst && !inst->exports() ? QApplication::palette().color(QPalette::PlaceholderText) : QApplication::palette().color(QPalette::Text));
  }
  // Set after the lists are filled, because the selected master and instance are read from their
  // current rows. A null owner empties the table.
  fontTable_->parameterModel()->setOwner(font_);
  masterParamTable_->parameterModel()->setOwner(selectedMaster());
  instanceParamTable_->parameterModel()->setOwner(selectedInstance());

  // Features: prefixes, classes and features under their group rows. The rows are made again
  // only when the items changed, so that a name being typed keeps its editor.
  struct Row {
    QString title;
    // For items, 0 is a prefix, 1 a class and 2 a feature; selectedFeatureObject uses the same
    // numbers to choose the collection.
    int kind;  // -1 a group row
    // Position in the font's own collection, not in the list: the group rows and the other kinds
    // shift list rows. A group row carries 0, which is not used.
    int index;
    bool disabled;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  if (font_) {
    rows.push_back({tr("Prefix"), -1, 0, false});
    for (size_t i = 0; i < font_->featurePrefixes().size(); ++i)
      rows.push_back({font_->featurePrefixes()[i]->name(), 0, int(i), font_->featurePrefixes()[i]->disabled()});
    rows.push_back({tr("Classes"), -1, 0, false});
    for (size_t i = 0; i < font_->classes().size(); ++i)
      rows.push_back({font_->classes()[i]->name(), 1, int(i), font_->classes()[i]->disabled()});
    rows.push_back({tr("Features"), -1, 0, false});
    for (size_t i = 0; i < font_->features().size(); ++i)
      rows.push_back({font_->features()[i]->name(), 2, int(i), font_->features()[i]->disabled()});
  }
  // Compares what the items recorded with what the font holds now. The count is checked first, so
  // rows[r] is within range throughout the loop.
  bool same = int(rows.size()) == featureList_->count();
  for (int r = 0; same && r < featureList_->count(); ++r) {
    QListWidgetItem* item = featureList_->item(r);
    // Group rows have no kind stored, so a missing value reads as -1. The title is compared with
    // the copy kept in the item's data and not with its visible text.
    const int kind = item->data(Qt::UserRole).isValid() ? item->data(Qt::UserRole).toInt() : -1;
    same = kind == rows[size_t(r)].kind && item->data(Qt::UserRole + 1).toInt() == rows[size_t(r)].index &&
           item->data(Qt::UserRole + 2).toString() == rows[size_t(r)].title && item->data(Qt::UserRole + 3).toBool() == rows[size_t(r)].disabled;
  }
  if (!same) {
    // The setData calls below would otherwise fire itemChanged, which is handled as a name typed
    // by the user.
    const QSignalBlocker block(featureList_);
    const int row = featureList_->currentRow();
    featureList_->clear();
    for (const Row& r : rows) {
      auto* item = new QListWidgetItem(r.title, featureList_);
      item->setData(Qt::UserRole + 1, r.index);
      item->setData(Qt::UserRole + 2, r.title);
      item->setData(Qt::UserRole + 3, r.disabled);
      if (r.kind < 0) {
        // Enabled but not selectable or editable, so a heading looks normal yet cannot be chosen
        // as an item.
        item->setFlags(Qt::ItemIsEnabled);
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
        item->setSizeHint(QSize(0, int(VQFontInfoGroupRowView::getHeightOfCell())));
        continue;
      }
      item->setData(Qt::UserRole, r.kind);
      if (r.disabled) item->setForeground(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    }
    // The selection is restored by row number, so after an insertion above it another item may be
    // current. If the list is now too short, no row is selected and the code field is emptied and
    // disabled below.
    if (row >= 0 && row < featureList_->count()) featureList_->setCurrentRow(row);
  }
  reloadFeatureText();
}

void VQFontInfoWindowController::reloadFields() {
  for (const auto& f : fields_)
    if (f->widget) f->refresh();
  reloadZones();
  QVariantList axes = font_ ? font_->axes() : QVariantList();
  if (axes.isEmpty()) axes = {QVariantMap{{QStringLiteral("Name"), QStringLiteral("Weight")}}};
  setAxisRows(masterAxisNames_, axes);
  setAxisRows(instanceAxisNames_, axes);
}

VQModelObject* VQFontInfoWindowController::selectedFeatureObject() const {
  QListWidgetItem* item = featureList_ ? featureList_->currentItem() : nullptr;
  // Group rows carry no kind and give null, which disables the code field.
  if (!item || !font_ || !item->data(Qt::UserRole).isValid()) return nullptr;
  const size_t i = size_t(item->data(Qt::UserRole + 1).toInt());
  switch (item->data(Qt::UserRole).toInt()) {
    // The bounds are checked because the list follows the model with a delay: until the scheduled
    // reload runs, an item may name an index that has been removed.
    case 0: return i < font_->featurePrefixes().size() ? font_->featurePrefixes()[i].get() : nullptr;
    case 1: return i < font_->classes().size() ? font_->classes()[i].get() : nullptr;
    default: return i < font_->features().size() ? font_->features()[i].get() : nullptr;
  }
}

void VQFontInfoWindowController::reloadFeatureText() {
  if (!featureText_) return;
  auto* f = dynamic_cast<VQFeatureBase*>(selectedFeatureObject());
  featureText_->setEnabled(f != nullptr);
  const QString code = f ? f->code() : QString();
  // Code being typed is left alone. Both conditions are needed: modified text without the focus
  // has already been offered for commit and may be replaced by the model's code.
  if (featureText_->document()->isModified() && featureText_->hasFocus()) return;
  // Compared first because setPlainText resets the cursor and the field's own undo history, which
  // should not happen on a reload that brings nothing new.
  if (featureText_->toPlainText() != code) featureText_->setPlainText(code);
  featureText_->document()->setModified(false);
}

void VQFontInfoWindowController::commitFeatureText() {
  if (!featureText_ || !featureText_->document()->isModified()) return;
  // Cleared before the change, so a second focus loss finds nothing to commit. The flag is cleared
  // even when the text turns out to equal the stored code, in which case no change is recorded.
  featureText_->document()->setModified(false);
  if (auto* f = dynamic_cast<VQFeatureBase*>(selectedFeatureObject()); f && f->code() != featureText_->toPlainText()) {
    const QString code = featureText_->toPlainText();
    VQFontInfoEdits::change(f, [&] { f->setCode(code); }, tr("Edit Code"));
  }
}

// ---------------------------------------------------------------------------------------------
// The window.

void VQFontInfoWindowController::loadWindow() {
  // Safe to repeat: once the window exists this returns at once. It builds controls but loads no
  // font values; showWindow and setFont do that through reloadFromFont.
  if (window_) return;
  auto* w = new VQFontInfoPanel;
  w->setObjectName(QStringLiteral("FontInfoWindow"));
  // Closing merely hides the window. The controller holds plain pointers to its widgets, and they
  // would dangle if the window were deleted on close.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->resize(900, 680);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("fontInfoTabView"));
  auto add = [this](QWidget* pane, const char* id, const QString& label) {
    pane->setObjectName(QLatin1String(id));
    tabs_->addTab(pane, label);
  };
  // Stored before the panes are built, so that a call back into loadWindow during construction
  // returns instead of building a second window.
  window_ = w;
  setWindow(w);
  add(makeFontPane(), "Font", tr("Font"));
  add(makeMastersPane(), "Master", tr("Masters"));
  add(makeInstancesPane(), "Instances", tr("Instances"));
  add(makeFeaturesPane(), "Features", tr("Features"));
  add(makeOtherPane(), "Other", tr("Other Settings"));
  w->setCentralWidget(tabs_);
  prefs_ = std::make_unique<VQPrefsPanel>();
  prefs_->setAutosaveName(QStringLiteral("FontInfo"));
  prefs_->setTabView(tabs_);
  prefs_->mapTabsToToolbar();
  if (QToolBar* bar = prefs_->toolbar()) bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Connected after the tabs are added, since adding the first one changes the current tab while
  // the panes are incomplete. The call below then does the work for the starting tab.
  QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int i) { tabDidChange(i); });
  tabDidChange(tabs_->currentIndex());
}

QWidget* VQFontInfoWindowController::makeFontPane() {
  auto* pane = new QWidget;
  auto* column = new QVBoxLayout(pane);
  auto* form = new QFormLayout;
  column->addLayout(form);
  // Captures the controller and reads font_ at each call, so the bindings made once here keep
  // working after setFont puts in another font or none.
  auto font = [this]() -> VQModelObject* { return font_; };
  auto line = [this, font, form](const QString& label, const QString& key, const char* identifier,
                                 std::function<QString()> read, std::function<void(const QString&)> write, QWidget* extra = nullptr) {
    auto* field = new views::VQValidatingTextField;
    // The delegate is what callDelegateValidation asks when a field is refreshed, and
    // textFieldHasValidContent reads the identifier set on the next line to choose its rules.
    field->setDelegate(this);
    field->setProperty("identifier", QString::fromLatin1(identifier));
    bindLine(field, key, font, std::move(read), std::move(write));
    if (!extra) {
      form->addRow(label, field);
      return field;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(extra);
    form->addRow(label, row);
    return field;
  };
  line(tr("Family Name"), "familyName", "familyName-required", [this] { return font_->familyName(); },
       [this](const QString& v) { font_->setFamilyName(v); });
  line(tr("Designer"), "designer", "designer", [this] { return font_->designer(); }, [this](const QString& v) { font_->setDesigner(v); });
  auto* designerGo = new QPushButton(tr("Open"));
  designerGo->setObjectName(QStringLiteral("gotoDesignerURL"));
  QObject::connect(designerGo, &QPushButton::clicked, designerGo, [this] { gotoDesignerURL(); });
  line(tr("Designer URL"), "designerURL", "designerURL-url", [this] { return font_->designerURL(); },
       [this](const QString& v) { font_->setDesignerURL(v); }, designerGo);
  line(tr("Manufacturer"), "manufacturer", "manufacturer", [this] { return font_->manufacturer(); },
       [this](const QString& v) { font_->setManufacturer(v); });
  auto* manufacturerGo = new QPushButton(tr("Open"));
  manufacturerGo->setObjectName(QStringLiteral("gotoManufacturerURL"));
  QObject::connect(manufacturerGo, &QPushButton::clicked, manufacturerGo, [this] { gotoManufacturerURL(); });
  line(tr("Manufacturer URL"), "manufacturerURL", "manufacturerURL-url", [this] { return font_->manufacturerURL(); },
       [this](const QString& v) { font_->setManufacturerURL(v); }, manufacturerGo);
  auto* copyrightButton = new QPushButton(tr("Make"));
  copyrightButton->setObjectName(QStringLiteral("makeCopyright"));
  QObject::connect(copyrightButton, &QPushButton::clicked, copyrightButton, [this] { makeCopyright(); });
  line(tr("Copyright"), "copyright", "copyright-ascii", [this] { return font_->copyright(); },
       [this](const QString& v) { font_->setCopyright(v); }, copyrightButton);

  auto* version = new QHBoxLayout;
  // These boxes have no decimals, so the conversion to int in the setters loses nothing.
  auto* major = numberBox(0, 65535);
  auto* minor = numberBox(0, 999);
  bindNumber(major, "versionMajor", font, [this] { return double(font_->versionMajor()); }, [this](double v) { font_->setVersionMajor(int(v)); });
  bindNumber(minor, "versionMinor", font, [this] { return double(font_->versionMinor()); }, [this](double v) { font_->setVersionMinor(int(v)); });
  version->addWidget(major);
  version->addWidget(new QLabel(QStringLiteral(".")));
  version->addWidget(minor);
  version->addStretch(1);
  form->addRow(tr("Version"), version);
  auto* now = new QPushButton(tr("Now"));
  now->setObjectName(QStringLiteral("setCurrentDate"));
  QObject::connect(now, &QPushButton::clicked, now, [this] { setCurrentDate(); });
  line(tr("Date"), "date", "date", [this] { return font_->date(); }, [this](const QString& v) { font_->setDate(v); }, now);
  auto* upm = numberBox(16, 16384);
  bindNumber(upm, "unitsPerEm", font, [this] { return double(font_->unitsPerEm()); }, [this](double v) { font_->setUnitsPerEm(int(v)); });
  auto* upmRow = new QHBoxLayout;
  upmRow->addWidget(upm, 1);
  auto* scale = new QPushButton(tr("Scale…"));
  scale->setObjectName(QStringLiteral("showScaleFontDialog"));
  QObject::connect(scale, &QPushButton::clicked, scale, [this] { showScaleFontDialog(); });
  upmRow->addWidget(scale);
  form->addRow(tr("Units per Em"), upmRow);

  // Custom parameters, with a search field that narrows the table by name.
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(tr("Custom Parameters")));
  header->addStretch(1);
  searchField_ = new QLineEdit;
  searchField_->setObjectName(QStringLiteral("fontParametersSearchField"));
  searchField_->setPlaceholderText(tr("Search"));
  searchField_->setClearButtonEnabled(true);
  header->addWidget(searchField_);
  column->addLayout(header);
  fontTable_ = new fontinfo::ParameterTable(fontinfo::ParameterLevel::Font);
  fontTable_->setObjectName(QStringLiteral("customFontParametersList"));
  fontTable_->setDialogRoute([this](int row) { routeToDialog(fontTable_, row); });
  // Filtering changes which rows the table has but not the font, so code that takes a row from
  // this table must translate it through the table's model.
  QObject::connect(searchField_, &QLineEdit::textChanged, searchField_, [this](const QString& t) { fontTable_->parameterModel()->setFilter(t); });
  column->addWidget(fontTable_, 1);
  auto* buttons = new QHBoxLayout;
  auto* plus = new QPushButton(QStringLiteral("+"));
  plus->setObjectName(QStringLiteral("addCustomFontParameter"));
  auto* minus = new QPushButton(QStringLiteral("−"));
  minus->setObjectName(QStringLiteral("removeCustomFontParameter"));
  QObject::connect(plus, &QPushButton::clicked, plus, [this] { addCustomFontParameter(); });
  QObject::connect(minus, &QPushButton::clicked, minus, [this] { removeSelectedParameters(fontTable_); });
  buttons->addWidget(plus);
  buttons->addWidget(minus);
  buttons->addStretch(1);
  column->addLayout(buttons);
  return pane;
}

QWidget* VQFontInfoWindowController::makeMastersPane() {
  auto* pane = new QSplitter;
  auto* left = new QWidget;
  auto* leftColumn = new QVBoxLayout(left);
  masterList_ = new QListWidget;
  masterList_->setObjectName(QStringLiteral("masterTable"));
  masterList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  leftColumn->addWidget(masterList_, 1);
  leftColumn->addLayout(commandRow({{"addFontMaster", QStringLiteral("+"), [this] { addFontMaster(); }},
                                    {"removeFontMaster", QStringLiteral("−"), [this] { removeFontMaster(); }},
                                    {"copyFontMasters", tr("Duplicate"), [this] { copyFontMasters(); }}}));
  leftColumn->addLayout(commandRow({{"addMasterAsInstances", tr("Masters as Instances"), [this] { addMasterAsInstances(); }}}));
  pane->addWidget(left);
  auto* right = new QWidget;
  auto* column = new QVBoxLayout(right);
  auto* form = new QFormLayout;
  column->addLayout(form);
  // Looked up at each call, so the fields below act on whichever master is current. While there is
  // none they are disabled, and the lambdas that use selectedMaster() without a check are not
  // reached.
  auto master = [this]() -> VQModelObject* { return selectedMaster(); };
  auto* name = new views::VQAutoCompleteTextField;
  bindLine(name, "masterName", master, [this] { return selectedMaster()->name(); }, [this](const QString& v) { selectedMaster()->setName(v); });
  form->addRow(tr("Name"), name);
  for (int i = 0; i < 6; ++i) {
    auto* axisName = new QLineEdit;
    // Object names count axes from 1 while the index used for reading and writing counts from 0:
    // masterAxisName1TextField belongs to axis 0.
    axisName->setObjectName(QStringLiteral("masterAxisName%1TextField").arg(i + 1));
    auto* value = numberBox(-100000, 100000, 2);
    bindNumber(value, QString::fromLatin1(kAxisKeys[i]), master, [this, i] { return selectedMaster()->axisValue(i); },
               [this, i](double v) { selectedMaster()->setAxisValue(i, v); });
    masterAxisNames_.push_back(axisName);
    masterAxisValues_.push_back(value);
    form->addRow(axisRow(axisName, value));
  }
  // Holds pointers to the getter and setter, so one loop can build and bind the metric fields. A
  // further metric needs just another line in the table. The key also serves as the object name
  // and must not repeat one already bound.
  struct Metric {
    const char* key;
    const char* label;
    double (VQFontMaster::*get)() const;
    void (VQFontMaster::*set)(double);
  };
  static const Metric metrics[] = {{"ascender", "Ascender", &VQFontMaster::ascender, &VQFontMaster::setAscender},
                                   {"capHeight", "Cap Height", &VQFontMaster::capHeight, &VQFontMaster::setCapHeight},
                                   {"xHeight", "x-Height", &VQFontMaster::xHeight, &VQFontMaster::setXHeight},
                                   {"descender", "Descender", &VQFontMaster::descender, &VQFontMaster::setDescender},
                                   {"italicAngle", "Italic Angle", &VQFontMaster::italicAngle, &VQFontMaster::setItalicAngle}};
  for (const Metric& m : metrics) {
    // The italic angle is edited with two decimals, the heights as whole numbers. A height with a
    // fraction stays intact in the model until the user enters a new value, because refreshing a
    // box does not write.
    auto* box = numberBox(-100000, 100000, m.get == &VQFontMaster::italicAngle ? 2 : 0);
    bindNumber(box, QString::fromLatin1(m.key), master, [this, m] { return (selectedMaster()->*m.get)(); },
               [this, m](double v) { (selectedMaster()->*m.set)(v); });
    form->addRow(tr(m.label), box);
  }
  column->addWidget(new QLabel(tr("Alignment Zones")));
  zonesTable_ = new QTableWidget(0, 2);
  zonesTable_->setObjectName(QStringLiteral("alignmentZones"));
  zonesTable_->setHorizontalHeaderLabels({tr("Position"), tr("Size")});
  zonesTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  zonesTable_->verticalHeader()->hide();
  zonesTable_->horizontalHeader()->setStretchLastSection(true);
  zonesTable_->setMinimumHeight(140);
  QObject::connect(zonesTable_, &QTableWidget::itemChanged, zonesTable_, [this](QTableWidgetItem* item) {
    VQFontMaster* m = selectedMaster();
    // Filling the table also fires itemChanged; reloading_ tells that apart from the user's edits.
    if (!m || reloading_) return;
    QList<VQAlignmentZone> zones = VQMasterZones::alignmentZones(*m);
    // Table rows correspond to positions in the master's zone list. A row past its end has no zone
    // to change and is ignored.
    if (item->row() >= zones.size()) return;
    bool ok = false;
    const qint64 v = item->data(Qt::EditRole).toLongLong(&ok);
    // Text that is not a whole number is discarded and the cell shows the model's value again.
    if (!ok) return reloadFromFont();
    if (item->column() == 0) zones[item->row()].setPosition(v);
    else zones[item->row()].setSize(v);
    // The whole list is written back with one zone altered, so the other zones pass through
    // unchanged. It is read afresh for each edit rather than kept between them.
    VQFontInfoEdits::change(m, [&] { VQMasterZones::setAlignmentZones(*m, zones); }, tr("Zone"));
  });
  column->addWidget(zonesTable_);
  column->addLayout(commandRow({{"addAlignmentZone", QStringLiteral("+"), [this] { addAlignmentZone(); }},
                                {"removeAlignmentZone", QStringLiteral("−"), [this] { removeAlignmentZone(); }},
                                {"calculateAlignmentZone", tr("Calculate"), [this] { calculateAlignmentZone(); }}}));
  column->addWidget(new QLabel(tr("Custom Parameters")));
  masterParamTable_ = new fontinfo::ParameterTable(fontinfo::ParameterLevel::Master);
  masterParamTable_->setObjectName(QStringLiteral("customMasterParametersList"));
  masterParamTable_->setDialogRoute([this](int row) { routeToDialog(masterParamTable_, row); });
  column->addWidget(masterParamTable_, 1);
  column->addLayout(commandRow({{"addCustomMasterParameter", QStringLiteral("+"), [this] { addCustomMasterParameter(); }},
                                {"removeCustomMasterParameter", QStringLiteral("−"), [this] { removeSelectedParameters(masterParamTable_); }}}));
  auto* scroll = new QScrollArea;
  scroll->setWidget(right);
  scroll->setWidgetResizable(true);
  pane->addWidget(scroll);
  pane->setStretchFactor(1, 1);
  // Another master means other values in nearly every control of this pane, so the window is
  // reloaded. While reloading_ is set, the row change comes from the reload itself and must not
  // start a second one.
  QObject::connect(masterList_, &QListWidget::currentRowChanged, masterList_, [this](int) {
    if (!reloading_) reloadFromFont();
  });
  return pane;
}

QWidget* VQFontInfoWindowController::makeInstancesPane() {
  auto* pane = new QSplitter;
  auto* left = new QWidget;
  auto* leftColumn = new QVBoxLayout(left);
  instanceList_ = new QListWidget;
  instanceList_->setObjectName(QStringLiteral("instanceTable"));
  instanceList_->setTextElideMode(Qt::ElideMiddle);
  instanceList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  leftColumn->addWidget(instanceList_, 1);
  leftColumn->addLayout(commandRow({{"addInstance", QStringLiteral("+"), [this] { addInstance(); }},
                                    {"removeInstances", QStringLiteral("−"), [this] { removeInstances(); }},
                                    {"instanceAsMaster", tr("Instance as Master"), [this] { instanceAsMaster(); }}}));
  pane->addWidget(left);
  auto* right = new QWidget;
  auto* column = new QVBoxLayout(right);
  auto* form = new QFormLayout;
  column->addLayout(form);
  // Null when no instance is selected, which disables the bound fields below. Unlike the masters
  // pane, there is no fallback to the first row.
  auto instance = [this]() -> VQModelObject* { return selectedInstance(); };
  auto* name = new QLineEdit;
  bindLine(name, "instanceName", instance, [this] { return selectedInstance()->name(); },
           [this](const QString& v) { selectedInstance()->setName(v); });
  form->addRow(tr("Style Name"), name);
  auto* exports = new QCheckBox(tr("Export"));
  bindCheck(exports, "exports", instance, [this] { return selectedInstance()->exports(); }, [this](bool on) { selectedInstance()->setExports(on); });
  form->addRow(QString(), exports);
  auto* weight = new QLineEdit;
  bindLine(weight, "weightClass", instance, [this] { return selectedInstance()->weightClass(); },
           [this](const QString& v) { selectedInstance()->setValue(QStringLiteral("weightClass"), v); });
  form->addRow(tr("Weight"), weight);
  auto* width = new QLineEdit;
  bindLine(width, "widthClass", instance, [this] { return selectedInstance()->widthClass(); },
           [this](const QString& v) { selectedInstance()->setValue(QStringLiteral("widthClass"), v); });
  form->addRow(tr("Width"), width);
  for (const char* key : {"isItalic", "isBold"}) {
    auto* box = new QCheckBox(key == QLatin1String("isItalic") ? tr("Italic") : tr("Bold"));
    const QString k = QString::fromLatin1(key);
    bindCheck(box, k, instance, [this, k] { return selectedInstance()->value(k).toBool(); },
              [this, k](bool on) { selectedInstance()->setValue(k, on ? QVariant(1) : QVariant()); });
    form->addRow(QString(), box);
  }
  for (int i = 0; i < 6; ++i) {
    auto* axisName = new QLineEdit;
    axisName->setObjectName(QStringLiteral("instanceAxisName%1TextField").arg(i + 1));
    auto* value = numberBox(-100000, 100000, 2);
    // Keys run from interpolation0 to interpolation5. They differ from the master's axis keys
    // because fieldForKey searches both panes' fields in one list.
    bindNumber(value, QStringLiteral("interpolation%1").arg(i), instance, [this, i] { return selectedInstance()->interpolationValue(i); },
               [this, i](double v) { selectedInstance()->setInterpolationValue(i, v); });
    instanceAxisNames_.push_back(axisName);
    instanceAxisValues_.push_back(value);
    form->addRow(axisRow(axisName, value));
  }
  column->addWidget(new QLabel(tr("Custom Parameters")));
  instanceParamTable_ = new fontinfo::ParameterTable(fontinfo::ParameterLevel::Instance);
  instanceParamTable_->setObjectName(QStringLiteral("customInstanceParametersList"));
  instanceParamTable_->setDialogRoute([this](int row) { routeToDialog(instanceParamTable_, row); });
  column->addWidget(instanceParamTable_, 1);
  column->addLayout(commandRow({{"addCustomInstanceParameter", QStringLiteral("+"), [this] { addCustomInstanceParameter(); }},
                                {"removeCustomInstanceParameter", QStringLiteral("−"), [this] { removeSelectedParameters(instanceParamTable_); }}}));
  auto* scroll = new QScrollArea;
  scroll->setWidget(right);
  scroll->setWidgetResizable(true);
  pane->addWidget(scroll);
  pane->setStretchFactor(1, 1);
  // The current row decides which instance is shown, not the whole selection, so adding rows to a
  // multiple selection shows the last one made current.
  QObject::connect(instanceList_, &QListWidget::currentRowChanged, instanceList_, [this](int) {
    if (!reloading_) reloadFromFont();
  });
  return pane;
}

QWidget* VQFontInfoWindowController::makeFeaturesPane() {
  auto* pane = new QSplitter;
  auto* left = new QWidget;
  auto* leftColumn = new QVBoxLayout(left);
  featureList_ = new QListWidget;
  featureList_->setObjectName(QStringLiteral("featureClassOutlineView"));
  leftColumn->addWidget(featureList_, 1);
  // The "+" menu: plain items, then the automatic classes and features by name.
  auto* plus = new QPushButton(QStringLiteral("+"));
  plus->setObjectName(QStringLiteral("addFeatureMenu"));
  auto* menu = new QMenu(plus);
  menu->setObjectName(QStringLiteral("addFeatureMenuItems"));
  menu->addAction(tr("Add Prefix"), [this] { addPrefix(); })->setObjectName(QStringLiteral("addPrefixMenuItem"));
  menu->addAction(tr("Add Class"), [this] { addClass(); })->setObjectName(QStringLiteral("addClassMenuItem"));
  // The automatic names are indented under the plain command. name is captured by value because
  // the loop variable is gone when the menu is used, and the object name carries it so that each
  // entry can be found.
  for (const QString& name : VQAutomaticClassNames())
    menu->addAction(QStringLiteral("    ") + name, [this, name] { addClass(name); })->setObjectName(QStringLiteral("addClass.") + name);
  menu->addAction(tr("Add Feature"), [this] { addFeature(); })->setObjectName(QStringLiteral("addFeatureMenuItem"));
  for (const QString& name : VQAutomaticFeatureNames())
    menu->addAction(QStringLiteral("    ") + name, [this, name] { addFeature(name); })->setObjectName(QStringLiteral("addFeature.") + name);
  plus->setMenu(menu);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(plus);
  buttons->addStretch(1);
  auto* update = new QPushButton(tr("Update"));
  update->setObjectName(QStringLiteral("makeFeature"));
  QObject::connect(update, &QPushButton::clicked, update, [this] { makeFeature(); });
  auto* compile = new QPushButton(tr("Compile"));
  compile->setObjectName(QStringLiteral("compileFeatures"));
  QObject::connect(compile, &QPushButton::clicked, compile, [this] { compileFeatures(); });
  buttons->addWidget(update);
  buttons->addWidget(compile);
  leftColumn->addLayout(buttons);
  pane->addWidget(left);
  QObject::connect(featureList_, &QListWidget::itemChanged, featureList_, [this](QListWidgetItem* row) {
    // A name typed into the list.
    if (reloading_ || !row->data(Qt::UserRole).isValid()) return;
    if (auto* f = dynamic_cast<VQFeatureBase*>(selectedFeatureObject()); f && f->name() != row->text()) {
      const QString name = row->text();
      VQFontInfoEdits::change(f, [&] { f->setName(name); }, tr("Name"));
    }
  });
  auto* code = new CommitTextEdit;
  code->setObjectName(QStringLiteral("featureText"));
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(macroFontSize());
  code->setFont(fixed);
  // Commits when the editor loses the focus, which is normally before another item becomes
  // current, since clicking the list moves the focus there first. The code is thus stored in the
  // item it was typed for.
  code->commit = [this] { commitFeatureText(); };
  featureText_ = code;
  installTokenHighlighter();
  pane->addWidget(code);
  pane->setStretchFactor(1, 1);
  QObject::connect(featureList_, &QListWidget::currentRowChanged, featureList_, [this](int) {
    if (reloading_) return;
    // From here on the selected object is the new item. Clearing the flag lets reloadFeatureText
    // replace the text even if the editor has the focus, and keeps text left from the previous
    // item from being committed to this one.
    featureText_->document()->setModified(false);
    reloadFeatureText();
  });
  return pane;
}

QWidget* VQFontInfoWindowController::makeOtherPane() {
  auto* pane = new QWidget;
  auto* column = new QVBoxLayout(pane);
  auto* form = new QFormLayout;
  column->addLayout(form);
  auto font = [this]() -> VQModelObject* { return font_; };
  auto* grid = numberBox(0, 1000);
  bindNumber(grid, "gridLength", font, [this] { return double(font_->gridMain()); }, [this](double v) { font_->setGridMain(int(v)); });
  form->addRow(tr("Grid Spacing"), grid);
  // The lower limit is 1 here and for the keyboard increment, while the grid spacing above may be
  // 0.
  auto* sub = numberBox(1, 1000);
  bindNumber(sub, "gridSubDivision", font, [this] { return double(font_->gridSubDivision()); }, [this](double v) { font_->setGridSubDivision(int(v)); });
  form->addRow(tr("Subdivision"), sub);
  auto* increment = numberBox(1, 1000);
  bindNumber(increment, "keyboardIncrement", font, [this] { return double(font_->keyboardIncrement()); },
             [this](double v) { font_->setKeyboardIncrement(int(v)); });
  form->addRow(tr("Keyboard Increment"), increment);
  auto* nice = new QCheckBox(tr("Use Custom Naming"));
  bindCheck(nice, "disablesNiceNames", font, [this] { return font_->disablesNiceNames(); }, [this](bool on) { font_->setDisablesNiceNames(on); });
  form->addRow(QString(), nice);
  auto* align = new QCheckBox(tr("Disable Automatic Alignment"));
  bindCheck(align, "disablesAutomaticAlignment", font, [this] { return font_->disablesAutomaticAlignment(); },
            [this](bool on) { font_->setDisablesAutomaticAlignment(on); });
  form->addRow(QString(), align);
  column->addWidget(new QLabel(tr("Notes")));
  auto* notes = new CommitTextEdit;
  notes->setObjectName(QStringLiteral("notesText"));
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(macroFontSize());
  notes->setFont(fixed);
  notes->setContentsMargins(10, 5, 10, 5);
  // Follows the order of commitFeatureText: the flag is cleared before the change, and text equal
  // to the stored note records nothing.
  notes->commit = [this, notes] {
    if (!font_ || !notes->document()->isModified()) return;
    notes->document()->setModified(false);
    const QString text = notes->toPlainText();
    if (text != font_->note()) VQFontInfoEdits::change(font_, [&] { font_->setNote(text); }, tr("Notes"));
  };
  notesText_ = notes;
  // The bind functions take line, number and check fields, so the notes editor gets its Field by
  // hand. Adding it to fields_ makes reloadFields refresh it along with the others.
  auto f = std::make_unique<Field>();
  f->widget = notes;
  f->key = QStringLiteral("note");
  f->refresh = [this, notes] {
    // As with feature code, notes being typed survive a reload. Otherwise the text is replaced
    // only when it differs, which keeps the cursor in place.
    if (notes->document()->isModified() && notes->hasFocus()) return;
    const QString now = font_ ? font_->note() : QString();
    if (notes->toPlainText() != now) notes->setPlainText(now);
    notes->document()->setModified(false);
  };
  fields_.push_back(std::move(f));
  column->addWidget(notes, 1);
  return pane;
}
