// bench_thumbnail [--vezozu N] [--keep FOLDER]
// Generates a document of N vezozu (default 65,535) with 2 masters, loads the generator plug-in
// as morvane-thumbnailer does, and times a thumbnail (256 px PNG) and a preview (1024 px PNG),
// each from opening the document to the written file. Prints the best of five runs.
// Then times the same for the hostile documents (a smart glyph of many layers, a doubling
// component chain over many masters, a corner component on every path), at the size they were
// found and ten times larger: each must give its picture, or none, in under a second.
#include "bench/common/GeneratedDocumentOptions.h"
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/render/HostileDocuments.h"
#include "quicklook/thumbnailer/Thumbnailer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string layer(const char* id, int dx) {
  std::string s = std::string("{\nlayerId = ") + id + ";\npaths = (\n{\nclosed = 1;\nnodes = (\n";
  const int x0 = 50, x1 = 450 + dx;
  const int pts[][2] = {{x0, 0}, {x1, 0}, {x1, 300}, {x1, 500}, {x1 - 100, 700}, {(x0 + x1) / 2, 700},
                        {x0 + 100, 700}, {x0, 500}, {x0, 300}};
  const char* types[] = {"LINE", "LINE", "LINE", "OFFCURVE", "OFFCURVE", "CURVE", "OFFCURVE", "OFFCURVE", "CURVE"};
  for (int i = 0; i < 9; ++i)
    s += "\"" + std::to_string(pts[i][0]) + " " + std::to_string(pts[i][1]) + " " + types[i] + "\"" +
         (i < 8 ? ",\n" : "\n");
  s += ");\n},\n{\nclosed = 1;\nnodes = (\n\"150 150 LINE\",\n\"150 550 LINE\",\n\"" + std::to_string(x1 - 100) +
       " 550 LINE\",\n\"" + std::to_string(x1 - 100) + " 150 LINE\"\n);\n}\n);\n";
  return s + "width = " + std::to_string(500 + dx) + ";\n}";
}

bool writeDocument(const QString& path, int count) {
  FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!f) return false;
  std::string head =
      "{\nfamilyName = Bench;\nfontMaster = (\n{\nascender = 800;\ndescender = -200;\nid = M1;\n},\n"
      "{\nascender = 820;\ndescender = -210;\nid = M2;\n}\n);\nvezozu = (\n";
  std::fwrite(head.data(), 1, head.size(), f);
  for (int g = 0; g < count; ++g) {
    char uni[16];
    // Printable ASCII first, so that both pictures find their letters; CJK after.
    std::snprintf(uni, sizeof uni, "%04X", g < 94 ? 0x21 + g : 0x4E00 + g % 20000);
    // "n" and "o" by name too: the preview's master row looks them up so.
    std::string name = g + 0x21 == 'n' ? "n" : g + 0x21 == 'o' ? "o" : "g" + std::to_string(g);
    std::string rec = "{\nglyphname = " + name + ";\nlayers = (\n" + layer("M1", 0) + ",\n" + layer("M2", 60) +
                      "\n);\nunicode = " + uni + ";\n}" + (g + 1 < count ? ",\n" : "\n");
    std::fwrite(rec.data(), 1, rec.size(), f);
  }
  std::string tail = ");\nunitsPerEm = 1000;\n}\n";
  std::fwrite(tail.data(), 1, tail.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const GeneratedDocumentOptions options = GeneratedDocumentOptions::parse(argc, argv);
  const int count = options.count;
  const QString keep = options.keep;
  QTemporaryDir dir;
  const QString folder = keep.isEmpty() ? dir.path() : keep;
  QDir().mkpath(folder);
  const QString doc = QDir(folder).filePath("bench.morvane");
  if (!writeDocument(doc, count)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(doc));
    return 1;
  }
  std::printf("document: %d vezozu, 2 masters, %.1f MB\n", count, QFileInfo(doc).size() / 1e6);

  qlhost::Generator generator;
  QString error;
  const QString bundle = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../QuickLook/MorvaneQuickLook.qlgenerator");
  if (!generator.load(QFileInfo::exists(bundle) ? bundle : qlhost::defaultGeneratorPath(), &error)) {
    std::fprintf(stderr, "cannot load the generator: %s\n", qPrintable(error));
    return 1;
  }
  QLGeneratorInterfaceStruct* t = *generator.interface();
  QLURLRef url = QLURLCreateWithPath(QFile::encodeName(doc).constData());

  // The best of `runs` runs in milliseconds; -1 when a picture that must be written was not.
  auto best = [&](bool preview, QLURLRef url, int runs = 5, bool mustWrite = true) {
    double bestMs = 1e9;
    for (int run = 0; run < runs; ++run) {
      qlhost::OutputFile target;
      target.path = QDir(folder).filePath(preview ? "preview.png" : "thumbnail.png");
      target.size = preview ? 1024 : 256;
      auto start = std::chrono::steady_clock::now();
      bool written;
      if (preview) {
        qlhost::PreviewFileRequest r(target);
        t->GeneratePreviewForURL(generator.interface(), &r, url, "com.kestrova.morvane", nullptr);
        written = r.written();
      } else {
        qlhost::ThumbnailFileRequest r(target);
        t->GenerateThumbnailForURL(generator.interface(), &r, url, "com.kestrova.morvane", nullptr, QLSize{256, 256});
        written = r.written();
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!written && mustWrite) {
        std::fprintf(stderr, "no %s was written\n", preview ? "preview" : "thumbnail");
        return -1.0;
      }
      bestMs = std::min(bestMs, ms);
    }
    return bestMs;
  };
  const double thumb = best(false, url), prev = best(true, url);
  QLURLRelease(url);
  if (thumb < 0 || prev < 0) return 1;
  // The share of both that is reading the document's glyph records.
  double import = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    ql::VQQLFontLoader loader;
    if (!loader.importFontFromURL(doc)) return 1;
    import = std::min(import, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("import:    %.1f ms (reading the glyph records, layers left in the file)\n", import);
  std::printf("thumbnail: %.1f ms (target under 150 ms)\n", thumb);
  std::printf("preview:   %.1f ms (target under 400 ms)\n", prev);

  const struct {
    const char* what;
    std::string text;
  } hostiles[] = {
      {"smart glyph, 12 axes, 500 layers", hostile::smartGlyph(12, 500)},
      {"smart glyph, 13 axes, 5000 layers", hostile::smartGlyph(13, 5000)},
      {"doubling chain, 40 masters", hostile::doublingChain(40, 12)},
      {"doubling chain, 400 masters", hostile::doublingChain(400, 12)},
      {"corner on each of 4000 paths", hostile::cornerHints(4000)},
      {"corner on each of 40000 paths", hostile::cornerHints(40000)},
  };
  bool slow = false;
  for (const auto& h : hostiles) {
    const QString path = QDir(folder).filePath("hostile.morvane");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(h.text.data(), qint64(h.text.size())) != qint64(h.text.size())) return 1;
    f.close();
    QLURLRef hurl = QLURLCreateWithPath(QFile::encodeName(path).constData());
    const double ht = best(false, hurl, 1, false), hp = best(true, hurl, 1, false);
    QLURLRelease(hurl);
    slow = slow || ht >= 1000 || hp >= 1000;
    std::printf("%-34s thumbnail %7.1f ms, preview %7.1f ms (%.1f MB; target under 1000 ms each)\n", h.what, ht, hp,
                h.text.size() / 1e6);
  }
  return slow ? 1 : 0;
}
