// The batch autohinter: one process for many outlines, answers matched to their requests, and
// failures of the process, its answers and cancellation, with stand-ins that misbehave on purpose.
#include "plugins/opentype/t1source/VQAutohint.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/tests/test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

using namespace t1test;

namespace {

const char* kInfo = "OrigEmSqUnits 1000 FontName Default BaselineYCoord 0 BaselineOvershoot -16 FlexOK true";

// A tools folder with a stand-in batch autohinter (see batchAutohinterScript).
struct StandIn {
  QTemporaryDir dir;
  explicit StandIn(const QByteArray& behaviour = "return None") {
    writeExecutable(QDir(dir.path()).absoluteFilePath("autohintMorvane"), batchAutohinterScript(behaviour));
    VQExternalTools::setToolsFolder(dir.path());
  }
  ~StandIn() { VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR); }
  int requests() const {
    QFile f(QDir(dir.path()).absoluteFilePath("requests"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("request\n")) : 0;
  }
};

bool processGone(long pid) { return pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH); }

// Outlines that differ by their first word, each with the answer the stand-in gives it.
QString outline(int i) { return QStringLiteral("w%1 0 mt\ned\n").arg(i); }

TEST(AutohintBatch, StartsLazilyAndAnswersEveryThreadItsOwnOutline) {
  StandIn tool;
  VQAutohintSession session;
  EXPECT_EQ(session.processesStarted(), 0);
  EXPECT_EQ(session.processId(), 0);
  std::vector<std::future<VQAutohintSession::Answer>> answers;
  for (int i = 0; i < 200; ++i)
    answers.push_back(std::async(std::launch::async, [&session, i] { return session.hint(kInfo, outline(i)); }));
  for (int i = 0; i < 200; ++i) {
    const VQAutohintSession::Answer a = answers[size_t(i)].get();
    ASSERT_TRUE(a.ok) << a.text.toStdString();
    EXPECT_TRUE(a.text.endsWith(QStringLiteral("%1 w%2\n endchar").arg(outline(i).toUtf8().size()).arg(i)))
        << i << ": " << a.text.toStdString();
  }
  EXPECT_EQ(session.processesStarted(), 1);
  EXPECT_EQ(tool.requests(), 200);
}

// Any bytes in the font info or the outline stay inside their frame.
TEST(AutohintBatch, FramesSurviveAnyBytes) {
  StandIn tool;
  VQAutohintSession session;
  QString info = QString::fromUtf8("Font\nName \"R\xC3\xA9gulier\"\r\n\tR 1 OK 5\n");
  info += QChar(0);
  for (const QString& bez : {QStringLiteral("a\nG 9 9 9\n\n"), QString(200000, u'x') + QStringLiteral("\nR 2 OK 3\n"), QStringLiteral("b")}) {
    const VQAutohintSession::Answer a = session.hint(info, bez);
    ASSERT_TRUE(a.ok) << a.text.toStdString();
    EXPECT_TRUE(a.text.contains(QStringLiteral(" %1 ").arg(bez.toUtf8().size()))) << a.text.toStdString();
  }
}

// A glyph the tool cannot hint, or whose answer is no charstring, fails alone.
TEST(AutohintBatch, OneGlyphsFailureIsThatGlyphsError) {
  StandIn tool(
      "return (b'R %d ERR 13\\nno stems here' % ident if ident == 2 else\n"
      "            b'R %d OK 6\\n\\x00\\xff\\x01xyz' % ident if ident == 3 else None)");
  VQAutohintSession session;
  for (int i = 1; i <= 5; ++i) {
    const VQAutohintSession::Answer a = session.hint(kInfo, outline(i));
    if (i == 2) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, "no stems here");
    } else if (i == 3) {
      EXPECT_FALSE(a.ok);
      EXPECT_TRUE(a.text.contains("not a charstring")) << a.text.toStdString();
    } else {
      ASSERT_TRUE(a.ok) << i << ": " << a.text.toStdString();
      EXPECT_TRUE(a.text.contains(QStringLiteral("w%1").arg(i))) << a.text.toStdString();
    }
  }
  EXPECT_EQ(session.processesStarted(), 1);
}

// Through the layer entry: the glyph is named in error 125, with the tool's reason.
TEST(AutohintBatch, LayerFailureIsError125) {
  StandIn tool("return b'R %d ERR 10\\nbad things' % ident");
  VQAutohintSession session;
  VQGlyph g("I");
  auto layer = std::make_unique<VQLayer>();
  layer->addPath(rect(100, 0, 80, 700));
  g.setLayer(std::move(layer), "m1");
  platform::Error e;
  EXPECT_TRUE(VQAutohint::autohintedCharString(g.existingLayerForKey("m1"), true, kInfo, nullptr, &e, &session).isNull());
  EXPECT_EQ(e.code(), 125);
  EXPECT_EQ(e.localizedDescription(), "There was a problem autohinting the glyph: I");
  EXPECT_EQ(e.localizedFailureReason(), "bad things");
}

