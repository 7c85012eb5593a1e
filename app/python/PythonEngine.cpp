// The embedded interpreter is started from an explicit configuration, so the user's environment
// (PYTHONHOME, PYTHONPATH) cannot point it at another library, and `sys.executable` names Debian's
// interpreter instead of the application (modules that start helper processes through it must not
// start a second application).
#include "app/python/PythonEngine.h"

#include <pybind11/embed.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QtDebug>
#include <chrono>
#include <thread>

namespace py = pybind11;

namespace morvane::python {

namespace {
constexpr const char* kPythonExecutable = "/usr/bin/python3.11";
constexpr std::size_t kLineBufferSize = 2000;  // with the terminating zero: 1999 bytes of text

int pendingCallHook(void*) { return PythonEngine::instance().pendingCall(); }

bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
}  // namespace

PythonLock::PythonLock() : state_(static_cast<int>(PyGILState_Ensure())) {}
PythonLock::~PythonLock() { PyGILState_Release(static_cast<PyGILState_STATE>(state_)); }

PythonError fetchPythonError() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return PythonError("", "no Python error is set", "");
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  py::object t = py::reinterpret_steal<py::object>(type);
  py::object v = py::reinterpret_steal<py::object>(value ? value : Py_NewRef(Py_None));
  py::object b = py::reinterpret_steal<py::object>(tb ? tb : Py_NewRef(Py_None));
  std::string typeName, message, text;
  try {
    typeName = py::str(t.attr("__name__"));
    message = py::str(v);
    py::object lines = py::module_::import("traceback").attr("format_exception")(t, v, b);
    text = py::str("").attr("join")(lines).cast<std::string>();
  } catch (const py::error_already_set&) {
    PyErr_Clear();
  }
  return PythonError(typeName, message, text);
}

PythonEngine& PythonEngine::instance() {
  static PythonEngine* engine = new PythonEngine();  // never destroyed: the interpreter outlives exit
  return *engine;
}

bool PythonEngine::start(const Options& options) {
  if (running_) return true;
  output_ = options.output;
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.use_environment = 0;          // PYTHONHOME, PYTHONPATH and friends are ignored
  config.install_signal_handlers = 0;  // the application owns SIGINT
  config.parse_argv = 0;
  config.user_site_directory = 0;
  // Scripts folders may be read-only or packaged: no __pycache__ folders beside the scripts.
  config.write_bytecode = 0;
  PyStatus status = PyConfig_SetBytesString(&config, &config.executable, kPythonExecutable);
  if (!PyStatus_Exception(status)) status = PyConfig_SetBytesString(&config, &config.program_name, kPythonExecutable);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status) || !Py_IsInitialized()) {
    startError_ = QString::fromUtf8(status.err_msg ? status.err_msg : "the interpreter did not start");
    qWarning().noquote() << "Morvane: running without Python scripting:" << startError_;
    return false;
  }
  // Initialisation leaves this thread holding the lock.
  bool ok = true;
  try {
    py::exec("import MorvaneLog\nimport sys\nsys.stdout = MorvaneLog\nsys.stderr = MorvaneLog\n");
    py::list path = py::module_::import("sys").attr("path");
    for (int i = 0; i < options.scriptFolders.size(); ++i)
      path.attr("insert")(i, options.scriptFolders[i].toStdString());
  } catch (const py::error_already_set& e) {
    startError_ = QString::fromUtf8(e.what());
    ok = false;
  }
  PyEval_SaveThread();  // from now on this thread holds no lock
  if (!ok) {
    qWarning().noquote() << "Morvane: running without Python scripting:" << startError_;
    return false;
  }
  running_ = true;
  startTicker();
  return true;
}

void PythonEngine::setPanelSink(Sink sink) { panelSink_ = std::move(sink); }
void PythonEngine::setConsoleSink(Sink sink) { consoleSink_ = std::move(sink); }

void PythonEngine::writePanel(const QString& text) {
  if (text.isEmpty()) return;
  auto* app = QCoreApplication::instance();
  if (!app) return;
  // Never waits: the text reaches the sink when the main thread next handles events.
  QMetaObject::invokeMethod(app, [this, text] {
    if (panelSink_) panelSink_(text);
  }, Qt::QueuedConnection);
}

