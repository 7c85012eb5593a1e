/*
 * Paints line numbers from a cached list of line starts. An edit only lowers a stale point and
 * asks for a repaint; the next paintEvent or lineNumberForLocation goes through lineIndices(),
 * where calculateLines rescans the text from just before that point. The rescan can change the
 * ruler's width, which updates its geometry and emits thicknessChanged.
 * lineNumberForCharacterIndex and requiredThickness read the cache without refreshing it, so they
 * answer for the last rescan.
 */
#include "kit/VQLineNumberView.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

VQLineNumberView::VQLineNumberView(QPlainTextEdit* scrollView) : QWidget(scrollView) {
  setClientView(scrollView);
  // The cache is still empty here, so this is the width for two digits. Nothing can be connected
  // to the signal yet; the first width has to be read from ruleThickness().
  setRuleThickness(requiredThickness());
}

VQLineNumberView::~VQLineNumberView() = default;

void VQLineNumberView::setClientView(QPlainTextEdit* view) {
  if (client_ == view) return;
  if (client_) {
    disconnect(changeConnection_);
    disconnect(updateConnection_);
    client_->removeEventFilter(this);
  }
  client_ = view;
  if (!client_) return;
  // An edit marks the cache stale from its first character.
  changeConnection_ = connect(client_->document(), &QTextDocument::contentsChange, this,
                              [this](int position, int, int) {
                                invalidateLineIndicesFromCharacterIndex(position);
                                update();
                              });
  updateConnection_ = connect(client_, &QPlainTextEdit::updateRequest, this, [this] { update(); });
  client_->installEventFilter(this);
  // The cache may still hold the previous client's line starts; a stale point of 0 makes the next
  // rescan overwrite them from the first.
  invalidateLineIndicesFromCharacterIndex(0);
  followViewport();
}

bool VQLineNumberView::isLineTerminator(QChar c) {
  switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    // 0x2029 must be among these, because clientText ends its paragraphs with it.
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

qsizetype VQLineNumberView::lineEnd(const QString& text, qsizetype from) {
  const qsizetype n = text.size();
  qsizetype i = std::max<qsizetype>(from, 0);
  while (i < n && !isLineTerminator(text[i])) ++i;
  if (i >= n) return n;
  // With "ab", CR, LF, "cd" and from = 0, the scan stops at 2 and the result is 4, so the line
  // feed does not start a line of its own.
  if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') return i + 2;
  return i + 1;
}

std::vector<qsizetype> VQLineNumberView::lineStarts(const QString& text) {
  std::vector<qsizetype> starts;
  qsizetype c = 0;
  // The body runs once even for an empty text, which therefore has one line, at 0. For "a", LF,
  // "b", LF the loop gives 0 and 2 and ends with c = 4; the check below adds 4 for the empty last
  // line.
  do {
    starts.push_back(c);
    c = lineEnd(text, c);
  } while (c < text.size());
  if (!text.isEmpty() && isLineTerminator(text.back())) starts.push_back(text.size());
  return starts;
}

QString VQLineNumberView::clientText() const {
  return client_ ? client_->document()->toRawText() : QString();
}

void VQLineNumberView::invalidateLineIndicesFromCharacterIndex(qsizetype index) {
  // Until a rescan clears it, the stale point only moves down: edits at 40, 12 and 50 leave it at
  // 12. A negative index is stored as 0, since -1 is NotFound and would mean up to date.
  if (invalidCharacterIndex_ == NotFound || index < invalidCharacterIndex_) invalidCharacterIndex_ = std::max<qsizetype>(index, 0);
}

const std::vector<qsizetype>& VQLineNumberView::lineIndices() {
  if (isStale()) calculateLines();
  return lineIndices_;
}

qsizetype VQLineNumberView::lineNumberForCharacterIndex(qsizetype index, const QString&) const {
  const qsizetype count = qsizetype(lineIndices_.size());
  if (count < 2) return 0;
  qsizetype lo = 0, hi = count;
  // Binary search: line lo starts at or before the index, and line hi, if there is one, starts
  // after it. With starts 0, 2, 4 and index 3, lo moves to 1, hi drops to 2, and the result is 1.
  while (hi - lo > 1) {
    const qsizetype mid = (lo + hi) / 2;
    const qsizetype start = lineIndices_[std::size_t(mid)];
    if (start == index) return mid;
    if (start > index) hi = mid;
    else lo = mid;
  }
  return lo;
}

void VQLineNumberView::calculateLines() {
  if (!client_) return;
  const QString text = clientText();
  const qsizetype length = text.size();
  // Reuse the cache up to the line before the stale point: a start right at the stale point may
  // have stopped being one (a line feed typed after a carriage return joins them).
  qsizetype i = lineNumberForCharacterIndex(std::max<qsizetype>(invalidCharacterIndex_ - 1, 0), text);
  qsizetype c = lineIndices_.empty() ? 0 : lineIndices_[std::size_t(i)];
  if (lineIndices_.empty()) i = 0;
  // A cached start beyond the end of the text is no use as a starting point, so the whole text is
  // scanned.
  if (c > length) c = 0, i = 0;
  do {
    if (std::size_t(i) < lineIndices_.size()) lineIndices_[std::size_t(i)] = c;
    else lineIndices_.push_back(c);
    c = lineEnd(text, c);
    ++i;
  } while (c < length);
  // i is now the number of lines written; entries left from a longer text are cut off.
  lineIndices_.resize(std::size_t(i));
  // Cleared before the width is announced below, so that a listener calling lineIndices() gets the
  // new list and does not start another rescan.
  invalidCharacterIndex_ = NotFound;
  // The empty line after a final line break has its own number.
  if (length > 0 && isLineTerminator(text.back())) lineIndices_.push_back(c);
  if (std::abs(thickness_ - requiredThickness()) > 1) setRuleThickness(requiredThickness());
}

double VQLineNumberView::requiredThickness() const {
  const std::size_t n = lineIndices_.size();
  // 99 lines need 2 digits and 100 need 3. The lower bound of 2 keeps the width steady while a
  // short text grows past 9 lines.
  int digits = n == 0 ? 2 : int(std::floor(std::log10(double(n)))) + 1;
  digits = std::clamp(digits, 2, 7);
  const double w = QFontMetricsF(font()).horizontalAdvance(QString(digits, QLatin1Char('8')));
  return std::ceil(std::max(22.0, leftMargin_ + w + rightMargin_));
}

void VQLineNumberView::setLeftMargin(int m) {
  leftMargin_ = m;
  if (std::abs(thickness_ - requiredThickness()) > 1) setRuleThickness(requiredThickness());
}

void VQLineNumberView::setFont(const QFont& f) {
  font_ = f;
  hasFont_ = true;
  update();
}

void VQLineNumberView::setRuleThickness(double thickness) {
  thickness_ = thickness;
  // The geometry is set before the signal, so listeners find the ruler at its new width.
  followViewport();
  Q_EMIT thicknessChanged(thickness);
}

void VQLineNumberView::followViewport() {
  if (!client_) return;
  const QRect r = client_->contentsRect();
  setGeometry(QRect(r.left(), r.top(), int(std::ceil(thickness_)), r.height()));
}

bool VQLineNumberView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize) followViewport();
  return QWidget::eventFilter(watched, event);
}

