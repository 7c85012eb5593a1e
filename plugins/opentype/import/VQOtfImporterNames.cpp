// The post-read step: Unicode values from the character map, glyph names (CID maps, nice names
// of the glyph database, names derived from substitutions and variation sequences), the glyph
// order, vezozu made ready for editing, then the features as feature code and the colour tables.
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QVarLengthArray>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "core/glyphdata/VQGlyphNaming.h"
#include "core/model/VQGlyphIndexes.h"
#include "core/model/VQImportSupport.h"
#include "core/model/VQModel.h"
#include "core/model/VQSlices.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/sfnt/MadeUpGlyphName.h"
#include "fonttools/tables/GPOS/GPOS.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/layout/OTFeatureCode.h"
#include "fonttools/tables/post/post.h"
#include "platform/Bundle.h"
#include "platform/Error.h"
#include "platform/HeapAhead.h"
#include "platform/SpareCores.h"
#include "plugins/opentype/import/VQFileNameIndex.h"
#include "plugins/opentype/import/VQOtfImporter.h"
#include "plugins/opentype/import/VQRenamedNames.h"

using namespace fonttools;

namespace {

// The warning that a layout table was left out.
platform::Error layoutWarning(const char* tag, const platform::Error& why) {
  return platform::Error::withDescription(
      QString::fromLatin1(platform::kMorvaneWarningDomain), 3,
      QStringLiteral("The '%1' table is damaged; the font opens without its features.").arg(QString::fromLatin1(tag)),
      why.localizedDescription());
}

// Whether a character may stand in a name the feature syntax reads (see isFeatureSafeName):
// 1 anywhere, 2 only after the first character.
constexpr auto kFeatureNameCharacters = [] {
  std::array<uint8_t, 128> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[size_t(c)] = 1;
  for (int c = 'a'; c <= 'z'; ++c) table[size_t(c)] = 1;
  table['_'] = table['.'] = 1;
  for (int c = '0'; c <= '9'; ++c) table[size_t(c)] = 2;
  table['-'] = 2;
  return table;
}();

// Names the feature syntax of both compilers reads as glyph names: up to 63 of A-Z, a-z, 0-9,
// "_", "." and "-", not starting with a digit or "-".
bool isFeatureSafeName(const QString& name) {
  if (name.isEmpty() || name.size() > 63) return false;
  const ushort* u = name.utf16();
  if (u[0] >= 128 || kFeatureNameCharacters[u[0]] != 1) return false;
  for (qsizetype i = 1; i < name.size(); ++i)
    if (u[i] >= 128 || !kFeatureNameCharacters[u[i]]) return false;
  return true;
}

// A code point as the model writes Unicode values: upper-case hexadecimal, at least four digits.
QString hexCode(uint32_t code) {
  char16_t digits[8];
  int n = 0;
  do {
    digits[n++] = u"0123456789ABCDEF"[code & 15];
    code >>= 4;
  } while (code && n < 8);
  while (n < 4) digits[n++] = u'0';
  std::reverse(digits, digits + n);
  return QString(reinterpret_cast<const QChar*>(digits), n);
}

// Whether 'post' names the glyphs (what a non-empty glyphNames() answers), without making the names.
bool postHasNames(const table__p_o_s_t* post, int numGlyphs) {
  if (!post || numGlyphs <= 0) return false;
  if (post->formatType() == 0x00010000) return numGlyphs <= 258;
  return post->formatType() == 0x00020000;
}

QString featureSafeName(const QString& name) {
  QString out;
  for (QChar c : name) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-';
    out += ok ? c : QLatin1Char('_');
  }
  if (out.isEmpty() || out[0].isDigit() || out[0] == QLatin1Char('-')) out.prepend(QLatin1Char('_'));
  return out.left(63);
}

// Where a text's count lies, to be asked for before the text is copied.
const void* nameData(const QString& text) { return const_cast<QString&>(text).data_ptr().d_ptr(); }

// Whether two strings are one text in memory (so equal, as a shared text is not changed in
// place); false says nothing.
bool sameBuffer(const QString& a, const QString& b) { return a.constData() == b.constData() && a.size() == b.size(); }

// Whether two texts are equal, without reading them when they are one text.
bool sameText(const QString& a, const QString& b) { return sameBuffer(a, b) || a == b; }

std::atomic<int> namingThreads{-1};

// Whether the naming work goes to the shared thread pool: for large fonts, when the machine has
// cores to spare (on a saturated machine, waiting for the pool's slowest thread costs more than
// the work), unless tests decided.
bool namingOnThreads(size_t count) {
  if (const int mode = namingThreads.load(); mode >= 0) return mode > 0;
  return count >= 16384 && platform::coresToSpare();
}

// Runs work(begin, end) over [0, count) in slices, on the shared thread pool or on the calling
// thread (see namingOnThreads). The work must only read what is shared and write its own slice.
constexpr size_t kNamingSlice = 512;
template <class Work>
void inSlices(size_t count, const Work& work) {
  constexpr size_t kSlice = kNamingSlice;
  if (!count) return;
  if (count <= kSlice || !namingOnThreads(count)) {
    work(size_t(0), count);
    return;
  }
  // The pool's free threads, each taking slices off a shared counter: one task per thread, where
  // a task per slice cost more to hand out than a slice of most of this work.
  VQInSlices(count, kSlice, QThread::idealThreadCount(), work);
}

// Makes `index` over the first `count` names unless it is made already, their hashes made in
// slices.
void indexFileNames(std::optional<VQFileNameIndex>& index, const std::vector<QString>& names, size_t count) {
  if (index) return;
  std::vector<uint32_t> hashes(std::min(count, names.size()));
  inSlices(hashes.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (i + 8 < end) __builtin_prefetch(names[i + 8].constData());
      hashes[i] = VQFileNameIndex::hashOf(names[i]);
    }
  });
  index.emplace(names, count, std::move(hashes));
}

// Empties a long list of texts (or of pairs of them) on several threads, as inSlices decides:
// dropping each text writes its count, and the texts lie scattered over the heap.
template <class List>
void releaseInSlices(List& list) {
  using Item = typename List::value_type;
  inSlices(list.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) list[i] = Item();
  });
  list = List();
}

// A name as the table reader holds it (UTF-8), written over `out`, the reader's earlier name: a
// name that did not change is left as it is, and a short ASCII name, the most, needs no
// allocation at all.
void writeReaderName(const QString& name, std::string& out) {
  const ushort* from = name.utf16();
  const size_t size = size_t(name.size());
  if (out.size() == size) {
    size_t k = 0;
    while (k < size && from[k] < 0x80 && out[k] == char(from[k])) ++k;
    if (k == size) return;
  }
  out.resize(size);
  size_t k = 0;
  for (; k < size && from[k] < 0x80; ++k) out[k] = char(from[k]);
  if (k < size) out = name.toStdString();
}

// The vezozu' names as the table reader holds them, made on several threads; `reuse`, the
// reader's earlier names, is written over in place.
std::vector<std::string> namesForReader(const VQFont& font, std::vector<std::string> reuse = {}) {
  const auto& vezozu = font.vezozu();
  std::vector<std::string> names = std::move(reuse);
  names.resize(vezozu.size());
  inSlices(names.size(), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) writeReaderName(vezozu[i]->name(), names[i]);
  });
  return names;
}

}  // namespace

void VQOtfImporter::setNamingThreads(int mode) { namingThreads.store(mode < 0 ? -1 : mode > 0 ? 1 : 0); }

void VQOtfImporter::inNamingSlices(size_t count, const std::function<void(size_t, size_t)>& work) { inSlices(count, work); }

QHash<QString, QString> VQOtfImporter::readCIDMap() const {
  QHash<QString, QString> map;
  const QStringList parts = ROS_.split(QLatin1Char('-'));
  if (parts.size() != 3) return map;
  auto bundle = platform::Bundle::bundleForClass(QStringLiteral("MorvaneFileFormatOTF"));
  const QString name = QStringLiteral("MapFile%1-%2").arg(parts[0], parts[1]);
  QString path = bundle ? bundle->pathForResource(name, QStringLiteral("txt")) : QString();
  if (path.isEmpty() && !cidMapFolder_.isEmpty()) path = cidMapFolder_ + QLatin1Char('/') + name + QStringLiteral(".txt");
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return map;
  const QByteArray data = file.readAll();
  for (const QByteArray& line : data.split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 3) continue;
    bool ok = false;
    const uint cid = fields[0].trimmed().toUInt(&ok);
    const QString glyphName = QString::fromLatin1(fields[1].trimmed());
    if (!ok || glyphName.isEmpty()) continue;
    // A CID reached by several code points is named by its first line: the map files list the
    // character the others decompose to first.
    const QString key = QStringLiteral("cid%1").arg(cid, 5, 10, QLatin1Char('0'));
    if (!map.contains(key)) map.insert(key, glyphName);
  }
  // A map this short is no real map.
  if (map.size() < 10) map.clear();
  return map;
}

void VQOtfImporter::renameVezozu(std::vector<QString> wanted) {
  // As if every glyph to rename first gave up its name and then, in glyph order, took its wanted
  // name or the font's free variant of it: a glyph may take a name another gives up in the same
  // pass, and glyph order decides who keeps a contested name (the later glyph gets a variant).
  font_->setNamesOfVezozu(std::move(wanted));
}

void VQOtfImporter::updateComponentNames(const std::vector<VQComponent*>& components, const QHash<QString, QString>& renamed) {
  if (renamed.isEmpty()) return;
  // The components lie scattered over the heap: each one, then its name's text, is asked for a
  // few components ahead.
  const size_t count = components.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + 16 < count) __builtin_prefetch(components[i + 16]);
    if (i + 8 < count) __builtin_prefetch(components[i + 8]->componentName().constData());
    VQComponent* component = components[i];
    if (auto it = renamed.constFind(component->componentName()); it != renamed.constEnd()) component->setComponentName(*it);
  }
}

