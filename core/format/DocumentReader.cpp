// Reading documents. One pass over the text: the records the model knows (font, glyph, layer,
// path, component, anchor) are read straight into model objects; collections of free-form values
// (user data, custom parameters, masters and the other dictionary-backed objects) go through the
// property-list parser. Any fault ends the read with an error that names the file and the line,
// and the half-built font is thrown away.
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <QHash>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vqformat {
namespace {

using K = Lexer::Kind;

// A recursive reader over one lexer. Its methods return false on a fault, with the reason in
// `why`, and callers pass that false straight up. `key_` belongs to the innermost record: reading
// a nested record overwrites it, so it must not be used for the outer key after that.
class Reader {
 public:
  Reader(const char* data, size_t size, const ReadOptions* options = nullptr) : lx_(data, size), options_(options) {}

  // The message of the first fault. It is empty while nothing has gone wrong, which the
  // single-record functions use to tell a bad record from extra text behind a good one.
  QString why;
  // A byte offset into the text given to the lexer; `readDocument` turns it into a line number.
  size_t whyOffset = 0;

  // Something the reader mended or passed over, and where.
  std::vector<std::pair<QString, size_t>> warnings;
  void warn(const QString& msg, size_t off) { warnings.emplace_back(msg, off); }

  // Keeps the first fault and ignores later ones, so that a caller adding a vaguer message on the
  // way up cannot hide the real cause. It returns false so that callers can write `return
  // fail(...)`.
  bool fail(const QString& msg, size_t off) {
    if (why.isEmpty()) {
      why = msg;
      whyOffset = off;
    }
    return false;
  }
  // A broken token or the end of the text explains itself better than "expected ...", so for those
  // two kinds `expected` is not used and callers may pass an empty string.
  bool failToken(const Lexer::Token& t, const QString& expected) {
    if (t.kind == K::Bad) return fail(lx_.badReason(), t.offset);
    if (t.kind == K::End) return fail(QStringLiteral("the document ends early (is it truncated?)"), t.offset);
    return fail(expected, t.offset);
  }
  bool expect(K kind, const char* what) {
    Lexer::Token t = lx_.next();
    if (t.kind == kind) return true;
    return failToken(t, QStringLiteral("expected %1").arg(QLatin1String(what)));
  }
  // Names the current key in its message, so it has to be called before another `nextKey` changes
  // `key_`.
  bool wrongType(const Lexer::Token& t) {
    if (t.kind == K::Bad || t.kind == K::End) return failToken(t, {});
    return fail(QStringLiteral("the value of \"%1\" has the wrong type").arg(QString::fromStdString(key_)), t.offset);
  }

  // Reads "key =" into key_; false at the closing brace (with *closed set) or on error.
  bool nextKey(bool* closed) {
    Lexer::Token t = lx_.next();
    if (t.kind == K::RBrace) {
      *closed = true;
      // Callers loop until `nextKey` returns false and then look at `*closed`: true means the
      // record ended at its brace, false means a fault has been recorded.
      return false;
    }
    *closed = false;
    if (t.kind != K::String) return failToken(t, QStringLiteral("expected a key or '}'"));
    // The key is copied, as it is still compared and quoted in messages after further tokens have
    // been read.
    key_.assign(t.text.data(), t.text.size());
    keyOffset_ = t.offset;
    return expect(K::Equals, "'='");
  }
  bool endEntry() { return expect(K::Semicolon, "';'"); }

  // Typed values; each consumes the value and its ';'.
  bool stringValue(QString& out) {
    Lexer::Token t = lx_.next();
    if (t.kind != K::String) return wrongType(t);
    out = toQString(t.text);
    return endEntry();
  }
  // For values that repeat across a document (master ids, categories, anchor and component names):
  // equal texts share one string instead of each allocating its own.
  bool internedValue(QString& out) {
    Lexer::Token t = lx_.next();
    if (t.kind != K::String) return wrongType(t);
    out = intern(t.text);
    return endEntry();
  }
  QString intern(std::string_view v) {
    // Long texts rarely repeat, so they bypass the table and get a string of their own.
    if (v.size() > 48) return toQString(v);
    // The probe only wraps the bytes, so a lookup that hits copies nothing. The insertion below
    // makes a real copy, because a stored key must own its bytes.
    const QByteArray probe = QByteArray::fromRawData(v.data(), qsizetype(v.size()));
    auto it = interned_.constFind(probe);
    if (it != interned_.constEnd()) return it.value();
    QString s = toQString(v);
    // The table stops growing at 8192 entries, which bounds its memory. Texts first met after that
    // are still returned correctly, only without sharing.
    if (interned_.size() < 8192) interned_.insert(QByteArray(v.data(), qsizetype(v.size())), s);
    return s;
  }
  bool numberValue(double& out) {
    Lexer::Token t = lx_.next();
    if (t.kind != K::String || !toDouble(t.text, out)) return wrongType(t);
    return endEntry();
  }
  bool intValue(int& out) {
    double d = 0;
    if (!numberValue(d)) return false;
    if (d < -2147483648.0 || d > 2147483647.0) return fail(QStringLiteral("the value of \"%1\" is out of range").arg(QString::fromStdString(key_)), keyOffset_);
    out = int(d);
    return true;
  }
  // A whole number at least `min`; anything else is kept as stored among the record's unknown
  // entries (and written back so), the field taking its default `fallback`. A key given twice
  // counts once, by its last entry, as the writer writes it back.
  bool intOrKeep(int& out, QVariantMap& unknown, int fallback, double min = -2147483648.0) {
    // The value is only peeked at, because on the other branch `unknownValue` has to read it from
    // its start. With `min` 0 and `fallback` -1, the entry "color = 3" sets 3, while "color = -2"
    // leaves the field at -1 and keeps -2 among the unknown entries.
    Lexer::Token t = lx_.peek();
    double d = 0;
    // The test with `trunc` turns away fractions and NaN, and the bounds turn away infinities. The
    // cast to int below therefore gets a value that fits.
    if (t.kind == K::String && toDouble(t.text, d) && d == std::trunc(d) && d >= min && d <= 2147483647.0) {
      lx_.next();
      out = int(d);
      // An earlier entry of the same key may have been kept as unknown. Left there, it would be
      // stored beside the good value that replaces it.
      if (!unknown.isEmpty()) unknown.remove(toQString(key_));
      return endEntry();
    }
    // This also resets a good value from an earlier entry of the same key, so that the last entry
    // decides.
    out = fallback;
    return unknownValue(unknown);
  }
  bool boolValue(bool& out) {
    Lexer::Token t = lx_.next();
    if (t.kind != K::String) return wrongType(t);
    double d = 0;
    // Numbers are tried first, so 1 is true, 0 is false and another non-zero number counts as
    // true. After that only the listed spellings are accepted, and other words are a fault.
    if (toDouble(t.text, d)) out = d != 0;
    else if (t.text == "YES" || t.text == "true" || t.text == "yes") out = true;
    else if (t.text == "NO" || t.text == "false" || t.text == "no") out = false;
    else return wrongType(t);
    return endEntry();
  }
  bool anyValue(QVariant& out) {
    size_t off = 0;
    QString err;
    if (!parseValue(lx_, out, &err, &off)) return fail(err, off);
    return endEntry();
  }
  bool mapValue(QVariantMap& out) {
    // Looking at the opening token first lets a value of the wrong shape be reported as such, at
    // its own position and under its key, before it is parsed.
    Lexer::Token t = lx_.peek();
    if (t.kind != K::LBrace) return wrongType(t);
    QVariant v;
    if (!anyValue(v)) return false;
    out = v.toMap();
    return true;
  }
  bool listValue(QVariantList& out) {
    Lexer::Token t = lx_.peek();
    if (t.kind != K::LParen) return wrongType(t);
    QVariant v;
    if (!anyValue(v)) return false;
    out = v.toList();
    return true;
  }
  bool listOfMaps(QVariantList& out, const TextKeys* textKeys = nullptr) {
    // The start of the list is noted now, because the parsed elements carry no positions; a fault
    // in one of them is reported here.
    const size_t at = lx_.peek().offset;
    if (textKeys) {
      Lexer::Token t = lx_.peek();
      if (t.kind != K::LParen) return wrongType(t);
      QVariant v;
      size_t off = 0;
      QString err;
      // `listValue` has no way to pass the text keys on, so this branch calls the parser itself
      // and then reads the ';' that `listValue` would have read.
      if (!parseValue(lx_, v, &err, &off, 512, textKeys)) return fail(err, off);
      if (!endEntry()) return false;
      out = v.toList();
    } else if (!listValue(out)) {
      return false;
    }
    for (const QVariant& v : out)
      if (v.typeId() != QMetaType::QVariantMap) return fail(QStringLiteral("the elements of \"%1\" must be dictionaries").arg(QString::fromStdString(key_)), at);
    return true;
  }
  bool unknownValue(QVariantMap& into) {
    QVariant v;
    const QString k = toQString(key_);
    if (!anyValue(v)) return false;
    // A key that is given twice keeps its last value, since the insertion replaces the earlier
    // one.
    into.insert(k, v);
    return true;
  }

  // Walks a "( record, record )" list; `one` reads one element.
  template <class F>
  bool list(F&& one) {
    // `one` must consume exactly one element and leave the separator to this loop. An empty list
    // "()" and a comma before the closing parenthesis are both accepted, because the check for ')'
    // comes before each element. The ';' after the list is consumed too.
    Lexer::Token t = lx_.next();
    if (t.kind != K::LParen) return wrongType(t);
    for (;;) {
      Lexer::Token p = lx_.peek();
      if (p.kind == K::RParen) {
        lx_.next();
        break;
      }
      if (!one()) return false;
      Lexer::Token sep = lx_.next();
      if (sep.kind == K::RParen) break;
      if (sep.kind != K::Comma) return failToken(sep, QStringLiteral("expected ',' or ')'"));
    }
    return endEntry();
  }

  bool readFont(VQFont& f);
  bool readKerning(VQKerning& out);
  bool readVezozu(VQFont& f);
  // What became of the shared read: the list was taken over, a fault was recorded, or the threads
  // could not settle it and the caller has to read the list again in one pass.
  enum class Shared { Read, Failed, Redo };
  Shared readVezozuShared(VQFont& f, size_t openOffset, int threads);
  bool readGlyph(VQGlyph& g);
  bool readLayer(VQLayer& l, int depth);
  bool readPath(VQPath& p);
  bool readComponent(VQComponent& c);
  bool readAnchor(VQAnchor& a);
  bool readNodeString(std::string_view s, size_t at);  // into nodeScratch_
  bool readCompactPath(std::string_view s, VQLayer& l, size_t at);
  bool readCompactComponent(std::string_view s, VQLayer& l, size_t at);
  bool readCompactAnchor(std::string_view s, VQLayer& l, size_t at);

  Lexer lx_;
  // Null in the readers made for single records and for runs of glyphs. Where it is set, it points
  // at the caller's options, which must outlive the reader.
  const ReadOptions* options_ = nullptr;
  QHash<QByteArray, QString> interned_;
  // Nodes of the path being read. The vector is reused from path to path, so its memory is grown
  // only a few times, and `takeNodes` must empty it after each one.
  std::vector<std::unique_ptr<VQNode>> nodeScratch_;
  std::string key_;
  size_t keyOffset_ = 0;
};

bool keyIs(const std::string& k, const char* lit) { return k == lit; }

// Fewer than `max` numbers is still a success, so callers must check `count`. "{10, 20}" with
// `max` 2 gives two numbers and true; "{10, 20, 30}" stops after two and returns false because
// text is left over. A word that is not a number also gives false.
bool parseNumbers(std::string_view s, double* out, int max, int& count) {
  // Numbers separated by commas and blanks, braces ignored: "{1, 0, 0, 1, 10, 0}".
  count = 0;
  size_t i = 0;
  while (i < s.size() && count < max) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '{' || s[i] == '}' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != ',' && s[j] != '}' && s[j] != '\t') ++j;
    double d = 0;
    if (!toDouble(s.substr(i, j - i), d)) return false;
    out[count++] = d;
    i = j;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '}' || s[i] == ',')) ++i;
  return i >= s.size();
}

