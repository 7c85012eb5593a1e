// Feature code from decoded GSUB and GPOS lookups. Every lookup becomes a named lookup; a
// feature refers to its lookups per script and language ("language X exclude_dflt;", so that
// each language gets exactly the lookups the table lists for it). Named lookups are ordered so
// that a lookup a contextual rule calls is defined before it, which both compilers require.
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <span>
#include <type_traits>
#include <string_view>
#include <thread>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GDEF/GDEF.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/layout/OTFeatureCode.h"
#include "fonttools/tables/name/name.h"
#include "platform/FreeThreads.h"

namespace fonttools {

namespace {

// Words the feature syntax reads as keywords: a glyph of such a name is written escaped.
constexpr std::string_view kKeywords[] = {
    "anchor", "anchorDef", "anon", "anonymous", "by", "contour", "contourpoint", "cursive", "device", "enum",
    "enumerate", "exclude_dflt", "excludeDFLT", "feature", "from", "ignore", "IgnoreBaseGlyphs",
    "IgnoreLigatures", "IgnoreMarks", "include", "include_dflt", "includeDFLT", "language", "languagesystem",
    "lookup", "lookupflag", "mark", "MarkAttachmentType", "markClass", "nameid", "NULL", "parameters", "pos",
    "position", "required", "reversesub", "RightToLeft", "rsub", "script", "sub", "substitute", "subtable",
    "table", "useExtension", "UseMarkFilteringSet", "valueRecordDef", "base", "ligature", "ligComponent",
    "featureNames", "cvParameters", "sizemenuname", "name", "Character", "ParamUILabelNameID"};
constexpr size_t kLongestKeyword = 19;

// The keywords by length, so that most names are told apart by their length and first letter
// with no hashing (a name is checked for every glyph written).
struct KeywordsByLength {
  std::vector<std::string_view> byLength[kLongestKeyword + 1];
  KeywordsByLength() {
    for (std::string_view k : kKeywords) byLength[k.size()].push_back(k);
  }
};

bool isKeyword(std::string_view name) {
  static const KeywordsByLength keywords;
  if (name.size() > kLongestKeyword) return false;
  for (std::string_view k : keywords.byLength[name.size()])
    if (k[0] == name[0] && k == name) return true;
  return false;
}

// A glyph whose name the compiler refuses is written between these marks, so that the rules naming
// it can be found and left out once a lookup's code is complete (see withoutRefusedGlyphs()).
constexpr char kRefusedStart = '\x01', kRefusedEnd = '\x02';
// The line that parts the two lookups a multiple substitution is written as (see multipleRules()).
constexpr std::string_view kSplitLine = "\x03\n";

// The names of `ctx` as the renderer writes them: those the compiler refuses between the marks.
// `marked` holds the copy made when the font has such names.
const std::vector<std::string>& namesToWrite(const OTFeatureCodeContext& ctx, std::vector<std::string>& marked) {
  const std::vector<std::string>& names = ctx.glyphNamesView ? *ctx.glyphNamesView : ctx.glyphNames;
  size_t first = 0;
  while (first < names.size() && writableGlyphName(names[first])) ++first;
  if (first == names.size()) return names;
  marked = names;
  for (size_t g = first; g < marked.size(); ++g) {
    if (writableGlyphName(names[g])) continue;
    std::string n(1, kRefusedStart);
    for (char c : names[g])
      if (c != kRefusedStart && c != kRefusedEnd && c != '\n' && c != '\r') n += c;
    n += kRefusedEnd;
    marked[g] = std::move(n);
  }
  return marked;
}

// `code` without the rules that name a glyph the compiler refuses, and with such glyphs taken out of
// glyph sets; a rule whose set is left empty goes too. Comments keep their text without the marks.
// The names are added to `leftOut` when given.
std::string withoutRefusedGlyphs(std::string code, std::set<std::string>* leftOut) {
  if (code.find(kRefusedStart) == std::string::npos) return code;
  std::string out;
  out.reserve(code.size());
  for (size_t start = 0; start < code.size();) {
    size_t end = code.find('\n', start);
    if (end == std::string::npos) end = code.size();
    const std::string_view line(code.data() + start, end - start);
    const bool lineFeed = end < code.size();
    start = end + 1;
    if (line.find(kRefusedStart) == std::string_view::npos) {
      out.append(line);
      if (lineFeed) out += '\n';
      continue;
    }
    const size_t text = line.find_first_not_of(' ');
    const bool comment = text != std::string_view::npos && line[text] == '#';
    std::string kept;
    int depth = 0;
    bool drop = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c != kRefusedStart) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        kept += c;
        continue;
      }
      const size_t close = std::min(line.find(kRefusedEnd, i), line.size());
      const std::string name(line.substr(i + 1, close - i - 1));
      if (leftOut) leftOut->insert(name);
      i = close;
      if (comment) {
        kept += name;
      } else if (depth <= 0) {
        drop = true;
      } else if (i + 1 < line.size() && line[i + 1] == ' ') {
        ++i;  // the blank after the name goes with it
      } else if (!kept.empty() && kept.back() == ' ') {
        kept.pop_back();
      }
    }
    if (drop || (!comment && kept.find("[]") != std::string::npos)) continue;
    out += kept;
    if (lineFeed) out += '\n';
  }
  return out;
}

// Appends a glyph's name as feature code writes it.
void appendGlyphName(std::string& out, const std::vector<std::string>& names, uint16_t g) {
  if (g >= names.size()) {
    out += "glyph";
    out += std::to_string(g);
    return;
  }
  const std::string& name = names[g];
  if (!name.empty() && isKeyword(name)) out += '\\';
  out += name;
}

std::string escapedGlyphName(const std::vector<std::string>& names, uint16_t g) {
  std::string n;
  appendGlyphName(n, names, g);
  return n;
}

// A glyph as feature code names it, written straight into the code.
struct GlyphRef {
  const std::vector<std::string>& names;
  uint16_t glyph;
};