bool VQOtfImporter::_isTempGlyphName(const QString& name) {
  // Every placeholder starts with "c" or "g": most names are settled by their first letter.
  if (name.isEmpty() || (name.front() != u'c' && name.front() != u'g')) return false;
  auto leadingNumber = [](QStringView rest) {
    qsizetype n = 0;
    while (n < rest.size() && rest[n].isDigit()) ++n;
    return n ? rest.left(n).toLongLong() : 0;
  };
  if (name.startsWith(QLatin1String("cid"))) return true;
  if (name.startsWith(QLatin1String("glyph")) && leadingNumber(QStringView(name).mid(5)) > 0) return true;
  if (name.startsWith(QLatin1Char('g')) && leadingNumber(QStringView(name).mid(1)) > 0) return true;
  return false;
}

bool VQOtfImporter::_isTempGlyph(const VQGlyph* glyph) {
  return glyph && (_isTempGlyphName(glyph->name()) || glyph->category().isEmpty());
}

bool VQOtfImporter::readPostReadError(platform::Error* error) {
  // A Type 1 font has no table reader: no character map, no post names, no substitutions.
  TTFont* tt = openTableReader(nullptr) ? TTFont_.get() : nullptr;
  decodeLayoutsAhead(tt);
  // The naming of a large font takes tens of megabytes of heap, new to the process the first
  // time: made present ahead on every core. Measured on a CJK font: about 320 bytes a glyph on
  // this thread, 16 on each pool thread.
  std::optional<platform::HeapAhead> heapAhead;
  if (const size_t glyphs = font_->countOfVezozu(); namingOnThreads(glyphs)) heapAhead.emplace(glyphs * 320, glyphs * 16);
  auto catalogue = VADuvivoVeze::sharedManager();
  const bool keepNames = font_->disablesNiceNames();

  // 1. CID map.
  const QHash<QString, QString> cidMap = readCIDMap();
  // 2. Whether the file carries glyph names.
  bool hasNames = true;
  // Without names in the file the reader names the glyphs as the vezozu are named now. Step 10
  // names them again, so they are made here only for a step that reads them: the character map
  // by name below; the variation sequences read the names the vezozu had here instead.
  readerNamesAreFileNames_ = false;
  if (tt) {
    if (tt->has_key("glyf") || (cidMap.isEmpty() && !ROS_.isEmpty())) {
      auto* post = tt->has_key("post") ? dynamic_cast<table__p_o_s_t*>(tt->tableForKey("post")) : nullptr;
      if (!postHasNames(post, tt->numGlyphs())) {
        readerNamesAreFileNames_ = true;
        hasNames = false;
      }
    }
  } else if (!ROS_.isEmpty() && cidMap.isEmpty()) {
    hasNames = false;
  }
  // 3. Unicode values, lower codes first; control codes are never assigned. By glyph ID when the
  // vezozu are the file's glyphs in its order, else by glyph name.
  const size_t count = font_->countOfVezozu();
  const bool byID = tt && size_t(tt->numGlyphs()) == count;
  if (readerNamesAreFileNames_ && !byID) {
    tt->setGlyphOrder(namesForReader(*font_));
    readerNamesAreFileNames_ = false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> mapped;  // glyph ID, code point, in the map's order
  QHash<QString, QStringList> unicodesByName;
  if (tt && tt->has_key("cmap")) {
    platform::Error e;
    if (auto* cmap = dynamic_cast<table__c_m_a_p*>(tt->tableForKey("cmap", &e))) {
      if (const CmapSubtable* best = cmap->bestCmapSubtable()) {
        const std::vector<std::string>* order = byID ? nullptr : &tt->glyphOrder();
        for (const auto& [code, gid] : best->glyphIDs()) {
          if (code < 32) continue;
          if (byID) {
            if (gid < count) mapped.emplace_back(gid, code);
          } else {
            unicodesByName[gid < order->size() ? QString::fromStdString((*order)[gid]) : QString::fromStdString(tt->glyphNameForID(int(gid)))]
                << hexCode(code);
          }
        }
      }
    } else if (error && error->isNull()) {
      *error = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneWarningDomain), 3,
                                                QStringLiteral("The 'cmap' table is damaged; the font opens without Unicode values."),
                                                e.localizedDescription());
    }
  }
  // Grouped by glyph ID (each glyph's values in the map's order).
  std::vector<uint32_t> first, codes(mapped.size());
  if (!mapped.empty()) {
    first.assign(count + 1, 0);
    for (const auto& [gid, code] : mapped) ++first[gid + 1];
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (const auto& [gid, code] : mapped) codes[next[gid]++] = code;
    mapped = {};
  }
  if (!tt) {
    // A Type 1 font has no character map: its glyph names say which characters it has; values
    // the outline dump gave win.
    for (const auto& glyph : font_->vezozu())
      if (const QStringList values = unicodesWithoutCharacterMap(*glyph); !values.isEmpty()) unicodesByName.insert(glyph->name(), values);
  }
  // 4.-5. Values and names. The catalogue entry that gave a glyph its name also completes its data.
  // The original names and every glyph's values (as text) are gathered on several threads and
  // the values set in one call; the glyph database is read on several threads too (names and
  // values do not change meanwhile); the results are applied in glyph order.
  const bool niceNames = !hasNames || !keepNames;
  const auto& vezozu = font_->vezozu();
  std::vector<QString> before(count);
  fileNamesDistinct_ = font_->namesKnownDistinct();
  {
    std::vector<std::pair<size_t, QStringList>> values(count);
    const QHash<QString, QStringList>& valuesByName = unicodesByName;
    inSlices(count, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        // The glyphs and their names lie scattered over the heap: asked for a few glyphs ahead
        // (a copy of a name writes its count).
        if (i + 8 < end) __builtin_prefetch(vezozu[i + 8].get());
        if (i + 4 < end) __builtin_prefetch(nameData(vezozu[i + 4]->name()), 1);
        before[i] = vezozu[i]->name();
        values[i].first = i;
        QStringList& text = values[i].second;
        if (!byID) {
          text = valuesByName.value(before[i]);
        } else if (!first.empty() && first[i] != first[i + 1]) {
          text.reserve(qsizetype(first[i + 1] - first[i]));
          for (uint32_t k = first[i]; k < first[i + 1]; ++k) text << hexCode(codes[k]);
        }
      }
    });
    font_->setUnicodesOfVezozu(std::move(values));
  }
  // By glyph ID the values just set are the mapped code points up to U+10FFFF, in the map's order
  // (what storing them as text keeps): the glyph database is asked by those, without reading the
  // values back from the vezozu.
  auto lookUpByCodes = [&](size_t i, bool* any, VQGlyphInfo* found) {
    *any = false;
    if (first.empty()) return false;
    for (uint32_t k = first[i]; k < first[i + 1]; ++k) {
      if (codes[k] > 0x10FFFF) continue;
      *any = true;
      *found = VQGlyphInfo();
      if (catalogue->glyphInfoForCodePoint(char32_t(codes[k]), VADuvivoVeze::Detail::NoUnicodes, found)) return true;
    }
    return false;
  };
  // Completing a glyph reads an entry's classes and production name, and only while the glyph
  // has the entry's name. An entry whose production name is its name completes the glyph as any
  // other entry with those classes does: such glyphs (most glyphs of a large font) share one of
  // these, where an entry each took a third of the naming's new memory. They carry no name: a
  // glyph that did not take the very text found looks its entry up again below. They are held
  // here and handed out without owners, so that no reference to them is ever counted.
  std::deque<VQGlyphInfo> sharedClasses;
  std::mutex sharedClassesLock;
  auto classesEntry = [&](std::vector<VQGlyphInfo*>& seen, const VQGlyphInfo& found) -> std::shared_ptr<VQGlyphInfo> {
    VQGlyphInfo* classes = nullptr;
    for (VQGlyphInfo* c : seen)
      if (sameText(c->category(), found.category()) && sameText(c->subCategory(), found.subCategory()) && sameText(c->script(), found.script())) {
        classes = c;
        break;
      }
    if (!classes) {
      VQGlyphInfo made;
      made.setCategory(found.category());
      made.setSubCategory(found.subCategory());
      made.setScript(found.script());
      std::lock_guard<std::mutex> hold(sharedClassesLock);
      classes = &sharedClasses.emplace_back(std::move(made));
      seen.push_back(classes);
    }
    return std::shared_ptr<VQGlyphInfo>(std::shared_ptr<VQGlyphInfo>(), classes);
  };
  std::vector<QString> names(count);
  std::vector<std::shared_ptr<VQGlyphInfo>> entries(count);
  std::vector<char> applied(count, 0);
  // Glyphs without values whose names the database knows nothing of (nor of the part before a
  // period): completing them below would find no entry either while they keep their names.
  std::vector<char> unknown(count, 0);
  auto lookUp = [&](size_t begin, size_t end) {
    const bool cids = !cidMap.isEmpty();
    VQGlyphInfo found;
    std::vector<VQGlyphInfo*> seenClasses;
    for (size_t i = begin; i < end; ++i) {
      // The glyphs' values lie scattered over the heap: asked for a few glyphs ahead.
      if (!byID) {
        if (i + 8 < end) __builtin_prefetch(&vezozu[i + 8]->unicodes());
        if (i + 4 < end)
          if (const QStringList& ahead = vezozu[i + 4]->unicodes(); !ahead.isEmpty()) __builtin_prefetch(ahead.constData());
      }
      const QString& original = before[i];
      if (auto it = cids ? cidMap.constFind(original) : cidMap.constEnd(); it != cidMap.constEnd()) {
        names[i] = *it;
      } else if (niceNames) {
        // Keeping the file's names leaves them alone: only a font without names gets nice ones.
        bool valued = true;
        std::shared_ptr<VQGlyphInfo> info;
        if (byID) {
          if (lookUpByCodes(i, &valued, &found)) {
            names[i] = found.name();
            if (found.productionName() == found.name()) {
              entries[i] = classesEntry(seenClasses, found);
              continue;
            }
            info = std::make_shared<VQGlyphInfo>(std::move(found));
          }
        } else if (const QStringList& unicodes = vezozu[i]->unicodes(); unicodes.isEmpty()) {
          valued = false;
        } else {
          info = glyphnaming::glyphInfoForUnicodes(*catalogue, unicodes, VADuvivoVeze::Detail::NoUnicodes);
        }
        if (!valued) {
          bool nameUnknown = false;
          names[i] = glyphnaming::niceGlyphNameForName(*catalogue, original, &nameUnknown);
          unknown[i] = nameUnknown;
        } else if (info) {
          names[i] = info->name();
          if (names[i] != original) {
            // Kept until the renaming is done; only what completing the glyph reads (a built-in
            // entry without values has none of the rest).
            if (!info->description().isEmpty()) info->setDescription(QString());
            if (!info->altNames().isEmpty()) info->setAltNames({});
            if (!info->unicodes().isEmpty()) info->setUnicodes({});
          }
          entries[i] = std::move(info);
        }
      }
    }
  };
  // On one thread, in blocks each applied before the next is looked up: a glyph that keeps its
  // name drops its entry at once, and the entries of a whole font never take fresh memory. Such
  // glyphs have their data completed in one call per block (their entries are marked by the
  // threads that found them, and dropped by them afterwards).
  const size_t block = namingOnThreads(count) ? count : 512;
  std::vector<std::pair<size_t, const VQGlyphInfo*>> complete;
  for (size_t start = 0; start < count; start += block) {
    const size_t stop = std::min(count, start + block);
    inSlices(stop - start, [&](size_t begin, size_t end) {
      lookUp(start + begin, start + end);
      for (size_t i = start + begin; i < start + end; ++i) applied[i] = entries[i] && names[i] == before[i];
    });
    complete.clear();
    for (size_t i = start; i < stop; ++i)
      if (applied[i]) complete.emplace_back(i, entries[i].get());
    font_->applyGlyphInfosToVezozu(complete);
    if (!complete.empty())
      inSlices(stop - start, [&](size_t begin, size_t end) {
        for (size_t i = start + begin; i < start + end; ++i)
          if (applied[i]) entries[i].reset();
      });
  }
  first = {}, codes = {};
  // Where each kept entry's name lies: a glyph that took that very text is known to be named by
  // its entry without reading the entry again.
  std::vector<QStringView> entryNames(count);
  for (size_t i = 0; i < count; ++i)
    if (entries[i]) entryNames[i] = names[i];
  renameVezozu(std::move(names));
  // References follow renamed glyphs: every component is listed, in glyph order, by the pass
  // below, while it reads each glyph anyway (no step of the naming adds or removes one), unless
  // the font is known to hold none (reading every layer of a large font costs more than the rest
  // of that pass).
  const size_t slices = (count + kNamingSlice - 1) / kNamingSlice;
  std::vector<std::vector<VQComponent*>> componentsBySlice(slices);
  // The entry found for the glyph's Unicode value is the one its new name finds; the others are
  // looked up for their names now (on several threads, as above), which also note the vezozu
  // renamed (1) or left without a name (2), with their original names. Then, in glyph order: the
  // data in one call, names for the nameless, and the notes of renamed vezozu (their original
  // names) in one call.
  std::vector<char> renamedState(count);
  std::vector<std::vector<std::pair<size_t, QString>>> notesBySlice(slices);
  inSlices(count, [&](size_t begin, size_t end) {
    auto& sliceNotes = notesBySlice[begin / kNamingSlice];
    for (size_t i = begin; i < end; ++i) {
      if (i + 8 < end) __builtin_prefetch(vezozu[i + 8].get());
      if (i + 4 < end) __builtin_prefetch(nameData(before[i + 4]), 1);
      const VQGlyph* glyph = vezozu[i].get();
      const QString& name = glyph->name();
      renamedState[i] = name.isEmpty() ? 2 : !sameText(name, before[i]);
      if (renamedState[i]) sliceNotes.emplace_back(i, before[i]);
      if (!knownWithoutComponents_)
        for (const auto& layer : glyph->layerList())
          for (const auto& component : layer->components()) componentsBySlice[begin / kNamingSlice].push_back(component.get());
      if (entries[i] && ((entryNames[i].data() == name.constData() && entryNames[i].size() == name.size()) || entries[i]->name() == name))
        continue;
      if (applied[i] || (unknown[i] && !renamedState[i])) entries[i] = nullptr;
      else entries[i] = glyphnaming::glyphInfoForGlyph(*catalogue, name, glyph->unicodes());
    }
  });
  {
    std::vector<std::pair<size_t, const VQGlyphInfo*>> data;
    for (size_t i = 0; i < count; ++i)
      if (entries[i]) data.emplace_back(i, entries[i].get());
    font_->applyGlyphInfosToVezozu(data);
  }
  // Dropped on another thread while names are taken from single substitutions, which is work
  // for one.
  droppedLater_.hold(std::move(entries));
  entries = {};
  std::vector<VQComponent*> components;
  for (auto& slice : componentsBySlice) components.insert(components.end(), slice.begin(), slice.end());
  componentsBySlice = {};
  std::vector<std::pair<size_t, QString>> notes;
  {
    size_t total = 0;
    for (const auto& slice : notesBySlice) total += slice.size();
    notes.reserve(total);
  }
  for (auto& slice : notesBySlice)
    for (auto& [i, original] : slice) {
      if (renamedState[i] == 2) {
        VQGlyph* glyph = vezozu[i].get();
        glyph->setName(font_->saveNameForName(original));
        if (glyph->name() == original) continue;
      }
      notes.emplace_back(i, std::move(original));
    }
  notesBySlice = {};
  QHash<QString, QString> renamed;
  if (!components.empty())
    for (const auto& [i, original] : notes) renamed.insert(original, vezozu[i]->name());
  font_->setNotesOfVezozu(std::move(notes));
  updateComponentNames(components, renamed);

  // 6. Ready for editing. The steps below read no outlines, so the nodes of quiet layers are
  // checked on other threads meanwhile; the colour tables copy layers and add some, so a font
  // with them is made ready here.
  const QString readyMaster = fontMaster_ ? fontMaster_->id() : QString();
  importsupport::ReadyInBackground ready;
  if (!tt || tt->has_key("COLR") || tt->has_key("sbix") || tt->has_key("SVG "))
    importsupport::readyForEditing(*font_, readyMaster, 0, connectionsCheckedAsRead_);
  else
    ready = importsupport::readyForEditingInBackground(*font_, readyMaster, 0, connectionsCheckedAsRead_);
  connectionsCheckedAsRead_ = false;
  // 7. Every change above went through the setters: the indexes followed them.
  font_->cachesFollowedEveryChange();
  // The names before the renaming below: components follow it once it is done.
  std::vector<QString> namesBeforeFeatures;
  if (!components.empty()) {
    namesBeforeFeatures.resize(count);
    inSlices(count, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) namesBeforeFeatures[i] = vezozu[i]->name();
    });
  }
  // 8. Names from substitutions, unless the file's names are kept.
  if (tt && !(hasNames && keepNames)) {
    platform::Error ignored;
    applyFeaturesToGlyphNames(tt, before, &ignored);
  }
  fileNamesDistinct_ = false;
  // (Unless the naming above started it already.)
  droppedLater_.start();
  // 9.-10. One pass reads every name (on several threads for a large font): whether the feature
  // syntax can carry it, the glyph order (the outline step's list written over in place, each
  // slot by the thread that writes it) and the names the reader answers with (tables are decoded
  // by glyph ID, so the reader itself can stay). A name the syntax cannot carry is then replaced
  // before any code is written (a font without layout tables gets no code and keeps its names),
  // and its slots written again.
  const bool checkSafe = tt && (tt->has_key("GSUB") || tt->has_key("GPOS"));
  std::vector<char> safe(checkSafe ? vezozu.size() : 0);
  glyphOrder_.resize(qsizetype(vezozu.size()));
  QString* order = glyphOrder_.data();  // detached once, here: the threads only write their slots
  std::vector<std::string> readerNames;
  if (tt) {
    readerNames = tt->takeGlyphOrder();
    readerNames.resize(vezozu.size());
  }
  inSlices(vezozu.size(), [&](size_t begin, size_t end) {
    // Each copy writes to the name's shared text: the vezozu and their names are asked for ahead.
    for (size_t i = begin; i < end; ++i) {
      if (i + 16 < end) __builtin_prefetch(vezozu[i + 16].get());
      if (i + 8 < end) __builtin_prefetch(vezozu[i + 8]->name().constData(), 1);
      const QString& name = vezozu[i]->name();
      if (checkSafe) safe[i] = isFeatureSafeName(name);
      order[i] = name;
      if (tt) writeReaderName(name, readerNames[i]);
    }
  });
  if (std::find(safe.begin(), safe.end(), 0) != safe.end()) {
    // The order's slots still hold the names given up: the notes keep them.
    std::vector<QString> wanted(vezozu.size());
    for (size_t i = 0; i < safe.size(); ++i)
      if (!safe[i]) wanted[i] = featureSafeName(order[i]);
    renameVezozu(std::move(wanted));
    for (size_t i = 0; i < safe.size(); ++i)
      if (!safe[i]) {
        VQGlyph* glyph = vezozu[i].get();
        if (glyph->note().isEmpty()) glyph->setNote(order[i]);
        order[i] = glyph->name();
        if (tt) writeReaderName(order[i], readerNames[i]);
      }
  }
  safe = {};
  // Components follow the names substitutions gave and the replaced unsafe names, in one pass
  // (a name always had one holder at a time, so one map from before to after does it).
  if (!components.empty()) {
    QHash<QString, QString> renamedSince;
    for (size_t i = 0; i < count; ++i)
      if (const QString& now = vezozu[i]->name(); now != namesBeforeFeatures[i]) renamedSince.insert(namesBeforeFeatures[i], now);
    releaseInSlices(namesBeforeFeatures);
    updateComponentNames(components, renamedSince);
  }
  keepCIDs(before, cidMap);  // (which drops the file names as it reads them)
  if (keepNames) font_->setCustomParameter(QVariant(glyphOrder_), QStringLiteral("glyphOrder"));
  if (tt) tt->setGlyphOrder(std::move(readerNames));
  readerNamesAreFileNames_ = false;
  font_->cachesFollowedEveryChange();
  // The source's glyph classes, now that names (which the database is asked by) are final.
  keepSourceGlyphClasses(error);
  // 11. Features, then colour.
  platform::Error featureWarning;
  if (tt) readFeatures(&featureWarning);
  if (!featureWarning.isNull() && error && error->isNull()) *error = featureWarning;
  platform::Error colour;
  if (!readColorTable(&colour) && !colour.isNull())
    colour = platform::Error::withDescription(QString::fromLatin1(platform::kMorvaneWarningDomain), 2,
                                              colour.localizedDescription(), colour.localizedRecoverySuggestion());
  if (!colour.isNull() && error && error->isNull()) *error = colour;
  ready.join();
  droppedLater_.wait();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Names from substitutions

