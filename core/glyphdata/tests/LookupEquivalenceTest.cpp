// Every lookup of the glyph database against a plain reading of the data file: a binary search
// over its entries and ranges, names made with a format string, texts decoded on each call, and a
// user's file parsed over that reading. Answers must agree field by field, null texts included,
// for every code point, for tables of names and values, and with a user's file; texts handed out
// stay valid after the database that handed them out is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "core/glyphdata/GlyphDataFile.h"
#include "core/glyphdata/UserGlyphData.h"
#include "core/glyphdata/VADuvivoVeze.h"
#include "core/glyphdata/VQGlyphNaming.h"

namespace {

using Detail = VADuvivoVeze::Detail;
constexpr Detail kDetails[] = {Detail::Full, Detail::Brief, Detail::NoUnicodes, Detail::Classes};

QByteArray builtInBytes() {
  QFile file(VADuvivoVeze::builtInDataPath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The data file read the plain way, with the database's rules for names, values and user files.
class PlainDatabase {
 public:
  explicit PlainDatabase(QByteArray bytes) : d_(std::move(bytes)) {
    if (d_.size() < 72) return;
    for (int i = 0; i < 6; ++i) tables_[i] = {u32(16 + 8 * i), u32(20 + 8 * i)};
    for (quint32 i = 0; i < tables_[kNames].count; ++i) {
      const quint32 n = tables_[kNames].offset + 8 * i;
      names_.insert(string(u32(n)), u32(tables_[kEntries].offset + 20 * u32(n + 4)));
    }
    ok_ = true;
  }
  bool ok() const { return ok_; }
  quint32 entryCount() const { return tables_[kEntries].count; }
  const QHash<QString, char32_t>& indexNames() const { return names_; }

  bool readUserFile(const QString& path, platform::Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return glyphdata::parseUserGlyphData(
        file.readAll(), path, [this](char32_t cp, VQGlyphInfo* out) { return builtIn(cp, Detail::Full, out); },
        [this](const QString& name, VQGlyphInfo* out) {
          char32_t cp = 0;
          return (names_.contains(name) && builtIn(names_.value(name), Detail::Full, out)) ||
                 (generatedCodePoint(name, &cp) && builtIn(cp, Detail::Full, out));
        },
        &user_, error);
  }

  std::optional<VQGlyphInfo> forCodePoint(char32_t cp, Detail detail) const {
    if (auto it = user_.byCodePoint.constFind(cp); it != user_.byCodePoint.cend()) return user_.entries[size_t(*it)];
    VQGlyphInfo out;
    if (!builtIn(cp, detail, &out)) return std::nullopt;
    return out;
  }
  std::optional<VQGlyphInfo> forUnicode(const QString& text, Detail detail) const {
    QString digits = text;
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
    for (QChar c : digits)
      if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F) return std::nullopt;
    const quint64 cp = digits.toULongLong(nullptr, 16);
    if (cp > 0x10FFFF) return std::nullopt;
    return forCodePoint(char32_t(cp), detail);
  }
  std::optional<VQGlyphInfo> forName(const QString& name, Detail detail) const {
    if (name.isEmpty()) return std::nullopt;
    if (auto it = user_.byName.constFind(name); it != user_.byName.cend()) return user_.entries[size_t(*it)];
    char32_t cp = 0;
    if (names_.contains(name)) return forCodePoint(names_.value(name), detail);
    if (generatedCodePoint(name, &cp)) return forCodePoint(cp, detail);
    return std::nullopt;
  }
  // The code point a glyph name stands for: the index's, else a made name's.
  std::optional<char32_t> codePointForGlyphName(const QString& name) const {
    char32_t cp = 0;
    if (names_.contains(name)) return names_.value(name);
    if (generatedCodePoint(name, &cp)) return cp;
    return std::nullopt;
  }
  std::optional<VQGlyphInfo> forUnicodes(const QStringList& values, Detail detail) const {
    for (const QString& v : values)
      if (auto e = forUnicode(v, detail)) return e;
    return std::nullopt;
  }
  QString niceName(const QString& name) const {
    if (auto e = forName(name, Detail::Brief); e && !e->name().isEmpty()) return e->name();
    const qsizetype dot = name.indexOf(u'.', 1);
    if (dot > 0)
      if (auto e = forName(name.left(dot), Detail::Brief); e && !e->name().isEmpty()) return e->name() + name.mid(dot);
    return name;
  }
  std::optional<VQGlyphInfo> forGlyph(const QString& name, const QStringList& unicodes) const {
    auto e = forName(name, Detail::Brief);
    if (!e && !unicodes.isEmpty()) e = forUnicodes(unicodes, Detail::Brief);
    if (e) return e;
    const qsizetype dot = name.indexOf(u'.', 1);
    if (dot <= 0) return std::nullopt;
    e = forName(name.left(dot), Detail::Classes);
    if (!e) return std::nullopt;
    e->setName(QString());
    e->setUnicodes(unicodes);
    e->setProductionName(QString());
    return e;
  }

  // "uni" and four upper-case digits, or "u" and four to six; no surrogates.
  static bool generatedCodePoint(const QString& name, char32_t* cp) {
    static const QRegularExpression form(QStringLiteral("^(?:uni([0-9A-F]{4})|u([0-9A-F]{4,6}))$"));
    const auto m = form.match(name);
    if (!m.hasMatch()) return false;
    const quint32 v = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toUInt(nullptr, 16);
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    return true;
  }
  static QString made(char32_t cp) {
    return cp <= 0xFFFF ? QString::asprintf("uni%04X", unsigned(cp)) : QString::asprintf("u%X", unsigned(cp));
  }
  static QString hex(char32_t cp) { return QString::asprintf("%04X", unsigned(cp)); }

 private:
  enum { kPool, kShorts, kEntries, kRanges, kNames, kAlts };
  struct Table {
    quint32 offset = 0, count = 0;
  };
  quint32 u32(quint32 at) const { return qFromLittleEndian<quint32>(d_.constData() + at); }
  quint8 u8(quint32 at) const { return quint8(d_[qsizetype(at)]); }
  QString string(quint32 ref) const {
    return ref == 0 ? QString() : QString::fromUtf8(d_.constData() + tables_[kPool].offset + (ref >> 8), ref & 0xFF);
  }
  QString shortText(quint8 i) const { return string(u32(tables_[kShorts].offset + 4u * i)); }

  bool builtIn(char32_t cp, Detail detail, VQGlyphInfo* out) const {
    const bool texts = detail == Detail::Full, values = texts || detail == Detail::Brief, named = detail != Detail::Classes;
    qint64 lo = 0, hi = qint64(tables_[kEntries].count) - 1;
    while (lo <= hi) {
      const qint64 mid = (lo + hi) / 2;
      const quint32 e = tables_[kEntries].offset + 20 * quint32(mid);
      if (u32(e) < cp) {
        lo = mid + 1;
      } else if (u32(e) > cp) {
        hi = mid - 1;
      } else {
        *out = VQGlyphInfo();
        if (named) {
          out->setName(u32(e + 4) ? string(u32(e + 4)) : made(cp));
          out->setProductionName(out->name());
        }
        if (values) out->setUnicodes({hex(cp)});
        out->setCategory(shortText(u8(e + 12)));
        out->setSubCategory(shortText(u8(e + 13)));
        out->setScript(shortText(u8(e + 14)));
        if (texts) {
          out->setDescription(string(u32(e + 8)));
          QStringList alts;
          for (quint32 i = 0; i < u8(e + 15); ++i) alts << string(u32(tables_[kAlts].offset + 4 * (u32(e + 16) + i)));
          out->setAltNames(alts);
        }
        return true;
      }
    }
    for (quint32 i = 0; i < tables_[kRanges].count; ++i) {
      const quint32 r = tables_[kRanges].offset + 16 * i;
      if (cp < u32(r) || cp > u32(r + 4)) continue;
      *out = VQGlyphInfo();
      if (named) {
        out->setName(made(cp));
        out->setProductionName(made(cp));
      }
      if (values) out->setUnicodes({hex(cp)});
      out->setCategory(shortText(u8(r + 8)));
      out->setSubCategory(shortText(u8(r + 9)));
      out->setScript(shortText(u8(r + 10)));
      if (texts && u8(r + 11) == 1) out->setDescription(string(u32(r + 12)) + hex(cp));
      if (texts && u8(r + 11) == 2) out->setDescription(glyphdata::hangulSyllableName(cp));
      return true;
    }
    return false;
  }

  QByteArray d_;
  Table tables_[6];
  QHash<QString, char32_t> names_;
  glyphdata::UserGlyphData user_;
  bool ok_ = false;
};

// Equal field by field, and null where the other is null.
::testing::AssertionResult sameEntry(const VQGlyphInfo* ours, const std::optional<VQGlyphInfo>& plain) {
  if (!ours || !plain) {
    if (bool(ours) == bool(plain)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (ours ? "an entry where the plain reading has none"
                                                  : "no entry where the plain reading has one");
  }
  const std::pair<const QString*, const QString*> texts[] = {
      {&ours->name(), &plain->name()},           {&ours->category(), &plain->category()},
      {&ours->subCategory(), &plain->subCategory()}, {&ours->script(), &plain->script()},
      {&ours->productionName(), &plain->productionName()}, {&ours->description(), &plain->description()}};
  if (!(*ours == *plain)) return ::testing::AssertionFailure() << "entries differ";
  for (const auto& [a, b] : texts)
    if (a->isNull() != b->isNull()) return ::testing::AssertionFailure() << "“" << a->toStdString() << "” null differs";
  return ::testing::AssertionSuccess();
}

// A copy that shares no text with the entry it copies.
VQGlyphInfo deepCopy(const VQGlyphInfo& e) {
  auto own = [](const QString& t) { return t.isNull() ? QString() : QString(t.constData(), t.size()); };
  auto ownList = [&](const QStringList& l) {
    QStringList out;
    for (const QString& t : l) out << own(t);
    return out;
  };
  VQGlyphInfo out;
  out.setName(own(e.name()));
  out.setUnicodes(ownList(e.unicodes()));
  out.setCategory(own(e.category()));
  out.setSubCategory(own(e.subCategory()));
  out.setScript(own(e.script()));
  out.setProductionName(own(e.productionName()));
  out.setAltNames(ownList(e.altNames()));
  out.setDescription(own(e.description()));
  return out;
}

// Names: the index's own (nice and alternative), generated ones in every form, suffixes,
// ligatures, unknown names, near misses and names longer than any known one.
QStringList tableOfNames(const PlainDatabase& plain) {
  QStringList names = plain.indexNames().keys();
  names.sort();
  const QStringList base = names;
  for (const QString& n : base.mid(0, 400)) names << n + QStringLiteral(".sc") << n + QStringLiteral(".ss01.alt") << n + u'_' + n;
  for (char32_t cp : {0x0u, 0x20u, 0x41u, 0xC1u, 0x301u, 0x410u, 0x5D0u, 0x627u, 0x915u, 0x3042u, 0x4E00u, 0x9FFFu, 0xAC00u,
                      0xD7A3u, 0xD800u, 0xDFFFu, 0xE000u, 0xF8FFu, 0xFB01u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x20000u,
                      0x2A6DFu, 0xE0100u, 0xF0000u, 0x10FFFDu, 0x10FFFFu}) {
    const QString h = PlainDatabase::hex(cp);
    names << QStringLiteral("uni") + h << QStringLiteral("u") + h << QStringLiteral("u0") + h << QStringLiteral("uni") + h.toLower()
          << QStringLiteral("uni") + h + QStringLiteral(".vert") << QStringLiteral("u") + h + QStringLiteral(".alt")
          << QStringLiteral("uni") + h + h << QStringLiteral("U") + h;
  }
  names << "" << "." << ".notdef" << ".null" << "cid00001" << "cid65534" << "glyph123" << "f_f_i" << "f_i.liga"
        << "uni0066_uni0069" << "A.sc.ss01" << "unknown.A" << "a." << ".a" << "uni" << "u" << "u110000" << "u1234567"
        << "é" << "é.alt" << "Ä" << "A\u0301" << QString(300, u'a') << QString(300, u'a') + ".sc" << "lam-ar"
        << "alef-ar.fina" << "zero.tf" << "space" << "nbspace" << "nbspace.alt" << "afii10017.sc";
  return names;
}

QStringList tableOfValues() {
  return {"41", "0041", "00041", "000000000041", "c1", "00C1", "4e00", "4E00", "1f600", "01F600", "10FFFF", "10fffd", "110000",
          "0110000", "D800", "FFFF", "0", "", "x41", "0x41", "U+0041", "41 ", " 41", "-41", "4１", "fffd", "FB01", "E000",
          "20000", "2A6DF", "000000000000000000041"};
}

void compareEverything(const VADuvivoVeze& ours, const PlainDatabase& plain, const std::vector<char32_t>& codePoints,
                       const QStringList& names) {
  int failures = 0;
  auto check = [&](::testing::AssertionResult r, auto&& what) {
    if (r) return;
    if (++failures <= 20) ADD_FAILURE() << what() << ": " << r.message();
  };
  // Into an entry the caller holds (one with a name only, which every lookup that finds something
  // sets): the same answer, and a value the database does not know leaves the entry as it was.
  VQGlyphInfo held;
  held.setName(QStringLiteral("held"));
  for (char32_t cp : codePoints)
    for (Detail detail : kDetails) {
      const std::optional<VQGlyphInfo> expected = plain.forCodePoint(cp, detail);
      auto where = [&] { return QString::asprintf("code point %X, detail %d", unsigned(cp), int(detail)).toStdString(); };
      check(sameEntry(ours.glyphInfoForCodePoint(cp, detail).get(), expected), where);
      VQGlyphInfo into = held;
      const bool found = ours.glyphInfoForCodePoint(cp, detail, &into);
      check(sameEntry(found ? &into : nullptr, expected), [&] { return where() + " (into an entry)"; });
      if (!found) check(into == held ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the entry changed",
                        [&] { return where() + " (into an entry)"; });
    }
  for (const QString& v : tableOfValues())
    for (Detail detail : kDetails)
      check(sameEntry(ours.glyphInfoForUnicode(v, detail).get(), plain.forUnicode(v, detail)),
            [&] { return "value “" + v.toStdString() + "”"; });
  for (const QString& name : names) {
    for (Detail detail : kDetails)
      check(sameEntry(ours.glyphInfoForName(name, detail).get(), plain.forName(name, detail)),
            [&] { return "name “" + name.toStdString() + "” detail " + std::to_string(int(detail)); });
    EXPECT_EQ(glyphnaming::niceGlyphNameForName(ours, name), plain.niceName(name)) << name.toStdString();
    // Told unknown exactly when completing a glyph of that name without values finds nothing.
    bool unknown = true;
    EXPECT_EQ(glyphnaming::niceGlyphNameForName(ours, name, &unknown), plain.niceName(name)) << name.toStdString();
    EXPECT_EQ(unknown, !plain.forGlyph(name, {}).has_value()) << name.toStdString();
    for (const QStringList& values : {QStringList{}, QStringList{"0041"}, QStringList{"4E00", "0041"},
                                      QStringList{"0378", "E000"}, QStringList{"zz", "1F600"}}) {
      check(sameEntry(glyphnaming::glyphInfoForGlyph(ours, name, values).get(), plain.forGlyph(name, values)),
            [&] { return "glyph “" + name.toStdString() + "” with " + values.join(u',').toStdString(); });
    }
  }
  for (const QStringList& values : {QStringList{}, QStringList{"0378"}, QStringList{"0378", "0041"}, QStringList{"g", "4e00"}})
    for (Detail detail : kDetails)
      check(sameEntry(glyphnaming::glyphInfoForUnicodes(ours, values, detail).get(), plain.forUnicodes(values, detail)),
            [&] { return "values " + values.join(u',').toStdString(); });
  EXPECT_EQ(failures, 0);
}

class LookupEquivalence : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_.emplace(builtInBytes());
    ASSERT_TRUE(plain_->ok()) << "the built-in data did not load";
    ASSERT_GT(plain_->entryCount(), 30000u);
  }
  std::optional<PlainDatabase> plain_;
};

TEST_F(LookupEquivalence, OnSeveralThreadsAtOnceEveryThreadAnswersAsTheData) {
  // Threads sharing the database's texts (classes handed out as views, names made per entry).
  const auto db = VADuvivoVeze::sharedManager();
  std::vector<std::vector<std::shared_ptr<VQGlyphInfo>>> results(6);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&db, &result] {
      for (char32_t cp = 0xF0000; cp < 0xF3000; ++cp) result.push_back(db->glyphInfoForCodePoint(cp, Detail::Brief));
    });
  for (auto& t : threads) t.join();
  for (const auto& result : results)
    for (size_t i = 0; i < result.size(); ++i) {
      const char32_t cp = char32_t(0xF0000 + i);
      ASSERT_TRUE(sameEntry(result[i].get(), plain_->forCodePoint(cp, Detail::Brief))) << std::hex << unsigned(cp);
    }
}

