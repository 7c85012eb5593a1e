#pragma once
// Value dialogs of custom parameters: a dialog edits one parameter and, on OK, sets its value once
// (one undoable step); Cancel leaves it as it was. The dialog runs window-modal on Font Info.
// Dialogs are chosen by the parameter's name, then by its catalogued kind.
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QComboBox;
class QPlainTextEdit;
class VQCustomParameter;
class VQFont;
class VQModelObject;

class VQPropertyDialogController {
 public:
  virtual ~VQPropertyDialogController();
  // The parameter and its owner (a font, master or instance); the value shows in the controls.
  void setCustomProperty(VQModelObject* owner, int index, VQCustomParameter* parameter);
  VQCustomParameter* customProperty() const { return parameter_; }
  QDialog* window() { return dialog_.get(); }
  // Runs the dialog over `parent`; 1 after OK (the value is set), 0 after Cancel.
  int runDialogModalForWindow(QWidget* parent);
  // The text the font parameter table shows for a value of this dialog's parameter.
  static QString displayStringForValue(const QVariant& value);

  // Tests answer the dialog instead of the user: the hook gets the open dialog, may send events
  // to its widgets, and answers whether OK was pressed.
  using Responder = std::function<bool(VQPropertyDialogController& dialog)>;
  static Responder setTestResponder(Responder responder);

  // The dialog for a parameter, or none when its value is typed into the table.
  static std::unique_ptr<VQPropertyDialogController> dialogForParameter(const VQCustomParameter& parameter, VQFont* font);

 protected:
  VQPropertyDialogController();
  virtual void loadValue(const QVariant& value) = 0;
  virtual QVariant valueFromControls() const = 0;
  std::unique_ptr<QDialog> dialog_;
  QWidget* content_ = nullptr;

 private:
  VQModelObject* owner_ = nullptr;
  int index_ = -1;
  VQCustomParameter* parameter_ = nullptr;
};

// A list or text value, one element per line.
class VQListPropertyDialogController : public VQPropertyDialogController {
 public:
  VQListPropertyDialogController();
  QPlainTextEdit* textView() const { return text_; }
  void setKey(const QString& key) { key_ = key; }

 protected:
  void loadValue(const QVariant& value) override;
  QVariant valueFromControls() const override;

 private:
  QPlainTextEdit* text_;
  QString key_;
  bool wasList_ = true;
};

// One string from a list of choices.
class VQSelectStringDialogController : public VQPropertyDialogController {
 public:
  VQSelectStringDialogController();
  QComboBox* popup() const { return popup_; }
  // Titles shown and the values they stand for.
  void setChoices(const QStringList& titles, const QStringList& values);

 protected:
  void loadValue(const QVariant& value) override;
  QVariant valueFromControls() const override;
  QComboBox* popup_;
  QStringList values_;
};

// A master of the font, stored by its id.
class VQSelectMasterDialogController : public VQSelectStringDialogController {
 public:
  explicit VQSelectMasterDialogController(VQFont* font);
};