bool VQOtfImporter::applySingleSubst(const OTSingleSubst& subtable, const QString& tag, const QString& suffix,
                                     VQRenamedNames& renamedVezozu) {
  // The names and entries worked out ahead for this subtable's pairs (no name: none).
  const auto ahead = singleSubstEntries_.find(&subtable);
  const auto* entriesAhead = ahead != singleSubstEntries_.end() ? &ahead->second : nullptr;
  const size_t count = std::min(subtable.coverage.glyphs.size(), subtable.substituteGlyphIDs.size());
  const size_t worked = entriesAhead ? std::min(count, entriesAhead->size()) : 0;
  // The pairs' glyphs lie far apart in memory, as do the texts and entries made on other threads
  // and the slots of the font's name index a renaming looks up: each is asked for a few pairs
  // ahead, what is read first earlier than what is reached through it. The glyphs' places in the
  // font's list, then the parts of the glyphs the placeholder test reads (name and category) and
  // those a renaming changes, with the index slots of the expected name and of the name given
  // up; then the names' texts and the glyph listed under the expected name's hash (mostly: a
  // glyph that holds the name already), whose name the lookup compares, then that name's text.
  constexpr size_t kPlacesAhead = 32, kGlyphsAhead = 16, kTextsAhead = 8, kHolderTextsAhead = 4;
  auto glyphsOf = [&](size_t k) {
    return std::make_pair(font_->glyphAtIndex(subtable.coverage.glyphs[k]), font_->glyphAtIndex(subtable.substituteGlyphIDs[k]));
  };
  const std::vector<char>& settled = settledTargets_;
  auto knownSettled = [&](size_t k) {
    const uint16_t id = subtable.substituteGlyphIDs[k];
    return id < settled.size() && settled[id];
  };
  // The expected name worked out for pair k, unless the pair is known to name nothing.
  auto madeAheadFor = [&](size_t k) -> const SingleSubstAhead* {
    if (k >= worked || knownSettled(k)) return nullptr;
    const SingleSubstAhead& made = (*entriesAhead)[k];
    return made.name.isEmpty() ? nullptr : &made;
  };
  const auto& vezozu = font_->vezozu();
  auto prefetchPlaces = [&](size_t k) {
    if (knownSettled(k)) return;
    if (const uint16_t id = subtable.coverage.glyphs[k]; id < vezozu.size()) __builtin_prefetch(&vezozu[id]);
    if (const uint16_t id = subtable.substituteGlyphIDs[k]; id < vezozu.size()) __builtin_prefetch(&vezozu[id]);
  };
  auto prefetchGlyphs = [&](size_t k) {
    if (knownSettled(k)) return;
    const auto [s, t] = glyphsOf(k);
    if (s) {
      __builtin_prefetch(&s->name_);
      __builtin_prefetch(&s->category_);
    }
    importsupport::prefetchForChanges(t);
    if (const SingleSubstAhead* made = madeAheadFor(k)) {
      font_->prefetchNameLookup(made->nameHash, VQFont::NameLookupPart::Slot);
      font_->prefetchNameLookup(made->previousHash, VQFont::NameLookupPart::Slot);
    }
  };
  auto prefetchTexts = [&](size_t k) {
    if (knownSettled(k)) return;
    const auto [s, t] = glyphsOf(k);
    if (s) __builtin_prefetch(s->name_.constData());
    if (t) __builtin_prefetch(t->name_.constData());
    if (const SingleSubstAhead* made = madeAheadFor(k)) {
      __builtin_prefetch(made->name.constData());
      __builtin_prefetch(made->entry.get());
      font_->prefetchNameLookup(made->nameHash, VQFont::NameLookupPart::Holder);
    }
  };
  for (size_t k = 0; k < kPlacesAhead && k < count; ++k) prefetchPlaces(k);
  for (size_t k = 0; k < kGlyphsAhead && k < count; ++k) prefetchGlyphs(k);
  for (size_t i = 0; i < count; ++i) {
    if (i + kPlacesAhead < count) prefetchPlaces(i + kPlacesAhead);
    if (i + kGlyphsAhead < count) prefetchGlyphs(i + kGlyphsAhead);
    if (i + kTextsAhead < count) prefetchTexts(i + kTextsAhead);
    if (const SingleSubstAhead* made = madeAheadFor(i + kHolderTextsAhead))
      font_->prefetchNameLookup(made->nameHash, VQFont::NameLookupPart::HolderName);
    // Most pairs that name nothing substitute a glyph an earlier pair named.
    if (knownSettled(i)) continue;
    auto [source, target] = glyphsOf(i);
    // The target first, for the same reason.
    if (!source || !target || source == target || !_isTempGlyph(target) || _isTempGlyph(source)) continue;
    const SingleSubstAhead* slot = madeAheadFor(i);
    const QString previous = target->name();
    const QString& sourceName = source->name();
    QString name;
    // The name made ahead is this pair's name when the source still has the name it was made
    // from (and the subtable is named with this tag): then its text is taken as it is.
    const QStringView madeAhead = slot ? QStringView(slot->name) : QStringView();
    if (slot && suffix.isEmpty() && madeAhead.size() == sourceName.size() + 1 + tag.size() && madeAhead.startsWith(sourceName) &&
        madeAhead[sourceName.size()] == u'.' && madeAhead.endsWith(tag)) {
      name = slot->name;
    } else {
      name.reserve(sourceName.size() + 1 + tag.size() + suffix.size());
      name += sourceName;
      name += u'.';
      name += tag;
      name += suffix;
    }
    // setName refuses exactly a name another glyph holds (the name is never empty), changing
    // nothing: tried first, it looks the name up once.
    if (!target->setName(name)) {
      // Taken: the font proposes a free variant; the note keeps the name that was meant.
      target->setNote(name);
      target->setName(font_->saveNameForName(name));
    } else {
      if (target->note().isEmpty()) target->setNote(previous);
    }
    if (target->category().isEmpty()) {
      // The entry looked up ahead for the name this pair was expected to give, when it gave it.
      const QString& given = target->name();
      std::shared_ptr<VQGlyphInfo> entry;
      if (slot && sameText(slot->name, given))
        entry = slot->entry;
      else
        entry = glyphnaming::glyphInfoForGlyph(*VADuvivoVeze::sharedManager(), given, target->unicodes());
      if (entry) target->applyGlyphInfo(entry.get(), false, false);
    }
    renamedVezozu.insert(previous, target->name());
    if (const uint16_t id = subtable.substituteGlyphIDs[i]; id < settledTargets_.size()) settledTargets_[id] = !_isTempGlyph(target);
  }
  return true;
}

