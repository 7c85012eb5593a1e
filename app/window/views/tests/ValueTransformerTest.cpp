// Value transformers: forward and reverse tables with missing values and wrong types, the
// arithmetic of typed numbers under a comma-decimal locale, and the registration order.
#include "app/window/views/VQValueTransformers.h"
#include "platform/Binding.h"
#include "app/window/views/tests/CommaDecimalLocale.h"

#include <QApplication>
#include <QColor>
#include <QLocale>
#include <QPalette>
#include <gtest/gtest.h>
#include <clocale>

using namespace views;

namespace {

// Runs tables of labelled inputs and expected outputs through the transformers, forward and in
// places in reverse, then looks transformers up by name and uses them through bindings. check
// drives the tables; a QVariant() in them is a missing value, distinct from an empty text or list,
// and several transformers keep that difference. Registration fills a registry shared by the whole
// process, so the lookup and binding tests call registerValueTransformers themselves and do not
// depend on which test ran first.
struct Row {
  const char* what;
  QVariant in;
  QVariant out;
};

// The direction holds for the whole table. A mismatch is reported and the loop goes on; the type
// name is printed because values of different types, such as 120 and 120.0, can look the same as
// text.
void check(const ValueTransformer& t, const std::vector<Row>& rows, bool reverse = false) {
  for (const Row& r : rows) {
    const QVariant got = reverse ? t.reverseTransformedValue(r.in) : t.transformedValue(r.in);
    EXPECT_EQ(got, r.out) << r.what << ": got " << got.toString().toStdString() << " (" << got.typeName() << ")";
  }
}

QVariantList texts(std::initializer_list<const char*> l) {
  QVariantList out;
  for (const char* s : l) out << QString::fromUtf8(s);
  return out;
}


}  // namespace

TEST(ValueTransformers, BoolTransformerNegates) {
  VQBoolTransformer t;
  EXPECT_TRUE(t.allowsReverseTransformation());
  // The value is read as true or false, then negated. The text "0", a missing value and a list
  // count as false and so give true; 2 and "yes" count as true.
  check(t, {{"YES", true, false}, {"NO", false, true}, {"missing", QVariant(), true}, {"number 0", 0, true},
            {"number 2", 2, false}, {"text yes", QStringLiteral("yes"), false}, {"text 0", QStringLiteral("0"), true},
            {"a list", QVariantList{1}, true}});
  check(t, {{"reverse NO", false, true}, {"reverse YES", true, false}, {"reverse missing", QVariant(), true}}, true);
}

TEST(ValueTransformers, ArrayToStringListJoinsAndSplitsAtEveryNewline) {
  VQArrayToStringListTransformer t;
  // An empty list gives empty text, but a missing value or a non-list gives a missing value.
  check(t, {{"two texts", texts({"a", "b"}), QStringLiteral("a\nb")},
            {"numbers", QVariantList{1, 2.5}, QStringLiteral("1\n2.5")},
            {"empty", QVariantList{}, QString()},
            {"missing", QVariant(), QVariant()},
            {"a text is no list", QStringLiteral("a"), QVariant()}});
  // A text with n separators gives n + 1 items. CR LF counts as two separators, hence the empty
  // item between a and b. Empty text gives one empty item, so an empty list does not survive the
  // round trip.
  check(t,
        {{"two line feeds", QStringLiteral("a\n\nb"), texts({"a", "", "b"})},
         {"CR LF", QStringLiteral("a\r\nb"), texts({"a", "", "b"})},
         {"every separator", QString::fromUtf16(u"a\u000Bb\u000Cc\u0085d\u2028e\u2029f"), texts({"a", "b", "c", "d", "e", "f"})},
         {"empty text", QString(), texts({""})},
         {"missing", QVariant(), QVariant()},
         {"a number", 3, QVariant()}},
        true);
}

TEST(ValueTransformers, AddDefaultValuePutsNoneFirstAndLeavesTheInputAlone) {
  VQAddDefaultValueTransformer t;
  EXPECT_FALSE(t.allowsReverseTransformation());
  const QVariantList input = texts({"x"});
  // A value that is not a list is treated as an empty one, so 4 gives just "[none]".
  check(t, {{"empty", QVariantList{}, texts({"[none]"})},
            {"missing", QVariant(), texts({"[none]"})},
            {"one", input, texts({"[none]", "x"})},
            {"wrong type", 4, texts({"[none]"})}});
  EXPECT_EQ(input, texts({"x"}));
  EXPECT_EQ(t.reverseTransformedValue(texts({"[none]"})), QVariant());
}

