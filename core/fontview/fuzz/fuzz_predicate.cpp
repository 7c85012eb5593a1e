// Parses outside text as a predicate; what parses must write a text that parses back equal, and
// evaluating it on a glyph must end.
#include "core/fontview/VQPredicate.h"
#include "core/model/VQModel.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  auto p = VQPredicate::predicateWithFormat(text, {QStringLiteral("a"), QVariantList{1, "b"}});
  if (!p) p = VQPredicate::predicateWithFormat(text);
  if (!p) return 0;
  auto back = VQPredicate::predicateWithFormat(p->predicateFormat());
  if (!back || !back->isEqual(*p)) abort();
  static VQFont* font = [] {
    auto* f = new VQFont();
    VQGlyph* g = f->addGlyph(std::make_unique<VQGlyph>(QStringLiteral("a")));
    g->unicodes_ = {QStringLiteral("0061")};
    g->layerForKey(f->fontMasterAtIndex(0)->id());
    return f;
  }();
  p->evaluateWithObject(font->glyphAtIndex(0));
  p->predicateReplacingLayer0(3)->evaluateWithObject(font->glyphAtIndex(0));
  return 0;
}