// Feature code as it is written: text appended piece by piece (numbers in plain decimal).
class CodeText {
 public:
  CodeText& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  // Literals: their length is known.
  template <size_t N>
  CodeText& operator<<(const char (&text)[N]) {
    text_.append(text, N - 1);
    return *this;
  }
  CodeText& operator<<(const GlyphRef& g) {
    appendGlyphName(text_, g.names, g.glyph);
    return *this;
  }
  CodeText& operator<<(char c) {
    text_ += c;
    return *this;
  }
  template <class Number, std::enable_if_t<std::is_integral_v<Number>, int> = 0>
  CodeText& operator<<(Number n) {
    text_ += std::to_string(n);
    return *this;
  }
  const std::string& str() const { return text_; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Glyphs already written by an earlier subtable of a lookup, one bit per glyph ID (a lookup of a
// large font starts one, and most lookups are small).
class GlyphsSeen {
 public:
  // True when the glyph was not seen before.
  bool insert(uint16_t g) {
    const size_t word = g >> 6;
    if (word >= seen_.size()) seen_.resize(std::max<size_t>(word + 1, 2 * seen_.size()), 0);
    const uint64_t bit = uint64_t(1) << (g & 63);
    if (seen_[word] & bit) return false;
    seen_[word] |= bit;
    return true;
  }

 private:
  std::vector<uint64_t> seen_;
};

// Glyph sequences already written by an earlier ligature of a lookup: the sequences lie one
// after another in one array (length first), found through an open-addressed hash table, so
// that the many ligatures of a large font need no allocation each.
class SequencesSeen {
 public:
  // Room for `count` sequences without growing.
  void reserve(size_t count) {
    size_t wanted = 64;
    while (wanted < 2 * count + 2) wanted *= 2;
    if (wanted > slots_.size()) {
      grow(wanted);
    }
  }
  // True when the sequence `first`, `rest` was not seen before.
  bool insert(uint16_t first, std::span<const uint16_t> rest) {
    if (rest.size() >= 0xFFFF) return insertLong(first, rest);
    if (2 * (count_ + 1) > slots_.size()) grow();
    const uint64_t h = hash(first, rest);
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (!slot) {
        slots_[i] = uint32_t(store_.size() + 1);
        store_.push_back(uint16_t(rest.size()));
        store_.push_back(first);
        store_.insert(store_.end(), rest.begin(), rest.end());
        ++count_;
        return true;
      }
      if (equal(slot - 1, first, rest)) return false;
    }
  }

 private:
  static uint64_t hash(uint16_t first, std::span<const uint16_t> rest) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ first;
    for (uint16_t g : rest) h = (h ^ g) * 0x100000001B3ull + (h >> 29);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 27);
  }
  bool equal(size_t at, uint16_t first, std::span<const uint16_t> rest) const {
    return store_[at] == rest.size() && store_[at + 1] == first &&
           std::equal(rest.begin(), rest.end(), store_.begin() + std::ptrdiff_t(at + 2));
  }
  void grow(size_t size = 0) {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(std::max<size_t>({64, old.size() * 2, size}), 0);
    const size_t mask = slots_.size() - 1;
    for (uint32_t slot : old) {
      if (!slot) continue;
      const size_t at = slot - 1;
      const std::span<const uint16_t> rest(store_.data() + at + 2, store_[at]);
      size_t i = size_t(hash(store_[at + 1], rest)) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  // Sequences too long for the length field (no real font has one): kept apart.
  bool insertLong(uint16_t first, std::span<const uint16_t> rest) {
    std::vector<uint16_t> seq{first};
    seq.insert(seq.end(), rest.begin(), rest.end());
    return long_.insert(std::move(seq)).second;
  }

  std::vector<uint16_t> store_;
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
  std::set<std::vector<uint16_t>> long_;
};

// A name record as a "name" (or `keyword`) statement: Windows text with \XXXX escapes (UTF-16
// units), Macintosh Roman text with \XX escapes (its bytes); records of other platforms and
// encodings are left out.
std::string nameStatement(const TTNameRecord& record, const char* keyword) {
  char buf[16];
  std::string text;
  auto plain = [](unsigned c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; };
  if (record.platformID() == 3 && (record.platEncID() == 1 || record.platEncID() == 10) && record.isDecodable()) {
    for (QChar c : record.string()) {
      if (plain(c.unicode())) {
        text += char(c.unicode());
      } else {
        snprintf(buf, sizeof buf, "\\%04x", unsigned(c.unicode()));
        text += buf;
      }
    }
    snprintf(buf, sizeof buf, "0x%x", unsigned(record.langID()));
    return std::string(keyword) + " 3 " + std::to_string(record.platEncID()) + " " + buf + " \"" + text + "\";";
  }
  if (record.platformID() == 1 && record.platEncID() == 0 && record.langID() == 0) {
    for (uint8_t b : record.bytes()) {
      if (plain(b)) {
        text += char(b);
      } else {
        snprintf(buf, sizeof buf, "\\%02x", unsigned(b));
        text += buf;
      }
    }
    return std::string(keyword) + " 1 0 0 \"" + text + "\";";
  }
  return std::string();
}

// The "name" statements of one name ID, in file order, each on its own line after `indent`.
std::string nameStatements(const table__n_a_m_e* names, uint16_t nameID, const std::string& indent,
                           const char* keyword = "name") {
  std::string out;
  if (!names || !nameID) return out;
  for (const TTNameRecord* record : names->namesForId(nameID))
    if (std::string line = nameStatement(*record, keyword); !line.empty()) out += indent + line + "\n";
  return out;
}

// Feature parameters as the statements that open a feature block: "parameters" and
// "sizemenuname" for 'size', "featureNames" for 'ssXX', "cvParameters" for 'cvXX'. Name IDs
// become the texts they stand for; the compiler gives them IDs of its own.
std::string featureParameters(const OTFeatureParams& p, const table__n_a_m_e* names) {
  std::string out;
  auto decipoints = [](uint16_t v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); };
  switch (p.kind) {
    case OTFeatureParams::Size: {
      out += "parameters " + decipoints(p.designSize) + " " + std::to_string(p.subfamilyIdentifier) + " " +
             std::to_string(p.smallEndRange) + " " + std::to_string(p.largeEndRange) + ";\n";
      out += nameStatements(names, p.subfamilyNameID, "", "sizemenuname");
      break;
    }
    case OTFeatureParams::StylisticSet:
      if (std::string entries = nameStatements(names, p.uiNameID, "  "); !entries.empty())
        out += "featureNames {\n" + entries + "};\n";
      break;
    case OTFeatureParams::CharacterVariant: {
      std::string body;
      auto block = [&](const char* keyword, uint16_t nameID) {
        if (std::string entries = nameStatements(names, nameID, "    "); !entries.empty())
          body += std::string("  ") + keyword + " {\n" + entries + "  };\n";
      };
      block("FeatUILabelNameID", p.featUiLabelNameID);
      block("FeatUITooltipTextNameID", p.featUiTooltipTextNameID);
      block("SampleTextNameID", p.sampleTextNameID);
      for (uint32_t k = 0; k < p.numNamedParameters && p.firstParamUiLabelNameID + k <= 0xFFFF; ++k)
        block("ParamUILabelNameID", uint16_t(p.firstParamUiLabelNameID + k));
      char buf[16];
      for (uint32_t c : p.characters) {
        snprintf(buf, sizeof buf, "0x%X", c);
        body += std::string("  Character ") + buf + ";\n";
      }
      if (!body.empty()) out += "cvParameters {\n" + body + "};\n";
      break;
    }
  }
  return out;
}

// The glyphs of mark-attachment class `cls` of GDEF, below `numGlyphs`.
std::vector<uint16_t> markAttachGlyphs(const table_G_D_E_F_* table, uint16_t cls, size_t numGlyphs) {
  std::vector<uint16_t> glyphs;
  const OTGDEF* gdef = table ? table->gdef() : nullptr;
  if (gdef && cls)
    for (size_t g = 0; g < gdef->markAttachClassDef.classOf.size() && g < numGlyphs; ++g)
      if (gdef->markAttachClassDef.classOf[g] == cls) glyphs.push_back(uint16_t(g));
  return glyphs;
}

// The glyphs of the classes of a class definition, each listed when a rule first names it (a
// contextual subtable's rules name few of its classes, and listing every class costs passes over
// the font's glyphs). Once more classes are asked for than a few single passes pay for, every
// class is listed in one go. Class 0 is not listed here: it stands for the glyphs no class lists.
class ClassLists {
 public:
  struct Entry {
    std::vector<uint16_t> glyphs;
    std::string text;  // the set as written, once written
  };
  ClassLists(const OTClassDef& def, int numGlyphs)
      : def_(def), listed_(std::min(def.classOf.size(), size_t(std::max(numGlyphs, 0)))) {}
  // The glyphs of class `cls` (above 0) below the glyph count, in glyph order.
  Entry& at(uint16_t cls) {
    if (Entry* e = made(cls)) return *e;
    if (!all_ && ++scans_ > kScans) {
      listAll();
      if (Entry* e = made(cls)) return *e;
    }
    if (all_) return none_;  // a class no glyph has
    Entry& e = add(cls);
    const uint16_t* classOf = def_.classOf.data();
    size_t g = 0;
#ifdef __SSE2__
    // Eight glyphs at a time: most hold another class.
    const __m128i wanted = _mm_set1_epi16(short(cls));
    for (; g + 8 <= listed_; g += 8) {
      const __m128i classes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classOf + g));
      // Two bits per glyph of the class.
      for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(classes, wanted))); mask; mask &= mask - 1, mask &= mask - 1)
        e.glyphs.push_back(uint16_t(g + size_t(__builtin_ctz(mask)) / 2));
    }
#endif
    for (; g < listed_; ++g)
      if (classOf[g] == cls) e.glyphs.push_back(uint16_t(g));
    return e;
  }

 private:
  static constexpr int kScans = 4;
  Entry* made(uint16_t cls) {
    return cls < slot_.size() && slot_[cls] ? &entries_[slot_[cls] - 1] : nullptr;
  }
  Entry& add(uint16_t cls) {
    if (cls >= slot_.size()) slot_.resize(size_t(cls) + 1, 0);
    entries_.emplace_back();
    slot_[cls] = uint32_t(entries_.size());
    return entries_.back();
  }
  void listAll() {
    all_ = true;
    std::vector<uint32_t> counts;
    for (size_t g = 0; g < listed_; ++g) {
      const uint16_t c = def_.classOf[g];
      if (c >= counts.size()) counts.resize(size_t(c) + 1, 0);
      ++counts[c];
    }
    // Only the classes not listed yet are filled: nullptr for the others.
    std::vector<std::vector<uint16_t>*> fill(counts.size(), nullptr);
    for (size_t c = 1; c < counts.size(); ++c)
      if (counts[c] && !made(uint16_t(c))) {
        Entry& e = add(uint16_t(c));
        e.glyphs.reserve(counts[c]);
        fill[c] = &e.glyphs;
      }
    for (size_t g = 0; g < listed_; ++g)
      if (std::vector<uint16_t>* list = fill[def_.classOf[g]]) list->push_back(uint16_t(g));
  }

  const OTClassDef& def_;
  size_t listed_;
  std::vector<uint32_t> slot_;  // class -> its entry + 1, 0 when not listed
  std::deque<Entry> entries_;   // stays in place as classes are added: rules hold on to entries
  Entry none_;
  int scans_ = 0;
  bool all_ = false;
};

class Renderer {
 public:
  Renderer(const OTFeatureCodeContext& ctx, std::map<std::string, std::string>& shared, std::set<uint16_t>* markAttachClasses,
           const OTFeatureCodeOptions* options)
      : L_(*ctx.layout), names_(namesToWrite(ctx, markedNames_)), gdef_(ctx.gdef), nameTable_(ctx.names), shared_(shared),
        markAttachClasses_(markAttachClasses), lookupsLeftOut_(options ? &options->lookupsLeftOut : nullptr),
        refusedLeftOut_(options ? options->refusedNamesLeftOut : nullptr) {
    numGlyphs_ = int(names_.size());
    computeRanks();
  }

  // The features of `tags` in turn (empty for a tag no feature code can spell), each as a fresh
  // renderer writes it: the lookups of them all are written ahead together, so that many small
  // features share the threads as one large one does.
  std::vector<std::string> features(const std::vector<std::string>& tags, std::vector<bool>* callLoops = nullptr);

