#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "app/python/PythonEngine.h"

namespace py = pybind11;
using morvane::python::PythonEngine;
using morvane::python::PythonError;
using morvane::python::PythonLock;

// A binding that fails, to see C++ exceptions arrive in Python.
PYBIND11_EMBEDDED_MODULE(morvane_engine_test, m) {
  m.def("fail", [] { throw std::invalid_argument("bad value from C++"); });
}

namespace {

// The system interpreter as a user runs it, without the variables this test sets.
QProcessEnvironment cleanEnvironment() {
  auto env = QProcessEnvironment::systemEnvironment();
  env.remove("PYTHONPATH");
  env.remove("PYTHONHOME");
  return env;
}

class PythonEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The user's environment must not reach the interpreter.
    qputenv("PYTHONPATH", "/nonexistent-morvane-path");
    qputenv("PYTHONHOME", "/nonexistent-morvane-home");
    PythonEngine::Options options;
    options.scriptFolders = {QStringLiteral("/tmp/morvane-scripts-a"), QStringLiteral("/tmp/morvane-scripts-b")};
    ASSERT_TRUE(PythonEngine::instance().start(options)) << PythonEngine::instance().startError().toStdString();
  }
  void SetUp() override {
    current_ = this;
    auto& engine = PythonEngine::instance();
    engine.setOutputForTesting(PythonEngine::Output::Panel);
    engine.setPanelSink([this](const QString& text) { panel_ += text; });
    engine.setConsoleSink([this](const QString& line) { lines_ << line; });
  }
  void TearDown() override {
    PythonEngine::instance().setPanelSink({});
    PythonEngine::instance().setConsoleSink({});
  }
  QString drain() {
    QCoreApplication::processEvents();
    QString text = panel_;
    panel_.clear();
    return text;
  }
  static QString drainShared() { return current_->drain(); }
  static inline PythonEngineTest* current_ = nullptr;
  QString panel_;
  QStringList lines_;
};

TEST_F(PythonEngineTest, StartsFromItsOwnConfiguration) {
  auto& engine = PythonEngine::instance();
  ASSERT_TRUE(engine.runSource(
      "import sys\n"
      "print(sys.executable)\n"
      "print(sys.path[0], sys.path[1])\n"
      "print(any('nonexistent-morvane' in p for p in sys.path))\n"
      "print(all(isinstance(p, str) for p in sys.path), sys.dont_write_bytecode)\n"
      "print(sys.stdout.__name__, sys.stderr.__name__, sys.stdout.encoding, sys.stdout.isatty())\n"));
  EXPECT_EQ(drain(),
            "/usr/bin/python3.11\n/tmp/morvane-scripts-a /tmp/morvane-scripts-b\nFalse\nTrue True\n"
            "MorvaneLog MorvaneLog utf-8 False\n");
  // A second start changes nothing: one interpreter per process.
  EXPECT_TRUE(engine.start({}));
}

TEST_F(PythonEngineTest, PanelWriterTable) {
  struct Case {
    const char* source;
    const char* shown;
  } cases[] = {
      {"import sys; sys.stdout.write('')", ""},
      {"import sys; print(sys.stdout.write('abc'))", "abcNone\n"},
      {"import sys; sys.stdout.write('caf\\u00e9 \\u0416 \\U0001F600')", "caf\u00e9 \u0416 \U0001F600"},
      {"import sys; sys.stdout.write('caf\\u00e9'.encode('utf-8'))", "caf\u00e9"},
      {"import sys; sys.stdout.write(b'\\xff\\xfe')", ""},  // not UTF-8: nothing
      {"import sys; sys.stdout.write('<img> & a\\x00b')", "<img> & a"},
      {"import sys\ntry:\n  sys.stdout.write(12)\nexcept TypeError:\n  print('TypeError')", "TypeError\n"},
      {"import sys\ntry:\n  sys.stdout.write()\nexcept TypeError:\n  print('TypeError')", "TypeError\n"},
      {"import sys; print(sys.stdout.flush(1, 2))", "None\n"},
  };
  for (const auto& c : cases) {
    PythonEngine::instance().runSource(c.source);
    QString shown = drain();
    // A zero byte is passed on unchanged; compare up to it.
    shown.truncate(shown.indexOf(QChar(0)) < 0 ? shown.size() : shown.indexOf(QChar(0)));
    EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.source;
  }
}

