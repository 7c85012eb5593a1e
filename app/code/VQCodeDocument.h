#pragma once
// Colours the code of a code view with a tokenizer and offers completion words. The colours are
// drawn over the text (the text layout's additional formats), so colouring never enters the
// undo history or changes the text.
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <functional>
#include <memory>

#include "platform/CodeTokenizer.h"

class QTextDocument;
class VQCodeTextView;

class VQCodeDocument : public QObject {
  Q_OBJECT
 public:
  // The keyword table's two special entries.
  static constexpr const char* kForegroundColorKey = "VQForegroundColorXYZ";
  static constexpr const char* kCommentAttributesKey = "VQCommmentAttributes";
  // At most about this many characters are coloured.
  static constexpr qsizetype kColourLimit = 499999;

  VQCodeDocument(QObject* parent = nullptr);
  explicit VQCodeDocument(std::shared_ptr<platform::CodeTokenizer> tokenizer, QObject* parent = nullptr);
  ~VQCodeDocument() override;

  // The view it colours; it follows every edit of that view's text.
  VQCodeTextView* sourceText() const { return sourceText_; }
  void setSourceText(VQCodeTextView* view);

  platform::CodeTokenizer& tokenizer() { return *tokenizer_; }
  void setTokenizer(std::shared_ptr<platform::CodeTokenizer> tokenizer);
  // Keyword table helpers: the table stores text formats.
  static QVariant attributes(const QTextCharFormat& format) { return QVariant::fromValue(format); }

  const QStringList& autocompleteKeywords() const { return autocompleteKeywords_; }
  void setAutocompleteKeywords(const QStringList& words) { autocompleteKeywords_ = words; }

  unsigned fontSize() const { return fontSize_; }
  void setFontSize(unsigned size);
  // The fixed-pitch font at the font size; made once per size.
  QFont defaultFont();

  // Colours the whole text (the first ~500000 characters); unless forced, nothing happens when
  // the text has not changed since the last colouring.
  void parseCode(bool force);
  // Runs after each colouring with the text.
  void addPostProcessing(std::function<void(QTextDocument*)> block) { postProcessing_ = std::move(block); }
  int colouringCount() const { return colouringCount_; }

  // Completion words for a partial word (the part after its last dot is matched, and the part
  // before it is put in front of each answer), then the delegate's.
  QStringList completions(const QString& partialWord) const;
  using CompletionDelegate = std::function<QStringList(const QString& partialWord)>;
  void setCompletionDelegate(CompletionDelegate d) { completionDelegate_ = std::move(d); }

  // Whether a typed or pasted text may replace a range: any text is accepted.
  static bool shouldChangeText(const QString& replacement) { (void)replacement; return true; }

  // The colour format drawn at a position (tests and copying with formatting).
  QTextCharFormat formatAt(int position) const;

 private:
  void applyFormats(const std::vector<QTextLayout::FormatRange>& ranges);

  QPointer<VQCodeTextView> sourceText_;
  std::shared_ptr<platform::CodeTokenizer> tokenizer_;
  QStringList autocompleteKeywords_;
  unsigned fontSize_ = 11;
  QFont defaultFont_;
  bool hasDefaultFont_ = false;
  QString lastColouredText_;
  bool hasColoured_ = false;
  bool colouring_ = false;
  int colouringCount_ = 0;
  std::function<void(QTextDocument*)> postProcessing_;
  CompletionDelegate completionDelegate_;
  QMetaObject::Connection change_;
};
