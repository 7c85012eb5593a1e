#include "plugins/opentype/features/VQGlyphOrderReordering.h"

#include "core/model/VQModel.h"
#include "platform/PropertyList.h"

#include <mutex>

namespace morvane::features {

namespace {

void moveToFront(VQFont* font, VQGlyph* glyph) {
  if (!glyph || font->glyphAtIndex(0) == glyph) return;
  font->insertGlyph(font->removeGlyph(glyph), 0);
}

// The default drawing scaled to the master's body (descender up to ascender).
std::unique_ptr<VQLayer> notdefLayerForMaster(const VQLayer* drawing, const VQFontMaster* master) {
  auto layer = drawing ? drawing->copy() : std::make_unique<VQLayer>();
  const double scale = (master->ascender() - master->descender()) / 1000.0;
  const double shift = master->descender();
  const auto map = [&](QPointF p) { return QPointF(p.x() * scale, p.y() * scale + shift); };
  for (const auto& path : layer->paths())
    for (const auto& node : path->nodes()) node->setPosition(map(node->position()));
  for (const auto& anchor : layer->anchors()) anchor->position_ = map(anchor->position());
  for (const auto& c : layer->components()) {
    VQTransform t = c->transform();
    t.m11 *= scale, t.m12 *= scale, t.m21 *= scale, t.m22 *= scale;
    t.tX *= scale, t.tY = t.tY * scale + shift;
    c->transform_ = t;
  }
  layer->setWidth(layer->width() * scale);
  layer->setLayerId(master->id());
  layer->setAssociatedMasterId(master->id());
  return layer;
}

}  // namespace

std::unique_ptr<VQLayer> loadNotdefLayer(const QString& plistPath) {
  const QVariant dict = platform::PropertyList::readFile(plistPath);
  if (dict.typeId() != QMetaType::QVariantMap) return nullptr;
  return VQLayer::initWithLayerDict(dict.toMap());
}

const VQLayer* defaultNotdefLayer(const QString& plistPath) {
  static std::once_flag once;
  static std::unique_ptr<VQLayer> layer;
  std::call_once(once, [&] { layer = loadNotdefLayer(plistPath); });
  return layer.get();
}

bool reorderNotdefSpace(VQFont* font, bool keepOrder, bool disableAllAutomaticBehaviour,
                        const VQLayer* notdefLayer, platform::Error*) {
  if (!font) return true;
  if (!disableAllAutomaticBehaviour) {
    VQGlyph* space = font->glyphForName(QStringLiteral("space"));
    if (!space) space = font->glyphForUnicode(QStringLiteral("0020"));
    if (!space) {
      auto glyph = std::make_unique<VQGlyph>(QStringLiteral("space"));
      glyph->setUndoManager(nullptr);
      glyph->setUnicodes({QStringLiteral("0020")});
      space = font->addGlyph(std::move(glyph));
      font->resetCache();
    }
    if (!keepOrder) {
      moveToFront(font, space);
      moveToFront(font, font->glyphForName(QStringLiteral("CR")));
      for (const char* name : {"NULL", "null", ".null"})
        if (VQGlyph* g = font->glyphForName(QString::fromLatin1(name))) {
          moveToFront(font, g);
          break;
        }
    }
  }

  const QString notdefName = QStringLiteral(".notdef");
  VQGlyph* notdef = font->glyphForName(notdefName);
  if (notdef && (notdef->exports() || disableAllAutomaticBehaviour)) {
    moveToFront(font, notdef);
    return true;
  }
  if (!notdef && disableAllAutomaticBehaviour) return true;

  // A non-exporting ".notdef" stays where it is; names are unique in a font, so it gives its name
  // to the new one.
  if (notdef) notdef->setName(font->saveNameForName(notdefName));
  auto glyph = std::make_unique<VQGlyph>(notdefName);
  glyph->setUndoManager(nullptr);
  for (const auto& master : font->fontMasters())
    glyph->setLayer(notdefLayerForMaster(notdefLayer, master.get()), master->id());
  font->insertGlyph(std::move(glyph), 0);
  font->resetCache();
  return true;
}

}  // namespace morvane::features
