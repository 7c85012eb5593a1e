/*
 * Implements four text input parts. The validating field asks its delegate when the text differs
 * from the last one validated, colours itself by the answer and paints the error hint as a badge
 * while unfocused. The completing field lets edits start a single-shot timer that ends in a popup
 * of the delegate's candidates, with a recorded caret index deciding what keeps the timer alive.
 * The growing field measures its text while focused and keeps that size afterwards. The cell
 * delegate draws a line under its text.
 */
#include "app/window/views/VQTextFields.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QTextDocument>
#include <algorithm>

namespace views {

TextFieldValidation::~TextFieldValidation() = default;

// ---------------------------------------------------------------------------------------------
// Validating field

VQValidatingTextField::VQValidatingTextField(QWidget* parent) : QLineEdit(parent) {
  background_ = palette().color(QPalette::Base);
  // Every change of the text, typed or set, is validated; no other text-change handling here.
  connect(this, &QLineEdit::textChanged, this, [this] { callDelegateValidation(); });
}

void VQValidatingTextField::setErrorHint(const QString& hint) {
  errorHint_ = hint;
  update();
}

void VQValidatingTextField::setStringValue(const QString& text) {
  setText(text);
  // Setting the text the field already has emits no signal, so this call validates a field that
  // never was; after a real change the signal has done the work and this returns at once.
  callDelegateValidation();
}

void VQValidatingTextField::callDelegateValidation() {
  const QString current = text();
  // validatedOnce_ separates a field never validated from one whose text equals the initial
  // oldText_. A delegate set after a validation is not asked until the text changes.
  if (validatedOnce_ && current == oldText_) return;
  if (secondaryDelegate_) {
    const bool valid = secondaryDelegate_->textFieldHasValidContent(this);
    // The normal colour comes from the application's palette, since the field's own may still hold
    // the red of an earlier failure.
    background_ = valid ? QApplication::palette().color(QPalette::Base) : QColor(Qt::red);
    QPalette p = palette();
    p.setColor(QPalette::Base, background_);
    setPalette(p);
  }
  oldText_ = current;
  validatedOnce_ = true;
  update();
}

void VQValidatingTextField::paintEvent(QPaintEvent* event) {
  // Text changed without notice (a binding wrote it): validate on the next turn of the loop.
  if (!validatedOnce_ || text() != oldText_) QTimer::singleShot(0, this, [this] { callDelegateValidation(); });
  const bool badge = !hasFocus() && !errorHint_.isEmpty();
  QFont hintFont = QApplication::font();
  hintFont.setPointSizeF(11.0);
  const qreal s = badge ? QFontMetricsF(hintFont).horizontalAdvance(errorHint_) : 0;
  // While the badge shows, the text keeps clear of it.
  setTextMargins(0, 0, badge ? int(std::ceil(s + 11)) : 0, 0);
  QLineEdit::paintEvent(event);
  if (!badge) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const bool bezeled = hasFrame();
  const QRectF base = QRectF(rect()).adjusted(2, bezeled ? 3 : 1, -2, bezeled ? -3 : -1);
  // With a hint 40 wide in a framed field of 200 by 22, base is 196 by 16 at (2, 3) and the badge
  // is 50 wide, from x 147 to 197; the hint then starts 5 inside it.
  const QRectF badgeRect(base.width() - (s + 10) + 1, base.y(), s + 10, base.height());
  QPainterPath path;
  path.addRoundedRect(badgeRect, 2.0, 2.0);
  p.fillPath(path, background_);
  p.setFont(hintFont);
  p.setPen(Qt::white);
  p.drawText(badgeRect.translated(5, 1).adjusted(0, 0, -5, -1), Qt::AlignLeft | Qt::AlignVCenter, errorHint_);
}

// ---------------------------------------------------------------------------------------------
// Completing field

VQAutoCompleteTextFieldDelegate::~VQAutoCompleteTextFieldDelegate() = default;
QStringList VQAutoCompleteTextFieldDelegate::textField(VQAutoCompleteTextField*, QLineEdit*, const QStringList& candidates,
                                                       std::pair<int, int>) {
  return candidates;
}
QStringList VQAutoCompleteTextFieldDelegate::textView(QLineEdit*, const QStringList& completions, std::pair<int, int>, int*) {
  return completions;
}

VQAutoCompleteTextField::VQAutoCompleteTextField(QWidget* parent) : QLineEdit(parent) {
  completionTimer_.setSingleShot(true);
  completionTimer_.setInterval(kCompletionDelayMs);
  connect(&completionTimer_, &QTimer::timeout, this, [this] { doCompletion(); });
  // textEdited comes only from the user's edits, not from setText, so text set by code does not
  // start the timer.
  connect(this, &QLineEdit::textEdited, this, [this] { textWasEdited(); });
  connect(this, &QLineEdit::cursorPositionChanged, this, [this](int o, int n) { caretMoved(o, n); });
  connect(this, &QLineEdit::editingFinished, this, [this] { stopCompletionTimer(); });
}

VQAutoCompleteTextField::~VQAutoCompleteTextField() = default;

void VQAutoCompleteTextField::startCompletionTimer() {
  stopCompletionTimer();
  completionTimer_.start();
}

void VQAutoCompleteTextField::stopCompletionTimer() { completionTimer_.stop(); }

void VQAutoCompleteTextField::textWasEdited() {
  // The caret after the edit is where the replacement ends (location + length of the new text).
  const qsizetype e = cursorPosition();
  // From 0, typing two letters gives carets 1 and 2 and restarts the wait each time. Deleting
  // forward at 2 leaves the caret there and stops the timer, while a backspace to 1 starts it
  // again.
  if (e != nextInsertionIndex_) {
    startCompletionTimer();
    // Stored so that the caret move reported for this same edit matches in caretMoved and leaves
    // the timer running.
    nextInsertionIndex_ = e;
  } else {
    stopCompletionTimer();
  }
}

void VQAutoCompleteTextField::caretMoved(int, int newPos) {
  // A caret that stays where typing left it keeps the timer; any other selection stops it.
  if (newPos != nextInsertionIndex_ || hasSelectedText()) stopCompletionTimer();
}

// The candidates method wins when the delegate answers both. It is not given indexOfSelectedItem,
// so the caller's value stays. With neither method the words come back unchanged, which for
// doCompletion means an empty list.
QStringList VQAutoCompleteTextField::completions(const QStringList& words, std::pair<int, int> range, int* indexOfSelectedItem) {
  if (delegate_ && delegate_->respondsToSelector("textField:textView:candidates:forSelectedRange:"))
    return delegate_->textField(this, this, words, range);
  if (delegate_ && delegate_->respondsToSelector("textView:completions:forPartialWordRange:indexOfSelectedItem:"))
    return delegate_->textView(this, words, range, indexOfSelectedItem);
  return words;
}

void VQAutoCompleteTextField::doCompletion() {
  stopCompletionTimer();
  // The whole text of the field is the word to complete; there is no word list of our own.
  int selected = -1;
  const QStringList candidates = completions({}, {0, int(text().size())}, &selected);
  if (!completer_) {
    completionModel_ = new QStringListModel(this);
    completer_ = new QCompleter(completionModel_, this);
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // Attached with setWidget and not through the line edit's setCompleter, so the field does not
    // drive the completer itself and the handler below has to insert the chosen text.
    completer_->setWidget(this);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& chosen) {
      setText(chosen);
      nextInsertionIndex_ = chosen.size();
      stopCompletionTimer();
    });
  }
  // Updated even when there are no candidates, so the model does not keep the previous list.
  completionModel_->setStringList(candidates);
  if (candidates.isEmpty()) return;
  completer_->complete();
  if (selected >= 0 && selected < candidates.size())
    completer_->popup()->setCurrentIndex(completionModel_->index(selected));
  Q_EMIT completionListShown(candidates);
}