// Parses one node and adds it to `nodeScratch_`, not to a path; the caller moves the whole set
// later with `takeNodes`. Long and compact paths both come through here, the compact ones with
// one-letter types. `at` is the position of the surrounding text, so a fault in a compact path is
// reported at the start of that path.
bool Reader::readNodeString(std::string_view s, size_t at) {
  // "x y TYPE [SMOOTH] [{user data}]"
  auto bad = [&] { return fail(QStringLiteral("malformed node \"%1\"").arg(toQString(s.substr(0, 80))), at); };
  const char* b = s.data();
  const char* e = b + s.size();
  const char* q = b;
  double xy[2];
  for (double& v : xy) {
    while (q < e && *q == ' ') ++q;
    const char* start = q;
    while (q < e && *q != ' ') ++q;
    if (!toDouble(std::string_view(start, size_t(q - start)), v)) return bad();
  }
  while (q < e && *q == ' ') ++q;
  if (q >= e) return bad();
  uint8_t type;
  // The first letter alone decides, so "LINE" and "l" mean the same and the rest of the word is
  // skipped unread.
  switch (*q) {
    case 'L': case 'l': type = LINE; break;
    case 'C': case 'c': type = CURVE; break;
    case 'Q': case 'q': type = QCURVE; break;
    case 'O': case 'o': type = OFFCURVE; break;
    default: return bad();
  }
  while (q < e && *q != ' ') ++q;
  while (q < e && *q == ' ') ++q;
  uint8_t connection = SHARP;
  // Anything here that begins with S makes the node smooth; without it the node stays sharp. What
  // follows has to be a dictionary or the end of the text.
  if (q < e && (*q == 'S' || *q == 's')) {
    connection = SMOOTH;
    while (q < e && *q != ' ') ++q;
    while (q < e && *q == ' ') ++q;
  }
  auto node = std::make_unique<VQNode>(QPointF(xy[0], xy[1]), type, connection);
  if (q < e) {
    if (*q != '{') return bad();
    QVariant v;
    QString err;
    // The rest of the text must parse as one value and that value must be a dictionary; a plain
    // word or a list in braces' place is a fault.
    if (!parseText(std::string_view(q, size_t(e - q)), v, &err) || v.typeId() != QMetaType::QVariantMap)
      return fail(QStringLiteral("malformed node user data (%1)").arg(err), at);
    node->setUserDataMap(v.toMap());
  }
  nodeScratch_.push_back(std::move(node));
  return true;
}

// Moves the gathered nodes into the path with an exact allocation.
static void takeNodes(std::vector<std::unique_ptr<VQNode>>& scratch, VQPath& p) {
  // The count includes nodes the path already has, because a record with two "nodes" entries adds
  // the second set to the first.
  p.reserveNodes(p.countOfNodes() + scratch.size());
  for (auto& n : scratch) p.appendNodeRaw(std::move(n));
  // After the moves the vector holds null pointers, which would otherwise end up in the next path.
  scratch.clear();
}

