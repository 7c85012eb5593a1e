/*
 * Builds the sidebar's tree from fixed categories, ICU's language data and the user's filter file,
 * and turns custom entries back into records for that file. glyphGroupsTree puts the three groups
 * together: categories are made anew on each call, languages once per run, and the custom entries
 * are kept in a shared list behind customLock, filled on first use. Built-in entries carry
 * predicates as text and custom ones as parsed objects; predicateOfEntry accepts both. Saving goes
 * from customFilterRecords to writeCustomFilterFile, which leaves the kept list alone, so
 * reloadCustomFilterGroup has to follow before the tree shows what was written.
 */
#include "core/fontview/VQGlyphGroups.h"

#include "core/glyphdata/VADuvivoVeze.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <functional>
#include <mutex>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/uset.h>

namespace VQGlyphGroups {

namespace {

// Puts the text in as it is, with no escaping, so it suits only texts without quotes, like the
// fixed category names.
QString quoted(const QString& s) { return QStringLiteral("\"%1\"").arg(s); }

// Guards the two variables below. It is not held while the file is read.
std::mutex customLock;
QVariantList customEntries;
bool customLoaded = false;

// Deep enough for any real folder tree; deeper files are cut there.
constexpr int kMaxFolderDepth = 32;

// Property list dictionaries may arrive as an OrderedMap. Their key order is lost here, which does
// no harm because entries are read by key.
QVariantMap asMap(const QVariant& v) {
  if (v.canConvert<platform::OrderedMap>() && v.typeId() == qMetaTypeId<platform::OrderedMap>())
    return v.value<platform::OrderedMap>().toMap();
  return v.toMap();
}

// Asked before asMap, which would turn a number or a text into an empty map that looks like an
// entry without keys.
bool isMapValue(const QVariant& v) {
  return v.typeId() == QMetaType::QVariantMap || v.typeId() == qMetaTypeId<platform::OrderedMap>();
}

// Reads one folder level and calls itself for subfolders. ok is only ever set to false, so the
// caller starts it as true and one flag covers all levels. When an item has several of the keys,
// "predicate" wins over "list" and "list" over "subGroup".
QVariantList readEntries(const QVariantList& items, int depth, bool* ok) {
  QVariantList out;
  // The top level is depth 0, so depths 0 to 32 are read; a folder below that is kept but comes
  // out empty, without touching ok.
  if (depth > kMaxFolderDepth) return out;
  for (const QVariant& item : items) {
    if (!isMapValue(item)) {
      *ok = false;
      continue;
    }
    const QVariantMap in = asMap(item);
    QVariantMap e;
    e["name"] = in.value("name").toString();
    if (in.contains("predicate")) {
      platform::Error err;
      // Parsed once here, so that users of the entry get a ready object and a bad filter is logged
      // when the file is read.
      VQPredicatePtr p = VQPredicate::predicateWithFormat(in.value("predicate").toString(), {}, &err);
      e["isLeaf"] = true;
      e["icon"] = QStringLiteral("CustomFilterPredicateTemplate");
      if (p)
        e["predicate"] = QVariant::fromValue(p);
      else
        platform::log(QStringLiteral("The filter is not valid: %1").arg(e["name"].toString()));
    } else if (in.contains("list")) {
      QStringList items = in.value("list").toStringList();
      // A single character above 127 makes the whole list a "charList": "A, adieresis" stays a
      // "list", while "A, ä" does not. An empty list stays a "list".
      bool ascii = true;
      for (const QString& s : items)
        for (QChar c : s)
          if (c.unicode() > 127) ascii = false;
      e[ascii ? "list" : "charList"] = items;
      e["isLeaf"] = true;
      e["icon"] = QStringLiteral("CustomFilterListTemplate");
    } else if (in.contains("subGroup")) {
      e["subGroup"] = readEntries(in.value("subGroup").toList(), depth + 1, ok);
    }
    out << e;
  }
  return out;
}

// Empty parts are left out instead of stored, so contains("predicate") tells whether an entry
// filters at all; "All" has none.
QVariantMap entry(const QString& name, const QString& predicate, const QString& id = {}) {
  QVariantMap e;
  e["name"] = name;
  if (!id.isEmpty()) e["id"] = id;
  if (!predicate.isEmpty()) e["predicate"] = predicate;
  return e;
}

}  // namespace

QVariantList categoryEntries() {
  struct Cat {
    const char* name;
    std::vector<const char*> subs;
  };
  // The glyph database's categories and subcategories (its mapping of Unicode's general categories).
  static const Cat cats[] = {
      {"Letter", {"Uppercase", "Lowercase", "Modifier"}},
      {"Mark", {"Nonspacing", "Spacing Combining", "Enclosing"}},
      {"Number", {"Decimal Digit", "Letter", "Fraction", "Superscript", "Subscript"}},
      {"Punctuation", {"Connector", "Dash", "Parenthesis", "Quote"}},
      {"Symbol", {"Math", "Currency", "Modifier"}},
      {"Separator", {"Space", "Line", "Paragraph"}},
      {"Other", {"Control", "Format", "Private Use"}},
  };
  QVariantList out;
  out << entry(QStringLiteral("All"), {}, QStringLiteral("All"));
  for (const Cat& c : cats) {
    const QString cat = QLatin1String(c.name);
    QVariantMap e = entry(cat, QStringLiteral("category == %1").arg(quoted(cat)), cat);
    QVariantList subs;
    for (const char* s : c.subs) {
      // Subcategory names repeat between categories ("Modifier" is under both Letter and Symbol),
      // so predicate and id both name the category too, as in "Letter.Modifier".
      const QString sub = QLatin1String(s);
      subs << entry(sub, QStringLiteral("category == %1 AND subCategory == %2").arg(quoted(cat), quoted(sub)),
                    cat + QLatin1Char('.') + sub);
    }
    e["subGroup"] = subs;
    out << e;
  }
  // Small capitals are told by the ending of the glyph name, as in "a.sc", because they are no
  // category of their own.
  out << entry(QStringLiteral("Small Caps"),
               QStringLiteral("name ENDSWITH \".sc\" OR name ENDSWITH \".smcp\" OR name ENDSWITH \".c2sc\""),
               QStringLiteral("Smallcaps"));
  return out;
}

QVariantList languageEntries() {
  // Opening the locale data is slow work, so it is done once; C++ makes other threads wait while a
  // local static is being set up.
  static const QVariantList cached = [] {
    // Languages with their own letters or marks: the exemplar characters CLDR lists for each.
    static const char* locales[] = {
        "af", "ar", "az", "be", "bg", "bn", "ca", "cs", "cy", "da", "de", "el", "en", "eo", "es", "et",
        "eu", "fa", "fi", "fr", "ga", "gl", "gu", "he", "hi", "hr", "hu", "hy", "id", "is", "it", "ja",
        "ka", "kk", "km", "kn", "ko", "lt", "lv", "mk", "ml", "mn", "mr", "ms", "mt", "nl", "nb", "pa",
        "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "sw", "ta", "te", "th", "tr", "uk", "ur",
        "uz", "vi", "zu"};
    QList<QPair<QString, QVariantMap>> entries;
    for (const char* loc : locales) {
      UErrorCode st = U_ZERO_ERROR;
      ULocaleData* uld = ulocdata_open(loc, &st);
      // Warnings, such as a fallback to another locale, are not failures in ICU and pass. A locale
      // that really fails is left out of the list.
      if (U_FAILURE(st) || !uld) continue;
      // Passing no set makes ICU create one that belongs to this code, so each way out below must
      // close it.
      USet* set = ulocdata_getExemplarSet(uld, nullptr, USET_ADD_CASE_MAPPINGS, ULOCDATA_ES_STANDARD, &st);
      ulocdata_close(uld);
      if (U_FAILURE(st) || !set) {
        if (set) uset_close(set);
        continue;
      }
      QStringList chars;
      QSet<QString> seen;
      const int32_t n = uset_getItemCount(set);
      for (int32_t i = 0; i < n; ++i) {
        UChar32 start, end;
        UChar str[64];
        UErrorCode is = U_ZERO_ERROR;
        // An item is either a range, with length 0 and its ends in start and end, or a string of
        // several characters with its length returned. A string longer than the buffer sets an
        // error and is skipped.
        int32_t len = uset_getItem(set, i, &start, &end, str, 64, &is);
        if (U_FAILURE(is)) continue;
        if (len > 0) {
          const QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(str), len);
          if (!seen.contains(s)) seen.insert(s), chars << s;
          continue;
        }
        // Both ends belong to the range, so a to z adds 26 texts. The limit keeps languages with
        // very large sets from growing the list without bound.
        for (UChar32 c = start; c <= end && chars.size() < 20000; ++c) {
          char32_t cc = char32_t(c);
          const QString s = QString::fromUcs4(&cc, 1);
          if (!seen.contains(s)) seen.insert(s), chars << s;
        }
      }
      uset_close(set);
      UChar nameBuf[128];
      UErrorCode ns = U_ZERO_ERROR;
      int32_t nlen = uloc_getDisplayLanguage(loc, "en", nameBuf, 128, &ns);
      QString name = U_SUCCESS(ns) ? QString::fromUtf16(reinterpret_cast<const char16_t*>(nameBuf), nlen)
                                   : QString::fromLatin1(loc);
      QVariantMap e;
      e["name"] = name;
      e["id"] = QString::fromLatin1(loc);
      e["charList"] = chars;
      entries << qMakePair(name, e);
    }
    // Sorted by the English name, not by locale code: "de" comes before "fr" above, but German is
    // listed after French.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QVariantList out;
    for (const auto& p : entries) out << p.second;
    return out;
  }();
  return cached;
}

