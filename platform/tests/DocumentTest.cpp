// Generic documents: safe saving, locked files, autosave timing, revert, file watching and the
// controller's open route, with a plain text document.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/Document.h"
#include "platform/Alert.h"
#include "platform/DocumentController.h"

using namespace platform;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Text in a file, or for the type "test.folder" in "content.txt" inside a folder.
class TextDocument : public Document {
 public:
  QByteArray text;
  // Set to make the next writes fail after writing part of the content.
  bool failWrites = false;
  int reads = 0;
  QStringList changedPaths;

  bool readFromURL(const QString& path, const QString& type, Error* error) override {
    ++reads;
    const QString file = type == QLatin1String("test.folder") ? path + "/content.txt" : path;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return setError(error, "Test", 1, QStringLiteral("cannot read"));
    text = f.readAll();
    return true;
  }
  bool writeToURL(const QString& path, const QString& type, SaveOperation, const QString&, Error* error) override {
    QString file = path;
    if (type == QLatin1String("test.folder")) {
      QDir().mkpath(path);
      file = path + "/content.txt";
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return setError(error, "Test", 2, QStringLiteral("cannot write"));
    if (failWrites) {
      f.write(text.left(text.size() / 2));
      return setError(error, "Test", 3, QStringLiteral("disk full"));
    }
    f.write(text);
    return true;
  }

 protected:
  void watchedPathChanged(const QString& path) override { changedPaths << path; }
};

// A document of either type: a plain file, or a folder ("test.folder").
struct FileCase {
  const char* type;
  const char* name;
  bool isFolder() const { return QLatin1String(type) == QLatin1String("test.folder"); }
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    controller.registerDocumentClass(QStringLiteral("TextDocument"), [] { return std::make_shared<TextDocument>(); });
    controller.registerDocumentType({QStringLiteral("test.text"), {QStringLiteral("txt")}, QStringLiteral("TextDocument")});
    controller.registerDocumentType({QStringLiteral("test.folder"), {QStringLiteral("tfolder")}, QStringLiteral("TextDocument")});
    ASSERT_EQ(DocumentController::sharedDocumentController(), &controller);
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QStringList leftovers() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".morvane-save"));
  }

  QTemporaryDir dir;
  DocumentController controller;
};

