/*
 * Paints small pieces of window chrome and finds word ranges in text. Pointer events set a hover
 * flag and repaint the button group's children. The background strip keeps one dark flag, which
 * setupBlack() refreshes and fillColor() reads when drawing. The title label measures and paints
 * with the same font and geometry functions. A double click passes through two static range
 * functions, first the whole word, then the part between dots.
 */
#include "app/window/VQChromeViews.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QTextCursor>

#include "kit/VQAppearance.h"
#include "kit/VQSplitView.h"
#include "platform/Appearance.h"
#include "platform/UserDefaults.h"

void VQWindowButtomGroupView::mouseEntered(const platform::Event&) {
  mouseInside_ = true;
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void VQWindowButtomGroupView::mouseExited(const platform::Event&) {
  mouseInside_ = false;
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

VQColorBackgroundView::~VQColorBackgroundView() { QObject::disconnect(defaultsObservation_); }

// Drops the earlier observation first, so repeated calls leave at most one. The state is computed
// even for a null view, but then changes of the default are not followed.
void VQColorBackgroundView::setReferenceView(QWidget* view, std::function<bool()> black) {
  QObject::disconnect(defaultsObservation_);
  referenceView_ = view;
  black_ = std::move(black);
  setupBlack();
  if (view)
    defaultsObservation_ = platform::UserDefaults::standard().observe(QStringLiteral("VQColorBackground"), this, [this](const QString&) {
      setupBlack();
      update();
    });
}

// A folded preview wins over everything else. Otherwise black_ decides when set, and the stored
// default when not. The palette changes along with the flag so that child widgets inherit the same
// look.
void VQColorBackgroundView::setupBlack() {
  if (previewSplitView_ && previewSplitView_->collapsibleSubviewCollapsed()) {
    // Folded preview: the window's look.
    setPalette(QPalette());
    isDarkMode_ = platform::isDarkMode(this);
    return;
  }
  isDarkMode_ = black_ ? black_() : platform::UserDefaults::standard().boolForKey(QStringLiteral("VQPreview_Black"));
  setPalette(isDarkMode_ ? platform::darkPalette() : platform::lightPalette());
}

QColor VQColorBackgroundView::fillColor() const {
  if (isDarkMode_) return QColor::fromRgbF(0.08f, 0.08f, 0.08f);
  return VQAppearance::colorBackground(false);
}

void VQColorBackgroundView::drawRect(platform::GraphicsContext& context, const QRectF&) {
  if (QPainter* p = context.painter()) p->fillRect(QRectF(0, 0, width(), 26), fillColor());
}

void VQTitlebarAccessoryView::setTitle(const QString& title) {
  title_ = title;
  setNeedsDisplay();
}

void VQTitlebarAccessoryView::setDrawsBackground(bool d) {
  drawsBackground_ = d;
  setNeedsDisplay();
}

QFont VQTitlebarAccessoryView::titleFont() {
  QFont f = QGuiApplication::font();
  f.setPointSizeF(12);
  return f;
}

// In a view 100 wide the badge runs from x 0.5 to 96, and from 4 to 19 points below the top.
QRectF VQTitlebarAccessoryView::badgeRect() const {
  const QRectF b = bounds();
  return QRectF(0.5, b.y() + 19 - 15, b.width() - 4.5, 15);
}

QPointF VQTitlebarAccessoryView::titleOrigin() const {
  const QRectF b = bounds();
  // The badge takes 4.5 points off the width: a title 40 wide in a view 100 wide starts at 27.75
  // with it and at 30 without.
  const double available = drawsBackground_ ? b.width() - 4.5 : b.width();
  const double w = QFontMetricsF(titleFont()).horizontalAdvance(title_);
  // The origin of the title's box, whose bottom lies 19 points below the top.
  return QPointF(b.x() + (available - w) / 2, b.y() + 19);
}

void VQTitlebarAccessoryView::drawRect(platform::GraphicsContext& context, const QRectF&) {
  QPainter* p = context.painter();
  if (!p || title_.isEmpty()) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QColor text = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
  if (drawsBackground_) {
    const QRectF r = badgeRect();
    QLinearGradient g(r.bottomLeft(), r.topLeft());
    g.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.25f));
    g.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.3f));
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p->setPen(QPen(Qt::white, 0.5));
    p->drawPath(path);
    p->fillPath(path, g);
    text = Qt::white;
  }
  const QFont f = titleFont();
  const QFontMetricsF fm(f);
  p->setFont(f);
  p->setPen(text);
  const QPointF origin = titleOrigin();
  // The box of the title ends at the origin's y; text is placed by its baseline.
  p->drawText(QPointF(origin.x(), origin.y() - fm.descent()), title_);
  p->restore();
}

QString versionLabelTitle(const QString& shortVersion, const QString& build) {
  return QStringLiteral("%1-%2").arg(shortVersion, build);
}

VQAutoCompleteTextView::VQAutoCompleteTextView(QWidget* parent) : QPlainTextEdit(parent) {}

// The location is a gap between characters, clamped to the text. In "A.alt B" both 3 and 5 give
// {0, 5}, since a word ending at the location counts; with no word character on either side the
// length is 0.
std::pair<qsizetype, qsizetype> VQAutoCompleteTextView::usualWordRange(const QString& text, qsizetype location) {
  auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-'); };
  qsizetype start = std::clamp<qsizetype>(location, 0, text.size()), end = start;
  while (start > 0 && word(text.at(start - 1))) --start;
  while (end < text.size() && word(text.at(end))) ++end;
  return {start, end - start};
}

// In "one.two.three" with p 5 and range {0, 13}, the dot at 3 moves the start to 4 and cuts the
// length to 9, then the dot at 7 cuts it to 3, leaving "two".
std::pair<qsizetype, qsizetype> VQAutoCompleteTextView::wordRangeAtDots(const QString& text, qsizetype p,
                                                                        std::pair<qsizetype, qsizetype> range) {
  auto [L, N] = range;
  // A click on a dot keeps the whole word.
  if (p >= 0 && p < text.size() && text.at(p) == QLatin1Char('.')) return range;
  // Starts just after the last dot before the click...
  for (qsizetype i = p - 1; i >= L; --i)
    if (text.at(i) == QLatin1Char('.')) {
      // Needs the old L, so it runs before L moves.
      N -= i + 1 - L;
      L = i + 1;
      break;
    }
  // ...and ends just before the first dot after it.
  for (qsizetype i = std::max(p, L); i < L + N; ++i)
    if (text.at(i) == QLatin1Char('.')) {
      N = i - L;
      break;
    }
  return {L, N};
}

// The base class is not called, so its own word selection does not replace this one.
void VQAutoCompleteTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QTextCursor at = cursorForPosition(event->position().toPoint());
  const QString text = toPlainText();
  const qsizetype p = at.position();
  const auto [loc, len] = wordRangeAtDots(text, p, usualWordRange(text, p));
  QTextCursor c(document());
  c.setPosition(int(loc));
  c.setPosition(int(loc + len), QTextCursor::KeepAnchor);
  setTextCursor(c);
}