 private:
  // A renderer for another thread: the bodies of lookups that call no other lookup, with a budget
  // of its own, touching nothing its parent shares.
  Renderer(const Renderer& parent, std::map<std::string, std::string>& unshared)
      : L_(parent.L_), names_(parent.names_), gdef_(nullptr), nameTable_(nullptr), shared_(unshared),
        markAttachClasses_(nullptr), numGlyphs_(parent.numGlyphs_), rank_(parent.rank_),
        glyphBudget_(parent.glyphBudget_) {}

  // The rules of a lookup (no flags), as written one after another.
  void renderBody(size_t index, CodeText& body);
  // The rules of the larger lookups of `tags` that call no other lookup, written on several
  // threads before the features are rendered in order; renderLookup() takes them from there.
  void prerender(const std::vector<std::string>& tags);
  // The state of one feature's rendering, back to its start (what was written ahead stays).
  void startFeature() {
    done_.clear();
    following_.clear();
    inProgress_.clear();
    callLoop_ = false;
    glyphBudget_ = kGlyphBudget;
  }
  // A rough count of the glyphs a lookup's rules write.
  size_t estimatedSize(const OTLookup& lookup) const;
  // The ligature rules of `t` for the coverage glyphs [begin, end), each sequence once.
  void ligatureRules(const OTLigatureSubst& t, size_t begin, size_t end, CodeText& out, SequencesSeen& seen) const;
  // Coverage ranges of a lookup's ligature subtables, in order.
  struct LigatureRange {
    const OTLigatureSubst* subtable;
    size_t begin, end;
  };
  // A run of a ligature lookup's rules written apart: a rule is left out when an earlier one has
  // its sequence, and sequences start with the first glyph, so a piece needs only the earlier
  // sets of its own first glyphs (`seeds`: those in earlier pieces, seen but not written).
  struct LigaturePiece {
    std::vector<LigatureRange> ranges, seeds;
  };
  // A lookup of ligatures only, cut into about `pieces` pieces in order. Empty when the lookup
  // holds other subtables.
  std::vector<LigaturePiece> ligaturePieces(const OTLookup& lookup, size_t pieces) const;
  bool callsLookups(const OTLookup& lookup) const;

 private:
  // --- names ---
  std::string glyph(uint16_t g) const { return escapedGlyphName(names_, g); }
  bool refused(uint16_t g) const { return g < names_.size() && !names_[g].empty() && names_[g][0] == kRefusedStart; }
  // A comment naming a glyph left out (its name marked: the comment loses the marks, and the name
  // is reported, once the lookup's code is complete).
  void noteLeftOut(CodeText& out, uint16_t g, const char* what) const {
    out << "  # " << what << " " << names_[g] << " is left out: the compiler refuses its name\n";
  }
  // The rules of a multiple substitution lookup.
  void multipleRules(const OTLookup& lookup, CodeText& body) const;
  GlyphRef name(uint16_t g) const { return {names_, g}; }
  // Appends a glyph set as feature code writes it ("[a b]", a single glyph bare). `cached`, when
  // given, keeps the set's text for its next use (a class that many rules name).
  void appendGlyphSet(std::string& out, std::span<const uint16_t> glyphs, std::string* cached = nullptr) const {
    // Rendering work is bounded: class 0 of a class definition can stand for most of the font
    // in every rule.
    if (glyphs.size() > glyphBudget_) {
      glyphBudget_ = 0;
      out += "[]";
      return;
    }
    glyphBudget_ -= glyphs.size();
    if (cached && !cached->empty()) {
      out += *cached;
      return;
    }
    const size_t start = out.size();
    if (glyphs.size() == 1) {
      appendGlyphName(out, names_, glyphs[0]);
    } else {
      out += '[';
      for (size_t i = 0; i < glyphs.size(); ++i) {
        if (i) out += ' ';
        appendGlyphName(out, names_, glyphs[i]);
      }
      out += ']';
    }
    if (cached) cached->assign(out, start, std::string::npos);
  }
  std::string glyphSet(const std::vector<uint16_t>& glyphs) const {
    std::string out;
    out.reserve(glyphs.size() * 9 + 2);
    appendGlyphSet(out, glyphs);
    return out;
  }
  std::string prefix() const { return L_.isGPOS ? "pos" : "sub"; }
  std::string lookupName(size_t index) const {
    char buf[16];
    snprintf(buf, sizeof buf, "%05u", unsigned(rank_[index]));
    return prefix() + buf;
  }

  // --- order ---
  void referenced(const OTLookup& lookup, std::vector<uint16_t>& out) const {
    for (const auto& s : lookup.subTables)
      if (auto* c = dynamic_cast<const OTContext*>(resolvedSubtable(s.get()))) {
        for (const auto& rec : c->seqLookupRecords) out.push_back(rec.lookupListIndex);
        for (const auto& set : c->ruleSets)
          for (const auto& rule : set)
            for (const auto& rec : rule.seqLookupRecords) out.push_back(rec.lookupListIndex);
      }
  }
  void computeRanks() {
    const size_t n = L_.lookups.size();
    rank_.assign(n, 0);
    std::vector<int> state(n, 0);  // 0 new, 1 on the path, 2 done
    // The lookup whose calls were last gathered, by called lookup: duplicates are dropped with
    // no sort of every call (contextual lookups can hold many thousands).
    std::vector<size_t> gatheredFor(n, SIZE_MAX);
    std::vector<uint16_t> calls;
    unsigned next = 0;
    // Iterative depth-first walk: called lookups first; a call back into the path is a loop. The
    // stack is empty again after each root: its room is kept for the next.
    std::vector<std::pair<size_t, std::vector<uint16_t>>> stack;
    for (size_t root = 0; root < n; ++root) {
      if (state[root]) continue;
      auto push = [&](size_t i) {
        state[i] = 1;
        calls.clear();
        referenced(L_.lookups[i], calls);
        std::vector<uint16_t> refs;
        for (uint16_t r : calls) {
          // A call past the list names nothing; it is kept so that the walk skips it as before.
          if (r < n) {
            if (gatheredFor[r] == i) continue;
            gatheredFor[r] = i;
          } else if (std::find(refs.begin(), refs.end(), r) != refs.end()) {
            continue;
          }
          refs.push_back(r);
        }
        // Visited in ascending order: taken from the back.
        std::sort(refs.begin(), refs.end(), std::greater<>());
        stack.emplace_back(i, std::move(refs));
      };
      push(root);
      while (!stack.empty()) {
        auto& [i, refs] = stack.back();
        if (refs.empty()) {
          state[i] = 2;
          rank_[i] = next++;
          stack.pop_back();
          continue;
        }
        const uint16_t r = refs.back();
        refs.pop_back();
        if (r < n && state[r] == 0) push(r);
      }
    }
  }

  // --- rendering ---
  // The code of a spellable feature, its lookups written ahead or not.
  std::string render(const std::string& tag);
  // The name of a lookup, rendering it first; empty when it renders to nothing or calls itself.
  std::string namedLookup(size_t index);
  // The code of a lookup; a lookup written as two gives the code of its second part in `second`.
  std::string renderLookup(size_t index, std::string* second);
  std::string flags(const OTLookup& lookup, const std::string& name, std::string& defs) const;
  void subst(const OTSubtable* s, CodeText& out, GlyphsSeen& seen1,
             SequencesSeen& seenSeq);
  void pos(const OTSubtable* s, const std::string& lookup, size_t subIndex, CodeText& out,
           GlyphsSeen& seen1, std::set<std::pair<uint16_t, uint16_t>>& seenPairs);
  bool context(const OTContext& c, CodeText& out);
  void markAttach(const std::vector<const OTMarkAttachPos*>& subs, const std::string& lookup, CodeText& out);
  std::string value(const OTValueRecord& v) const;
  std::string anchor(const std::optional<OTAnchor>& a) const;
  std::vector<uint16_t> complement(const OTClassDef& def) const {
    std::vector<uint16_t> out;
    out.reserve(size_t(numGlyphs_));
    const size_t listed = std::min(def.classOf.size(), size_t(numGlyphs_));
    for (size_t g = 0; g < listed; ++g)
      if (def.classOf[g] == 0) out.push_back(uint16_t(g));
    for (size_t g = listed; g < size_t(numGlyphs_); ++g) out.push_back(uint16_t(g));
    return out;
  }

  std::vector<std::string> markedNames_;  // the names with refused ones marked, when there are any
  const OTLayout& L_;
  const std::vector<std::string>& names_;
  const table_G_D_E_F_* gdef_;
  const table__n_a_m_e* nameTable_;
  std::map<std::string, std::string>& shared_;
  std::set<uint16_t>* markAttachClasses_;
  int numGlyphs_ = 0;
  std::vector<unsigned> rank_;
  const std::map<std::string, std::set<uint16_t>>* lookupsLeftOut_ = nullptr;  // by feature tag
  std::set<std::string>* refusedLeftOut_ = nullptr;
  std::map<size_t, std::string> done_;  // lookup index -> its name ("" when it renders to nothing)
  // Lookup index -> the lookup written right after its first part (a multiple substitution split in two).
  std::map<size_t, std::string> following_;
  std::set<size_t> inProgress_;
  bool callLoop_ = false;  // the feature's lookups reached one already on the way
  static constexpr size_t kGlyphBudget = 50'000'000;  // per feature
  mutable size_t glyphBudget_ = kGlyphBudget;
  // Lookup index -> its rules written ahead, with the glyph budget they used and how many of the
  // features still to come reach the lookup (the last one takes the text, the others a copy).
  struct Prerendered {
    std::string body;
    size_t used = 0;
    size_t uses = 1;
  };
  std::map<size_t, Prerendered> prerendered_;
};

