/*
 * Turns filter text into a tree of predicates and tests glyphs against that tree. The parser
 * descends from OR through AND and NOT to single comparisons, and a comparison is compiled as it
 * is built: its constant side is folded, its IN set filled or its regex opened. Evaluation walks
 * the tree and tries the cheapest route first: texts the caller hands in, then strings read in
 * place from the glyph, then values boxed as QVariant. The tree can also be written back as text
 * in the same grammar. Evaluation leaves compiled state alone except for the regex, which a lock
 * guards; the cache of folded texts is per thread.
 */
#include "core/fontview/VQPredicate.h"

#include "core/fontview/VQGlyphFiltering.h"
#include "core/model/VQModel.h"

#include <QSet>
#include <cmath>
#include <mutex>
#include <unicode/uregex.h>

namespace {

// Longest filter text in UTF-16 units (1,048,576); a longer one is refused before any parsing.
constexpr qsizetype kMaxFormatLength = 1 << 20;
// Bounds the parser's recursion, so a long run of parentheses or NOTs fails instead of exhausting
// the stack.
constexpr int kMaxDepth = 64;
// ICU's match engine steps (about a millisecond each): a pattern that needs more gives up.
constexpr int32_t kRegexTimeLimit = 50;

// Bool counts as a number, so valuesEqual finds true equal to 1. Code that must treat booleans
// apart has to test for Bool before calling this.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}
// Both list types pass, because toList() also converts a QStringList; callers need not tell them
// apart.
bool isList(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// Arguments and literals become these value forms: null, bool, integer, double, string, list.
QVariant normalizedValue(const QVariant& v, bool* ok, int depth = 0) {
  *ok = true;
  // Null is a valid value here: it becomes an invalid QVariant, the same form the literal nil
  // gets, and ok stays true.
  if (!v.isValid() || v.isNull()) return {};
  if (v.typeId() == QMetaType::QStringList) {
    QVariantList l;
    for (const QString& s : v.toStringList()) l << s;
    return l;
  }
  if (v.typeId() == QMetaType::QVariantList) {
    if (depth > 0) return (*ok = false), QVariant();  // lists of lists are not values here
    QVariantList l;
    for (const QVariant& e : v.toList()) {
      // The call sets ok afresh for its own element, so it has to be checked after each one; a
      // later good element would otherwise hide an earlier failure.
      l << normalizedValue(e, ok, depth + 1);
      if (!*ok) return {};
    }
    return l;
  }
  // Tested before isNumber, which would turn a boolean into 1 or 0 and make writeValue print a
  // number instead of YES or NO.
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble();
  if (isNumber(v)) return v.toLongLong();
  if (v.typeId() == QMetaType::QString) return v.toString();
  if (v.canConvert<QString>() && v.typeId() != QMetaType::QVariantMap) return v.toString();
  *ok = false;
  return {};
}

// Null equals null and nothing else. Numbers compare as doubles, so 65 equals 65.0; lists compare
// element by element, in order.
bool valuesEqual(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  if (isNumber(a) && isNumber(b)) return a.toDouble() == b.toDouble();
  if (isList(a) && isList(b)) {
    QVariantList x = a.toList(), y = b.toList();
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i)
      if (!valuesEqual(x[i], y[i])) return false;
    return true;
  }
  // A list never equals a single value and a number never equals a text, so 65 and "65" differ
  // here.
  if (isList(a) || isList(b) || isNumber(a) != isNumber(b)) return false;
  return a.toString() == b.toString();
}

// Writes a literal that parseString reads back to the same text. Quotes, backslashes and control
// characters are escaped; everything else stands as it is.
QString writeString(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    switch (c.unicode()) {
      case '"': out += QLatin1String("\\\""); break;
      case '\\': out += QLatin1String("\\\\"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out + QLatin1Char('"');
}

QString writeValue(const QVariant& v) {
  if (v.isNull()) return QStringLiteral("nil");
  // Has to come before the number cases, since isNumber accepts Bool too.
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
  if (isList(v)) {
    QStringList parts;
    for (const QVariant& e : v.toList()) parts << writeValue(e);
    return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
  }
  if (v.typeId() == QMetaType::Double) {
    double d = v.toDouble();
    if (!std::isfinite(d)) return QStringLiteral("0");
    // Seventeen significant digits are enough to read back the same double. A whole value such as
    // 2.0 is written as 2 and returns as an integer, which valuesEqual still finds equal.
    return QString::number(d, 'g', 17);
  }
  if (isNumber(v)) return QString::number(v.toLongLong());
  return writeString(v.toString());
}

// Wildcard match of LIKE: * any run, ? one character. Linear backtracking to the last star only.
bool isAscii(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 128) return false;
  return true;
}

// Whether the text holds a needle already folded with the options. ASCII texts and needles are
// compared in place, without making a folded copy of the text (the common case in a search
// over every glyph name).
bool foldedContains(const QString& text, const QString& foldedNeedle, int options) {
  // Without options the needle was not folded either, so both sides are compared as they stand.
  if (!options) return text.contains(foldedNeedle);
  if (isAscii(foldedNeedle) && isAscii(text))
    return text.contains(foldedNeedle, (options & VQPredicate::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive);
  // Reached when either side has a character beyond ASCII; there a plain case-insensitive search
  // could not drop marks.
  return VQPredicate::foldedString(text, options).contains(foldedNeedle);
}

// Greedy match with one point of return. For "a*c" on "abcc": the star first takes nothing, c
// fails on b, the star takes b, c matches, but text is left over; the star then takes "bc" and the
// last c ends the match.
bool likeMatch(const QString& text, const QString& pattern) {
  qsizetype t = 0, p = 0, star = -1, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == text[t])) {
      ++t, ++p;
    } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
      star = p++;
      mark = t;
    } else if (star >= 0) {
      // On a mismatch the last star swallows one more character and the pattern resumes right
      // after it. Earlier stars need no second try, as the last one can absorb whatever they
      // would.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
  // Trailing stars may match nothing. Any other leftover means the text ran out first, so "ab?"
  // does not match "ab".
  return p == pattern.size();
}

}  // namespace

