#pragma once
// A plain-text view made into a code editor: auto-indent, comment and uncomment, shifting lines,
// copying with colours, brace feedback, a line-number ruler, and word moves and double-clicks
// that stop at the dot between names.
#include <QPlainTextEdit>
#include <QPointer>
#include <utility>

#include "app/code/VQCodeDocument.h"

class VQLineNumberView;

// Word ranges of program text: a dot between names is a word boundary.
namespace VQCodeTextStorage {
// The range (start, length) a double-click at the index selects.
std::pair<qsizetype, qsizetype> doubleClickAtIndex(const QString& text, qsizetype index);
// Where a word move from the index ends.
qsizetype nextWordFromIndex(const QString& text, qsizetype index, bool forward);
}  // namespace VQCodeTextStorage

class VQCodeTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit VQCodeTextView(QWidget* parent = nullptr);
  ~VQCodeTextView() override;

  // The colouring delegate (made by the owner; the view does not own it).
  VQCodeDocument* codeDocument() const { return codeDocument_; }
  void setCodeDocument(VQCodeDocument* document) { codeDocument_ = document; }

  double headIndent() const { return headIndent_; }
  void setHeadIndent(double indent) { headIndent_ = indent; }
  void setTextContainerInset(int horizontal, int vertical);

  // The line-number ruler: shown beside the text, or not at all.
  void setupLineNumberview();
  void disableLineNumbers();
  VQLineNumberView* lineNumberView() const { return ruler_; }

  // Editing commands.
  void insertNewline();
  void deleteWordForward();
  void commentSelection();
  void shiftSelectedLinesRight();
  void shiftSelectedLinesLeft();
  // Plain text and, with the colours, HTML.
  void copy();
  // Completes the word before the caret from the colouring delegate's words (Ctrl+Space): one
  // answer is put in at once, several are offered in a menu.
  void complete();

  // The bracket that was last flashed (tests), or -1.
  int lastFlashedBrace() const { return lastFlash_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool focusNextPrevChild(bool next) override { (void)next; return false; }

 private:
  // Expands the selection to whole paragraphs: (first position, end position).
  std::pair<int, int> paragraphBlock() const;
  void flashBrace(int index);
  void placeRuler(double thickness);

  QPointer<VQCodeDocument> codeDocument_;
  VQLineNumberView* ruler_ = nullptr;
  double headIndent_ = 0;
  int insetH_ = 0, insetV_ = 0;
  int lastFlash_ = -1;
};