TEST_F(DocumentTest, SafeSaveReplacesTheFileAndKeepsItsPermissions) {
  const QString p = path("a.txt");
  writeAll(p, "old");
  QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  TextDocument doc;
  doc.setFileURL(p);
  doc.setFileType("test.text");
  doc.text = "new content";
  doc.updateChangeCount(ChangeDone);
  Error e;
  ASSERT_TRUE(doc.saveDocument(&e)) << e.toString().toStdString();
  EXPECT_EQ(readAll(p), "new content");
  EXPECT_FALSE(doc.isDocumentEdited());
  // The owner, group and other bits (not the current user's, which depend on who runs the test).
  const auto bits = [](QFileDevice::Permissions p) { return int(p) & 0x7077; };
  EXPECT_EQ(bits(QFile::permissions(p)), bits(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DocumentTest, SafeSavesThroughALinkKeepTheLink) {
  for (const FileCase& c : {FileCase{"test.text", "linked.txt"}, FileCase{"test.folder", "linked.tfolder"}}) {
    SCOPED_TRACE(c.type);
    const bool folder = c.isFolder();
    QDir().mkpath(path("real"));
    const QString real = path(QStringLiteral("real/") + c.name);
    if (folder) {
      QDir().mkpath(real);
      writeAll(real + "/content.txt", "old");
    } else {
      writeAll(real, "old");
    }
    const QString link = path(c.name);
    ASSERT_TRUE(QFile::link(QStringLiteral("real/") + c.name, link));
    TextDocument doc;
    doc.setFileURL(link);
    doc.setFileType(c.type);
    doc.text = "new";
    doc.updateChangeCount(ChangeDone);
    Error e;
    ASSERT_TRUE(doc.saveDocument(&e)) << e.toString().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(folder ? real + "/content.txt" : real), "new");
    EXPECT_EQ(doc.fileURL(), link);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(QDir(path("real")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".morvane-save").isEmpty());
  }
}

TEST_F(DocumentTest, FailedSaveLeavesTheOldFileAndReports) {
  for (const FileCase& c : {FileCase{"test.text", "b.txt"}, FileCase{"test.folder", "b.tfolder"}}) {
    SCOPED_TRACE(c.type);
    const QString p = path(c.name);
    const bool folder = c.isFolder();
    if (folder) {
      QDir().mkpath(p);
      writeAll(p + "/content.txt", "the old text, whole");
    } else {
      writeAll(p, "the old text, whole");
    }
    TextDocument doc;
    doc.setFileURL(p);
    doc.setFileType(c.type);
    doc.text = "a much longer new text that never arrives";
    doc.failWrites = true;
    doc.updateChangeCount(ChangeDone);
    Error e;
    EXPECT_FALSE(doc.saveDocument(&e));
    EXPECT_EQ(e.code(), 3);
    EXPECT_EQ(readAll(folder ? p + "/content.txt" : p), "the old text, whole");
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(leftovers().isEmpty());
  }
}

TEST_F(DocumentTest, FolderDocumentsAreReplacedWhole) {
  const QString p = path("c.tfolder");
  QDir().mkpath(p);
  writeAll(p + "/content.txt", "old");
  writeAll(p + "/stale.txt", "from the old version");
  TextDocument doc;
  doc.setFileURL(p);
  doc.setFileType("test.folder");
  doc.text = "new";
  ASSERT_TRUE(doc.saveDocument(nullptr));
  EXPECT_EQ(readAll(p + "/content.txt"), "new");
  EXPECT_FALSE(QFileInfo::exists(p + "/stale.txt"));
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DocumentTest, LockedFileIsNotOverwrittenInPlace) {
  const QString p = path("locked.txt");
  writeAll(p, "keep me");
  QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  TextDocument doc;
  doc.setFileURL(p);
  doc.setFileType("test.text");
  EXPECT_TRUE(doc.isLocked());
  doc.text = "changed";
  Error e;
  EXPECT_FALSE(doc.saveToURL(p, "test.text", SaveOperation::Save, &e));
  EXPECT_TRUE(e.localizedDescription().contains("locked")) << e.localizedDescription().toStdString();
  EXPECT_EQ(readAll(p), "keep me");
  // A copy elsewhere is fine.
  EXPECT_TRUE(doc.saveToURL(path("copy.txt"), "test.text", SaveOperation::SaveTo, nullptr));
  EXPECT_EQ(readAll(path("copy.txt")), "changed");
  EXPECT_EQ(doc.fileURL(), p);  // save to keeps the document's file
}

TEST_F(DocumentTest, AutosaveIsScheduledFromTheFirstChangeWithTheControllersDelay) {
  TextDocument doc;
  doc.setFileType("test.text");
  doc.text = "draft";
  EXPECT_FALSE(doc.hasAutosaveScheduled());
  controller.setAutosavingDelay(8);
  doc.updateChangeCount(ChangeDone);
  ASSERT_TRUE(doc.hasAutosaveScheduled());
  EXPECT_EQ(doc.scheduledAutosaveInterval(), 8000);
  controller.setAutosavingDelay(16);
  doc.updateChangeCount(ChangeDone);  // does not restart the pending one
  EXPECT_EQ(doc.scheduledAutosaveInterval(), 8000);

  // Not in place: a copy in the autosave folder; the document stays edited.
  doc.autosaveTimerFired();
  EXPECT_FALSE(doc.hasAutosaveScheduled());
  const QString copy = doc.autosavedContentsFileURL();
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_TRUE(copy.startsWith(controller.autosaveFolder()));
  EXPECT_TRUE(copy.endsWith(".txt"));
  EXPECT_EQ(readAll(copy), "draft");
  EXPECT_TRUE(doc.isDocumentEdited());

  // Saving for real removes the autosaved copy; clearing stops the timer.
  doc.updateChangeCount(ChangeDone);
  EXPECT_EQ(doc.scheduledAutosaveInterval(), 16000);
  ASSERT_TRUE(doc.saveToURL(path("d.txt"), "test.text", SaveOperation::SaveAs, nullptr));
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_FALSE(doc.hasAutosaveScheduled());
}

TEST_F(DocumentTest, AutosaveInPlaceRewritesTheFile) {
  class InPlace : public TextDocument {
   public:
    bool autosavesInPlace() const override { return true; }
  } doc;
  const QString p = path("e.txt");
  writeAll(p, "v1");
  doc.setFileURL(p);
  doc.setFileType("test.text");
  doc.text = "v2";
  doc.updateChangeCount(ChangeDone);
  doc.autosaveTimerFired();
  EXPECT_EQ(readAll(p), "v2");
  EXPECT_FALSE(doc.isDocumentEdited());
}

TEST_F(DocumentTest, RevertReadsTheFileAgain) {
  const QString p = path("f.txt");
  writeAll(p, "on disk");
  TextDocument doc;
  doc.setFileURL(p);
  doc.setFileType("test.text");
  doc.text = "edited";
  doc.updateChangeCount(ChangeDone);
  ASSERT_TRUE(doc.revertDocumentToSaved(nullptr));
  EXPECT_EQ(doc.text, "on disk");
  EXPECT_FALSE(doc.isDocumentEdited());
  TextDocument untitled;
  Error e;
  EXPECT_FALSE(untitled.revertDocumentToSaved(&e));
  EXPECT_FALSE(e.isNull());
}

TEST_F(DocumentTest, WatchingReportsChangesByOthers) {
  const QString folder = path("watched");
  QDir().mkpath(folder);
  TextDocument doc;
  doc.startWatchingFile(folder);
  ASSERT_TRUE(doc.isWatchingFile());
  writeAll(folder + "/new.txt", "x");
  QTRY_VERIFY_WITH_TIMEOUT(!doc.changedPaths.isEmpty(), 5000);
  EXPECT_EQ(doc.changedPaths.first(), folder);
  doc.stopWatchingFile();
  doc.changedPaths.clear();
  writeAll(folder + "/other.txt", "y");
  QTest::qWait(300);
  EXPECT_TRUE(doc.changedPaths.isEmpty());
}

TEST_F(DocumentTest, ControllerOpensByExtensionAndOnlyOnce) {
  const QString p = path("g.txt");
  writeAll(p, "hello");
  Document* first = nullptr;
  controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(p), false, [&](Document* d, bool already, const Error&) {
    first = d;
    EXPECT_FALSE(already);
  });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<TextDocument*>(first)->text, "hello");
  EXPECT_EQ(first->fileType(), "test.text");
  EXPECT_FALSE(first->isDocumentEdited());
  bool again = false;
  controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(p), false, [&](Document* d, bool already, const Error&) {
    EXPECT_EQ(d, first);
    again = already;
  });
  EXPECT_TRUE(again);
  EXPECT_EQ(controller.documents().size(), 1u);

  struct Case {
    QString file;
    bool create;
  };
  for (const Case& c : {Case{path("h.unknown"), true}, Case{path("missing.txt"), false}}) {
    if (c.create) writeAll(c.file, "x");
    Error error;
    bool called = false;
    controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(c.file), false, [&](Document* d, bool, const Error& e) {
      called = true;
      EXPECT_EQ(d, nullptr);
      error = e;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(error.isNull()) << c.file.toStdString();
  }
  first->close();
  EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentTest, DuplicateIsAnUntitledEditedCopy) {
  const QString p = path("i.txt");
  writeAll(p, "original");
  auto doc = controller.makeDocumentWithContentsOfURL(p, "test.text", nullptr);
  ASSERT_TRUE(doc);
  Document* copy = doc->duplicateAndReturnError(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->fileURL().isEmpty());
  EXPECT_TRUE(copy->isDocumentEdited());
  EXPECT_EQ(static_cast<TextDocument*>(copy)->text, "original");
  EXPECT_EQ(controller.documents().size(), 1u);
  EXPECT_EQ(readAll(p), "original");
}

}  // namespace