namespace {
// Below this many ligatures in a subtable, working ahead on threads saves nothing.
constexpr size_t kLigaturesAheadMinimum = 1024;
constexpr size_t kLigatureSlice = 128;

// What the ligature naming read of a glyph (a set's first glyph, a component) and made of it:
// taken as it stands while the glyph's name and category are the very texts read (held here, so
// they cannot be changed in place), read again otherwise.
struct GlyphRead {
  QString name, category;
  bool read = false, placeholder = false;
  QStringView nice;  // a view of a text kept for the whole pass
  bool current(const VQGlyph* glyph) const {
    return read && sameBuffer(glyph->name(), name) && sameBuffer(glyph->category(), category);
  }
  void remember(const VQGlyph* glyph, bool isPlaceholder, QStringView niceName) {
    read = true;
    name = glyph->name();
    category = glyph->category();
    placeholder = isPlaceholder;
    nice = niceName;
  }
};

#if defined(__x86_64__) || defined(__i386__)
const bool kPrefetchForWriting = [] {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_PRFCHW);
}();
#endif

// Asks for the line at `p` in order to write it. The naming writes each ligature glyph's name
// and note and the reference count of its old name's text: a line fetched only to be read is
// asked for again at its first write, and that write waits.
inline void prefetchForWriting(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  if (kPrefetchForWriting) {
    asm volatile("prefetchw %0" ::"m"(*static_cast<const char*>(p)));
    return;
  }
#endif
  __builtin_prefetch(p, 1);
}

}  // namespace

// The work areas are kept for the next subtable: their glyph-ID arrays are as long as the font.
struct VQOtfImporter::LigaturesAhead {
  const OTLigatureSubst* subtable = nullptr;
  // Nice names the names were worked out from (views of texts kept for the whole naming pass, so
  // that an address names one text): of the first glyphs by coverage index, of the components
  // in the order they were met (null: none).
  std::vector<QStringView> firstNice, componentNice;
  // By glyph ID: 1 + the component's place in componentNice; 0: not met. Four bytes a glyph, as
  // few pages as possible to fault in for a new work area.
  std::vector<uint32_t> componentAt;
  std::vector<uint16_t> metIDs;  // the glyph IDs met, to clear them for reuse
  QStringView niceOfComponent(uint16_t c) const {
    return c < componentAt.size() && componentAt[c] ? componentNice[componentAt[c] - 1] : QStringView();
  }
  // What the naming read of the components, in the order of componentNice (the calling thread's
  // own: the threads never touch it).
  std::vector<GlyphRead> componentReads;
  GlyphRead* readOfComponent(uint16_t c) {
    return c < componentAt.size() && componentAt[c] ? &componentReads[componentAt[c] - 1] : nullptr;
  }
  struct Item {
    uint32_t ordinal, set, index;  // ligature ordinal in the subtable; its set and place in it
  };
  // Ligatures of the sets whose first glyph was named when the work began. Whether a ligature's
  // glyph is a placeholder is left to the naming: asked here, every ligature glyph of the font
  // would be fetched twice on the calling thread.
  std::vector<Item> items;
  // By ligature ordinal: the name and its database entry (no name: none worked out).
  std::vector<std::pair<QString, std::shared_ptr<VQGlyphInfo>>> ahead;
  std::vector<size_t> starts;
  QFuture<void> done;
  bool madeFrom(size_t set, const OTLigature& ligature, const QStringView* nice, qsizetype count) const {
    if (count != qsizetype(ligature.componentGlyphIDs.size()) + 1) return false;
    auto same = [](QStringView text, QStringView view) { return !view.isNull() && text.data() == view.data() && text.size() == view.size(); };
    if (!same(nice[0], firstNice[set])) return false;
    for (size_t k = 0; k < ligature.componentGlyphIDs.size(); ++k) {
      const uint16_t c = ligature.componentGlyphIDs[k];
      if (!same(nice[qsizetype(k) + 1], niceOfComponent(c))) return false;
    }
    return true;
  }
};