// Device tables (and variation indexes) have no form the compiler reads: the design values stay,
// the adjustments at particular sizes are dropped.
std::string Renderer::value(const OTValueRecord& v) const {
  return "<" + std::to_string(v.xPlacement) + " " + std::to_string(v.yPlacement) + " " + std::to_string(v.xAdvance) +
         " " + std::to_string(v.yAdvance) + ">";
}

std::string Renderer::anchor(const std::optional<OTAnchor>& a) const {
  if (!a) return "<anchor NULL>";
  std::string out = "<anchor " + std::to_string(a->xCoordinate) + " " + std::to_string(a->yCoordinate);
  if (a->format == 2) out += " contourpoint " + std::to_string(a->anchorPoint);
  return out + ">";
}

std::string Renderer::flags(const OTLookup& lookup, const std::string& name, std::string& defs) const {
  const uint16_t f = lookup.lookupFlag;
  std::string out;
  if (f & kRightToLeft) out += " RightToLeft";
  if (f & kIgnoreBaseGlyphs) out += " IgnoreBaseGlyphs";
  if (f & kIgnoreLigatures) out += " IgnoreLigatures";
  if (f & kIgnoreMarks) out += " IgnoreMarks";
  const OTGDEF* gdef = gdef_ ? gdef_->gdef() : nullptr;
  // One global class per GDEF class, shared by every lookup that uses it: makeotfexe gives each
  // class name of its own an attachment class of its own, so per-lookup copies of one class would
  // put a mark in several overlapping classes.
  if (const uint16_t cls = (f & kMarkAttachmentTypeMask) >> 8) {
    std::vector<uint16_t> glyphs = markAttachGlyphs(gdef_, cls, size_t(numGlyphs_));
    std::erase_if(glyphs, [&](uint16_t g) { return refused(g); });  // the class is written without them
    if (!glyphs.empty()) {
      out += " MarkAttachmentType @" + markAttachClassName(cls);
      if (markAttachClasses_) markAttachClasses_->insert(cls);
    }
  }
  if (f & kUseMarkFilteringSet) {
    std::vector<uint16_t> glyphs;
    if (gdef && lookup.markFilteringSet < gdef->markGlyphSets.size()) glyphs = gdef->markGlyphSets[lookup.markFilteringSet].glyphs;
    std::sort(glyphs.begin(), glyphs.end());
    for (uint16_t g : glyphs)
      if (refused(g)) defs += "  # the mark " + names_[g] + " is left out of the filtering set: the compiler refuses its name\n";
    std::erase_if(glyphs, [&](uint16_t g) { return refused(g); });
    if (!glyphs.empty()) {
      defs += "  @MarkFilter_" + name + " = [" + glyphSet(glyphs).substr(glyphs.size() == 1 ? 0 : 1);
      if (glyphs.size() == 1) defs += "]";
      defs += ";\n";
      out += " UseMarkFilteringSet @MarkFilter_" + name;
    }
  }
  return out.empty() ? std::string() : "  lookupflag" + out + ";\n";
}

bool Renderer::context(const OTContext& c, CodeText& code) {
  const std::string verb = L_.isGPOS ? "pos" : "sub";
  std::string& out = code.text();
  // A position of a rule: its glyphs, and where the text of a class many rules name is kept.
  struct Position {
    std::span<const uint16_t> glyphs;
    std::string* text = nullptr;
  };
  // Positions as glyph sets, then the rule: backtrack (in reading order), input marked, lookahead.
  std::vector<std::vector<std::string>> calls;
  std::vector<OTSequenceLookupRecord> ordered;
  auto rule = [&](const std::vector<Position>& backtrack, const std::vector<Position>& input,
                  const std::vector<Position>& lookahead, const std::vector<OTSequenceLookupRecord>& records) {
    for (const auto* seq : {&backtrack, &input, &lookahead})
      for (const auto& p : *seq)
        if (p.glyphs.empty()) return;  // a class without glyphs never matches
    calls.assign(input.size(), {});
    ordered.assign(records.begin(), records.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.sequenceIndex < b.sequenceIndex; });
    for (const auto& rec : ordered) {
      const std::string name = rec.sequenceIndex < input.size() ? namedLookup(rec.lookupListIndex) : std::string();
      if (name.empty()) {
        // A call that cannot be written (a loop, an empty lookup): the rule is left as a comment.
        code << "  # a rule calling lookup " << rec.lookupListIndex << " is left out\n";
        return;
      }
      calls[rec.sequenceIndex].push_back(name);
      if (auto f = following_.find(rec.lookupListIndex); f != following_.end()) calls[rec.sequenceIndex].push_back(f->second);
    }
    out += "  ";
    if (records.empty()) out += "ignore ";
    out += verb;
    for (auto it = backtrack.rbegin(); it != backtrack.rend(); ++it) {
      out += ' ';
      appendGlyphSet(out, it->glyphs, it->text);
    }
    for (size_t i = 0; i < input.size(); ++i) {
      out += ' ';
      appendGlyphSet(out, input[i].glyphs, input[i].text);
      out += '\'';
      for (const auto& name : calls[i]) {
        out += " lookup ";
        out += name;
      }
    }
    for (const auto& p : lookahead) {
      out += ' ';
      appendGlyphSet(out, p.glyphs, p.text);
    }
    out += ";\n";
  };
  std::vector<Position> b, in, la;
  auto one = [](const uint16_t& g) { return Position{std::span<const uint16_t>(&g, 1)}; };
  if (c.format() == 1) {
    for (size_t i = 0; i < c.ruleSets.size() && i < c.coverage.glyphs.size(); ++i)
      for (const auto& r : c.ruleSets[i]) {
        b.clear(), in.clear(), la.clear();
        in.push_back(one(c.coverage.glyphs[i]));
        for (const uint16_t& g : r.backtrack) b.push_back(one(g));
        for (const uint16_t& g : r.input) in.push_back(one(g));
        for (const uint16_t& g : r.lookahead) la.push_back(one(g));
        rule(b, in, la, r.seqLookupRecords);
      }
  } else if (c.format() == 2) {
    // The glyphs of each class and their text once written; class 0 (every glyph no class
    // lists) is made only when a rule names it, as it spans most of the font.
    struct Classes {
      const OTClassDef& def;
      ClassLists lists;
      ClassLists::Entry zero;
      bool zeroMade = false;
    };
    Classes bt{c.backtrackClassDef, {c.backtrackClassDef, numGlyphs_}}, ic{c.inputClassDef, {c.inputClassDef, numGlyphs_}},
        lc{c.lookaheadClassDef, {c.lookaheadClassDef, numGlyphs_}};
    auto at = [&](Classes& sets, uint16_t cls) -> Position {
      if (cls == 0) {
        if (!sets.zeroMade) {
          sets.zero.glyphs = complement(sets.def);
          sets.zeroMade = true;
        }
        return {sets.zero.glyphs, &sets.zero.text};
      }
      ClassLists::Entry& e = sets.lists.at(cls);
      return {e.glyphs, &e.text};
    };
    std::vector<char> covered(size_t(std::max(numGlyphs_, 0)), 0);
    for (uint16_t g : c.coverage.glyphs)
      if (g < covered.size()) covered[g] = 1;
    std::vector<uint16_t> first;
    for (size_t cls = 0; cls < c.ruleSets.size(); ++cls) {
      if (c.ruleSets[cls].empty()) continue;
      first.clear();
      for (uint16_t g : at(ic, uint16_t(cls)).glyphs)
        if (g < covered.size() && covered[g]) first.push_back(g);
      std::string firstText;
      for (const auto& r : c.ruleSets[cls]) {
        b.clear(), in.clear(), la.clear();
        in.push_back({first, &firstText});
        for (uint16_t k : r.backtrack) b.push_back(at(bt, k));
        for (uint16_t k : r.input) in.push_back(at(ic, k));
        for (uint16_t k : r.lookahead) la.push_back(at(lc, k));
        rule(b, in, la, r.seqLookupRecords);
      }
    }
  } else {
    for (const auto& cov : c.backtrackCoverages) b.push_back({cov.glyphs});
    for (const auto& cov : c.inputCoverages) in.push_back({cov.glyphs});
    for (const auto& cov : c.lookaheadCoverages) la.push_back({cov.glyphs});
    rule(b, in, la, c.seqLookupRecords);
  }
  return true;
}

