#include "FilterFixture.h"
#include "core/fontview/VQGlyphSearchTexts.h"
#include "core/fontview/VQPredicate.h"

#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Names that folding changes: accents, a ligature that decomposes, a sharp s, capitals.
std::unique_ptr<VQFont> makeSearchFont() {
  auto font = makeFilterFont();
  struct More {
    const char* name;
    QStringList unicodes;
    const char* note;
  };
  const More more[] = {
      {"\u00c9clair", {"00C9"}, "\u00c9CLAIR au caf\u00e9"}, {"\uFB01", {"FB01"}, "\uFB01"},
      {"stra\u00dfe", {}, "Stra\u00dfe"}, {"CAF\u00c9.ss01", {"0043", "00C9"}, ""},
  };
  for (const auto& [name, unicodes, note] : more) {
    auto g = std::make_unique<VQGlyph>(QString::fromUtf8(name));
    g->unicodes_ = unicodes;
    g->note_ = QString::fromUtf8(note);
    font->addGlyph(std::move(g));
  }
  font->resetCache();
  return font;
}

QStringList passing(const VQFont& font, const VQPredicate& p, const VQGlyphSearchTexts* texts) {
  QStringList names;
  for (size_t i = 0; i < font.countOfVezozu(); ++i) {
    const VQGlyph* g = font.glyphAtIndex(i);
    VQPredicate::GlyphTexts t;
    const bool kept = texts && texts->textsAt(i, g, &t);
    if (p.evaluateWithObject(g, kept ? &t : nullptr)) names << g->name();
  }
  return names;
}

// Every comparison of the name and of the Unicode values, with every option, against needles
// that folding changes or not: the kept texts give what the glyphs themselves give.
TEST(GlyphSearchTexts, KeptTextsGiveWhatTheVezozuGive) {
  auto font = makeSearchFont();
  VQGlyphSearchTexts texts;
  texts.update(font.get());
  const char* formats[] = {"name == %@",         "name != %@",           "name contains %@",
                           "name beginswith %@", "name endswith %@",     "unicodeString contains %@",
                           "unicode contains %@", "note contains %@",      "note == %@",
                           "note != %@",         "note beginswith %@",    "note endswith %@"};
  const char* options[] = {"", "[c]", "[d]", "[cd]"};
  const char* needles[] = {"a",     "A",   "eclair", "\u00e9clair", "\u00c9clair", "fi",  "\uFB01", "SS",
                           "strasse", "e000", "E000", "1 E0",       "00c9",        "C9",  "caf\u00e9", "a.sc",
                           ".ss01", "",     "\u0301", "sc"};
  int kept = 0;
  for (const char* format : formats)
    for (const char* option : options) {
      QString f = QString::fromLatin1(format);
      const qsizetype space = f.indexOf(QLatin1Char(' '), f.indexOf(QLatin1Char(' ')) + 1);
      f.insert(space, QLatin1String(option));
      for (const char* needle : needles) {
        auto p = VQPredicate::predicateWithFormat(f, {QString::fromUtf8(needle)});
        ASSERT_TRUE(p) << f.toStdString();
        SCOPED_TRACE(f.toStdString() + " / " + needle);
        if (p->readsGlyphTexts()) ++kept;
        EXPECT_EQ(passing(*font, *p, &texts), passing(*font, *p, nullptr));
      }
    }
  // The kept forms are used (no options and [cd]; the name, and Unicode values without a space).
  EXPECT_GT(kept, 60);
  // A few answers spelt out, as a check on the comparison itself.
  auto p = VQPredicate::predicateWithFormat("name contains[cd] %@", {QStringLiteral("fi")});
  EXPECT_EQ(passing(*font, *p, &texts), QStringList{"\uFB01"});
  p = VQPredicate::predicateWithFormat("name contains[cd] %@", {QStringLiteral("eclair")});
  EXPECT_EQ(passing(*font, *p, &texts), QStringList{"\u00c9clair"});
  p = VQPredicate::predicateWithFormat("unicodeString contains[cd] %@", {QStringLiteral("c9")});
  EXPECT_EQ(passing(*font, *p, &texts), (QStringList{"\u00c9clair", "CAF\u00c9.ss01"}));
  // "43 00" runs across two values: searched in the joined text, never in the kept one.
  p = VQPredicate::predicateWithFormat("unicodeString contains %@", {QStringLiteral("43 00")});
  EXPECT_FALSE(p->readsGlyphTexts());
  EXPECT_EQ(passing(*font, *p, &texts), QStringList{"CAF\u00c9.ss01"});
}