TEST_F(LookupEquivalence, EveryCodePointAndNameOfTheBuiltInData) {
  std::vector<char32_t> all(0x110000);
  for (char32_t cp = 0; cp < all.size(); ++cp) all[cp] = cp;
  compareEverything(*VADuvivoVeze::sharedManager(), *plain_, all, tableOfNames(*plain_));
}

TEST_F(LookupEquivalence, WithAUserFile) {
  // Renamed, redefined, added and classified entries; names that stand for redefined values.
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("GlyphData.xml"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyphData>\n"
             "  <glyph name=\"A-cy\" unicode=\"0410\"/>\n"
             "  <glyph name=\"ideo\" unicode=\"4E00\" category=\"Symbol\" script=\"\"/>\n"
             "  <glyph name=\"logo\" unicode=\"E000,E001\" category=\"Symbol\" production=\"uniE000\" description=\"LOGO\"/>\n"
             "  <glyph name=\"a.sc\" category=\"Letter\" subCategory=\"Smallcaps\" script=\"latin\" altNames=\"asmall,a.smcp\"/>\n"
             "  <glyph name=\"uni0042\" category=\"Mark\"/>\n"
             "  <glyph unicode=\"1F600\" name=\"grin\"/>\n"
             "</glyphData>\n");
  file.close();
  platform::Error error;
  auto ours = VADuvivoVeze::initWithLocalFile(path, &error);
  ASSERT_TRUE(ours) << error.toString().toStdString();
  ASSERT_TRUE(plain_->readUserFile(path, &error)) << error.toString().toStdString();
  QStringList names = tableOfNames(*plain_);
  names << "A-cy" << "ideo" << "ideo.vert" << "logo" << "logo.alt" << "a.sc" << "asmall" << "a.smcp" << "a.smcp.ss01"
        << "grin" << "uniE001" << "uni4E00.vert";
  std::vector<char32_t> codePoints;
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x30000 ? 1 : 61) codePoints.push_back(cp);
  compareEverything(*ours, *plain_, codePoints, names);
}