namespace {

// The change count follows undo and redo: undoing back to the saved state leaves the document
// unedited; a new change made after undoing past that state can never be undone back to it.
struct ChangeCase {
  const char* name;
  std::vector<DocumentChangeKind> steps;
  bool edited;
};

TEST_F(DocumentTest, ChangeCountFollowsUndoAndRedo) {
  const std::vector<ChangeCase> cases = {
      {"done", {ChangeDone}, true},
      {"done, undone", {ChangeDone, ChangeUndone}, false},
      {"done twice, undone once", {ChangeDone, ChangeDone, ChangeUndone}, true},
      {"done, undone, redone", {ChangeDone, ChangeUndone, ChangeRedone}, true},
      {"done, undone, redone, undone", {ChangeDone, ChangeUndone, ChangeRedone, ChangeUndone}, false},
      {"undone past the save", {ChangeUndone}, true},
      {"undone past the save, redone", {ChangeUndone, ChangeRedone}, false},
      {"undone past the save, then a new change, undone", {ChangeUndone, ChangeDone, ChangeUndone}, true},
      {"cleared after anything", {ChangeUndone, ChangeDone, ChangeCleared}, false},
  };
  for (const ChangeCase& c : cases) {
    TextDocument doc;
    int signals = 0;
    QObject::connect(&doc, &Document::editedChanged, [&](bool) { ++signals; });
    bool last = false;
    int expectedSignals = 0;
    for (DocumentChangeKind k : c.steps) {
      doc.updateChangeCount(k);
      if (doc.isDocumentEdited() != last) ++expectedSignals, last = doc.isDocumentEdited();
    }
    EXPECT_EQ(doc.isDocumentEdited(), c.edited) << c.name;
    EXPECT_EQ(signals, expectedSignals) << c.name;
  }
}

// Closing or quitting asks an edited document; each answer does what it says, and a second
// request while the question is open is refused without asking again.
TEST_F(DocumentTest, CloseQuestionAnswers) {
  struct Saving : TextDocument {
    bool saveWorks = true;
    int saves = 0;
    Saving() {
      setAction("saveDocument:", [this](const platform::ActionSender&) {
        ++saves;
        if (saveWorks) updateChangeCount(ChangeCleared);
      });
    }
  };
  Saving doc;
  EXPECT_TRUE(doc.shouldCloseAfterAsking());  // unedited: no question
  doc.updateChangeCount(ChangeDone);
  int asked = 0, answer = platform::Alert::SecondButtonReturn;
  bool nestedAnswer = true;
  auto previous = platform::Alert::setTestResponder([&](platform::Alert& a) {
    ++asked;
    EXPECT_EQ(a.buttonTitles(), (QStringList{"Save", "Cancel", "Don’t Save"}));
    nestedAnswer = doc.shouldCloseAfterAsking();  // a second Close or Quit while it is open
    return answer;
  });
  EXPECT_FALSE(doc.shouldCloseAfterAsking());  // Cancel
  EXPECT_FALSE(nestedAnswer);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(doc.isDocumentEdited());
  answer = platform::Alert::ThirdButtonReturn;  // Don't Save
  EXPECT_TRUE(doc.shouldCloseAfterAsking());
  EXPECT_EQ(doc.saves, 0);
  answer = platform::Alert::FirstButtonReturn;  // Save, failing: the document stays
  doc.saveWorks = false;
  EXPECT_FALSE(doc.shouldCloseAfterAsking());
  EXPECT_EQ(doc.saves, 1);
  doc.saveWorks = true;
  EXPECT_TRUE(doc.shouldCloseAfterAsking());
  EXPECT_FALSE(doc.isDocumentEdited());
  platform::Alert::setTestResponder(previous);
}

}  // namespace