void VQOtfImporter::LigaturesAheadDeleter::operator()(LigaturesAhead* work) const {
  if (!work) return;
  work->done.waitForFinished();
  delete work;
}

VQOtfImporter::LigaturesAheadPtr VQOtfImporter::startLigaturesAhead(const OTLigatureSubst& subtable,
                                                                  const VQRenamedNames& renamedVezozu) {
  const size_t sets = std::min(subtable.coverage.glyphs.size(), subtable.ligatureSets.size());
  size_t ligatureCount = 0;
  for (size_t i = 0; i < sets; ++i) ligatureCount += subtable.ligatureSets[i].size();
  const size_t numGlyphs = font_->countOfVezozu();
  if (ligatureCount < kLigaturesAheadMinimum || !namingOnThreads(numGlyphs)) return nullptr;
  LigaturesAheadPtr work = std::move(spareLigatures_);
  if (!work) work.reset(new LigaturesAhead);
  work->done.waitForFinished();
  work->subtable = &subtable;
  for (uint16_t c : work->metIDs) work->componentAt[c] = 0;
  work->metIDs.clear();
  work->componentNice.clear();
  work->componentAt.resize(numGlyphs, 0);
  work->firstNice.assign(sets, QStringView());
  work->items.clear();
  work->ahead.assign(ligatureCount, {});
  // The nice names of the first glyphs and of every component read here: the threads read no
  // glyph but the Unicode values, which no step of the naming changes.
  for (size_t i = 0, ordinal = 0; i < sets; ++i) {
    const auto& set = subtable.ligatureSets[i];
    const uint16_t firstID = subtable.coverage.glyphs[i];
    const VQGlyph* first = font_->glyphAtIndex(firstID);
    if (!first || _isTempGlyph(first)) {
      ordinal += set.size();
      continue;
    }
    const QString firstName = renamedVezozu.value(first->name(), first->name());
    work->firstNice[i] = firstName == first->name() ? componentNiceName(firstID, firstName) : renamedComponentNiceName(firstName);
    for (uint32_t k = 0; k < set.size(); ++k, ++ordinal) {
      const OTLigature& ligature = set[k];
      for (uint16_t c : ligature.componentGlyphIDs)
        if (c < numGlyphs && !work->componentAt[c]) {
          work->metIDs.push_back(c);
          const VQGlyph* component = font_->glyphAtIndex(c);
          work->componentNice.push_back(component && !_isTempGlyph(component) ? QStringView(componentNiceName(c, component->name())) : QStringView());
          work->componentAt[c] = uint32_t(work->componentNice.size());
        }
      work->items.push_back({uint32_t(ordinal), uint32_t(i), k});
    }
  }
  work->componentReads.assign(work->componentNice.size(), {});
  // A subtable holds a few thousand ligatures: small slices keep every thread busy.
  work->starts.clear();
  for (size_t begin = 0; begin < work->items.size(); begin += kLigatureSlice) work->starts.push_back(begin);
  LigaturesAhead* w = work.get();
  const VQFont* font = font_.get();
  auto catalogue = VADuvivoVeze::sharedManager();
  work->done = QtConcurrent::map(work->starts, [w, font, catalogue](size_t begin) {
    const size_t end = std::min(w->items.size(), begin + kLigatureSlice);
    QVarLengthArray<QString, 8> nice;
    for (size_t n = begin; n < end; ++n) {
      const LigaturesAhead::Item& item = w->items[n];
      const OTLigature& ligature = w->subtable->ligatureSets[item.set][item.index];
      // The list of vezozu does not change while they are named.
      const VQGlyph* glyph = font->glyphAtIndex(ligature.ligatureGlyph);
      if (!glyph) continue;
      nice.clear();
      // Views of the kept texts: no reference counts shared between threads.
      const QStringView first = w->firstNice[item.set];
      nice.append(QString::fromRawData(first.data(), first.size()));
      bool named = true;
      for (uint16_t c : ligature.componentGlyphIDs) {
        const QStringView view = w->niceOfComponent(c);
        if (view.isNull()) {
          named = false;
          break;
        }
        nice.append(QString::fromRawData(view.data(), view.size()));
      }
      if (!named) continue;
      auto& [name, entry] = w->ahead[item.ordinal];
      name = glyphnaming::ligaNameForNiceNames(nice.constData(), nice.size());
      if (name.size() >= 3) entry = glyphnaming::glyphInfoForGlyph(*catalogue, name, glyph->unicodes());
    }
  });
  return work;
}

const QString& VQOtfImporter::componentNiceName(uint16_t id, const QString& name) {
  // Nice names of components by glyph ID, for the name the glyph had when it was looked up: a
  // font with tens of thousands of ligatures meets its components over and over.
  if (componentNiceSlots_.size() != font_->countOfVezozu()) componentNiceSlots_.assign(font_->countOfVezozu(), 0);
  uint32_t& slot = componentNiceSlots_[id];
  if (!slot) {
    componentNiceNamesByID_.emplace_back();
    slot = uint32_t(componentNiceNamesByID_.size());
  }
  auto& [seen, nice] = componentNiceNamesByID_[slot - 1];
  if (seen.isNull() || !sameText(seen, name)) {
    seen = name;
    nice = renamedComponentNiceName(name);
  }
  return nice;
}

const QString& VQOtfImporter::renamedComponentNiceName(const QString& name) {
  auto it = componentNiceNames_.constFind(name);
  if (it == componentNiceNames_.constEnd())
    it = componentNiceNames_.insert(name, glyphnaming::niceGlyphNameForName(*VADuvivoVeze::sharedManager(), name));
  return *it;
}

bool VQOtfImporter::applyLigatureSubst(const OTLigatureSubst& subtable, const QString& tag, VQRenamedNames& renamedVezozu) {
  auto catalogue = VADuvivoVeze::sharedManager();
  // The names worked out ahead for this subtable: started while the previous subtable was named
  // (second pass), else now. A name is used only when the nice names met below are those very
  // texts, so the outcome is the one-thread outcome.
  LigaturesAheadPtr work;
  if (nextLigatures_ && nextLigatures_->subtable == &subtable) work = std::move(nextLigatures_);
  if (ligatureQueueAt_ < ligatureQueue_.size() && ligatureQueue_[ligatureQueueAt_] == &subtable) ++ligatureQueueAt_;
  if (!work) work = startLigaturesAhead(subtable, renamedVezozu);
  // The next subtable of the pass is worked out while this one is named: from the names as they
  // stand now (a name this subtable changes only makes it work out fewer names that are used).
  if (!nextLigatures_ && ligatureQueueAt_ < ligatureQueue_.size()) nextLigatures_ = startLigaturesAhead(*ligatureQueue_[ligatureQueueAt_], renamedVezozu);
  if (work) work->done.waitForFinished();

  QVarLengthArray<QStringView, 8> nice;
  QVarLengthArray<QString, 8> texts;
  size_t ordinal = 0;
  for (size_t i = 0; i < subtable.coverage.glyphs.size() && i < subtable.ligatureSets.size(); ++i) {
    const uint16_t firstID = subtable.coverage.glyphs[i];
    VQGlyph* first = font_->glyphAtIndex(firstID);
    size_t at = ordinal;
    ordinal += subtable.ligatureSets[i].size();
    if (!first) continue;
    const QString firstName = renamedVezozu.value(first->name(), first->name());
    GlyphRead firstRead;
    // The ligature glyphs lie far apart in memory: each is fetched a few ligatures ahead of its
    // renaming, and its name's text, which the glyph points to, half as far ahead. What the
    // renaming writes (the glyph's head, name and note; the old name's reference count, beside
    // its text) is fetched to be written.
    const auto& set = subtable.ligatureSets[i];
    constexpr size_t kAhead = 8;
    auto fetchGlyph = [&](size_t k) {
      const VQGlyph* g = font_->glyphAtIndex(set[k].ligatureGlyph);
      if (!g) return;
      prefetchForWriting(g);
      prefetchForWriting(&g->name());
      prefetchForWriting(&g->note());
      importsupport::prefetchForChanges(g);
    };
    auto fetchName = [&](size_t k) {
      const VQGlyph* g = font_->glyphAtIndex(set[k].ligatureGlyph);
      if (!g) return;
      const QString& name = g->name();
      if (const void* header = nameData(name)) prefetchForWriting(header);
      __builtin_prefetch(name.constData());
    };
    for (size_t k = 0; k < kAhead && k < set.size(); ++k) fetchGlyph(k);
    for (size_t k = 0; k < kAhead / 2 && k < set.size(); ++k) fetchName(k);
    for (size_t k = 0; k < set.size(); ++k) {
      const OTLigature& ligature = set[k];
      if (k + kAhead < set.size()) fetchGlyph(k + kAhead);
      if (k + kAhead / 2 < set.size()) fetchName(k + kAhead / 2);
      const std::pair<QString, std::shared_ptr<VQGlyphInfo>>* worked = work ? &work->ahead[at] : nullptr;
      ++at;
      VQGlyph* glyph = font_->glyphAtIndex(ligature.ligatureGlyph);
      if (!glyph || !_isTempGlyph(glyph)) continue;
      // The first glyph and the components are read again only when the set renamed them or
      // gave them an entry.
      if (!firstRead.current(first)) {
        const bool placeholder = _isTempGlyphName(first->name()) || first->category().isEmpty();
        // The first component goes by the name it was renamed to in this pass, when it was.
        // (Views: the texts are kept for the whole pass.)
        QStringView firstNice;
        if (!placeholder)
          firstNice = firstName == first->name() ? componentNiceName(firstID, firstName) : renamedComponentNiceName(firstName);
        firstRead.remember(first, placeholder, firstNice);
      }
      if (firstRead.placeholder) break;
      nice.clear();
      nice.append(firstRead.nice);
      bool named = true;
      for (uint16_t c : ligature.componentGlyphIDs) {
        VQGlyph* component = font_->glyphAtIndex(c);
        if (!component) {
          named = false;
          break;
        }
        GlyphRead* read = work ? work->readOfComponent(c) : nullptr;
        if (read && read->current(component)) {
          if (read->placeholder) {
            named = false;
            break;
          }
          nice.append(read->nice);
          continue;
        }
        const bool placeholder = _isTempGlyphName(component->name()) || component->category().isEmpty();
        const QStringView componentNice = placeholder ? QStringView() : QStringView(componentNiceName(c, component->name()));
        if (read) read->remember(component, placeholder, componentNice);
        if (placeholder) {
          named = false;
          break;
        }
        nice.append(componentNice);
      }
      if (!named) continue;
      const bool useAhead = worked && !worked->first.isNull() && work->madeFrom(i, ligature, nice.constData(), nice.size());
      QString name;
      if (useAhead) {
        name = worked->first;
      } else {
        texts.clear();
        for (QStringView view : nice) texts.append(QString::fromRawData(view.data(), view.size()));
        name = glyphnaming::ligaNameForNiceNames(texts.constData(), texts.size());
      }
      if (name.size() < 3) continue;
      // A name another glyph holds takes the feature tag. setName refuses exactly such a name
      // (never an empty one), so it is tried first: one lookup of the name instead of two.
      bool suffixed = false;
      QString previous = glyph->name();
      if (previous == name) {
        const VQGlyph* holder = font_->glyphForName(name);
        if (!holder || holder == glyph) continue;
        name += QLatin1Char('.') + tag;
        suffixed = true;
        if (previous == name || !glyph->setName(name)) continue;
      } else if (!glyph->setName(name)) {
        name += QLatin1Char('.') + tag;
        suffixed = true;
        if (previous == name || !glyph->setName(name)) continue;
      }
      glyph->setNote(previous);
      // The entry worked out ahead is the one for this name and these Unicode values.
      if (useAhead && !suffixed && sameText(glyph->name(), worked->first)) {
        if (worked->second) glyph->applyGlyphInfo(worked->second.get(), false, false);
      } else {
        glyphnaming::updateGlyphInfo(*catalogue, glyph, false, false);
      }
      renamedVezozu.insert(std::move(previous), std::move(name));
    }
  }
  if (work) {
    // Kept for the next subtable; its entries are let go now.
    work->ahead.clear();
    work->componentReads.clear();
    spareLigatures_ = std::move(work);
  }
  return true;
}