// What a comparison keeps from its constant side, made once.
struct VQPredicate::Compiled {
  // "unicodeString CONTAINS text" without a space in the text: each value is searched on its
  // own, so the joined text is never made.
  bool eachUnicode = false;
  // Which of the texts a pass keeps outside the glyph this comparison reads (options none or
  // [cd] only, the two forms kept).
  enum class Kept { None, Name, Unicodes, Note } kept = Kept::None;
  // A text key of the glyph against a constant text: compared where the glyph keeps it, with
  // no value made for each glyph.
  bool directString = false;
  // For a direct text comparison of the category (0), subcategory (1) or script (2): read from
  // GlyphTexts where given.
  int categoryField = -1;
  // The constant right side unfolded, for equality tests without options.
  QString right;
  bool hasSet = false;
  QSet<QString> set;   // IN over a constant list (folded when asked)
  bool hasFolded = false;
  QString folded;      // the constant right side, folded
  // Owned here and closed by the destructor. Null unless the operator is MATCHES with a constant
  // pattern that ICU accepted.
  URegularExpression* regex = nullptr;
  // The regex object carries the text being matched and the state of the match, so threads
  // evaluating the same predicate must take turns with it.
  std::mutex regexLock;
  ~Compiled() {
    if (regex) uregex_close(regex);
  }
};

// Defined here, where Compiled is a complete type that can be destroyed.
VQPredicate::~VQPredicate() = default;

// Key paths are compared by their words; keyId and layerIndex are derived from those and need no
// comparison of their own.
bool VQPredicate::Operand::operator==(const Operand& o) const {
  if (isKeyPath != o.isKeyPath) return false;
  return isKeyPath ? keyPath == o.keyPath : valuesEqual(value, o.value);
}

// Gives the form in which texts are compared under the options. Both sides of a comparison must
// pass through it with the same options, or equal texts would look different.
QString VQPredicate::foldedString(const QString& s, int options) {
  if (!options) return s;
  bool ascii = true;
  for (QChar c : s)
    if (c.unicode() >= 128) {
      ascii = false;
      break;
    }
  // ASCII has no marks to drop and folds by lower-casing.
  if (ascii) return (options & CaseInsensitive) ? s.toLower() : s;
  // Other texts are decomposed once per distinct text: glyph names and notes repeat from pass to
  // pass, so the folded forms are kept.
  thread_local QHash<QString, QString> memo[4];
  // The options pick the cache because one text has several folded forms: "É" gives "é" with [c],
  // "E" with [d] and "e" with [cd]. Being per thread, the caches need no lock.
  QHash<QString, QString>& cache = memo[options & 3];
  if (auto it = cache.constFind(s); it != cache.constEnd()) return it.value();
  QString r = s;
  if (options & DiacriticInsensitive) {
    // Decomposition has to come first: it splits an accented letter into its base and separate
    // marks, and only separate marks can be dropped by the loop below. The result stays
    // decomposed.
    r = r.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(r.size());
    for (QChar c : r)
      if (!c.isMark()) kept += c;
    r = kept;
  }
  if (options & CaseInsensitive) r = r.toCaseFolded();
  // Bounds the memory a long session can hold. The whole cache goes at once, and dropped texts are
  // simply folded again when next asked for.
  if (cache.size() > 200000) cache.clear();
  cache.insert(s, r);
  return r;
}

// A path is either one glyph key or a layer word followed by a layer key. Longer paths are
// refused.
bool VQPredicate::isKnownKeyPath(const QStringList& parts) {
  if (parts.size() == 1) return VQGlyphFiltering::isGlyphKey(parts[0]);
  if (parts.size() == 2) return VQGlyphFiltering::layerIndexOfKey(parts[0]) >= 0 && VQGlyphFiltering::isLayerKey(parts[1]);
  return false;
}

// One error stands for every way a filter can fail to parse; it carries no position or cause.
platform::Error VQPredicate::invalidFilterError() {
  return platform::Error::withDescription(platform::kMorvaneDomain, 1, QStringLiteral("The filter is not valid"));
}

// ---------------------------------------------------------------------------------------------
class VQPredicateParser {
 public:
  VQPredicateParser(const QString& text, const QVariantList& args) : s_(text), args_(args) {}

  std::shared_ptr<VQPredicate> parse() {
    if (s_.size() > kMaxFormatLength) return nullptr;
    auto p = parseOr(0);
    skipSpace();
    // The text must be used up and so must the arguments: "name == %@" with two arguments fails,
    // as does a valid comparison followed by stray words.
    if (!p || pos_ != s_.size() || nextArg_ != args_.size()) return nullptr;
    return p;
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
  }
  // Skips spaces even when the symbol is not there, so pos_ may move on a false answer. Near the
  // end of the text mid() returns fewer characters and the comparison simply fails.
  bool peekSymbol(const char* sym) {
    skipSpace();
    qsizetype n = qsizetype(strlen(sym));
    return s_.mid(pos_, n) == QLatin1String(sym);
  }
  bool takeSymbol(const char* sym) {
    if (!peekSymbol(sym)) return false;
    pos_ += qsizetype(strlen(sym));
    return true;
  }
  // A word of letters, digits and underscores at the current position (not consumed).
  QString peekWord() {
    // Leaves pos_ at the start of the word. The answer is empty when the next character cannot
    // belong to a word or the text has ended.
    skipSpace();
    qsizetype e = pos_;
    while (e < s_.size() && (s_[e].isLetterOrNumber() || s_[e] == QLatin1Char('_')) && s_[e].unicode() < 128) ++e;
    return s_.mid(pos_, e - pos_);
  }
  bool takeKeyword(const char* kw) {
    QString w = peekWord();
    // The whole word is compared, ignoring case, so a word that merely begins with "OR" is not
    // taken for the operator.
    if (w.compare(QLatin1String(kw), Qt::CaseInsensitive) != 0) return false;
    pos_ += w.size();
    return true;
  }

