// The log module: sys.stdout and sys.stderr are this module itself, so print() and the
// interpreter's tracebacks arrive in `write`. Kept in an object library: a static library would
// let the linker drop the module's registration.
#include <pybind11/embed.h>

#include "app/python/PythonEngine.h"

namespace py = pybind11;
using morvane::python::PythonEngine;

namespace {
void logWrite(py::args args) {
  if (args.size() != 1) throw py::type_error("write() takes exactly one argument");
  py::handle arg = args[0];
  auto& engine = PythonEngine::instance();
  if (engine.output() == PythonEngine::Output::Panel) {
    QString text;
    if (py::isinstance<py::str>(arg)) {
      text = QString::fromStdString(arg.cast<std::string>());
    } else if (py::isinstance<py::bytes>(arg)) {
      // Bytes that are not UTF-8 yield no text.
      const std::string raw = arg.cast<std::string>();
      PyObject* decoded = PyUnicode_DecodeUTF8(raw.data(), static_cast<Py_ssize_t>(raw.size()), "strict");
      if (!decoded) {
        PyErr_Clear();
        return;
      }
      text = QString::fromStdString(py::reinterpret_steal<py::str>(decoded).cast<std::string>());
    } else {
      throw py::type_error("write() argument must be str or bytes");
    }
    engine.writePanel(text);
    return;
  }
  std::string utf8;
  if (py::isinstance<py::str>(arg)) {
    utf8 = arg.cast<std::string>();
  } else if (py::isinstance<py::bytes>(arg)) {
    utf8 = arg.cast<std::string>();
    // Raises UnicodeDecodeError for bytes that are not UTF-8.
    py::reinterpret_borrow<py::bytes>(arg).attr("decode")("utf-8");
  } else {
    throw py::type_error("write() argument must be str or bytes");
  }
  engine.writeConsole(utf8);
}
}  // namespace

PYBIND11_EMBEDDED_MODULE(MorvaneLog, m) {
  m.def("write", &logWrite, "Logs stdout");
  m.def("flush", [](py::args) {}, "flush stdout");
  m.def("isatty", [](py::args) { return false; });
  m.attr("encoding") = "utf-8";
}
