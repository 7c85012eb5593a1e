// Runs one pytest file inside the embedded interpreter, the way scripts run: on the main thread,
// with the bridge module and the Scripts folder, output through MorvaneLog. The answer is pytest's.
// Scripts open documents without showing them; here that reads the file into a font the document
// object keeps alive.
#include <pybind11/embed.h>

#include <QCoreApplication>
#include <cstdio>

#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"
#include "core/model/VQModel.h"

namespace py = pybind11;
using morvane::python::PythonEngine;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SCRIPTS_FOLDER TEST_FILE [pytest options]\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  auto& engine = PythonEngine::instance();
  engine.setOutputForTesting(PythonEngine::Output::Console);
  engine.setConsoleSink([](const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  PythonEngine::Options options;
  options.output = PythonEngine::Output::Console;
  options.scriptFolders = {QString::fromLocal8Bit(argv[1])};
  if (!engine.start(options)) {
    std::fprintf(stderr, "the interpreter did not start: %s\n", qPrintable(engine.startError()));
    return 2;
  }
  morvane::python::BridgeHooks hooks;
  hooks.openDocument = [](const QString& path, bool) {
    std::shared_ptr<VQFont> font(VQFont::initWithURL(path).release());
    return morvane::python::BridgeDocument{font.get(), font, path};
  };
  hooks.versionString = [] { return QStringLiteral("3.0.0"); };
  hooks.buildNumber = [] { return QStringLiteral("3000"); };
  morvane::python::setBridgeHooks(hooks);
  morvane::python::registerEditViewClasses();

  {
    morvane::python::PythonLock lock;
    py::module_ main = py::module_::import("__main__");
    py::list args;
    args.append(std::string(argv[2]));
    for (int i = 3; i < argc; ++i) args.append(std::string(argv[i]));
    main.attr("_pytest_args") = args;
    py::module_::import("sys").attr("argv") = py::make_tuple("pytest");
  }
  // Output capture replaces file descriptors; MorvaneLog has none, so pytest leaves output alone.
  const bool ran = engine.runSource(
      "import pytest\n"
      "_pytest_result = int(pytest.main(['-s', '-q', '-p', 'no:cacheprovider', '-p', 'no:faulthandler'] + list(_pytest_args)))\n");
  int result = 1;
  {
    morvane::python::PythonLock lock;
    py::module_ main = py::module_::import("__main__");
    if (ran && py::hasattr(main, "_pytest_result")) result = main.attr("_pytest_result").cast<int>();
  }
  QCoreApplication::processEvents();
  std::fflush(stdout);
  return result;
}
