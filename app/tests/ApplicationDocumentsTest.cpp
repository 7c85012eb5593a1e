// The application object's services for plug-ins and scripts: its version numbers, the open font
// documents, documents opened for reading in the background, new objects, and the command line's
// damaged documents offering "Show".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "ShellTestSupport.h"
#include "app/OpenFiles.h"
#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/document/VQDocumentController.h"
#include "core/model/VQModel.h"
#include "platform/Bundle.h"
#include "platform/DocumentController.h"

namespace {

VQDocumentController& documents() {
  static VQDocumentController* c = [] {
    auto* existing = qobject_cast<VQDocumentController*>(platform::DocumentController::sharedDocumentController());
    return existing ? existing : VQDocumentController::install(nullptr);
  }();
  return *c;
}

QString sample() { return qEnvironmentVariable("MORVANE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/Sample.morvane"); }

}  // namespace

// Documents record the build number and later compare it as an integer: it must be one, not the
// version string "3.0.0" (read as build 3).
TEST(ApplicationVersions, BuildNumberIsAWholeNumberApartFromTheVersion) {
  VQApplication* app = VQApplication::sharedApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->versionString(), QStringLiteral(MORVANE_VERSION));
  bool whole = false;
  EXPECT_GE(app->buildNumber().toLongLong(&whole), 1000);
  EXPECT_TRUE(whole) << app->buildNumber().toStdString();
  EXPECT_EQ(app->buildNumber(), QStringLiteral(MORVANE_BUILD_NUMBER));
  EXPECT_EQ(VQDocument::applicationBuildNumber(), app->buildNumber());
  // The built application carries both in its information list.
  QVariantMap info;
  ASSERT_TRUE(platform::Bundle::readInfoDictionary(qEnvironmentVariable("MORVANE_ROOT"), &info));
  EXPECT_EQ(info.value("CFBundleShortVersionString").toString(), app->versionString());
  EXPECT_EQ(info.value("CFBundleVersion").toString(), app->buildNumber());
  EXPECT_EQ(info.value("CFBundleIdentifier").toString(), "com.kestrova.Morvane");
  EXPECT_TRUE(app->mainBundle());
}

TEST(ApplicationDocuments, FontDocumentsListOnlyFontDocumentsNewestFirst) {
  VQApplication* app = VQApplication::sharedApplication();
  platform::DocumentController& c = documents();
  const auto before = app->fontDocuments();
  auto first = std::make_shared<VQDocument>();
  auto second = std::make_shared<VQDocument>();
  first->initWithType(VQDocument::kNativeType);
  second->initWithType(VQDocument::kNativeType);
  c.addDocument(first);
  c.addDocument(second);
  const auto listed = app->fontDocuments();
  ASSERT_EQ(listed.size(), before.size() + 2);
  EXPECT_EQ(listed[0], second.get());  // no window was active: the newest is in front
  EXPECT_EQ(listed[1], first.get());
  EXPECT_EQ(app->currentFontDocument(), second.get());
  c.removeDocument(second.get());
  EXPECT_EQ(app->currentFontDocument(), first.get());
  c.removeDocument(first.get());
  EXPECT_EQ(app->fontDocuments().size(), before.size());
}

TEST(ApplicationDocuments, OpeningWithoutDisplayReadsTheFontAndKeepsItOutOfTheList) {
  VQApplication* app = VQApplication::sharedApplication();
  documents();
  const size_t open = platform::DocumentController::sharedDocumentController()->documents().size();
  auto doc = app->openDocumentWithContentsOfFile(sample(), false);
  ASSERT_TRUE(doc);
  EXPECT_GT(doc->font()->countOfVezozu(), 0u);
  EXPECT_EQ(doc->fileURL(), QFileInfo(sample()).absoluteFilePath());
  EXPECT_EQ(platform::DocumentController::sharedDocumentController()->documents().size(), open);
  // Failures answer nothing.
  QTemporaryDir dir;
  QFile damaged(dir.filePath("Damaged.morvane"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("{\nvezozu = (\n{ glyphname = A;\n");
  damaged.close();
  EXPECT_FALSE(app->openDocumentWithContentsOfFile(damaged.fileName(), false));
  EXPECT_FALSE(app->openDocumentWithContentsOfFile(dir.filePath("missing.morvane"), false));
  EXPECT_FALSE(app->openDocumentWithContentsOfURL(QUrl("https://example.org/a.morvane"), false));
  EXPECT_FALSE(app->openDocumentWithContentsOfFile(QString(), false));
}

TEST(ApplicationDocuments, ObjectFactoriesMakeEmptyCoreObjects) {
  VQApplication* app = VQApplication::sharedApplication();
  auto font = app->font();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->countOfVezozu(), 0u);
  EXPECT_TRUE(app->glyph());
  EXPECT_TRUE(app->path());
  EXPECT_TRUE(app->node());
  EXPECT_TRUE(app->anchor());
  EXPECT_TRUE(app->component());
  EXPECT_TRUE(app->feature());
  EXPECT_FALSE(app->objectWithClassName("VQNoSuchClass"));
}

// A damaged document named on the command line: the alert offers "Show", which reveals it.
TEST(ApplicationDocuments, DamagedDocumentOnTheCommandLineOffersShow) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Damaged.morvane");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\nvezozu = (\n{ glyphname = A;\n");
  }
  VQApplication* app = VQApplication::sharedApplication();
  VQMenu menu;
  platform::ApplicationDelegate* previous = app->delegate();
  app->setDelegate(&menu);
  std::vector<std::pair<QString, bool>> revealed;
  const VQMenu::RevealHandler previousReveal =
      VQMenu::setRevealHandler([&](const QString& p, bool select) { revealed.emplace_back(p, select); });
  shelltest::AlertCapture alerts;
  alerts.answer = platform::Alert::SecondButtonReturn;

  EXPECT_EQ(morvane::openFilesFromCommandLine(&documents(), {"-psn_0", path}), 0);

  VQMenu::setRevealHandler(previousReveal);
  app->setDelegate(previous);
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0].buttonTitles(), (QStringList{"OK", "Show"}));
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], std::make_pair(QFileInfo(path).absoluteFilePath(), true));
}
