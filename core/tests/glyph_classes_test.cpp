// A glyph's category, subcategory and script: looked up in the glyph database unless stored, the
// stored ones written to documents and read back, lookups following name, values and database.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/glyphdata/VQGlyphInfo.h"
#include "core/model/VQModel.h"

namespace {

VQGlyph* addGlyph(VQFont& font, const QString& name, const QString& unicode = {}) {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->setUnicode(unicode);
  return font.addGlyph(std::move(g));
}

struct Classes {
  const char* category;
  const char* subCategory;
  const char* script;
};

void expectClasses(const VQGlyph* g, Classes c) {
  SCOPED_TRACE(g->name().toStdString());
  EXPECT_EQ(g->category(), QString::fromLatin1(c.category));
  EXPECT_EQ(g->subCategory(), QString::fromLatin1(c.subCategory));
  EXPECT_EQ(g->script(), QString::fromLatin1(c.script));
}

// A document's own glyph data that calls "A" a symbol and "acutecomb" a spacing mark.
std::shared_ptr<VADuvivoVeze> ownDatabase(QTemporaryDir& dir) {
  QFile f(dir.filePath("GlyphData.xml"));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<glyphData>\n"
          "  <glyph name=\"A\" unicode=\"0041\" category=\"Symbol\" subCategory=\"Other\" script=\"\"/>\n"
          "  <glyph name=\"acutecomb\" unicode=\"0301\" category=\"Mark\" subCategory=\"Spacing\"/>\n"
          "</glyphData>\n");
  f.close();
  platform::Error error;
  auto db = VADuvivoVeze::initWithLocalFile(dir.path(), &error);
  EXPECT_TRUE(db) << error.toString().toStdString();
  return db;
}

}  // namespace

TEST(GlyphClasses, LookedUpByNameThenValuesUnlessStored) {
  VQFont font;
  // A name the database knows decides; then the first Unicode value; then the name before a
  // suffix.
  expectClasses(addGlyph(font, "A"), {"Letter", "Uppercase", "latin"});
  expectClasses(addGlyph(font, "acutecomb"), {"Mark", "Nonspacing", ""});
  expectClasses(addGlyph(font, "myAcute", "0301"), {"Mark", "Nonspacing", ""});
  expectClasses(addGlyph(font, "a.smcp"), {"Letter", "Lowercase", "latin"});
  expectClasses(addGlyph(font, "zzzunknown"), {"", "", ""});
  for (const auto& g : font.vezozu()) {
    EXPECT_FALSE(g->storeCategory() || g->storeSubCategory() || g->storeScript()) << g->name().toStdString();
  }
}

TEST(GlyphClasses, NameAndValuesChangesLookUpAgain) {
  VQFont font;
  VQGlyph* g = addGlyph(font, "glyph1", "0041");
  expectClasses(g, {"Letter", "Uppercase", "latin"});
  g->setUnicodes({"0030"});
  expectClasses(g, {"Number", "Decimal Digit", ""});
  g->setName("acutecomb");  // the name's entry wins over the value's
  expectClasses(g, {"Mark", "Nonspacing", ""});
  // Bulk changes of the import too.
  font.setNamesOfVezozu({QStringLiteral("alpha")});
  expectClasses(g, {"Letter", "Lowercase", "greek"});
  font.setNamesOfVezozu({QStringLiteral("glyph1")});
  font.setUnicodesOfVezozu({{0, QStringList{"05D0"}}});
  expectClasses(g, {"Letter", "", "hebrew"});
}

TEST(GlyphClasses, SettingStoresAndUndoLetsGo) {
  VQFont font;
  VQGlyph* g = addGlyph(font, "A", "0041");
  VQUndoManager* um = g->undoManager();
  QStringList announced;
  g->addObserver([&](VQModelObject*, const QString& key) { announced << key; });
  um->beginUndoGrouping();
  g->setCategory("Symbol");
  um->endUndoGrouping();
  EXPECT_TRUE(g->storeCategory());
  EXPECT_FALSE(g->storeSubCategory());
  expectClasses(g, {"Symbol", "Uppercase", "latin"});
  EXPECT_EQ(announced, QStringList{"category"});  // the flag changes with the value
  um->undo();
  EXPECT_FALSE(g->storeCategory());
  EXPECT_EQ(g->category(), "Letter");
  um->redo();
  EXPECT_TRUE(g->storeCategory());
  EXPECT_EQ(g->category(), "Symbol");
  // A stored value stays whatever the name becomes.
  g->setName("B");
  EXPECT_EQ(g->category(), "Symbol");
  EXPECT_EQ(g->subCategory(), "Uppercase");
  g->setName("A");

  // Storing the flag alone keeps what the glyph shows; letting go looks up again.
  g->setStoreScript(true);
  EXPECT_TRUE(g->storeScript());
  EXPECT_EQ(g->script(), "latin");
  g->setName("alpha");
  EXPECT_EQ(g->script(), "latin");
  EXPECT_EQ(g->subCategory(), "Lowercase");
  g->setStoreScript(false);
  EXPECT_EQ(g->script(), "greek");
  // A database entry applied makes the glyph follow the database again.
  g->setSubCategory("Smallcaps");
  auto entry = VADuvivoVeze::sharedManager()->glyphInfoForName("alpha");
  ASSERT_TRUE(entry);
  g->applyGlyphInfo(entry.get(), false, false);
  EXPECT_FALSE(g->storeCategory() || g->storeSubCategory() || g->storeScript());
  expectClasses(g, {"Letter", "Lowercase", "greek"});
}

