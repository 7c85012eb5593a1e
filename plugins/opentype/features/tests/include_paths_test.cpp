// Include statements of feature code: relative paths made absolute, and no path out of the folders
// the compiler may read.
#include "plugins/opentype/features/VQIncludePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvane::features;

namespace {

// /tmp/x/fonts/My Font.morvane with fonts/features/kern.fea, a shared folder and a folder outside.
struct Folders {
  QTemporaryDir root;
  QString fonts, shared, outside, document;
  Folders() {
    QDir d(root.path());
    for (const char* f : {"fonts/features/sub", "shared", "outside"}) d.mkpath(f);
    fonts = root.filePath("fonts"), shared = root.filePath("shared"), outside = root.filePath("outside");
    document = fonts + "/My Font.morvane";
    for (const QString& f : {fonts + "/features/kern.fea", fonts + "/x.fea", shared + "/common.fea",
                             outside + "/secret.fea"}) {
      QFile file(f);
      file.open(QIODevice::WriteOnly);
    }
    QFile::link(outside, fonts + "/features/escape");
    QFile::link(outside + "/secret.fea", fonts + "/innocent.fea");
    QFile::link(fonts + "/x.fea", outside + "/back.fea");
  }
};

TEST(IncludePaths, RelativePathsBecomeAbsolute) {
  Folders f;
  platform::Error error;
  const auto code = ajustIncludePaths("include(features/kern.fea);\nsub a by b;\ninclude( x.fea );\n", f.document,
                                      "kern", {}, &error);
  ASSERT_TRUE(code) << error.toString().toStdString();
  EXPECT_EQ(*code, "include(" + f.fonts + "/features/kern.fea);\nsub a by b;\ninclude(" + f.fonts + "/x.fea);\n");
}

TEST(IncludePaths, CodeWithoutIncludesOrWithAllowedAbsolutePathsIsUnchanged) {
  Folders f;
  for (const QString& code : {QString("sub a by b;"), "include(" + f.fonts + "/x.fea);",
                              "include (" + f.shared + "/common.fea);", "include(" + f.shared + "/common.fea);"}) {
    platform::Error error;
    const auto out = ajustIncludePaths(code, f.document, "liga", {f.shared}, &error);
    ASSERT_TRUE(out) << code.toStdString() << ": " << error.toString().toStdString();
    EXPECT_EQ(*out, code);
  }
}

TEST(IncludePaths, RelativePathInAnUnsavedDocumentFails) {
  platform::Error error;
  EXPECT_FALSE(ajustIncludePaths("include(kern.fea);", "", "kern", {}, &error));
  EXPECT_EQ(error.domain(), platform::kMorvaneErrorDomain);
  EXPECT_EQ(error.code(), 126);
  EXPECT_EQ(error.localizedDescription(),
            QString::fromUtf8("There is an \u2018include();\u2019 statement with a relative path in the feature code (in "
                              "kern) but the document is not saved yet."));
  EXPECT_EQ(error.localizedRecoverySuggestion(), "Please save the file");
}

TEST(IncludePaths, PathsOutOfTheAllowedFoldersAreRefused) {
  Folders f;
  const std::vector<std::pair<const char*, QString>> refused{
      {"parent folder", "include(../outside/secret.fea);"},
      {"deeper parent", "include(features/sub/../../../outside/secret.fea);"},
      {"absolute outside", "include(" + f.outside + "/secret.fea);"},
      {"absolute climbing out", "include(" + f.fonts + "/../outside/secret.fea);"},
      {"system file", "include(/etc/passwd);"},
      {"folder link out", "include(features/escape/secret.fea);"},
      {"file link out", "include(innocent.fea);"},
      {"missing file beyond", "include(../outside/nothing/there.fea);"},
      {"second of two", "include(x.fea); include(../outside/secret.fea);"},
  };
  for (const auto& [what, code] : refused) {
    platform::Error error;
    EXPECT_FALSE(ajustIncludePaths(code, f.document, "kern", {f.shared}, &error)) << what;
    EXPECT_EQ(error.code(), 126) << what;
    EXPECT_TRUE(error.localizedDescription().contains("outside")) << what;
  }
  // A link from outside back into the font's folder leads inside, so it may be read.
  platform::Error error;
  EXPECT_TRUE(ajustIncludePaths("include(" + f.outside + "/back.fea);", f.document, "kern", {}, &error));
  // Without being named, the shared folder is outside too.
  EXPECT_FALSE(ajustIncludePaths("include(" + f.shared + "/common.fea);", f.document, "kern", {}, &error));
}

}  // namespace
