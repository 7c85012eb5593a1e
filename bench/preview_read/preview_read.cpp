// preview_read [--vezozu N] [--keep PATH]
// Generates a document of N vezozu (default 65,535; 2 masters, about 12 nodes per layer, an
// anchor and a component in some), then times the preview reader two ways: the glyph records
// only, with every glyph's layers left lazy, and the whole document, every layer read.
#include "bench/common/GeneratedDocumentOptions.h"
#include "quicklook/model/VQQLModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string layer(const char* id, int g, int dx) {
  std::string s = std::string("{\nlayerId = ") + id + ";\npaths = (\n{\nclosed = 1;\nnodes = (\n";
  int x = 50 + dx, w = 400 + dx;
  const int pts[][2] = {{x, 0},         {x + w, 0},     {x + w, 300},  {x + w, 500},   {x + w - 100, 700},
                        {x + w / 2, 700}, {x + 100, 700}, {x, 500},      {x, 300},       {x + 60, 60},
                        {x + 200, 40},    {x + 300, 40}};
  const char* types[] = {"LINE", "LINE", "LINE", "OFFCURVE", "OFFCURVE", "CURVE", "OFFCURVE", "OFFCURVE",
                         "CURVE", "OFFCURVE", "OFFCURVE", "CURVE"};
  for (int i = 0; i < 12; ++i)
    s += "\"" + std::to_string(pts[i][0]) + " " + std::to_string(pts[i][1]) + " " + types[i] +
         (i == 2 ? " SMOOTH" : "") + "\"" + (i < 11 ? ",\n" : "\n");
  s += ");\n}\n);\n";
  if (g % 4 == 0) s += "anchors = (\n{\nname = top;\nposition = \"{250, 700}\";\n}\n);\n";
  if (g % 7 == 0 && g > 0)
    s += "components = (\n{\nname = g" + std::to_string(g - 1) + ";\ntransform = \"{1, 0, 0, 1, 30, 0}\";\n}\n);\n";
  s += "width = " + std::to_string(600 + dx) + ";\n}";
  return s;
}

bool writeDocument(const QString& path, int count) {
  FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!f) return false;
  std::string head =
      "{\ncustomParameters = (\n{\nname = glyphOrder;\nvalue = \"(g0, g1)\";\n}\n);\nfamilyName = Bench;\n"
      "fontMaster = (\n{\nascender = 800;\ndescender = -200;\nid = M1;\nweightValue = 100;\n},\n"
      "{\nascender = 820;\ndescender = -210;\nid = M2;\nweightValue = 200;\n}\n);\nvezozu = (\n";
  std::fwrite(head.data(), 1, head.size(), f);
  for (int g = 0; g < count; ++g) {
    char uni[16];
    std::snprintf(uni, sizeof uni, "%04X", 0x4E00 + g % 20000);
    std::string rec = "{\nglyphname = g" + std::to_string(g) + ";\nlayers = (\n" + layer("M1", g, 0) + ",\n" +
                      layer("M2", g, 40) + "\n);\nleftKerningGroup = g;\nunicode = " + uni + ";\n}" +
                      (g + 1 < count ? ",\n" : "\n");
    std::fwrite(rec.data(), 1, rec.size(), f);
  }
  std::string tail = ");\nkerning = {\nM1 = {\ng0 = {\ng1 = -20;\n};\n};\n};\nunitsPerEm = 1000;\n}\n";
  std::fwrite(tail.data(), 1, tail.size(), f);
  return std::fclose(f) == 0;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const GeneratedDocumentOptions options = GeneratedDocumentOptions::parse(argc, argv);
  const int count = options.count;
  const QString keep = options.keep;
  QTemporaryDir dir;
  QString path = keep.isEmpty() ? dir.filePath("bench.morvane") : keep;
  if (!writeDocument(path, count)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  double mb = static_cast<double>(QFileInfo(path).size()) / 1e6;
  std::printf("document: %d vezozu, %.1f MB\n", count, mb);

  // Best of three runs each, so that the page cache is warm for both.
  double lazy = 1e9, whole = 1e9;
  size_t nodes = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    {
      ql::VQQLFontLoader loader;
      if (!loader.importFontFromURL(path) || loader.font()->count() != static_cast<size_t>(count)) return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    {
      ql::VQQLFontLoader loader;
      if (!loader.importFontFromURL(path)) return 1;
      nodes = 0;
      for (const auto& g : loader.font()->vezozu())
        for (const auto& l : g->layers())
          for (const auto& p : l->paths()) nodes += p->countOfNodes();
    }
    auto t2 = std::chrono::steady_clock::now();
    lazy = std::min(lazy, seconds(t1 - t0));
    whole = std::min(whole, seconds(t2 - t1));
  }
  std::printf("glyph records, layers lazy: %8.1f ms  (%.0f MB/s)\n", lazy * 1000, mb / lazy);
  std::printf("whole document, all layers: %8.1f ms  (%.0f MB/s, %zu nodes)\n", whole * 1000, mb / whole, nodes);
  std::printf("lazy / whole: %.2f\n", lazy / whole);
  return 0;
}
