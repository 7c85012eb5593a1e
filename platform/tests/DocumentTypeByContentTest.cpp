// A file whose extension names no document type is known by its first bytes, as the desktop
// knows it when it hands the file over.
#include "platform/DocumentController.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DocumentController;

TEST(DocumentTypeByContent, AFontWithoutItsExtensionIsStillAFont) {
  const QString font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!QFile::exists(font)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  QTemporaryDir dir;
  DocumentController controller;
  controller.registerDocumentType({"test.ttf", {"ttf"}, "TextDocument"});
  controller.registerDocumentType({"test.text", {"txt"}, "TextDocument"});
  ASSERT_TRUE(QFile::copy(font, dir.filePath("Sans")));
  ASSERT_TRUE(QFile::copy(font, dir.filePath("Sans.download")));
  QFile other(dir.filePath("data.bin"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(QByteArray("\x01\x02\x03\xff\xfe", 5));
  other.close();
  // Text is only the database's guess: a text type must be named by its extension.
  QFile text(dir.filePath("notes.unknown"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("some words\n");
  text.close();
  const struct {
    const char* file;
    const char* type;  // empty: not known
  } cases[] = {{"Sans", "test.ttf"}, {"Sans.download", "test.ttf"}, {"data.bin", ""}, {"notes.unknown", ""}, {"missing", ""}};
  for (const auto& c : cases) {
    platform::Error error;
    EXPECT_EQ(controller.typeForContentsOfURL(dir.filePath(c.file), &error), QString::fromLatin1(c.type)) << c.file;
    EXPECT_EQ(error.isNull(), *c.type != 0) << c.file;
  }
}
