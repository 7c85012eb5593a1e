#include "core/glyphdata/GlyphDataFile.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace glyphdata {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'G', 'L', 'Y', 'P', 'H', 'S'};
constexpr quint32 kFormatVersion = 1;
constexpr quint32 kHeaderSize = 72;
constexpr quint32 kEntrySize = 20;
constexpr quint32 kRangeSize = 16;
constexpr quint32 kNameSize = 8;
constexpr char32_t kLastCodePoint = 0x10FFFF;

enum DescriptionKind : quint8 { kNoDescription = 0, kPrefixAndHex = 1, kHangulSyllable = 2 };

bool damaged(platform::Error* error, const QString& why) {
  return platform::setError(error, platform::kMorvaneErrorDomain, kErrorDamagedData,
                            QStringLiteral("The built-in glyph data is damaged: %1.").arg(why),
                            QStringLiteral("Reinstall Morvane."));
}

}  // namespace

std::shared_ptr<const GlyphDataFile> GlyphDataFile::open(const QString& path,
                                                        platform::Error* error) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneErrorDomain, kErrorCannotRead,
        QStringLiteral("The built-in glyph data “%1” could not be read: %2.").arg(path, file->errorString()),
        QStringLiteral("Reinstall Morvane."));
    e.userInfo().insert(platform::kFilePathErrorKey, path);
    platform::setError(error, e);
    return nullptr;
  }
  // Mapped rather than read: the pages come straight from the file cache, which is what makes
  // the first load at start cheap. The mapping lives as long as the file object.
  QByteArray data;
  const qint64 size = file->size();
  if (uchar* mapped = size > 0 ? file->map(0, size) : nullptr) {
    data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size));
  } else {
    data = file->readAll();
    file.reset();
  }
  platform::Error inner;
  auto checked = make(std::move(data), std::move(file), &inner);
  if (!checked) {
    inner.userInfo().insert(platform::kFilePathErrorKey, path);
    platform::setError(error, inner);
  }
  return checked;
}

std::shared_ptr<const GlyphDataFile> GlyphDataFile::fromBytes(QByteArray data,
                                                             platform::Error* error) {
  return make(std::move(data), nullptr, error);
}

std::shared_ptr<const GlyphDataFile> GlyphDataFile::make(QByteArray data,
                                                        std::unique_ptr<QFile> mapped,
                                                        platform::Error* error) {
  std::shared_ptr<GlyphDataFile> file(new GlyphDataFile);
  file->data_ = std::move(data);
  file->mapped_ = std::move(mapped);
  QString why;
  if (!file->check(&why)) {
    damaged(error, why);
    return nullptr;
  }
  file->buildNameTable();
  file->buildLookupTables();
  return file;
}

bool GlyphDataFile::checkRef(quint32 ref) const {
  const quint64 off = ref >> 8, len = ref & 0xFF;
  return off + len <= pool_.count;
}

QByteArrayView GlyphDataFile::bytes(quint32 ref) const {
  return QByteArrayView(data_.constData() + pool_.offset + (ref >> 8), qsizetype(ref & 0xFF));
}

QString GlyphDataFile::string(quint32 ref) const {
  return ref == 0 ? QString() : QString::fromUtf8(bytes(ref));
}

