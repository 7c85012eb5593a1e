/*
 * Runs pip in a child process to fill a target folder with Python modules, then imports them in
 * the embedded interpreter as a check. installModules blocks its thread throughout: it writes a
 * temporary requirements file, starts pip with a controlled environment, and polls its output for
 * progress, stop requests and the time limit. Only after pip has ended well does it touch sys.path
 * and import. The interpreter lock is given up while the child runs and is held again for the
 * imports.
 */
#include "app/install/VQModuleInstaller.h"

#include <pybind11/embed.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "app/python/PythonEngine.h"

namespace py = pybind11;

namespace morvane::install {

namespace {
constexpr qint64 kErrorCode = 69178;

// The detail, when there is one, is stored as the failure reason; the title and description stay
// the same for each failure reported this way.
platform::Error failure(const QString& detail) {
  platform::Error e = platform::Error::withDescription(QStringLiteral("VQMorvaneDomain"), kErrorCode,
                                                       QStringLiteral("The modules could not be installed"),
                                                       QStringLiteral("Could not load the modules."));
  if (!detail.isEmpty()) e.userInfo().insert(QStringLiteral("NSLocalizedFailureReason"), detail);
  return e;
}

// Releases the interpreter lock while the child runs when this thread holds it (a script asked).
class LockRelease {
 public:
  // PyEval_SaveThread must only be called by a thread that holds the lock, hence both tests. If
  // either fails, state_ stays null and the destructor restores nothing.
  LockRelease() {
    if (Py_IsInitialized() && PyGILState_Check()) state_ = PyEval_SaveThread();
  }
  ~LockRelease() {
    if (state_) PyEval_RestoreThread(state_);
  }

 private:
  PyThreadState* state_ = nullptr;
};

// Empty lines are dropped before counting. With 20 remaining lines and a count of 8, mid(12) keeps
// the last eight.
QString lastLines(const QString& text, int count) {
  QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.size() > count) lines = lines.mid(lines.size() - count);
  return lines.join(QLatin1Char('\n'));
}
}  // namespace

QStringList defaultRequirementLines() {
  // Pinned to the pure-Python wheel by its hash (pip skips the platform wheels, whose hashes
  // differ, and refuses any line without a hash).
  return {QStringLiteral(
      "fonttools==4.56.0 --hash=sha256:1088182f68c303b50ca4dc0c82d42083d176cba37af1937e1a976a31149d4d14")};
}

QStringList defaultImportNames() { return {QStringLiteral("fontTools")}; }