QFont VQLineNumberView::defaultFont() {
  QFont f = QApplication::font();
  // A 13 point application font gives 10.4; an 8 point one would give 6.4 and is raised to 7.
  f.setPointSizeF(std::max(7.0, f.pointSizeF() * 0.8));
  return f;
}

QColor VQLineNumberView::defaultTextColor() { return QApplication::palette().color(QPalette::PlaceholderText); }
QColor VQLineNumberView::defaultAlternateTextColor() { return QApplication::palette().color(QPalette::Text); }

qsizetype VQLineNumberView::lineNumberForLocation(double y) {
  if (!client_) return NotFound;
  const auto& lines = lineIndices();
  if (lines.empty()) return NotFound;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    QTextCursor cursor(client_->document());
    // characterCount() includes the final paragraph separator, so the last valid cursor position
    // is one less: 0 in an empty document.
    cursor.setPosition(int(std::min<qsizetype>(lines[k], client_->document()->characterCount() - 1)));
    const QRect r = client_->cursorRect(cursor);
    if (r.top() <= y && y < r.top() + r.height()) return qsizetype(k) + 1;
  }
  return NotFound;
}

void VQLineNumberView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF bounds = rect();
  if (backgroundColor_.isValid()) {
    p.fillRect(bounds, backgroundColor_);
    if (drawsDivider_) {
      p.setPen(QPen(palette().color(QPalette::Mid), 0.5));
      p.drawLine(QPointF(bounds.right() + 1 - 0.25, bounds.top()), QPointF(bounds.right() + 1 - 0.25, bounds.bottom() + 1));
    }
  }
  // Emptied before the client check, so a ruler without a client reports no labels.
  lastLabels_.clear();
  if (!client_) return;
  const auto& lines = lineIndices();
  QPlainTextEdit* view = client_;
  QWidget* viewport = view->viewport();
  const int s = view->cursorForPosition(QPoint(0, 0)).position();
  const int e = view->cursorForPosition(QPoint(viewport->width(), viewport->height())).position();
  const qsizetype n = std::max(0, e - s);
  const int lastPosition = view->document()->characterCount() - 1;
  p.setFont(font());
  p.setPen(textColor());
  const QFontMetricsF metrics(font());
  // The viewport and the ruler are both children of the text view.
  const QPoint offset = viewport->geometry().topLeft() - geometry().topLeft();
  for (qsizetype k = lineNumberForCharacterIndex(s, QString()); k < qsizetype(lines.size()); ++k) {
    const qsizetype f = lines[std::size_t(k)];
    // s + n is the last visible position. Starts are ascending, so the first one more than 1 past
    // it ends the loop.
    if (f > s + n + 1) break;
    // The search returns the line holding s, which may have begun earlier, as when a wrapped
    // paragraph is scrolled partly out at the top; it gets no label.
    if (f < s) continue;
    QTextCursor cursor(view->document());
    cursor.setPosition(int(std::min<qsizetype>(f, lastPosition)));
    const QRect lineRect = view->cursorRect(cursor);
    if (!lineRect.isValid()) continue;
    const QString label = QString::number(k + 1);
    const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
    const double x = alignment_ == 1 ? bounds.width() - size.width() - rightMargin_ : leftMargin_;
    // Aligns the bottoms: with no offset, a line at 40 of height 20 and a label of height 14 give
    // y = 46, and both end at 60.
    const double y = lineRect.top() + offset.y() + lineRect.height() - size.height();
    const QRectF labelRect(QPointF(x, y), size);
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignTop, label);
    lastLabels_.push_back({label, labelRect});
  }
}