  // Lowest precedence: "a OR b AND c" becomes Or(a, And(b, c)), because parseAnd gathers its
  // operands before control returns here.
  std::shared_ptr<VQPredicate> parseOr(int depth) {
    if (depth > kMaxDepth) return nullptr;
    std::vector<std::shared_ptr<VQPredicate>> subs;
    auto first = parseAnd(depth);
    if (!first) return nullptr;
    subs.push_back(first);
    // Chained operands are gathered in a loop at the same depth, so a long flat list of ORs does
    // not count towards the nesting limit.
    while (takeKeyword("OR") || takeSymbol("||")) {
      auto next = parseAnd(depth);
      if (!next) return nullptr;
      subs.push_back(next);
    }
    // A single operand is returned bare, so no compound node with one child is made.
    if (subs.size() == 1) return first;
    std::shared_ptr<VQPredicate> p(new VQPredicate);
    p->kind_ = VQPredicate::Kind::Or;
    p->subs_ = std::move(subs);
    return p;
  }
  std::shared_ptr<VQPredicate> parseAnd(int depth) {
    std::vector<std::shared_ptr<VQPredicate>> subs;
    auto first = parseNot(depth);
    if (!first) return nullptr;
    subs.push_back(first);
    while (takeKeyword("AND") || takeSymbol("&&")) {
      auto next = parseNot(depth);
      if (!next) return nullptr;
      subs.push_back(next);
    }
    if (subs.size() == 1) return first;
    std::shared_ptr<VQPredicate> p(new VQPredicate);
    p->kind_ = VQPredicate::Kind::And;
    p->subs_ = std::move(subs);
    return p;
  }
  std::shared_ptr<VQPredicate> parseNot(int depth) {
    if (depth > kMaxDepth) return nullptr;
    // A lone "!" negates, but "!=" is left in place as a comparison operator. The two peeks
    // consume nothing but spaces, so a failed test leaves the text intact for the branches below.
    if (takeKeyword("NOT") || (peekSymbol("!") && !peekSymbol("!=") && takeSymbol("!"))) {
      // Recurses into itself rather than into parseAnd, so NOT covers just the next term: "NOT a
      // AND b" is And(Not(a), b). Repeated NOTs are allowed up to the depth limit.
      auto sub = parseNot(depth + 1);
      if (!sub) return nullptr;
      std::shared_ptr<VQPredicate> p(new VQPredicate);
      p->kind_ = VQPredicate::Kind::Not;
      p->subs_.push_back(sub);
      return p;
    }
    if (takeSymbol("(")) {
      // Parentheses and NOTs share one depth count. Sixty-four nested parentheses parse; one more
      // makes the depth 65 and parseOr gives up.
      auto inner = parseOr(depth + 1);
      if (!inner || !takeSymbol(")")) return nullptr;
      return inner;
    }
    // Both constants are tried before parseComparison, which would read the words as the start of
    // a key path.
    if (takeKeyword("TRUEPREDICATE")) return VQPredicate::truePredicate();
    if (takeKeyword("FALSEPREDICATE")) {
      std::shared_ptr<VQPredicate> p(new VQPredicate);
      p->kind_ = VQPredicate::Kind::False;
      return p;
    }
    return parseComparison();
  }

  bool parseOperator(VQPredicate::Op* op, int* options) {
    using Op = VQPredicate::Op;
    // Tried in this order, so the two-character symbols must precede "=", "<" and ">": with "<"
    // first, "<=" would leave a stray "=" for the operand.
    static const std::pair<const char*, Op> symbols[] = {
        {"==", Op::Equal}, {"!=", Op::NotEqual}, {"<>", Op::NotEqual}, {"<=", Op::LessEqual},
        {"=<", Op::LessEqual}, {">=", Op::GreaterEqual}, {"=>", Op::GreaterEqual}, {"=", Op::Equal},
        {"<", Op::Less}, {">", Op::Greater}};
    static const std::pair<const char*, Op> words[] = {
        {"CONTAINS", Op::Contains}, {"BEGINSWITH", Op::BeginsWith}, {"ENDSWITH", Op::EndsWith},
        {"LIKE", Op::Like}, {"MATCHES", Op::Matches}, {"IN", Op::In}};
    bool found = false;
    for (const auto& [sym, o] : symbols)
      if (takeSymbol(sym)) {
        *op = o;
        found = true;
        break;
      }
    if (!found)
      for (const auto& [w, o] : words)
        if (takeKeyword(w)) {
          *op = o;
          found = true;
          break;
        }
    if (!found) return false;
    *options = 0;
    // Modifiers have to touch the operator: "==[cd]" is read here, while in "== [cd]" the bracket
    // is left to parseOperand, which refuses it.
    if (pos_ < s_.size() && s_[pos_] == QLatin1Char('[')) {
      qsizetype close = s_.indexOf(QLatin1Char(']'), pos_);
      // The distance counts the opening bracket, so a limit of 3 allows at most two letters, as in
      // [cd].
      if (close < 0 || close - pos_ > 3) return false;
      const QString mods = s_.mid(pos_ + 1, close - pos_ - 1);
      if (mods.isEmpty()) return false;
      for (QChar c : mods) {
        // Either order is accepted, but a repeated letter such as [cc] falls through to the
        // refusal, as does any other letter.
        if (c == QLatin1Char('c') && !(*options & VQPredicate::CaseInsensitive)) *options |= VQPredicate::CaseInsensitive;
        else if (c == QLatin1Char('d') && !(*options & VQPredicate::DiacriticInsensitive)) *options |= VQPredicate::DiacriticInsensitive;
        else return false;
      }
      pos_ = close + 1;
    }
    return true;
  }

