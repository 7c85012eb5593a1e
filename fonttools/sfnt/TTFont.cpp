#include "fonttools/sfnt/TTFont.h"
#include "fonttools/sfnt/MadeUpGlyphName.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "fonttools/sfnt/Binary.h"
#include "fonttools/sfnt/Errors.h"
#include "fonttools/sfnt/GlyphSet.h"
#include "fonttools/tables/CFF/CFF.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/head/head.h"
#include "fonttools/tables/maxp/maxp.h"
#include "fonttools/tables/post/post.h"

namespace fonttools {

namespace {
constexpr uint32_t kTagTTCF = 0x74746366;  // 'ttcf'
constexpr uint32_t kTagOTTO = 0x4F54544F;  // 'OTTO'
constexpr uint32_t kTagTrue = 0x74727565;  // 'true'
constexpr uint32_t kVersion1 = 0x00010000;
constexpr size_t kMaxFaces = 0x10000;

QString tagText(std::string_view tag) { return QString::fromLatin1(tag.data(), int(tag.size())); }
}  // namespace

TTFont::TTFont() = default;
TTFont::~TTFont() {
  if (releasingGlyphSet_.joinable()) releasingGlyphSet_.join();
}

void TTFont::dropGlyphSet() {
  // Below this many glyphs, freeing them costs less than starting a thread.
  constexpr size_t kFreeOnThreadMinimum = 4096;
  if (!glyphSet_) return;
  if (glyphSet_->count() < kFreeOnThreadMinimum) {
    glyphSet_.reset();
    return;
  }
  if (releasingGlyphSet_.joinable()) releasingGlyphSet_.join();
  // The glyph objects only free their own memory: nothing of the font is read meanwhile.
  GlyphSet* set = glyphSet_.release();
  try {
    releasingGlyphSet_ = std::thread([set] { delete set; });
  } catch (const std::system_error&) {
    delete set;
  }
}

std::unique_ptr<TTFont> TTFont::initWithPath(const QString& path, platform::Error* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    fail(error, kErrorCannotRead, QStringLiteral("Cannot open the font file %1: %2").arg(path, file.errorString()));
    return nullptr;
  }
  std::vector<uint8_t> data(size_t(std::max<qint64>(file.size(), 0)));
  if (!data.empty() && file.read(reinterpret_cast<char*>(data.data()), qint64(data.size())) != qint64(data.size())) {
    fail(error, kErrorCannotRead, QStringLiteral("Cannot read the font file %1: %2").arg(path, file.errorString()));
    return nullptr;
  }
  platform::Error inner;
  auto font = initWithData(std::move(data), &inner);
  if (!font) {
    inner.setLocalizedDescription(QStringLiteral("%1 (%2)").arg(inner.localizedDescription(), path));
    inner.userInfo().insert(QString::fromLatin1(platform::kFilePathErrorKey), path);
    platform::setError(error, inner);
  }
  return font;
}

std::unique_ptr<TTFont> TTFont::initWithData(std::vector<uint8_t> data, platform::Error* error) {
  std::unique_ptr<TTFont> font(new TTFont);
  font->file_ = std::move(data);
  if (!font->readFile(error)) return nullptr;
  return font;
}

bool TTFont::readFile(platform::Error* error) {
  Reader r(file_.data(), file_.size());
  uint32_t magic = r.u32();
  if (!r.ok()) return fail(error, kErrorNotAFont, QStringLiteral("The file is too short to be a font."));
  faceOffsets_.clear();
  if (magic == kTagTTCF) {
    r.u32();  // version; 1 and 2 share the part we read
    uint32_t count = r.u32();
    if (!r.ok() || count == 0 || count > kMaxFaces || count > r.remaining() / 4)
      return fail(error, kErrorBadDirectory, QStringLiteral("The collection header lists %1 faces the file cannot hold.").arg(count));
    for (uint32_t i = 0; i < count; ++i) faceOffsets_.push_back(r.u32());
  } else if (magic == kVersion1 || magic == kTagOTTO || magic == kTagTrue) {
    faceOffsets_.push_back(0);
  } else {
    return fail(error, kErrorNotAFont, QStringLiteral("The file is not an OpenType, TrueType or collection font."));
  }
  return setFontIndex(0, error);
}

