/*
 * Gives a plain text editor its code editing behaviour: word steps that stop at dots, indented new
 * lines, commands on whole lines, coloured copies, completion and bracket matching. keyPressEvent
 * sorts the keys, and what it does not claim goes to the base class. The line commands get their
 * extent from paragraphBlock and change the text through editLines. Indexes into the raw text
 * serve as cursor positions throughout, since a line break is one character in both. Copied
 * colours are read from the block layouts, and completion words come from the attached
 * VQCodeDocument.
 */
#include "app/code/VQCodeTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTimer>

#include "app/code/VQCodeDocument.h"
#include "kit/VQLineNumberView.h"
#include "platform/BraceMatcher.h"

namespace VQCodeTextStorage {

namespace {
// Dots count as word characters here, so a dotted name is scanned as one run and then cut by
// nextWordFromIndex. Marks keep a combining accent with its letter.
bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.' || c.isMark(); }
}  // namespace

// Returns a start and a length. In "font.glyphs" a click at 6 gives 5 and 6, the word "glyphs", a
// click at 2 gives 0 and 4, and a click on the dot gives the dot alone.
std::pair<qsizetype, qsizetype> doubleClickAtIndex(const QString& text, qsizetype index) {
  // An index outside the text gives length 0, which the caller takes as nothing to select.
  if (index < 0 || index >= text.size()) return {std::clamp<qsizetype>(index, 0, text.size()), 0};
  if (text[index] == u'.') return {index, 1};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(int(index));
  qsizetype start = finder.isAtBoundary() ? index : finder.toPreviousBoundary();
  // Looking back may have moved the finder, so it is put on the click again before looking ahead.
  finder.setPosition(int(index));
  qsizetype end = finder.toNextBoundary();
  if (start < 0) start = 0;
  // The range covers at least the clicked character, even if the finder reports no boundary after
  // it.
  if (end < 0 || end <= index) end = std::min(index + 1, text.size());
  // The word ends at the dots either side of the click.
  for (qsizetype i = index - 1; i >= start; --i)
    if (text[i] == u'.') {
      start = i + 1;
      break;
    }
  for (qsizetype i = index + 1; i < end; ++i)
    if (text[i] == u'.') {
      end = i;
      break;
    }
  return {start, end - start};
}

// Skips what is not a word, crosses the word, then goes back to the dot nearest the start if one
// was passed. In "font.glyphs" the forward stops from 0 are 4 and 11, and the backward stops from
// 11 are 5 and 0.
qsizetype nextWordFromIndex(const QString& text, qsizetype index, bool forward) {
  const qsizetype n = text.size();
  index = std::clamp<qsizetype>(index, 0, n);
  qsizetype i = index;
  if (forward) {
    while (i < n && !isWordCharacter(text[i])) ++i;
    while (i < n && isWordCharacter(text[i])) ++i;
    // The search starts one past the caret. A caret right in front of a dot would otherwise find
    // that dot and stay where it is.
    if (i - index >= 2)
      for (qsizetype k = index + 1; k < i; ++k)
        if (text[k] == u'.') return k;
    return i;
  }
  while (i > 0 && !isWordCharacter(text[i - 1])) --i;
  while (i > 0 && isWordCharacter(text[i - 1])) --i;
  // Starting two back steps over a dot directly left of the caret, which would otherwise return
  // the caret's own position.
  if (index - i >= 2)
    for (qsizetype k = index - 2; k >= i; --k)
      if (text[k] == u'.') return k + 1;
  return i;
}

}  // namespace VQCodeTextStorage

VQCodeTextView::VQCodeTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

VQCodeTextView::~VQCodeTextView() = default;

void VQCodeTextView::setTextContainerInset(int horizontal, int vertical) {
  insetH_ = horizontal;
  insetV_ = vertical;
  // A text document has one margin for all sides, so the larger inset is used: 5 and 8 give 8.
  document()->setDocumentMargin(std::max(horizontal, vertical));
}

void VQCodeTextView::setupLineNumberview() {
  // The ruler is made and connected once. Later calls only show it again, so thicknessChanged is
  // not connected twice.
  if (!ruler_) {
    ruler_ = new VQLineNumberView(this);
    connect(ruler_, &VQLineNumberView::thicknessChanged, this, [this](double t) { placeRuler(t); });
    ruler_->setBackgroundColor(palette().color(QPalette::Window));
  }
  // Shown before it is placed, since placeRuler does nothing while the ruler is hidden.
  ruler_->show();
  placeRuler(ruler_->ruleThickness());
}