// What is kept is made again after each kind of edit, and only then; a glyph at a position the
// texts do not know is read itself.
TEST(GlyphSearchTexts, MadeAgainAfterEditsOnly) {
  auto font = makeSearchFont();
  VQGlyphSearchTexts texts;
  auto byName = VQPredicate::predicateWithFormat("name contains[cd] %@", {QStringLiteral("zed")});
  auto byValue = VQPredicate::predicateWithFormat("unicodeString contains[cd] %@", {QStringLiteral("2a6d")});
  auto shown = [&](const VQPredicate& p) {
    texts.update(font.get());
    return passing(*font, p, &texts);
  };
  EXPECT_TRUE(shown(*byName).isEmpty());
  EXPECT_EQ(texts.countOfBuilds(), 1u);
  EXPECT_TRUE(shown(*byName).isEmpty());
  EXPECT_EQ(texts.countOfBuilds(), 1u);  // nothing changed

  struct Edit {
    const char* what;
    std::function<void()> edit;
    const VQPredicate* predicate;
    QStringList expected;
  };
  const Edit edits[] = {
      {"renaming", [&] { ASSERT_TRUE(font->glyphForName("B")->setName("Zed")); }, byName.get(), {"Zed"}},
      {"renaming back", [&] { ASSERT_TRUE(font->glyphForName("Zed")->setName("B")); }, byName.get(), {}},
      {"a Unicode value", [&] { font->glyphForName("one")->setUnicodes({"2A6D6"}); }, byValue.get(), {"one"}},
      {"adding a glyph", [&] { font->addGlyph(std::make_unique<VQGlyph>("zed.alt")); }, byName.get(), {"zed.alt"}},
      {"inserting a glyph first", [&] { font->insertGlyph(std::make_unique<VQGlyph>("zed"), 0); }, byName.get(),
       {"zed", "zed.alt"}},
      {"removing a glyph", [&] { font->removeGlyph(font->glyphForName("zed.alt")); }, byName.get(), {"zed"}},
      {"gathered while updates are off", [&] {
         font->disableUpdateInterface();
         font->glyphForName("zed")->setName("zee");
         font->glyphForName("a")->setName("a.zed");
       }, byName.get(), {"a.zed"}},
  };
  quint64 builds = texts.countOfBuilds();
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit();
    EXPECT_EQ(shown(*e.predicate), e.expected);
    EXPECT_EQ(texts.countOfBuilds(), ++builds);
    EXPECT_EQ(passing(*font, *e.predicate, nullptr), e.expected);
  }
  font->enableUpdateInterface();

  // Notes are kept too: a note set, changed, undone or cleared is followed (the glyph alone has
  // its texts made again), and a search of names and values alone reads no glyph.
  auto byNote = VQPredicate::predicateWithFormat("note contains[cd] %@", {QStringLiteral("zed")});
  EXPECT_TRUE(byNote->readsGlyphTexts());
  EXPECT_TRUE(byNote->readsOnlyGlyphTexts());
  const struct {
    const char* what;
    std::function<void()> edit;
    QStringList expected;
  } noteEdits[] = {
      {"a note set", [&] { font->glyphForName("A")->setNote("Zed's"); }, {"A"}},
      {"a second one", [&] { font->glyphForName("one")->setNote(QString::fromUtf8("z\u00e9d")); }, {"A", "one"}},
      {"a note changed", [&] { font->glyphForName("A")->setNote("Zee"); }, {"one"}},
      {"undone", [&] { font->glyphForName("A")->undoManager()->undo(); }, {"A", "one"}},
      {"a note cleared", [&] { font->glyphForName("one")->setNote(QString()); }, {"A"}},
  };
  for (const auto& e : noteEdits) {
    SCOPED_TRACE(e.what);
    const quint64 made = texts.countOfTextsMade();
    e.edit();
    EXPECT_FALSE(texts.isComplete(font.get()));
    EXPECT_EQ(shown(*byNote), e.expected);
    EXPECT_EQ(texts.countOfTextsMade(), made + 1);
    EXPECT_EQ(texts.countOfBuilds(), ++builds);
    EXPECT_EQ(passing(*font, *byNote, nullptr), e.expected);
  }
  EXPECT_FALSE(VQPredicate::predicateWithFormat("category == %@", {QStringLiteral("Letter")})->readsOnlyGlyphTexts());
  EXPECT_FALSE(VQPredicate::predicateWithFormat("(name contains %@) || (note contains[c] %@)",
                                                {QStringLiteral("a"), QStringLiteral("a")})
                   ->readsOnlyGlyphTexts());

  // Another font is never answered from the first one's texts.
  auto other = makeSearchFont();
  texts.update(other.get());
  EXPECT_EQ(texts.countOfBuilds(), ++builds);
  VQPredicate::GlyphTexts t;
  EXPECT_FALSE(texts.textsAt(0, font->glyphAtIndex(0), &t));
  EXPECT_TRUE(texts.textsAt(0, other->glyphAtIndex(0), &t));
  EXPECT_EQ(t.name.toString(), other->glyphAtIndex(0)->name());
  texts.clear();
  texts.update(other.get());
  EXPECT_EQ(texts.countOfBuilds(), ++builds);
}

}  // namespace

