/*
 * Turns a loaded font into a JSON tree and holds it against the tree a Python script prints for
 * the same file. dumpOurs walks the glyph order, the table tags, a chosen set of tables and, on
 * request, the drawn glyphs; expectAgreement runs the script, calls dumpOurs and hands both trees
 * to compareJson. The keys and array layouts built here are a contract with that script, so a
 * change on one side alone shows up as a difference. Read failures travel apart from the tree, in
 * a list of problems that must stay empty.
 */
#pragma once
// Our library's view of a font in the JSON form of dump_fonttools.py, so the two compare field
// by field.
#include <QJsonArray>
#include <QJsonObject>

#include "fonttools/sfnt/FixedTable.h"
#include "fonttools/sfnt/GlyphSet.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/CFF/CFF.h"
#include "fonttools/tables/cmap/cmap.h"
#include "fonttools/tables/glyf/glyf.h"
#include "fonttools/tables/hmtx/hmtx.h"
#include "fonttools/tables/instructions/instructions.h"
#include "fonttools/tables/name/name.h"
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fonttools::test {

inline QJsonValue cffValue(const QVariant& v) { return QJsonValue::fromVariant(v); }

// Copies the plain entries of a dict. The keys skipped here name structures rather than values; of
// these, dumpOurs writes the private dicts and the FDArray itself, under "private" and "fdarray".
inline QJsonObject cffDict(const CFFDict& d) {
  QJsonObject o;
  for (const auto& key : d.keys()) {
    if (key == QLatin1String("Private") || key == QLatin1String("CharStrings") || key == QLatin1String("charset") ||
        key == QLatin1String("Encoding") || key == QLatin1String("FDArray") || key == QLatin1String("FDSelect") ||
        key == QLatin1String("Subrs"))
      continue;
    o[key] = cffValue(d.valueForKey(key));
  }
  return o;
}

// Fills `problems` with every table or glyph our library could not read.
inline QJsonObject dumpOurs(TTFont& font, bool glyphs, QStringList& problems) {
  QJsonObject out, tables;
  QJsonArray order;
  for (const auto& n : font.glyphOrder()) order.append(QString::fromStdString(n));
  out[QStringLiteral("glyphOrder")] = order;
  QJsonArray tags;
  for (const auto& t : font.keys()) tags.append(QString::fromStdString(t));
  out[QStringLiteral("tags")] = tags;
  // An absent table gives null without a word, while a table that is present but unreadable also
  // adds its error to `problems`. The callers pass the result straight to dynamic_cast, which
  // turns null into null, so both cases just skip the section.
  auto need = [&](const char* tag) -> TTable* {
    platform::Error e;
    TTable* t = font.tableForKey(tag, &e);
    if (!t && font.has_key(tag)) problems << e.toString();
    return t;
  };
  for (const char* tag : {"head", "hhea", "vhea", "maxp", "OS/2", "post"}) {
    auto* t = dynamic_cast<FixedLayoutTable*>(need(tag));
    if (!t) continue;
    QJsonObject o;
    for (const auto& f : t->fieldNames()) o[QString::fromStdString(f)] = double(t->valueForKey(f));
    tables[QLatin1String(tag)] = o;
  }
  if (auto* name = dynamic_cast<table__n_a_m_e*>(need("name"))) {
    QJsonArray recs;
    for (const auto& r : name->names()) {
      // A null string becomes JSON null and an empty one stays "", so a name that could not be
      // decoded does not compare equal to an empty name.
      QString s = r->string();
      recs.append(QJsonArray{r->platformID(), r->platEncID(), r->langID(), r->nameID(),
                             s.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(s)});
    }
    tables[QStringLiteral("name")] = recs;
  }
  if (auto* cmap = dynamic_cast<table__c_m_a_p*>(need("cmap"))) {
    QJsonArray subs;
    // JSON object keys are strings, so code points are written in decimal: 0x41 becomes "65".
    auto mapJson = [](const std::map<uint32_t, std::string>& m) {
      QJsonObject o;
      for (const auto& [cp, g] : m) o[QString::number(cp)] = QString::fromStdString(g);
      return o;
    };
    for (const auto& s : cmap->tables()) {
      QJsonObject e{{QStringLiteral("platformID"), s->platformID()}, {QStringLiteral("platEncID"), s->platEncID()},
                    {QStringLiteral("format"), s->format()}};
      // Format 14 maps a selector to a list of pairs instead of code points to names, hence its
      // own key and no "language" or "map". The static_cast relies on format() being 14 just for
      // cmap_format_14 objects. A pair without a glyph gets null in place of the name.
      if (s->format() == 14) {
        QJsonObject uvs;
        for (const auto& [sel, list] : static_cast<cmap_format_14*>(s.get())->uvsDict()) {
          QJsonArray a;
          for (const auto& [cp, g] : list)
            a.append(QJsonArray{double(cp), g ? QJsonValue(QString::fromStdString(*g)) : QJsonValue(QJsonValue::Null)});
          uvs[QString::number(sel)] = a;
        }
        e[QStringLiteral("uvs")] = uvs;
      } else {
        e[QStringLiteral("language")] = double(s->language());
        e[QStringLiteral("map")] = mapJson(s->cmap());
      }
      subs.append(e);
    }
    tables[QStringLiteral("cmap")] = QJsonObject{{QStringLiteral("subtables"), subs}, {QStringLiteral("best"), mapJson(cmap->bestCmap())}};
  }
  for (const char* tag : {"hmtx", "vmtx"}) {
    auto* m = dynamic_cast<MetricsTable*>(need(tag));
    if (!m) continue;
    QJsonArray a;
    // The array runs parallel to glyphOrder. A glyph without a metric still takes a slot, as null,
    // because leaving it out would shift the entries after it.
    for (const auto& name : font.glyphOrder()) {
      Metric metric;
      if (m->metricForGlyph(name, metric)) a.append(QJsonArray{metric.advance, metric.sideBearing});
      else a.append(QJsonValue::Null);
    }
    tables[QLatin1String(tag)] = a;
  }
  if (auto* cvt = dynamic_cast<table__c_v_t*>(need("cvt "))) {
    QJsonArray a;
    for (int16_t v : cvt->values()) a.append(v);
    tables[QStringLiteral("cvt ")] = a;
  }
  for (const char* tag : {"fpgm", "prep"})
    if (auto* p = dynamic_cast<ProgramTable*>(need(tag)))
      tables[QLatin1String(tag)] = normalizedAssembly(p->program().assembly().split(QLatin1Char('\n')));
  if (auto* cff = dynamic_cast<table_C_F_F_*>(need("CFF "))) {
    // One top dict is dumped, the first, although the names of the whole font set are listed.
    const CFFDict* top = cff->cff().topDictIndex().front();
    QJsonObject e;
    QJsonArray names;
    for (const auto& n : cff->cff().fontNames()) names.append(n);
    e[QStringLiteral("fontNames")] = names;
    e[QStringLiteral("top")] = cffDict(*top);
    if (top->privateDict()) e[QStringLiteral("private")] = cffDict(*top->privateDict());
    if (!top->fdArray().empty()) {
      QJsonArray fds;
      for (const auto& fd : top->fdArray())
        fds.append(QJsonObject{{QStringLiteral("top"), cffDict(*fd)},
                               {QStringLiteral("private"), fd->privateDict() ? cffDict(*fd->privateDict()) : QJsonObject()}});
      e[QStringLiteral("fdarray")] = fds;
    }
    tables[QStringLiteral("CFF ")] = e;
  }
  // QJsonObject is a value, so this assignment copies the tree as it stands; sections added to
  // `tables` after it would be lost.
  out[QStringLiteral("tables")] = tables;
  if (glyphs) {
    QJsonObject gout;
    GlyphSet& set = font.vezozUet();
    for (const auto& name : set.keys()) {
      platform::Error e;
      TTGlyph* g = set.glyph(name, &e);
      RecordingPen pen;
      // A glyph that cannot be fetched or drawn is reported and left out, and the loop goes on
      // with the next one. The operations its pen had recorded so far are dropped with it.
      if (!g || !g->draw(pen, &e)) {
        problems << QStringLiteral("glyph %1: %2").arg(QString::fromStdString(name), e.toString());
        continue;
      }
      QJsonObject entry{{QStringLiteral("width"), g->width()}, {QStringLiteral("ops"), pen.ops}};
      // Glyphs that do not answer to "assembly" carry just width and operations, so the keys below
      // appear for the other kind alone.
      if (g->respondsToSelector("assembly")) {
        entry[QStringLiteral("assembly")] = normalizedAssembly(g->assembly().split(QLatin1Char('\n')));
        entry[QStringLiteral("composite")] = g->isComposite();
        if (g->isComposite()) {
          QJsonArray comps;
          for (const auto* c : g->components()) {
            auto t = c->transformStruct();
            comps.append(QJsonArray{QString::fromStdString(c->glyphName), t[0], t[1], t[2], t[3], t[4], t[5]});
          }
          entry[QStringLiteral("components")] = comps;
        }
      }
      gout[QString::fromStdString(name)] = entry;
    }
    out[QStringLiteral("glyphs")] = gout;
  }
  return out;
}

// Our dump of the font against fontTools' (dump_fonttools.py with the same options).
inline void expectAgreement(TTFont& font, const QString& path, int face = 0, bool glyphs = true) {
  QStringList args{path, QString::number(face)};
  if (!glyphs) args << QStringLiteral("--no-glyphs");
  ProcessResult ref = python(QStringLiteral("dump_fonttools.py"), args);
  ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
  QJsonObject theirs = QJsonDocument::fromJson(ref.out).object();
  // fromJson gives a null document for unparsable output, and its object is empty. Stopping here
  // gives one plain failure instead of a list of differences.
  ASSERT_FALSE(theirs.isEmpty());
  QStringList problems;
  QJsonObject ours = dumpOurs(font, glyphs, problems);
  // EXPECT rather than ASSERT: the comparison below still runs and shows what else differs.
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  QStringList diffs;
  compareJson(ours, theirs, QStringLiteral("font"), diffs);
  EXPECT_TRUE(diffs.isEmpty()) << path.toStdString() << ":\n" << diffs.join(QLatin1Char('\n')).toStdString();
}

inline void expectAgreement(const QString& path, int face = 0) {
  platform::Error error;
  auto font = TTFont::initWithPath(path, &error);
  ASSERT_TRUE(font) << error.toString().toStdString();
  // Face 0 is what the script is asked for by default and needs no switch; another index must be
  // selected before the dump, or the two sides would describe different faces.
  if (face) ASSERT_TRUE(font->setFontIndex(face, &error)) << error.toString().toStdString();
  expectAgreement(*font, path, face);
}

}  // namespace fonttools::test
