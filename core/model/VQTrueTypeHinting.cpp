/*
 * Parses, evaluates and prints a small glyph filter language, and converts zones, stems and hints
 * between stored dictionaries and typed values. Filter text passes through tokenize and Parser
 * into a tree of nodes, which evaluateNode and formatNode walk. Zones and stems carry such a
 * filter with a cleaned delta dictionary; fromDict reads them, while zoneDict and stemDict write
 * them with the filter printed back to text. The lookup table keeps disjoint pieces, so the range
 * set last wins. Hints are read into VQTTHintInfo, whose index lists depend on which references
 * could be parsed.
 */
#include "core/model/VQTrueTypeHinting.h"

#include <algorithm>
#include <cmath>

#include "core/model/VQModel.h"

// ---------------------------------------------------------------------------------------------
// Glyph filter

struct VQGlyphPredicate::Node {
  // One node type serves every kind: Compare uses key, equal and value, while the others use
  // children. The parser gives And and Or at least two children and Not exactly one.
  enum Kind { Compare, And, Or, Not } kind = Compare;
  QString key;  // category, subCategory or script
  bool equal = true;
  QString value;
  std::vector<std::unique_ptr<Node>> children;
};

namespace {

using Node = VQGlyphPredicate::Node;

// The text is filled for Word and Text only; for Text it is the content without its quotes and
// with escapes resolved.
struct Token {
  enum Kind { Word, Text, Eq, Ne, LParen, RParen, AndOp, OrOp, NotOp, End } kind;
  QString text;
};

// Cuts the text into tokens and closes the list with End, on which the parser relies to stop.
// Returns false with a reason at the first character that starts no token or at a quote that is
// never closed.
bool tokenize(const QString& s, std::vector<Token>* out, QString* error) {
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n) {
    const QChar c = s[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == u'(' || c == u')') {
      out->push_back({c == u'(' ? Token::LParen : Token::RParen, {}});
      ++i;
    } else if (c == u'=' && i + 1 < n && s[i + 1] == u'=') {
      out->push_back({Token::Eq, {}});
      i += 2;
    } else if (c == u'=') {
      // A single = means the same as ==, so both spellings give one token.
      out->push_back({Token::Eq, {}});
      ++i;
    } else if (c == u'!' && i + 1 < n && s[i + 1] == u'=') {
      // Tested before the lone ! further down; otherwise "!=" would be read as NOT followed by =.
      out->push_back({Token::Ne, {}});
      i += 2;
    } else if (c == u'<' && i + 1 < n && s[i + 1] == u'>') {
      out->push_back({Token::Ne, {}});
      i += 2;
    } else if (c == u'!') {
      out->push_back({Token::NotOp, {}});
      ++i;
    } else if (c == u'&' && i + 1 < n && s[i + 1] == u'&') {
      out->push_back({Token::AndOp, {}});
      i += 2;
    } else if (c == u'|' && i + 1 < n && s[i + 1] == u'|') {
      out->push_back({Token::OrOp, {}});
      i += 2;
    } else if (c == u'\'' || c == u'"') {
      QString text;
      qsizetype j = i + 1;
      bool closed = false;
      while (j < n) {
        // A backslash takes the next character literally, which lets a text hold its own quote
        // character or a backslash. A backslash at the very end has nothing to escape and is taken
        // as text, and the quote then counts as unterminated.
        if (s[j] == u'\\' && j + 1 < n) {
          text += s[j + 1];
          j += 2;
          continue;
        }
        if (s[j] == c) {
          closed = true;
          break;
        }
        text += s[j++];
      }
      if (!closed) {
        if (error) *error = QStringLiteral("unterminated text");
        return false;
      }
      out->push_back({Token::Text, text});
      // j stands on the closing quote, so reading goes on one past it.
      i = j + 1;
    } else if (c.isLetter() || c == u'_') {
      qsizetype j = i;
      while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_')) ++j;
      const QString word = s.mid(i, j - i);
      // The operators are recognised in any letter case, so "and" works like "AND". Other words
      // keep their case, because the parser compares keys exactly.
      const QString upper = word.toUpper();
      if (upper == QLatin1String("AND")) out->push_back({Token::AndOp, {}});
      else if (upper == QLatin1String("OR")) out->push_back({Token::OrOp, {}});
      else if (upper == QLatin1String("NOT")) out->push_back({Token::NotOp, {}});
      else out->push_back({Token::Word, word});
      i = j;
    } else {
      if (error) *error = QStringLiteral("unexpected character '%1'").arg(c);
      return false;
    }
  }
  out->push_back({Token::End, {}});
  return true;
}