void VQOtfImporter::applyLookups(const OTLayout& layout, const std::set<uint16_t>& lookupIndexes,
                                 const std::map<uint16_t, QString>& lookup2FeatureTag, VQRenamedNames& renamedVezozu) {
  // The ligature subtables this pass names, in order: each one's names are worked out on other
  // threads while the one before is named.
  ligatureQueue_.clear();
  ligatureQueueAt_ = 0;
  for (uint16_t index : lookupIndexes) {
    const OTLookup& lookup = layout.lookups[index];
    if (lookup.lookupType != 4 && lookup.lookupType != 7) continue;
    for (const auto& s : lookup.subTables)
      if (auto* l = dynamic_cast<const OTLigatureSubst*>(lookup.lookupType == 7 ? resolvedSubtable(s.get()) : s.get()))
        ligatureQueue_.push_back(l);
  }
  for (uint16_t index : lookupIndexes) {
    const OTLookup& lookup = layout.lookups[index];
    const QString tag = lookup2FeatureTag.at(index);
    if (lookup.lookupType == 4) {
      for (const auto& s : lookup.subTables)
        if (auto* l = dynamic_cast<const OTLigatureSubst*>(s.get())) applyLigatureSubst(*l, tag, renamedVezozu);
    } else if (lookup.lookupType == 7) {
      for (const auto& s : lookup.subTables)
        if (auto* l = dynamic_cast<const OTLigatureSubst*>(resolvedSubtable(s.get()))) applyLigatureSubst(*l, tag, renamedVezozu);
    } else if (lookup.lookupType == 6) {
      int counter = 0;
      for (const auto& s : lookup.subTables) {
        auto* c = dynamic_cast<const OTContext*>(s.get());
        if (!c || c->format() != 3 || c->seqLookupRecords.empty() || c->inputCoverages.empty()) continue;
        const uint16_t called = c->seqLookupRecords.front().lookupListIndex;
        if (called >= layout.lookups.size() || layout.lookups[called].lookupType != 1) continue;
        for (const auto& inner : layout.lookups[called].subTables)
          if (auto* single = dynamic_cast<const OTSingleSubst*>(inner.get()))
            applySingleSubst(*single, tag, QString::number(counter++), renamedVezozu);
      }
    }
  }
  // Nothing is left running once the pass is done: the kept texts go with it.
  ligatureQueue_.clear();
  ligatureQueueAt_ = 0;
  nextLigatures_.reset();
  spareLigatures_.reset();
}

bool VQOtfImporter::applyUVS(const std::map<uint32_t, std::vector<std::pair<uint32_t, std::optional<std::string>>>>& uvs,
                             const QHash<QString, VQGlyph*>& byFileName, platform::Error*) {
  const QList<char32_t>& selectors = glyphnaming::variationSelectors();
  for (const auto& [selector, pairs] : uvs) {
    // A selector outside VS1 to VS256 has no number: its forms keep their names.
    const qsizetype position = selectors.indexOf(char32_t(selector));
    if (position < 0) continue;
    for (const auto& [base, name] : pairs)
      if (name) nameVariationForm(int(position) + 1, base, byFileName.value(QString::fromStdString(*name)));
  }
  return true;
}

void VQOtfImporter::nameVariationForm(int number, uint32_t base, VQGlyph* variant) {
  if (!variant) return;
  // The index by code point answers as the lookup by value text does; the private-use planes
  // are left to that lookup.
  VQGlyph* baseGlyph = base < 0xF0000 ? font_->glyphForCharacter(base) : font_->glyphForUnicode(hexCode(base));
  if (!baseGlyph || baseGlyph == variant) return;
  // "<base>.uvNNN", NNN the selector's number (1 to 256) in three digits.
  QString wanted;
  wanted.reserve(baseGlyph->name().size() + 6);
  wanted += baseGlyph->name();
  wanted += u".uv";
  wanted += QChar(u'0' + number / 100);
  wanted += QChar(u'0' + number / 10 % 10);
  wanted += QChar(u'0' + number % 10);
  if (variant->name() == wanted) return;
  const QString previous = variant->name();
  if (!variant->setName(font_->saveNameForName(wanted))) return;
  if (variant->note().isEmpty()) variant->setNote(previous);
  if (variant->name() != wanted) variant->setNote(wanted);
}

void VQOtfImporter::nameVariationForms(TTFont* tt, const std::vector<fonttools::CmapVariationForm>& forms,
                                       const std::vector<QString>& fileNames) {
  // Each form's glyph is the one the file gives the name the reader has for its glyph ID (a name
  // the file gives twice finds its last glyph). The reader's names, when they are to be the
  // vezozu' names of the file, are taken from those directly.
  const QList<char32_t>& selectors = glyphnaming::variationSelectors();
  std::optional<VQFileNameIndex> index;
  uint32_t selector = 0;
  qsizetype position = -1;
  for (size_t i = 0; i < forms.size(); ++i) {
    const auto& form = forms[i];
    if (i == 0 || form.selector != selector) {
      selector = form.selector;
      position = selectors.indexOf(char32_t(selector));
    }
    // A selector outside VS1 to VS256 has no number: its forms keep their names.
    if (position < 0) continue;
    qsizetype at;
    if (readerNamesAreFileNames_ && fileNamesDistinct_ && form.glyphID < std::min(fileNames.size(), font_->countOfVezozu())) {
      // The only glyph of its name in the file.
      at = qsizetype(form.glyphID);
    } else {
      indexFileNames(index, fileNames, font_->countOfVezozu());
      if (readerNamesAreFileNames_ && form.glyphID < fileNames.size()) {
        at = index->lastIndexOf(fileNames[form.glyphID]);
      } else if (readerNamesAreFileNames_) {
        // Past the file's glyphs: the name the reader would make up.
        at = index->lastIndexOf(QString::fromStdString(madeUpGlyphName(long(form.glyphID))));
      } else {
        at = index->lastIndexOf(QString::fromStdString(tt->glyphNameForID(int(form.glyphID))));
      }
    }
    nameVariationForm(int(position) + 1, form.base, at >= 0 ? font_->vezozu()[size_t(at)].get() : nullptr);
  }
}