QString customFilterFilePath() {
  return QDir(VADuvivoVeze::applicationSupportFolder()).filePath(QStringLiteral("CustomFilter.plist"));
}

QVariantList readCustomFilterFile(const QString& path, platform::Error* error) {
  // Having no file is the normal state before any filter is saved, so it gives an empty list and
  // sets no error.
  if (!QFileInfo::exists(path)) return {};
  platform::Error err;
  QVariant root = platform::PropertyList::readFile(path, nullptr, &err);
  if (!root.isValid() || (root.typeId() != QMetaType::QVariantList)) {
    // The reader's own error is preferred. When the file was readable but its root is not a list,
    // there is none, and the general filter error takes its place.
    if (error) *error = err.isNull() ? VQPredicate::invalidFilterError() : err;
    platform::log(QStringLiteral("Could not read the custom filters file %1").arg(path));
    return {};
  }
  bool ok = true;
  QVariantList entries = readEntries(root.toList(), 0, &ok);
  if (!ok) platform::log(QStringLiteral("The custom filters file %1 has entries that are not filters").arg(path));
  return entries;
}

void reloadCustomFilterGroup() {
  // Read and parsed before the lock is taken, so other threads asking for the tree do not wait for
  // the disk.
  QVariantList entries = readCustomFilterFile(customFilterFilePath());
  std::lock_guard<std::mutex> lock(customLock);
  customEntries = entries;
  // Set after a failed read as well, so a bad file is not read and logged again with every tree.
  customLoaded = true;
}