// Limits how far parentheses and NOT may nest. This bounds the recursion of the parser and also
// that of evaluateNode and formatNode, which descend the finished tree.
constexpr int kMaxDepth = 64;

// Recursive descent in which the call order sets the precedence: parseOr calls parseAnd, which
// calls parseUnary. NOT thus binds tightest and OR loosest, so "a OR b AND c" groups as a OR (b
// AND c). A null result means failure with the reason already recorded, and callers just pass it
// up.
class Parser {
 public:
  // Keeps a reference to the tokens, so the list must outlive the parser and must end with End.
  Parser(const std::vector<Token>& t, QString* e) : tokens_(t), error_(e) {}
  std::unique_ptr<Node> parse() {
    auto n = parseOr(0);
    // Leftover tokens make the whole filter invalid, for example a second comparison with no AND
    // or OR before it.
    if (n && tokens_[pos_].kind != Token::End) return fail(QStringLiteral("unexpected text after the filter"));
    return n;
  }

 private:
  std::unique_ptr<Node> fail(const QString& why) {
    // The first reason recorded is kept.
    if (error_ && error_->isEmpty()) *error_ = why;
    return nullptr;
  }
  std::unique_ptr<Node> parseOr(int depth) {
    if (depth > kMaxDepth) return fail(QStringLiteral("the filter nests too deeply"));
    auto left = parseAnd(depth);
    if (!left) return nullptr;
    // A lone operand is returned without a wrapper. That is why an Or node has at least two
    // children and formatNode needs no parentheses around single comparisons.
    if (tokens_[pos_].kind != Token::OrOp) return left;
    auto n = std::make_unique<Node>();
    n->kind = Node::Or;
    n->children.push_back(std::move(left));
    // A run of ORs becomes one flat node, so "a OR b OR c" gives three children and uses up no
    // depth.
    while (tokens_[pos_].kind == Token::OrOp) {
      ++pos_;
      auto right = parseAnd(depth);
      if (!right) return nullptr;
      n->children.push_back(std::move(right));
    }
    return n;
  }
  // Works like parseOr one level tighter: operands come from parseUnary and a run of ANDs becomes
  // one flat node.
  std::unique_ptr<Node> parseAnd(int depth) {
    auto left = parseUnary(depth);
    if (!left) return nullptr;
    if (tokens_[pos_].kind != Token::AndOp) return left;
    auto n = std::make_unique<Node>();
    n->kind = Node::And;
    n->children.push_back(std::move(left));
    while (tokens_[pos_].kind == Token::AndOp) {
      ++pos_;
      auto right = parseUnary(depth);
      if (!right) return nullptr;
      n->children.push_back(std::move(right));
    }
    return n;
  }
  std::unique_ptr<Node> parseUnary(int depth) {
    if (depth > kMaxDepth) return fail(QStringLiteral("the filter nests too deeply"));
    const Token& t = tokens_[pos_];
    if (t.kind == Token::NotOp) {
      ++pos_;
      // NOT takes only the next comparison, group or further NOT, so "NOT a AND b" means (NOT a)
      // AND b. Each NOT adds one to the depth, as a parenthesis does.
      auto inner = parseUnary(depth + 1);
      if (!inner) return nullptr;
      auto n = std::make_unique<Node>();
      n->kind = Node::Not;
      n->children.push_back(std::move(inner));
      return n;
    }
    if (t.kind == Token::LParen) {
      ++pos_;
      auto inner = parseOr(depth + 1);
      if (!inner) return nullptr;
      if (tokens_[pos_].kind != Token::RParen) return fail(QStringLiteral("missing ')'"));
      ++pos_;
      // Parentheses leave no node of their own; the grouping lives in the shape of the tree, and
      // formatNode writes parentheses again where it needs them.
      return inner;
    }
    return parseComparison();
  }
  std::unique_ptr<Node> parseComparison() {
    const Token& key = tokens_[pos_];
    if (key.kind != Token::Word) return fail(QStringLiteral("a comparison must start with category, subCategory or script"));
    // Only these three keys may enter the tree. evaluateNode depends on that, since it treats
    // whatever is neither category nor subCategory as script.
    if (key.text != QLatin1String("category") && key.text != QLatin1String("subCategory") && key.text != QLatin1String("script"))
      return fail(QStringLiteral("unknown key '%1'").arg(key.text));
    ++pos_;
    const Token& op = tokens_[pos_];
    if (op.kind != Token::Eq && op.kind != Token::Ne) return fail(QStringLiteral("expected == or !="));
    ++pos_;
    const Token& value = tokens_[pos_];
    // The right side must be quoted, so a bare word such as Letter is refused.
    if (value.kind != Token::Text) return fail(QStringLiteral("expected a quoted text"));
    ++pos_;
    auto n = std::make_unique<Node>();
    n->key = key.text;
    n->equal = op.kind == Token::Eq;
    n->value = value.text;
    return n;
  }
  const std::vector<Token>& tokens_;
  QString* error_;
  // Advances only past a token that was recognised and is not End, so tokens_[pos_] stays within
  // the list.
  size_t pos_ = 0;
};