void VQAutoCompleteTextField::focusOutEvent(QFocusEvent* event) {
  // The list has the focus while it shows: that does not end the edit.
  if (!(completer_ && completer_->popup() && completer_->popup()->isVisible())) stopCompletionTimer();
  QLineEdit::focusOutEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Growing field

TSTTextGrowth::TSTTextGrowth(QWidget* parent) : QTextEdit(parent) {
  setLineWrapMode(QTextEdit::WidgetWidth);
  connect(this, &QTextEdit::textChanged, this, [this] { textDidChange(); });
}

QSize TSTTextGrowth::intrinsicContentSize() const {
  // Without the focus the last size stays, so the field does not shrink back when editing ends.
  if (!editing_ && hasLastIntrinsicSize_) return lastIntrinsicSize_;
  const QSize base = QTextEdit::sizeHint();
  qreal h = base.height();
  // While editing, the height is that of the laid-out text (without the document's margins).
  if (editing_) h = document()->size().height() - 2 * document()->documentMargin() + 5.0;
  // At least 100 wide and from 22 to 300 high. While editing, a document 60 high with a margin of
  // 4 gives 60 - 8 + 5 = 57, and one 400 high stops at 300.
  const QSize size(std::max(100, base.width()), int(std::ceil(std::max(22.0, std::min(300.0, h)))));
  lastIntrinsicSize_ = size;
  hasLastIntrinsicSize_ = true;
  return size;
}

void TSTTextGrowth::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  editing_ = true;
  // Makes the layout ask for the size again, now taken from the text.
  updateGeometry();
}

void TSTTextGrowth::focusOutEvent(QFocusEvent* event) {
  QTextEdit::focusOutEvent(event);
  editing_ = false;
}

void TSTTextGrowth::textDidChange() {
  // Dropping the cached size lets a field emptied while unfocused return to its base height
  // instead of keeping that of the old text.
  if (toPlainText().isEmpty()) hasLastIntrinsicSize_ = false;
  updateGeometry();
}

// ---------------------------------------------------------------------------------------------
// Underlined cell

void VQUnderlinedTextFieldCell::drawUnderline(QPainter* painter, const QRectF& frame, bool enabled, bool editing) {
  if (editing) return;
  painter->save();
  // Enabled gives 0.5 * 255 = 127.5, rounded to grey 128; disabled gives the lighter 204.
  const int level = int(std::lround((enabled ? 0.5 : 0.8) * 255));
  QPen pen(QColor(level, level, level));
  pen.setWidthF(0.5);
  painter->setPen(pen);
  const qreal y = frame.y() + frame.height() - 2.25;
  painter->drawLine(QPointF(frame.x(), y), QPointF(frame.x() + frame.width(), y));
  painter->restore();
}

void VQUnderlinedTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Drawn before the base paint, so the cell's own content comes on top of the line.
  drawUnderline(painter, option.rect, option.state & QStyle::State_Enabled, option.state & QStyle::State_Editing);
  QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace views