QVariantList glyphGroupsTree() {
  QVariantList custom;
  {
    std::unique_lock<std::mutex> lock(customLock);
    if (!customLoaded) {
      // The reload takes the same mutex, which cannot be locked twice by one thread; keeping it
      // here would hang. Two threads may both get this far, and then the file is read twice and
      // the later list stays.
      lock.unlock();
      reloadCustomFilterGroup();
      lock.lock();
    }
    custom = customEntries;
  }
  QVariantMap categories{{"name", QStringLiteral("CATEGORIES")}, {"id", QStringLiteral("CATEGORIES")},
                         {"subGroup", categoryEntries()}};
  QVariantMap languages{{"name", QStringLiteral("LANGUAGES")}, {"id", QStringLiteral("LANGUAGES")},
                        {"subGroup", languageEntries()}};
  QVariantMap filters{{"name", QStringLiteral("FILTERS")}, {"id", QStringLiteral("FILTERS")}, {"subGroup", custom}};
  return {categories, languages, filters};
}

QVariantList customFilterRecords(const QVariantMap& group) {
  // A std::function, because a plain lambda cannot call itself by name. Depth is limited as in
  // readEntries.
  std::function<QVariantList(const QVariantList&, int)> records = [&](const QVariantList& children, int depth) {
    QVariantList out;
    if (depth > kMaxFolderDepth) return out;
    for (const QVariant& child : children) {
      const QVariantMap e = asMap(child);
      const QString name = e.value("name").toString();
      if (e.contains("predicate")) {
        const VQPredicatePtr p = predicateOfEntry(e.value("predicate"));
        if (!p) continue;
        // Only the name and the format text go into the file; "icon" and "isLeaf" are set again by
        // readEntries.
        out << QVariantMap{{"name", name}, {"predicate", p->predicateFormat()}};
      } else if (e.contains("list")) {
        out << QVariantMap{{"name", name}, {"list", e.value("list").toStringList()}};
      } else if (e.contains("charList")) {
        // The file has one key for both kinds of list; readEntries tells them apart again by their
        // characters.
        out << QVariantMap{{"name", name}, {"list", e.value("charList").toStringList()}};
      } else if (e.contains("subGroup")) {
        out << QVariantMap{{"name", name}, {"subGroup", records(e.value("subGroup").toList(), depth + 1)}};
      }
    }
    return out;
  };
  return records(group.value("subGroup").toList(), 0);
}

bool writeCustomFilterFile(const QVariantList& records, const QString& path, platform::Error* error) {
  const QString folder = QFileInfo(path).absolutePath();
  // mkpath also succeeds when the folder is already there, so false means it could not be made.
  if (!QDir().mkpath(folder)) {
    if (error) {
      *error = platform::Error::withDescription(platform::kMorvaneDomain, 1,
                                                QStringLiteral("The Morvane data folder could not be created."));
      error->setLocalizedRecoverySuggestion(QStringLiteral("The folder %1 could not be created.").arg(folder));
    }
    return false;
  }
  platform::Error writeError;
  if (!platform::PropertyList::writeFile(records, path, platform::PropertyList::Format::XML, &writeError)) {
    if (error) {
      *error = platform::Error::withDescription(platform::kMorvaneDomain, 1,
                                                QStringLiteral("The file %1 could not be saved.").arg(path));
      error->setLocalizedRecoverySuggestion(
          QStringLiteral("Please make shure that you have write permissions for the Folder %1").arg(folder));
    }
    return false;
  }
  return true;
}

VQPredicatePtr predicateOfEntry(const QVariant& value, platform::Error* error) {
  // A custom entry's object is handed out shared, not copied. Text is parsed anew on each call, so
  // callers that test many glyphs should keep the result.
  if (value.typeId() == qMetaTypeId<VQPredicatePtr>()) return value.value<VQPredicatePtr>();
  if (value.typeId() == QMetaType::QString) return VQPredicate::predicateWithFormat(value.toString(), {}, error);
  if (error) *error = VQPredicate::invalidFilterError();
  return nullptr;
}

}  // namespace VQGlyphGroups