// Walks the tree recursively; And stops at the first false child and Or at the first true one.
bool evaluateNode(const Node& n, const QString& category, const QString& subCategory, const QString& script) {
  switch (n.kind) {
    case Node::Compare: {
      const QString& v = n.key == QLatin1String("category") ? category : n.key == QLatin1String("subCategory") ? subCategory : script;
      // One expression covers both operators. For script != 'latin' and a latin glyph it is (true)
      // == false, hence false; for any other script it is (false) == false, hence true.
      return (v == n.value) == n.equal;
    }
    case Node::And:
      for (const auto& c : n.children)
        if (!evaluateNode(*c, category, subCategory, script)) return false;
      return true;
    case Node::Or:
      for (const auto& c : n.children)
        if (evaluateNode(*c, category, subCategory, script)) return true;
      return false;
    case Node::Not:
      return !evaluateNode(*n.children.front(), category, subCategory, script);
  }
  return false;
}

// Backslashes must be doubled before quotes are escaped; in the other order the backslashes added
// for the quotes would be doubled too. The text it's becomes 'it\'s', which tokenize reads back as
// it's.
QString quoted(const QString& s) {
  QString t = s;
  t.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
  return u'\'' + t + u'\'';
}

// Prints the tree as text that parses back to the same tree, which zoneDict, stemDict and the
// equality operators rely on.
QString formatNode(const Node& n) {
  switch (n.kind) {
    case Node::Compare:
      return n.key + (n.equal ? QLatin1String(" == ") : QLatin1String(" != ")) + quoted(n.value);
    case Node::And:
    case Node::Or: {
      QStringList parts;
      for (const auto& c : n.children) {
        const QString f = formatNode(*c);
        // A nested And or Or gets parentheses even where precedence would not require them: a OR b
        // AND c is printed as a OR (b AND c).
        parts << (c->kind == Node::Compare || c->kind == Node::Not ? f : u'(' + f + u')');
      }
      return parts.join(n.kind == Node::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    case Node::Not: {
      const Node& c = *n.children.front();
      const QString f = formatNode(c);
      // Everything but a comparison is put in parentheses, so a double negation is printed as NOT
      // (NOT a).
      return QLatin1String("NOT ") + (c.kind == Node::Compare ? f : u'(' + f + u')');
    }
  }
  return {};
}

}  // namespace

VQGlyphPredicate::VQGlyphPredicate(std::unique_ptr<Node> root) : root_(std::move(root)) {}
// Defined here, where Node is a complete type, because the unique_ptr member has to delete it.
VQGlyphPredicate::~VQGlyphPredicate() = default;

// Reasons are gathered in a local text, so the tokenizer and parser work the same when the caller
// passes no error pointer. Empty text fails too: its only token is End, which cannot start a
// comparison.
std::shared_ptr<const VQGlyphPredicate> VQGlyphPredicate::predicateWithFormat(const QString& text, QString* error) {
  QString why;
  std::vector<Token> tokens;
  if (text.size() > 10000) why = QStringLiteral("the filter is too long");
  else if (tokenize(text, &tokens, &why)) {
    Parser p(tokens, &why);
    if (auto root = p.parse()) return std::make_shared<VQGlyphPredicate>(std::move(root));
  }
  if (error) *error = why.isEmpty() ? QStringLiteral("not a glyph filter") : why;
  return nullptr;
}

bool VQGlyphPredicate::evaluate(const QString& category, const QString& subCategory, const QString& script) const {
  return evaluateNode(*root_, category, subCategory, script);
}

bool VQGlyphPredicate::evaluateWithObject(const VQGlyph* glyph) const {
  // Without a glyph the three values are empty texts, so category != 'Letter' holds and category
  // == 'Letter' does not.
  if (!glyph) return evaluate({}, {}, {});
  return evaluate(glyph->category(), glyph->subCategory(), glyph->script());
}

QString VQGlyphPredicate::predicateFormat() const { return formatNode(*root_); }

// ---------------------------------------------------------------------------------------------
// Deltas

QString VQInstanceKey(const VQInstance* instance) { return instance ? instance->name() : QString(); }

std::optional<int> VQDeltaValueForSize(const QVariantMap& sizes, int ppem) {
  // Keys are texts in a QVariantMap; a number key reads as its decimal text, so both forms meet
  // here, also "12.0" written by tools that keep numbers as reals.
  const QString key = QString::number(ppem);
  auto it = sizes.constFind(key);
  if (it == sizes.constEnd()) {
    // Reached only when the plain decimal key is missing. Each key is then compared as a number,
    // and the first match in key order is taken.
    for (auto j = sizes.constBegin(); j != sizes.constEnd(); ++j) {
      bool ok = false;
      const double d = j.key().trimmed().toDouble(&ok);
      if (ok && d == double(ppem)) {
        it = j;
        break;
      }
    }
  }
  if (it == sizes.constEnd()) return std::nullopt;
  bool ok = false;
  const double v = it.value().toDouble(&ok);
  // A value that is no number, not finite or beyond 1e9 counts as no correction, and the bound
  // keeps the cast within int. The cast drops fractions: 2.7 gives 2 and -2.7 gives -2.
  if (!ok || !std::isfinite(v) || std::abs(v) > 1e9) return std::nullopt;
  return int(v);
}

// Rebuilds the dictionary without the entry being set and adds the new value at the end. With
// {"A": {"12.0": 3}}, key "A", size 12 and value 0, the old entry is skipped, "A" is left without
// sizes and the result is empty.
QVariantMap VQDeltaBySettingCorrection(const QVariantMap& delta, const QString& instanceKey, int ppem, int value) {
  QVariantMap out;
  for (auto it = delta.constBegin(); it != delta.constEnd(); ++it) {
    const QVariantMap sizes = it.value().toMap();
    QVariantMap kept;
    for (auto s = sizes.constBegin(); s != sizes.constEnd(); ++s) {
      bool ok = false;
      const double d = s.key().trimmed().toDouble(&ok);
      // Compares as numbers, so "12" and "12.0" both give way to the new value. The same size
      // under other instance keys is kept.
      if (ok && it.key() == instanceKey && d == double(ppem)) continue;
      // Whole sizes are rewritten as plain decimals, "12.0" as "12", the form VQDeltaValueForSize
      // tries first. Keys such as "12.5" or ones that are not numbers keep their text.
      kept.insert(ok && d == std::trunc(d) ? QString::number(qint64(d)) : s.key(), s.value());
    }
    if (!kept.isEmpty()) out.insert(it.key(), kept);
  }
  if (value != 0) {
    // Starts from an empty map when the instance had no entry or lost its last one above.
    QVariantMap sizes = out.value(instanceKey).toMap();
    sizes.insert(QString::number(ppem), value);
    out.insert(instanceKey, sizes);
  }
  return out;
}

namespace {
// A value that does not convert to a map becomes an empty one, so it is dropped together with the
// truly empty ones. An empty result therefore means no deltas at all, and the dictionary writers
// can leave the key out.
QVariantMap cleanDelta(const QVariantMap& d) {
  QVariantMap out;
  for (auto it = d.constBegin(); it != d.constEnd(); ++it) {
    const QVariantMap sizes = it.value().toMap();
    if (!sizes.isEmpty()) out.insert(it.key(), sizes);
  }
  return out;
}

// A value that is not text, is blank or does not parse gives null, meaning no filter; the parser's
// reason is not passed on.
VQGlyphFilter filterFromValue(const QVariant& v) {
  if (v.typeId() != QMetaType::QString || v.toString().trimmed().isEmpty()) return nullptr;
  return VQGlyphPredicate::predicateWithFormat(v.toString());
}

// Reads through double, so reals and numeric texts are accepted as well. Halves round away from
// zero: 12.5 gives 13 and -12.5 gives -13. Up to 1e15 a double holds every whole number exactly
// and the result fits in int64_t.
std::optional<int64_t> integerValue(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !std::isfinite(d) || std::abs(d) > 1e15) return std::nullopt;
  return int64_t(std::llround(d));
}
}  // namespace