std::optional<platform::Error> installModules(const ModuleInstallOptions& options) {
  if (options.target.isEmpty() || !QDir().mkpath(options.target))
    return failure(QStringLiteral("The folder %1 could not be made.").arg(options.target));
  // Removed with its contents when the function returns, on success and failure alike. It also
  // serves as pip's working directory, so it must outlive the process.
  QTemporaryDir work;  // in the system's temporary folder
  if (!work.isValid()) return platform::Error::withDescription(QStringLiteral("VQMorvaneDomain"), kErrorCode,
                                                               QStringLiteral("Unable to create temp folder"));
  const QString requirements = work.filePath(QStringLiteral("requirements.txt"));
  {
    // The inner block closes the file, which writes out its buffer before pip reads it.
    QFile file(requirements);
    if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
    for (const QString& line : options.requirementLines) {
      // One requirement per line: a line break inside a setting cannot add options.
      QString clean = line;
      clean.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
      file.write(clean.trimmed().toUtf8() + "\n");
    }
  }
  // The arguments go to the process as a list without a shell, so a target with spaces needs no
  // quoting. With --target, pip leaves existing packages alone unless --upgrade is given.
  QStringList arguments{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
                        QStringLiteral("--target"), options.target, QStringLiteral("--upgrade"),
                        QStringLiteral("--only-binary"), QStringLiteral(":all:"), QStringLiteral("--require-hashes"),
                        QStringLiteral("--no-input"), QStringLiteral("--disable-pip-version-check"),
                        QStringLiteral("--no-cache-dir"), QStringLiteral("--no-compile")};
  arguments << options.extraArguments << QStringLiteral("-r") << requirements;

  QProcess pip;
  // Error output joins the normal output, so pip's own error messages reach both the progress
  // callback and the reason built by lastLines.
  pip.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // PYTHONHOME and PYTHONPATH would steer the child towards another Python's modules, and the PIP_
  // variables would change where pip looks, where it installs or which checks it applies.
  for (const char* name : {"PYTHONHOME", "PYTHONPATH", "PIP_CONFIG_FILE", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL",
                           "PIP_TARGET", "PIP_REQUIRE_HASHES", "PIP_ONLY_BINARY", "PIP_NO_BINARY"})
    env.remove(QString::fromLatin1(name));
  // Pointing this at the null device makes pip load no configuration file at all, neither the
  // system's nor the user's.
  env.insert(QStringLiteral("PIP_CONFIG_FILE"), QStringLiteral("/dev/null"));
  env.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
  pip.setProcessEnvironment(env);
  pip.setWorkingDirectory(work.path());
  QString output;
  bool stopped = false, timedOut = false;
  {
    // The progress callback runs inside this scope, so one that uses Python has to take the lock
    // itself. The early return below gets the lock back through the destructor.
    LockRelease release;
    pip.start(options.python, arguments);
    if (!pip.waitForStarted(10000)) return failure(QStringLiteral("%1 did not start: %2").arg(options.python, pip.errorString()));
    QElapsedTimer clock;
    clock.start();
    QString pending;
    while (pip.state() != QProcess::NotRunning) {
      // Waits at most 100 ms, so the time limit is still checked while pip prints nothing.
      pip.waitForReadyRead(100);
      pending += QString::fromUtf8(pip.readAll());
      qsizetype nl;
      // Only complete lines are handed on. After "ab\ncd" arrives, "ab" is reported and "cd" waits
      // in pending for the rest of its line.
      while ((nl = pending.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = pending.left(nl).trimmed();
        pending.remove(0, nl + 1);
        output += line + QLatin1Char('\n');
        if (options.progress && !line.isEmpty() && !options.progress(line)) stopped = true;
      }
      if (clock.elapsed() > options.timeLimitMs) timedOut = true;
      // The child is killed and given up to five seconds to end; the flags then choose the
      // message, with the time limit taking precedence over a stop.
      if (stopped || timedOut) {
        pip.kill();
        pip.waitForFinished(5000);
        break;
      }
    }
    output += QString::fromUtf8(pip.readAll()) + pending;
  }
  if (timedOut) return failure(QStringLiteral("The installation took longer than %1 seconds.").arg(options.timeLimitMs / 1000));
  if (stopped) return failure(QStringLiteral("The installation was stopped."));
  if (pip.exitStatus() != QProcess::NormalExit || pip.exitCode() != 0) return failure(lastLines(output, 8));

  // The new modules must import from the folder, which follows the Scripts folders on sys.path.
  auto& engine = morvane::python::PythonEngine::instance();
  // Without a running interpreter, or with no names to check, pip's success alone counts as
  // success. This test must come before the lock is taken.
  if (!engine.isRunning() || options.importNames.isEmpty()) return std::nullopt;
  morvane::python::PythonLock lock;
  try {
    py::module_ sys = py::module_::import("sys");
    py::list path = sys.attr("path");
    // Appending keeps entries already on the path ahead of this folder, and the contains test
    // prevents a second entry when modules are installed again.
    if (!path.contains(py::str(options.target.toStdString()))) path.append(options.target.toStdString());
    // Python's import system caches folder listings, so a module written a moment ago could
    // otherwise be reported as not found.
    py::module_::import("importlib").attr("invalidate_caches")();
    for (const QString& name : options.importNames) py::module_::import(name.toStdString().c_str());
  } catch (py::error_already_set& e) {
    // The text is read before the error is handed back to the interpreter and cleared, so no
    // Python error stays pending for later calls.
    const QString why = QString::fromUtf8(e.what());
    e.restore();
    PyErr_Clear();
    return failure(why);
  }
  return std::nullopt;
}

}  // namespace morvane::install