void PythonEngine::writeConsole(const std::string& utf8) {
  if (utf8.empty()) return;
  if (lineBuffer_.size() + utf8.size() > kLineBufferSize - 1 || utf8.back() == '\n') {
    std::string line = lineBuffer_ + utf8;
    lineBuffer_.clear();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    const QString text = QString::fromUtf8(line);
    if (consoleSink_) consoleSink_(text);
    else qInfo().noquote() << text;
  } else {
    lineBuffer_ += utf8;
  }
}

void PythonEngine::deliverQueuedOutput() {
  if (!onMainThread()) return;
  // Output and paints go through; other input waits until the run ends.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int PythonEngine::pendingCall() {
  tickerQueued_ = false;
  if (runDepth_ == 0) return 0;
  deliverQueuedOutput();
  if (quitScript_) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return -1;
  }
  return 0;
}

void PythonEngine::startTicker() {
  std::thread([this] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Safe without the lock; one request at a time keeps the queue from filling.
      if (runDepth_ > 0 && !tickerQueued_.exchange(true)) {
        if (Py_AddPendingCall(pendingCallHook, nullptr) != 0) {
          tickerQueued_ = false;
        } else {
          // A call queued from this thread does not wake the main thread's loop by itself: the
          // interpreter notices it only when the main thread next takes the lock. Asking for the
          // lock once makes the main thread hand it over and take it back between two bytecodes.
          PyGILState_STATE state = PyGILState_Ensure();
          PyGILState_Release(state);
        }
      }
    }
  }).detach();
}

struct PythonEngine::RunScope {
  PythonEngine& engine;
  explicit RunScope(PythonEngine& e) : engine(e) {
    if (engine.runDepth_++ == 0) engine.quitScript_ = false;
  }
  ~RunScope() {
    if (engine.runDepth_ == 1)
      for (const auto& hook : engine.runEndHooks_) hook();
    --engine.runDepth_;
  }
};

namespace {
// Prints the pending error the way the interpreter prints an uncaught one; SystemExit ends the
// script quietly instead of the application.
void printPendingError() {
  if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
    PyErr_Clear();
    return;
  }
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  if (value) PyErr_Display(type, value, tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  PyErr_Clear();
}

bool runCode(const py::object& sourceObject, const std::string& fileName) {
  try {
    py::module_ builtins = py::module_::import("builtins");
    py::object code = builtins.attr("compile")(sourceObject, fileName, "exec");
    py::dict globals = py::module_::import("__main__").attr("__dict__");
    builtins.attr("exec")(code, globals);
    return true;
  } catch (py::error_already_set& e) {
    e.restore();
    printPendingError();
    return false;
  }
}
}  // namespace

bool PythonEngine::runSource(const std::string& source, const std::string& fileName) {
  if (!running_) return false;
  PythonLock lock;
  RunScope scope(*this);
  return runCode(py::bytes(source), fileName);
}

bool PythonEngine::runMacroFile(const QString& path, const std::string& prefix) {
  if (!running_) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  const std::string folder = QFileInfo(path).absolutePath().toStdString();
  PythonLock lock;
  RunScope scope(*this);
  try {
    py::list path_ = py::module_::import("sys").attr("path");
    if (!path_.contains(py::str(folder))) path_.append(folder);
  } catch (py::error_already_set& e) {
    e.restore();
    printPendingError();
  }
  runCode(py::bytes(prefix), "<prefix>");
  try {
    py::module_::import("os").attr("chdir")(folder);
  } catch (py::error_already_set& e) {
    e.restore();
    printPendingError();
  }
  runCode(py::bytes("print('Start')\n"), "<string>");
  const bool ok = runCode(py::bytes(data.constData(), data.size()), path.toStdString());
  runCode(py::bytes("print('End')\n"), "<string>");
  return ok;
}

void PythonEngine::execOrThrow(const std::string& source) {
  if (!running_) throw PythonError("", "Python scripting is not available", "");
  PythonLock lock;
  RunScope scope(*this);
  try {
    py::exec(source);
  } catch (py::error_already_set& e) {
    e.restore();
    throw fetchPythonError();
  }
}

bool PythonEngine::runFile(const QString& path) {
  if (!running_) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  PythonLock lock;
  RunScope scope(*this);
  return runCode(py::bytes(data.constData(), data.size()), path.toStdString());
}

}  // namespace morvane::python
