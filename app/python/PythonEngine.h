#pragma once
// The one embedded CPython interpreter of the process. It is started once and never finalised.
// After start the calling thread holds no lock: every entry takes the interpreter lock through
// `PythonLock` and releases it on every path out.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane::python {

// A Python exception turned into a C++ one while the interpreter is alive: the type's name, the
// message and the text `traceback.format_exception` gives.
class PythonError : public std::runtime_error {
 public:
  PythonError(std::string type, const std::string& message, std::string traceback)
      : std::runtime_error(message), type_(std::move(type)), traceback_(std::move(traceback)) {}
  const std::string& type() const { return type_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string type_;
  std::string traceback_;
};

class PythonEngine {
 public:
  // Where `MorvaneLog.write` hands text: the macro console (on the main thread, queued, never
  // waiting) or the system log, line by line.
  enum class Output { Panel, Console };
  using Sink = std::function<void(const QString& text)>;

  struct Options {
    Output output = Output::Panel;
    QStringList scriptFolders;  // put at the front of sys.path, in this order
  };

  // The process-wide engine; nothing is started until `start`.
  static PythonEngine& instance();

  // Starts the interpreter once. On failure the reason is logged and the application runs without
  // scripting: `isRunning` stays false and every run reports that.
  bool start(const Options& options);
  bool isRunning() const { return running_; }
  const QString& startError() const { return startError_; }

  // The panel writer's target; called on the main thread with each piece of output.
  void setPanelSink(Sink sink);
  // The console writer's target (the system log unless a test replaces it); one call per line.
  void setConsoleSink(Sink sink);

  // Runs source text as a module-level run in `__main__`. A Python error is printed as a
  // traceback to `MorvaneLog` (as the interpreter does) and answered false.
  bool runSource(const std::string& source, const std::string& fileName = "<string>");
  // A script run: the file's folder joins sys.path, `prefix` runs, the folder becomes the current
  // one (handed over as an object: paths never enter source text), and "Start" and "End" frame the
  // output. A Python error in the prefix or the script shows as a traceback; the run goes on.
  bool runMacroFile(const QString& path, const std::string& prefix);
  // Runs source text in `__main__` and turns a Python error into a PythonError.
  void execOrThrow(const std::string& source);
  // Reads and runs a file; its path is the file name that tracebacks show.
  bool runFile(const QString& path);

  // Stopping a run: the run keeps the main thread and the lock; a timer thread asks the interpreter
  // every 100 ms to call back between bytecodes, which delivers queued events and raises
  // KeyboardInterrupt once `quitScript` is set. Runs reset it.
  void setQuitScript(bool quit) { quitScript_ = quit; }
  bool quitScript() const { return quitScript_; }
  bool isRunningScript() const { return runDepth_ > 0; }

  // Text a write handed to the panel that has not reached the main thread yet is delivered here;
  // the pending call uses it so that output shows while a long run goes on.
  void deliverQueuedOutput();

  // For the log module (internal).
  void writePanel(const QString& text);
  void writeConsole(const std::string& utf8);
  Output output() const { return output_; }
  // Tests look at both writers in one process.
  void setOutputForTesting(Output output) { output_ = output; }

  // Called when the outermost run ends (the lock held): the bridge closes its undo groups.
  void addRunEndHook(std::function<void()> hook) { runEndHooks_.push_back(std::move(hook)); }

  // Used by the pending-call hook.
  int pendingCall();

 private:
  PythonEngine() = default;
  void startTicker();
  struct RunScope;

  bool running_ = false;
  QString startError_;
  Output output_ = Output::Panel;
  Sink panelSink_;
  Sink consoleSink_;
  std::string lineBuffer_;
  std::atomic<bool> quitScript_{false};
  std::atomic<int> runDepth_{0};
  std::atomic<bool> tickerQueued_{false};
  std::vector<std::function<void()>> runEndHooks_;
};

// Holds the interpreter lock for its scope (ensure/release of the thread state).
class PythonLock {
 public:
  PythonLock();
  ~PythonLock();
  PythonLock(const PythonLock&) = delete;
  PythonLock& operator=(const PythonLock&) = delete;

 private:
  int state_;
};

// Formats the pending Python error (the lock held) into a PythonError and clears it.
PythonError fetchPythonError();

}  // namespace morvane::python
