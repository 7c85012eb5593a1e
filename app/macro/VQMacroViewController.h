#pragma once
// One tab of the macro window: a code view with Python colouring and completion, the shared code
// font size, and runs of its code in the embedded interpreter after a fixed preamble.
#include <QFont>
#include <QString>
#include <utility>

#include "platform/Window.h"

class VQCodeDocument;
class VQCodeTextView;
class QWidget;

class VQMacroViewController : public platform::ViewController {
 public:
  VQMacroViewController();
  ~VQMacroViewController() override;

  // Registers "MacroCodeFontSize" = 11.
  static void initialize();

  VQCodeTextView* macroText() const { return macroText_; }
  VQCodeDocument* codeDocument() const { return codeDocument_; }
  QString code() const;
  void setCode(const QString& code);

  const QFont& macroFont() const { return macroFont_; }
  // The bold face exists whenever a code font does (drawn bold when the family has none).
  const QFont& macroFontBold() const { return macroFontBold_; }
  const QFont& macroFontItalic() const { return macroFontItalic_; }
  unsigned macroFontSize() const { return macroFontSize_; }
  // Sizes outside 7 to 40 become 11.
  void setMacroFontSize(unsigned size);
  void setUpFonts();

  void runMacro();
  // Runs code after the preamble that binds Font and Layer; tracebacks show the code as "<string>".
  void runMacroString(const QString& code);
  static QString preamble();
  void quitMacro();

  static void zoomIn();
  static void zoomOut();
  static void zoomFitInWindow();

  // Line numbers count from 1. A line past the end gives the text's end (empty range).
  void selectTextForLine(int line);
  std::pair<qsizetype, qsizetype> rangeForLine(int line) const;

  // The completion words (Python's names and the scripting names).
  static QStringList macroKeywords();

 private:
  void buildKeywordTable();

  QWidget* container_ = nullptr;
  VQCodeTextView* macroText_ = nullptr;
  VQCodeDocument* codeDocument_ = nullptr;
  QFont macroFont_, macroFontBold_, macroFontItalic_;
  unsigned macroFontSize_ = 0;
};