TEST(ValueTransformers, ArrayToStringTransformatorJoinsTextsOrNames) {
  VQArrayToStringTransformator t;
  const QVariant a = QVariantMap{{"name", "a"}}, b = QVariantMap{{"name", "b"}}, anon = QVariantMap{};
  // Texts get ", " between them, whereas a named object adds its name and a trailing space. The
  // object without a name adds nothing: "a " + "" + "b ".
  check(t, {{"texts", texts({"x", "y"}), QStringLiteral("x, y")},
            {"named objects", QVariantList{a, anon, b}, QStringLiteral("a b ")},
            {"empty", QVariantList{}, QString()},
            {"a text", QStringLiteral("t"), QStringLiteral("t")},
            {"missing", QVariant(), QString()},
            {"a number", 5, QString()}});
  // The split is at comma plus space, so "y,z" stays whole.
  check(t, {{"split", QStringLiteral("x, y,z"), texts({"x", "y,z"})}, {"not text", 1, QVariantList{}}}, true);
}

TEST(ValueTransformers, StringToNumberBothWays) {
  VQStringToNumberValueTransformer t;
  check(t, {{"numbers", QVariantList{1, 2}, texts({"1", "2"})}, {"empty", QVariantList{}, QVariantList{}},
            {"missing", QVariant(), QVariant()}});
  // Leading digits are read after optional space and sign, so " -4x" gives -4 and "abc" gives 0.
  // Fractions are cut toward zero, -2.5 to -2, and a text too large stops at the largest long long
  // instead of wrapping.
  check(t,
        {{"texts", texts({"12", "3.7", "abc", " -4x"}), QVariantList{12LL, 3LL, 0LL, -4LL}},
         {"numbers", QVariantList{7.9, -2.5}, QVariantList{7LL, -2LL}},
         {"huge", texts({"99999999999999999999"}), QVariantList{qlonglong(std::numeric_limits<long long>::max())}},
         {"empty", QVariantList{}, QVariantList{}},
         {"a text is no list", QStringLiteral("12"), QVariant()}},
        true);
}

TEST(ValueTransformers, Uni2CharGivesOneCharacterUpToTheLastCodePoint) {
  VQUni2CharValueTransformer t;
  // Text is read as hexadecimal: 41 is 65, the code of A. 1F600 lies above FFFF and takes two
  // QChars, which is why fromUcs4 builds the expected text. 10FFFE is the highest value here that
  // gives a character.
  check(t, {{"41", QStringLiteral("41"), QStringLiteral("A")},
            {"lower case", QStringLiteral("e9"), QString(QChar(0xE9))},
            {"beyond the BMP", QStringLiteral("1F600"), QString::fromUcs4(U"\U0001F600", 1)},
            {"10FFFE", QStringLiteral("10FFFE"), QString::fromUcs4(U"\U0010FFFE", 1)},
            {"10FFFF", QStringLiteral("10FFFF"), QString()},
            {"110000", QStringLiteral("110000"), QString()},
            {"overflowing", QStringLiteral("FFFFFFFFFFFFFFFFFFFF41"), QString()},
            {"empty", QString(), QString()},
            {"missing", QVariant(), QString()},
            {"a number", 65, QString()}});
}

TEST(ValueTransformers, ProcessMathUnderACommaDecimalLocale) {
  CommaDecimalLocale locale;
  VQProcessMathValueTransformer t;
  // Halves round away from zero, and 1e300 is held at the largest int.
  check(t, {{"2.5", 2.5, QStringLiteral("3")}, {"-2.5", -2.5, QStringLiteral("-3")}, {"2.4", 2.4, QStringLiteral("2")},
            {"huge", 1e300, QString::number(std::numeric_limits<int>::max())}, {"missing", QVariant(), QVariant()}});
  // The dot is the decimal sign even under this locale: "1,5+1" reads 1, passes over the rest up
  // to the plus and gives 2. Operands are read in single precision but added as doubles, hence
  // double(0.1f) + double(0.2f). In "-5*-2" both minus signs belong to the numbers.
  check(t,
        {{"100+20", QStringLiteral("100+20"), 120.0},
         {"10 / 4", QStringLiteral("10 / 4"), 2.5},
         {"-5*-2", QStringLiteral("-5*-2"), 10.0},
         {"5-3", QStringLiteral("5-3"), 2.0},
         {"45°", QStringLiteral("45°"), 45.0},
         {"90°", QStringLiteral("90°"), 90.0},
         {"12abc", QStringLiteral("12abc"), 12.0},
         {"abc", QStringLiteral("abc"), 0.0},
         {"1,5+1", QStringLiteral("1,5+1"), 2.0},
         {"0.1+0.2", QStringLiteral("0.1+0.2"), double(0.1f) + double(0.2f)},
         {"1.5", QStringLiteral("1.5"), 1.5},
         {"long", QString(5000, u'-') + QStringLiteral("x"), 0.0}},
        true);
}