void VQOtfImporter::lookUpSingleSubstEntries(const OTLayout& layout, const std::set<uint16_t>& lookupIndexes,
                                             const std::map<uint16_t, QString>& lookup2FeatureTag) {
  // The names single substitutions will give are mostly the source's name and the feature tag:
  // the database entries for those are looked up ahead on several threads, for the first pair in
  // the pass that substitutes each glyph. A pair whose glyphs are renamed otherwise in the pass,
  // or that names a glyph an earlier pair left alone, finds its entry then.
  singleSubstEntries_.clear();
  settledTargets_.clear();
  // On one thread, looking up ahead would only look up more.
  if (!namingOnThreads(font_->countOfVezozu())) return;
  struct Job {
    SingleSubstAhead* slot;
    const VQGlyph* source;
    const VQGlyph* target;
    const QString* dotTag;
    uint16_t targetID;
    uint32_t earlier;  // jobs before this one with the same source and tag
  };
  std::vector<Job> jobs;
  std::map<uint16_t, QString> dotTags;
  // By glyph ID: the target of an earlier pair, which that pair names first, mostly.
  std::vector<char> targeted(font_->countOfVezozu(), 0);
  // By source glyph ID: the tag of its latest jobs (a number, from 1; 0: none) in the top 6 bits,
  // their count below. A source substituted again under that tag finds its name taken by the
  // earlier pairs, which the font answers with the next free variant. (A source met under
  // another tag in between is counted again from there: its variants are then not foreseen.)
  static constexpr uint16_t kTallyLimit = 0x3FF;
  std::vector<uint16_t> tally(font_->countOfVezozu(), 0);
  std::map<QString, uint16_t> tagNumbers;
  auto earlierJobs = [&tally](uint16_t source, uint16_t tag) -> uint32_t {
    if (!tag) return 0;
    uint16_t& t = tally[source];
    const uint16_t count = (t >> 10) == tag ? t & kTallyLimit : 0;
    t = uint16_t(tag << 10 | std::min<uint16_t>(count + 1, kTallyLimit));
    return count;
  };
  for (uint16_t index : lookupIndexes) {
    const OTLookup& lookup = layout.lookups[index];
    if (lookup.lookupType != 1 && lookup.lookupType != 7) continue;
    const QString& dotTag = dotTags[index] = QLatin1Char('.') + lookup2FeatureTag.at(index);
    const uint16_t tag = tagNumbers.emplace(dotTag, uint16_t(tagNumbers.size() + 1)).first->second;
    const uint16_t tagNumber = tag < 64 ? tag : 0;
    for (const auto& s : lookup.subTables) {
      const auto* single = dynamic_cast<const OTSingleSubst*>(lookup.lookupType == 7 ? resolvedSubtable(s.get()) : s.get());
      if (!single || singleSubstEntries_.count(single)) continue;
      const size_t pairs = std::min(single->coverage.glyphs.size(), single->substituteGlyphIDs.size());
      auto& slots = singleSubstEntries_[single];
      slots.resize(pairs);
      for (size_t i = 0; i < pairs; ++i) {
        const uint16_t targetID = single->substituteGlyphIDs[i];
        const VQGlyph* source = font_->glyphAtIndex(single->coverage.glyphs[i]);
        const VQGlyph* target = font_->glyphAtIndex(targetID);
        if (!source || !target || source == target || targeted[targetID]) continue;
        targeted[targetID] = 1;
        jobs.push_back({&slots[i], source, target, &dotTag, targetID, earlierJobs(single->coverage.glyphs[i], tagNumber)});
      }
    }
  }
  auto catalogue = VADuvivoVeze::sharedManager();
  // Every target has one job: each job notes its own target's state.
  settledTargets_.assign(font_->countOfVezozu(), 0);
  // The glyphs are read on the threads: they lie far apart in memory.
  inSlices(jobs.size(), [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      const Job& job = jobs[j];
      // A glyph with a settled name and category is never renamed here; a source that is a
      // placeholder now is one when its pair comes, unless the pass renames it first.
      if (!_isTempGlyph(job.target)) {
        settledTargets_[job.targetID] = 1;
        continue;
      }
      if (_isTempGlyph(job.source)) continue;
      QString& name = job.slot->name;
      const QString& sourceName = job.source->name();
      // Asked for again, the name is taken: the font proposes its first free variant
      // (VQFont::saveNameForName), "<name>.001" for the second pair and so on. (A count that
      // reached the tally's limit is not the count.)
      const bool variant = job.earlier > 0 && job.earlier < kTallyLimit;
      name.reserve(sourceName.size() + job.dotTag->size() + (variant ? 5 : 0));
      name += sourceName;
      name += *job.dotTag;
      job.slot->nameHash = VQGlyphIndexes::hashOf(name);
      if (variant) {
        name += u'.';
        VQFont::writeVariantNumber(name, name.size(), int(job.earlier));
      }
      job.slot->entry = glyphnaming::glyphInfoForGlyph(*catalogue, name, job.target->unicodes());
      job.slot->previousHash = VQGlyphIndexes::hashOf(job.target->name());
    }
  });
}

bool VQOtfImporter::applyFeaturesToGlyphNames(TTFont* tt, const std::vector<QString>& fileNames, platform::Error* error) {
  // Substitutions name by glyph ID: the font's vezozu must be the file's, in its order. (The
  // caller points components at the names given here.)
  const bool sameOrder = tt->numGlyphs() == int(font_->countOfVezozu());
  VQRenamedNames renamedVezozu;
  // Large fonts rename most of their vezozu here: grown once, not step by step.
  renamedVezozu.reserve(qsizetype(font_->countOfVezozu()));
  if (sameOrder && tt->has_key("GSUB")) {
    auto* gsub = dynamic_cast<table_G_S_U_B_*>(tt->tableForKey("GSUB"));
    const OTLayout* layout = gsub ? gsub->table() : nullptr;
    if (layout) {
      // 1.-2. Features of every script but Telugu and Devanagari, without "aalt".
      std::set<uint16_t> features;
      for (const auto& script : layout->scriptRecords) {
        if (script.scriptTag == "telu" || script.scriptTag == "deva") continue;
        if (script.hasDefaultLangSys) features.insert(script.defaultLangSys.featureIndexes.begin(), script.defaultLangSys.featureIndexes.end());
        for (const auto& lang : script.langSysRecords) features.insert(lang.featureIndexes.begin(), lang.featureIndexes.end());
      }
      std::set<uint16_t> lookups;
      std::map<uint16_t, QString> tags;
      for (uint16_t f : features) {
        const OTFeatureRecord& record = layout->featureRecords[f];
        if (record.featureTag == "aalt") continue;
        for (uint16_t l : record.lookupListIndexes) {
          lookups.insert(l);
          tags[l] = QString::fromLatin1(record.featureTag.c_str());
        }
      }
      lookUpSingleSubstEntries(*layout, lookups, tags);
      droppedLater_.start();
      // 3. Pass 1: single substitutions, then ligatures.
      for (uint16_t index : lookups) {
        const OTLookup& lookup = layout->lookups[index];
        for (const auto& s : lookup.subTables) {
          const OTSubtable* sub = lookup.lookupType == 7 ? resolvedSubtable(s.get()) : s.get();
          if (lookup.lookupType == 1 || lookup.lookupType == 7) {
            if (auto* single = dynamic_cast<const OTSingleSubst*>(sub)) applySingleSubst(*single, tags[index], QString(), renamedVezozu);
          } else if (lookup.lookupType == 4) {
            if (auto* lig = dynamic_cast<const OTLigatureSubst*>(sub)) applyLigatureSubst(*lig, tags[index], renamedVezozu);
          }
        }
      }
      // 4. Pass 2.
      applyLookups(*layout, lookups, tags, renamedVezozu);
      // What the passes looked up and gave is dropped while the variation sequences are named.
      droppedLater_.hold(std::move(singleSubstEntries_));
      singleSubstEntries_.clear();
      droppedLater_.hold(renamedVezozu.takeEntries());
      droppedLater_.start();
    }
  }
  // 5. Variation sequences.
  bool result = true;
  if (tt->has_key("cmap")) {
    if (auto* cmap = dynamic_cast<table__c_m_a_p*>(tt->tableForKey("cmap"))) {
      for (const auto& sub : cmap->tables())
        if (auto* uvs = dynamic_cast<const cmap_format_14*>(sub.get())) {
          if (std::vector<cmap_format_14::Form> forms; uvs->forms(forms)) {
            nameVariationForms(tt, forms, fileNames);
            break;
          }
          // The dictionary names the glyphs as the reader does: with the file's names.
          if (readerNamesAreFileNames_) {
            std::vector<std::string> names;
            names.reserve(fileNames.size());
            for (const QString& name : fileNames) names.push_back(name.toStdString());
            tt->setGlyphOrder(std::move(names));
            readerNamesAreFileNames_ = false;
          }
          // Only the glyphs the sequences name are looked up by their names in the file (a name
          // the file gives twice finds its last glyph).
          const auto dict = uvs->uvsDict();
          QHash<QString, VQGlyph*> byFileName;
          std::optional<VQFileNameIndex> index;
          for (const auto& [selector, pairs] : dict)
            for (const auto& [base, name] : pairs) {
              if (!name) continue;
              indexFileNames(index, fileNames, font_->countOfVezozu());
              const QString fileName = QString::fromStdString(*name);
              if (byFileName.contains(fileName)) continue;
              if (const qsizetype at = index->lastIndexOf(fileName); at >= 0) byFileName.insert(fileName, font_->vezozu()[size_t(at)].get());
            }
          result = applyUVS(dict, byFileName, error);
          break;
        }
    }
  }
  // The font's name and value lookups have followed every renaming; the post-read step resets
  // its caches afterwards.
  componentNiceNames_.clear();
  componentNiceNamesByID_ = {};
  componentNiceSlots_ = {};
  singleSubstEntries_.clear();
  settledTargets_ = {};
  return result;
}

// ---------------------------------------------------------------------------------------------
// Features as feature code