bool Reader::readPath(VQPath& p) {
  if (!expect(K::LBrace, "'{' starting a path")) return false;
  bool closed = false;
  while (nextKey(&closed)) {
    // Keys may come in whatever order the text has them, and those not named here go to the path's
    // unknown entries.
    if (keyIs(key_, "closed")) {
      bool c = true;
      if (!boolValue(c)) return false;
      p.setClosedRaw(c);
    } else if (keyIs(key_, "nodes")) {
      Lexer::Token t = lx_.next();
      if (t.kind != K::LParen) return wrongType(t);
      // Starts from an empty scratch, as this list must not inherit nodes gathered before it.
      nodeScratch_.clear();
      for (;;) {
        Lexer::Token n = lx_.next();
        if (n.kind == K::RParen) break;
        if (n.kind != K::String) return failToken(n, QStringLiteral("expected a node"));
        if (!readNodeString(n.text, n.offset)) return false;
        Lexer::Token sep = lx_.next();
        if (sep.kind == K::RParen) break;
        if (sep.kind != K::Comma) return failToken(sep, QStringLiteral("expected ',' or ')'"));
      }
      takeNodes(nodeScratch_, p);
      if (!endEntry()) return false;
    } else if (keyIs(key_, "userData")) {
      QVariantMap m;
      if (!mapValue(m)) return false;
      p.setUserData(m);
    } else if (!unknownValue(p.unknownEntries())) {
      return false;
    }
  }
  // False here means that `nextKey` met a fault, not the closing brace.
  return closed;
}

bool Reader::readCompactPath(std::string_view s, VQLayer& l, size_t at) {
  // "o 10 0 l;20 0 l" (open) or "10 0 l;20 0 l" (closed); "" is an empty closed path.
  auto p = std::make_unique<VQPath>();
  // A node starts with a number, so a leading "o " cannot be mistaken for one. Without the mark
  // the path keeps the closed state it was created with.
  if (s.size() >= 2 && s[0] == 'o' && s[1] == ' ') {
    p->setClosedRaw(false);
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    size_t semi = s.find(';');
    // When there is no further ';', `semi` is npos and `substr` takes the rest, which is the last
    // node. The text is cut at every ';' before nodes are parsed, so user data containing one has
    // to use the long form.
    std::string_view node = s.substr(0, semi);
    // An empty piece, as in "10 0 l;;20 0 l" or after a final ';', adds no node.
    if (!node.empty() && !readNodeString(node, at)) return false;
    if (semi == std::string_view::npos) break;
    s.remove_prefix(semi + 1);
  }
  takeNodes(nodeScratch_, *p);
  p->setParent(&l);
  l.paths_.push_back(std::move(p));
  return true;
}

bool Reader::readComponent(VQComponent& c) {
  if (!expect(K::LBrace, "'{' starting a component")) return false;
  bool closed = false;
  while (nextKey(&closed)) {
    if (keyIs(key_, "alignment")) {
      if (!intOrKeep(c.alignment_, c.unknownEntries(), 0)) return false;
    } else if (keyIs(key_, "anchor")) {
      if (!stringValue(c.anchor_)) return false;
    } else if (keyIs(key_, "locked")) {
      if (!boolValue(c.locked_)) return false;
    } else if (keyIs(key_, "name")) {
      if (!internedValue(c.componentName_)) return false;
    } else if (keyIs(key_, "piece")) {
      if (!mapValue(c.piece_)) return false;
    } else if (keyIs(key_, "transform")) {
      Lexer::Token t = lx_.next();
      double v[6];
      int n = 0;
      // Exactly six numbers are required here; the two-number short form belongs to the compact
      // text alone.
      if (t.kind != K::String || !parseNumbers(t.text, v, 6, n) || n != 6) return wrongType(t);
      c.transform_ = {v[0], v[1], v[2], v[3], v[4], v[5]};
      if (!endEntry()) return false;
    } else if (keyIs(key_, "userData")) {
      QVariantMap m;
      if (!mapValue(m)) return false;
      c.setUserData(m);
    } else if (!unknownValue(c.unknownEntries())) {
      return false;
    }
  }
  return closed;
}

bool Reader::readCompactComponent(std::string_view s, VQLayer& l, size_t at) {
  // "NAME;m11,m12,m21,m22,tX,tY;entries" or "NAME;tX,tY"
  auto c = std::make_unique<VQComponent>();
  // In "A;10,0;lock" the name is "A", the two numbers move it by (10, 0) and the last entry locks
  // it. A text without ';' is just a name, and the transform stays as constructed.
  size_t semi = s.find(';');
  c->componentName_ = toQString(s.substr(0, semi));
  if (semi != std::string_view::npos) {
    s.remove_prefix(semi + 1);
    semi = s.find(';');
    double v[6];
    int n = 0;
    if (!parseNumbers(s.substr(0, semi), v, 6, n) || (n != 6 && n != 2))
      return fail(QStringLiteral("malformed component"), at);
    // With two numbers only the offset changes and the other four matrix values keep their
    // defaults.
    if (n == 6) c->transform_ = {v[0], v[1], v[2], v[3], v[4], v[5]};
    else c->transform_.tX = v[0], c->transform_.tY = v[1];
    // At the top of each round `semi` marks the ';' before the next entry, counted from the
    // present start of `s`. Each branch has to set it again or leave the loop, since `s` has been
    // shortened.
    while (semi != std::string_view::npos) {
      s.remove_prefix(semi + 1);
      // The anchor name takes the whole rest of the text, including a ';' inside it, so this entry
      // must come last: what follows it would become part of the name.
      if (s.substr(0, 7) == "anchor:") {
        c->anchor_ = toQString(s.substr(7));
        break;
      }
      // The pairs inside the braces are separated by ';' as well, as in
      // "piece:{Width=100;Height=50}", so the body is first cut out at the closing brace. A pair
      // without '=' or with a value that is no number is passed over.
      if (s.substr(0, 7) == "piece:{") {
        size_t close = s.find('}');
        std::string_view body = s.substr(7, close == std::string_view::npos ? std::string_view::npos : close - 7);
        while (!body.empty()) {
          size_t end = body.find(';');
          std::string_view pair = body.substr(0, end);
          size_t eq = pair.find('=');
          double d = 0;
          if (eq != std::string_view::npos && toDouble(pair.substr(eq + 1), d)) c->piece_.insert(toQString(pair.substr(0, eq)), d);
          if (end == std::string_view::npos) break;
          body.remove_prefix(end + 1);
        }
        // The search goes on behind the brace, because a ';' within the braces does not end the
        // entry. Without a closing brace the text is finished.
        semi = close == std::string_view::npos ? close : s.find(';', close);
        continue;
      }
      // These match by prefix, and an entry that fits neither is ignored without a warning.
      if (s.substr(0, 4) == "lock") c->locked_ = true;
      else if (s.substr(0, 10) == "forceAlign") c->alignment_ = 1;
      semi = s.find(';');
    }
  }
  c->setParent(&l);
  l.components_.push_back(std::move(c));
  return true;
}