void VQCodeTextView::placeRuler(double thickness) {
  // isHidden tells whether the ruler itself was hidden, so the margin can be set before the window
  // is on screen. A thickness change while line numbers are off leaves the margin at 0.
  if (!ruler_ || ruler_->isHidden()) return;
  setViewportMargins(int(std::ceil(thickness)), 0, 0, 0);
}

void VQCodeTextView::disableLineNumbers() {
  if (ruler_) ruler_->hide();
  setViewportMargins(0, 0, 0, 0);
}

// Returns the start of the first selected paragraph and the end of the last one, without its
// separator. A selection that ends at the start of a line leaves that line out: with "ab" above
// "cd", selecting 0 to 3 gives 0 and 2.
std::pair<int, int> VQCodeTextView::paragraphBlock() const {
  const QTextCursor c = textCursor();
  const int start = c.selectionStart(), end = c.selectionEnd();
  const QTextBlock first = document()->findBlock(start);
  const QTextBlock last = document()->findBlock(end > start ? end - 1 : start);
  return {first.position(), last.position() + last.length() - 1};
}

void VQCodeTextView::insertNewline() {
  QTextCursor c = textCursor();
  // The line break and the indent form one edit block, so a single undo removes both.
  c.beginEditBlock();
  c.insertBlock();
  // The paragraph the caret has just left gives the indent; a colon at its end adds a tab.
  const QString previous = c.block().previous().text();
  qsizetype n = 0;
  while (n < previous.size() && (previous[n] == u' ' || previous[n] == u'\t')) ++n;
  QString indent = previous.left(n);
  // Trimmed first, so spaces after the colon do not matter. A line of four spaces and "if a:"
  // gives four spaces and a tab.
  if (previous.trimmed().endsWith(QLatin1Char(':'))) indent += QLatin1Char('\t');
  if (!indent.isEmpty()) c.insertText(indent);
  c.endEditBlock();
  setTextCursor(c);
  ensureCursorVisible();
}

