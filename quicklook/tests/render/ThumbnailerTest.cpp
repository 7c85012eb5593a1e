// morvane-thumbnailer from the outside: pictures of fixture documents checked for ink where the
// layout puts each glyph (stems filled, counters empty), PDF output through pdftoppm, and the
// exit status and single log line for input that gives no picture.
#include "quicklook/tests/render/RenderTestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using rt::Box;
using rt::Glyph;
using rt::Layer;
using rt::Master;

namespace {

struct Rendered {
  rt::Run run;
  rt::Picture picture;
};

// Runs the thumbnailer on `text` and reads the PNG back; `canvas` is the layout's size.
Rendered render(const QString& name, const std::string& text, QSizeF canvas, QStringList extra = {}) {
  static QTemporaryDir dir;
  const QString in = dir.filePath(name + ".morvane"), out = dir.filePath(name + ".png");
  QFile::remove(out);
  rt::writeText(in, text);
  Rendered r;
  r.run = rt::runThumbnailer(extra << QStringLiteral("-s") << QStringLiteral("1024") << in << out);
  r.picture.image = QImage(out);
  r.picture.canvas = canvas;
  rt::keep(out);
  return r;
}

Glyph letter(const std::string& name, const std::string& uni, double x0, double y0, double x1, double y1,
             double width, const std::vector<std::string>& masters = {"M1"}) {
  Glyph g{name, uni, {}, {}};
  for (const auto& m : masters) g.layers.push_back(rt::boxLetter(m, x0, y0, x1, y1, width));
  return g;
}

}  // namespace

TEST(Thumbnailer, OneMasterThumbnailPlacesAandG) {
  // A: 50..550 x 0..700, counter 200..400 x 210..490; g: 50..450 x -200..500.
  const std::string doc = rt::document({{"M1"}}, {letter("A", "0041", 50, 0, 550, 700, 600),
                                                  letter("g", "0067", 50, -200, 450, 500, 500)});
  Rendered r = render("one-master", doc, {1300, 1200});
  ASSERT_EQ(r.run.exitCode, 0) << r.run.stderrLines.join('\n').toStdString();
  EXPECT_TRUE(r.run.stderrLines.isEmpty());
  ASSERT_TRUE(r.picture.valid());
  EXPECT_EQ(r.picture.image.size(), QSize(1024, 945));  // the longer side is SIZE
  // Baseline at 300 (100 below the descender); A starts at x = 100, g at 700.
  EXPECT_TRUE(r.picture.ink(100 + 100, 300 + 350));   // A's left stem
  EXPECT_TRUE(r.picture.clear(100 + 300, 300 + 350));  // A's counter
  EXPECT_TRUE(r.picture.ink(700 + 100, 300 + 0));     // g's stem at the baseline
  EXPECT_TRUE(r.picture.clear(700 + 250, 300 + 150));  // g's counter
  EXPECT_TRUE(r.picture.clear(660, 600));              // between the glyphs
  EXPECT_TRUE(r.picture.clear(50, 600));               // left margin
  EXPECT_TRUE(r.picture.clear(1250, 600));             // right margin
  EXPECT_TRUE(r.picture.clear(400, 1150));             // above the ascender
}

TEST(Thumbnailer, SeveralMastersDrawTheMeanAndEachMasterOverIt) {
  // The second master's A is bolder to the right; the mean lies between.
  Glyph A{"A", "0041", {rt::boxLetter("M1", 50, 0, 450, 700, 600), rt::boxLetter("M2", 50, 0, 650, 700, 800)}, {}};
  const std::string doc =
      rt::document({{"M1"}, {"M2"}}, {A, letter("g", "0067", 50, -200, 450, 500, 500, {"M1", "M2"})});
  // maxWidth(A) = 800: canvas 100 + 800 + 500 + 100. Each outline is right-aligned in that box
  // by its own width: mean (700) from 200, master 1 (600) from 300, master 2 (800) from 100.
  Rendered r = render("two-masters", doc, {1500, 1200});
  ASSERT_EQ(r.run.exitCode, 0);
  const auto& p = r.picture;
  EXPECT_TRUE(p.ink(300, 650));  // the mean's left stem (250..400)
  EXPECT_TRUE(p.ink(700, 650));  // every outline's right stem
  EXPECT_TRUE(p.clear(520, 650));  // inside every counter
  // Only master 2 reaches 150..250: grey, neither ink nor background.
  const double grey = p.luminance(200, 650), bg = p.luminance(120, 650);
  EXPECT_LT(grey, bg - 15);
  EXPECT_GT(grey, 60);
  // Second glyph at 100 + 800 = 900.
  EXPECT_TRUE(p.ink(900 + 80, 300));
  EXPECT_TRUE(p.clear(900 + 250, 300 + 150));
}