bool Reader::readAnchor(VQAnchor& a) {
  if (!expect(K::LBrace, "'{' starting an anchor")) return false;
  bool closed = false;
  while (nextKey(&closed)) {
    if (keyIs(key_, "name")) {
      if (!internedValue(a.name_)) return false;
    } else if (keyIs(key_, "position")) {
      Lexer::Token t = lx_.next();
      double v[2];
      int n = 0;
      // A third number makes `parseNumbers` return false and a single one gives a count of 1, so
      // both are faults.
      if (t.kind != K::String || !parseNumbers(t.text, v, 2, n) || n != 2) return wrongType(t);
      a.position_ = QPointF(v[0], v[1]);
      if (!endEntry()) return false;
    } else if (keyIs(key_, "userData")) {
      QVariantMap m;
      if (!mapValue(m)) return false;
      a.setUserData(m);
    } else if (!unknownValue(a.unknownEntries())) {
      return false;
    }
  }
  return closed;
}

bool Reader::readCompactAnchor(std::string_view s, VQLayer& l, size_t at) {
  // "x y NAME"
  size_t sp1 = s.find(' ');
  // Without a first blank the second search is skipped, since npos + 1 would wrap to 0. The name
  // is everything after the second blank, so "250 700 top left" is named "top left".
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : s.find(' ', sp1 + 1);
  double x = 0, y = 0;
  if (sp2 == std::string_view::npos || !toDouble(s.substr(0, sp1), x) || !toDouble(s.substr(sp1 + 1, sp2 - sp1 - 1), y))
    return fail(QStringLiteral("malformed anchor"), at);
  auto a = std::make_unique<VQAnchor>(toQString(s.substr(sp2 + 1)), QPointF(x, y));
  if (a->name_.isEmpty()) {
    warn(QStringLiteral("an anchor without a name is passed over"), at);
    // True, because the text was consumed properly and the list can go on; the anchor itself is
    // dropped here.
    return true;
  }
  l.addAnchor(std::move(a));
  return true;
}

// Builds model objects from a list of dictionaries. The list is parsed and checked as a whole
// first, so a fault in it adds nothing to `into`.
template <class T>
bool dictObjects(Reader& r, std::vector<std::unique_ptr<T>>& into) {
  QVariantList l;
  if (!r.listOfMaps(l)) return false;
  for (const QVariant& v : l) {
    auto x = std::make_unique<T>();
    x->setDict(v.toMap());
    into.push_back(std::move(x));
  }
  return true;
}

// Reads one layer and, through itself, its background. `depth` is 0 for a layer and 1 for a
// background. In the switch, `continue` means the entry has been consumed and `break` sends the
// key to the unknown entries at the bottom, so a new key must stand under the case of its first
// letter.
bool Reader::readLayer(VQLayer& l, int depth) {
  if (!expect(K::LBrace, "'{' starting a layer")) return false;
  bool closed = false;
  // Anchors in the long form wait here, with their positions, until the layer has been read
  // completely. Then duplicates can be found and reported in the order of the text.
  std::vector<std::pair<std::unique_ptr<VQAnchor>, size_t>> anchors;
  while (nextKey(&closed)) {
    const std::string& k = key_;
    // An empty key takes the value 0, matches no letter and is kept as an unknown entry.
    switch (k.empty() ? 0 : k[0]) {
      case 'a':
        if (keyIs(k, "anchors")) {
          bool ok = list([&] {
            Lexer::Token t = lx_.peek();
            // The token type chooses between the compact text and the long record. The choice is
            // made for each element, so one list can mix both forms.
            if (t.kind == K::String) {
              lx_.next();
              return readCompactAnchor(t.text, l, t.offset);
            }
            auto a = std::make_unique<VQAnchor>();
            if (!readAnchor(*a)) return false;
            if (a->name_.isEmpty()) warn(QStringLiteral("an anchor without a name is passed over"), t.offset);
            else anchors.emplace_back(std::move(a), t.offset);
            return true;
          });
          if (!ok) return false;
          continue;
        }
        if (keyIs(k, "annotations")) {
          if (!dictObjects(*this, l.annotations_)) return false;
          continue;
        }
        if (keyIs(k, "associatedMasterId")) {
          if (!internedValue(l.associatedMasterId_)) return false;
          continue;
        }
        break;
      case 'b':
        if (keyIs(k, "background")) {
          // This also limits the recursion: a layer can go one level down and no further, whatever
          // the text contains.
          if (depth > 0) return fail(QStringLiteral("a background layer cannot have a background"), keyOffset_);
          auto bg = std::make_unique<VQLayer>();
          if (!readLayer(*bg, depth + 1) || !endEntry()) return false;
          l.background_ = std::move(bg);
          continue;
        }
        if (keyIs(k, "backgroundImage")) {
          QVariantMap m;
          if (!mapValue(m)) return false;
          l.backgroundImage_ = std::make_unique<VQBackgroundImage>();
          l.backgroundImage_->setDict(m);
          continue;
        }
        break;
      case 'c':
        if (keyIs(k, "color")) {
          // Indexes start at 0, so a negative or fractional color leaves the field at -1 and the
          // stored value survives among the unknown entries.
          if (!intOrKeep(l.colorIndex_, l.unknownEntries(), -1, 0)) return false;
          continue;
        }
        if (keyIs(k, "components")) {
          bool ok = list([&] {
            Lexer::Token t = lx_.peek();
            if (t.kind == K::String) {
              lx_.next();
              return readCompactComponent(t.text, l, t.offset);
            }
            auto c = std::make_unique<VQComponent>();
            if (!readComponent(*c)) return false;
            // The compact reader sets the parent itself; for the long form it has to be done here.
            c->setParent(&l);
            l.components_.push_back(std::move(c));
            return true;
          });
          if (!ok) return false;
          continue;
        }
        break;
      case 'g':
        if (keyIs(k, "guideLines")) {
          if (!dictObjects(*this, l.guides_)) return false;
          continue;
        }
        break;
      case 'h':
        if (keyIs(k, "hints")) {
          if (!dictObjects(*this, l.hints_)) return false;
          continue;
        }
        break;
      case 'l':
        if (keyIs(k, "layerId")) {
          if (!internedValue(l.layerId_)) return false;
          continue;
        }
        break;
      case 'm':
        if (keyIs(k, "metricLeft")) {
          if (!stringValue(l.leftMetricsKey_)) return false;
          continue;
        }
        if (keyIs(k, "metricRight")) {
          if (!stringValue(l.rightMetricsKey_)) return false;
          continue;
        }
        if (keyIs(k, "metricWidth")) {
          if (!stringValue(l.widthMetricsKey_)) return false;
          continue;
        }
        break;
      case 'n':
        if (keyIs(k, "name")) {
          if (!stringValue(l.name_)) return false;
          continue;
        }
        break;
      case 'p':
        if (keyIs(k, "paths")) {
          bool ok = list([&] {
            Lexer::Token t = lx_.peek();
            if (t.kind == K::String) {
              lx_.next();
              return readCompactPath(t.text, l, t.offset);
            }
            auto p = std::make_unique<VQPath>();
            if (!readPath(*p)) return false;
            p->setParent(&l);
            l.paths_.push_back(std::move(p));
            return true;
          });
          if (!ok) return false;
          continue;
        }
        if (keyIs(k, "partSelection")) {
          if (!mapValue(l.partSelection_)) return false;
          continue;
        }
        break;
      case 'u':
        if (keyIs(k, "userData")) {
          QVariantMap m;
          if (!mapValue(m)) return false;
          l.setUserData(m);
          continue;
        }
        break;
      case 'v':
        if (keyIs(k, "vertWidth")) {
          if (!numberValue(l.vertWidth_)) return false;
          continue;
        }
        if (keyIs(k, "visible")) {
          if (!boolValue(l.visible_)) return false;
          continue;
        }
        break;
      case 'w':
        if (keyIs(k, "width")) {
          if (!numberValue(l.width_)) return false;
          continue;
        }
        break;
      default: break;
    }
    if (!unknownValue(l.unknownEntries())) return false;
  }
  if (!closed) return false;
  for (auto& [a, at] : anchors) {
    // The look-up comes before the addition, as afterwards it would find the new anchor itself.
    if (l.anchorForName(a->name_))
      warn(QStringLiteral("a second anchor named \"%1\" in one layer replaces the first").arg(a->name_), at);
    l.addAnchor(std::move(a));
  }
  return true;
}