// A process that dies, answers garbage, answers out of order or hangs fails the outlines still
// waiting with a clear reason, and never hands one glyph another's answer.
TEST(AutohintBatch, ABrokenProcessFailsTheRestClearly) {
  struct Case {
    const char* name;
    const char* behaviour;
    const char* reason;
  } cases[] = {
      {"dies", "os._exit(3) if ident == 3 else None", "stopped before it answered"},
      {"crashes", "os.kill(os.getpid(), 11) if ident == 3 else None", "signal 11"},
      {"garbage", "return b'Traceback (most recent call last):\\n' if ident == 3 else None", "could not be read"},
      {"wrong id", "return b'R 99 OK 8\\n endchar' if ident == 3 else None", "out of order"},
      {"hangs", "time.sleep(60) if ident == 3 else None", "did not answer within 2 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn tool(c.behaviour);
    VQAutohintSession session;
    session.setAnswerTimeout(2);
    QElapsedTimer timer;
    timer.start();
    std::vector<std::future<VQAutohintSession::Answer>> answers;
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(session.hint(kInfo, outline(i)).ok);
    for (int i = 3; i <= 8; ++i)
      answers.push_back(std::async(std::launch::async, [&session, i] { return session.hint(kInfo, outline(i)); }));
    for (auto& f : answers) {
      const VQAutohintSession::Answer a = f.get();
      EXPECT_FALSE(a.ok);
      EXPECT_FALSE(a.cancelled);
      EXPECT_TRUE(a.text.contains(c.reason)) << a.text.toStdString();
    }
    // Later outlines fail at once with the same reason instead of starting again.
    const VQAutohintSession::Answer later = session.hint(kInfo, outline(9));
    EXPECT_FALSE(later.ok);
    EXPECT_TRUE(later.text.contains(c.reason)) << later.text.toStdString();
    EXPECT_EQ(session.processesStarted(), 1);
    EXPECT_EQ(session.processId(), 0);
    EXPECT_LT(timer.elapsed(), 20000);
  }
}

TEST(AutohintBatch, CancelKillsTheProcessAndAnswersAtOnce) {
  StandIn tool("time.sleep(60) if ident == 2 else None");
  VQAutohintSession session;
  ASSERT_TRUE(session.hint(kInfo, outline(1)).ok);
  const long pid = session.processId();
  ASSERT_GT(pid, 0);
  auto waiting = std::async(std::launch::async, [&session] { return session.hint(kInfo, outline(2)); });
  while (tool.requests() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  QElapsedTimer timer;
  timer.start();
  session.cancel();
  const VQAutohintSession::Answer a = waiting.get();
  EXPECT_TRUE(a.cancelled);
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_TRUE(session.hint(kInfo, outline(3)).cancelled);
  for (int i = 0; i < 100 && !processGone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(processGone(pid));
  EXPECT_EQ(tool.requests(), 2);
}

// Stopping ends the process once it has answered; a later outline starts a new one. Ending the
// session leaves no process behind.
TEST(AutohintBatch, StopAndDestructionLeaveNoProcess) {
  StandIn tool;
  long first = 0;
  {
    VQAutohintSession session;
    ASSERT_TRUE(session.hint(kInfo, outline(1)).ok);
    first = session.processId();
    session.stop();
    ASSERT_TRUE(session.hint(kInfo, outline(2)).ok);
    EXPECT_EQ(session.processesStarted(), 2);
    EXPECT_TRUE(processGone(first));
    first = session.processId();
  }
  EXPECT_TRUE(processGone(first));
}

TEST(AutohintBatch, AMissingToolFailsEveryOutline) {
  QTemporaryDir empty;
  VQExternalTools::setToolsFolder(empty.path());
  VQAutohintSession session;
  const VQAutohintSession::Answer a = session.hint(kInfo, outline(1));
  VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR);
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.text.contains("was not found")) << a.text.toStdString();
}

// The real tool gives the same charstring in a batch as alone.
TEST(AutohintBatch, RealToolAgreesWithTheSingleGlyphRun) {
  VQExternalTools::setToolsFolder(MORVANE_TOOLS_DIR);
  VQAutohintSession session;
  const QStringList outlines{
      "sc\n100 0 mt\n180 0 dt\n180 700 dt\n100 700 dt\ncp\ned\n",
      "sc\n0 0 mt\n500 0 dt\n500 80 dt\n0 80 dt\ncp\n200 0 mt\n280 0 dt\n280 700 dt\n200 700 dt\ncp\ned\n",
      "not an outline\n",
      "sc\n300 -10 mt\n450 -10 550 100 550 250 ct\n550 400 450 510 300 510 ct\n150 510 50 400 50 250 ct\n"
      "50 100 150 -10 300 -10 ct\ncp\ned\n"};
  for (const QString& bez : outlines) {
    QString message;
    const QString single = VQAutohint::autohintFontInfo(kInfo, bez, &message);
    const VQAutohintSession::Answer batch = session.hint(kInfo, bez);
    EXPECT_EQ(batch.ok, !single.isNull()) << bez.toStdString() << batch.text.toStdString();
    if (batch.ok) EXPECT_EQ(batch.text, single);
  }
  EXPECT_EQ(session.processesStarted(), 1);
}

}  // namespace