  // Expects pos_ on the opening quote. On success pos_ stands after the closing one; false means a
  // bad escape or a missing end.
  bool parseString(QString* out) {
    QChar quote = s_[pos_];
    ++pos_;
    QString r;
    // Only the kind of quote that opened the text closes it, so "it's" needs no escape.
    while (pos_ < s_.size() && s_[pos_] != quote) {
      QChar c = s_[pos_++];
      if (c != QLatin1Char('\\')) {
        r += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      QChar e = s_[pos_++];
      switch (e.unicode()) {
        case 'n': r += QLatin1Char('\n'); break;
        case 'r': r += QLatin1Char('\r'); break;
        case 't': r += QLatin1Char('\t'); break;
        case '\\': case '"': case '\'': r += e; break;
        case 'u': {
          bool ok = false;
          uint v = s_.mid(pos_, 4).toUInt(&ok, 16);
          // The length is checked as well, because a text that breaks off after fewer digits would
          // still convert. The value is one UTF-16 unit; a character above U+FFFF takes two
          // escapes.
          if (!ok || s_.mid(pos_, 4).size() != 4) return false;
          r += QChar(char16_t(v));
          pos_ += 4;
          break;
        }
        default: return false;
      }
    }
    // The text ended before the closing quote.
    if (pos_ >= s_.size()) return false;
    ++pos_;
    *out = r;
    return true;
  }

  // Reads a literal, an argument or a key path, told apart by the first character. allowList is
  // false for the items of a braced list, which keeps braces from nesting.
  bool parseOperand(VQPredicate::Operand* out, bool allowList) {
    skipSpace();
    if (pos_ >= s_.size()) return false;
    QChar c = s_[pos_];
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      QString str;
      if (!parseString(&str)) return false;
      out->value = str;
      return true;
    }
    if (takeSymbol("%@")) {
      if (nextArg_ >= args_.size()) return false;
      bool ok = false;
      // Arguments are consumed in the order of their placeholders. They enter as values and are
      // never parsed as text, so quotes or operators inside one have no effect.
      out->value = normalizedValue(args_[nextArg_++], &ok);
      return ok;
    }
    if (c == QLatin1Char('{')) {
      if (!allowList) return false;
      ++pos_;
      QVariantList items;
      // "{}" is accepted as an empty list, so the closing brace is looked for before the first
      // item.
      if (!takeSymbol("}")) {
        do {
          VQPredicate::Operand e;
          // Items must be constants; a key path inside braces is refused.
          if (!parseOperand(&e, false) || e.isKeyPath) return false;
          items << e.value;
        } while (takeSymbol(","));
        if (!takeSymbol("}")) return false;
      }
      out->value = items;
      return true;
    }
    if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.')) {
      qsizetype e = pos_ + 1;
      // A sign belongs to the number only right after an exponent letter: "1e-5" is read whole,
      // while "1-2" stops before the minus.
      while (e < s_.size() && (s_[e].isDigit() || s_[e] == QLatin1Char('.') || s_[e] == QLatin1Char('e') ||
                               s_[e] == QLatin1Char('E') ||
                               ((s_[e] == QLatin1Char('-') || s_[e] == QLatin1Char('+')) &&
                                (s_[e - 1] == QLatin1Char('e') || s_[e - 1] == QLatin1Char('E')))))
        ++e;
      const QString num = s_.mid(pos_, e - pos_);
      bool ok = false;
      // Whole numbers stay integers. Fractions, exponents and integers too large for 64 bits are
      // tried as doubles; "1.2.3" is scanned as one piece and then fails both.
      qlonglong i = num.toLongLong(&ok);
      if (ok) {
        out->value = i;
      } else {
        double d = num.toDouble(&ok);
        if (!ok || !std::isfinite(d)) return false;
        out->value = d;
      }
      pos_ = e;
      return true;
    }
    QString word = peekWord();
    if (word.isEmpty()) return false;
    // The constant words ignore case and are tested before key paths, so a key spelled like one of
    // them could not be reached.
    const QString upper = word.toUpper();
    if (upper == QLatin1String("TRUE") || upper == QLatin1String("YES")) {
      pos_ += word.size();
      out->value = true;
      return true;
    }
    if (upper == QLatin1String("FALSE") || upper == QLatin1String("NO")) {
      pos_ += word.size();
      out->value = false;
      return true;
    }
    if (upper == QLatin1String("NIL") || upper == QLatin1String("NULL")) {
      pos_ += word.size();
      out->value = QVariant();
      return true;
    }
    // A key path: words joined by dots, from the fixed list.
    QStringList parts;
    parts << word;
    pos_ += word.size();
    while (pos_ < s_.size() && s_[pos_] == QLatin1Char('.')) {
      ++pos_;
      qsizetype e = pos_;
      while (e < s_.size() && (s_[e].isLetterOrNumber() || s_[e] == QLatin1Char('_')) && s_[e].unicode() < 128) ++e;
      // A dot must be followed at once by a word, so a trailing dot or a space after it makes the
      // operand invalid.
      if (e == pos_) return false;
      parts << s_.mid(pos_, e - pos_);
      pos_ = e;
    }
    if (!VQPredicate::isKnownKeyPath(parts)) return false;
    out->isKeyPath = true;
    out->keyPath = parts;
    // The path is resolved once, here. Evaluation then works with the key and layer numbers and
    // compares no key names.
    const auto ref = VQGlyphFiltering::keyRefForPath(parts);
    out->keyId = ref.key;
    out->layerIndex = ref.layer;
    return true;
  }

  std::shared_ptr<VQPredicate> parseComparison() {
    std::shared_ptr<VQPredicate> p(new VQPredicate);
    p->kind_ = VQPredicate::Kind::Comparison;
    if (!parseOperand(&p->left_, true)) return nullptr;
    if (!parseOperator(&p->op_, &p->options_)) return nullptr;
    if (!parseOperand(&p->right_, true)) return nullptr;
    if (!p->left_.isKeyPath && !p->right_.isKeyPath) return nullptr;  // constants alone test nothing
    // Needs both operands, the operator and the options in place, since what it prepares depends
    // on all of them.
    p->compile();
    // A pattern ICU rejects fails the whole filter at parse time instead of quietly matching
    // nothing later.
    if (p->op_ == VQPredicate::Op::Matches && !p->right_.isKeyPath && !p->compiled_->regex) return nullptr;
    return p;
  }

  // References, not copies: the text and the arguments must outlive the parser.
  // predicateWithFormat keeps to this by using the parser within one call.
  const QString& s_;
  const QVariantList& args_;
  qsizetype pos_ = 0;
  // The next argument a placeholder takes; at the end it must equal the number of arguments given.
  qsizetype nextArg_ = 0;
};