TEST(Thumbnailer, SmartComponentDrawsItsInterpolatedPart) {
  // "_bar" has a Width axis; its top layer is three times as wide. A places it at the top.
  Glyph bar{"_bar", "",
            {{"M1", {{0, 0, 100, 700}}, 100, "partSelection = {\nWidth = 1;\n};\n", {}},
             {"T", {{0, 0, 300, 700}}, 300, "partSelection = {\nWidth = 2;\n};\n", "M1"}},
            "partsSettings = (\n{\nname = Width;\nbottomName = Low;\nbottomValue = 0;\ntopName = High;\n"
            "topValue = 100;\n}\n);\n"};
  auto withPiece = [&](int width) {
    Glyph A{"A", "0041",
            {{"M1", {}, 600,
              "components = (\n{\nname = _bar;\npiece = {\nWidth = " + std::to_string(width) +
                  ";\n};\ntransform = \"{1, 0, 0, 1, 100, 0}\";\n}\n);\n",
              {}}},
            {}};
    return rt::document({{"M1"}}, {bar, A});
  };
  Rendered wide = render("smart-wide", withPiece(100), {800, 1200});
  ASSERT_EQ(wide.run.exitCode, 0);
  EXPECT_TRUE(wide.picture.ink(100 + 100 + 50, 650));
  EXPECT_TRUE(wide.picture.ink(100 + 100 + 250, 650));  // only the interpolated bar reaches here
  EXPECT_TRUE(wide.picture.clear(100 + 100 + 350, 650));
  Rendered narrow = render("smart-narrow", withPiece(0), {800, 1200});
  ASSERT_EQ(narrow.run.exitCode, 0);
  EXPECT_TRUE(narrow.picture.ink(100 + 100 + 50, 650));
  EXPECT_TRUE(narrow.picture.clear(100 + 100 + 250, 650));
}

TEST(Thumbnailer, PreviewCentresLinesAndShowsTheMasterRow) {
  Glyph n{"n", "006E", {rt::boxLetter("M1", 50, 0, 450, 500, 500), rt::boxLetter("M2", 50, 0, 450, 500, 500)}, {}};
  Glyph o{"o", "006F", {rt::boxLetter("M1", 50, 0, 450, 500, 500), rt::boxLetter("M2", 50, 0, 450, 500, 500)}, {}};
  const std::string doc = rt::document({{"M1"}, {"M2"}}, {letter("A", "0041", 50, 0, 550, 700, 600, {"M1", "M2"}), n, o});
  // Row 2000 wide; A's line at y = -1000 (600 wide); n and o on line 4.
  // Canvas: widest 2100 + 100 = 2200 wide; rows: master row, 4 more line moves: 200 + 6000.
  const QSizeF canvas(2200, 6200);
  Rendered r = render("preview-two-masters", doc, canvas, {QStringLiteral("--preview")});
  ASSERT_EQ(r.run.exitCode, 0) << r.run.stderrLines.join('\n').toStdString();
  const auto& p = r.picture;
  const double H = canvas.height(), W = canvas.width();
  // Master row: x from (2200 - 2000) / 2 = 100, baseline at H - 100 - 800.
  const double rowBase = H - 900;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(p.ink(100 + i * 500 + 100, rowBase + 250)) << i;   // stem
    EXPECT_TRUE(p.clear(100 + i * 500 + 250, rowBase + 250)) << i;  // counter
  }
  // A: line y = -1000, line width 700: x = (2200 - 700) / 2 - 100 + 100 = 750.
  const double aBase = -1000 + H - 900;
  EXPECT_TRUE(p.ink(750 + 100, aBase + 350));
  EXPECT_TRUE(p.clear(750 + 300, aBase + 350));
  EXPECT_TRUE(p.clear(700, aBase + 350));
  // n o on line 4 (y = -4000), starting at 200, line width 1200: x = (2200 - 1200) / 2 - 100 + 200 = 600.
  const double nBase = -4000 + H - 900;
  EXPECT_TRUE(p.ink(600 + 100, nBase + 250));
  EXPECT_TRUE(p.ink(1100 + 100, nBase + 250));
  EXPECT_TRUE(p.clear(600 + 250, nBase + 250));
  EXPECT_TRUE(p.clear(W / 2, 50));  // bottom margin
}

