#pragma once
// Small views the document window and its tabs are built from: the hover group of the window
// buttons, the background strip behind the edit tab's preview whose look follows the preview, the
// version label, and the completing field editor that selects glyph names by dot-separated part.
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <utility>

#include "kit/VQSplitView.h"
#include "platform/View.h"

// The group of the window's buttons: answers whether the pointer is over it.
class VQWindowButtomGroupView : public platform::View {
  Q_OBJECT
 public:
  using platform::View::View;
  bool mouseInside() const { return mouseInside_; }
  bool _mouseInGroup() const { return mouseInside_; }
  void mouseEntered(const platform::Event& event) override;
  void mouseExited(const platform::Event& event) override;

 private:
  bool mouseInside_ = false;
};

// The strip behind an edit tab's preview: dark while the preview is dark ("black" of the reference
// view, else "VQPreview_Black"), the window's look while the preview is folded away, else the
// "VQColorBackground" colour.
class VQColorBackgroundView : public platform::View {
  Q_OBJECT
 public:
  using platform::View::View;
  ~VQColorBackgroundView() override;
  // The preview; its "black" answer is read through this function when set.
  void setReferenceView(QWidget* view, std::function<bool()> black = {});
  void setPreviewSplitView(MDPSplitView* split) { previewSplitView_ = split; }
  void setupBlack();
  bool isDarkMode() const { return isDarkMode_; }
  // The fill of the 26-point strip.
  QColor fillColor() const;
  void drawRect(platform::GraphicsContext& context, const QRectF& dirtyRect) override;

 private:
  QPointer<QWidget> referenceView_;
  std::function<bool()> black_;
  QPointer<MDPSplitView> previewSplitView_;
  bool isDarkMode_ = false;
  QMetaObject::Connection defaultsObservation_;
};

// A short centred label for the top row of the window (the version label): grey text, or white
// text on a dark rounded badge when it draws its background. Drawn top-down; the label's box is the
// 15 points that end 19 points below the top edge.
class VQTitlebarAccessoryView : public platform::View {
  Q_OBJECT
 public:
  using platform::View::View;
  bool isFlipped() const override { return true; }
  QString title() const { return title_; }
  void setTitle(const QString& title);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool d);
  // The 12-point system font the title is drawn in.
  static QFont titleFont();
  // Where the badge and the title go in a view of the given bounds.
  QRectF badgeRect() const;
  QPointF titleOrigin() const;
  void drawRect(platform::GraphicsContext& context, const QRectF& dirtyRect) override;

 private:
  QString title_;
  bool drawsBackground_ = false;
};

// The version label's text: "%@-%@" of the short version and the build number.
QString versionLabelTitle(const QString& shortVersion, const QString& build);

// The field editor of auto-completing fields: completion proposes whole entries, and a double
// click selects one dot-separated part of a glyph name.
class VQAutoCompleteTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit VQAutoCompleteTextView(QWidget* parent = nullptr);
  bool isFieldEditor() const { return true; }
  std::pair<qsizetype, qsizetype> rangeForUserCompletion() const { return {0, toPlainText().size()}; }
  // The usual word range (location, length) around `location`, narrowed at dots.
  static std::pair<qsizetype, qsizetype> wordRangeAtDots(const QString& text, qsizetype location,
                                                         std::pair<qsizetype, qsizetype> wordRange);
  // The usual word range: letters, digits, dots, underscores and hyphens around the location.
  static std::pair<qsizetype, qsizetype> usualWordRange(const QString& text, qsizetype location);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};
