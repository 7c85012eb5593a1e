/*
 * Edits one custom parameter in a window-modal dialog and writes the value back as a single change
 * once OK is pressed. A caller gets a fitting dialog from dialogForParameter, hands it the
 * parameter with setCustomProperty and then runs it. The base class holds the dialog, its buttons
 * and the place of the parameter in its owner. Subclasses put their controls into content_ and
 * turn the value into control contents and back through loadValue and valueFromControls.
 */
#include "app/fontinfo/VQPropertyDialogController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/model/VQCustomParameterCatalogue.h"
#include "core/model/VQFontInfoEdits.h"
#include "core/model/VQModel.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("VQPropertyDialogController", text); }

// A function-local static is made on the first call, so the hook does not depend on the order of
// static initialisation. While it is empty, the real dialog runs.
VQPropertyDialogController::Responder& testResponder() {
  static VQPropertyDialogController::Responder r;
  return r;
}

}  // namespace

// Base constructors run first, so a subclass constructor can lay out its controls in content_
// straight away, above the buttons.
VQPropertyDialogController::VQPropertyDialogController() : dialog_(std::make_unique<QDialog>()) {
  auto* column = new QVBoxLayout(dialog_.get());
  content_ = new QWidget;
  column->addWidget(content_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QStringLiteral("dialogButtons"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog_.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog_.get(), &QDialog::reject);
  column->addWidget(buttons);
}

VQPropertyDialogController::~VQPropertyDialogController() = default;

VQPropertyDialogController::Responder VQPropertyDialogController::setTestResponder(Responder responder) {
  Responder previous = testResponder();
  testResponder() = std::move(responder);
  return previous;
}

// Owner and parameter are kept as plain pointers and must outlive the run. The controls are loaded
// here, so a list dialog needs its key before this call.
void VQPropertyDialogController::setCustomProperty(VQModelObject* owner, int index, VQCustomParameter* parameter) {
  owner_ = owner;
  index_ = index;
  parameter_ = parameter;
  dialog_->setWindowTitle(parameter ? parameter->name() : QString());
  loadValue(parameter ? parameter->customValue() : QVariant());
}

int VQPropertyDialogController::runDialogModalForWindow(QWidget* parent) {
  if (!parameter_) return 0;
  bool ok = false;
  if (auto& respond = testResponder()) {
    ok = respond(*this);
  } else {
    dialog_->setParent(parent, Qt::Dialog);
    dialog_->setWindowModality(Qt::WindowModal);
    ok = dialog_->exec() == QDialog::Accepted;
  }
  if (!ok) return 0;
  // The value is set once, as one step of the font's history.
  const QVariant value = valueFromControls();
  // A value equal to the stored one is not written, so OK then adds no step to the history.
  if (value != parameter_->customValue()) VQFontInfoEdits::setCustomParameterAt(owner_, index_, QString(), value);
  return 1;
}

QString VQPropertyDialogController::displayStringForValue(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
    QStringList parts;
    for (const QVariant& v : value.toList()) parts << v.toString();
    return parts.join(QStringLiteral(", "));
  }
  return value.toString();
}

// Names are tested before types, so the master names get the master popup whatever the catalogue
// says. List types and "Text" get the line editor, as do uncatalogued parameters with one of two
// fixed names or with a list as their present value.
std::unique_ptr<VQPropertyDialogController> VQPropertyDialogController::dialogForParameter(const VQCustomParameter& p,
                                                                                             VQFont* font) {
  const QString name = p.name();
  if (name == QLatin1String("Get Hints From Master") || name == QLatin1String("Variation Font Origin") ||
      name == QLatin1String("Variable Font Origin"))
    return std::make_unique<VQSelectMasterDialogController>(font);
  const QVariant type = VQCustomParameterCatalogue::customParameterTypes().value(name);
  const bool list = VQCustomParameterCatalogue::isListType(type) || type.toString() == QLatin1String("Text") ||
                    (!type.isValid() && (name == QLatin1String("rename Vezozu") || name == QLatin1String("remove Vezozu") ||
                                         p.customValue().typeId() == QMetaType::QVariantList));
  if (list) {
    auto d = std::make_unique<VQListPropertyDialogController>();
    d->setKey(name);
    return d;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
VQListPropertyDialogController::VQListPropertyDialogController() {
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new QLabel(tr("One entry per line:")));
  text_ = new QPlainTextEdit;
  text_->setObjectName(QStringLiteral("listText"));
  column->addWidget(text_, 1);
  dialog_->resize(420, 320);
}

void VQListPropertyDialogController::loadValue(const QVariant& value) {
  // Fixes the type of the result: a parameter catalogued as a list comes back as a list even if
  // its present value is empty or plain text.
  wasList_ = value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ||
             VQCustomParameterCatalogue::isListType(VQCustomParameterCatalogue::customParameterTypes().value(key_));
  if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
    QStringList lines;
    for (const QVariant& v : value.toList()) lines << v.toString();
    text_->setPlainText(lines.join(QLatin1Char('\n')));
  } else {
    text_->setPlainText(value.toString());
  }
}

// Plain text goes back as it stands. For a list, lines are trimmed and blank ones dropped: "A", an
// empty line and " B " give the two entries A and B.
QVariant VQListPropertyDialogController::valueFromControls() const {
  if (!wasList_) return text_->toPlainText();
  QVariantList out;
  for (const QString& line : text_->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) out << line.trimmed();
  return out;
}

// ---------------------------------------------------------------------------------------------
VQSelectStringDialogController::VQSelectStringDialogController() {
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  popup_ = new QComboBox;
  popup_->setObjectName(QStringLiteral("selectString"));
  column->addWidget(popup_);
}

// Both lists run in parallel: popup entry i stands for values[i], so they need the same order and
// length.
void VQSelectStringDialogController::setChoices(const QStringList& titles, const QStringList& values) {
  popup_->clear();
  popup_->addItems(titles);
  values_ = values;
}

void VQSelectStringDialogController::loadValue(const QVariant& value) {
  const qsizetype i = values_.indexOf(value.toString());
  popup_->setCurrentIndex(i >= 0 ? int(i) : 0);
}

// With no choices the popup has no current entry, its index is -1, and the result is an invalid
// QVariant.
QVariant VQSelectStringDialogController::valueFromControls() const {
  const int i = popup_->currentIndex();
  return i >= 0 && i < values_.size() ? QVariant(values_[i]) : QVariant();
}

// Names are shown but ids are stored, so two masters with the same name stay distinct.
VQSelectMasterDialogController::VQSelectMasterDialogController(VQFont* font) {
  QStringList titles, ids;
  if (font)
    for (const auto& m : font->fontMasters()) {
      titles << m->name();
      ids << m->id();
    }
  setChoices(titles, ids);
}
