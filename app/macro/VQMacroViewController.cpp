/*
 * Builds one tab of Python code and runs its text in the embedded interpreter. The constructor
 * makes the text view and its code document, then teaches the tokenizer its colours and comment
 * marks. The font size lives in the user defaults: the zoom methods just write that key, and the
 * observer set up in the constructor brings the new value back through setMacroFontSize, which
 * renews fonts and colours. A run executes the preamble first and the tab's code second, as two
 * separate sources.
 */
#include "app/macro/VQMacroViewController.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>
#include <QTextBlock>
#include <QVBoxLayout>
#include <exception>

#include "app/VQApplication.h"
#include "app/code/VQCodeDocument.h"
#include "app/code/VQCodeTextView.h"
#include "app/python/PythonEngine.h"
#include "app/python/ScriptMenu.h"
#include "kit/VQLineNumberView.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {
constexpr const char* kFontSizeKey = "MacroCodeFontSize";

// Replaces an out-of-range size instead of clamping it: 7 and 40 pass, while 6 and 41 both give
// 11. The test is made on the signed 64-bit value, so a negative or huge stored number is caught
// before the cast to unsigned.
unsigned validSize(qint64 size) { return size < 7 || size > 40 ? 11u : unsigned(size); }

QTextCharFormat coloured(float r, float g, float b) {
  QTextCharFormat f;
  f.setForeground(QColor::fromRgbF(r, g, b, 1.0f));
  return f;
}
}  // namespace

void VQMacroViewController::initialize() {
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QString::fromLatin1(kFontSizeKey), qint64(11)}});
}

VQMacroViewController::VQMacroViewController() {
  // The default must be registered before the key is read below.
  initialize();
  container_ = new QWidget;
  auto* layout = new QVBoxLayout(container_);
  layout->setContentsMargins(0, 0, 0, 0);
  macroText_ = new VQCodeTextView(container_);
  layout->addWidget(macroText_);
  codeDocument_ = new VQCodeDocument(macroText_);
  macroText_->setCodeDocument(codeDocument_);
  setView(container_);

  macroText_->setupLineNumberview();
  auto& defaults = platform::UserDefaults::standard();
  // macroFontSize_ is still 0 here, a size validSize cannot return, so this first call gets past
  // the equality check and builds the fonts that the lines below use.
  setMacroFontSize(validSize(defaults.integerForKey(QString::fromLatin1(kFontSizeKey))));
  defaults.observe(QString::fromLatin1(kFontSizeKey), container_, [this](const QString&) {
    setMacroFontSize(validSize(platform::UserDefaults::standard().integerForKey(QString::fromLatin1(kFontSizeKey))));
  });
  buildKeywordTable();
  platform::CodeTokenizer& tokenizer = codeDocument_->tokenizer();
  tokenizer.addSingleLineCommentStartSymbol(QStringLiteral("#"));
  tokenizer.addMultiLineCommentSymbols(QStringLiteral("'''"), QStringLiteral("'''"));
  tokenizer.setQuoteState(u'\'', u'\'');
  codeDocument_->setAutocompleteKeywords(macroKeywords());
  macroText_->setFont(macroFont_);
  macroText_->setTextContainerInset(8, 8);
  // As wide as two zeros in the code font, so macroFont_ must be set up by now.
  macroText_->setHeadIndent(QFontMetricsF(macroFont_).horizontalAdvance(QStringLiteral("00")));
  codeDocument_->setSourceText(macroText_);
}

// The text view was created as a child of the container, so Qt deletes it along with it. Pointers
// handed out by macroText() end here too.
VQMacroViewController::~VQMacroViewController() { delete container_; }

QString VQMacroViewController::code() const { return macroText_->toPlainText(); }

void VQMacroViewController::setCode(const QString& code) { macroText_->setPlainText(code); }

// Reads macroFontSize_, so that must be set first. The bold and italic faces are copies of the
// regular one and share its family and size.
void VQMacroViewController::setUpFonts() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(int(macroFontSize_));
  macroFont_ = font;
  macroFontBold_ = font;
  macroFontBold_.setBold(true);
  macroFontItalic_ = font;
  macroFontItalic_.setItalic(true);
}

// Accepts unchecked sizes: 50 becomes 11. Setting the current size again returns early and leaves
// fonts and colours untouched.
void VQMacroViewController::setMacroFontSize(unsigned size) {
  size = validSize(size);
  if (size == macroFontSize_) return;
  macroFontSize_ = size;
  setUpFonts();
  if (macroText_) macroText_->setFont(macroFont_);
  if (codeDocument_) {
    buildKeywordTable();
    codeDocument_->setFontSize(size);
  }
}

