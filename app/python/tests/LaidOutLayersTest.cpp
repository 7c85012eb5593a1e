// Scripts see the edit tab's laid-out layers as the layout made them: a line break is a
// VQControlLayer (a VQLayer too), a glyph's layer a plain VQLayer.
#include <gtest/gtest.h>

#include "app/editview/tests/EditViewFixture.h"
#include "app/python/MorvaneBridge.h"
#include "app/python/PythonEngine.h"

using morvane::python::PythonEngine;

namespace {

TEST(LaidOutLayers, ALineBreakOfATabIsAControlLayerInScripts) {
  auto& engine = PythonEngine::instance();
  PythonEngine::Options options;
  options.scriptFolders = {qEnvironmentVariable("MORVANE_ROOT") + QStringLiteral("/share/Morvane/Scripts")};
  if (!engine.start(options)) GTEST_SKIP() << "no interpreter";
  morvane::python::registerEditViewClasses();

  edittest::StandInWindow w;
  w.openTab(QString());
  VQGlyphEditView* canvas = w.canvas();
  canvas->replaceCharactersInRange({0, 0}, QStringLiteral("A\nA"));
  canvas->reflow();
  canvas->setSelectedRange({0, 3});
  const QList<VQLayer*> selected = w.selectedLayers();
  ASSERT_EQ(selected.size(), 3);
  morvane::python::setBridgeHooks({[&] { return w.font.get(); }, [&] {
                                     const QList<VQLayer*> l = w.selectedLayers();
                                     return std::vector<VQLayer*>(l.begin(), l.end());
                                   }});
  EXPECT_NO_THROW(engine.execOrThrow(
      "import MorvaneBridge\n"
      "from MorvaneApp import VQControlLayer, VQLayer\n"
      "Font = MorvaneBridge.application().currentFontDocument().font()\n"
      "layers = Font.selectedLayers\n"
      "assert [type(l).__name__ for l in layers] == ['VQLayer', 'VQControlLayer', 'VQLayer'], layers\n"
      "assert all(isinstance(l, VQLayer) for l in layers)\n"
      "assert isinstance(layers[1], VQControlLayer) and not isinstance(layers[0], VQControlLayer)\n"
      "assert layers[1].parent.unicode == '000A' and layers[1].character == 10\n"
      "assert layers[1] == VQControlLayer(10) and layers[0].parent.name == 'A'\n"
      "assert layers[0] == Font.vezozu['A'].layers[0]\n"));
  morvane::python::setBridgeHooks({});
}

}  // namespace
