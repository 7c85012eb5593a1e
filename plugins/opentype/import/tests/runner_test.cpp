// The tool runner of the importers: lines as the tool writes them, and how runs fail.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "core/model/VQModel.h"
#include "plugins/opentype/import/VQFontImporter.h"

namespace {

// Starts real command-line programs through VQFontImporter::call and checks what the caller gets
// back: the finished lines in order, the true or false answer and the run status. run() gathers
// the three in a ToolRun, so the tests compare plain values once the program has ended. Runs that
// must fail are rows of one table with a shared test body, and the last test calls the read steps
// of the base importer without starting a tool.
struct ToolRun {
  bool result = false;
  VQFontImporter::RunStatus status;
  std::vector<std::string> lines;
};

ToolRun run(const QString& command, const QStringList& arguments) {
  VQFontImporter importer(std::make_shared<VQFont>(), QUrl());
  ToolRun r;
  // The callback gets a pointer and a length, so each line is copied by count into a string of its
  // own; the check reads the one byte after it.
  r.result = importer.call(command, arguments, [&](char* line, int32_t length) {
    EXPECT_EQ(line[length], '\0');  // handed over zero-terminated, in place
    r.lines.emplace_back(line, size_t(length));
  });
  // The status belongs to the importer, which is local to this function, so it is copied out
  // before the return.
  r.status = importer.lastRunStatus();
  return r;
}

TEST(ImportToolRunner, DeliversEveryFinishedLineInOrder) {
  // Two newlines in a row make an empty line, which has to arrive as an empty string and not be
  // skipped.
  const ToolRun r = run("sh", {"-c", "printf 'first\\n\\nthird\\nno newline'"});
  EXPECT_TRUE(r.result);
  // The last line has no newline: it is not delivered.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"first", "", "third"}));
}

TEST(ImportToolRunner, LongLinesAndManyChunksArriveWhole) {
  // One line of 20000 bytes, well beyond one read, then 3000 short lines.
  const ToolRun r = run("sh", {"-c", "head -c 20000 /dev/zero | tr '\\000' x; echo; seq 1 3000"});
  ASSERT_TRUE(r.result);
  // One long line and 3000 numbers make 3001, so the last index is 3000. The assertion ends the
  // test before the indexing below could run past the end.
  ASSERT_EQ(r.lines.size(), 3001u);
  EXPECT_EQ(r.lines[0], std::string(20000, 'x'));
  EXPECT_EQ(r.lines[1], "1");
  EXPECT_EQ(r.lines[3000], "3000");
}

TEST(ImportToolRunner, ArgumentsReachTheToolUnchanged) {
  // No shell between us and the tool: blanks, quotes and "$" stay as they are.
  const ToolRun r = run("/bin/echo", {"a b", "'$HOME'", "; ls"});
  ASSERT_TRUE(r.result);
  // echo joins its arguments with a blank. An expanded variable or a second command would show up
  // as a different line.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"a b '$HOME' ; ls"}));
}

// exitStatus counts only where exited is true; the other rows carry -1, which is not compared.
struct FailingRun {
  const char* name;
  QString command;
  QStringList arguments;
  bool started;
  bool exited;
  int exitStatus;
  std::vector<std::string> lines;
};

// gtest finds this through the argument's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const FailingRun& run, std::ostream* os) { *os << run.name; }

class ImportToolRunnerFailures : public ::testing::TestWithParam<FailingRun> {};

TEST_P(ImportToolRunnerFailures, AnswerFalse) {
  const FailingRun& c = GetParam();
  const ToolRun r = run(c.command, c.arguments);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.status.started, c.started);
  EXPECT_EQ(r.status.exited, c.exited);
  if (c.exited) EXPECT_EQ(r.status.exitStatus, c.exitStatus);
  EXPECT_EQ(r.lines, c.lines);
}

// The first four rows never start a program, among them sh with an empty argument list although sh
// exists. The last two start, print and then fail, and the lines printed before the failure are
// still delivered. The names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportToolRunnerFailures,
    ::testing::Values(
        FailingRun{"NoArguments", "sh", {}, false, false, -1, {}},
        FailingRun{"MissingProgram", "/nonexistent/folder/tx", {"-3", "x"}, false, false, -1, {}},
        FailingRun{"NotOnThePath", "morvane-no-such-tool", {"-3"}, false, false, -1, {}},
        FailingRun{"NonAsciiCommand", QString::fromUtf8("/tmp/t\xc3\xa9st"), {"-3"}, false, false, -1, {}},
        FailingRun{"ExitStatusOne", "sh", {"-c", "echo one; echo two; exit 1"}, true, true, 1, {"one", "two"}},
        FailingRun{"KilledBySignal", "sh", {"-c", "echo before; kill -9 $$"}, true, false, -1, {"before"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Null stands for a caller that wants no error details. Of the five steps only the glyph step
// answers false here, so a base importer alone cannot pass for one that read glyphs.
TEST(ImportToolRunner, BaseImporterHasNoGlyphStep) {
  VQFontImporter importer(std::make_shared<VQFont>(), QUrl());
  EXPECT_TRUE(importer.readInfoError(nullptr));
  EXPECT_TRUE(importer.readMetricsError(nullptr));
  EXPECT_FALSE(importer.readGlyphDataError(nullptr));
  EXPECT_TRUE(importer.readPostReadError(nullptr));
  EXPECT_TRUE(importer.readKerningError(nullptr));
}

}  // namespace