// Fills a fresh table and hands it to the tokenizer in one call, so words left out here do not
// survive from an earlier build. Needs codeDocument_.
void VQMacroViewController::buildKeywordTable() {
  platform::CodeTokenizer::KeywordTable table;
  QTextCharFormat keyword = coloured(0.0f, 0.55f, 0.8f);
  keyword.setFontWeight(QFont::Bold);
  for (const char* w : {"False", "True", "None", "print", "and", "del", "from", "not", "while", "as", "elif", "global",
                        "or", "with", "assert", "else", "if", "pass", "yield", "break", "except", "import", "class",
                        "exec", "in", "raise", "continue", "finally", "is", "return", "def", "for", "lambda", "try"})
    table.insert(QString::fromLatin1(w), VQCodeDocument::attributes(keyword));
  for (const char* w : {"Layer", "Morvane", "Font"})
    table.insert(QString::fromLatin1(w), VQCodeDocument::attributes(coloured(0.2f, 0.4f, 0.16f)));
  for (const char* w :
       {"all", "abs", "any", "apply", "callable", "chr", "cmp", "coerce", "compile", "delattr", "dir", "divmod", "eval",
        "execfile", "filter", "getattr", "globals", "hasattr", "hash", "hex", "id", "input", "intern", "isinstance",
        "issubclass", "iter", "len", "locals", "map", "max", "min", "oct", "ord", "pow", "range", "raw_input",
        "reduce", "reload", "repr", "round", "setattr", "sorted", "sum", "unichr", "vars", "zip", "basestring", "bool",
        "buffer", "classmethod", "complex", "dict", "enumerate", "file", "float", "frozenset", "int", "list", "long",
        "object", "open", "property", "reversed", "set", "slice", "staticmethod", "str", "super", "tuple", "type",
        "unicode", "xrange"})
    table.insert(QString::fromLatin1(w), VQCodeDocument::attributes(coloured(0.5f, 0.28f, 0.0f)));
  // The palette colour is read once, when the table is built; a later palette change shows only
  // after the next build.
  QTextCharFormat space;
  space.setForeground(QPalette().color(QPalette::PlaceholderText));
  // Wrapping the literal in a u16string makes the loop visit just its characters; looping over the
  // array itself would also add an entry for the terminating null.
  for (char16_t c : std::u16string(u"\n\r\f [\u00a0\u1680\u2028\u2029\u202f\u205f\u3000"))
    table.insert(QString(QChar(c)), VQCodeDocument::attributes(space));
  // The upper bound is included, which gives twelve entries, the last being the zero-width space
  // U+200B.
  for (char16_t c = 0x2000; c <= 0x200b; ++c) table.insert(QString(QChar(c)), VQCodeDocument::attributes(space));
  QTextCharFormat comment;
  comment.setForeground(QPalette().color(QPalette::PlaceholderText));
  comment.setFontItalic(true);
  // The comment style travels in the same table as the words, under a reserved key instead of a
  // word.
  table.insert(QString::fromLatin1(VQCodeDocument::kCommentAttributesKey), VQCodeDocument::attributes(comment));
  codeDocument_->tokenizer().setKeywordTable(table);
}

// Separate from the colour table: a word added here is offered for completion but gets no colour
// until buildKeywordTable lists it too. Attribute names keep their leading dot.
QStringList VQMacroViewController::macroKeywords() {
  return {"Font", "Layer", "Morvane", ".vezozu", ".layers", ".paths", ".nodes", ".components", ".anchors",
          ".position", ".selectedLayers", ".masters", ".instances", ".features", ".classes", ".width", ".name",
          ".parent", ".closed", "import", "print", "for", "while", "range", "len"};
}

