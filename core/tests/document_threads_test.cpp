// Reading and writing large documents on several threads gives exactly what one thread gives: the
// same font, the same error at the same line, the same bytes.
#include "FixtureFont.h"
#include "core/format/DocumentFormat.h"
#include "core/format/OpenStep.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace {

QString sourceDir() { return qEnvironmentVariable("MORVANE_SOURCE_DIR", MORVANE_SOURCE_DIR_FALLBACK); }

vqformat::ReadOptions oneThread() {
  vqformat::ReadOptions o;
  o.threads = 1;
  return o;
}

// Small texts are shared out too, down to a record per run.
vqformat::ReadOptions shared(int threads, size_t chunkBytes) {
  vqformat::ReadOptions o;
  o.threads = threads;
  o.minParallelBytes = 0;
  o.chunkBytes = chunkBytes;
  return o;
}

const vqformat::ReadOptions kShared[] = {shared(2, 1), shared(4, 1), shared(8, 300), shared(3, 4096)};

struct Outcome {
  std::unique_ptr<VQFont> font;
  QString message;
  int line = 0;
  QStringList warnings;
};

Outcome read(const QByteArray& text, vqformat::ReadOptions o) {
  Outcome r;
  platform::Error e;
  o.warnings = &r.warnings;
  r.font = vqformat::readDocument(text.constData(), size_t(text.size()), "Threads.morvane", &e, o);
  if (!r.font) {
    r.message = e.localizedDescription();
    r.line = e.userInfo().value("line").toInt();
  }
  return r;
}

QByteArray glyph(int i, const QByteArray& extra = {}) {
  const QByteArray n = QByteArray::number(i);
  return "{\nglyphname = g" + n + ";\nlayers = (\n{\nlayerId = M1;\npaths = (\n{\nclosed = 1;\nnodes = (\n\"" + n +
         " 0 LINE\",\n\"10.5 " + n + " CURVE SMOOTH\"\n);\n}\n);\nwidth = " + n + ";\n}\n);\n" + extra +
         "unicode = " + QByteArray::number(0x4E00 + i, 16).toUpper() + ";\n}";
}

// A document of `count` glyphs; `edit` may change the text of each record.
QByteArray document(int count, const std::function<QByteArray(int, QByteArray)>& edit = {},
                    const QByteArray& separator = ",\n") {
  QByteArray list;
  for (int i = 0; i < count; ++i) {
    QByteArray g = glyph(i);
    if (edit) g = edit(i, g);
    list += g;
    if (i + 1 < count) list += separator;
  }
  return "{\nfamilyName = Threads;\nfontMaster = (\n{\nid = M1;\n}\n);\nunitsPerEm = 1000;\nvezozu = (\n" + list +
         "\n);\n}\n";
}

// The document with its last "vezozu" closing replaced.
QByteArray withEnd(const QByteArray& text, const QByteArray& end) {
  const qsizetype at = text.lastIndexOf("\n);\n}\n");
  return text.left(at) + end;
}

}  // namespace

