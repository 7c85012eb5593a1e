// The shared helpers the shell uses from the core layer: running programs, resolving links, the
// reporter and font-checker registry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/VQCallbackHandler.h"
#include "core/VQFunctions.h"

namespace {

TEST(CoreFunctions, CommandArgumentsReachTheProgramUntouchedByAnyShell) {
  int status = -2;
  const QString out = callCommandArguments("/usr/bin/printf", {"%s|", "a b", "$(echo x)", ";ls", "*"}, &status);
  EXPECT_EQ(out, "a b|$(echo x)|;ls|*|");
  EXPECT_EQ(status, 0);
}

TEST(CoreFunctions, CommandExitStatusAndFailureToStartAreReported) {
  int status = -2;
  callCommandArguments("/bin/false", {}, &status);
  EXPECT_EQ(status, 1);
  platform::Error error;
  EXPECT_TRUE(callCommandArguments("/nonexistent/tool", {"x"}, &status, {}, &error).isEmpty());
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(error.localizedDescription().contains("/nonexistent/tool"));
  QTemporaryDir dir;
  EXPECT_EQ(callCommandArguments("/bin/pwd", {}, &status, dir.path()).trimmed(), QDir(dir.path()).canonicalPath());
}

TEST(CoreFunctions, LinkResolutionFollowsChainsAndRefusesBrokenOrLoopingOnes) {
  QTemporaryDir dir;
  const QString d = dir.path();
  QFile f(d + "/real.morvaneTool");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ASSERT_TRUE(QFile::link(d + "/real.morvaneTool", d + "/one"));
  ASSERT_TRUE(QFile::link(d + "/one", d + "/two"));
  ASSERT_TRUE(QFile::link(d + "/missing", d + "/broken"));
  ASSERT_TRUE(QFile::link(d + "/loopB", d + "/loopA"));
  ASSERT_TRUE(QFile::link(d + "/loopA", d + "/loopB"));

  EXPECT_EQ(stringByIterativelyResolvingSymlinkOrAlias(d + "/two"), d + "/real.morvaneTool");
  EXPECT_EQ(stringByIterativelyResolvingSymlinkOrAlias(d + "/real.morvaneTool"), d + "/real.morvaneTool");
  EXPECT_TRUE(stringByIterativelyResolvingSymlinkOrAlias(d + "/broken").isNull());
  EXPECT_TRUE(stringByIterativelyResolvingSymlinkOrAlias(d + "/loopA").isNull());
  EXPECT_EQ(stringByResolvingSymlinksAndAliases(d + "/two"), QDir(d).canonicalPath() + "/real.morvaneTool");
  EXPECT_TRUE(stringByResolvingSymlinksAndAliases(d + "/broken").isNull());
}

struct Reporter : platform::Object {};

TEST(CallbackHandler, ActiveReportersAreSnapshotsWithoutDuplicates) {
  VQCallbackHandler::resetActiveReporters();
  auto a = std::make_shared<Reporter>(), b = std::make_shared<Reporter>();
  VQCallbackHandler::activateReporter(a);
  VQCallbackHandler::activateReporter(b);
  VQCallbackHandler::activateReporter(a);
  const auto snapshot = VQCallbackHandler::activeReporters();
  ASSERT_EQ(snapshot.size(), 2u);
  // Switching one off while a pass walks the list does not disturb that pass.
  VQCallbackHandler::deactivateReporter(a.get());
  EXPECT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(VQCallbackHandler::activeReporters(), VQCallbackHandler::ObjectList{b});
  VQCallbackHandler::resetActiveReporters();
  EXPECT_TRUE(VQCallbackHandler::activeReporters().empty());

  auto c1 = std::make_shared<Reporter>(), c2 = std::make_shared<Reporter>();
  VQCallbackHandler::registerFontChecker(c1);
  VQCallbackHandler::registerFontChecker(c2);
  const auto checkers = VQCallbackHandler::fontCheckers();
  ASSERT_GE(checkers.size(), 2u);
  EXPECT_EQ(checkers[checkers.size() - 2], c1);
  EXPECT_EQ(checkers.back(), c2);
}

}  // namespace