void Renderer::subst(const OTSubtable* s, CodeText& out, GlyphsSeen& seen1,
                     SequencesSeen& seenSeq) {
  // Within a lookup the first subtable that covers a glyph wins: later duplicates are dropped.
  if (auto* t = dynamic_cast<const OTSingleSubst*>(s)) {
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->substituteGlyphIDs.size(); ++i)
      if (seen1.insert(t->coverage.glyphs[i]))
        out << "  sub " << name(t->coverage.glyphs[i]) << " by " << name(t->substituteGlyphIDs[i]) << ";\n";
  } else if (auto* t = dynamic_cast<const OTMultipleSubst*>(s)) {
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->sequences.size(); ++i) {
      if (!seen1.insert(t->coverage.glyphs[i])) continue;
      out << "  sub " << name(t->coverage.glyphs[i]) << " by";
      if (t->sequences[i].empty()) out << " NULL";
      for (uint16_t g : t->sequences[i]) out << " " << name(g);
      out << ";\n";
    }
  } else if (auto* t = dynamic_cast<const OTAlternateSubst*>(s)) {
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->alternateSets.size(); ++i) {
      if (!seen1.insert(t->coverage.glyphs[i])) continue;
      out << "  sub " << name(t->coverage.glyphs[i]) << " from [";
      for (size_t k = 0; k < t->alternateSets[i].size(); ++k) out << (k ? " " : "") << name(t->alternateSets[i][k]);
      out << "];\n";
    }
  } else if (auto* t = dynamic_cast<const OTLigatureSubst*>(s)) {
    ligatureRules(*t, 0, t->ligatureSets.size(), out, seenSeq);
  } else if (auto* t = dynamic_cast<const OTContext*>(s)) {
    context(*t, out);
  } else if (auto* t = dynamic_cast<const OTReverseChainSingleSubst*>(s)) {
    std::vector<uint16_t> from, to;
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->substituteGlyphIDs.size(); ++i) {
      // The two sets pair up in order: a refused glyph on either side leaves its pair out.
      if (refused(t->coverage.glyphs[i]) || refused(t->substituteGlyphIDs[i])) {
        noteLeftOut(out, refused(t->coverage.glyphs[i]) ? t->coverage.glyphs[i] : t->substituteGlyphIDs[i], "the glyph");
        continue;
      }
      from.push_back(t->coverage.glyphs[i]);
      to.push_back(t->substituteGlyphIDs[i]);
    }
    if (from.empty()) return;
    out << "  rsub";
    for (auto it = t->backtrackCoverages.rbegin(); it != t->backtrackCoverages.rend(); ++it) out << " " << glyphSet(it->glyphs);
    out << " " << (from.size() == 1 ? glyph(from[0]) : "[" + glyphSet(from).substr(1)) << "'";
    for (const auto& cov : t->lookaheadCoverages) out << " " << glyphSet(cov.glyphs);
    out << " by " << (to.size() == 1 ? glyph(to[0]) : "[" + glyphSet(to).substr(1)) << ";\n";
  }
}

void Renderer::pos(const OTSubtable* s, const std::string& lookup, size_t subIndex, CodeText& out,
                   GlyphsSeen& seen1, std::set<std::pair<uint16_t, uint16_t>>& seenPairs) {
  if (auto* t = dynamic_cast<const OTSinglePos*>(s)) {
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->values.size(); ++i)
      if (seen1.insert(t->coverage.glyphs[i]))
        out << "  pos " << name(t->coverage.glyphs[i]) << " " << value(t->values[i]) << ";\n";
  } else if (auto* t = dynamic_cast<const OTPairPos*>(s)) {
    auto pair = [&](const std::string& first, const OTValueRecord& v1, const std::string& second, const OTValueRecord& v2) {
      if (t->valueFormat2 == 0)
        out << "  pos " << first << " " << second << " " << value(v1) << ";\n";
      else
        out << "  pos " << first << " " << value(v1) << " " << second << " " << value(v2) << ";\n";
    };
    if (t->format() == 1) {
      for (size_t i = 0; i < t->pairSets.size() && i < t->coverage.glyphs.size(); ++i)
        for (const auto& rec : t->pairSets[i].pairValueRecords)
          if (seenPairs.insert({t->coverage.glyphs[i], rec.secondGlyph}).second)
            pair(glyph(t->coverage.glyphs[i]), rec.value1, glyph(rec.secondGlyph), rec.value2);
    } else {
      auto c1 = t->classDef1.classDefs(numGlyphs_), c2 = t->classDef2.classDefs(numGlyphs_);
      if (c1.empty()) c1.resize(1);
      if (c2.empty()) c2.resize(1);
      const std::set<uint16_t> covered(t->coverage.glyphs.begin(), t->coverage.glyphs.end());
      for (auto& set : c1) std::erase_if(set, [&](uint16_t g) { return !covered.count(g); });
      c1[0].clear();
      for (uint16_t g : t->coverage.glyphs)
        if (t->classDef1.classForGlyph(g) == 0) c1[0].push_back(g);
      std::sort(c1[0].begin(), c1[0].end());
      c2[0] = complement(t->classDef2);
      auto isZero = [](const OTValueRecord& v) {
        return !v.xPlacement && !v.yPlacement && !v.xAdvance && !v.yAdvance;
      };
      if (subIndex > 0) out << "  subtable;\n";
      for (size_t i = 0; i < t->class1Records.size() && i < c1.size(); ++i) {
        if (c1[i].empty()) continue;
        for (size_t k = 0; k < t->class1Records[i].class2Records.size() && k < c2.size(); ++k) {
          const auto& rec = t->class1Records[i].class2Records[k];
          if (c2[k].empty() || (isZero(rec.value1) && isZero(rec.value2))) continue;
          pair("[" + glyphSet(c1[i]).substr(c1[i].size() == 1 ? 0 : 1) + (c1[i].size() == 1 ? "]" : ""), rec.value1,
               "[" + glyphSet(c2[k]).substr(c2[k].size() == 1 ? 0 : 1) + (c2[k].size() == 1 ? "]" : ""), rec.value2);
        }
      }
    }
  } else if (auto* t = dynamic_cast<const OTCursivePos*>(s)) {
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->entryExitRecords.size(); ++i) {
      const auto& rec = t->entryExitRecords[i];
      if (!seen1.insert(t->coverage.glyphs[i]) || (!rec.entryAnchor && !rec.exitAnchor)) continue;
      out << "  pos cursive " << name(t->coverage.glyphs[i]) << " " << anchor(rec.entryAnchor) << " "
          << anchor(rec.exitAnchor) << ";\n";
    }
  } else if (auto* t = dynamic_cast<const OTContext*>(s)) {
    if (subIndex > 0) out << "  subtable;\n";
    context(*t, out);
  }
}

// Mark attachment: the feature syntax lets a mark glyph be in one mark class per lookup, while a
// lookup's subtables each have classes of their own. Marks are grouped by the subtable classes
// they belong to; a base attaches to every group that holds a class it has an anchor for, so the
// pairs that attach stay those of the table. Where subtables overlap the first one wins.
void Renderer::markAttach(const std::vector<const OTMarkAttachPos*>& subs, const std::string& lookup, CodeText& out) {
  std::map<uint16_t, std::vector<std::pair<size_t, uint16_t>>> signature;  // mark -> (subtable, class)
  std::map<uint16_t, const OTAnchor*> markAnchor;
  std::vector<uint16_t> markOrder;
  // Glyphs whose names the compiler refuses take no part (a mark class cannot name them).
  std::set<uint16_t> leftOut;
  for (size_t s = 0; s < subs.size(); ++s)
    for (size_t i = 0; i < subs[s]->markArray.size() && i < subs[s]->markCoverage.glyphs.size(); ++i) {
      const uint16_t m = subs[s]->markCoverage.glyphs[i];
      if (refused(m)) {
        if (leftOut.insert(m).second) noteLeftOut(out, m, "the mark");
        continue;
      }
      auto& sig = signature[m];
      if (std::any_of(sig.begin(), sig.end(), [&](auto& p) { return p.first == s; })) continue;
      sig.emplace_back(s, subs[s]->markArray[i].markClass);
      if (!markAnchor.count(m)) {
        markAnchor[m] = &subs[s]->markArray[i].markAnchor;
        markOrder.push_back(m);
      }
    }
  std::map<std::vector<std::pair<size_t, uint16_t>>, int> groupOf;
  std::vector<std::vector<std::pair<size_t, uint16_t>>> groups;
  for (uint16_t m : markOrder) {
    auto [it, added] = groupOf.emplace(signature[m], int(groups.size()));
    if (added) groups.push_back(signature[m]);
    out << "  markClass " << name(m) << " " << anchor(*markAnchor[m]) << " @MC_" << lookup << "_" << it->second << ";\n";
  }
  // (subtable, class) -> the groups holding it.
  std::map<std::pair<size_t, uint16_t>, std::vector<int>> holders;
  for (size_t g = 0; g < groups.size(); ++g)
    for (const auto& key : groups[g]) holders[key].push_back(int(g));
  const int type = subs.front()->lookupType();
  auto marks = [&](size_t s, const OTBaseRecord& row, std::set<int>& given) {
    std::string m;
    for (size_t k = 0; k < row.size(); ++k) {
      if (!row[k]) continue;
      auto it = holders.find({s, uint16_t(k)});
      if (it == holders.end()) continue;
      for (int g : it->second)
        if (given.insert(g).second) m += " " + anchor(row[k]) + " mark @MC_" + lookup + "_" + std::to_string(g);
    }
    return m;
  };
  const char* kind = type == 4 ? "base" : type == 5 ? "ligature" : "mark";
  std::vector<uint16_t> baseOrder;
  std::map<uint16_t, std::vector<std::set<int>>> given;  // per base (per component) the groups given
  std::map<uint16_t, std::vector<std::string>> body;
  for (size_t s = 0; s < subs.size(); ++s) {
    const OTMarkAttachPos* t = subs[s];
    for (size_t i = 0; i < t->baseCoverage.glyphs.size(); ++i) {
      const uint16_t b = t->baseCoverage.glyphs[i];
      if (refused(b)) {
        if (leftOut.insert(b).second) noteLeftOut(out, b, "the glyph");
        continue;
      }
      if (type == 5) {
        if (i >= t->ligatureArray.size()) break;
        // A ligature keeps the components of the first subtable that lists it.
        if (body.count(b) && body[b].size() != t->ligatureArray[i].size()) continue;
        if (!body.count(b)) {
          baseOrder.push_back(b);
          body[b].resize(t->ligatureArray[i].size());
          given[b].resize(t->ligatureArray[i].size());
        }
        for (size_t c = 0; c < t->ligatureArray[i].size(); ++c) body[b][c] += marks(s, t->ligatureArray[i][c], given[b][c]);
      } else {
        if (i >= t->baseArray.size()) break;
        if (!body.count(b)) {
          baseOrder.push_back(b);
          body[b].resize(1);
          given[b].resize(1);
        }
        body[b][0] += marks(s, t->baseArray[i], given[b][0]);
      }
    }
  }
  for (uint16_t b : baseOrder) {
    const auto& parts = body[b];
    if (std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); })) continue;
    out << "  pos " << kind << " " << name(b);
    for (size_t c = 0; c < parts.size(); ++c) out << (c ? " ligComponent" : "") << (parts[c].empty() ? std::string(" <anchor NULL>") : parts[c]);
    out << ";\n";
  }
}