TEST(DocumentThreads, SharedReadingGivesTheSameFont) {
  struct Case {
    const char* name;
    QByteArray text;
  };
  const Case cases[] = {
      {"fixture", vqformat::writeDocumentBytes(*makeFixtureFont())},
      {"large", vqformat::writeDocumentBytes(*makeLargeFont(300))},
      {"plain", document(40)},
      {"one glyph", document(1)},
      {"no glyphs", "{\nfontMaster = (\n{\nid = M1;\n}\n);\nvezozu = (\n);\n}\n"},
      {"trailing comma", withEnd(document(12), ",\n);\n}\n")},
      // Brackets, quotes and comment marks inside strings, comments and data must not move the
      // boundaries between records.
      {"brackets in values",
       document(30, [](int i, QByteArray g) {
         if (i % 3 == 0) g.replace("unicode", "note = \"} ) { \\\" ( // /* \\\\\";\nunicode");
         if (i % 3 == 1) g.replace("unicode", "userData = {blob = <00ff>; \"k}\" = \"(\";};\nunicode");
         return g;
       })},
      {"comments between records", document(20, {}, "/* } ) */ ,// {\n")},
      {"compact elements", document(10, [](int, QByteArray g) {
         return g.replace("paths = (", "anchors = (\n\"5 6 top\"\n);\ncomponents = (\n\"g0;1,0,0,1,5,5\"\n);\npaths = (");
       })},
      // Records mended while reading, in a run of their own or across runs.
      {"layer without id", document(40, [](int i, QByteArray g) { return i == 25 ? g.replace("layerId = M1;\n", "") : g; })},
      {"name repeated in a later run",
       document(40, [](int i, QByteArray g) { return i == 31 || i == 33 ? g.replace("glyphname = g3" + QByteArray::number(i % 10) + ";", "glyphname = g5;") : g; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = read(c.text, oneThread());
    ASSERT_TRUE(one.font) << one.message.toStdString();
    const QByteArray written = vqformat::writeDocumentBytes(*one.font);
    for (const auto& o : kShared) {
      SCOPED_TRACE(o.threads);
      const Outcome many = read(c.text, o);
      ASSERT_TRUE(many.font) << many.message.toStdString();
      EXPECT_TRUE(many.font->isEqualTo(*one.font));
      EXPECT_EQ(vqformat::writeDocumentBytes(*many.font), written);
      EXPECT_EQ(many.warnings, one.warnings);
      // Links and indexes are built for glyphs read on other threads too.
      for (const auto& g : many.font->vezozu()) {
        EXPECT_EQ(many.font->glyphForName(g->name()), g.get());
        for (const auto& l : g->layerList()) {
          EXPECT_EQ(l->parent(), g.get());
          for (const auto& p : l->paths()) EXPECT_EQ(p->parent(), l.get());
        }
      }
    }
  }
}

TEST(DocumentThreads, SharedReadingReportsTheSameFaultAtTheSameLine) {
  struct Case {
    const char* name;
    QByteArray text;
    const char* says;  // part of the message
  };
  auto at = [](int bad, const QByteArray& from, const QByteArray& to) {
    return [=](int i, QByteArray g) { return i == bad ? g.replace(from, to) : g; };
  };
  const Case cases[] = {
      {"wrong value in the middle", document(40, at(20, "width = 20;", "width = (20);")), "wrong type"},
      {"bad node in the middle", document(40, at(17, "\"17 0 LINE\"", "\"17 LINE\"")), "malformed node"},
      {"name repeated before a later fault",
       document(40, [](int i, QByteArray g) {
         if (i == 31) g.replace("glyphname = g31;", "glyphname = g5;");
         if (i == 35) g.replace("width = 35;", "width = ;");
         return g;
       }),
       "wrong type"},
      {"fault before a repeated name",
       document(40, [](int i, QByteArray g) {
         if (i == 10) g.replace("width = 10;", "width = ;");
         if (i == 31) g.replace("glyphname = g31;", "glyphname = g5;");
         return g;
       }),
       "wrong type"},
      {"faults in two runs",
       document(40, [](int i, QByteArray g) {
         if (i == 33) g.replace("closed = 1;", "closed = maybe;");
         if (i == 12) g.replace("closed = 1;", "closed = perhaps;");
         return g;
       }),
       "wrong type"},
      {"bad escape", document(40, at(22, "unicode", "note = \"\\Uzz\";\nunicode")), "escape"},
      {"unbalanced bracket inside a record", document(40, at(20, "unicode", "userData = {a = (1, 2};\nunicode")), ""},
      {"string running on", document(40, at(20, "glyphname = g20;", "glyphname = \"g20;")), "expected ';'"},
      {"unterminated string", document(40, at(39, "unicode", "note = \"abc;\nunicode")), "unterminated"},
      {"missing comma between records", document(40, {}, "\n"), "expected ',' or ')'"},
      {"stray element", document(40, at(20, "{\nglyphname = g20;", "g20, {\nglyphname = g20;")), "expected"},
      {"text ends in the list", document(40).left(document(40).indexOf("glyphname = g21;")), "ends early"},
      {"fault in the last record", document(40, at(39, "width = 39;", "width = 1e5;")), "wrong type"},
      {"fault after the list", withEnd(document(40), "\n);\nnote = ;\n}\n"), "wrong type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = read(c.text, oneThread());
    ASSERT_FALSE(one.font);
    EXPECT_TRUE(one.message.contains(QLatin1String(c.says))) << one.message.toStdString();
    EXPECT_GT(one.line, 1);
    for (const auto& o : kShared) {
      SCOPED_TRACE(o.threads);
      const Outcome many = read(c.text, o);
      EXPECT_FALSE(many.font);
      EXPECT_EQ(many.message, one.message);
      EXPECT_EQ(many.line, one.line);
    }
  }
  // The line is the faulty record's own, not that of a run's first record.
  const QByteArray text = document(40, at(20, "width = 20;", "width = (20);"));
  const int expected = int(text.left(text.indexOf("width = (20);")).count('\n')) + 1;
  EXPECT_EQ(read(text, kShared[0]).line, expected);
}

TEST(DocumentThreads, LargeDocumentsAreWrittenInOrderAndByteForByte) {
  // Large enough for the writer to share the glyph list out.
  auto font = makeLargeFont(6000);
  const QByteArray text = vqformat::writeDocumentBytes(*font);
  QByteArray records;
  const auto& vezozu = font->vezozu();
  for (size_t i = 0; i < vezozu.size(); ++i) {
    QByteArray g = vqformat::writeGlyph(*vezozu[i]);
    g.chop(1);
    records += g + (i + 1 < vezozu.size() ? ",\n" : "\n");
  }
  const qsizetype start = text.indexOf("\nvezozu = (\n") + 12;
  ASSERT_GT(start, 12);
  EXPECT_TRUE(text.mid(start) == records + ");\n}\n");

  // An outside reader of the line layout finds every glyph, in order, and every node.
  QTemporaryDir dir;
  const QString path = dir.filePath("Large.morvane");
  ASSERT_TRUE(font->saveToURL(path));
  QProcess p;
  p.start("/usr/bin/python3", {sourceDir() + "/core/tests/check_layout.py", path});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  EXPECT_TRUE(r["errors"].toArray().isEmpty());
  const QJsonArray names = r["glyphs"].toArray();
  ASSERT_EQ(size_t(names.size()), vezozu.size());
  size_t nodes = 0;
  for (size_t i = 0; i < vezozu.size(); ++i) {
    EXPECT_EQ(names[qsizetype(i)].toString(), vezozu[i]->name()) << i;
    for (const auto& l : vezozu[i]->layerList())
      for (const auto& path : l->paths()) nodes += path->countOfNodes();
  }
  EXPECT_EQ(size_t(r["nodes"].toInt()), nodes);

  // And read back on several threads, it is the same font.
  platform::Error e;
  auto back = VQFont::initWithURL(path, &e);
  ASSERT_TRUE(back) << e.toString().toStdString();
  EXPECT_TRUE(back->isEqualTo(*font));
}

TEST(DocumentThreads, NumbersWithFewDecimalsAreSpelledAsTheGeneralForm) {
  // The short cut for numbers with up to three decimals must give the shortest text that reads
  // back, exactly as the general conversion does.
  auto general = [](double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  };
  auto ours = [](double v) {
    vqformat::Out o;
    o.number(v);
    return std::string(o.view());
  };
  std::vector<double> values = {0.5, -0.5, 0.001, -0.001, 0.1, 0.2, 0.3, 1.005, 2.675, 100.25, -180.125, 0.999,
                                999.999, 1e-4, 5e-4, 0.0015, 4294967295.5, -4294967295.125, 4294967296.5, 123456.789,
                                0.1 + 0.2, 1.0 / 3, 2.0 / 3, std::nextafter(0.1, 1.0), std::nextafter(100.5, 0.0)};
  QRandomGenerator rng(7);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(double(qint64(rng.generate64() % 20000001) - 10000000) / 1000.0);
    values.push_back(double(qint64(rng.generate64() % 2001) - 1000) / 100.0 + 1e-9 * rng.bounded(3));
    values.push_back((rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(12)));
  }
  for (double v : values) {
    if (v == std::trunc(v)) continue;
    ASSERT_EQ(ours(v), general(v)) << v;
  }
}