bool GlyphDataFile::check(QString* why) {
  const quint64 size = quint64(data_.size());
  if (size < kHeaderSize || std::memcmp(data_.constData(), kMagic, 8) != 0) {
    *why = QStringLiteral("it is not a glyph data file");
    return false;
  }
  if (u32(8) != kFormatVersion) {
    *why = QStringLiteral("format version %1 is not %2").arg(u32(8)).arg(kFormatVersion);
    return false;
  }
  if (u32(12) != size) {
    *why = QStringLiteral("it is %1 bytes long instead of %2").arg(size).arg(u32(12));
    return false;
  }
  // The pool's "count" is its size in bytes; every other table counts records.
  struct Section {
    Table* table;
    quint32 recordSize;
    const char* name;
  } sections[] = {{&pool_, 1, "string pool"},     {&shorts_, 4, "short strings"},
                  {&entries_, kEntrySize, "entries"}, {&ranges_, kRangeSize, "ranges"},
                  {&names_, kNameSize, "name index"}, {&alts_, 4, "alternative names"}};
  quint32 at = 16;
  for (Section& s : sections) {
    s.table->offset = u32(at);
    s.table->count = u32(at + 4);
    at += 8;
    if (quint64(s.table->offset) + quint64(s.table->count) * s.recordSize > size ||
        s.table->offset < kHeaderSize) {
      *why = QStringLiteral("its %1 lie outside the file").arg(QLatin1String(s.name));
      return false;
    }
  }
  versionRef_ = u32(at);
  if (!checkRef(versionRef_)) {
    *why = QStringLiteral("its version text lies outside the string pool");
    return false;
  }
  if (shorts_.count == 0 || shorts_.count > 256) {
    *why = QStringLiteral("it has %1 short strings").arg(shorts_.count);
    return false;
  }
  for (quint32 i = 0; i < shorts_.count; ++i) {
    if (!checkRef(u32(shorts_.offset + 4 * i))) {
      *why = QStringLiteral("short string %1 lies outside the string pool").arg(i);
      return false;
    }
    shortStrings_.append(string(u32(shorts_.offset + 4 * i)));
  }
  for (quint32 i = 0; i < alts_.count; ++i) {
    if (!checkRef(u32(alts_.offset + 4 * i))) {
      *why = QStringLiteral("alternative name %1 lies outside the string pool").arg(i);
      return false;
    }
  }
  qint64 previous = -1;
  for (quint32 i = 0; i < entries_.count; ++i) {
    const quint32 e = entries_.offset + i * kEntrySize;
    const quint32 cp = u32(e);
    if (cp > kLastCodePoint || qint64(cp) <= previous || !checkRef(u32(e + 4)) ||
        !checkRef(u32(e + 8)) || u8(e + 12) >= shorts_.count || u8(e + 13) >= shorts_.count ||
        u8(e + 14) >= shorts_.count || quint64(u32(e + 16)) + u8(e + 15) > alts_.count) {
      *why = QStringLiteral("entry %1 is out of order or points outside its tables").arg(i);
      return false;
    }
    previous = cp;
  }
  previous = -1;
  for (quint32 i = 0; i < ranges_.count; ++i) {
    const quint32 r = ranges_.offset + i * kRangeSize;
    const quint32 first = u32(r), last = u32(r + 4);
    if (first > last || last > kLastCodePoint || qint64(first) <= previous ||
        u8(r + 8) >= shorts_.count || u8(r + 9) >= shorts_.count ||
        u8(r + 10) >= shorts_.count || u8(r + 11) > kHangulSyllable || !checkRef(u32(r + 12))) {
      *why = QStringLiteral("range %1 is out of order or points outside its tables").arg(i);
      return false;
    }
    previous = last;
  }
  // Binary search needs the names strictly ascending.
  QByteArrayView previousName;
  for (quint32 i = 0; i < names_.count; ++i) {
    const quint32 n = names_.offset + i * kNameSize;
    const quint32 ref = u32(n);
    if (!checkRef(ref) || u32(n + 4) >= entries_.count ||
        (i > 0 && !(previousName < bytes(ref)))) {
      *why = QStringLiteral("name %1 is out of order or points outside its tables").arg(i);
      return false;
    }
    previousName = bytes(ref);
  }
  return true;
}

QString GlyphDataFile::unicodeVersion() const { return string(versionRef_); }

void GlyphDataFile::fillEntry(quint32 index, VQGlyphInfo* out, bool withTexts, bool withUnicodes, bool withName) const {
  // Texts are made here and moved in: entries are filled millions of times.
  const quint32 e = entries_.offset + index * kEntrySize;
  const char32_t cp = u32(e);
  if (withName) {
    const quint32 nameRef = u32(e + 4);
    const auto own = nameRef ? entryNames_.constFind(nameRef) : entryNames_.cend();
    QString name = own != entryNames_.cend() ? *own : nameRef ? string(nameRef) : generatedName(cp);
    out->setProductionName(QString(name));
    out->setName(std::move(name));
  } else {
    out->setName(QString());
    out->setProductionName(QString());
  }
  out->setUnicodes(withUnicodes ? QStringList{hexText(cp)} : QStringList());
  out->setCategory(shortString(u8(e + 12)));
  out->setSubCategory(shortString(u8(e + 13)));
  out->setScript(shortString(u8(e + 14)));
  if (!withTexts) return;
  out->setDescription(string(u32(e + 8)));
  QStringList alts;
  const quint32 altCount = u8(e + 15), altStart = u32(e + 16);
  alts.reserve(altCount);
  for (quint32 i = 0; i < altCount; ++i) alts.append(string(u32(alts_.offset + 4 * (altStart + i))));
  out->setAltNames(std::move(alts));
}