namespace {

// The passing names through the kept texts, checked against reading every glyph itself.
QStringList checkedPassing(const VQFont& font, const VQPredicate& p, const VQGlyphSearchTexts& texts) {
  const QStringList kept = passing(font, p, &texts);
  EXPECT_EQ(kept, passing(font, p, nullptr));
  return kept;
}

// After each kind of edit only the edited vezozu have their texts made again; the others keep
// theirs wherever they moved to, and a search finds exactly the right vezozu.
TEST(GlyphSearchTexts, OnlyEditedVezozuAreMadeAgain) {
  auto font = makeSearchFont();
  VQGlyphSearchTexts texts;
  texts.update(font.get());
  const size_t count = font->countOfVezozu();
  EXPECT_EQ(texts.countOfTextsMade(), count);
  EXPECT_TRUE(texts.isComplete(font.get()));

  auto contains = [](const char* needle, bool notes = false) {
    const QString n = QString::fromUtf8(needle);
    if (notes)
      return VQPredicate::predicateWithFormat(
          "(name contains[cd] %@) || (unicodeString contains[cd] %@) || (note contains[cd] %@)", {n, n, n});
    return VQPredicate::predicateWithFormat("(name contains[cd] %@) || (unicodeString contains[cd] %@)", {n, n});
  };
  struct Edit {
    const char* what;
    std::function<void()> edit;
    size_t made;  // texts made again
    const char* needle;
    QStringList expected;
    bool notes = false;  // the search reads notes as well
  };
  const Edit edits[] = {
      {"renaming", [&] { ASSERT_TRUE(font->glyphForName("B")->setName("Qu\u00e9")); }, 1, "que", {"Qu\u00e9"}},
      {"a Unicode value", [&] { font->glyphForName("one")->setUnicodes({"2A6D6", "0031"}); }, 1, "2a6d6", {"one"}},
      {"a value taken away", [&] { font->glyphForName("Aacute")->setUnicodes({"00C1"}); }, 1, "e000", {}},
      {"adding two", [&] {
         font->addGlyph(std::make_unique<VQGlyph>("que.alt"));
         auto g = std::make_unique<VQGlyph>("q.sc");
         g->unicodes_ = {"E071"};
         font->addGlyph(std::move(g));
       }, 2, "e07", {"q.sc"}},
      {"inserting first", [&] { font->insertGlyph(std::make_unique<VQGlyph>("queue"), 0); }, 1, "que",
       {"queue", "Qu\u00e9", "que.alt"}},
      {"removing", [&] { font->removeGlyph(font->glyphForName("que.alt")); }, 0, "que", {"queue", "Qu\u00e9"}},
      {"moving the last glyph first", [&] {
         VQGlyph* last = font->glyphAtIndex(font->countOfVezozu() - 1);
         font->insertGlyph(font->removeGlyph(last), 0);
       }, 0, "q", {"q.sc", "queue", "Qu\u00e9", "quotedbl"}},
      {"renaming and moving at once", [&] {
         auto g = font->removeGlyph(font->glyphForName("queue"));
         ASSERT_TRUE(g->setName("zqueue"));
         font->addGlyph(std::move(g));
       }, 1, "queue", {"zqueue"}},
      {"a field set directly, then the indexes rebuilt", [&] {
         font->glyphForName("a")->name_ = QStringLiteral("a.que");
         font->resetCache();
       }, 1, "que", {"Qu\u00e9", "a.que", "zqueue"}},
      {"moving, with a pass in between", [&] {
         auto g = font->removeGlyph(font->glyphForName("a.sc"));
         texts.refresh(font.get());
         font->insertGlyph(std::move(g), 2);
       }, 0, "a.sc", {"a.sc"}},
      {"a note, which the search reads", [&] { font->glyphForName("A")->setNote("que"); }, 1, "que",
       {"A", "Qu\u00e9", "a.que", "zqueue"}, true},
      {"a note set directly, then another one by its setter", [&] {
         font->glyphForName("adieresis")->note_ = QStringLiteral("Queen");
         font->glyphForName("one")->setNote(QStringLiteral("Q"));
       }, 2, "que", {"A", "Qu\u00e9", "a.que", "adieresis", "zqueue"}, true},
      {"nothing a search reads", [&] { font->glyphForName("A")->setCategory("Mark"); }, 0, "que",
       {"A", "Qu\u00e9", "a.que", "adieresis", "zqueue"}, true},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const quint64 made = texts.countOfTextsMade();
    e.edit();
    // Before the texts are made again, a search reads the edited vezozu themselves.
    texts.refresh(font.get());
    EXPECT_EQ(texts.isComplete(font.get()), e.made == 0);
    EXPECT_EQ(checkedPassing(*font, *contains(e.needle, e.notes), texts), e.expected);
    EXPECT_EQ(texts.countOfTextsMade(), made);
    texts.update(font.get());
    EXPECT_TRUE(texts.isComplete(font.get()));
    EXPECT_EQ(texts.countOfTextsMade(), made + e.made);
    EXPECT_EQ(checkedPassing(*font, *contains(e.needle, e.notes), texts), e.expected);
    // Every position holds the texts of the glyph there now.
    for (size_t i = 0; i < font->countOfVezozu(); ++i) {
      VQPredicate::GlyphTexts t;
      ASSERT_TRUE(texts.textsAt(i, font->glyphAtIndex(i), &t)) << i;
      EXPECT_EQ(t.name.toString(), font->glyphAtIndex(i)->name());
    }
  }
}

// Made a slice at a time, as idle time allows: searches between slices give the full answer, and
// edits between slices are followed.
TEST(GlyphSearchTexts, MadeSliceBySliceWithEditsBetween) {
  auto font = std::make_unique<VQFont>(true);
  for (int i = 0; i < 1000; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i, 4, 10, QLatin1Char('0')));
    g->unicodes_ = {QStringLiteral("%1").arg(0xE000 + i, 4, 16, QLatin1Char('0')).toUpper()};
    font->addGlyph(std::move(g));
  }
  VQGlyphSearchTexts texts;
  auto p = VQPredicate::predicateWithFormat("(name contains[cd] %@) || (unicodeString contains[cd] %@)",
                                            {QStringLiteral("G009"), QStringLiteral("G009")});
  int slices = 0;
  bool done = false;
  while (!done) {
    done = texts.updateSome(font.get(), 128);
    ++slices;
    EXPECT_EQ(texts.isComplete(font.get()), done);
    EXPECT_EQ(checkedPassing(*font, *p, texts).size(), 10 + (slices > 3 ? 2 : 0)) << slices;
    if (slices == 3) {
      // Between slices: a glyph whose texts are made is renamed, one whose texts are not yet
      // made is renamed, and one is removed.
      ASSERT_TRUE(font->glyphForName("g0005")->setName("g0095x"));
      ASSERT_TRUE(font->glyphForName("g0900")->setName("g0099y"));
      font->removeGlyph(font->glyphForName("g0001"));
    }
  }
  // 384 made in three slices; then 999 vezozu of which 382 kept their texts: 617 more in five.
  EXPECT_EQ(slices, 8);
  EXPECT_EQ(texts.countOfTextsMade(), 1001u);
  EXPECT_EQ(checkedPassing(*font, *p, texts), (QStringList{"g0095x", "g0090", "g0091", "g0092", "g0093", "g0094", "g0095",
                                                           "g0096", "g0097", "g0098", "g0099", "g0099y"}));
  EXPECT_TRUE(texts.updateSome(font.get(), 128));
  EXPECT_EQ(texts.countOfTextsMade(), 1001u);
}