TEST_F(PythonEngineTest, ConsoleWriterGathersLines) {
  auto& engine = PythonEngine::instance();
  engine.setOutputForTesting(PythonEngine::Output::Console);
  engine.runSource("print('abc')");
  EXPECT_EQ(lines_, QStringList{"abc"});
  lines_.clear();
  // 1990 pending plus 9 fit; plus 10 they are logged together.
  engine.runSource("import sys; sys.stdout.write('a' * 1990); sys.stdout.write('b' * 9)");
  EXPECT_TRUE(lines_.isEmpty());
  engine.runSource("import sys; sys.stdout.write('c' * 10)");
  ASSERT_EQ(lines_.size(), 1);
  EXPECT_EQ(lines_[0], QString(1990, 'a') + QString(9, 'b') + QString(10, 'c'));
  lines_.clear();
  engine.runSource("import sys; sys.stdout.write('x' * 2500)");
  ASSERT_EQ(lines_.size(), 1);
  EXPECT_EQ(lines_[0].size(), 2500);
  lines_.clear();
  engine.runSource(
      "import sys\n"
      "try:\n  sys.stdout.write(b'caf\\xe9\\n')\nexcept UnicodeDecodeError:\n  sys.stdout.write('decode error\\n')\n"
      "sys.stdout.write('caf\\u00e9'.encode('utf-8') + b'\\n')\n");
  EXPECT_EQ(lines_, (QStringList{"decode error", QString::fromUtf8("caf\u00e9")}));
}

TEST_F(PythonEngineTest, ExceptionsCrossBothWays) {
  auto& engine = PythonEngine::instance();
  engine.execOrThrow(
      "import morvane_engine_test\n"
      "try:\n  morvane_engine_test.fail()\nexcept ValueError as e:\n  caught = str(e)\n");
  engine.execOrThrow("assert caught == 'bad value from C++', caught");
  try {
    engine.execOrThrow("def f():\n    raise KeyError('missing')\nf()\n");
    FAIL() << "no exception";
  } catch (const PythonError& e) {
    EXPECT_EQ(e.type(), "KeyError");
    EXPECT_EQ(std::string(e.what()), "'missing'");
    EXPECT_NE(e.traceback().find("Traceback (most recent call last):"), std::string::npos);
    EXPECT_NE(e.traceback().find("in f"), std::string::npos);
  }
  // The lock was released on the error path: another thread can take it.
  std::thread other([] { PythonLock lock; });
  other.join();
}

// Runs a script file here and with /usr/bin/python3; what each prints must be the same.
void expectSameOutputAsSystemPython(const QString& fileName, const QByteArray& source, QString (*drainOutput)(),
                                    const char* expectedError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(fileName);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(source);
  file.close();
  ASSERT_FALSE(PythonEngine::instance().runFile(path));
  const QString ours = drainOutput();

  QProcess python;
  python.setProcessEnvironment(cleanEnvironment());
  python.start("/usr/bin/python3", {path});
  ASSERT_TRUE(python.waitForFinished(30000));
  const QString theirs = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
  EXPECT_TRUE(theirs.contains(expectedError)) << theirs.toStdString();
  EXPECT_EQ(ours.toStdString(), theirs.toStdString());
}

