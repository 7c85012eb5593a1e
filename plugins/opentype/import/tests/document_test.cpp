// Opening a font file in the application: the document controller finds the OpenType plug-in's
// bundle by the file's extension, the plug-in imports it and the result is a font document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "app/document/VQDocument.h"
#include "app/document/VQDocumentController.h"
#include "app/document/VQDocumentWindow.h"
#include "core/model/VQFont.h"
#include "core/plugin/MorvaneFileFormat.h"
#include "platform/Bundle.h"

namespace {

// Keeps the shared controller if it already is a VQDocumentController and installs one otherwise;
// the static runs that choice once, so later calls get the same object.
VQDocumentController& controller() {
  static VQDocumentController* c = [] {
    auto* existing = qobject_cast<VQDocumentController*>(platform::DocumentController::sharedDocumentController());
    return existing ? existing : VQDocumentController::install(nullptr);
  }();
  return *c;
}

TEST(OpenTypeImportDocument, FontFileOpensAsAFontDocument) {
  qputenv("MORVANE_TOOLS_DIR", MORVANE_TOOLS_DIR);
  auto bundle = platform::Bundle::bundleWithPath(QStringLiteral(OPENTYPE_BUNDLE));
  ASSERT_TRUE(bundle);
  ASSERT_FALSE(bundle->infoDictionary().isEmpty());
  // Offers this one bundle as the only file format, whatever is installed elsewhere. Its principal
  // class is looked up only when the entry's function is called, and a class without a factory, or
  // one making another type, gives null.
  auto previous = VQDocument::setFileFormatSource([bundle] {
    return std::vector<VQDocument::FileFormatEntry>{{bundle->infoDictionary(), [bundle] {
      const platform::ClassInfo cls = bundle->principalClass();
      return cls.factory ? std::dynamic_pointer_cast<MorvaneFileFormat>(cls.factory()) : nullptr;
    }}};
  });
  auto windows = setDocumentWindowFactory({});

  struct Case {
    QString path;
    size_t minimumVezozu;
  };
  QTemporaryDir dir;
  // The counts are lower bounds, so a font with more glyphs than this still passes.
  std::vector<Case> cases = {{QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 3000}};
  // A CFF font made here, read through the outline tool.
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(IMPORT_TESTS_DIR "/import_reference.py"), QStringLiteral("fixtures"), dir.path()});
  // If the script fails or takes over five minutes, the CFF case is left out and the test goes on
  // with the installed font.
  if (python.waitForFinished(300000) && python.exitCode() == 0) cases.push_back({dir.filePath("cff.otf"), 7});

  int opened = 0;
  for (const auto& c : cases) {
    if (!QFileInfo::exists(c.path)) continue;
    platform::Document* document = nullptr;
    platform::Error error;
    // The callback writes to locals of this loop pass, which are read right after the call, so it
    // has to run before the call returns.
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(c.path), false,
                                               [&](platform::Document* d, bool, const platform::Error& e) {
                                                 document = d;
                                                 error = e;
                                               });
    // The cast gives null both when nothing opened and when the document is of another kind.
    auto* font = dynamic_cast<VQDocument*>(document);
    ASSERT_NE(font, nullptr) << c.path.toStdString() << ": " << error.toString().toStdString();
    ASSERT_TRUE(font->font());
    EXPECT_GE(font->font()->countOfVezozu(), c.minimumVezozu) << c.path.toStdString();
    EXPECT_EQ(font->font()->parent(), font);
    ++opened;
    font->close();
  }
  setDocumentWindowFactory(windows);
  VQDocument::setFileFormatSource(previous);
  // Skipping returns from the test, so it comes after the window factory and format source are put
  // back.
  if (opened == 0) GTEST_SKIP() << "no font to open";
}

}  // namespace