void VQAlignmentZone::setDelta(const QVariantMap& d) { delta_ = cleanDelta(d); }
void VQTTStem::setDelta(const QVariantMap& d) { delta_ = cleanDelta(d); }

// Position and size are written in every case, the rest only when set; fromDict gives an absent
// key its default, so leaving it out loses nothing.
QVariantMap VQAlignmentZone::zoneDict() const {
  QVariantMap d;
  d.insert(QStringLiteral("position"), qlonglong(position_));
  d.insert(QStringLiteral("size"), qlonglong(size_));
  if (!name_.isEmpty()) d.insert(QStringLiteral("name"), name_);
  if (!options_.isEmpty()) d.insert(QStringLiteral("options"), options_);
  if (!delta_.isEmpty()) d.insert(QStringLiteral("delta"), delta_);
  if (filter_) d.insert(QStringLiteral("filter"), filter_->predicateFormat());
  return d;
}

std::optional<VQAlignmentZone> VQAlignmentZone::fromDict(const QVariantMap& d) {
  const std::optional<int64_t> position = integerValue(d.value(QStringLiteral("position")));
  if (!position) return std::nullopt;
  // Only the position is required; a missing or unreadable size becomes 0.
  VQAlignmentZone z(*position, integerValue(d.value(QStringLiteral("size"))).value_or(0));
  z.name_ = d.value(QStringLiteral("name")).toString();
  z.options_ = d.value(QStringLiteral("options")).toMap();
  z.setDelta(d.value(QStringLiteral("delta")).toMap());
  z.filter_ = filterFromValue(d.value(QStringLiteral("filter")));
  return z;
}