void Renderer::renderBody(size_t index, CodeText& body) {
  const OTLookup& lookup = L_.lookups[index];
  const std::string name = lookupName(index);
  GlyphsSeen seen1;
  SequencesSeen seenSeq;
  std::set<std::pair<uint16_t, uint16_t>> seenPairs;
  const int type = effectiveLookupType(lookup, L_.isGPOS);
  if (!L_.isGPOS && type == 2) {
    multipleRules(lookup, body);
    return;
  }
  std::vector<const OTMarkAttachPos*> markSubtables;
  for (size_t i = 0; i < lookup.subTables.size(); ++i) {
    const OTSubtable* s = resolvedSubtable(lookup.subTables[i].get());
    if (!s || s->lookupType() != type) continue;  // a subtable of another type has no place here
    if (auto* m = dynamic_cast<const OTMarkAttachPos*>(s))
      markSubtables.push_back(m);
    else if (L_.isGPOS)
      pos(s, name, i, body, seen1, seenPairs);
    else {
      if (i > 0 && dynamic_cast<const OTContext*>(s)) body << "  subtable;\n";
      subst(s, body, seen1, seenSeq);
    }
  }
  if (!markSubtables.empty()) markAttach(markSubtables, name, body);
}

// The compiler reads a multiple substitution with a one-glyph sequence as a single substitution,
// and a lookup holds rules of one type only: a lookup that has both is written as two, the
// one-glyph entries in a lookup of their own, right before or after the rest. Their order is the one
// in which neither substitutes what the other put in (no glyph is ever substituted twice then);
// where both orders would, the one-glyph entries come second and a comment says so.
void Renderer::multipleRules(const OTLookup& lookup, CodeText& body) const {
  GlyphsSeen seen;
  std::vector<std::pair<uint16_t, const std::vector<uint16_t>*>> many, one;
  for (const auto& sub : lookup.subTables) {
    auto* t = dynamic_cast<const OTMultipleSubst*>(resolvedSubtable(sub.get()));
    if (!t) continue;
    for (size_t i = 0; i < t->coverage.glyphs.size() && i < t->sequences.size(); ++i)
      if (seen.insert(t->coverage.glyphs[i])) (t->sequences[i].size() == 1 ? one : many).emplace_back(t->coverage.glyphs[i], &t->sequences[i]);
  }
  auto write = [&](const auto& entries) {
    for (const auto& [g, seq] : entries) {
      body << "  sub " << name(g) << " by";
      if (seq->empty()) body << " NULL";
      for (uint16_t x : *seq) body << " " << name(x);
      body << ";\n";
    }
  };
  if (one.empty() || many.empty()) {
    write(many);
    write(one);
    return;
  }
  // Whether an output of `from` is an input of `to`.
  auto feeds = [](const auto& from, const auto& to) {
    std::set<uint16_t> inputs;
    for (const auto& entry : to) inputs.insert(entry.first);
    for (const auto& entry : from)
      for (uint16_t g : *entry.second)
        if (inputs.count(g)) return true;
    return false;
  };
  const bool manyFeedsOne = feeds(many, one), oneFeedsMany = feeds(one, many);
  const bool oneFirst = manyFeedsOne && !oneFeedsMany;
  write(oneFirst ? one : many);
  body << kSplitLine;
  if (manyFeedsOne && oneFeedsMany)
    body << "  # these rules were one lookup with those before: where an output of those is an input here, it is substituted twice\n";
  write(oneFirst ? many : one);
}

std::string Renderer::renderLookup(size_t index, std::string* second) {
  const OTLookup& lookup = L_.lookups[index];
  CodeText body;
  auto ahead = prerendered_.find(index);
  // Written ahead with a budget no larger than what is left: the same rules as written here.
  if (ahead != prerendered_.end() && ahead->second.used <= glyphBudget_) {
    glyphBudget_ -= ahead->second.used;
    if (ahead->second.uses > 1) {
      --ahead->second.uses;
      body.text() = ahead->second.body;
    } else {
      body.text() = std::move(ahead->second.body);
      prerendered_.erase(ahead);
    }
  } else {
    renderBody(index, body);
  }
  if (glyphBudget_ == 0) return std::string();  // too large to write: left out
  std::string rules = withoutRefusedGlyphs(std::move(body.text()), refusedLeftOut_);
  std::string secondRules;
  if (const size_t split = rules.find(kSplitLine); split != std::string::npos) {
    secondRules.assign(rules, split + kSplitLine.size(), std::string::npos);
    rules.resize(split);
  }
  // Nothing but comments and breaks: the lookup applies nothing.
  auto anyRule = [](const std::string& text) {
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line(text.data() + start, end - start);
      if (!line.starts_with("  #") && line != "  subtable;" && !line.starts_with("  markClass")) return true;
      start = end + 1;
    }
    return false;
  };
  if (!anyRule(rules)) rules.swap(secondRules);
  if (!anyRule(rules)) return std::string();
  const bool split = anyRule(secondRules);
  auto withFlags = [&](std::string& text, const std::string& name) {
    std::string defs;
    const std::string flagLine = flags(lookup, name, defs);
    if (defs.empty() && flagLine.empty()) return std::move(text);
    std::string code;
    code.reserve(defs.size() + flagLine.size() + text.size());
    code.append(withoutRefusedGlyphs(std::move(defs), refusedLeftOut_)).append(flagLine).append(text);
    return code;
  };
  if (split && second) *second = withFlags(secondRules, lookupName(index) + "b");
  return withFlags(rules, split ? lookupName(index) + "a" : lookupName(index));
}

void Renderer::ligatureRules(const OTLigatureSubst& t, size_t begin, size_t end, CodeText& out, SequencesSeen& seen) const {
  for (size_t i = begin; i < end && i < t.coverage.glyphs.size() && i < t.ligatureSets.size(); ++i)
    for (const auto& lig : t.ligatureSets[i]) {
      const uint16_t first = t.coverage.glyphs[i];
      if (!seen.insert(first, lig.componentGlyphIDs)) continue;
      out << "  sub " << name(first);
      for (uint16_t g : lig.componentGlyphIDs) out << " " << name(g);
      out << " by " << name(lig.ligatureGlyph) << ";\n";
    }
}