// Returns Python source in the order it must run: the imports, then one binding per class, which
// needs MorvaneBridge imported, then the lines from ScriptMenu. For VQLayer the loop adds "VQLayer
// = MorvaneBridge.lookUpClass('VQLayer')"; arg() fills both %1 marks.
QString VQMacroViewController::preamble() {
  QString p = QStringLiteral(
      "# -*- coding: utf-8 -*-\n"
      "import sys\n"
      "import MorvaneBridge\n"
      "from AppKit import NSApplication, NSObject, NSDocumentController\n"
      "from Foundation import NSObject, NSString, NSMutableArray, NSConcreteValue, NSClassFromString, "
      "NSUserDefaults, NSURL, NSNotificationCenter, NSMakePoint, NSNotFound, NSWorkspace\n"
      "from MorvaneApp import *\n");
  for (const char* name : {"VQApplication", "VQFeature", "VQClass", "VQFontMaster", "VQAlignmentZone", "VQInstance",
                           "VQCustomParameter", "VQFeaturePrefix", "VQSubstitution", "VQGlyph", "VQBackgroundLayer",
                           "VQControlLayer", "VQAnchor", "VQAnnotation", "VQBackgroundImage", "VADuvivoVeze",
                           "VQGlyphInfo", "VQHint", "VQFont", "VQElement", "VQClass", "VQNode", "VQPath", "VQLayer",
                           "VQComponent", "VQGuideLine", "VQDocument"})
    p += QStringLiteral("%1 = MorvaneBridge.lookUpClass('%1')\n").arg(QString::fromLatin1(name));
  p += morvane::python::ScriptMenu::fontAndLayerLines();
  return p;
}

void VQMacroViewController::runMacro() { runMacroString(code()); }

void VQMacroViewController::runMacroString(const QString& code) {
  auto& engine = morvane::python::PythonEngine::instance();
  try {
    engine.runSource(preamble().toStdString(), "<preamble>");
    engine.runSource(code.toStdString(), "<string>");
  } catch (const std::exception& e) {
    // Something outside Python failed: the run is reported, and the lock was released on the way.
    const QString reason = QString::fromUtf8(e.what());
    platform::log(QStringLiteral("Error while running Script: %1").arg(reason));
    platform::Error error(QStringLiteral("VQMorvaneDomain"), 1,
                          {{platform::kLocalizedDescriptionKey, reason},
                           {platform::kLocalizedRecoverySuggestionKey,
                            QStringLiteral("The error might leave the app in an unstable state. Please save your work and restart.")}});
    // Without an application object the log entry above is the only report.
    if (auto* app = VQApplication::sharedApplication()) app->presentError(error);
  }
}

// Sets stop flags on the application, if there is one, and on the engine. It touches no member of
// this object, so a temporary controller can make the call.
void VQMacroViewController::quitMacro() {
  if (auto* app = VQApplication::sharedApplication()) app->setQuitScript(true);
  morvane::python::PythonEngine::instance().setQuitScript(true);
}

// Writes the key only; the observers apply it. The lower limit comes before the step and the upper
// one after: a stored 3 becomes 8, and 40 stays 40.
void VQMacroViewController::zoomIn() {
  auto& d = platform::UserDefaults::standard();
  const qint64 s = d.integerForKey(QString::fromLatin1(kFontSizeKey));
  d.setInteger(std::min<qint64>(std::max<qint64>(s, 7) + 1, 40), QString::fromLatin1(kFontSizeKey));
}

// Mirror of zoomIn: a stored 50 is first cut to 40 and becomes 39, and 7 stays 7.
void VQMacroViewController::zoomOut() {
  auto& d = platform::UserDefaults::standard();
  const qint64 s = d.integerForKey(QString::fromLatin1(kFontSizeKey));
  d.setInteger(std::max<qint64>(std::min<qint64>(s, 40) - 1, 7), QString::fromLatin1(kFontSizeKey));
}

// With the stored value gone the registered 11 applies again.
void VQMacroViewController::zoomFitInWindow() {
  platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(kFontSizeKey));
}

std::pair<qsizetype, qsizetype> VQMacroViewController::rangeForLine(int line) const {
  VQLineNumberView* ruler = macroText_->lineNumberView();
  const std::vector<qsizetype> starts =
      ruler ? ruler->lineIndices() : VQLineNumberView::lineStarts(macroText_->document()->toRawText());
  // characterCount() includes the final paragraph separator that Qt keeps even in an empty
  // document, hence the minus one.
  const qsizetype length = macroText_->document()->characterCount() - 1;
  if (line < 1 || starts.empty()) return {0, 0};
  if (std::size_t(line) > starts.size()) return {length, 0};
  const qsizetype start = starts[std::size_t(line - 1)];
  const qsizetype end = std::size_t(line) < starts.size() ? starts[std::size_t(line)] : length;
  return {start, std::max<qsizetype>(0, end - start)};
}

void VQMacroViewController::selectTextForLine(int line) {
  const auto [start, length] = rangeForLine(line);
  QTextCursor c(macroText_->document());
  c.setPosition(int(start));
  // The first setPosition moved the anchor as well; KeepAnchor leaves it at the start, so the line
  // is selected.
  c.setPosition(int(start + length), QTextCursor::KeepAnchor);
  macroText_->setTextCursor(c);
  macroText_->ensureCursorVisible();
  macroText_->setFocus();
}