// Comparisons of the category, subcategory and script given as kept texts (equal to the glyph's
// own, stored elsewhere) answer as the glyph's own texts do, alone and mixed with kept names and
// with keys that are never kept; the kept texts are all a comparison of those keys reads.
TEST(GlyphSearchTexts, KeptCategoriesGiveWhatTheVezozuGive) {
  auto font = makeSearchFont();
  const char* categories[][3] = {{"Letter", "Uppercase", "latin"}, {"Letter", "Lowercase", "greek"},
                                 {"Mark", "Nonspacing", ""},        {"", "", ""},
                                 {"Lettre accentu\u00e9e", "", "Latin"}};
  for (size_t i = 0; i < font->countOfVezozu(); ++i) {
    VQGlyph* g = font->glyphAtIndex(i);
    const auto& c = categories[i % std::size(categories)];
    g->storeCategory_ = true, g->category_ = QString::fromUtf8(c[0]);
    g->storeSubCategory_ = true, g->subCategory_ = QString::fromUtf8(c[1]);
    g->storeScript_ = true, g->script_ = QString::fromUtf8(c[2]);
  }
  const char* formats[] = {"category == %@",
                           "category != %@",
                           "category ==[cd] %@",
                           "category contains[c] %@",
                           "category beginswith[cd] %@",
                           "subCategory endswith %@",
                           "script == %@",
                           "script !=[c] %@",
                           "category == 'Letter' AND subCategory == %@",
                           "NOT (category == 'Mark' OR script ==[c] %@)",
                           "category == 'Letter' AND name contains[cd] %@",
                           "category == %@ OR countOfUnicodes > 1"};
  const char* needles[] = {"Letter", "letter", "LETTRE ACCENTUEE", "Upper", "case", "latin", "", "Mark", "e"};
  for (const char* format : formats)
    for (const char* needle : needles) {
      auto p = VQPredicate::predicateWithFormat(QString::fromLatin1(format), {QString::fromUtf8(needle)});
      ASSERT_TRUE(p) << format;
      SCOPED_TRACE(std::string(format) + " / " + needle);
      EXPECT_TRUE(p->readsGlyphCategories());
      QStringList kept, read;
      for (size_t i = 0; i < font->countOfVezozu(); ++i) {
        const VQGlyph* g = font->glyphAtIndex(i);
        // Copies with storage of their own: equal texts, not the glyph's.
        const QString category = QString(g->category().constData(), g->category().size());
        const QString sub = QString(g->subCategory().constData(), g->subCategory().size());
        const QString script = QString(g->script().constData(), g->script().size());
        VQPredicate::GlyphTexts t;
        t.hasTexts = false;
        t.category = &category;
        t.subCategory = &sub;
        t.script = &script;
        if (p->evaluateWithObject(g, &t)) kept << g->name();
        if (p->evaluateWithObject(g)) read << g->name();
      }
      EXPECT_EQ(kept, read);
    }
  // Which predicates read nothing but those three (their answer is the same for equal three).
  struct Reads {
    const char* format;
    bool onlyCategories, onlyKept;
  };
  const Reads reads[] = {{"category == 'Letter'", true, true},
                         {"category == 'Letter' AND NOT script == 'latin'", true, true},
                         {"category == 'Letter' AND name contains[cd] 'a'", false, true},
                         {"category == 'Letter' AND name contains[c] 'a'", false, false},
                         {"category == 'Letter' OR layer0.width > 10", false, false},
                         {"category IN {'Letter', 'Mark'}", false, false},
                         {"name == 'a'", false, true}};
  for (const Reads& r : reads) {
    auto p = VQPredicate::predicateWithFormat(QString::fromLatin1(r.format));
    ASSERT_TRUE(p) << r.format;
    EXPECT_EQ(p->readsOnlyGlyphCategories(), r.onlyCategories) << r.format;
    EXPECT_EQ(p->readsOnlyKeptValues(), r.onlyKept) << r.format;
  }
}