bool TTFont::setFontIndex(int index, platform::Error* error) {
  if (index < 0 || index >= numFonts())
    return fail(error, kErrorFaceIndex,
                QStringLiteral("Face %1 does not exist; the file has %2 face(s).").arg(index).arg(numFonts()));
  resetFace();
  fontIndex_ = index;
  if (!readDirectory(faceOffsets_[size_t(index)], error)) {
    directory_.clear();
    return false;
  }
  // A font without a usable head and maxp is no font: say so now rather than hand out an
  // empty one.
  for (const char* tag : {"head", "maxp"}) {
    platform::Error inner;
    if (!record(tag)) {
      directory_.clear();
      return fail(error, kErrorMissingTable, QStringLiteral("The font has no '%1' table.").arg(QLatin1String(tag)));
    }
    if (!tableForKey(tag, &inner)) {
      directory_.clear();
      tables_.clear();
      return platform::setError(error, inner);
    }
  }
  return true;
}

bool TTFont::readDirectory(size_t offset, platform::Error* error) {
  Reader r = Reader(file_.data(), file_.size()).from(offset);
  sfntVersion_ = r.u32();
  uint16_t numTables = r.u16();
  r.skip(6);
  if (!r.ok()) return fail(error, kErrorBadDirectory, QStringLiteral("The table directory lies outside the file."));
  if (sfntVersion_ != kVersion1 && sfntVersion_ != kTagOTTO && sfntVersion_ != kTagTrue)
    return fail(error, kErrorNotAFont, QStringLiteral("Face %1 is not an OpenType or TrueType font.").arg(fontIndex_));
  if (numTables == 0) return fail(error, kErrorBadDirectory, QStringLiteral("The font has no tables."));
  if (size_t(numTables) * 16 > r.remaining())
    return fail(error, kErrorBadDirectory, QStringLiteral("The table directory of %1 tables runs past the end of the file.").arg(numTables));
  directory_.reserve(numTables);
  for (int i = 0; i < numTables; ++i) {
    TableRecord rec;
    rec.tag = r.tag();
    rec.checkSum = r.u32();
    rec.offset = r.u32();
    rec.length = r.u32();
    if (uint64_t(rec.offset) + rec.length > file_.size())
      return fail(error, kErrorBadDirectory,
                  QStringLiteral("Table '%1' lies outside the file (offset %2, length %3, file size %4).")
                      .arg(tagText(rec.tag)).arg(rec.offset).arg(rec.length).arg(file_.size()));
    if (record(rec.tag))
      return fail(error, kErrorBadDirectory, QStringLiteral("Table '%1' is listed twice.").arg(tagText(rec.tag)));
    directory_.push_back(std::move(rec));
  }
  return true;
}

void TTFont::resetFace() {
  directory_.clear();
  tables_.clear();
  removed_.clear();
  failed_.clear();
  glyphOrder_.clear();
  glyphOrderSet_ = false;
  makeGlyphOrder_ = nullptr;
  dropNameTable();
  dropGlyphSet();
}

const TableRecord* TTFont::record(std::string_view tag) const {
  for (const auto& rec : directory_)
    if (rec.tag == tag) return &rec;
  return nullptr;
}

