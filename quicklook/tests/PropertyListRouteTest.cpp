// Documents that are not in the text form: XML and binary property lists written by Python's
// plistlib, read through the loader's property-list route.
#include "quicklook/model/VQQLModel.h"
#include "quicklook/tests/QLRecordingPen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace ql;

namespace {

const char* kPython = "/usr/bin/python3";

// Writes `doc` (a Python expression) with plistlib in the given format ("FMT_XML" or "FMT_BINARY").
QString writeWithPlistlib(const QTemporaryDir& dir, const char* name, const QString& doc, const char* format) {
  QString path = dir.filePath(QString::fromLatin1(name));
  QString script = QStringLiteral("import plistlib, sys\ndoc = %1\nwith open(sys.argv[1], 'wb') as f:\n"
                                  "    plistlib.dump(doc, f, fmt=plistlib.%2)\n")
                       .arg(doc, QString::fromLatin1(format));
  QProcess p;
  p.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), script, path});
  p.waitForFinished(30000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return path;
}

const char* kDoc = R"PY({
  'fontMaster': [{'id': 'M1', 'ascender': 750, 'descender': -250}, {'id': 'M2'}],
  'vezozu': [
    {'glyphname': 'A', 'unicode': '0041', 'layers': [
      {'layerId': 'M1', 'width': 600.7, 'paths': [
        {'closed': True, 'nodes': ['0 0 LINE', '600 0 LINE', '300 700 LINE']}]},
      {'layerId': 'M2', 'associatedMasterId': 'M2', 'width': 700, 'paths': [
        {'closed': True, 'nodes': ['0 0 LINE', '700 0 LINE', '350 700 LINE']}]},
      {'associatedMasterId': 'M1', 'width': 1}]},
    {'glyphname': 'Aacute', 'unicode': '00C1', 'layers': [
      {'layerId': 'M1', 'associatedMasterId': 'M1', 'components': [
        {'name': 'A'}, {'name': 'acute', 'transform': '{1, 0, 0, 1, 150, 0}'}]}]},
    {'glyphname': 'acute', 'layers': [
      {'layerId': 'M1', 'paths': [{'nodes': ['0 700 LINE', '100 800 LINE']}]}]},
    {'glyphname': 'A', 'unicode': '0001', 'layers': []}]
})PY";

class PropertyListRoute : public ::testing::TestWithParam<const char*> {};

TEST_P(PropertyListRoute, ReadsMastersVezozuAndLayers) {
  if (!QFile::exists(QString::fromLatin1(kPython))) GTEST_SKIP() << "no /usr/bin/python3";
  QTemporaryDir dir;
  QString path = writeWithPlistlib(dir, "doc.morvane", QString::fromLatin1(kDoc), GetParam());
  VQQLFontLoader loader;
  ASSERT_TRUE(loader.importFontFromURL(path)) << loader.lastLog().toStdString();
  VQQLFont* font = loader.font();
  ASSERT_EQ(font->fontMasters().size(), 2u);
  EXPECT_EQ(font->fontMasters()[0]->ascender, 750);
  EXPECT_EQ(font->fontMasters()[1]->ascender, 0);  // no defaults on this road
  EXPECT_EQ(font->unitsPerEm, 0u);
  ASSERT_EQ(font->count(), 4u);
  // The later of two same-named vezozu wins; code point 1 is never entered.
  EXPECT_EQ(font->glyphForName("A"), font->vezozu()[3].get());
  EXPECT_EQ(font->glyphForUnicode(0x41), font->vezozu()[0].get());
  EXPECT_EQ(font->glyphForUnicode(1), nullptr);

  VQQLGlyph* a = font->vezozu()[0].get();
  EXPECT_EQ(a->countOfLayers(), 2u);  // the layer without an id is skipped
  VQQLLayer* m1 = a->layerForKey("M1");
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->width, 600);  // the fraction is dropped
  EXPECT_EQ(m1->associatedMasterId, QStringLiteral("M1"));
  QLRecordingPen pen;
  m1->paths()[0]->drawInPen(pen);
  EXPECT_EQ(pen.text(0), "moveTo 300 700|lineTo 0 0|lineTo 600 0|closePath");
  EXPECT_EQ(a->width(), 650);  // mean of 600 and 700

  VQQLLayer* composite = font->vezozu()[1]->layerForKey("M1");
  ASSERT_EQ(composite->components().size(), 2u);
  EXPECT_EQ(composite->components()[1]->transformStruct().tX, 150);
  // "A" now names the last glyph of that name, which has no layers: only the accent is drawn.
  const VQQLBezierPath& outline = composite->bezierPath();
  EXPECT_TRUE(outline.isEmpty());
  ASSERT_TRUE(composite->openBezierPath());
  ASSERT_EQ(composite->openBezierPath()->elementCount(), 2u);
  EXPECT_EQ(composite->openBezierPath()->elements()[1].p, (Point{250, 800}));
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoute, ::testing::Values("FMT_XML", "FMT_BINARY"));

TEST(PropertyListRoute, RefusesDocumentsWithoutMastersOrVezozu) {
  if (!QFile::exists(QString::fromLatin1(kPython))) GTEST_SKIP() << "no /usr/bin/python3";
  QTemporaryDir dir;
  struct {
    const char* doc;
    const char* reason;
  } cases[] = {{"{'vezozu': []}", "There is no information on Font Master"},
               {"{'fontMaster': [{'id': 'M1'}]}", "There is no information on vezozu"},
               {"['not', 'a', 'dictionary']", "The file is corrupted. You can try to fix it in a text editor."}};
  int i = 0;
  for (auto& c : cases) {
    QString path = writeWithPlistlib(dir, ("bad" + std::to_string(i++) + ".morvane").c_str(),
                                      QString::fromLatin1(c.doc), "FMT_XML");
    VQQLFontLoader loader;
    EXPECT_FALSE(loader.importFontFromURL(path));
    EXPECT_EQ(loader.font(), nullptr);
    EXPECT_TRUE(loader.lastLog().startsWith(QStringLiteral("Error while reading the document: ")));
    EXPECT_TRUE(loader.lastLog().endsWith(QStringLiteral("\n(%1)").arg(QString::fromLatin1(c.reason))))
        << loader.lastLog().toStdString();
  }
}

}  // namespace
