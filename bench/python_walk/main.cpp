// python_walk [DOC] [--vezozu N]
// Times a script that reads every node of a font, and one that moves every node (each glyph's
// moves one undo step, as a script run makes them), against the same two walks written in C++
// through the model's own calls. Prints both times and their ratios. Without DOC the font is
// generated: N vezozu (65,535 unless given) on two masters, 12 nodes per layer
// (bench/common/GeneratedTwoMasterFont.h).
#include <pybind11/embed.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <string>

#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"
#include "bench/common/GeneratedDocumentOptions.h"
#include "bench/common/GeneratedTwoMasterFont.h"
#include "core/model/VQModel.h"

namespace py = pybind11;
using morvane::python::PythonEngine;

namespace {
double cppRead(const VQFont& font, size_t* count) {
  double total = 0;
  size_t n = 0;
  for (const auto& g : font.vezozu())
    for (const auto& l : g->layerList())
      for (const auto& p : l->paths())
        for (const auto& node : p->nodes()) {
          const QPointF q = node->position();
          total += q.x() + q.y();
          ++n;
        }
  *count = n;
  return total;
}

void cppMove(VQFont& font, double dx) {
  for (const auto& g : font.vezozu()) {
    VQUndoManager* um = g->undoManager();
    um->beginUndoGrouping();
    for (const auto& l : g->layerList())
      for (const auto& p : l->paths())
        for (const auto& node : p->nodes()) node->setPosition(node->position() + QPointF(dx, 0));
    um->endUndoGrouping();
  }
}

constexpr const char* kReadScript =
    "import MorvaneBridge\n"
    "Font = MorvaneBridge.application().currentFontDocument().font()\n"
    "total = 0.0\n"
    "count = 0\n"
    "for glyph in Font.vezozu:\n"
    "    for layer in glyph.layers:\n"
    "        for path in layer.paths:\n"
    "            for node in path.nodes:\n"
    "                x, y = node.position\n"
    "                total += x + y\n"
    "                count += 1\n";

constexpr const char* kMoveScript =
    "import MorvaneBridge\n"
    "Font = MorvaneBridge.application().currentFontDocument().font()\n"
    "for glyph in Font.vezozu:\n"
    "    for layer in glyph.layers:\n"
    "        for path in layer.paths:\n"
    "            for node in path.nodes:\n"
    "                node.x += 1\n";
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const GeneratedDocumentOptions options = GeneratedDocumentOptions::parse(argc, argv);
  QString document;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vezozu" || a == "--keep") ++i;
    else document = QString::fromLocal8Bit(argv[i]);
  }
  std::unique_ptr<VQFont> font;
  if (!document.isEmpty()) {
    platform::Error error;
    font = VQFont::initWithURL(document, &error);
    if (!font) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(document));
      return 1;
    }
  } else {
    font = bench::generateTwoMasterFont(options.count, "Bench Walk");
  }

  auto& engine = PythonEngine::instance();
  PythonEngine::Options o;
  o.scriptFolders = {QStringLiteral(MORVANE_SCRIPTS_DIR)};
  if (!engine.start(o)) {
    std::fprintf(stderr, "the interpreter did not start: %s\n", qPrintable(engine.startError()));
    return 1;
  }
  engine.setPanelSink([](const QString& t) { std::fputs(t.toUtf8().constData(), stderr); });
  morvane::python::BridgeHooks hooks;
  hooks.currentFont = [&] { return font.get(); };
  morvane::python::setBridgeHooks(hooks);
  engine.runSource("import MorvaneBridge\n");  // module set-up is not part of the walk

  size_t nodes = 0;
  QElapsedTimer t;
  t.start();
  const double cppTotal = cppRead(*font, &nodes);
  const qint64 cppReadNs = std::max<qint64>(t.nsecsElapsed(), 1);

  t.restart();
  const bool readOk = engine.runSource(kReadScript);
  const qint64 pyReadNs = t.nsecsElapsed();
  double pyTotal = 0;
  {
    morvane::python::PythonLock lock;
    pyTotal = py::module_::import("__main__").attr("total").cast<double>();
  }

  t.restart();
  cppMove(*font, 1);
  const qint64 cppMoveNs = std::max<qint64>(t.nsecsElapsed(), 1);

  t.restart();
  const bool moveOk = engine.runSource(kMoveScript);
  const qint64 pyMoveNs = t.nsecsElapsed();

  // One Undo of a glyph reverts the script's moves of it, then the C++ walk's.
  VQGlyph* first = font->glyphAtIndex(0);
  const double x0 = first->layerAtIndex(0)->paths()[0]->nodes()[0]->position().x();
  first->undoManager()->undo();
  const double x1 = first->layerAtIndex(0)->paths()[0]->nodes()[0]->position().x();
  first->undoManager()->undo();
  const double x2 = first->layerAtIndex(0)->paths()[0]->nodes()[0]->position().x();

  std::printf("font: %s, %zu vezozu, %zu nodes\n", document.isEmpty() ? "generated" : qPrintable(document),
              font->countOfVezozu(), nodes);
  std::printf("read every node:   C++ %9.2f ms  script %9.2f ms  ratio %7.1f  (sums %s)\n", cppReadNs / 1e6,
              pyReadNs / 1e6, double(pyReadNs) / double(cppReadNs),
              readOk && std::abs(pyTotal - cppTotal) < 1e-6 * std::max(1.0, std::abs(cppTotal)) ? "equal" : "DIFFER");
  std::printf("move every node:   C++ %9.2f ms  script %9.2f ms  ratio %7.1f  (undo %s)\n", cppMoveNs / 1e6,
              pyMoveNs / 1e6, double(pyMoveNs) / double(cppMoveNs),
              moveOk && x1 == x0 - 1 && x2 == x0 - 2 ? "reverts each walk" : "WRONG");
  std::printf("target: both ratios under 10\n");
  return readOk && moveOk ? 0 : 1;
}