TEST(Thumbnailer, MasterRowKeepsMirroredComponents) {
  // "n" is a mirrored component of "u" in both masters: the row must still show it.
  Glyph u = letter("u", "0075", 50, 0, 450, 500, 500, {"M1", "M2"});
  auto nLayer = [](const char* id) {
    return Layer{id, {}, 500, "components = (\n{\nname = u;\ntransform = \"{-1, 0, 0, 1, 500, 0}\";\n}\n);\n", {}};
  };
  Glyph n{"n", "006E", {nLayer("M1"), nLayer("M2")}, {}};
  Glyph o = letter("o", "006F", 50, 0, 450, 500, 500, {"M1", "M2"});
  const std::string doc = rt::document({{"M1"}, {"M2"}}, {letter("A", "0041", 50, 0, 550, 700, 600, {"M1", "M2"}), n, o, u});
  const QSizeF canvas(2200, 6200);
  Rendered r = render("preview-mirrored", doc, canvas, {QStringLiteral("--preview")});
  ASSERT_EQ(r.run.exitCode, 0);
  EXPECT_TRUE(r.picture.ink(100 + 100, canvas.height() - 900 + 250));         // n of master 1
  EXPECT_TRUE(r.picture.ink(100 + 1000 + 100, canvas.height() - 900 + 250));  // n of master 2
}

TEST(Thumbnailer, PdfPreviewMatchesItsLayout) {
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  QTemporaryDir dir;
  const QString in = dir.filePath("doc.morvane"), out = dir.filePath("doc.pdf");
  rt::writeText(in, rt::document({{"M1"}}, {letter("A", "0041", 50, 0, 550, 700, 600),
                                            letter("N", "004E", 50, 0, 350, 700, 400)}));
  rt::Run run = rt::runThumbnailer({QStringLiteral("--preview"), QStringLiteral("-s"), QStringLiteral("1040"), in, out});
  ASSERT_EQ(run.exitCode, 0) << run.stderrLines.join('\n').toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  f.close();
  rt::keep(out);
  QProcess p;
  p.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                     out, dir.filePath("page")});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0);
  rt::keep(dir.filePath("page.png"));
  // Lines: A (width 700 from 100), N on line 2 (600 from 200), lines 3..5 empty: canvas 800 x 5200.
  rt::Picture pic{QImage(dir.filePath("page.png")), QSizeF(800, 5200)};
  ASSERT_FALSE(pic.image.isNull());
  EXPECT_EQ(pic.image.height(), 1040);
  EXPECT_EQ(pic.image.width(), 160);
  const double H = 5200;
  // A: x = (800 - 700) / 2 - 100 + 100 = 50; N: x = (800 - 600) / 2 - 100 + 200 = 200.
  EXPECT_TRUE(pic.ink(50 + 100, H - 900 + 350));
  EXPECT_TRUE(pic.clear(50 + 300, H - 900 + 350));
  EXPECT_TRUE(pic.ink(200 + 80, H - 1900 + 350));
  EXPECT_TRUE(pic.clear(200 + 200, H - 1900 + 350));
  EXPECT_TRUE(pic.clear(400, H - 2900 + 350));  // the empty third line
}