std::vector<Renderer::LigaturePiece> Renderer::ligaturePieces(const OTLookup& lookup, size_t pieces) const {
  if (L_.isGPOS || pieces < 2 || effectiveLookupType(lookup, false) != 4) return {};
  std::vector<const OTLigatureSubst*> subtables;
  size_t total = 0;
  std::vector<uint16_t> sets(size_t(std::max(numGlyphs_, 1)), 0);  // ligature sets per first glyph
  for (const auto& sub : lookup.subTables) {
    auto* t = dynamic_cast<const OTLigatureSubst*>(resolvedSubtable(sub.get()));
    // Only a lookup whose every subtable is written: otherwise the serial writer decides.
    if (!t || t->lookupType() != 4) return {};
    const size_t n = std::min(t->coverage.glyphs.size(), t->ligatureSets.size());
    for (size_t i = 0; i < n; ++i) {
      const uint16_t g = t->coverage.glyphs[i];
      if (g >= sets.size()) sets.resize(size_t(g) + 1, 0);
      if (sets[g] < 0xFFFF) ++sets[g];
      total += t->ligatureSets[i].size();
    }
    subtables.push_back(t);
  }
  std::vector<LigaturePiece> out(1);
  const size_t share = std::max<size_t>(1, (total + pieces - 1) / pieces);
  size_t inPiece = 0;
  // The sets of first glyphs that have several, met so far: (piece, subtable, coverage index).
  std::map<uint16_t, std::vector<std::tuple<size_t, const OTLigatureSubst*, size_t>>> repeated;
  for (const OTLigatureSubst* t : subtables) {
    const size_t n = std::min(t->coverage.glyphs.size(), t->ligatureSets.size());
    size_t begin = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint16_t g = t->coverage.glyphs[i];
      if (sets[g] > 1) {
        auto& met = repeated[g];
        const size_t piece = out.size() - 1;
        for (const auto& [p, sub, index] : met)
          if (p < piece) out.back().seeds.push_back({sub, index, index + 1});
        met.emplace_back(piece, t, i);
      }
      inPiece += t->ligatureSets[i].size();
      if (inPiece >= share && i + 1 < n) {
        out.back().ranges.push_back({t, begin, i + 1});
        out.emplace_back();
        begin = i + 1;
        inPiece = 0;
      }
    }
    if (begin < n) out.back().ranges.push_back({t, begin, n});
  }
  if (out.back().ranges.empty()) out.pop_back();
  if (out.size() < 2) return {};
  return out;
}

bool Renderer::callsLookups(const OTLookup& lookup) const {
  for (const auto& s : lookup.subTables)
    if (dynamic_cast<const OTContext*>(resolvedSubtable(s.get()))) return true;
  return false;
}

size_t Renderer::estimatedSize(const OTLookup& lookup) const {
  size_t n = 0;
  for (const auto& sub : lookup.subTables) {
    const OTSubtable* s = resolvedSubtable(sub.get());
    if (auto* t = dynamic_cast<const OTSingleSubst*>(s)) {
      n += 2 * t->substituteGlyphIDs.size();
    } else if (auto* t = dynamic_cast<const OTMultipleSubst*>(s)) {
      for (const auto& seq : t->sequences) n += 1 + seq.size();
    } else if (auto* t = dynamic_cast<const OTAlternateSubst*>(s)) {
      for (const auto& set : t->alternateSets) n += 1 + set.size();
    } else if (auto* t = dynamic_cast<const OTLigatureSubst*>(s)) {
      for (const auto& set : t->ligatureSets)
        for (const auto& lig : set) n += 2 + lig.componentGlyphIDs.size();
    } else if (auto* t = dynamic_cast<const OTSinglePos*>(s)) {
      n += 4 * t->values.size();
    } else if (auto* t = dynamic_cast<const OTPairPos*>(s)) {
      for (const auto& set : t->pairSets) n += 6 * set.pairValueRecords.size();
      for (const auto& rec : t->class1Records) n += 6 * rec.class2Records.size();
      n += t->classDef1.classOf.size() + t->classDef2.classOf.size();
    } else if (auto* t = dynamic_cast<const OTMarkAttachPos*>(s)) {
      n += 4 * t->markArray.size() + 4 * size_t(t->markClassCount + 1) * (t->baseArray.size() + t->ligatureArray.size());
    } else if (auto* t = dynamic_cast<const OTCursivePos*>(s)) {
      n += 6 * t->entryExitRecords.size();
    }
  }
  return n;
}

namespace {
// Threads for rendering ahead: 0 means as many as the machine has (at most kMaxRenderThreads).
std::atomic<int> renderThreads{0};
constexpr int kMaxRenderThreads = 8;
// Below this many glyphs written, threads cost more than they save.
constexpr size_t kParallelMinimum = 20'000;
}  // namespace

void Renderer::prerender(const std::vector<std::string>& tags) {
  int threads = renderThreads.load();
  if (threads == 1) return;
  const size_t n = L_.lookups.size();
  std::vector<std::pair<size_t, size_t>> work;  // (estimated size, lookup)
  std::vector<size_t> uses(n, 0);               // by lookup: the features that reach it
  size_t total = 0;
  std::vector<char> reached(n, 0);
  std::vector<uint16_t> pending;
  for (const std::string& tag : tags) {
    // The lookups of the feature and those they call.
    std::fill(reached.begin(), reached.end(), 0);
    for (const auto& record : L_.featureRecords)
      if (record.featureTag == tag)
        for (uint16_t l : record.lookupListIndexes)
          if (l < n && !reached[l]) reached[l] = 1, pending.push_back(l);
    while (!pending.empty()) {
      const uint16_t l = pending.back();
      pending.pop_back();
      const OTLookup& lookup = L_.lookups[l];
      if (callsLookups(lookup)) {
        std::vector<uint16_t> refs;
        referenced(lookup, refs);
        for (uint16_t r : refs)
          if (r < n && !reached[r]) reached[r] = 1, pending.push_back(r);
      } else if (!done_.count(l) && !prerendered_.count(l) && !uses[l]++) {
        const size_t size = estimatedSize(lookup);
        work.emplace_back(size, l);
        total += size;
      }
    }
  }
  if (total < kParallelMinimum) return;
  // The machine is asked for its cores only when there is work to share (each asking is a system call).
  if (threads <= 0) threads = std::min<int>(kMaxRenderThreads, int(std::max(1u, std::thread::hardware_concurrency())));
  if (threads < 2) return;
  // Largest first, so that the threads finish together.
  std::sort(work.begin(), work.end(), [](auto& a, auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  // A lookup larger than a thread's share is written in pieces where it can be cut.
  struct Unit {
    size_t lookup;
    LigaturePiece piece;  // no ranges: the whole lookup
  };
  std::vector<Unit> units;
  std::vector<std::pair<size_t, size_t>> pieceUnits;  // lookup -> its first unit and count
  const size_t share = total / size_t(threads);
  for (const auto& [size, l] : work) {
    if (size > share && size >= kParallelMinimum) {
      auto pieces = ligaturePieces(L_.lookups[l], size_t(threads) * 2);
      if (!pieces.empty()) {
        pieceUnits.emplace_back(units.size(), pieces.size());
        for (auto& piece : pieces) units.push_back({l, std::move(piece)});
        continue;
      }
    }
    units.push_back({l, LigaturePiece{}});
  }
  if (units.size() < 2) return;
  std::vector<Prerendered> results(units.size());
  std::vector<char> usable(units.size(), 0);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    std::map<std::string, std::string> unshared;
    for (size_t k; (k = next.fetch_add(1)) < units.size();) {
      CodeText body;
      if (const LigaturePiece& piece = units[k].piece; !piece.ranges.empty()) {
        // Ligature rules write glyph names only: no budget is spent.
        SequencesSeen seen;
        size_t count = 0;
        for (const auto* list : {&piece.seeds, &piece.ranges})
          for (const auto& r : *list)
            for (size_t i = r.begin; i < r.end; ++i) count += r.subtable->ligatureSets[i].size();
        seen.reserve(count);
        for (const auto& r : piece.seeds)
          for (const auto& lig : r.subtable->ligatureSets[r.begin]) seen.insert(r.subtable->coverage.glyphs[r.begin], lig.componentGlyphIDs);
        for (const auto& r : piece.ranges) ligatureRules(*r.subtable, r.begin, r.end, body, seen);
        results[k].body = std::move(body.text());
        usable[k] = 1;
        continue;
      }
      Renderer r(*this, unshared);
      r.renderBody(units[k].lookup, body);
      // A lookup that ran out of budget is rendered again in order, where the budget is known.
      if (r.glyphBudget_ == 0) continue;
      results[k].used = glyphBudget_ - r.glyphBudget_;
      results[k].body = std::move(body.text());
      usable[k] = 1;
    }
  };
  platform::onFreeThreads(int(std::min(units.size(), size_t(threads))), worker);
  // The pieces of a lookup, joined in order.
  std::vector<char> joined(units.size(), 0);
  for (const auto& [firstUnit, n] : pieceUnits) {
    Prerendered whole;
    size_t length = 0;
    for (size_t k = firstUnit; k < firstUnit + n; ++k) length += results[k].body.size();
    whole.body.reserve(length);
    for (size_t k = firstUnit; k < firstUnit + n; ++k) {
      whole.body += results[k].body;
      joined[k] = 1;
    }
    whole.uses = uses[units[firstUnit].lookup];
    prerendered_.emplace(units[firstUnit].lookup, std::move(whole));
  }
  for (size_t k = 0; k < units.size(); ++k)
    if (usable[k] && !joined[k]) {
      results[k].uses = uses[units[k].lookup];
      prerendered_.emplace(units[k].lookup, std::move(results[k]));
    }
}

std::string Renderer::namedLookup(size_t index) {
  if (index >= L_.lookups.size()) return std::string();
  if (auto it = done_.find(index); it != done_.end()) return it->second;
  if (inProgress_.count(index)) {  // a loop of contextual calls
    callLoop_ = true;
    return std::string();
  }
  inProgress_.insert(index);
  std::string second;
  std::string code = renderLookup(index, &second);
  inProgress_.erase(index);
  // A lookup of the same code written before is referred to, not written again.
  auto registered = [&](std::string&& text, std::string wanted) {
    auto it = shared_.lower_bound(text);
    if (it != shared_.end() && it->first == text) return it->second;
    shared_.emplace_hint(it, std::move(text), wanted);
    return wanted;
  };
  std::string name;
  if (!code.empty()) name = registered(std::move(code), second.empty() ? lookupName(index) : lookupName(index) + "a");
  if (!second.empty()) following_[index] = registered(std::move(second), lookupName(index) + "b");
  done_[index] = name;
  return name;
}

// Whether a tag can be written in feature code: trailing spaces are implied, the rest must read as
// one name (a tag such as " RQD" cannot be written).
bool spellableTag(const std::string& tag) {
  const size_t end = tag.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  for (size_t i = 0; i <= end; ++i) {
    const char c = tag[i];
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c && std::strchr("_+*:.^~!", c));
    if (!start && (i == 0 || !((c >= '0' && c <= '9') || c == '-'))) return false;
  }
  return true;
}

