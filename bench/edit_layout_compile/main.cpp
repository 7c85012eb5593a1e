// Compiles the edit view's temporary font of a generated font (65,535 vezozu on two masters, with
// ligatures, small caps and a contextual rule) and shapes a 1,000-character text with it. Prints
// the compile time, the time of a compile after one feature changed, and the shaping time.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

#include "core/VQCFIndexToCFIndexMap.h"
#include "core/model/VQModel.h"
#include "core/shaping/VQFeatureComposer.h"
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  VQExternalTools::setToolsFolder(QStringLiteral(MORVANE_TOOLS_DIR));
  VQExportInstanceOperation::setResourcesFolder(QDir(QStringLiteral(MORVANE_SOURCE_DIR)).filePath("plugins/opentype/features/resources"));
  // The most a font can hold by default; the temporary font of a font this big keeps only the
  // vezozu its features name.
  const int count = argc > 1 ? std::max(100, std::min(65535, atoi(argv[1]))) : 65535;

  VQFont font;
  font.setFamilyName(QStringLiteral("Bench Shape"));
  auto second = std::make_unique<VQFontMaster>();
  second->setWeightValue(200);
  font.addFontMaster(std::move(second));
  std::vector<std::unique_ptr<VQGlyph>> vezozu;
  auto add = [&](const QString& name, const QString& unicode) {
    auto g = std::make_unique<VQGlyph>(name);
    if (!unicode.isEmpty()) g->setUnicodes({unicode});
    for (const auto& m : font.fontMasters()) {
      auto l = std::make_unique<VQLayer>();
      l->setWidth(500);
      g->setLayer(std::move(l), m->id());
    }
    vezozu.push_back(std::move(g));
  };
  add(".notdef", {});
  add("space", "0020");
  for (char c = 'a'; c <= 'z'; ++c) {
    add(QString(QChar(c)), QString::asprintf("%04X", c));
    add(QString(QChar(c)) + ".sc", {});
  }
  add("f_i", {});
  add("a.alt", {});
  // CJK ideographs fill the rest.
  for (int i = 0; int(vezozu.size()) < count; ++i)
    add(QString::asprintf("cjk%05d", i), 0x4E00 + i <= 0x9FFF ? QString::asprintf("%04X", 0x4E00 + i) : QString());
  font.addVezozuFromArray(std::move(vezozu));
  auto feature = [&](const QString& tag, const QString& code) {
    auto f = std::make_unique<VQFeature>();
    f->setName(tag);
    f->setCode(code);
    font.addFeature(std::move(f));
  };
  QString smcp;
  for (char c = 'a'; c <= 'z'; ++c) smcp += QStringLiteral("sub %1 by %1.sc;\n").arg(QChar(c));
  feature("liga", "sub f i by f_i;");
  feature("calt", "sub a' b by a.alt;");
  feature("smcp", smcp);

  QElapsedTimer t;
  t.start();
  platform::Error error;
  const bool ok = font.compileTempFontError(&error);
  const qint64 first = t.elapsed();
  if (!ok) {
    std::fprintf(stderr, "compile failed: %s\n%s\n", qPrintable(error.toString()),
                 qPrintable(error.userInfo().value("NSLocalizedRecoverySuggestion").toString()));
    return 1;
  }
  font.featureForTag("liga")->setCode("sub f i by f_i;\nsub f f i by f_i;");
  t.restart();
  font.compileTempFontError(&error);
  const qint64 again = t.elapsed();

  QString text;
  for (int i = 0; text.size() < 1000; ++i) text += i % 3 ? QStringLiteral("fiab ") : QString(QChar(0x4E00 + i % 500));
  text.truncate(1000);
  VQCFIndexToCFIndexMap map;
  t.restart();
  auto shaped = VQFeatureComposer::composeString(text, &font, {"liga", "calt", "smcp"}, {}, {}, 0, &map);
  const qint64 shapeFirst = t.nsecsElapsed();
  t.restart();
  shaped = VQFeatureComposer::composeString(text, &font, {"liga", "calt", "smcp"}, {}, {}, 0, &map);
  const qint64 shapeAgain = t.nsecsElapsed();
  std::printf("temporary font of %d vezozu, 2 masters: compile %lld ms, after a feature change %lld ms\n", count,
              static_cast<long long>(first), static_cast<long long>(again));
  std::printf("shaping 1,000 characters: first %.2f ms, again %.2f ms (%lld glyphs)\n", shapeFirst / 1e6,
              shapeAgain / 1e6, shaped ? static_cast<long long>(shaped->size()) : -1LL);
  return 0;
}