void VQCodeTextView::deleteWordForward() {
  QTextCursor c = textCursor();
  if (c.hasSelection() || c.atEnd()) {
    c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    return;
  }
  const QTextBlock block = c.block();
  // Only the rest of this line is looked at, so the run of spaces ends with the line at the
  // latest.
  const QString rest = block.text().mid(c.position() - block.position());
  qsizetype spaces = 0;
  while (spaces < rest.size() && rest[spaces] == u' ') ++spaces;
  // Spaces are deleted on their own: with the caret after the "a" of "a   b", the three spaces go
  // and the "b" stays.
  if (spaces > 0) {
    c.setPosition(c.position() + int(spaces), QTextCursor::KeepAnchor);
  } else {
    // To the end of the word the caret is in, or of the next one.
    c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    // EndOfWord does not move a caret that is in no word, for example at the end of a line.
    // NextWord then supplies something to delete.
    if (!c.hasSelection()) c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

namespace {
// Edits every line of a block of paragraphs in one undo step and keeps the selection on the same
// text: the selection's start stays in front of text put at its line's start.
template <typename Edit>
void editLines(QPlainTextEdit* view, int first, int end, Edit edit) {
  QTextDocument* document = view->document();
  const QTextCursor old = view->textCursor();
  // Qt moves these cursors along as the text changes, so they carry the selection through the
  // edits, where plain numbers would go stale.
  QTextCursor selStart(document), selEnd(document);
  selStart.setPosition(old.selectionStart());
  // With "abcd" selected from 0 to 4, putting "# " in front leaves the start at 0 and moves the
  // end to 6, so the new text is selected too.
  selStart.setKeepPositionOnInsert(true);
  selEnd.setPosition(old.selectionEnd());
  if (old.selectionStart() == old.selectionEnd()) selEnd.setKeepPositionOnInsert(false);
  QTextCursor c(document);
  c.beginEditBlock();
  // Looked up before the first edit, because end is a position in the old text. The block handle
  // stays good while the lines change length.
  const QTextBlock last = document->findBlock(std::max(first, end));
  for (QTextBlock b = document->findBlock(first); b.isValid(); b = b.next()) {
    edit(c, b);
    if (b == last) break;
  }
  c.endEditBlock();
  QTextCursor out(document);
  out.setPosition(selStart.position());
  out.setPosition(selEnd.position(), QTextCursor::KeepAnchor);
  view->setTextCursor(out);
}
}  // namespace

// The first character of the first paragraph decides for all lines. If it is "#", lines that start
// with one lose it and the others stay as they are. If not, each line gets "# ", even one that is
// already commented. An indented "#" does not count.
void VQCodeTextView::commentSelection() {
  const auto [first, end] = paragraphBlock();
  const bool uncomment = document()->characterAt(first) == u'#';
  editLines(this, first, end, [uncomment](QTextCursor& c, const QTextBlock& b) {
    c.setPosition(b.position());
    if (!uncomment) {
      c.insertText(QStringLiteral("# "));
      return;
    }
    const QString text = b.text();
    if (!text.startsWith(QLatin1Char('#'))) return;
    // Takes two characters from "# x" but only one from "#x".
    c.setPosition(b.position() + (text.startsWith(QStringLiteral("# ")) ? 2 : 1), QTextCursor::KeepAnchor);
    c.removeSelectedText();
  });
}

void VQCodeTextView::shiftSelectedLinesRight() {
  const auto [first, end] = paragraphBlock();
  editLines(this, first, end, [](QTextCursor& c, const QTextBlock& b) {
    c.setPosition(b.position());
    c.insertText(QStringLiteral("\t"));
  });
}

// Takes one tab or, failing that, up to four leading spaces from each line. A line with two spaces
// loses both, and one without indent is left alone.
void VQCodeTextView::shiftSelectedLinesLeft() {
  const auto [first, end] = paragraphBlock();
  editLines(this, first, end, [](QTextCursor& c, const QTextBlock& b) {
    const QString text = b.text();
    int remove = 0;
    if (text.startsWith(QLatin1Char('\t'))) remove = 1;
    else
      while (remove < 4 && remove < text.size() && text[remove] == u' ') ++remove;
    if (remove == 0) return;
    c.setPosition(b.position());
    c.setPosition(b.position() + remove, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  });
}

void VQCodeTextView::copy() {
  if (!textCursor().hasSelection()) return;
  // The clipboard takes ownership of the mime data. Without a selection it keeps what it had.
  QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

QMimeData* VQCodeTextView::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  const QTextCursor c = textCursor();
  QString plain = c.selectedText();
  // selectedText marks line breaks with the Unicode paragraph separator, which other programs may
  // not show as a new line.
  plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  data->setText(plain);
  // The same text with the colours it is drawn in.
  QString html = QStringLiteral("<pre style=\"font-family:monospace\">");
  const int start = c.selectionStart(), end = c.selectionEnd();
  for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
    // The part of the selection inside this block, without its separator. The line break is added
    // further down, and only when the selection goes on past the block.
    const int from = std::max(start, b.position()), to = std::min(end, b.position() + b.length() - 1);
    int at = from;
    auto formats = b.layout() ? b.layout()->formats() : QList<QTextLayout::FormatRange>{};
    while (at < to) {
      // next becomes the nearest place where a format begins or ends, so the piece has one colour
      // throughout. With a number coloured at 4 in "a = 1", the pieces are 0 to 4 and 4 to 5.
      // Since next is always beyond at, the loop ends.
      int next = to;
      QColor colour;
      for (const auto& r : formats) {
        const int rs = b.position() + r.start, re = rs + r.length;
        if (rs <= at && at < re) {
          next = std::min(next, re);
          if (r.format.hasProperty(QTextFormat::ForegroundBrush)) colour = r.format.foreground().color();
        } else if (rs > at) {
          next = std::min(next, rs);
        }
      }
      const QString piece = b.text().mid(at - b.position(), next - at).toHtmlEscaped();
      // Both values go into one arg call, which fills them in a single pass. Chained calls could
      // replace a "%1" that is part of the copied code.
      if (colour.isValid()) html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour.name(), piece);
      else html += piece;
      at = next;
    }
    if (b.position() + b.length() - 1 < end) html += QLatin1Char('\n');
  }
  html += QStringLiteral("</pre>");
  data->setHtml(html);
  return data;
}

void VQCodeTextView::complete() {
  if (!codeDocument_) return;
  QTextCursor c = textCursor();
  const QString text = document()->toRawText();
  // Goes back over letters, digits, underscores and dots, so "x = font.gl" yields "font.gl" as the
  // partial word.
  int start = c.position();
  while (start > 0 && (text[start - 1].isLetterOrNumber() || text[start - 1] == u'_' || text[start - 1] == u'.')) --start;
  const QString partial = text.mid(start, c.position() - start);
  const QStringList answers = codeDocument_->completions(partial);
  // Replaces from the start of the partial word, not just the part after the dot, because the
  // keyword answers repeat what stood before it.
  auto put = [this, start](const QString& word) {
    QTextCursor edit = textCursor();
    edit.setPosition(start, QTextCursor::KeepAnchor);
    edit.insertText(word);
    setTextCursor(edit);
  };
  if (answers.size() == 1) return put(answers.first());
  if (answers.isEmpty()) return;
  QMenu menu(this);
  for (const QString& word : answers.mid(0, 40)) {
    QAction* a = menu.addAction(word);
    connect(a, &QAction::triggered, this, [put, word] { put(word); });
  }
  // exec returns only when the menu has closed, so the menu can live on the stack and the position
  // in start still fits the text when a word is chosen.
  menu.exec(viewport()->mapToGlobal(cursorRect().bottomLeft()));
}

void VQCodeTextView::flashBrace(int index) {
  lastFlash_ = index;
  QTextEdit::ExtraSelection flash;
  flash.cursor = QTextCursor(document());
  flash.cursor.setPosition(index);
  flash.cursor.setPosition(index + 1, QTextCursor::KeepAnchor);
  flash.format.setBackground(QColor(255, 230, 0));
  // This call replaces the view's whole list of extra selections, and the timer empties it after
  // half a second. A lasting highlight cannot be kept in the same list.
  setExtraSelections({flash});
  QPointer<VQCodeTextView> self(this);
  QTimer::singleShot(500, this, [self] {
    if (self) self->setExtraSelections({});
  });
}

void VQCodeTextView::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is masked out, so Enter on the keypad counts as a plain Enter below.
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    insertNewline();
    return;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::ControlModifier)) {
    // Running belongs to the window.
    event->ignore();
    return;
  }
  // Control has to be the only modifier here. With Shift added, these keys go on to the tests
  // below.
  if (mods == Qt::ControlModifier) {
    switch (key) {
      case Qt::Key_Delete: deleteWordForward(); return;
      case Qt::Key_Slash: commentSelection(); return;
      case Qt::Key_BracketRight: shiftSelectedLinesRight(); return;
      case Qt::Key_BracketLeft: shiftSelectedLinesLeft(); return;
      case Qt::Key_Space: complete(); return;
      default: break;
    }
  }
  if ((key == Qt::Key_Left || key == Qt::Key_Right) && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
    QTextCursor c = textCursor();
    const qsizetype to = VQCodeTextStorage::nextWordFromIndex(document()->toRawText(), c.position(), key == Qt::Key_Right);
    // With Shift the anchor stays, so the step extends the selection.
    c.setPosition(int(to), (mods & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
    return;
  }
  const int before = textCursor().position();
  const bool hadSelection = textCursor().hasSelection();
  QPlainTextEdit::keyPressEvent(event);
  // A bracket just typed flashes its partner.
  const int after = textCursor().position();
  // The caret moving on by exactly one means a single character was typed. The right arrow moves
  // it by one as well but brings no text. After a replaced selection the two positions say
  // nothing, so that case is left out.
  if (!hadSelection && after == before + 1 && !event->text().isEmpty()) {
    const QString text = document()->toRawText();
    if (platform::isMatchableBrace(text.at(after - 1)))
      if (const auto match = platform::matchingBrace(text, after - 1)) flashBrace(int(*match));
  }
}

void VQCodeTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class selects its own idea of a word first, and the selection is then replaced below.
  QPlainTextEdit::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QString text = document()->toRawText();
  const int index = cursorForPosition(event->position().toPoint()).position();
  // A click behind the last character takes the one before it. In an empty text this gives -1,
  // which fails the bracket test and gets length 0 from doubleClickAtIndex.
  const int at = index < text.size() ? index : index - 1;
  QTextCursor c = textCursor();
  // A bracket selects up to its partner.
  if (at >= 0 && at < text.size() && platform::isMatchableBrace(text[at])) {
    if (const auto match = platform::matchingBrace(text, at)) {
      // Both brackets are included, whichever was clicked: in "f(ab)" a click on either selects 1
      // to 5, which is "(ab)".
      c.setPosition(int(std::min<qsizetype>(at, *match)));
      c.setPosition(int(std::max<qsizetype>(at, *match)) + 1, QTextCursor::KeepAnchor);
      setTextCursor(c);
      ensureCursorVisible();
      return;
    }
  }
  // A bracket without a partner ends up here too and is selected by the word rule.
  const auto [start, length] = VQCodeTextStorage::doubleClickAtIndex(text, at);
  if (length <= 0) return;
  c.setPosition(int(start));
  c.setPosition(int(start + length), QTextCursor::KeepAnchor);
  setTextCursor(c);
}