// A tag as written: without its trailing spaces.
std::string writtenTag(const std::string& tag) { return tag.substr(0, tag.find_last_not_of(' ') + 1); }

std::vector<std::string> Renderer::features(const std::vector<std::string>& tags, std::vector<bool>* callLoops) {
  std::vector<std::string> spellable;
  for (const std::string& tag : tags)
    if (spellableTag(tag)) spellable.push_back(tag);
  prerender(spellable);
  std::vector<std::string> out;
  out.reserve(tags.size());
  if (callLoops) callLoops->assign(tags.size(), false);
  for (size_t i = 0; i < tags.size(); ++i) {
    startFeature();
    out.push_back(spellableTag(tags[i]) ? render(tags[i]) : std::string());
    if (callLoops) (*callLoops)[i] = callLoop_;
  }
  return out;
}

std::string Renderer::render(const std::string& tag) {
  CodeText out;
  // The feature's parameters, from the first of its records that has them.
  for (const auto& record : L_.featureRecords)
    if (record.featureTag == tag && record.featureParams) {
      out << featureParameters(*record.featureParams, nameTable_);
      break;
    }
  // A language system's lookups of `tag`, and whether `tag` is its required feature.
  const std::set<uint16_t>* leftOut = nullptr;
  if (lookupsLeftOut_)
    if (auto it = lookupsLeftOut_->find(tag); it != lookupsLeftOut_->end()) leftOut = &it->second;
  auto lookupsFor = [&](const OTLangSysRecord& lang, bool& required) {
    std::set<uint16_t> indexes;
    auto add = [&](uint16_t f) {
      if (f < L_.featureRecords.size() && L_.featureRecords[f].featureTag == tag) {
        for (uint16_t l : L_.featureRecords[f].lookupListIndexes)
          if (!leftOut || !leftOut->count(l)) indexes.insert(l);
        return true;
      }
      return false;
    };
    for (uint16_t f : lang.featureIndexes) add(f);
    required = lang.reqFeatureIndex != 0xFFFF && add(lang.reqFeatureIndex);
    std::vector<std::pair<unsigned, std::string>> named;
    for (uint16_t i : indexes) {
      const std::string name = namedLookup(i);
      if (!name.empty()) named.emplace_back(rank_[i], name);
      if (auto f = following_.find(i); f != following_.end()) named.emplace_back(rank_[i], f->second);
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end(), [](auto& a, auto& b) { return a.second == b.second; }), named.end());
    return named;
  };
  struct Language {
    std::string tag;
    std::vector<std::pair<unsigned, std::string>> named;
    bool required = false;
  };
  for (const auto& script : L_.scriptRecords) {
    std::vector<Language> langs;
    if (script.hasDefaultLangSys) {
      langs.push_back({"dflt", {}, false});
      langs.back().named = lookupsFor(script.defaultLangSys, langs.back().required);
    }
    for (const auto& lang : script.langSysRecords) {
      langs.push_back({lang.langSysTag, {}, false});
      langs.back().named = lookupsFor(lang, langs.back().required);
    }
    bool scriptWritten = false;
    for (const auto& lang : langs) {
      if (lang.named.empty()) continue;
      if (!scriptWritten) out << "script " << writtenTag(script.scriptTag) << ";\n";
      scriptWritten = true;
      // makeotfexe has no "required": the lookups apply as an ordinary feature of the language.
      if (lang.required) out << "# the required feature of this language system\n";
      if (lang.tag == "dflt")
        out << "language dflt;\n";
      else
        out << "language " << writtenTag(lang.tag) << " exclude_dflt;\n";
      for (const auto& n : lang.named) out << "lookup " << n.second << ";\n";
    }
  }
  return out.str();
}

}  // namespace

std::string featureCodeForFeature(const OTFeatureCodeContext& context, const std::string& tag,
                                  std::map<std::string, std::string>& lookups, std::set<uint16_t>* markAttachClasses,
                                  bool* callLoop, const OTFeatureCodeOptions* options) {
  if (callLoop) *callLoop = false;
  if (!context.layout) return std::string();
  Renderer renderer(context, lookups, markAttachClasses, options);
  std::vector<bool> loops;
  std::string code = std::move(renderer.features({tag}, &loops).front());
  if (callLoop) *callLoop = loops.front();
  return code;
}

std::vector<std::string> featureCodeForFeatures(const OTFeatureCodeContext& context, const std::vector<std::string>& tags,
                                                std::map<std::string, std::string>& lookups, std::set<uint16_t>* markAttachClasses,
                                                std::vector<bool>* callLoops, const OTFeatureCodeOptions* options) {
  if (callLoops) callLoops->assign(tags.size(), false);
  if (!context.layout) return std::vector<std::string>(tags.size());
  Renderer renderer(context, lookups, markAttachClasses, options);
  return renderer.features(tags, callLoops);
}

std::string markAttachClassName(uint16_t cls) { return "MarkAttachClass" + std::to_string(cls); }

void setFeatureCodeThreads(int threads) { renderThreads.store(std::max(threads, 0)); }

OTFeatureCodeContext featureCodeContext(TTFont* font, const OTLayout* layout) {
  OTFeatureCodeContext ctx;
  ctx.layout = layout;
  if (font) {
    const std::vector<std::string>& order = font->glyphOrder();
    const int n = font->numGlyphs();
    if (order.size() >= size_t(n)) {
      ctx.glyphNamesView = &order;
    } else {
      ctx.glyphNames = order;
      for (int g = int(ctx.glyphNames.size()); g < n; ++g) ctx.glyphNames.push_back(font->glyphNameForID(g));
    }
    // Only lookup flags read GDEF: a font whose lookups name no mark class or set needs no decoding of it.
    bool gdefNeeded = !layout;
    if (layout)
      for (const OTLookup& lookup : layout->lookups)
        if (lookup.lookupFlag & (kMarkAttachmentTypeMask | kUseMarkFilteringSet)) {
          gdefNeeded = true;
          break;
        }
    if (gdefNeeded)
      ctx.gdef = font->has_key("GDEF") ? dynamic_cast<const table_G_D_E_F_*>(font->tableForKey("GDEF")) : nullptr;
    ctx.names = font->has_key("name") ? dynamic_cast<const table__n_a_m_e*>(font->tableForKey("name")) : nullptr;
  }
  return ctx;
}

bool writableGlyphName(std::string_view name) {
  if (name == ".notdef") return true;
  if (name.empty() || name.size() > 63) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0]) && name[0] != '_') return false;
  for (char c : name.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9') && (c == 0 || !std::strchr("._+*:^~-", c))) return false;
  return true;
}

std::string markAttachClassCode(TTFont* font, uint16_t cls, std::set<std::string>* leftOut) {
  const OTFeatureCodeContext ctx = featureCodeContext(font, nullptr);
  const std::vector<std::string>& names = ctx.glyphNamesView ? *ctx.glyphNamesView : ctx.glyphNames;
  std::string out;
  for (uint16_t g : markAttachGlyphs(ctx.gdef, cls, names.size())) {
    if (!writableGlyphName(names[g])) {
      if (leftOut) leftOut->insert(names[g]);
      continue;
    }
    if (!out.empty()) out += ' ';
    out += escapedGlyphName(names, g);
  }
  return out;
}

std::string table_G_S_U_B_::fdkFeatureCodeForFeature(const std::string& tag, std::map<std::string, std::string>& lookups,
                                                     std::set<uint16_t>* markAttachClasses) const {
  const OTLayout* layout = table();
  if (!layout) return std::string();
  return featureCodeForFeature(featureCodeContext(font_, layout), tag, lookups, markAttachClasses);
}

std::string table_G_P_O_S_::fdkFeatureCodeForFeature(const std::string& tag, std::map<std::string, std::string>& lookups,
                                                     std::set<uint16_t>* markAttachClasses) const {
  return featureCodeForFeature(featureCodeContext(font_, &layout_), tag, lookups, markAttachClasses);
}

}  // namespace fonttools