TEST(GlyphClasses, OnlyStoredValuesAreWrittenAndReadBackStored) {
  VQFont font;
  VQGlyph* looked = addGlyph(font, "A", "0041");
  VQGlyph* stored = addGlyph(font, "B", "0042");
  stored->setCategory("Symbol");
  stored->setScript("");  // a stored empty script is a value too
  (void)looked->category();
  const QVariantMap dict = font.fontDict();
  QVariantMap a, b;
  for (const QVariant& v : dict.value("vezozu").toList()) {
    const QVariantMap g = v.toMap();
    (g.value("glyphname").toString() == "A" ? a : b) = g;
  }
  EXPECT_FALSE(a.contains("category") || a.contains("subCategory") || a.contains("script"));
  EXPECT_EQ(b.value("category").toString(), "Symbol");
  EXPECT_TRUE(b.contains("script"));
  EXPECT_FALSE(b.contains("subCategory"));

  auto back = VQFont::initWithFontDict(dict);
  ASSERT_TRUE(back);
  const VQGlyph* A = back->glyphForName("A");
  const VQGlyph* B = back->glyphForName("B");
  ASSERT_TRUE(A && B);
  EXPECT_FALSE(A->storeCategory() || A->storeSubCategory() || A->storeScript());
  expectClasses(A, {"Letter", "Uppercase", "latin"});
  EXPECT_TRUE(B->storeCategory());
  EXPECT_TRUE(B->storeScript());
  EXPECT_FALSE(B->storeSubCategory());
  expectClasses(B, {"Symbol", "Uppercase", ""});
  EXPECT_TRUE(B->isEqualTo(*stored));

  // A record that carries the flag beside a shown value (as the clipboard's does) is looked up.
  QVariantMap record = b;
  record.insert("storeCategory", false);
  auto pasted = VQGlyph::initWithGlyphDict(record);
  ASSERT_TRUE(pasted);
  EXPECT_FALSE(pasted->storeCategory());
  EXPECT_EQ(pasted->category(), "Letter");
}

TEST(GlyphClasses, TheDocumentsOwnDatabaseAndItsChanges) {
  QTemporaryDir dir;
  auto own = ownDatabase(dir);
  ASSERT_TRUE(own);
  VQFont font;
  VQGlyph* A = addGlyph(font, "A", "0041");
  VQGlyph* acute = addGlyph(font, "acutecomb", "0301");
  VQGlyph* B = addGlyph(font, "B", "0042");
  B->setCategory("Number");
  expectClasses(A, {"Letter", "Uppercase", "latin"});
  QStringList announced;
  font.addObserver([&](VQModelObject*, const QString& key) { announced << key; });
  font.setVezozuInfo(own);
  EXPECT_TRUE(announced.contains("vezozuInfo"));
  expectClasses(A, {"Symbol", "Other", ""});
  EXPECT_EQ(acute->subCategory(), "Spacing");
  EXPECT_EQ(B->category(), "Number");  // stored: no database changes it
  // Copies and generated instances look up where the font does.
  auto copy = font.copy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->glyphForName("A")->category(), "Symbol");
  auto instance = std::make_unique<VQInstance>();
  instance->setName("Regular");
  VQInstance* inst = instance.get();
  font.addInstance(std::move(instance));
  auto generated = font.generateInstance(inst);
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->glyphForName("acutecomb")->subCategory(), "Spacing");
  EXPECT_EQ(generated->glyphForName("B")->category(), "Number");
  EXPECT_TRUE(generated->glyphForName("B")->storeCategory());
  // Back to the shared database.
  font.setVezozuInfo(nullptr);
  expectClasses(A, {"Letter", "Uppercase", "latin"});
  EXPECT_EQ(acute->subCategory(), "Nonspacing");
  // A glyph moved to another font looks up in that font's database.
  auto moved = font.removeGlyph(A);
  ASSERT_TRUE(moved);
  VQFont other;
  other.setVezozuInfo(own);
  EXPECT_EQ(other.addGlyph(std::move(moved))->category(), "Symbol");
}

// Many readers at once (export workers read the classes of vezozu and of their components): each
// sees the database's answer, and a large font's vezozu are looked up once each.
TEST(GlyphClasses, ReadersOnSeveralThreadsAgree) {
  VQFont font;
  std::vector<VQGlyph*> vezozu;
  for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c)
    vezozu.push_back(addGlyph(font, QStringLiteral("g%1").arg(uint(c)), QString::asprintf("%04X", uint(c))));
  vezozu.push_back(addGlyph(font, "acutecomb"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < vezozu.size(); ++i) {
        const VQGlyph* g = vezozu[(i * 7 + size_t(t) * 991) % vezozu.size()];
        const bool mark = g->name() == "acutecomb";
        if (g->category() != (mark ? "Mark" : "Letter") || g->script() != (mark ? "" : "han")) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