bool VQAlignmentZone::operator==(const VQAlignmentZone& o) const {
  // Filters are compared by their printed text, since two equal filters parsed separately are
  // different objects. No filter gives an empty text, which no real filter prints.
  auto f = [](const VQGlyphFilter& p) { return p ? p->predicateFormat() : QString(); };
  return position_ == o.position_ && size_ == o.size_ && name_ == o.name_ && options_ == o.options_ && delta_ == o.delta_ &&
         f(filter_) == f(o.filter_);
}

QVariantMap VQTTStem::stemDict() const {
  QVariantMap d;
  if (!name_.isEmpty()) d.insert(QStringLiteral("name"), name_);
  d.insert(QStringLiteral("width"), width_);
  // Written only when true; fromDict reads a missing key as false.
  if (horizontal_) d.insert(QStringLiteral("horizontal"), 1);
  if (!delta_.isEmpty()) d.insert(QStringLiteral("delta"), delta_);
  if (filter_) d.insert(QStringLiteral("filter"), filter_->predicateFormat());
  return d;
}

// Fails without a finite width. The width stays a real number and is not rounded as a zone's
// position is.
std::optional<VQTTStem> VQTTStem::fromDict(const QVariantMap& d) {
  bool ok = false;
  const double w = d.value(QStringLiteral("width")).toDouble(&ok);
  if (!ok || !std::isfinite(w)) return std::nullopt;
  VQTTStem s;
  s.name_ = d.value(QStringLiteral("name")).toString();
  s.width_ = w;
  const QVariant h = d.value(QStringLiteral("horizontal"));
  // QVariant's own toBool takes nearly every non-empty text as true, "no" included. Texts are
  // therefore tested by hand, and only "1" or "true" in any letter case count.
  s.horizontal_ = h.typeId() == QMetaType::QString ? (h.toString() == QLatin1String("1") || h.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                                                   : h.toBool();
  s.setDelta(d.value(QStringLiteral("delta")).toMap());
  s.filter_ = filterFromValue(d.value(QStringLiteral("filter")));
  return s;
}

bool VQTTStem::operator==(const VQTTStem& o) const {
  auto f = [](const VQGlyphFilter& p) { return p ? p->predicateFormat() : QString(); };
  return name_ == o.name_ && width_ == o.width_ && horizontal_ == o.horizontal_ && delta_ == o.delta_ && f(filter_) == f(o.filter_);
}

namespace {
bool isHintingList(const QString& name) { return name == QLatin1String("TTFZones") || name == QLatin1String("TTFStems"); }
}  // namespace

// Other parameter names, and values that are no list, pass through unchanged. Inside a list,
// entries that are neither zones nor stems are kept in their place.
QVariant VQHintingValueToStored(const QString& name, const QVariant& value) {
  if (!isHintingList(name) || value.typeId() != QMetaType::QVariantList) return value;
  QVariantList out;
  for (const QVariant& v : value.toList()) {
    if (v.userType() == qMetaTypeId<VQAlignmentZone>()) out << v.value<VQAlignmentZone>().zoneDict();
    else if (v.userType() == qMetaTypeId<VQTTStem>()) out << v.value<VQTTStem>().stemDict();
    else out << v;
  }
  return out;
}

QVariant VQHintingValueFromStored(const QString& name, const QVariant& value) {
  if (!isHintingList(name) || value.typeId() != QMetaType::QVariantList) return value;
  // The list's name decides what its dictionaries become, since they carry no type of their own.
  const bool zones = name == QLatin1String("TTFZones");
  QVariantList out;
  for (const QVariant& v : value.toList()) {
    if (v.typeId() != QMetaType::QVariantMap) {
      out << v;
      continue;
    }
    if (zones) {
      // A dictionary without a usable position stays a dictionary, so its content and place in the
      // list survive reading and writing; stems without a usable width are treated alike below.
      if (auto z = VQAlignmentZone::fromDict(v.toMap())) out << QVariant::fromValue(*z);
      else out << v;
    } else {
      if (auto s = VQTTStem::fromDict(v.toMap())) out << QVariant::fromValue(*s);
      else out << v;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Lookup table

void VQIndexedLookupTable::setObject(int64_t object, int64_t startIndex, int64_t endIndex) {
  // Keeps the bounds in the order given for rangeForObject, while pieces_ below holds what
  // objectAtIndex reads.
  ranges_[object] = {startIndex, endIndex};
  const int64_t lo = std::min(startIndex, endIndex), hi = std::max(startIndex, endIndex);
  // Cut what the new range covers out of the pieces it overlaps.
  std::vector<std::pair<int64_t, Piece>> keep;
  // Steps back to the last piece starting at or before lo, because that one may reach into the new
  // range. If none starts that early, the walk begins at the first piece.
  auto it = pieces_.upper_bound(lo);
  if (it != pieces_.begin()) --it;
  while (it != pieces_.end() && it->first <= hi) {
    const int64_t s = it->first;
    const Piece p = it->second;
    if (p.end < lo) {
      ++it;
      continue;
    }
    it = pieces_.erase(it);
    // What sticks out on either side is kept as its own piece. Setting B on 4 to 6 over A on 0 to
    // 10 leaves A on 0 to 3 and 7 to 10. Neither lo - 1 nor hi + 1 can overflow, since each is
    // computed only when the old piece has an integer beyond that bound.
    if (s < lo) keep.push_back({s, {lo - 1, p.object}});
    if (p.end > hi) keep.push_back({hi + 1, {p.end, p.object}});
  }
  for (const auto& k : keep) pieces_[k.first] = k.second;
  pieces_[lo] = {hi, object};
}

// Pieces are disjoint, so only the last one starting at or before the index can hold it. With
// pieces 0 to 3 and 7 to 10, index 5 finds the first, whose end 3 lies below 5, and the result is
// empty.
std::optional<int64_t> VQIndexedLookupTable::objectAtIndex(int64_t index) const {
  auto it = pieces_.upper_bound(index);
  if (it == pieces_.begin()) return std::nullopt;
  --it;
  if (index > it->second.end) return std::nullopt;
  return it->second.object;
}

// Either pointer may be null, and both targets are left untouched when the object is unknown.
bool VQIndexedLookupTable::rangeForObject(int64_t object, int64_t* start, int64_t* end) const {
  auto it = ranges_.find(object);
  if (it == ranges_.end()) return false;
  if (start) *start = it->second.first;
  if (end) *end = it->second.second;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Hints

VQTTHintCode VQTTHintCodeForType(int t) {
  switch (t) {
    case VQHint::Stem: return kTTCodePSStem;
    case VQHint::TTAnchor: return kTTCodeAnchor;
    case VQHint::TTStem: return kTTCodeStem;
    case VQHint::TTAlign: return kTTCodeAlign;
    case VQHint::TTInterpolate: return kTTCodeInterpolate;
    case VQHint::TTDiagonal: return kTTCodeDiagonal;
    case VQHint::TTDelta: return kTTCodeDelta;
    default: return kTTCodeOther;
  }
}

// Reverses VQTTHintCodeForType for the seven kinds that have their own code. The code for the rest
// covers several kinds, so it cannot be reversed and gives Tag.
int VQHintTypeForTTCode(VQTTHintCode code) {
  switch (code) {
    case kTTCodePSStem: return VQHint::Stem;
    case kTTCodeAnchor: return VQHint::TTAnchor;
    case kTTCodeStem: return VQHint::TTStem;
    case kTTCodeAlign: return VQHint::TTAlign;
    case kTTCodeInterpolate: return VQHint::TTInterpolate;
    case kTTCodeDiagonal: return VQHint::TTDiagonal;
    case kTTCodeDelta: return VQHint::TTDelta;
    default: return VQHint::Tag;
  }
}

VQIndexPath VQIndexPathFromString(const QString& text) {
  QString t = text.trimmed();
  if (t.size() < 2) return {};
  // The brackets must be of one kind, so "{1, 3)" is refused.
  if (!((t.front() == u'{' && t.back() == u'}') || (t.front() == u'(' && t.back() == u')'))) return {};
  t = t.mid(1, t.size() - 2);
  const QStringList parts = t.split(u',');
  // "{1, 3}" gives two parts and "{131071}" one. "{}" gives a single empty part, which fails as a
  // number below and so yields the empty path.
  if (parts.size() < 1 || parts.size() > 2) return {};
  VQIndexPath out;
  for (const QString& p : parts) {
    bool ok = false;
    const double d = p.trimmed().toDouble(&ok);
    // One bad part discards the whole path instead of leaving half a reference. The bounds keep
    // the rounding within int64_t; "2.5" is accepted and rounds to 3.
    if (!ok || !std::isfinite(d) || d < -1e12 || d > 1e12) return {};
    out.push_back(int64_t(std::llround(d)));
  }
  return out;
}

// An empty path is written as "{}", which VQIndexPathFromString reads back as empty.
QString VQStringFromIndexPath(const VQIndexPath& path) {
  QStringList parts;
  for (int64_t v : path) parts << QString::number(v);
  return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

// Returns nothing when a reference that the hint's code needs is missing, so an incomplete hint
// moves no points. A stem with origin {0, 1} and target {0, 4} gives only {0, 4}; the origin
// serves as the fixed side.
std::vector<VQIndexPath> VQTTHintInfo::touchingIndexes() const {
  auto need = [](std::initializer_list<const VQIndexPath*> l) {
    for (const VQIndexPath* p : l)
      if (p->empty()) return false;
    return true;
  };
  switch (code) {
    case kTTCodeAnchor:
    case kTTCodeDelta:
      if (need({&originIndex})) return {originIndex};
      return {};
    case kTTCodeStem:
    case kTTCodeAlign:
      if (need({&originIndex, &targetIndex})) return {targetIndex};
      return {};
    case kTTCodeInterpolate:
      if (need({&originIndex, &targetIndex, &otherIndex1})) return {otherIndex1};
      return {};
    case kTTCodeDiagonal:
      if (need({&originIndex, &targetIndex, &otherIndex1, &otherIndex2})) return {originIndex, targetIndex, otherIndex1, otherIndex2};
      return {};
    case kTTCodePSStem:
      if (need({&originIndex, &targetIndex})) return {originIndex, targetIndex};
      return {};
    default:
      if (!originIndex.empty()) return {originIndex};
      return {};
  }
}

// Lists the references that are set in the order origin, target, other1, other2, whatever the
// code; repeated ones are not merged.
std::vector<VQIndexPath> VQTTHintInfo::dependenIndexes() const {
  std::vector<VQIndexPath> out;
  for (const VQIndexPath* p : {&originIndex, &targetIndex, &otherIndex1, &otherIndex2})
    if (!p->empty()) out.push_back(*p);
  return out;
}

VQTTHintInfo VQTTHintInfoForHint(const VQHint& hint) {
  VQTTHintInfo info;
  const int type = hint.type();
  info.code = VQTTHintCodeForType(type);
  info.horizontal = hint.horizontal();
  const QVariantMap& d = hint.dict();
  // Clamped before the cast so that the value cannot wrap: 300 becomes 255 instead of 44, and a
  // negative one becomes 0. Missing options count as 0.
  info.options = uint8_t(std::clamp<int64_t>(integerValue(d.value(QStringLiteral("options"))).value_or(0), 0, 255));
  if (d.contains(QStringLiteral("stem"))) {
    const std::optional<int64_t> s = integerValue(d.value(QStringLiteral("stem")));
    // An unreadable or far too large number ends up as VQNotFound, the same as a hint without a
    // stem entry.
    info.stem = s && *s >= -1000000 && *s <= 1000000 ? *s : VQNotFound;
  }
  // The range test relies on the TrueType kinds lying together in VQHint::Type, from TTAnchor to
  // TTDelta. A plain Stem counts as well when bit 0x80 of its options is set.
  info.isTrueType = (type >= VQHint::TTAnchor && type <= VQHint::TTDelta) || (type == VQHint::Stem && (info.options & 0x80));
  info.originIndex = VQIndexPathFromString(d.value(QStringLiteral("origin")).toString());
  const QString target = d.value(QStringLiteral("target")).toString();
  // The words "up" and "down" name no point, so targetIndex stays empty, and touchingIndexes
  // returns nothing for a stem or align hint that has one of them.
  if (target != QLatin1String("up") && target != QLatin1String("down")) info.targetIndex = VQIndexPathFromString(target);
  info.otherIndex1 = VQIndexPathFromString(d.value(QStringLiteral("other1")).toString());
  info.otherIndex2 = VQIndexPathFromString(d.value(QStringLiteral("other2")).toString());
  info.settings = d.value(QStringLiteral("settings")).toMap();
  return info;
}