TEST_F(PythonEngineTest, TracebackMatchesTheSystemInterpreter) {
  expectSameOutputAsSystemPython("fails \"quoted\".py",
                                 "import os\n"
                                 "def inner(values):\n"
                                 "    return values['key'] / 0\n"
                                 "def outer():\n"
                                 "    return inner({'key': 1})\n"
                                 "print('before')\n"
                                 "outer()\n",
                                 &drainShared, "ZeroDivisionError");
  expectSameOutputAsSystemPython("syntax.py", "x = 1\nif x\n    print(x)\n", &drainShared, "SyntaxError");
  expectSameOutputAsSystemPython("unicode.py", "s = '\xc3\xa9t\xc3\xa9'\nraise ValueError(s)\n", &drainShared,
                                 "ValueError");
}

TEST_F(PythonEngineTest, QuitScriptStopsAnEndlessLoopWithinASecond) {
  auto& engine = PythonEngine::instance();
  QElapsedTimer sinceStop;
  // Timers still fire while a run holds the main thread.
  QTimer::singleShot(300, [&] {
    sinceStop.start();
    engine.setQuitScript(true);
  });
  EXPECT_FALSE(engine.runSource("print('looping')\nwhile True: pass\n"));
  ASSERT_TRUE(sinceStop.isValid());
  EXPECT_LT(sinceStop.elapsed(), 1000);
  const QString shown = drain();
  EXPECT_TRUE(shown.startsWith("looping\n")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("KeyboardInterrupt")) << shown.toStdString();
  // The next run starts with the flag cleared.
  EXPECT_TRUE(engine.runSource("print('again')"));
  EXPECT_EQ(drain(), "again\n");
}

TEST_F(PythonEngineTest, OutputShowsWhileALongRunGoesOn) {
  auto& engine = PythonEngine::instance();
  QString seenDuringRun;
  QTimer::singleShot(400, [&] { seenDuringRun = panel_; });
  engine.runSource("import time\nprint('early')\nend = time.time() + 0.8\nwhile time.time() < end: pass\n");
  EXPECT_EQ(seenDuringRun, "early\n");
  drain();
}

TEST_F(PythonEngineTest, PythonThreadsDoNotDeadlockWithTheMainThread) {
  auto& engine = PythonEngine::instance();
  // A Python thread writes while the main thread runs, and the run waits for it.
  ASSERT_TRUE(engine.runSource(
      "import threading\n"
      "def work():\n    for i in range(50): print('t', i)\n"
      "t = threading.Thread(target=work)\nt.start()\nt.join(10)\nprint('joined', t.is_alive())\n"));
  EXPECT_TRUE(drain().endsWith("joined False\n"));
  // A C++ thread takes the lock while the main thread holds none.
  std::thread other([&] { engine.execOrThrow("from_thread = 1"); });
  other.join();
  engine.execOrThrow("assert from_thread == 1");
}

TEST_F(PythonEngineTest, SystemExitEndsTheScriptNotTheApplication) {
  PythonEngine::instance().runSource("import sys\nprint('a')\nsys.exit(3)\nprint('b')\n");
  EXPECT_EQ(drain(), "a\n");
}

TEST_F(PythonEngineTest, AnyBytesInAScriptFileNeverCrash) {
  QTemporaryDir dir;
  const QString path = dir.filePath("random.py");
  auto* random = QRandomGenerator::global();
  const QByteArray prefixes[] = {"", "# -*- coding: latin-1 -*-\n", "# coding: bogus\n", "\xef\xbb\xbf",
                                 "print('x')\n\x00", "def f(:\n", "'''", "\\"};
  for (int i = 0; i < 200; ++i) {
    QByteArray data = prefixes[i % std::size(prefixes)];
    const int length = random->bounded(0, 300);
    for (int j = 0; j < length; ++j) data.append(char(random->bounded(0, 256)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    PythonEngine::instance().runFile(path);
    drain();
  }
  EXPECT_TRUE(PythonEngine::instance().runSource("print('alive')"));
  EXPECT_EQ(drain(), "alive\n");
}

}  // namespace