// ---------------------------------------------------------------------------------------------
std::shared_ptr<VQPredicate> VQPredicate::predicateWithFormat(const QString& format, const QVariantList& arguments,
                                                              platform::Error* error) {
  VQPredicateParser parser(format, arguments);
  auto p = parser.parse();
  // Written only on failure; after success the caller's error object is as it was.
  if (!p && error) *error = invalidFilterError();
  return p;
}

std::shared_ptr<VQPredicate> VQPredicate::truePredicate() {
  std::shared_ptr<VQPredicate> p(new VQPredicate);
  p->kind_ = Kind::True;
  return p;
}

std::shared_ptr<VQPredicate> VQPredicate::andPredicate(const std::vector<std::shared_ptr<VQPredicate>>& subs) {
  return compound(Kind::And, subs);
}
std::shared_ptr<VQPredicate> VQPredicate::orPredicate(const std::vector<std::shared_ptr<VQPredicate>>& subs) {
  return compound(Kind::Or, subs);
}
// A null sub-predicate is kept and counts as true: it evaluates to false under the NOT and is
// written as NOT TRUEPREDICATE.
std::shared_ptr<VQPredicate> VQPredicate::notPredicate(std::shared_ptr<VQPredicate> sub) {
  std::shared_ptr<VQPredicate> p(new VQPredicate);
  p->kind_ = Kind::Not;
  p->subs_.push_back(std::move(sub));
  return p;
}

// One sub-predicate stands for itself, and none for the neutral element, so that the written text
// of a compound parses back to the same structure.
std::shared_ptr<VQPredicate> VQPredicate::compound(Kind kind, const std::vector<std::shared_ptr<VQPredicate>>& subs) {
  std::vector<std::shared_ptr<VQPredicate>> kept;
  for (const auto& s : subs)
    if (s) kept.push_back(s);
  // The sub-predicate itself is returned, shared with the caller and not copied.
  if (kept.size() == 1) return kept.front();
  std::shared_ptr<VQPredicate> p(new VQPredicate);
  if (kept.empty()) {
    // An AND of nothing holds for every glyph, an OR of nothing for none.
    p->kind_ = kind == Kind::And ? Kind::True : Kind::False;
    return p;
  }
  p->kind_ = kind;
  p->subs_ = std::move(kept);
  return p;
}

// Prepares whatever depends on the constant right side alone. It has to run again when an operand,
// the operator or the options change, because evaluation trusts these results without checking
// them against the operands.
void VQPredicate::compile() {
  compiled_ = std::make_unique<Compiled>();
  // With a key path on the right the value differs from glyph to glyph, so Compiled keeps its
  // defaults and evaluation reads both sides.
  if (kind_ != Kind::Comparison || right_.isKeyPath) return;
  if (op_ == Op::In && isList(right_.value)) {
    compiled_->hasSet = true;
    // Items are stored as folded text, so 65 and "65" are the same member. Nulls are left out, so
    // nil in the list matches nothing; an empty list leaves an empty set and a test that always
    // fails.
    for (const QVariant& v : right_.value.toList())
      if (!v.isNull()) compiled_->set.insert(foldedString(v.toString(), options_));
  } else if (op_ == Op::Matches) {
    const QString pattern = right_.value.toString();
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    uint32_t flags = (options_ & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    URegularExpression* re =
        uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), flags, &pe, &status);
    if (U_SUCCESS(status) && re) {
      // The limit applies to each match, so one costly pattern cannot stall a pass on a single
      // glyph; the match then ends with an error, which evaluation reads as no match.
      uregex_setTimeLimit(re, kRegexTimeLimit, &status);
      compiled_->regex = re;
    } else if (re) {
      uregex_close(re);
    }
  } else if (!right_.value.isNull() && !isList(right_.value)) {
    // Any other single constant is folded once here instead of once per glyph.
    compiled_->hasFolded = true;
    compiled_->folded = foldedString(right_.value.toString(), options_);
    // The right side must really be a string: a number has to go through valuesEqual, where it
    // never equals a text. LIKE, IN and the ordering operators also take the general route.
    compiled_->directString =
        left_.isKeyPath && right_.value.typeId() == QMetaType::QString &&
        VQGlyphFiltering::isStringKey({left_.keyId, left_.layerIndex}) &&
        (op_ == Op::Equal || op_ == Op::NotEqual || op_ == Op::Contains || op_ == Op::BeginsWith || op_ == Op::EndsWith);
    compiled_->right = right_.value.toString();
    if (compiled_->directString) compiled_->categoryField = VQGlyphFiltering::categoryFieldOfKey({left_.keyId, left_.layerIndex});
    // A needle without a space cannot span two values, so searching them one by one gives the same
    // answer: "E4" is found in "00E4" alone, while "4 00" could need the joined text. An empty
    // needle is left to the other routes.
    compiled_->eachUnicode = op_ == Op::Contains && left_.isKeyPath && left_.keyPath == QStringList{QStringLiteral("unicodeString")} &&
                             !compiled_->folded.contains(QLatin1Char(' ')) && !compiled_->folded.isEmpty();
    // Texts are kept as they stand and folded with [cd]. A comparison with [c] or [d] alone fits
    // neither form and reads the glyph itself.
    const bool keptForm = options_ == 0 || options_ == (CaseInsensitive | DiacriticInsensitive);
    if (keptForm && compiled_->directString && left_.keyPath == QStringList{QStringLiteral("name")})
      compiled_->kept = Compiled::Kept::Name;
    else if (keptForm && compiled_->directString && left_.keyPath == QStringList{QStringLiteral("note")})
      compiled_->kept = Compiled::Kept::Note;
    else if (keptForm && compiled_->eachUnicode && !compiled_->folded.contains(QChar(u'\0')))
      compiled_->kept = Compiled::Kept::Unicodes;
  }
}