TEST_F(LookupEquivalence, TextsHandedOutOutliveTheirDatabase) {
  // Entries of a data file and of a user's database that are gone since: their texts still read
  // as they did, also after other data with other texts was loaded and dropped.
  std::vector<std::shared_ptr<VQGlyphInfo>> kept;
  std::vector<std::optional<VQGlyphInfo>> expected;
  {
    const QByteArray bytes = builtInBytes();
    auto file = glyphdata::GlyphDataFile::fromBytes(bytes, nullptr);
    ASSERT_TRUE(file);
    for (char32_t cp : {0x41u, 0xC1u, 0x410u, 0x4E00u, 0xAC00u, 0x1F600u, 0xE000u}) {
      auto entry = std::make_shared<VQGlyphInfo>();
      ASSERT_TRUE(file->lookup(cp, entry.get(), true, true, true));
      kept.push_back(entry);
      expected.push_back(plain_->forCodePoint(cp, Detail::Full));
    }
  }
  {
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(QStringLiteral("GlyphData.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<glyphData><glyph name=\"logo\" unicode=\"E000\" category=\"Symbol\" script=\"private\"/></glyphData>");
    file.close();
    auto db = VADuvivoVeze::initWithLocalFile(dir.path());
    ASSERT_TRUE(db);
    for (const char* name : {"logo", "A", "uni4E01", "u1F601"}) {
      kept.push_back(db->glyphInfoForName(QString::fromLatin1(name), Detail::Brief));
      ASSERT_TRUE(kept.back()) << name;
      expected.push_back(deepCopy(*kept.back()));
    }
  }
  // Other data: every short text changed, loaded and dropped.
  for (int round = 0; round < 3; ++round) {
    QByteArray other = builtInBytes();
    const quint32 pool = qFromLittleEndian<quint32>(other.constData() + 16);
    const quint32 shorts = qFromLittleEndian<quint32>(other.constData() + 24), count = qFromLittleEndian<quint32>(other.constData() + 28);
    for (quint32 i = 1; i < count; ++i) {
      const quint32 ref = qFromLittleEndian<quint32>(other.constData() + shorts + 4 * i);
      if (ref & 0xFF) other[qsizetype(pool + (ref >> 8))] = char('a' + round);
    }
    auto file = glyphdata::GlyphDataFile::fromBytes(other, nullptr);
    ASSERT_TRUE(file);
    VQGlyphInfo info;
    ASSERT_TRUE(file->lookup(0x41, &info));
    EXPECT_EQ(info.category(), QString(QChar(char16_t(u'a' + round))) + QStringLiteral("etter"));
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(sameEntry(kept[i].get(), expected[i])) << i;
}

TEST_F(LookupEquivalence, GlyphNamesWithAndWithoutMadeNamesInTheIndex) {
  // The built-in index holds no "uniXXXX"-like name; data whose index holds one ("uacute"
  // renamed "u1F600", which keeps the index in order) must find that name's own entry.
  QByteArray bytes = builtInBytes();
  const QByteArray from = QByteArrayLiteral("uacute"), to = QByteArrayLiteral("u1F600");
  const quint32 pool = qFromLittleEndian<quint32>(bytes.constData() + 16);
  const quint32 index = qFromLittleEndian<quint32>(bytes.constData() + 48), count = qFromLittleEndian<quint32>(bytes.constData() + 52);
  bool renamed = false;
  for (quint32 i = 0; i < count && !renamed; ++i) {
    const quint32 ref = qFromLittleEndian<quint32>(bytes.constData() + index + 8 * i);
    if (QByteArrayView(bytes.constData() + pool + (ref >> 8), ref & 0xFF) != from) continue;
    bytes.replace(qsizetype(pool + (ref >> 8)), from.size(), to);
    renamed = true;
  }
  ASSERT_TRUE(renamed);
  for (const QByteArray& data : {builtInBytes(), bytes}) {
    auto file = glyphdata::GlyphDataFile::fromBytes(data, nullptr);
    ASSERT_TRUE(file);
    const PlainDatabase plain(data);
    QStringList names = tableOfNames(plain);
    names << "u1F600" << "u1F601" << "uacute" << "uni00FA";
    for (const QString& name : names) {
      char32_t cp = 0xFFFFFFFF;
      const std::optional<char32_t> expected = plain.codePointForGlyphName(name);
      ASSERT_EQ(file->codePointForGlyphName(name, &cp), expected.has_value()) << name.toStdString();
      if (expected) EXPECT_EQ(cp, *expected) << name.toStdString();
    }
    char32_t cp = 0;
    ASSERT_TRUE(file->codePointForGlyphName(QStringLiteral("u1F600"), &cp));
    EXPECT_EQ(cp, data == bytes ? 0xFAu : 0x1F600u);
  }
}

TEST_F(LookupEquivalence, ALookupFillsTheFieldsOfAUsedEntryAsBefore) {
  // A caller's entry that held another entry (with a description and alternative names): a
  // range's lookup sets every field; an entry's lighter lookup leaves the description and the
  // alternative names as they were, a whole one sets them.
  auto file = glyphdata::GlyphDataFile::fromBytes(builtInBytes(), nullptr);
  ASSERT_TRUE(file);
  const std::optional<VQGlyphInfo> before = plain_->forCodePoint(0xA0, Detail::Full);
  ASSERT_TRUE(before && !before->altNames().isEmpty());
  for (const auto& [cp, isEntry] : {std::pair{0x41u, true}, {0x1F600u, true}, {0x4E00u, false}, {0xAC00u, false}})
    for (Detail detail : kDetails) {
      VQGlyphInfo info;
      ASSERT_TRUE(file->lookup(0xA0, &info));
      const bool texts = detail == Detail::Full, values = texts || detail == Detail::Brief, named = detail != Detail::Classes;
      ASSERT_TRUE(file->lookup(cp, &info, texts, values, named));
      std::optional<VQGlyphInfo> expected = plain_->forCodePoint(cp, detail);
      if (isEntry && !texts) {
        expected->setDescription(before->description());
        expected->setAltNames(before->altNames());
      }
      EXPECT_TRUE(sameEntry(&info, expected)) << std::hex << cp << " detail " << int(detail);
    }
}

}  // namespace
