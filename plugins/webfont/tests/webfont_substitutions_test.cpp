// The single substitutions the web-font plug-in reads from a font's GSUB table, against what
// fontTools reads (single_substitutions.py): made and real fonts, extension lookups included.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/GSUB/GSUB.h"
#include "fonttools/tables/layout/OTLayout.h"
#include "plugins/webfont/tests/webfont_test_util.h"

using namespace webtest;

namespace {

// The substitutions as the reference prints them: by glyph name, or by glyph ID when `font` is given.
QJsonArray asJson(const QVariantList& substitutions, fonttools::TTFont* font = nullptr) {
  QJsonArray out;
  for (const QVariant& s : substitutions) {
    const QVariantMap m = s.toMap();
    QJsonObject o;
    for (const char* key : {"source", "target"}) {
      QJsonArray list;
      for (const QString& name : m.value(key).toStringList())
        list.append(font ? QJsonValue(font->glyphIDForName(name.toStdString())) : QJsonValue(name));
      o[key] = list;
    }
    out.append(o);
  }
  return out;
}

TEST(WebfontSubstitutions, AsFontToolsReadsThem) {
  QTemporaryDir dir;
  const QString made = dir.filePath("subs.ttf");
  ASSERT_EQ(python("single_substitutions.py", {"--make", made, made, "smcp"}).status, 0);
  struct Case {
    QString font;
    const char* tag;
  };
  const QString noto = "/usr/share/fonts/truetype/noto/", lato = "/usr/share/fonts/truetype/lato/";
  const std::vector<Case> cases{
      // A plain lookup, a ligature lookup that is left out, an extension lookup of two subtables, and
      // a second record of the tag whose lookups are not read.
      {made, "smcp"},
      {made, "liga"},  // no such feature
      {noto + "NotoSans-Regular.ttf", "smcp"},
      {noto + "NotoSans-Regular.ttf", "frac"},  // type 1 lookups beside a contextual one
      {noto + "NotoSans-Regular.ttf", "aalt"},  // single and alternate substitutions
      {lato + "Lato-Regular.ttf", "salt"},      // two records of the tag
      {noto + "NotoSerifDevanagari-Bold.ttf", "locl"},
      {noto + "NotoNastaliqUrdu-Regular.ttf", "fina"},  // extension lookups throughout
  };
  MorvaneFileFormatWebfont plugin;
  for (const Case& c : cases) {
    if (!QFileInfo::exists(c.font)) {
      ADD_FAILURE() << c.font.toStdString() << " is not installed (scripts/setup installs it)";
      continue;
    }
    std::unique_ptr<fonttools::TTFont> font = fonttools::TTFont::initWithPath(c.font);
    ASSERT_TRUE(font);
    platform::Error error;
    const QVariantList substitutions = plugin.buildSubstitutions(c.tag, *font, &error);
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
    // By glyph ID for every font; by name where the font names its glyphs (Lato's post table has no
    // names, and each reader makes up its own).
    for (const bool byName : {false, true}) {
      if (byName && c.font != made) continue;
      const ToolRun reference =
          python("single_substitutions.py", byName ? QStringList{c.font, c.tag} : QStringList{"--ids", c.font, c.tag});
      ASSERT_EQ(reference.status, 0) << reference.output.toStdString();
      const QJsonArray ours = asJson(substitutions, byName ? nullptr : font.get());
      const QJsonArray theirs = QJsonDocument::fromJson(reference.output.toUtf8()).array();
      EXPECT_EQ(QJsonDocument(ours).toJson(QJsonDocument::Compact).left(3000).toStdString(),
                QJsonDocument(theirs).toJson(QJsonDocument::Compact).left(3000).toStdString())
          << c.font.toStdString() << " " << c.tag;
    }
  }
}

TEST(WebfontSubstitutions, BaseNamesPairWithTheirTargets) {
  QTemporaryDir dir;
  const QString made = dir.filePath("subs.ttf");
  ASSERT_EQ(python("single_substitutions.py", {"--make", made, made, "smcp"}).status, 0);
  std::unique_ptr<fonttools::TTFont> font = fonttools::TTFont::initWithPath(made);
  ASSERT_TRUE(font);
  auto* gsub = font->table<fonttools::table_G_S_U_B_>("GSUB");
  ASSERT_TRUE(gsub && gsub->table());
  const fonttools::OTLayout& layout = *gsub->table();
  // The lookup "plain" (a, b, c) is the first.
  const auto* single = dynamic_cast<const fonttools::OTSingleSubst*>(fonttools::resolvedSubtable(layout.lookups[0].subTables[0].get()));
  ASSERT_TRUE(single);
  MorvaneFileFormatWebfont plugin;
  struct Case {
    QStringList base, source, target;
  };
  for (const Case& c : std::vector<Case>{{{"c", "a"}, {"c", "a"}, {"c.sc", "a.sc"}},
                                         {{"d", "b", "nothing"}, {"b"}, {"b.sc"}},
                                         {{}, {}, {}}}) {
    const QVariantMap m = plugin.parseLookup1(*single, &c.base, *font);
    EXPECT_EQ(m.value("source").toStringList(), c.source) << c.base.join(' ').toStdString();
    EXPECT_EQ(m.value("target").toStringList(), c.target) << c.base.join(' ').toStdString();
  }
  const QVariantMap all = plugin.parseLookup1(*single, nullptr, *font);
  EXPECT_EQ(all.value("source").toStringList(), QStringList({"a", "b", "c"}));
  EXPECT_EQ(all.value("target").toStringList(), QStringList({"a.sc", "b.sc", "c.sc"}));
}

TEST(WebfontSubstitutions, ADamagedTableGivesNothingAndSaysWhy) {
  QTemporaryDir dir;
  const QString made = dir.filePath("subs.ttf");
  ASSERT_EQ(python("single_substitutions.py", {"--make", made, made, "smcp"}).status, 0);
  QFile f(made);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray data = f.readAll();
  const qsizetype entry = data.indexOf("GSUB");
  ASSERT_GT(entry, 0);
  const quint32 offset = quint32(uchar(data[entry + 8])) << 24 | quint32(uchar(data[entry + 9])) << 16 |
                         quint32(uchar(data[entry + 10])) << 8 | uchar(data[entry + 11]);
  // The lookup list's offset points past the table.
  data[offset + 8] = char(0xFF);
  data[offset + 9] = char(0xF0);
  f.seek(0);
  f.write(data);
  f.close();
  std::unique_ptr<fonttools::TTFont> font = fonttools::TTFont::initWithPath(made);
  ASSERT_TRUE(font);
  MorvaneFileFormatWebfont plugin;
  platform::Error error;
  EXPECT_TRUE(plugin.buildSubstitutions("smcp", *font, &error).isEmpty());
  EXPECT_FALSE(error.isNull());
}

}  // namespace
