#pragma once
// A vertical ruler with line numbers beside a plain-text view. It keeps the character index at
// which every line starts, rebuilds only the stale tail of that list after an edit, and widens
// itself as the number of lines gains digits. Lines end where Python's str.splitlines ends them.
//
// The text view is its own scroll view here: the ruler is a child of it, follows its viewport,
// and announces its thickness; the view keeps a left viewport margin of that width.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include <QPlainTextEdit>

class VQLineNumberView : public QWidget {
  Q_OBJECT
 public:
  static constexpr qsizetype NotFound = -1;

  // initWithScrollView: a ruler for the view; the cache starts stale from 0, with a divider,
  // margins of 5 and labels against the right margin.
  explicit VQLineNumberView(QPlainTextEdit* scrollView);
  ~VQLineNumberView() override;

  QPlainTextEdit* clientView() const { return client_; }
  void setClientView(QPlainTextEdit* view);

  // The first index of a line start, the line after the last line break included.
  const std::vector<qsizetype>& lineIndices();
  void invalidateLineIndicesFromCharacterIndex(qsizetype index);
  bool isStale() const { return invalidCharacterIndex_ != NotFound; }
  // 0-based number of the line that holds the index (the cache as it stands).
  qsizetype lineNumberForCharacterIndex(qsizetype index, const QString& text) const;
  // 1-based number of the line whose rectangle holds y (ruler coordinates), or NotFound.
  qsizetype lineNumberForLocation(double y);
  double requiredThickness() const;
  double ruleThickness() const { return thickness_; }

  // Where the line that starts at `from` ends, its terminator included (\r\n counts as one).
  static qsizetype lineEnd(const QString& text, qsizetype from);
  static bool isLineTerminator(QChar c);
  // All line starts of a text, as the ruler's cache holds them.
  static std::vector<qsizetype> lineStarts(const QString& text);
  // The client's text with one character per position (paragraph breaks as U+2029).
  QString clientText() const;

  bool drawsDivider() const { return drawsDivider_; }
  void setDrawsDivider(bool v) { drawsDivider_ = v; update(); }
  QFont font() const { return hasFont_ ? font_ : defaultFont(); }
  void setFont(const QFont& f);
  QColor textColor() const { return textColor_.isValid() ? textColor_ : defaultTextColor(); }
  void setTextColor(const QColor& c) { textColor_ = c; update(); }
  QColor alternateTextColor() const { return alternateTextColor_.isValid() ? alternateTextColor_ : defaultAlternateTextColor(); }
  void setAlternateTextColor(const QColor& c) { alternateTextColor_ = c; }
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& c) { backgroundColor_ = c; update(); }
  int leftMargin() const { return leftMargin_; }
  void setLeftMargin(int m);
  int rightMargin() const { return rightMargin_; }
  void setRightMargin(int m) { rightMargin_ = m; }
  // 1: labels against the right margin; anything else: at the left margin.
  int alignment() const { return alignment_; }
  void setAlignment(int a) { alignment_ = a; update(); }

  static QFont defaultFont();
  static QColor defaultTextColor();
  static QColor defaultAlternateTextColor();

  // The labels drawn last, with their rectangles (ruler coordinates); for tests.
  struct Label {
    QString text;
    QRectF rect;
  };
  const std::vector<Label>& lastDrawnLabels() const { return lastLabels_; }

 Q_SIGNALS:
  void thicknessChanged(double thickness);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void calculateLines();
  void setRuleThickness(double thickness);
  void followViewport();

  QPointer<QPlainTextEdit> client_;
  QMetaObject::Connection changeConnection_, updateConnection_;
  qsizetype invalidCharacterIndex_ = 0;
  bool drawsDivider_ = true;
  QFont font_;
  bool hasFont_ = false;
  QColor textColor_, alternateTextColor_, backgroundColor_;
  int leftMargin_ = 5, rightMargin_ = 5, alignment_ = 1;
  std::vector<qsizetype> lineIndices_;
  double thickness_ = 0;
  std::vector<Label> lastLabels_;
};
