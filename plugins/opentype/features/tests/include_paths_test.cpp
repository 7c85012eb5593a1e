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
    // A link to a folder two levels down outside: ".." after it climbs from its target.
    d.mkpath("outside/a/b");
    QFile::link(outside + "/a/b", fonts + "/features/deep");
    QFile::link(outside + "/nothing-yet.fea", fonts + "/dangling.fea");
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
      {"parent after a folder link", "include(features/deep/../../secret.fea);"},
      {"link to a file not there yet", "include(dangling.fea);"},
      // The compiler opens the path up to the NUL; read whole, it would lead back inside.
      {"a NUL ends the path early", "include(/etc/passwd" + QString(QChar(0)) + "/../.." + f.fonts + "/x.fea);"},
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

// Every spelling the compiler reads as an include is found: any white space and line ends before
// the parenthesis and before the semicolon, comments between, quotes around the path. Each is
// refused for a file outside, and taken (made absolute, quotes dropped) for the same file inside.
TEST(IncludePaths, EverySpellingIsFoundRefusedOutsideAndTakenInside) {
  Folders f;
  const char* spellings[] = {
      "include(%1);",       "include (%1);",       "include  (%1);",        "include\n\n(%1);",
      "include\t\t(%1);",   "include\r\n(%1)\n;",  "include( %1 );",        "include(\n%1\n);",
      "include # why\n(%1);", "include(\"%1\");",    "include ( \"%1\" ) ;",  "include(%1)",
      "feature liga {\ninclude(%1);\n} liga;",      "sub a by b;include(%1);",
  };
  for (const char* spelling : spellings) {
    SCOPED_TRACE(QString::fromLatin1(spelling).toStdString());
    const QString outside = QString::fromLatin1(spelling).arg(f.outside + "/secret.fea");
    platform::Error error;
    EXPECT_FALSE(ajustIncludePaths(outside, f.document, "liga", {}, &error));
    EXPECT_EQ(error.code(), 126);
    for (const QString& path : {QString("x.fea"), f.fonts + "/x.fea"}) {
      const QString inside = QString::fromLatin1(spelling).arg(path);
      platform::Error e;
      const auto code = ajustIncludePaths(inside, f.document, "liga", {}, &e);
      ASSERT_TRUE(code) << e.toString().toStdString();
      const auto found = findIncludeStatements(QStringView(*code));
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(code->mid(found[0].pathStart, found[0].pathLength).trimmed(), f.fonts + "/x.fea");
    }
  }
}

// What the compiler does not read as an include is left alone: comments, quoted texts, longer
// words and other keywords.
TEST(IncludePaths, CommentsStringsAndOtherWordsAreNoIncludes) {
  for (const char* code : {"# include(/etc/passwd);\nsub a by b;", "featureNames { name \"include(/etc/passwd);\"; };",
                           "languagesystem DFLT dflt; script latn; include_dflt;", "includeDFLT;",
                           "sub include by b;"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(findIncludeStatements(QStringView(QString::fromLatin1(code))).empty());
    EXPECT_TRUE(findIncludeStatements(QByteArrayView(code)).empty());
    platform::Error error;
    EXPECT_TRUE(ajustIncludePaths(QString::fromLatin1(code), "", "liga", {}, &error));
  }
  // A quote opened in a comment does not hide the include after it.
  EXPECT_EQ(findIncludeStatements(QByteArrayView("# \"\ninclude(/etc/passwd);")).size(), 1u);
}

// The whole feature file: includes that the pieces did not adjust (generated code, classes) and
// includes inside included files are held to the same folders.
TEST(IncludePaths, TheWholeFileAndTheFilesItIncludesStayInside) {
  Folders f;
  QTemporaryDir compile;
  const QString fea = compile.filePath("features.fea");
  auto write = [](const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  };
  write(f.fonts + "/chain.fea", "include(" + f.fonts.toUtf8() + "/features/kern.fea);\n");
  write(f.fonts + "/features/kern.fea", "feature kern { pos a b -10; } kern;\n");
  write(f.fonts + "/leak.fea", "include(" + f.outside.toUtf8() + "/secret.fea);\n");
  // Relative in an included file: from the feature file's folder (the temporary one) or its own.
  const QByteArray climb = "include(" + QByteArray("../").repeated(20) + "etc/passwd);\n";
  write(f.fonts + "/climb.fea", climb);
  write(f.fonts + "/loop.fea", "include(" + f.fonts.toUtf8() + "/loop.fea);\n");
  struct Case {
    const char* what;
    QByteArray text;
    bool allowed;
  };
  const Case cases[] = {
      {"nothing to include", "feature liga { sub a by b; } liga;", true},
      {"inside, including inside", "include(" + f.fonts.toUtf8() + "/chain.fea);", true},
      {"an include that includes itself", "include(" + f.fonts.toUtf8() + "/loop.fea);", true},
      {"a file not there", "include(" + f.fonts.toUtf8() + "/none.fea);", true},
      {"left relative", "include(x.fea);", false},
      {"outside", "@c = [a];\ninclude  (" + f.outside.toUtf8() + "/secret.fea);", false},
      {"included file leads out", "include(" + f.fonts.toUtf8() + "/leak.fea);", false},
      {"included file climbs out", "include(" + f.fonts.toUtf8() + "/climb.fea);", false},
      {"quoted outside", "include(\"" + f.outside.toUtf8() + "/secret.fea\");", false},
  };
  for (const Case& c : cases) {
    platform::Error error;
    EXPECT_EQ(includesStayInAllowedFolders(c.text, fea, f.document, {}, &error), c.allowed) << c.what;
    if (!c.allowed) EXPECT_EQ(error.code(), 126) << c.what;
  }
  // Another allowed folder counts as the font's own.
  platform::Error error;
  EXPECT_TRUE(includesStayInAllowedFolders("include(" + f.shared.toUtf8() + "/common.fea);", fea, f.document,
                                           {f.shared}, &error));
}

}  // namespace