TEST(Thumbnailer, NoPictureExitsNonZeroWithOneLine) {
  QTemporaryDir dir;
  struct Case {
    const char* what;
    QByteArray content;  // null: no file at all
    const char* mentions;
  };
  const std::string good = rt::document({{"M1"}}, {letter("A", "0041", 50, 0, 550, 700, 600)});
  const Case cases[] = {
      {"empty file", QByteArray(""), "abort becase of font not loaded"},
      {"truncated document", QByteArray::fromStdString(good.substr(0, good.find("vezozu") + 20)),
       "Error while reading the document."},
      {"not a document", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11), "The file is corrupted."},
      {"property list without masters", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                   "<key>vezozu</key><array/></dict></plist>"),
       "Error while reading the document"},
      // Neither "A", "g" nor any letter of the font's sample.
      {"no letter to show: nothing but margins",
       QByteArray::fromStdString(rt::document({{"M1"}}, {letter("x", "E000", 0, 0, 10, 10, 500)})), "nothing to draw"},
      {"missing file", QByteArray(), "not a readable file"},
  };
  for (const Case& c : cases) {
    const QString in = dir.filePath("in.morvane"), out = dir.filePath("out.png");
    QFile::remove(in);
    QFile::remove(out);
    if (!c.content.isNull()) {
      QFile f(in);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    rt::Run r = rt::runThumbnailer({in, out});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.stderrLines.size(), 1) << c.what << ": " << r.stderrLines.join('|').toStdString();
    EXPECT_TRUE(r.stderrLines.value(0).contains(QLatin1String(c.mentions))) << c.what << ": "
                                                                            << r.stderrLines.value(0).toStdString();
    EXPECT_FALSE(QFile::exists(out)) << c.what;
  }
  // Usage errors.
  for (const QStringList& args : {QStringList{}, QStringList{"-s", "x", "a", "b"}, QStringList{"--bogus", "a", "b"}}) {
    rt::Run r = rt::runThumbnailer(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.stderrLines.size(), 1);
  }
  // An output that cannot be written: one line, nothing left behind.
  const QString in = dir.filePath("ok.morvane");
  rt::writeText(in, good);
  rt::Run r = rt::runThumbnailer({in, dir.filePath("no/such/folder/out.png")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrLines.size(), 1);
}

namespace {

// An open path of LINE nodes, for corner and cap shapes.
std::string openPath(const std::vector<std::pair<double, double>>& pts) {
  std::string s = "{\nclosed = 0;\nnodes = (\n";
  for (size_t i = 0; i < pts.size(); ++i)
    s += "\"" + rt::num(pts[i].first) + " " + rt::num(pts[i].second) + " LINE\"" + (i + 1 < pts.size() ? ",\n" : "\n");
  return s + ");\n}";
}

Glyph shapeGlyph(const std::string& name, const std::vector<std::pair<double, double>>& pts,
                 const std::string& anchors = "") {
  return {name, "", {{"M1", {}, 0, "paths = (\n" + openPath(pts) + "\n);\n" + anchors, {}}}, {}};
}

std::string hint(const char* type, const char* name, const char* origin, int options) {
  return std::string("hints = (\n{\nname = ") + name + ";\noptions = " + std::to_string(options) +
         ";\norigin = \"" + origin + "\";\ntype = " + type + ";\n}\n);\n";
}

}  // namespace

TEST(Thumbnailer, CornerAndCapComponentsShapeTheOutline) {
  // A: a plain box 50..550 x 0..700 (nodes from the bottom left, counter-clockwise).
  auto boxA = [](const std::string& hints) {
    return Glyph{"A", "0041", {{"M1", {{50, 0, 550, 700}}, 600, hints, {}}}, {}};
  };
  // A chamfer at the bottom right corner (node 1): arms along the in and out segments, placed
  // with its origin on the corner.
  Glyph chamfer = shapeGlyph("_corner.cut", {{-100, 0}, {0, 100}},
                             "anchors = (\n{\nname = left;\nposition = \"{-100, 0}\";\n},\n"
                             "{\nname = right;\nposition = \"{0, 100}\";\n}\n);\n");
  Rendered plain = render("corner-none", rt::document({{"M1"}}, {boxA("")}), {800, 1200});
  Rendered cut = render("corner-cut", rt::document({{"M1"}}, {boxA(hint("Corner", "_corner.cut", "{0, 1}", 2)), chamfer}),
                        {800, 1200});
  ASSERT_EQ(cut.run.exitCode, 0) << cut.run.stderrLines.join('\n').toStdString();
  // Glyph at x + 100, baseline at 300.
  EXPECT_TRUE(plain.picture.ink(100 + 535, 300 + 15));
  EXPECT_TRUE(cut.picture.clear(100 + 535, 300 + 15));  // cut off by the chamfer
  EXPECT_TRUE(cut.picture.ink(100 + 400, 300 + 15));
  EXPECT_TRUE(cut.picture.ink(100 + 535, 300 + 300));

  // A cap on the bottom of a stroke (nodes 0 and 1): a point reaching 150 below the baseline.
  Glyph point = shapeGlyph("_cap.point", {{0, 0}, {100, -150}, {200, 0}});
  Glyph stroke{"A", "0041", {{"M1", {{100, 0, 300, 700}}, 400, hint("Cap", "_cap.point", "{0, 0}", 2), {}}}, {}};
  Rendered cap = render("cap-point", rt::document({{"M1"}}, {stroke, point}), {600, 1200});
  ASSERT_EQ(cap.run.exitCode, 0);
  EXPECT_TRUE(cap.picture.ink(100 + 200, 300 - 80));     // inside the point
  EXPECT_TRUE(cap.picture.clear(100 + 120, 300 - 80));   // beside it
  EXPECT_TRUE(cap.picture.ink(100 + 200, 300 + 350));    // the stroke itself
}

