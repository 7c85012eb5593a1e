#pragma once
// Text fields of the application's panels: the validating field with its error badge, the field
// that offers completions after a pause, the field that grows with its text, and the underlined
// text cell.
#include <QLineEdit>
#include <QTextEdit>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <string_view>

#include "platform/Object.h"

class QCompleter;
class QStringListModel;

namespace views {

class VQValidatingTextField;
class VQAutoCompleteTextField;

// The delegate of a validating field: answers whether the text is acceptable and may set the
// field's error hint and tool tip.
class TextFieldValidation : public virtual platform::Object {
 public:
  ~TextFieldValidation() override;
  virtual bool textFieldHasValidContent(VQValidatingTextField* field) = 0;
};

class VQValidatingTextField : public QLineEdit {
 public:
  explicit VQValidatingTextField(QWidget* parent = nullptr);

  TextFieldValidation* delegate() const { return secondaryDelegate_; }
  void setDelegate(TextFieldValidation* d) { secondaryDelegate_ = d; }
  QString errorHint() const { return errorHint_; }
  void setErrorHint(const QString& hint);
  void setStringValue(const QString& text);
  // The validation step: asks the delegate when the text changed since the last validation.
  void callDelegateValidation();
  // Background colour the field shows (text background, or red while invalid).
  QColor backgroundColor() const { return background_; }
  bool isEditing() const { return hasFocus(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextFieldValidation* secondaryDelegate_ = nullptr;
  QString oldText_;
  bool validatedOnce_ = false;
  QString errorHint_;
  QColor background_;
};

// The delegate of a completing field; both methods are optional (respondsToSelector with
// "textField:textView:candidates:forSelectedRange:" and
// "textView:completions:forPartialWordRange:indexOfSelectedItem:").
class VQAutoCompleteTextFieldDelegate : public virtual platform::Object {
 public:
  ~VQAutoCompleteTextFieldDelegate() override;
  virtual QStringList textField(VQAutoCompleteTextField* field, QLineEdit* textView, const QStringList& candidates,
                                std::pair<int, int> forSelectedRange);
  virtual QStringList textView(QLineEdit* textView, const QStringList& completions, std::pair<int, int> forPartialWordRange,
                               int* indexOfSelectedItem);
};

class VQAutoCompleteTextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit VQAutoCompleteTextField(QWidget* parent = nullptr);
  ~VQAutoCompleteTextField() override;

  VQAutoCompleteTextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(VQAutoCompleteTextFieldDelegate* d) { delegate_ = d; }

  void startCompletionTimer();
  void stopCompletionTimer();
  bool completionPending() const { return completionTimer_.isActive(); }
  void doCompletion();
  // The candidates for the whole text of the field (the word the completing editor offers).
  QStringList completions(const QStringList& words, std::pair<int, int> range, int* indexOfSelectedItem);
  qsizetype nextInsertionIndex() const { return nextInsertionIndex_; }
  // The list shown by the last completion (empty when none was shown).
  QCompleter* completer() const { return completer_; }

  static constexpr int kCompletionDelayMs = 1250;

 Q_SIGNALS:
  void completionListShown(const QStringList& candidates);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void textWasEdited();
  void caretMoved(int oldPos, int newPos);
  VQAutoCompleteTextFieldDelegate* delegate_ = nullptr;
  qsizetype nextInsertionIndex_ = 0;
  QTimer completionTimer_;
  QCompleter* completer_ = nullptr;
  QStringListModel* completionModel_ = nullptr;
};

// A multi-line field whose wanted size follows its text, between fixed limits.
class TSTTextGrowth : public QTextEdit {
 public:
  explicit TSTTextGrowth(QWidget* parent = nullptr);
  QSize sizeHint() const override { return intrinsicContentSize(); }
  QSize intrinsicContentSize() const;
  bool isEditing() const { return editing_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void textDidChange();
  mutable bool hasLastIntrinsicSize_ = false;
  bool editing_ = false;
  mutable QSize lastIntrinsicSize_;
};

// A borderless text cell with a thin grey underline while it is not being edited.
class VQUnderlinedTextFieldCell : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The underline of a frame, drawn unless the field is being edited.
  static void drawUnderline(QPainter* painter, const QRectF& frame, bool enabled, bool editing);
};

}  // namespace views
