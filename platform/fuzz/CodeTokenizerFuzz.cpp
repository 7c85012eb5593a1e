// Code views colour whatever text they hold: the tokenizer must cut any text into tokens that
// follow each other without gaps or overlaps, cover the whole text, and come to an end. The
// brace matcher must answer a bracket of the same kind or nothing, for any index.
#include <cstdint>
#include <cstdio>

#include "platform/BraceMatcher.h"
#include "platform/CodeTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the decoding, so both well-formed and broken UTF-16 reach the tokenizer.
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QString text = (data[0] & 1) ? QString::fromUtf8(bytes)
                                     : QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
  platform::CodeTokenizer tokenizer;
  tokenizer.addSingleLineCommentStartSymbol(QStringLiteral("#"));
  tokenizer.addMultiLineCommentSymbols(QStringLiteral("'''"), QStringLiteral("'''"));
  tokenizer.setQuoteState(u'\'', u'\'');
  if (data[0] & 2) tokenizer.addMultiLineCommentSymbols(QStringLiteral("/*"), QStringLiteral("*/"));
  qsizetype offset = 0;
  for (const auto& t : tokenizer.tokenize(text)) {
    if (t.offset != offset || t.length <= 0 || t.text != text.mid(t.offset, t.length)) __builtin_trap();
    offset += t.length;
  }
  if (offset != text.size()) __builtin_trap();
  for (qsizetype i = -1; i <= text.size() && i < 64; ++i) {
    const auto match = platform::matchingBrace(text, i);
    if (!match) continue;
    if (*match < 0 || *match >= text.size() || *match == i || !platform::isMatchableBrace(text[*match])) __builtin_trap();
  }
  return 0;
}