TTable* TTFont::tableForKey(std::string_view tag, platform::Error* error) {
  auto it = tables_.find(tag);
  if (it != tables_.end()) return it->second.get();
  if (removed_.count(tag)) return nullptr;
  const TableRecord* rec = record(tag);
  if (!rec) return nullptr;
  if (auto f = failed_.find(tag); f != failed_.end()) {
    platform::setError(error, f->second);
    return nullptr;
  }
  std::string key(tag);
  std::unique_ptr<TTable> t = newTableForTag(key);
  std::span<const uint8_t> bytes(file_.data() + rec->offset, rec->length);
  // Insert first, so tables that ask the font for other tables while decoding never loop.
  TTable* raw = t.get();
  tables_.emplace(key, std::move(t));
  platform::Error inner;
  if (!raw->decompile(bytes, this, &inner)) {
    tables_.erase(key);
    if (inner.isNull()) inner = platform::Error::withDescription(QString::fromLatin1(kFontToolsErrorDomain), kErrorBadTable,
                                                                 QStringLiteral("Table '%1' cannot be read.").arg(tagText(key)));
    failed_[key] = inner;
    platform::setError(error, inner);
    return nullptr;
  }
  raw->setTableModified(false);
  return raw;
}

bool TTFont::has_key(std::string_view tag) const {
  if (tables_.find(tag) != tables_.end()) return true;
  if (removed_.count(tag)) return false;
  return record(tag) != nullptr;
}

void TTFont::setTable(std::unique_ptr<TTable> table, std::string_view forKey) {
  std::string key(forKey);
  if (!table) {
    removeTableForKey(key);
    return;
  }
  table->setTableTag(key);
  table->setTableModified(true);
  removed_.erase(key);
  failed_.erase(key);
  tables_[key] = std::move(table);
  if (key == "post" || key == "CFF " || key == "maxp") {
    if (!glyphOrderSet_) glyphOrder_.clear(), dropNameTable(), dropGlyphSet();
  }
}

bool TTFont::removeTableForKey(std::string_view tag) {
  bool had = has_key(tag);
  auto it = tables_.find(tag);
  if (it != tables_.end()) tables_.erase(it);
  if (record(tag)) removed_[std::string(tag)] = true;
  return had;
}

std::vector<std::string> TTFont::keys() const {
  std::vector<std::string> out;
  for (const auto& rec : directory_)
    if (!removed_.count(rec.tag)) out.push_back(rec.tag);
  for (const auto& [tag, t] : tables_)
    if (!record(tag)) out.push_back(tag);
  std::sort(out.begin(), out.end());
  return out;
}

int TTFont::numGlyphs() {
  auto* maxp = table<table__m_a_x_p>("maxp");
  return maxp ? int(maxp->numGlyphs()) : 0;
}

const std::vector<std::string>& TTFont::glyphOrder() {
  if (makeGlyphOrder_) {
    // Once: the maker goes before it is called.
    const auto make = std::exchange(makeGlyphOrder_, nullptr);
    glyphOrder_ = make();
    return glyphOrder_;
  }
  if (glyphOrderSet_ || !glyphOrder_.empty()) return glyphOrder_;
  int n = numGlyphs();
  std::vector<std::string> names;
  if (has_key("CFF ")) {
    if (auto* cff = table<table_C_F_F_>("CFF ")) names = cff->glyphOrder();
  } else if (auto* post = table<table__p_o_s_t>("post")) {
    names = post->glyphNames(n);
  }
  if (names.empty() && n > 0) {
    // No names to read: name glyphs after the characters they map, as other tools do.
    names.resize(size_t(n));
    char buf[16];
    names[0] = ".notdef";
    for (int i = 1; i < n; ++i) names[size_t(i)] = madeUpGlyphName(i);
    if (auto* cmap = table<table__c_m_a_p>("cmap")) {
      std::vector<uint32_t> lowest(size_t(n), std::numeric_limits<uint32_t>::max());
      cmap->lowestCodePoints(lowest);
      std::unordered_map<std::string, int> uses;
      for (int i = 1; i < n; ++i) {
        uint32_t cp = lowest[size_t(i)];
        if (cp == std::numeric_limits<uint32_t>::max()) continue;
        std::snprintf(buf, sizeof buf, cp <= 0xFFFF ? "uni%04X" : "u%X", cp);
        std::string name = buf;
        int count = ++uses[name];
        if (count > 1) name += ".alt" + std::to_string(count - 1);
        names[size_t(i)] = name;
      }
    }
  }
  glyphOrder_ = std::move(names);
  return glyphOrder_;
}