TEST(Thumbnailer, FaultyPartsAreDrawnAroundWithoutFailing) {
  // What a damaged but readable document still shows: the rest of the glyph.
  struct Case {
    const char* what;
    std::vector<Master> masters;
    std::vector<Glyph> vezozu;
    QSizeF canvas;
    QPointF inkAt;
  };
  const Layer box{"M1", {{50, 0, 550, 700}}, 600, {}, {}};
  Layer withMissing = box;
  withMissing.extra = "components = (\n{\nname = nowhere;\ntransform = \"{1, 0, 0, 1, 0, 0}\";\n}\n);\n";
  Layer incompatible{"M2", {{50, 0, 550, 700}, {600, 0, 700, 100}}, 600, {}, {}};
  Layer shortCorner = box;
  shortCorner.extra = hint("Corner", "_corner.dot", "{0, 1}", 0);
  Layer longCorner = box;
  longCorner.extra = hint("Corner", "_corner.long", "{0, 2}", 1);
  const Case cases[] = {
      {"component naming a missing glyph", {{"M1"}}, {{"A", "0041", {withMissing}, {}}}, {800, 1200}, {200, 650}},
      {"incompatible masters: the first master", {{"M1"}, {"M2"}}, {{"A", "0041", {box, incompatible}, {}}},
       {800, 1200}, {200, 650}},
      {"corner component of one node", {{"M1"}}, {{"A", "0041", {shortCorner}, {}}, shapeGlyph("_corner.dot", {{0, 0}})},
       {800, 1200}, {200, 650}},
      {"corner component longer than its segments", {{"M1"}},
       {{"A", "0041", {longCorner}, {}}, shapeGlyph("_corner.long", {{-5000, 0}, {0, 0}, {0, 5000}})}, {800, 1200},
       {200, 650}},
  };
  int i = 0;
  for (const Case& c : cases) {
    Rendered r = render(QStringLiteral("faulty-%1").arg(i++), rt::document(c.masters, c.vezozu), c.canvas);
    EXPECT_EQ(r.run.exitCode, 0) << c.what << ": " << r.run.stderrLines.join('|').toStdString();
    ASSERT_TRUE(r.picture.valid()) << c.what;
    EXPECT_TRUE(r.picture.ink(c.inkAt.x(), c.inkAt.y())) << c.what;
  }
}

// A 280-byte binary property list whose arrays each hold the next one twice: 2^57 values once
// expanded. File managers run the thumbnailer on whatever they show, so it must give up at once
// with its one line, in little memory.
TEST(Thumbnailer, ExpandingReferencesAreRefusedQuicklyInLittleMemory) {
  QTemporaryDir dir;
  const QString in = dir.filePath("bomb.morvane"), out = dir.filePath("bomb.png"), err = dir.filePath("err.txt");
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/expanding-references-280.bplist", in));
  const QByteArray program = QFile::encodeName(rt::thumbnailerPath());
  const QByteArray inArg = QFile::encodeName(in), outArg = QFile::encodeName(out), errPath = QFile::encodeName(err);
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(inArg.constData()),
                  const_cast<char*>(outArg.constData()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // A run that still expands is stopped rather than left to fill the machine.
  QElapsedTimer clock;
  clock.start();
  int status = 0;
  struct rusage usage {};
  pid_t done = 0;
  auto residentKb = [pid] {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0LL;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0LL;
  };
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
    if (clock.elapsed() > 30000 || residentKb() > 400 * 1024) {
      kill(pid, SIGKILL);
      done = wait4(pid, &status, 0, &usage);
      break;
    }
    usleep(10000);
  }
  ASSERT_EQ(done, pid);
  ASSERT_TRUE(WIFEXITED(status)) << "stopped after " << clock.elapsed() << " ms";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "kilobytes at most";
  QFile log(err);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
  EXPECT_TRUE(lines.value(0).contains(QLatin1String("corrupted"))) << lines.value(0).toStdString();
  EXPECT_FALSE(QFile::exists(out));
}