// Compares structure, not meaning: "a AND b" and "b AND a" are unequal, as sub-predicates are
// compared in order. Compiled state is derived and plays no part.
bool VQPredicate::isEqual(const VQPredicate& o) const {
  if (kind_ != o.kind_) return false;
  if (kind_ == Kind::Comparison)
    return op_ == o.op_ && options_ == o.options_ && left_ == o.left_ && right_ == o.right_;
  if (subs_.size() != o.subs_.size()) return false;
  for (size_t i = 0; i < subs_.size(); ++i)
    if (!subs_[i] || !o.subs_[i] || !subs_[i]->isEqual(*o.subs_[i])) return false;
  return true;
}

// Parentheses go around a compound only when it is a child, so Or(a, And(b, c)) is written "a OR
// (b AND c)" and the outermost level has none.
QString VQPredicate::predicateFormat() const {
  auto sub = [](const std::shared_ptr<VQPredicate>& p) {
    if (!p) return QStringLiteral("TRUEPREDICATE");
    QString t = p->predicateFormat();
    return p->kind_ == Kind::And || p->kind_ == Kind::Or ? QLatin1Char('(') + t + QLatin1Char(')') : t;
  };
  switch (kind_) {
    case Kind::True: return QStringLiteral("TRUEPREDICATE");
    case Kind::False: return QStringLiteral("FALSEPREDICATE");
    // Only compounds need parentheses after NOT, which binds tighter than AND and OR; fewer
    // parentheses keep the written text within the nesting the parser accepts.
    case Kind::Not: return QStringLiteral("NOT ") + (subs_.empty() || !subs_[0] ? QStringLiteral("TRUEPREDICATE") : sub(subs_[0]));
    case Kind::And:
    case Kind::Or: {
      QStringList parts;
      for (const auto& s : subs_) parts << sub(s);
      return parts.join(kind_ == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    case Kind::Comparison: break;
  }
  // Indexed by the numeric value of Op, so the order here must follow the enum; an operator added
  // or moved there needs the same change here.
  static const char* names[] = {"==", "!=", "<", "<=", ">", ">=", "CONTAINS", "BEGINSWITH", "ENDSWITH",
                                "LIKE", "MATCHES", "IN"};
  QString op = QLatin1String(names[int(op_)]);
  if (options_) {
    op += QLatin1Char('[');
    // Always written c before d, whichever order was typed, and joined to the operator without a
    // space, as parseOperator demands.
    if (options_ & CaseInsensitive) op += QLatin1Char('c');
    if (options_ & DiacriticInsensitive) op += QLatin1Char('d');
    op += QLatin1Char(']');
  }
  auto operand = [](const Operand& o) { return o.isKeyPath ? o.keyPath.join(QLatin1Char('.')) : writeValue(o.value); };
  return operand(left_) + QLatin1Char(' ') + op + QLatin1Char(' ') + operand(right_);
}

// Builds a separate tree and leaves this one unchanged, so a filter written for layer0 can serve
// several masters at once.
std::shared_ptr<VQPredicate> VQPredicate::predicateReplacingLayer0(int masterIndex) const {
  std::shared_ptr<VQPredicate> p(new VQPredicate);
  p->kind_ = kind_;
  p->op_ = op_;
  p->options_ = options_;
  p->left_ = left_;
  p->right_ = right_;
  const QString layer = QStringLiteral("layer%1").arg(masterIndex);
  // With masterIndex 2 the first word "layer0" becomes "layer2" and layerIndex becomes 2. The key
  // after the dot stays the same, so keyId is kept.
  for (Operand* o : {&p->left_, &p->right_})
    if (o->isKeyPath && o->keyPath.size() == 2 && o->keyPath[0] == QLatin1String("layer0")) {
      o->keyPath[0] = layer;
      o->layerIndex = masterIndex;
    }
  for (const auto& s : subs_) p->subs_.push_back(s ? s->predicateReplacingLayer0(masterIndex) : nullptr);
  // The copy needs compiled state of its own: it depends on the new layer index, and a regex and
  // its lock belong to one predicate.
  if (kind_ == Kind::Comparison) p->compile();
  return p;
}

// True as soon as one comparison in the tree can use kept texts; when it is false, making them
// would gain this predicate nothing.
bool VQPredicate::readsGlyphTexts() const {
  if (kind_ == Kind::Comparison) return compiled_ && compiled_->kept != Compiled::Kept::None;
  for (const auto& s : subs_)
    if (s && s->readsGlyphTexts()) return true;
  return false;
}

// Stricter: no comparison may need anything else. Constants read nothing and therefore pass.
bool VQPredicate::readsOnlyGlyphTexts() const {
  if (kind_ == Kind::True || kind_ == Kind::False) return true;
  if (kind_ == Kind::Comparison) return compiled_ && compiled_->kept != Compiled::Kept::None;
  for (const auto& s : subs_)
    if (s && !s->readsOnlyGlyphTexts()) return false;
  return true;
}

// The same question for the category, subcategory and script strings a caller can supply.
bool VQPredicate::readsGlyphCategories() const {
  if (kind_ == Kind::Comparison) return compiled_ && compiled_->categoryField >= 0;
  for (const auto& s : subs_)
    if (s && s->readsGlyphCategories()) return true;
  return false;
}

// True when those strings answer each comparison of the tree; constants again pass.
bool VQPredicate::readsOnlyGlyphCategories() const {
  if (kind_ == Kind::True || kind_ == Kind::False) return true;
  if (kind_ == Kind::Comparison) return compiled_ && compiled_->categoryField >= 0;
  for (const auto& s : subs_)
    if (s && !s->readsOnlyGlyphCategories()) return false;
  return true;
}

// Decided per comparison, so a mixture passes: a name test joined to a category test is true here
// although both of the stricter tests above answer false.
bool VQPredicate::readsOnlyKeptValues() const {
  if (kind_ == Kind::True || kind_ == Kind::False) return true;
  if (kind_ == Kind::Comparison) return compiled_ && (compiled_->kept != Compiled::Kept::None || compiled_->categoryField >= 0);
  for (const auto& s : subs_)
    if (s && !s->readsOnlyKeptValues()) return false;
  return true;
}

// Without supplied texts, what is compared comes from the glyph itself.
bool VQPredicate::evaluateWithObject(const VQGlyph* glyph) const { return evaluateWithObject(glyph, nullptr); }

bool VQPredicate::evaluateWithObject(const VQGlyph* glyph, const GlyphTexts* texts) const {
  switch (kind_) {
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::Not: return subs_.empty() || !subs_[0] ? false : !subs_[0]->evaluateWithObject(glyph, texts);
    // Both compounds stop at the first sub-predicate that decides, so the order of the terms
    // affects the cost but not the answer. Null entries are skipped.
    case Kind::And:
      for (const auto& s : subs_)
        if (s && !s->evaluateWithObject(glyph, texts)) return false;
      return true;
    case Kind::Or:
      for (const auto& s : subs_)
        if (s && s->evaluateWithObject(glyph, texts)) return true;
      return false;
    case Kind::Comparison: break;
  }
  // hasTexts is checked separately because a caller may pass categories without texts. A
  // comparison with no kept form falls through to the routes below.
  if (texts && texts->hasTexts && compiled_ && compiled_->kept != Compiled::Kept::None) {
    // The kept form for the options: as it stands, or folded ([cd]) against the folded needle.
    const bool folded = options_ != 0;
    const QString& needle = compiled_->folded;
    // One search over the joined values serves, since this form is chosen only for needles that
    // hold no space.
    if (compiled_->kept == Compiled::Kept::Unicodes)
      return (folded ? texts->unicodesFolded : texts->unicodes).contains(needle);
    const bool note = compiled_->kept == Compiled::Kept::Note;
    const QStringView text = note ? (folded ? texts->noteFolded : texts->note) : (folded ? texts->nameFolded : texts->name);
    // An empty note is no note: it equals, contains, begins and ends with nothing.
    if (note && text.isEmpty()) return op_ == Op::NotEqual;
    switch (op_) {
      case Op::Equal: return text == (folded ? needle : compiled_->right);
      case Op::NotEqual: return text != (folded ? needle : compiled_->right);
      case Op::Contains: return text.contains(needle);
      case Op::BeginsWith: return text.startsWith(needle);
      case Op::EndsWith: return text.endsWith(needle);
      default: break;
    }
  }
  if (compiled_ && compiled_->eachUnicode) {
    // A null glyph has no values to contain anything.
    if (!glyph) return false;
    for (const QString& u : glyph->unicodes())
      if (foldedContains(u, compiled_->folded, options_)) return true;
    return false;
  }
  if (compiled_ && compiled_->directString) {
    const VQGlyphFiltering::KeyRef ref{left_.keyId, left_.layerIndex};
    // A string supplied by the caller takes precedence; a null pointer there means the glyph has
    // to be asked.
    const QString* kept = nullptr;
    if (texts && compiled_->categoryField >= 0)
      kept = compiled_->categoryField == 0 ? texts->category : compiled_->categoryField == 1 ? texts->subCategory : texts->script;
    if (const QString* text = kept ? kept : VQGlyphFiltering::stringOfKey(glyph, ref)) {
      // For some keys an empty string stands for no value. Such a value equals, contains, begins
      // and ends with nothing, so only != is true for it.
      const bool missing = text->isEmpty() && VQGlyphFiltering::emptyStringIsNull(ref);
      const QString& needle = compiled_->folded;
      // When both sides are ASCII, folding amounts to ignoring case at most, so the text can be
      // compared in place without a folded copy.
      const bool ascii = options_ && isAscii(needle) && isAscii(*text);
      const Qt::CaseSensitivity cs = (options_ & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
      switch (op_) {
        case Op::Equal:
        case Op::NotEqual: {
          bool eq = false;
          if (!missing)
            eq = !options_ ? *text == compiled_->right
                 : ascii   ? QString::compare(*text, needle, cs) == 0
                           : foldedString(*text, options_) == needle;
          return op_ == Op::Equal ? eq : !eq;
        }
        case Op::Contains:
          return !missing && foldedContains(*text, needle, options_);
        case Op::BeginsWith:
          if (missing) return false;
          if (!options_ || ascii) return text->startsWith(needle, options_ ? cs : Qt::CaseSensitive);
          return foldedString(*text, options_).startsWith(needle);
        case Op::EndsWith:
          if (missing) return false;
          if (!options_ || ascii) return text->endsWith(needle, options_ ? cs : Qt::CaseSensitive);
          return foldedString(*text, options_).endsWith(needle);
        default:
          break;
      }
    }
  }
  // The general route, for operators, keys and operand types the shortcuts above do not cover.
  // Here a key's value is fetched as a variant for each glyph.
  auto valueOf = [glyph](const Operand& o) {
    return o.isKeyPath ? VQGlyphFiltering::valueForKey(glyph, {o.keyId, o.layerIndex}) : o.value;
  };
  const QVariant lv = valueOf(left_);
  const QVariant rv = valueOf(right_);
  const bool constRight = !right_.isKeyPath;
  auto fold = [this](const QVariant& v) { return foldedString(v.toString(), options_); };
  // Reuses the folded constant when there is one; a key path on the right is folded for each
  // glyph.
  auto rightFolded = [&]() { return constRight && compiled_->hasFolded ? compiled_->folded : fold(rv); };

  switch (op_) {
    case Op::Equal:
    case Op::NotEqual: {
      bool eq;
      // Nulls, lists and numbers on the left have nothing to fold and are compared by valuesEqual
      // even when options are given.
      if (options_ && !lv.isNull() && !rv.isNull() && !isNumber(lv) && !isList(lv) && !isList(rv))
        eq = fold(lv) == rightFolded();
      else
        eq = valuesEqual(lv, rv);
      return op_ == Op::Equal ? eq : !eq;
    }
    case Op::Less: case Op::LessEqual: case Op::Greater: case Op::GreaterEqual: {
      // Nothing orders against null or a list, so x < 5 and x >= 5 are both false when x is nil,
      // and NOT (x < 5) is not the same as x >= 5.
      if (lv.isNull() || rv.isNull() || isList(lv) || isList(rv)) return false;
      int c;
      if (isNumber(lv) && isNumber(rv)) {
        double a = lv.toDouble(), b = rv.toDouble();
        c = a < b ? -1 : a > b ? 1 : 0;
      } else {
        // Unless both sides are numbers they are compared as folded text by character code, which
        // puts "10" before "9".
        c = fold(lv).compare(rightFolded());
      }
      switch (op_) {
        case Op::Less: return c < 0;
        case Op::LessEqual: return c <= 0;
        case Op::Greater: return c > 0;
        default: return c >= 0;
      }
    }
    case Op::Contains:
      if (lv.isNull() || rv.isNull()) return false;
      // In a list CONTAINS looks for a whole element: a list holding "abc" contains "abc" but not
      // "ab". On a single text it looks for a part.
      if (isList(lv)) {
        const QString needle = rightFolded();
        for (const QVariant& e : lv.toList())
          if (fold(e) == needle) return true;
        return false;
      }
      return foldedContains(lv.toString(), rightFolded(), options_);
    case Op::BeginsWith:
      return !lv.isNull() && !rv.isNull() && !isList(lv) && fold(lv).startsWith(rightFolded());
    case Op::EndsWith:
      return !lv.isNull() && !rv.isNull() && !isList(lv) && fold(lv).endsWith(rightFolded());
    case Op::Like:
      // The pattern is folded along with the text; the wildcards * and ? come through folding
      // unchanged.
      return !lv.isNull() && !rv.isNull() && !isList(lv) && likeMatch(fold(lv), rightFolded());
    case Op::Matches: {
      if (lv.isNull() || rv.isNull() || isList(lv)) return false;
      // Needs a named variable, because ICU reads the caller's characters in place and they must
      // stay alive through the match.
      const QString text = lv.toString();
      if (constRight) {
        if (!compiled_->regex) return false;
        // Held from setting the text until the result is read, so another thread cannot swap the
        // text in the middle of a match.
        std::lock_guard<std::mutex> lock(compiled_->regexLock);
        UErrorCode st = U_ZERO_ERROR;
        uregex_setText(compiled_->regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &st);
        // The pattern must cover the whole text: "a" does not match "abc", but "a.*" does.
        UBool m = uregex_matches(compiled_->regex, -1, &st);
        uregex_setText(compiled_->regex, u"", 0, &st);
        // An error, including the time limit running out, counts as no match.
        return U_SUCCESS(st) && m;
      }
      return false;  // a pattern from a key path is not compiled at evaluation time
    }
    case Op::In: {
      if (lv.isNull() || rv.isNull()) return false;
      if (constRight && compiled_->hasSet) {
        // The set holds single texts, so a list on the left is never a member.
        if (isList(lv)) return false;
        return compiled_->set.contains(fold(lv));
      }
      if (isList(rv)) {
        // The list comes from a key here and is compared element by element with the rules of the
        // set: folded text, nulls skipped.
        const QString needle = fold(lv);
        for (const QVariant& e : rv.toList())
          if (!e.isNull() && fold(e) == needle) return true;
        return false;
      }
      // With a single text on the right, IN is CONTAINS with the sides exchanged: "a" IN name asks
      // whether the name contains "a".
      return fold(rv).contains(fold(lv));
    }
  }
  return false;
}