// Reads one glyph record and leaves the lexer just behind its closing brace, without a ';' or
// comma. The list loop relies on that, and the shared read compares this end with the one its scan
// found.
bool Reader::readGlyph(VQGlyph& g) {
  const size_t start = lx_.peek().offset;
  if (!expect(K::LBrace, "'{' starting a glyph")) return false;
  bool closed = false;
  // Layer ids seen so far: compared in place for the usual few layers, hashed beyond that.
  QSet<QString> layerIds;
  // Up to 16 layers are compared directly. When a 17th is already stored, the set is filled from
  // all of them at once, and from then on each stored layer adds its own id, so a glyph with very
  // many layers does not slow down quadratically.
  auto layerIdTaken = [&](const QString& id) {
    const auto& layers = g.layerList();
    if (layers.size() <= 16) {
      for (const auto& l : layers)
        if (l->layerId_ == id) return true;
      return false;
    }
    if (layerIds.isEmpty())
      for (const auto& l : layers) layerIds.insert(l->layerId_);
    return layerIds.contains(id);
  };
  while (nextKey(&closed)) {
    const std::string& k = key_;
    struct S {
      const char* key;
      QString VQGlyph::*member;
    };
    static const S strings[] = {
        {"bottomKerningGroup", &VQGlyph::bottomKerningGroup_}, {"bottomMetricsKey", &VQGlyph::bottomMetricsKey_},
        {"category", &VQGlyph::category_},                     {"glyphname", &VQGlyph::name_},
        {"id", &VQGlyph::id_},                                 {"lastChange", &VQGlyph::lastChange_},
        {"leftKerningGroup", &VQGlyph::leftKerningGroup_},     {"leftMetricsKey", &VQGlyph::leftMetricsKey_},
        {"note", &VQGlyph::note_},                             {"production", &VQGlyph::production_},
        {"rightKerningGroup", &VQGlyph::rightKerningGroup_},   {"rightMetricsKey", &VQGlyph::rightMetricsKey_},
        {"script", &VQGlyph::script_},                         {"subCategory", &VQGlyph::subCategory_},
        {"topKerningGroup", &VQGlyph::topKerningGroup_},       {"topMetricsKey", &VQGlyph::topMetricsKey_},
        {"vertWidthMetricsKey", &VQGlyph::vertWidthMetricsKey_}, {"widthMetricsKey", &VQGlyph::widthMetricsKey_}};
    // A `continue` inside the search over the table would only continue that search, so the flag
    // carries the result out to the loop over the keys.
    bool handled = false;
    for (const S& s : strings)
      if (k == s.key) {
        // Names are unique; everything else here tends to repeat.
        if (!(s.member == &VQGlyph::name_ || s.member == &VQGlyph::id_ || s.member == &VQGlyph::note_ ? stringValue(g.*(s.member))
                                                                                                       : internedValue(g.*(s.member))))
          return false;
        // A value in the document is stored with the glyph (only stored values are written).
        if (s.member == &VQGlyph::category_) g.storeCategory_ = true;
        else if (s.member == &VQGlyph::subCategory_) g.storeSubCategory_ = true;
        else if (s.member == &VQGlyph::script_) g.storeScript_ = true;
        handled = true;
        break;
      }
    if (handled) continue;
    // Explicit store flags (a glyph record of the clipboard carries them beside the shown values).
    if (keyIs(k, "storeCategory") || keyIs(k, "storeSubCategory") || keyIs(k, "storeScript")) {
      bool store = false;
      if (!boolValue(store)) return false;
      bool& flag = keyIs(k, "storeCategory") ? g.storeCategory_ : keyIs(k, "storeSubCategory") ? g.storeSubCategory_ : g.storeScript_;
      QString& value = keyIs(k, "storeCategory") ? g.category_ : keyIs(k, "storeSubCategory") ? g.subCategory_ : g.script_;
      flag = store;
      // The last entry decides. "category = Letter" followed by "storeCategory = 0" ends with no
      // category, while the same two lines the other way round end with "Letter" and the flag set.
      if (!store) value = QString();
      continue;
    }
    if (keyIs(k, "layers")) {
      bool ok = list([&] {
        const size_t at = lx_.peek().offset;
        auto l = std::make_unique<VQLayer>();
        if (!readLayer(*l, 0)) return false;
        // The id can stand anywhere in the record, so the layer has to be read to its end before
        // it can be turned down.
        if (l->layerId_.isEmpty()) {
          warn(QStringLiteral("a layer without a layer id is passed over"), at);
          return true;
        }
        if (layerIdTaken(l->layerId_)) {
          warn(QStringLiteral("a second layer with the id \"%1\" is passed over").arg(l->layerId_), at);
          return true;
        }
        // An empty set means that direct comparison is still in use. Adding one id then would make
        // the set look filled while the earlier ids were missing from it.
        if (!layerIds.isEmpty()) layerIds.insert(l->layerId_);
        g.appendLayerRaw(std::move(l));
        return true;
      });
      if (!ok) return false;
    } else if (keyIs(k, "unicode")) {
      Lexer::Token t = lx_.next();
      if (t.kind != K::String) return wrongType(t);
      QStringList values;
      const bool canonical = t.text.size() >= 4 && t.text.size() <= 6 &&
                             std::all_of(t.text.begin(), t.text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
      // The usual spelling is taken over without conversion: "0041", "1F600" and "10FFFF" pass.
      // "00041" has a needless zero and "110000" lies above the last code point, so both go
      // through the slower branch, which rewrites the first and warns about the second.
      if (canonical && (t.text.size() == 4 || t.text[0] != '0') && (t.text.size() < 6 || (t.text[0] == '1' && t.text[1] == '0'))) {
        values << QString::fromLatin1(t.text.data(), qsizetype(t.text.size()));
      } else for (const QString& part : toQString(t.text).split(',', Qt::SkipEmptyParts)) {
        // Spelled as the model spells it: upper case, at least four digits, no further zeros.
        bool ok = false;
        const uint v = part.trimmed().toUInt(&ok, 16);
        if (!ok || v > 0x10FFFF) {
          warn(QStringLiteral("\"%1\" is not a Unicode value and is passed over").arg(part.trimmed()), t.offset);
          continue;
        }
        const QString hex = QString::asprintf("%04X", v);
        // Duplicates are found after respelling, so "41,0041" gives the single value "0041".
        if (!values.contains(hex)) values << hex;
      }
      // The values replace those of an earlier "unicode" entry.
      g.unicodes_ = values;
      if (!endEntry()) return false;
    } else if (keyIs(k, "color")) {
      if (!intOrKeep(g.colorIndex_, g.unknownEntries(), -1, 0)) return false;
    } else if (keyIs(k, "export")) {
      if (!boolValue(g.export_)) return false;
    } else if (keyIs(k, "partsSettings")) {
      const size_t at = lx_.peek().offset;
      QVariantList l;
      if (!listValue(l)) return false;
      g.partsSettings_.clear();
      for (const QVariant& v : l) {
        if (v.typeId() == QMetaType::QVariantMap) g.partsSettings_ << v;
        else warn(QStringLiteral("a smart-component setting that is not a dictionary is passed over"), at);
      }
    } else if (keyIs(k, "userData")) {
      QVariantMap m;
      if (!mapValue(m)) return false;
      g.setUserData(m);
    } else if (!unknownValue(g.unknownEntries())) {
      return false;
    }
  }
  if (!closed) return false;
  if (g.name_.isEmpty()) {
    // Several nameless glyphs all come out of here as "unnamed"; the code that collects the list
    // then gives the later ones variants such as "unnamed.001".
    g.name_ = QStringLiteral("unnamed");
    warn(QStringLiteral("a glyph without a name is read as \"unnamed\""), start);
  }
  return true;
}

// A second glyph of a name already read gets a free variant of it ("a.001"), so that nothing of it
// is lost and names stay unique.
QString freeName(const QSet<QString>& names, const QString& name) {
  // Tries .001, .002 and so on until one is free; `names` is finite, so the search ends. A glyph
  // that later brings the name "a.001" itself, when a renamed glyph already has it, becomes
  // "a.001.001".
  for (int i = 1;; ++i) {
    const QString candidate = name + QString::asprintf(".%03d", i);
    if (!names.contains(candidate)) return candidate;
  }
}

QString renamedWarning(const QString& from, const QString& to) {
  return QStringLiteral("a second glyph named \"%1\" is read as \"%2\"").arg(from, to);
}

int threadCount(const ReadOptions& o) {
  if (o.threads > 0) return o.threads;
  // The standard library may report 0 when the number of processors is unknown, and the clamp
  // turns that into 1. Sixteen processors give 8 threads, while a number asked for explicitly is
  // used without a cap.
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

bool Reader::readVezozu(VQFont& f) {
  // A second list in the same document replaces the glyphs of the first.
  f.clearVezozuRaw();
  const Lexer::Token open = lx_.peek();
  // The size compared is what remains of the document from the list onward, as the end of the list
  // is not known yet.
  if (options_ && open.kind == K::LParen && lx_.size() - open.offset >= options_->minParallelBytes) {
    if (const int threads = threadCount(*options_); threads > 1) {
      switch (readVezozuShared(f, open.offset, threads)) {
        case Shared::Read: return true;
        case Shared::Failed: return false;
        case Shared::Redo:
          // The shared read may already have added glyphs before it gave up. They must go, or the
          // second reading would find their names taken and rename its own.
          f.clearVezozuRaw();
          lx_.seek(open.offset);
          break;
      }
    }
  }
  QSet<QString> names;
  return list([&] {
    const size_t at = lx_.peek().offset;
    auto g = std::make_unique<VQGlyph>();
    if (!readGlyph(*g)) return false;
    if (names.contains(g->name_)) {
      const QString n = freeName(names, g->name_);
      warn(renamedWarning(g->name_, n), at);
      g->name_ = n;
    }
    // The name goes in after a possible renaming, so that later glyphs are also compared with the
    // new name.
    names.insert(g->name_);
    f.appendGlyphRaw(std::move(g));
    return true;
  });
}

// A run of consecutive glyph records, read by one thread.
struct GlyphRun {
  std::vector<Lexer::Span> records;
  // Entry j was read from `records[j]`. If the run stopped early this list is the shorter one.
  std::vector<std::unique_ptr<VQGlyph>> vezozu;
  bool failed = false;
  bool redo = false;  // a record ended elsewhere than the scan said
  QString why;
  size_t whyOffset = 0;
  std::vector<std::pair<QString, size_t>> warnings;
};

// Glyph records are independent of each other, so runs of them are read on several threads, each
// with a reader of its own over the same text, while this thread is still finding where the
// records are. The results are then taken in document order, and the checks that span records
// (unique names) and the choice of which fault to report are made there, so that the font and any
// error are exactly those of reading the list in one pass.
Reader::Shared Reader::readVezozuShared(VQFont& f, size_t openOffset, int threads) {
  // Guards `runs`, `handedOut`, `scanned` and `abandoned` while the workers are alive. What is
  // inside a run belongs to the thread that took it, until the threads are joined.
  std::mutex mutex;
  std::condition_variable ready;
  // A worker keeps a reference to its run after releasing the lock, and adding to the end of a
  // deque leaves such references valid; a vector could move its elements.
  std::deque<GlyphRun> runs;  // grows while the scan goes on; a deque keeps the runs in place
  size_t handedOut = 0;
  bool scanned = false, abandoned = false;
  // Holds the lowest index of a run that stopped, or SIZE_MAX while none has.
  std::atomic<size_t> firstStop{SIZE_MAX};  // runs after a failed one are not needed

  auto readRun = [&](size_t k, GlyphRun& run) {
    // The worker's reader spans the whole text, not just its run, so that the offsets in faults
    // and warnings are document offsets.
    Reader w(lx_.begin(), lx_.size());
    run.vezozu.reserve(run.records.size());
    for (const Lexer::Span& span : run.records) {
      w.lx_.seek(span.begin);
      auto g = std::make_unique<VQGlyph>();
      if (!w.readGlyph(*g)) {
        run.failed = true;
        run.why = w.why;
        run.whyOffset = w.whyOffset;
        break;
      }
      // The scan and the full reader disagree about where the record ends, so the other record
      // positions cannot be relied on either.
      if (w.lx_.offset() != span.end) {
        run.redo = true;
        break;
      }
      run.vezozu.push_back(std::move(g));
    }
    run.warnings = std::move(w.warnings);
    if (run.failed || run.redo) {
      size_t stop = firstStop.load();
      // Lowers `firstStop` to `k` unless it is already as low. When another thread changes it in
      // between, the failed exchange loads the new value into `stop` and the comparison is made
      // again.
      while (k < stop && !firstStop.compare_exchange_weak(stop, k)) {
      }
    }
  };
  auto work = [&] {
    for (;;) {
      std::unique_lock lock(mutex);
      // Wakes when there is a run to take or when no more will come. In the second case the test
      // below ends the thread once the queue has been used up.
      ready.wait(lock, [&] { return handedOut < runs.size() || scanned; });
      if (abandoned || handedOut >= runs.size()) return;
      const size_t k = handedOut++;
      GlyphRun& run = runs[k];
      lock.unlock();
      // Later runs cannot affect the result once an earlier one has stopped. Runs before the stop
      // are still read, because a fault in one of them comes first in the document and has to be
      // the one reported.
      if (k > firstStop.load()) continue;
      readRun(k, run);
    }
  };
  std::vector<std::thread> pool;
  // Counting from 1 leaves a place for the calling thread, so 8 threads means 7 new ones. If none
  // can be started, the calling thread reads all runs by itself.
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }

  GlyphRun pending;
  size_t pendingBytes = 0, count = 0;
  auto handOut = [&] {
    {
      std::lock_guard lock(mutex);
      runs.push_back(std::move(pending));
    }
    ready.notify_one();
    // The moved-from run is replaced by a fresh one, since its contents are not to be relied on
    // after the move.
    pending = GlyphRun();
    pendingBytes = 0;
  };
  size_t closeOffset = 0;
  const bool listed = lx_.scanRecordList(openOffset, [&](Lexer::Span span) {
    pending.records.push_back(span);
    ++count;
    pendingBytes += span.end - span.begin;
    // A run is handed out when it reaches the size, so it can exceed it by part of one record.
    // With 256 KiB and records of 10 KiB, it holds 26 of them.
    if (pendingBytes >= options_->chunkBytes) handOut();
  }, closeOffset);
  if (listed && !pending.records.empty()) handOut();
  {
    // The flags change under the lock, so that a worker cannot test them, miss the change and then
    // sleep through the notification below.
    std::lock_guard lock(mutex);
    scanned = true;
    // A failed scan leaves the exact fault to the ordinary reader, and a list with fewer than two
    // records has nothing to share. Both lead to a second reading in one pass.
    abandoned = !listed || count < 2;
  }
  ready.notify_all();
  if (!abandoned) work();  // this thread joins the reading once the scan is done
  // The threads use local variables of this function by reference, so they must be finished before
  // it returns. Joining also makes their results visible here without a lock.
  for (auto& t : pool) t.join();
  if (abandoned) return Shared::Redo;

  QSet<QString> names;
  names.reserve(qsizetype(count));
  std::vector<std::pair<QString, size_t>> found;  // taken over only when the whole list is read here
  // Runs are taken in document order, whatever order they were finished in. Those before the first
  // stop were read completely, so the first stop met here is the one that a single pass would have
  // met.
  for (GlyphRun& run : runs) {
    found.insert(found.end(), run.warnings.begin(), run.warnings.end());
    for (size_t j = 0; j < run.vezozu.size(); ++j) {
      std::unique_ptr<VQGlyph>& g = run.vezozu[j];
      if (names.contains(g->name_)) {
        const QString n = freeName(names, g->name_);
        // The start of the record is the same position that the single pass gives for this
        // warning.
        found.emplace_back(renamedWarning(g->name_, n), run.records[j].begin);
        g->name_ = n;
      }
      names.insert(g->name_);
      f.appendGlyphRaw(std::move(g));
    }
    // Glyphs of this run have already been added to the font at this point; `readVezozu` clears
    // them before it reads the list again.
    if (run.redo) return Shared::Redo;
    if (run.failed) {
      fail(run.why, run.whyOffset);
      return Shared::Failed;
    }
  }
  // The workers had lexers of their own, so this one is moved past the records and carries on with
  // the closing parenthesis.
  lx_.seek(closeOffset);
  if (!expect(K::RParen, "')'")) return Shared::Failed;
  if (!endEntry()) return Shared::Failed;
  // Merged at the very end, because a list that is read again produces its warnings a second time.
  warnings.insert(warnings.end(), found.begin(), found.end());
  return Shared::Read;
}

// Kerning in the document's own order: master id → first key → second key → number. A key
// given twice counts once, by its last entry, at the place of its first.
bool Reader::readKerning(VQKerning& out) {
  if (!expect(K::LBrace, "'{'")) return false;
  bool closed = false;
  while (nextKey(&closed)) {
    // A master that appears twice gets the same table again, so its later pairs are added to the
    // earlier ones.
    VQKerningTable& table = out[toQString(key_)];
    const size_t masterAt = keyOffset_;
    if (lx_.peek().kind != K::LBrace) return fail("kerning of master " + toQString(key_) + " is not a dictionary", masterAt);
    lx_.next();
    bool firstsClosed = false;
    while (nextKey(&firstsClosed)) {
      const QString first = toQString(key_);
      if (lx_.peek().kind != K::LBrace) return fail("kerning of " + first + " is not a dictionary", keyOffset_);
      lx_.next();
      VQKerningRow& row = table[first];
      bool secondsClosed = false;
      while (nextKey(&secondsClosed)) {
        const QString second = toQString(key_);
        const Lexer::Token t = lx_.next();
        double v = 0;
        if (t.kind != K::String || !toDouble(t.text, v))
          return fail("kerning value for " + first + " and " + second + " is not a number", t.offset);
        // The entry is finished before the value is judged, so that leaving out a pair lets the
        // loop continue at the next key.
        if (!endEntry()) return false;
        if (!std::isfinite(v)) {
          warn("kerning value for " + first + " and " + second + " is not a finite number; the pair is left out", t.offset);
          continue;
        }
        row.insert(second, v);
      }
      if (!secondsClosed || !endEntry()) return false;
      // A row without pairs is removed here, and a master without rows is removed by `readFont`
      // after the whole table has been read.
      if (row.isEmpty()) table.remove(first);
    }
    if (!firstsClosed || !endEntry()) return false;
  }
  if (!closed) return false;
  return endEntry();
}

// Reads the whole document, including the check that nothing follows it. Keys can come in varying
// order, so a rule that concerns the font as a whole, such as the need for a master, is tested
// after the closing brace.
bool Reader::readFont(VQFont& f) {
  if (!expect(K::LBrace, "'{' at the start of the document")) return false;
  bool closed = false;
  while (nextKey(&closed)) {
    const std::string& k = key_;
    struct S {
      const char* key;
      QString VQFont::*member;
    };
    static const S strings[] = {{"appVersion", &VQFont::appVersion_},   {"copyright", &VQFont::copyright_},
                                {"date", &VQFont::date_},               {"designer", &VQFont::designer_},
                                {"designerURL", &VQFont::designerURL_}, {"familyName", &VQFont::familyName_},
                                {"manufacturer", &VQFont::manufacturer_}, {"manufacturerURL", &VQFont::manufacturerURL_},
                                {"note", &VQFont::note_}};
    struct I {
      const char* key;
      int VQFont::*member;
      int fallback;  // the field's default, as a new font has it
    };
    static const I ints[] = {{"gridLength", &VQFont::gridLength_, 1},     {"gridSubDivision", &VQFont::gridSubDivision_, 1},
                             {"keyboardIncrement", &VQFont::keyboardIncrement_, 1},
                             {"versionMajor", &VQFont::versionMajor_, 1}, {"versionMinor", &VQFont::versionMinor_, 0}};
    bool handled = false;
    for (const S& s : strings)
      if (k == s.key) {
        if (!stringValue(f.*(s.member))) return false;
        handled = true;
        break;
      }
    for (const I& s : ints)
      if (!handled && k == s.key) {
        if (!intOrKeep(f.*(s.member), f.unknownEntries(), s.fallback)) return false;
        handled = true;
        break;
      }
    // The tables cover the plain text and whole-number fields; the keys below need a reader of
    // their own.
    if (handled) continue;
    if (keyIs(k, "vezozu")) {
      if (!readVezozu(f)) return false;
    } else if (keyIs(k, "unitsPerEm")) {
      // Every metric of the font is in these units: a value that is no whole number in the range a
      // font's header holds is refused rather than guessed at.
      Lexer::Token t = lx_.next();
      double d = 0;
      // The comparison with `trunc` also refuses NaN, which equals nothing, not even itself. A
      // broken or missing token is reported with its own reason below, as a remark about the range
      // would mislead.
      if (t.kind != K::String || !toDouble(t.text, d) || d != std::trunc(d) || d < 1 || d > VQFont::kMaxUnitsPerEm) {
        if (t.kind == K::Bad || t.kind == K::End) return failToken(t, {});
        return fail(QStringLiteral("units per em must be a whole number from 1 to %1").arg(VQFont::kMaxUnitsPerEm), t.offset);
      }
      f.unitsPerEm_ = int(d);
      if (!endEntry()) return false;
    } else if (keyIs(k, "fontMaster")) {
      const size_t at = lx_.peek().offset;
      QVariantList l;
      // Master ids are text, however they look ("0001" stays "0001": layers name it so).
      static const TextKeys ids{{QStringLiteral("id")}, 2};
      if (!listOfMaps(l, &ids)) return false;
      for (const QVariant& v : l) {
        QVariantMap d = v.toMap();
        const QString id = d.value(QStringLiteral("id")).toString();
        // Two masters called "m1" become "m1" and "m1.001". Without ids, the first one gets
        // "master" and the next "master.001".
        if (id.isEmpty() || f.fontMasterForId(id)) {
          // The new id follows from the file, so that every reading of it gives the same font.
          QSet<QString> taken;
          for (const auto& m : f.fontMasters()) taken.insert(m->id());
          const QString fresh = id.isEmpty() && !taken.contains(QStringLiteral("master")) ? QStringLiteral("master")
                                : freeName(taken, id.isEmpty() ? QStringLiteral("master") : id);
          warn(id.isEmpty() ? QStringLiteral("a master without an id gets the id \"%1\"").arg(fresh)
                            : QStringLiteral("a second master with the id \"%1\" gets the id \"%2\"").arg(id, fresh),
               at);
          // The master is built from this dictionary, so the new id has to be put there first.
          d.insert(QStringLiteral("id"), fresh);
        }
        f.addFontMaster(std::make_unique<VQFontMaster>(d));
      }
    } else if (keyIs(k, "DisplayStrings")) {
      const size_t at = lx_.peek().offset;
      QVariantList l;
      if (!listValue(l)) return false;
      QStringList s;
      for (const QVariant& v : l) {
        if (v.typeId() != QMetaType::QString) return fail(QStringLiteral("display strings must be text"), at);
        s << v.toString();
      }
      f.displayStrings_ = s;
    } else if (keyIs(k, "axes")) {
      if (!listOfMaps(f.axes_)) return false;
    } else if (keyIs(k, "classes")) {
      std::vector<std::unique_ptr<VQClass>> v;
      // Goes through a list of its own, so classes reach the font through `addClass`, and none of
      // them does if the list has a fault.
      if (!dictObjects(*this, v)) return false;
      for (auto& x : v) f.addClass(std::move(x));
    } else if (keyIs(k, "features")) {
      std::vector<std::unique_ptr<VQFeature>> v;
      if (!dictObjects(*this, v)) return false;
      for (auto& x : v) f.addFeature(std::move(x));
    } else if (keyIs(k, "featurePrefixes")) {
      std::vector<std::unique_ptr<VQFeaturePrefix>> v;
      if (!dictObjects(*this, v)) return false;
      for (auto& x : v) f.addFeaturePrefix(std::move(x));
    } else if (keyIs(k, "instances")) {
      QVariantList l;
      if (!listOfMaps(l)) return false;
      for (const QVariant& v : l) f.addInstance(std::make_unique<VQInstance>(v.toMap()));
    } else if (keyIs(k, "customParameters")) {
      QVariantList l;
      if (!listOfMaps(l)) return false;
      f.setCustomParametersList(l);
    } else if (keyIs(k, "kerning") || keyIs(k, "vertKerning")) {
      if (lx_.peek().kind != K::LBrace) return wrongType(lx_.peek());
      // The table is chosen before `readKerning` runs: `k` refers to `key_`, which holds a kerning
      // key by the time that call returns.
      VQKerning& kerning = keyIs(k, "kerning") ? f.kerning_ : f.vertKerning_;
      if (!readKerning(kerning)) return false;
      kerning.removeIf([](const QString&, const VQKerningTable& t) { return t.isEmpty(); });
    } else if (keyIs(k, "disablesAutomaticAlignment")) {
      if (!boolValue(f.disablesAutomaticAlignment_)) return false;
    } else if (keyIs(k, "disablesNiceNames")) {
      if (!boolValue(f.disablesNiceNames_)) return false;
    } else if (keyIs(k, "userData")) {
      QVariantMap m;
      if (!mapValue(m)) return false;
      f.setUserData(m);
    } else if (!unknownValue(f.unknownEntries())) {
      return false;
    }
  }
  if (!closed) return false;
  Lexer::Token t = lx_.next();
  if (t.kind != K::End) return failToken(t, QStringLiteral("text after the end of the document"));
  // A missing master has no place in the text, so the fault is put at its beginning.
  if (f.countOfFontMasters() == 0) return fail(QStringLiteral("the document has no masters"), 0);
  return true;
}

}  // namespace

