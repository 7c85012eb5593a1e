/*
 * Turns a user's XML text into a UserGlyphData: a list of entries plus two hash tables that map
 * names and code points to positions in that list. The reader walks the <glyph> elements in order;
 * readGlyph starts each from a built-in entry, obtained through the two callbacks, and lays the
 * given attributes over it. The parser then claims the entry's names and code points before
 * storing it. Problem carries the first failure out of either stage, and parsing stops there.
 */
#include "core/glyphdata/UserGlyphData.h"

#include <QXmlStreamReader>

namespace glyphdata {

namespace {

// An empty `what` means no problem so far, and the parser's loops test exactly that. A column of 0
// means that only the line is known, so the message leaves the column out.
struct Problem {
  QString what;
  qint64 line = 0;
  qint64 column = 0;
};

// Applied to glyph, production and alternative names alike. Control characters are refused as well
// as white space.
bool validName(const QString& name) {
  if (name.isEmpty()) return false;
  for (QChar c : name) {
    if (c.isSpace() || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

// Empty parts are dropped, so "a,, b" gives "a" and "b", and an empty value gives an empty list.
// That is how unicode="" comes to mean no values at all.
QStringList splitList(const QString& text) {
  QStringList out;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString t = part.trimmed();
    if (!t.isEmpty()) out.append(t);
  }
  return out;
}

const QStringList& knownAttributes() {
  static const QStringList names = {
      QStringLiteral("name"),    QStringLiteral("unicode"),    QStringLiteral("category"),
      QStringLiteral("subCategory"), QStringLiteral("script"), QStringLiteral("production"),
      QStringLiteral("altNames"), QStringLiteral("description")};
  return names;
}

// One <glyph>: fills `entry`; false with `problem->what` set.
bool readGlyph(const QXmlStreamAttributes& attrs, const BaseByCodePoint& baseByCodePoint,
               const BaseByName& baseByName, VQGlyphInfo* entry, Problem* problem) {
  // An unknown attribute is an error, so that a misspelt one is reported instead of silently
  // having no effect.
  for (const QXmlStreamAttribute& a : attrs) {
    if (!knownAttributes().contains(a.name().toString())) {
      problem->what = QStringLiteral("unknown attribute “%1” (known: %2)")
                          .arg(a.name().toString(), knownAttributes().join(QStringLiteral(", ")));
      return false;
    }
  }
  const bool hasName = attrs.hasAttribute(QStringLiteral("name"));
  const QString name = attrs.value(QStringLiteral("name")).toString();
  if (hasName && !validName(name)) {
    problem->what = QStringLiteral("the glyph name “%1” is empty or contains white space").arg(name);
    return false;
  }
  const bool hasUnicode = attrs.hasAttribute(QStringLiteral("unicode"));
  QStringList unicodes;
  for (const QString& u : splitList(attrs.value(QStringLiteral("unicode")).toString())) {
    char32_t cp = 0;
    // Surrogates are tested separately because they lie inside the range 0 to 10FFFF: D800 is
    // refused here, E000 passes.
    if (!parseHexText(u, &cp) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      problem->what = QStringLiteral("“%1” is not a Unicode value in hexadecimal (0 to 10FFFF, "
                                     "no surrogates)").arg(u);
      return false;
    }
    // Rewritten through hexText so that two spellings of one value compare equal and are kept
    // once. The first value stays first, since it selects the base entry below.
    const QString hex = hexText(cp);
    if (!unicodes.contains(hex)) unicodes.append(hex);
  }
  VQGlyphInfo base;
  bool found = false;
  // The first code point decides the base entry, and the name is tried only when that finds
  // nothing. With name="A-cy" unicode="0410", the entry for 0410 is taken if there is one,
  // whatever the built-in data has under "A-cy".
  if (!unicodes.isEmpty()) {
    char32_t cp = 0;
    parseHexText(unicodes.first(), &cp);
    found = baseByCodePoint(cp, &base);
  }
  if (!found && hasName) found = baseByName(name, &base);
  if (!found && !hasName) {
    problem->what = QStringLiteral("a glyph without a name must have a unicode that the built-in "
                                   "glyph data knows");
    return false;
  }
  *entry = found ? base : VQGlyphInfo();
  // A new name replaces that of the base entry, whose production name stays; only an entry without
  // a base uses its own name for both. The name is taken out of the alternatives because the
  // parser claims both, and would otherwise report the entry as a duplicate of itself.
  if (hasName) {
    entry->setName(name);
    if (!found) entry->setProductionName(name);
    QStringList alts = entry->altNames();
    alts.removeAll(name);
    entry->setAltNames(alts);
  }
  // Tests the attribute, not the list: an empty attribute clears the base entry's values, while a
  // missing one keeps them.
  if (hasUnicode) entry->setUnicodes(unicodes);
  // A missing attribute keeps the base entry's value; one that is present but empty sets an empty
  // text.
  auto take = [&](const char* key, void (VQGlyphInfo::*set)(const QString&)) {
    const QString k = QLatin1String(key);
    if (attrs.hasAttribute(k)) (entry->*set)(attrs.value(k).toString().trimmed());
  };
  take("category", &VQGlyphInfo::setCategory);
  take("subCategory", &VQGlyphInfo::setSubCategory);
  take("script", &VQGlyphInfo::setScript);
  take("description", &VQGlyphInfo::setDescription);
  if (attrs.hasAttribute(QStringLiteral("production"))) {
    const QString p = attrs.value(QStringLiteral("production")).toString().trimmed();
    if (!validName(p)) {
      problem->what = QStringLiteral("the production name “%1” is empty or contains white space").arg(p);
      return false;
    }
    entry->setProductionName(p);
  }
  if (attrs.hasAttribute(QStringLiteral("altNames"))) {
    QStringList alts;
    for (const QString& a : splitList(attrs.value(QStringLiteral("altNames")).toString())) {
      if (!validName(a)) {
        problem->what = QStringLiteral("the alternative name “%1” contains white space").arg(a);
        return false;
      }
      // The entry's own name and repeats are skipped quietly, as each name of an entry is claimed
      // once.
      if (a != entry->name() && !alts.contains(a)) alts.append(a);
    }
    entry->setAltNames(alts);
  }
  return true;
}

}  // namespace

// Everything is gathered in a local `data` and moved to `out` at the very end, so a failed parse
// leaves `out` as it was.
bool parseUserGlyphData(const QByteArray& xml, const QString& fileName,
                        const BaseByCodePoint& baseByCodePoint, const BaseByName& baseByName,
                        UserGlyphData* out, platform::Error* error) {
  UserGlyphData data;
  Problem problem;
  // The line on which each name and code point was first claimed, for the duplicate messages.
  QHash<QString, qint64> nameLines;
  QHash<char32_t, qint64> codePointLines;
  QXmlStreamReader reader(xml);

  auto at = [&](const QString& what) {
    problem.what = what;
    problem.line = reader.lineNumber();
    problem.column = reader.columnNumber();
  };

  // When the XML itself is broken, nothing is recorded here; the check after the loop reports the
  // reader's own error.
  if (!reader.readNextStartElement()) {
    if (!reader.hasError()) at(QStringLiteral("the file holds no <glyphData> element"));
  } else if (reader.name() != QLatin1String("glyphData")) {
    at(QStringLiteral("the root element is <%1> instead of <glyphData>").arg(reader.name().toString()));
  } else {
    while (problem.what.isEmpty() && reader.readNextStartElement()) {
      if (reader.name() != QLatin1String("glyph")) {
        at(QStringLiteral("unexpected element <%1> (only <glyph> belongs in <glyphData>)")
               .arg(reader.name().toString()));
        break;
      }
      // Taken before the reader moves on to the end tag, so that later messages about this entry
      // point at its start tag.
      const qint64 line = reader.lineNumber();
      VQGlyphInfo entry;
      if (!readGlyph(reader.attributes(), baseByCodePoint, baseByName, &entry, &problem)) {
        problem.line = line;
        problem.column = reader.columnNumber();
        break;
      }
      // <glyph> carries everything in attributes.
      while (reader.readNext() != QXmlStreamReader::EndElement && !reader.hasError()) {
        // White space and comments may stand inside <glyph>; only child elements and real text are
        // refused.
        if (reader.isStartElement()) {
          at(QStringLiteral("<glyph> takes no child elements; <%1> found").arg(reader.name().toString()));
          break;
        }
        if (reader.isCharacters() && !reader.isWhitespace()) {
          at(QStringLiteral("<glyph> takes no text; its values are attributes"));
          break;
        }
      }
      if (!problem.what.isEmpty() || reader.hasError()) break;

      // The position the entry gets when it is appended below. The tables hold positions because
      // the vector may move its entries as it grows.
      const qsizetype index = qsizetype(data.entries.size());
      // Alternative names inherited from the built-in entry are claimed too, so a clash can
      // involve a name that the file never spells out.
      QStringList names = entry.altNames();
      names.prepend(entry.name());
      for (const QString& n : names) {
        if (nameLines.contains(n)) {
          problem = {QStringLiteral("the name “%1” is already given on line %2").arg(n).arg(nameLines[n]),
                     line, 0};
          break;
        }
        nameLines.insert(n, line);
        data.byName.insert(n, index);
      }
      if (!problem.what.isEmpty()) break;
      // Likewise, these may be the base entry's values when the element has no unicode attribute.
      for (const QString& u : entry.unicodes()) {
        char32_t cp = 0;
        parseHexText(u, &cp);
        if (codePointLines.contains(cp)) {
          problem = {QStringLiteral("the unicode %1 is already given on line %2").arg(u).arg(codePointLines[cp]),
                     line, 0};
          break;
        }
        codePointLines.insert(cp, line);
        data.byCodePoint.insert(cp, index);
      }
      if (!problem.what.isEmpty()) break;
      data.entries.push_back(std::move(entry));
    }
  }
  // Whatever follows the root must still be well formed (a second root is an error, not ignored).
  while (problem.what.isEmpty() && !reader.atEnd()) reader.readNext();
  // Reached with an empty `what` only if no rule above failed, so an earlier, more specific
  // message is never replaced.
  if (problem.what.isEmpty() && reader.hasError()) {
    problem = {reader.errorString(), reader.lineNumber(), reader.columnNumber()};
  }
  if (!problem.what.isEmpty()) {
    const QString where = problem.column > 0
                              ? QStringLiteral("line %1, column %2").arg(problem.line).arg(problem.column)
                              : QStringLiteral("line %1").arg(problem.line);
    platform::Error e = platform::Error::withDescription(
        platform::kMorvaneErrorDomain, kErrorMalformedUser,
        QStringLiteral("The glyph data file “%1” could not be read: %2 (%3).")
            .arg(fileName, problem.what, where),
        QStringLiteral("Correct the file and open the font again."));
    e.userInfo().insert(platform::kFilePathErrorKey, fileName);
    platform::setError(error, e);
    return false;
  }
  *out = std::move(data);
  return true;
}

}  // namespace glyphdata
