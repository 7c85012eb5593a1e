#pragma once
// The text view that shows Markdown: plain-text editing with live styling from a stylesheet that
// follows the light or dark appearance. The highlighter's rules scan each line once, left to
// right (no backtracking patterns on the user's text), and links open only for http, https and
// mailto addresses.
#include <QHash>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QUrl>
#include <functional>

namespace views {

class VQMarkdownHighlighter : public QSyntaxHighlighter {
 public:
  // The kinds of spans the rules find; stylesheet entries are named after them.
  enum Element { Heading, Emphasis, Strong, Code, CodeBlock, Link, Quote, ListMarker, ElementCount };

  struct LinkSpan {
    int start = 0, length = 0;
    QString url;
  };

  explicit VQMarkdownHighlighter(QTextDocument* document);

  // Applies a stylesheet's text: one entry per line, "element: property; property", where a
  // property is "color #rrggbb", "background #rrggbb", "bold", "italic", "underline" or
  // "size <factor>"; "#" starts a comment. Faulty lines are reported, the rest applies.
  void applyStylesheet(const QString& text);
  void setErrorHandler(std::function<void(const QStringList&)> handler) { errorHandler_ = std::move(handler); }
  void setDefaultFont(const QFont& font) { defaultFont_ = font; }
  const QTextCharFormat& format(Element e) const { return formats_[e]; }
  QColor defaultColor() const { return defaultColor_; }

  // The links of a line, as the rules found them.
  static QList<LinkSpan> linksOfBlock(const QTextBlock& block);
  static bool isSafeLink(const QUrl& url);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat formats_[ElementCount];
  QColor defaultColor_;
  QFont defaultFont_;
  std::function<void(const QStringList&)> errorHandler_;
};

class VQMarkdownTextView : public QTextEdit {
 public:
  explicit VQMarkdownTextView(QWidget* parent = nullptr);

  // Substitutions off, the fixed-pitch font, the insets, the highlighter, then the stylesheet.
  void awakeFromNib();
  void setupHighlighter();
  void disableFancyFeaturesInTextView();
  VQMarkdownHighlighter* highlighter() const { return highlighter_; }
  bool isDarkAppearance() const;

  // Opens a link when its scheme is allowed; answers whether it was opened. Tests replace the
  // opener (by default the desktop's).
  bool openLink(const QUrl& url);
  void setLinkOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }
  // The link under a point of the viewport, if any.
  QString linkAt(const QPoint& viewportPos) const;

  // The stylesheet texts shipped with the application.
  static QString stylesheetNamed(const QString& name);

 protected:
  void changeEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  VQMarkdownHighlighter* highlighter_ = nullptr;
  std::function<bool(const QUrl&)> opener_;
  bool lastDark_ = false;
};

}  // namespace views