namespace {
// Memory new to the process costs a fault per page on first touch, which on a virtual machine
// takes longer than filling it: a large buffer about to be filled is populated in one call.
void populateForWriting(void* data, size_t bytes) {
#ifdef __linux__
  constexpr size_t kPage = 4096;
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE (Linux 5.14); older kernels refuse it
  if (bytes < (size_t(1) << 20)) return;
  const uintptr_t begin = (uintptr_t(data) + kPage - 1) & ~uintptr_t(kPage - 1);
  const uintptr_t end = (uintptr_t(data) + bytes) & ~uintptr_t(kPage - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
#else
  (void)data, (void)bytes;
#endif
}

// Writes each byte as one UTF-16 unit; whether all were ASCII. Sixteen bytes at a time where the
// processor has the vector instructions every x86-64 has: the code of a large font runs to megabytes.
bool widenedAscii(const unsigned char* __restrict in, char16_t* __restrict out, size_t count) {
  size_t i = 0;
  unsigned high = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  __m128i any = zero;
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    any = _mm_or_si128(any, bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
  high = unsigned(_mm_movemask_epi8(any));
#endif
  for (; i < count; ++i) {
    high |= in[i] & 0x80u;
    out[i] = char16_t(in[i]);
  }
  return !high;
}

// Appends the code of a lookup to `text` as UTF-16. Plain ASCII (nearly always) needs no
// decoding: each byte is widened where it lands, a large code in slices on several threads
// (which also share the first touch of the new memory, see namingOnThreads). Anything else is
// decoded as UTF-8.
void appendCode(QString& text, const std::string& code) {
  constexpr size_t kSlice = size_t(1) << 18;
  const size_t size = code.size();
  const bool slices = size >= 2 * kSlice && namingOnThreads(size);
  const qsizetype at = text.size();
  // Memory new to the process is populated in one call when the calling thread fills it alone.
  if (text.capacity() < at + qsizetype(size)) text.reserve(at + qsizetype(size));
  if (!slices) populateForWriting(text.data() + at, size_t(text.capacity() - at) * sizeof(QChar));
  text.resize(at + qsizetype(size));
  char16_t* out = reinterpret_cast<char16_t*>(text.data()) + at;
  const auto* in = reinterpret_cast<const unsigned char*>(code.data());
  std::atomic<bool> ascii{true};
  auto widen = [&](size_t begin, size_t end) {
    if (!widenedAscii(in + begin, out + begin, end - begin)) ascii.store(false, std::memory_order_relaxed);
  };
  if (slices) {
    VQInSlices(size, kSlice, QThread::idealThreadCount(), widen);
  } else {
    widen(0, size);
  }
  if (!ascii.load()) {
    text.truncate(at);
    text += QString::fromStdString(code);
  }
}
}  // namespace

void VQOtfImporter::LayoutAheadDeleter::operator()(OTLayoutDecodedAhead* work) const { delete work; }

void VQOtfImporter::decodeLayoutsAhead(TTFont* tt) {
  // Small tables decode faster than a thread starts.
  constexpr uint32_t kAheadMinimum = 8 * 1024;
  layoutsAhead_.clear();
  if (!tt) return;
  const std::vector<uint8_t>& file = tt->fileData();
  for (const TableRecord& record : tt->tableDirectory()) {
    if (record.tag != "GSUB" && record.tag != "GPOS") continue;
    if (record.length < kAheadMinimum || record.offset > file.size() || record.length > file.size() - record.offset) continue;
    layoutsAhead_.emplace_back(new OTLayoutDecodedAhead(std::span<const uint8_t>(file.data() + record.offset, record.length),
                                                        record.tag == "GPOS", tt->numGlyphs()));
  }
}

namespace {
// The tags of a layout table's features: the first record of each tag counts, and tags come in the
// order of first appearance, with those that share a first lookup placed together.
std::vector<std::string> featureOrder(const OTLayout& layout) {
  std::vector<std::pair<std::string, int>> first;
  for (const auto& record : layout.featureRecords) {
    if (std::any_of(first.begin(), first.end(), [&](auto& p) { return p.first == record.featureTag; })) continue;
    first.emplace_back(record.featureTag, record.lookupListIndexes.empty() ? -1 : int(record.lookupListIndexes.front()));
  }
  std::vector<std::string> order;
  for (const auto& [tag, value] : first)
    for (const auto& [other, otherValue] : first)
      if (otherValue == value && std::find(order.begin(), order.end(), other) == order.end()) order.push_back(other);
  return order;
}
}  // namespace

bool VQOtfImporter::readFeatures(platform::Error* error) {
  // Whatever was decoded ahead is either taken here or no longer wanted.
  struct LetGo {
    VQOtfImporter* importer;
    ~LetGo() { importer->layoutsAhead_.clear(); }
  } letGo{this};
  if (!TTFont_) return true;
  TTFont* tt = TTFont_.get();
  std::map<std::string, std::string> lookups;  // code -> name
  std::set<uint16_t> markAttachClasses;        // GDEF classes the lookups refer to by name
  std::set<std::string> refusedNames;          // glyph names the compiler refuses, left out of the code
  auto addPrefixes = [&](std::set<std::string>& added) {
    std::map<std::string_view, const std::string*> byName;  // the codes stay in `lookups`
    for (const auto& [code, name] : lookups)
      if (!added.count(name)) byName.emplace(name, &code);
    for (const auto& [name, code] : byName) {
      auto prefix = std::make_unique<VQFeaturePrefix>();
      const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
      prefix->setName(n);
      // "lookup NAME {\nCODE} NAME;\n", built in one buffer (the code of a lookup can be large).
      QString text;
      text.reserve(qsizetype(code->size() + 2 * name.size() + 16));
      text += QLatin1String("lookup ");
      text += n;
      text += QLatin1String(" {\n");
      appendCode(text, *code);
      text += QLatin1String("} ");
      text += n;
      text += QLatin1String(";\n");
      prefix->setCode(text);
      font_->addFeaturePrefix(std::move(prefix));
      added.emplace(name);
    }
  };
  std::set<std::string> added;
  if (tt->has_key("GSUB")) {
    platform::Error e;
    auto* gsub = dynamic_cast<table_G_S_U_B_*>(tt->tableForKey("GSUB", &e));
    const OTLayout* layout = gsub ? gsub->table(&e) : nullptr;
    if (!layout) {
      if (error && error->isNull()) *error = layoutWarning("GSUB", e);
    } else {
      std::vector<std::string> order = featureOrder(*layout);
      std::erase(order, std::string("aalt"));
      // All at once: the lookups of every feature are written ahead together.
      std::vector<bool> loops;
      OTFeatureCodeOptions options;
      options.refusedNamesLeftOut = &refusedNames;
      const std::vector<std::string> codes =
          featureCodeForFeatures(featureCodeContext(tt, layout), order, lookups, &markAttachClasses, &loops, &options);
      // Lookups that call each other in a loop cannot be written: the features they reach lose
      // those rules (or everything), which the user is told, naming them; the rest come in.
      QStringList looping;
      for (size_t i = 0; i < order.size(); ++i)
        if (loops[i]) looping << QStringLiteral("\u2018%1\u2019").arg(QString::fromStdString(order[i]));
      if (!looping.isEmpty() && error && error->isNull())
        *error = platform::Error::withDescription(
            QString::fromLatin1(platform::kMorvaneWarningDomain), 3,
            (looping.size() == 1
                 ? QStringLiteral("The 'GSUB' table is damaged: the lookups of the feature %1 call each other in a loop.")
                 : QStringLiteral("The 'GSUB' table is damaged: the lookups of the features %1 call each other in a loop."))
                .arg(looping.join(QStringLiteral(", "))),
            QStringLiteral("The rules that make these calls are left out; the other features are imported."));
      for (size_t i = 0; i < order.size(); ++i) {
        if (codes[i].empty()) continue;
        auto feature = std::make_unique<VQFeature>();
        feature->setName(QString::fromStdString(order[i]));
        feature->setCode(QString::fromStdString(codes[i]));
        font_->addFeature(std::move(feature));
      }
      addPrefixes(added);
    }
  }
  if (tt->has_key("GPOS")) {
    platform::Error e;
    auto* gpos = dynamic_cast<table_G_P_O_S_*>(tt->tableForKey("GPOS", &e));
    if (!gpos) {
      if (error && error->isNull()) *error = layoutWarning("GPOS", e);
    } else {
      // Every positioning feature comes in as code, but for the kerning, which comes in as kerning
      // (the pair lookups of kern and vkrn: their code leaves them out, and so does that of 'dist',
      // or they would apply twice; contextual kerning comes in as code) and the optical size (below).
      const OTLayout& layout = gpos->table();
      std::vector<std::string> order = featureOrder(layout);
      std::erase_if(order, [](const std::string& tag) { return tag == "vkrn" || tag == "size"; });
      OTFeatureCodeOptions options;
      options.refusedNamesLeftOut = &refusedNames;
      for (const auto& record : layout.featureRecords)
        if (record.featureTag == "kern" || record.featureTag == "vkrn")
          for (uint16_t l : record.lookupListIndexes)
            if (l < layout.lookups.size() && effectiveLookupType(layout.lookups[l], true) == 2) options.lookupsLeftOut["dist"].insert(l);
      options.lookupsLeftOut["kern"] = options.lookupsLeftOut["dist"];
      std::vector<bool> loops;
      const std::vector<std::string> codes =
          featureCodeForFeatures(featureCodeContext(tt, &layout), order, lookups, &markAttachClasses, &loops, &options);
      QStringList looping;
      for (size_t i = 0; i < order.size(); ++i)
        if (loops[i]) looping << QStringLiteral("\u2018%1\u2019").arg(QString::fromStdString(order[i]));
      if (!looping.isEmpty() && error && error->isNull())
        *error = platform::Error::withDescription(
            QString::fromLatin1(platform::kMorvaneWarningDomain), 3,
            QStringLiteral("The 'GPOS' table is damaged: the lookups of the features %1 call each other in a loop.")
                .arg(looping.join(QStringLiteral(", "))),
            QStringLiteral("The rules that make these calls are left out; the other features are imported."));
      bool any = false;
      for (size_t i = 0; i < order.size(); ++i) {
        if (codes[i].empty()) continue;
        auto feature = std::make_unique<VQFeature>();
        feature->setName(QString::fromStdString(order[i]));
        feature->setCode(QString::fromStdString(codes[i]));
        font_->addFeature(std::move(feature));
        any = true;
      }
      // The lookups the features name need their definitions too.
      if (any) addPrefixes(added);
      // The optical size range has no lookups, only parameters: kept as the font's "size"
      // feature, which the export then writes in place of its own.
      std::map<std::string, std::string> none;
      if (const std::string size = gpos->fdkFeatureCodeForFeature("size", none); !size.empty() && none.empty()) {
        auto feature = std::make_unique<VQFeature>();
        feature->setName(QStringLiteral("size"));
        feature->setCode(QString::fromStdString(size));
        font_->addFeature(std::move(feature));
      }
    }
  }
  // The mark-attachment classes the lookups name, as glyph classes: the export writes those before
  // any lookup.
  for (uint16_t cls : markAttachClasses) {
    auto glyphClass = std::make_unique<VQClass>();
    glyphClass->setName(QString::fromStdString(markAttachClassName(cls)));
    glyphClass->setCode(QString::fromStdString(markAttachClassCode(tt, cls, &refusedNames)));
    font_->addClass(std::move(glyphClass));
  }
  // Names the compiler refuses stay as they are (glyphs such as ".null" are known by them): the
  // rules that name them are left out, and the user is told which.
  if (!refusedNames.empty() && error && error->isNull()) {
    QStringList names;
    for (const std::string& n : refusedNames) {
      if (names.size() == 20) {
        names << QStringLiteral("\u2026");
        break;
      }
      names << QStringLiteral("\u201c%1\u201d").arg(QString::fromStdString(n));
    }
    *error = platform::Error::withDescription(
        QString::fromLatin1(platform::kMorvaneWarningDomain), 3,
        (refusedNames.size() == 1 ? QStringLiteral("The feature compiler does not accept the glyph name %1.")
                                  : QStringLiteral("The feature compiler does not accept the glyph names %1."))
            .arg(names.join(QStringLiteral(", "))),
        QStringLiteral("The imported features leave out the rules and class entries that name these glyphs. Rename the "
                       "glyphs and add those rules again to keep them."));
  }
  return true;
}