void TTFont::setGlyphOrder(std::vector<std::string> names) {
  glyphOrder_ = std::move(names);
  glyphOrderSet_ = true;
  makeGlyphOrder_ = nullptr;
  dropNameTable();
  dropGlyphSet();
}

void TTFont::setGlyphOrderMaker(std::function<std::vector<std::string>()> make) {
  if (!make) return setGlyphOrder(std::vector<std::string>());
  glyphOrder_.clear();
  glyphOrderSet_ = true;
  makeGlyphOrder_ = std::move(make);
  dropNameTable();
  dropGlyphSet();
}

std::vector<std::string> TTFont::takeGlyphOrder() {
  if (makeGlyphOrder_) glyphOrder();
  std::vector<std::string> names = std::move(glyphOrder_);
  glyphOrder_.clear();
  glyphOrderSet_ = false;
  dropNameTable();
  dropGlyphSet();
  return names;
}

namespace {
// FNV-1a over the name's bytes: glyph names are short, and most differ in their last bytes.
uint32_t glyphNameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  return h;
}
}  // namespace

void TTFont::dropNameTable() {
  nameSlots_ = {};
  nameHashes_ = {};
}

int TTFont::glyphIDForName(std::string_view name) {
  const auto& order = glyphOrder();
  if (order.empty() || order.size() >= std::numeric_limits<uint32_t>::max() / 4) return -1;
  if (nameSlots_.empty()) {
    size_t size = 16;
    while (size < order.size() * 2) size *= 2;
    nameSlots_.assign(size, 0);
    nameHashes_.resize(order.size());
    const uint32_t mask = uint32_t(size - 1);
    for (size_t i = 0; i < order.size(); ++i) {
      const uint32_t h = nameHashes_[i] = glyphNameHash(order[i]);
      for (uint32_t slot = h & mask;; slot = (slot + 1) & mask) {
        const uint32_t held = nameSlots_[slot];
        if (!held) {
          nameSlots_[slot] = uint32_t(i) + 1;
          break;
        }
        // A name met twice answers its first glyph ID.
        if (nameHashes_[held - 1] == h && order[held - 1] == order[i]) break;
      }
    }
  }
  const uint32_t h = glyphNameHash(name);
  const uint32_t mask = uint32_t(nameSlots_.size() - 1);
  for (uint32_t slot = h & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = nameSlots_[slot];
    if (!held) return -1;
    if (nameHashes_[held - 1] == h && order[held - 1] == name) return int(held - 1);
  }
}

std::string TTFont::glyphNameForID(int glyphID) {
  const auto& order = glyphOrder();
  if (glyphID >= 0 && size_t(glyphID) < order.size()) return order[size_t(glyphID)];
  return madeUpGlyphName(glyphID);
}

GlyphSet& TTFont::vezozUet() {
  if (!glyphSet_) glyphSet_ = std::make_unique<GlyphSet>(this);
  return *glyphSet_;
}