std::unique_ptr<VQFont> readDocument(const char* data, size_t size, const QString& fileName, platform::Error* error) {
  return readDocument(data, size, fileName, error, ReadOptions());
}

std::unique_ptr<VQFont> readDocument(const char* data, size_t size, const QString& fileName, platform::Error* error,
                                     const ReadOptions& options) {
  // A byte-order mark is allowed in front of the text.
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) data += 3, size -= 3;
  // Offsets count from behind the byte-order mark. Since the mark contains no line break, the line
  // numbers still fit the file.
  Reader r(data, size, &options);
  auto font = std::make_unique<VQFont>(false);
  // Stays off until the font is complete. The failing branch does not turn it on again, as the
  // font is destroyed there.
  font->disableUpdateInterface();
  if (!r.readFont(*font)) {
    const int line = r.lx_.lineAt(r.whyOffset);
    const QString name = fileName.isEmpty() ? QStringLiteral("document") : QFileInfo(fileName).fileName();
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneDomain, 1,
        QStringLiteral("The file \u201C%1\u201D could not be read: %2 (line %3).").arg(name, r.why).arg(line),
        QStringLiteral("You can try to fix the file in a text editor."));
    // The message shows the bare file name, while the full name as given goes here together with
    // the line number.
    e.userInfo().insert(platform::kFilePathErrorKey, fileName);
    e.userInfo().insert(QStringLiteral("line"), line);
    platform::setError(error, e);
    return nullptr;
  }
  if (options.warnings) {
    // Warnings do not arise in the order of the text: a layer reports duplicate anchors after its
    // last entry, and the shared read adds its own at the end of the list. The stable sort leaves
    // several warnings at one position in their original order.
    std::stable_sort(r.warnings.begin(), r.warnings.end(), [](auto& a, auto& b) { return a.second < b.second; });
    const QString name = fileName.isEmpty() ? QStringLiteral("document") : QFileInfo(fileName).fileName();
    for (const auto& [msg, off] : r.warnings)
      *options.warnings << QStringLiteral("%1, line %2: %3").arg(name).arg(r.lx_.lineAt(off)).arg(msg);
  }
  // Runs while interface updates are still off; they are turned on only when the font is ready to
  // hand out.
  font->postProcess();
  font->enableUpdateInterface();
  return font;
}

std::unique_ptr<VQGlyph> readGlyph(std::string_view text, QString* error) {
  Reader r(text.data(), text.size());
  auto g = std::make_unique<VQGlyph>();
  // The test for the end runs only after the glyph was read without a fault. An empty `why`
  // therefore means that the record was good and something stood behind it.
  if (!r.readGlyph(*g) || r.lx_.next().kind != K::End) {
    if (error) *error = r.why.isEmpty() ? QStringLiteral("text after the glyph") : r.why;
    return nullptr;
  }
  return g;
}

std::unique_ptr<VQLayer> readLayer(std::string_view text, QString* error) {
  Reader r(text.data(), text.size());
  auto l = std::make_unique<VQLayer>();
  // Depth 0 treats the text as an ordinary layer, so it may have a background.
  if (!r.readLayer(*l, 0) || r.lx_.next().kind != K::End) {
    if (error) *error = r.why.isEmpty() ? QStringLiteral("text after the layer") : r.why;
    return nullptr;
  }
  l->adoptChildren();
  return l;
}

}  // namespace vqformat