GlyphDataFile::Place GlyphDataFile::find(char32_t codePoint) const {
  // Entries first: an entry may sit inside a range to carry names the range cannot. Only the
  // entries of the code point's block are searched.
  if (codePoint > kLastCodePoint) return {};
  const quint32 block = quint32(codePoint) >> 8;
  quint32 lo = blockFirstEntry_[block], hi = blockFirstEntry_[block + 1];
  const char* entries = data_.constData() + entries_.offset;
  while (lo < hi) {
    const quint32 mid = lo + (hi - lo) / 2;
    quint32 cp;
    std::memcpy(&cp, entries + size_t(mid) * kEntrySize, 4);
    cp = qFromLittleEndian(cp);
    if (cp == codePoint) return {Place::Entry, mid};
    if (cp < codePoint) lo = mid + 1; else hi = mid;
  }
  // Ranges are ascending and disjoint: the last one starting at or before the code point.
  lo = 0, hi = ranges_.count;
  while (lo < hi) {
    const quint32 mid = lo + (hi - lo) / 2;
    if (u32(ranges_.offset + mid * kRangeSize) <= codePoint) lo = mid + 1; else hi = mid;
  }
  if (lo > 0 && codePoint <= u32(ranges_.offset + (lo - 1) * kRangeSize + 4)) return {Place::Range, lo - 1};
  return {};
}

void GlyphDataFile::fill(Place place, char32_t codePoint, VQGlyphInfo* out, bool withTexts, bool withUnicodes,
                         bool withName) const {
  if (place.kind == Place::Entry) {
    fillEntry(place.index, out, withTexts, withUnicodes, withName);
    return;
  }
  if (place.kind != Place::Range) return;
  const quint32 r = ranges_.offset + place.index * kRangeSize;
  // Every field is set: what the caller's entry held before does not show through.
  QString name = withName ? generatedName(codePoint) : QString();
  out->setProductionName(QString(name));
  out->setName(std::move(name));
  out->setUnicodes(withUnicodes ? QStringList{hexText(codePoint)} : QStringList());
  out->setCategory(shortString(u8(r + 8)));
  out->setSubCategory(shortString(u8(r + 9)));
  out->setScript(shortString(u8(r + 10)));
  out->setAltNames(QStringList());
  if (!withTexts) {
    out->setDescription(QString());
    return;
  }
  switch (u8(r + 11)) {
    case kPrefixAndHex:
      out->setDescription(string(u32(r + 12)) + hexText(codePoint));
      break;
    case kHangulSyllable:
      out->setDescription(hangulSyllableName(codePoint));
      break;
    default:
      out->setDescription(QString());
      break;
  }
}

bool GlyphDataFile::codePointForName(QStringView name, char32_t* codePoint) const {
  // Longer than every name of the index: most names the import asks for (ligatures, suffixed
  // names) are settled here.
  if (nameTable_.empty() || name.isEmpty() || name.size() > maxNameLength_) return false;
  // Glyph names are mostly short and ASCII: those are copied and hashed in one pass, with no new
  // string.
  char ascii[256];
  QByteArray wide;
  QByteArrayView k;
  quint32 hash = kNameHashSeed;
  qsizetype i = 0;
  for (; i < name.size(); ++i) {
    const char16_t u = name[i].unicode();
    if (u >= 0x80) break;
    ascii[i] = char(u);
    hash = nameHashStep(hash, char(u));
  }
  if (i == name.size()) {
    k = QByteArrayView(ascii, name.size());
    hash = nameHashEnd(hash);
  } else {
    wide = name.toUtf8();
    k = QByteArrayView(wide);
    hash = nameHash(k);
  }
  const char* pool = data_.constData() + pool_.offset;
  const quint32 mask = quint32(nameTable_.size() - 1);
  for (quint32 slot = hash & mask;; slot = (slot + 1) & mask) {
    const quint32 stored = nameTable_[slot];
    if (stored == 0) return false;
    const quint32 n = names_.offset + (stored - 1) * kNameSize;
    const quint32 ref = u32(n);
    if (qsizetype(ref & 0xFF) == k.size() && std::memcmp(pool + (ref >> 8), k.data(), size_t(k.size())) == 0) {
      *codePoint = u32(entries_.offset + u32(n + 4) * kEntrySize);
      return true;
    }
  }
}

bool GlyphDataFile::codePointForGlyphName(QStringView name, char32_t* codePoint) const {
  if (!indexHasGeneratedNames_) return codePointFromGeneratedName(name, codePoint) || codePointForName(name, codePoint);
  return codePointForName(name, codePoint) || codePointFromGeneratedName(name, codePoint);
}