// A font large enough that the memory for its texts is laid out on another thread: until it is
// ready, slices make nothing and every glyph is read; edits meanwhile are followed, and the texts
// then made give what the vezozu give.
TEST(GlyphSearchTexts, LargeFontWaitsForItsMemoryWithoutBlocking) {
  auto font = std::make_unique<VQFont>(true);
  for (int i = 0; i < 20000; ++i) {
    auto g = std::make_unique<VQGlyph>(QStringLiteral("g%1").arg(i, 5, 10, QLatin1Char('0')));
    g->unicodes_ = {QStringLiteral("%1").arg(0xE000 + i, 4, 16, QLatin1Char('0')).toUpper()};
    font->addGlyph(std::move(g));
  }
  auto p = VQPredicate::predicateWithFormat("(name contains[cd] %@) || (unicodeString contains[cd] %@)",
                                            {QStringLiteral("G0009"), QStringLiteral("G0009")});
  VQGlyphSearchTexts texts;
  // The first slice asks for the memory and makes nothing; a pass meanwhile reads the vezozu.
  EXPECT_FALSE(texts.updateSome(font.get(), 2048));
  EXPECT_EQ(texts.countOfTextsMade(), 0u);
  texts.refresh(font.get());
  EXPECT_EQ(texts.missingCount(), font->countOfVezozu());
  EXPECT_EQ(checkedPassing(*font, *p, texts).size(), 10);
  // Edits before any text is made.
  ASSERT_TRUE(font->glyphForName("g00001")->setName("g00099x"));
  font->removeGlyph(font->glyphForName("g00002"));
  bool done = false;
  int slices = 0;
  while (!done && slices < 100000) {
    const quint64 before = texts.countOfTextsMade();
    done = texts.updateSome(font.get(), 2048);
    ++slices;
    EXPECT_LE(texts.countOfTextsMade() - before, 2048u);
    if (texts.countOfTextsMade() == before && !done) QThread::msleep(1);
    if (texts.countOfTextsMade() > 4000 && texts.countOfTextsMade() <= 6048) {
      // Between slices once texts are made: a renamed glyph whose texts are made.
      if (VQGlyph* g = font->glyphForName("g00093")) ASSERT_TRUE(g->setName("g00093y"));
    }
  }
  ASSERT_TRUE(done);
  EXPECT_TRUE(texts.isComplete(font.get()));
  EXPECT_EQ(texts.countOfTextsMade(), font->countOfVezozu() + 1);
  EXPECT_EQ(checkedPassing(*font, *p, texts), (QStringList{"g00099x", "g00090", "g00091", "g00092", "g00093y", "g00094",
                                                           "g00095", "g00096", "g00097", "g00098", "g00099"}));
}

}  // namespace