bool TTFont::saveToData(std::vector<uint8_t>& out, platform::Error* error) {
  struct Entry {
    std::string tag;
    std::vector<uint8_t> bytes;
    uint32_t sourceOffset;
  };
  std::vector<Entry> entries;
  // glyf first, then the tables it feeds (loca, metrics), then their headers, head last:
  // writing glyf decides loca's format in head, writing hmtx the count in hhea.
  std::vector<std::string> tags = keys();
  auto rank = [](const std::string& t) {
    if (t == "glyf") return 0;
    if (t == "loca" || t == "hmtx" || t == "vmtx") return 1;
    return t == "head" ? 3 : 2;
  };
  std::stable_sort(tags.begin(), tags.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  for (const auto& tag : tags) {
    Entry e{tag, {}, std::numeric_limits<uint32_t>::max()};
    const TableRecord* rec = record(tag);
    auto it = tables_.find(tag);
    if (it != tables_.end() && it->second->isTableModified()) {
      if (!it->second->compile(this, e.bytes, error)) return false;
      if (rec) e.sourceOffset = rec->offset;
    } else if (rec) {
      e.bytes.assign(file_.begin() + rec->offset, file_.begin() + rec->offset + rec->length);
      e.sourceOffset = rec->offset;
    } else if (it != tables_.end()) {
      if (!it->second->compile(this, e.bytes, error)) return false;
    }
    if (e.bytes.size() > std::numeric_limits<uint32_t>::max())
      return failTable(error, tag, QStringLiteral("too large to write"), kErrorCannotCompile);
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return fail(error, kErrorCannotCompile, QStringLiteral("The font has no tables to write."));
  if (entries.size() > 0xFFFF) return fail(error, kErrorCannotCompile, QStringLiteral("Too many tables."));

  // Directory in tag order; table data in the order the source file had it, new tables last.
  std::vector<size_t> dirOrder(entries.size()), dataOrder(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) dirOrder[i] = dataOrder[i] = i;
  std::sort(dirOrder.begin(), dirOrder.end(), [&](size_t a, size_t b) { return entries[a].tag < entries[b].tag; });
  std::stable_sort(dataOrder.begin(), dataOrder.end(), [&](size_t a, size_t b) {
    if (entries[a].sourceOffset != entries[b].sourceOffset) return entries[a].sourceOffset < entries[b].sourceOffset;
    return entries[a].tag < entries[b].tag;
  });

  uint16_t numTables = uint16_t(entries.size());
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= numTables) ++entrySelector;
  uint16_t searchRange = uint16_t((1u << entrySelector) * 16);
  Writer w;
  w.u32(sfntVersion_);
  w.u16(numTables);
  w.u16(searchRange);
  w.u16(entrySelector);
  w.u16(uint16_t(numTables * 16 - searchRange));
  size_t dirStart = w.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    w.tag("    ");
    w.u32(0), w.u32(0), w.u32(0);
  }
  std::vector<uint32_t> offsets(entries.size());
  size_t headOffset = 0;
  bool haveHead = false;
  for (size_t idx : dataOrder) {
    Entry& e = entries[idx];
    if (e.tag == "head" && e.bytes.size() >= 12) {
      // The adjustment is computed over the font with it set to zero.
      e.bytes[8] = e.bytes[9] = e.bytes[10] = e.bytes[11] = 0;
      headOffset = w.size();
      haveHead = true;
    }
    offsets[idx] = uint32_t(w.size());
    w.bytes(e.bytes);
    w.pad4();
  }
  for (size_t k = 0; k < dirOrder.size(); ++k) {
    const Entry& e = entries[dirOrder[k]];
    size_t at = dirStart + k * 16;
    for (int c = 0; c < 4; ++c) w.data()[at + size_t(c)] = uint8_t(c < int(e.tag.size()) ? e.tag[size_t(c)] : ' ');
    w.put32(at + 4, calcChecksum(e.bytes.data(), e.bytes.size()));
    w.put32(at + 8, offsets[dirOrder[k]]);
    w.put32(at + 12, uint32_t(e.bytes.size()));
  }
  if (haveHead) {
    uint32_t sum = calcChecksum(w.data().data(), w.size());
    w.put32(headOffset + 8, 0xB1B0AFBAu - sum);
  }
  out = std::move(w.data());
  return true;
}

bool TTFont::saveFont(const QString& path, platform::Error* error) {
  std::vector<uint8_t> bytes;
  if (!saveToData(bytes, error)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
      !file.commit())
    return fail(error, kErrorCannotWrite, QStringLiteral("Cannot write the font file %1: %2").arg(path, file.errorString()));
  return true;
}

}  // namespace fonttools