namespace {

// The thumbnailer started with `args`, its standard error in a file; what it used, from the kernel
// (the figures /usr/bin/time -v prints).
struct Measured {
  int exitStatus = -1;
  bool exited = false;
  long maxResidentKb = 0;
  QStringList lines;
};
Measured measure(const QStringList& args, const QString& errFile) {
  const QByteArray program = QFile::encodeName(rt::thumbnailerPath()), errPath = QFile::encodeName(errFile);
  std::vector<QByteArray> owned{program};
  for (const QString& a : args) owned.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Measured m;
  const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return m;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.exited = WIFEXITED(status);
  m.exitStatus = m.exited ? WEXITSTATUS(status) : -1;
  m.maxResidentKb = usage.ru_maxrss;
  QFile log(errFile);
  if (log.open(QIODevice::ReadOnly)) m.lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  return m;
}

}  // namespace

// One glyph of three million nodes needs far more memory than a thumbnail may take: the run ends
// at its own address-space limit (512 MB unless given), with one line and no picture. A document
// larger than the document limit is not read at all.
TEST(Thumbnailer, MemoryAndDocumentSizeHaveLimits) {
  QTemporaryDir dir;
  // Written piece by piece: the test itself stays small, so that the figures measured are the
  // thumbnailer's alone (a spawned child starts with its parent's high-water mark).
  const std::string text = rt::document(
      {{"M1"}}, {{"A", "0041", {{"M1", {}, 600, "paths = (\n{\nclosed = 1;\nnodes = (\n@NODES@\n);\n}\n);\n", {}}}, {}}});
  const size_t at = text.find("@NODES@");
  const QString in = dir.filePath("huge.morvane"), out = dir.filePath("huge.png");
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(at));
    constexpr int kNodes = 3000000;
    std::string chunk;
    char line[48];
    for (int i = 0; i < kNodes; ++i) {
      const int n = std::snprintf(line, sizeof line, "\"%d %d LINE\"%s\n", i % 997, i % 991, i + 1 < kNodes ? "," : "");
      chunk.append(line, size_t(n));
      if (chunk.size() > (1 << 20)) f.write(chunk.data(), qint64(chunk.size())), chunk.clear();
    }
    f.write(chunk.data(), qint64(chunk.size()));
    const size_t rest = at + std::strlen("@NODES@");
    f.write(text.data() + rest, qint64(text.size() - rest));
  }

  // The time limit is lifted out of the way: memory alone must stop it.
  const Measured m = measure({"--time-limit", "60", in, out}, dir.filePath("err.txt"));
  ASSERT_TRUE(m.exited);
  EXPECT_EQ(m.exitStatus, 1);
  EXPECT_LT(m.maxResidentKb, 512 * 1024);
  ASSERT_EQ(m.lines.size(), 1) << m.lines.join(u'|').toStdString();
  EXPECT_TRUE(m.lines[0].contains(QLatin1String("memory limit"))) << m.lines[0].toStdString();
  EXPECT_FALSE(QFile::exists(out));

  // A limit of its own is taken as given: 64 MB is too little even for the program to load its
  // generator, so a small document fails as well, with nothing written.
  const QString small = dir.filePath("small.morvane");
  ASSERT_TRUE(rt::writeText(small, rt::document({{"M1"}}, {letter("A", "0041", 50, 0, 550, 700, 600)})));
  EXPECT_EQ(rt::runThumbnailer({small, out}).exitCode, 0);
  QFile::remove(out);
  EXPECT_EQ(rt::runThumbnailer({"--memory-limit", "64", small, out}).exitCode, 1);
  EXPECT_FALSE(QFile::exists(out));

  // The document is some 40 MB: over a limit of 16 MB it is not read.
  const Measured refused = measure({"--document-limit", "16", in, out}, dir.filePath("err.txt"));
  EXPECT_EQ(refused.exitStatus, 1);
  ASSERT_EQ(refused.lines.size(), 1);
  EXPECT_TRUE(refused.lines[0].contains(QLatin1String("larger than 16 MB"))) << refused.lines[0].toStdString();
  EXPECT_LT(refused.maxResidentKb, 200 * 1024);
  EXPECT_FALSE(QFile::exists(out));

  // Limits that are no numbers are usage errors.
  for (const QStringList& args : {QStringList{"--memory-limit", "x", in, out}, QStringList{"--document-limit", "0", in, out}})
    EXPECT_EQ(rt::runThumbnailer(args).exitCode, 2);
}