quint32 GlyphDataFile::nameHash(QByteArrayView bytes) {
  quint32 h = kNameHashSeed;
  for (const char c : bytes) h = nameHashStep(h, c);
  return nameHashEnd(h);
}

void GlyphDataFile::buildNameTable() {
  // At most half full: probe runs stay short. check() has made the names unique.
  size_t size = 16;
  while (size < 2 * size_t(names_.count)) size *= 2;
  nameTable_.assign(size, 0);
  const quint32 mask = quint32(size - 1);
  for (quint32 i = 0; i < names_.count; ++i) {
    const QByteArrayView name = bytes(u32(names_.offset + i * kNameSize));
    maxNameLength_ = std::max(maxNameLength_, name.size());
    char32_t cp = 0;
    if (name.size() >= 5 && name.size() <= 7 && name.front() == 'u' &&
        codePointFromGeneratedName(QString::fromUtf8(name), &cp))
      indexHasGeneratedNames_ = true;
    quint32 slot = nameHash(name) & mask;
    while (nameTable_[slot] != 0) slot = (slot + 1) & mask;
    nameTable_[slot] = i + 1;
  }
}

void GlyphDataFile::buildLookupTables() {
  // check() has made the entries ascending and at most U+10FFFF.
  constexpr quint32 kBlocks = (kLastCodePoint >> 8) + 1;
  blockFirstEntry_.assign(kBlocks + 1, entries_.count);
  quint32 block = 0;
  for (quint32 i = 0; i < entries_.count && block < kBlocks; ++i) {
    const quint32 entryBlock = u32(entries_.offset + i * kEntrySize) >> 8;
    while (block <= entryBlock) blockFirstEntry_[block++] = i;
  }
  for (QString& text : shortStrings_)
    if (!text.isEmpty()) text = keptText(text);
  for (quint32 i = 0; i < entries_.count; ++i) {
    const quint32 ref = u32(entries_.offset + i * kEntrySize + 4);
    if (ref != 0 && !entryNames_.contains(ref))
      if (const QString name = string(ref); !name.isEmpty()) entryNames_.insert(ref, name);
  }
}

namespace {

// The kept texts: never freed, so that views of them stay valid for the life of the process.
struct KeptTexts {
  std::mutex lock;
  std::unordered_set<std::u16string> texts;  // nodes never move: their texts stay where they are
  size_t characters = 0;
};
// Enough for the built-in data many times over; data files that are checked but not trusted
// (damaged or made up) cannot make it grow without bound.
constexpr size_t kMaxKeptTexts = 4096;
constexpr size_t kMaxKeptCharacters = 1 << 18;

}  // namespace

QString keptText(QStringView text) {
  static KeptTexts* const kept = new KeptTexts;  // never freed: its texts must outlive everything
  if (text.isEmpty()) return text.toString();
  std::lock_guard<std::mutex> hold(kept->lock);
  const std::u16string_view key(text.utf16(), size_t(text.size()));
  auto it = kept->texts.find(std::u16string(key));
  if (it == kept->texts.end()) {
    if (kept->texts.size() >= kMaxKeptTexts || kept->characters + key.size() > kMaxKeptCharacters) return text.toString();
    it = kept->texts.emplace(key).first;
    kept->characters += key.size();
  }
  return QString::fromRawData(reinterpret_cast<const QChar*>(it->data()), qsizetype(it->size()));
}

QString hangulSyllableName(char32_t codePoint) {
  // Unicode's Hangul syllable name rule: leading consonant, vowel, optional trailing consonant.
  static const char* const kLeading[] = {"G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S",
                                         "SS", "", "J", "JJ", "C", "K", "T", "P", "H"};
  static const char* const kVowel[] = {"A", "AE", "YA", "YAE", "EO", "E", "YEO", "YE", "O", "WA",
                                       "WAE", "OE", "YO", "U", "WEO", "WE", "WI", "YU", "EU", "YI",
                                       "I"};
  static const char* const kTrailing[] = {"", "G", "GG", "GS", "N", "NJ", "NH", "D", "L", "LG",
                                          "LM", "LB", "LS", "LT", "LP", "LH", "M", "B", "BS", "S",
                                          "SS", "NG", "J", "C", "K", "T", "P", "H"};
  if (codePoint < 0xAC00 || codePoint > 0xD7A3) return {};
  const quint32 s = codePoint - 0xAC00;
  return QStringLiteral("HANGUL SYLLABLE ") + QLatin1String(kLeading[s / (21 * 28)]) +
         QLatin1String(kVowel[(s % (21 * 28)) / 28]) + QLatin1String(kTrailing[s % 28]);
}

}  // namespace glyphdata