TEST(ValueTransformers, BoolToColorAndFeatureNames) {
  VQBoolToColorValueTransformer c;
  const QPalette p = QApplication::palette();
  EXPECT_EQ(c.transformedValue(true).value<QColor>(), p.color(QPalette::Active, QPalette::WindowText));
  EXPECT_EQ(c.transformedValue(false).value<QColor>(), p.color(QPalette::Disabled, QPalette::WindowText));
  // A missing value gets the colour of false.
  EXPECT_EQ(c.transformedValue(QVariant()).value<QColor>(), p.color(QPalette::Disabled, QPalette::WindowText));
  VQLocalizeFeatureNameValueTransformer f;
  EXPECT_EQ(f.transformedValue(QStringLiteral("zzzz")), QStringLiteral("zzzz"));
  EXPECT_EQ(f.transformedValue(QVariant()), QString());
}

TEST(ValueTransformers, RegisteredByNameInTheApplicationsOrder) {
  registerValueTransformers();
  // Positions matter, as the lists are compared item by item. Some names differ from their class
  // names, so the lookup of "VQUni2CharValueTransformer" further down finds nothing.
  const QStringList expected{"VQBoolTransformer",           "VQArrayToStringListTransformer", "VQAddDefaultValueTransformer",
                             "arrayToStringTransformator",  "stringToNumberValueTransformer", "uni2CharValueTransformer",
                             "processMathValueTransformer", "VQBoolToColorValueTransformer",  "localizeFeatureNameValueTransformer"};
  EXPECT_EQ(ValueTransformer::valueTransformerNames(), expected);
  EXPECT_NE(std::dynamic_pointer_cast<VQUni2CharValueTransformer>(ValueTransformer::valueTransformerForName("uni2CharValueTransformer")),
            nullptr);
  EXPECT_EQ(ValueTransformer::valueTransformerForName("VQUni2CharValueTransformer"), nullptr);
  // A second registration keeps one entry per name.
  registerValueTransformers();
  EXPECT_EQ(ValueTransformer::valueTransformerNames().size(), 9);
}

TEST(ValueTransformers, BindingsFindTheRegisteredTransformersByName) {
  registerValueTransformers();
  struct Model : platform::KeyValueObservable {
    QVariantMap values;
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    void setValueForKey(const QVariant& v, const QString& key) override { values.insert(key, v); }
  } model;
  model.values.insert("hidden", true);
  model.values.insert("unicode", "41");
  model.values.insert("names", QVariantList{"a", "b"});
  platform::Binding shown(&model, "hidden", "VQBoolTransformer");
  EXPECT_EQ(shown.read(), QVariant(false));
  shown.write(false);  // reversible: negated on the way back
  EXPECT_EQ(model.values.value("hidden"), QVariant(true));
  platform::Binding character(&model, "unicode", "uni2CharValueTransformer");
  EXPECT_EQ(character.read(), QVariant("A"));
  character.write("B");  // not reversible: the value goes through unchanged
  // "B" is stored as written, not as its code 42.
  EXPECT_EQ(model.values.value("unicode"), QVariant("B"));
  platform::Binding lines(&model, "names", "VQArrayToStringListTransformer");
  EXPECT_EQ(lines.read(), QVariant("a\nb"));
  lines.write("x\ny");
  EXPECT_EQ(model.values.value("names"), (QVariant(QVariantList{"x", "y"})));
  platform::Binding unknown(&model, "hidden", "noSuchTransformer");
  // hidden is true because shown.write(false) stored the negation. An unknown transformer name
  // leaves the value as it is, where VQBoolTransformer would give false.
  EXPECT_EQ(unknown.read(), QVariant(true));
}
