// The CID map files made from the collections' CMaps: their lines from a small CMap, and the
// export's CID assignment, which now reads the map files of the bundle, unchanged against the
// CMaps they are made from.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/model/VQModel.h"
#include "plugins/opentype/export/VQCIDSources.h"
#include "plugins/opentype/import/VQCIDMapFile.h"

namespace {

using namespace morvane::opentype;

TEST(CIDMapFile, LinesInCIDOrderEachNameOnce) {
  const QByteArray cmap = R"(%!PS-Adobe-3.0 Resource-CMap
%%Title: (Test-UTF32-H Adobe Test 0)
%%Copyright: Copyright 1990-2022 Adobe.
%%Copyright: Redistribution and use ...
%%EndComments
%%Copyright: not the header any more
5 begincidchar
<00000041> 34
<000000a0> 1
<00000100> 40
<00002f00> 1200
<00004e00> 1200
endcidchar
2 begincidrange
<00000020> <00000022> 1
<00000042> <00000043> 35
endcidrange
)";
  // U+0022 has no name; U+0043 has the name U+0041 took already; U+0100 a name with a tab; the
  // Kangxi radical U+2F00 decomposes to U+4E00, which names their CID.
  const QHash<char32_t, QString> names{{0x20, "space"}, {0x21, "exclam"},      {0x41, "A"},         {0x42, "B"},
                                       {0x43, "A"},     {0xA0, "nbspace"},     {0x100, "bad\tname"}, {0x2F00, "uni2F00"},
                                       {0x4E00, "uni4E00"}};
  const QByteArray text = VQCIDMapFileFromCMap(cmap, [&](char32_t c) { return names.value(c); });
  EXPECT_EQ(text,
            "%%Title: (Test-UTF32-H Adobe Test 0)\n"
            "%%Copyright: Copyright 1990-2022 Adobe.\n"
            "%%Copyright: Redistribution and use ...\n"
            "1\tspace\t0020\n"
            "1\tnbspace\t00A0\n"
            "2\texclam\t0021\n"
            "34\tA\t0041\n"
            "35\tB\t0042\n"
            "1200\tuni4E00\t4E00\n"
            "1200\tuni2F00\t2F00\n");
}

TEST(CIDMapFile, ExportAssignsTheSameCIDsAsFromTheCMap) {
  const QString resources = QStringLiteral(OPENTYPE_BUNDLE "/Contents/Resources");
  const QString mapFile = resources + QStringLiteral("/MapFileAdobe-Japan1.txt");
  const QString cmapFile = resources + QStringLiteral("/cmapAdobe-Japan1.txt");
  if (!QFileInfo::exists(cmapFile)) GTEST_SKIP() << "poppler-data is not installed";
  ASSERT_TRUE(QFileInfo::exists(mapFile));
  QTemporaryDir withMap, withCMap, out;
  ASSERT_TRUE(QFile::copy(mapFile, withMap.filePath(QStringLiteral("MapFileAdobe-Japan1.txt"))));
  ASSERT_TRUE(QFile::copy(cmapFile, withCMap.filePath(QStringLiteral("cmapAdobe-Japan1.txt"))));
  VQFont font;
  for (const char* name : {".notdef", "space", "A", "uni4E00", "a-hira"}) font.addGlyph(std::make_unique<VQGlyph>(name));
  const auto ros = VQROS::parse(QStringLiteral("Adobe-Japan1-7"));
  ASSERT_TRUE(ros);
  VQCIDMap fromMap, fromCMap;
  platform::Error error;
  ASSERT_TRUE(fromMap.prepare(font, *ros, withMap.path(), out.path(), &error)) << error.toString().toStdString();
  ASSERT_TRUE(fromCMap.prepare(font, *ros, withCMap.path(), out.path(), &error)) << error.toString().toStdString();
  const QMap<QString, QString> a = fromMap.map(), b = fromCMap.map();
  EXPECT_GT(a.size(), 10000);
  EXPECT_EQ(a.size(), b.size());
  int differ = 0;
  for (auto it = b.cbegin(); it != b.cend(); ++it)
    if (a.value(it.key()) != it.value() && differ++ < 10) ADD_FAILURE() << it.key().toStdString();
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(fromMap.cidForName(QStringLiteral("A")), QStringLiteral("cid00034"));
}

}  // namespace
