/*
 * Turns key paths such as "note" or "layer0.LSB" into values read from a glyph or from its layer
 * for one master. keyRefForPath looks the path up once and gives a KeyRef of plain numbers, which
 * valueForKey then reads for as many glyphs as needed without comparing glyph key texts again.
 * Layer paths go from there through masterLayer to valueForLayerKey, which still compares the
 * key's text. stringOfKey is the shorter way for plain texts: it points into the glyph and makes
 * no QVariant. The only state is constant lists built on first use.
 */
#include "core/fontview/VQGlyphFiltering.h"

#include "core/model/VQModel.h"

#include <QRegularExpression>
#include <QSet>

namespace VQGlyphFiltering {

QString unicodeString(const VQGlyph* glyph) {
  if (!glyph || glyph->unicodes().isEmpty()) return {};
  return glyph->unicodes().join(QLatin1Char(' '));
}

// Only the first value counts: a glyph with "0041" and "0391" gives "A".
QString charString(const VQGlyph* glyph) {
  if (!glyph || glyph->unicodes().isEmpty()) return {};
  bool ok = false;
  uint cp = glyph->unicodes().first().toUInt(&ok, 16);
  // toUInt fails for text that is not hexadecimal. Surrogates (D800 to DFFF) and numbers above
  // 10FFFF are no characters, so they read as having none.
  if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  char32_t c = cp;
  return QString::fromUcs4(&c, 1);
}

namespace {

// The keys in a fixed order: a key's position is its id.
const QStringList& glyphKeyList() {
  static const QStringList keys = {
      "name", "unicode", "unicodeString", "charString", "note", "category", "subCategory", "script",
      "production", "productionName", "leftKerningGroup", "rightKerningGroup", "topKerningGroup",
      "bottomKerningGroup", "leftMetricsKey", "rightMetricsKey", "widthMetricsKey", "export", "colorIndex",
      "countOfUnicodes", "countOfLayers", "changeCount", "mastersCompatible", "_hasUnicode", "hasSpecialLayers",
      "hasCustomGlyphInfo", "isHangulKeyGlyph", "_hasMetricsKeys", "_metricsKeysOutOfSync", "_haskerningGroups",
      "isAligned"};
  return keys;
}
// Runs parallel to glyphKeyList: "note" is at position 4 there and GNote is 4 here. A key added or
// moved in one list must get the same place in the other, or ids select the wrong value.
enum GlyphKey {
  GName, GUnicode, GUnicodeString, GCharString, GNote, GCategory, GSubCategory, GScript, GProduction,
  GProductionName, GLeftKerningGroup, GRightKerningGroup, GTopKerningGroup, GBottomKerningGroup, GLeftMetricsKey,
  GRightMetricsKey, GWidthMetricsKey, GExport, GColorIndex, GCountOfUnicodes, GCountOfLayers, GChangeCount,
  GMastersCompatible, GHasUnicode, GHasSpecialLayers, GHasCustomGlyphInfo, GIsHangulKeyGlyph, GHasMetricsKeys,
  GMetricsKeysOutOfSync, GHasKerningGroups, GIsAligned
};

// These have no enum. The position only leads back to the key's text in valueForKey, so the order
// is free, but a new key also needs its branch in valueForLayerKey or it reads as null.
const QStringList& layerKeyList() {
  static const QStringList keys = {
      "name", "width", "LSB", "RSB", "TSB", "BSB", "colorIndex", "hasComponents", "hasHints",
      "hasPostScriptHints", "hasTrueTypeHints", "hasCorners", "hasAnchors", "hasAnnotations", "componentNames",
      "componentNamesText", "countOfPaths", "countOfComponents", "countOfAnchors", "countOfHints",
      "leftMetricsKey", "rightMetricsKey", "widthMetricsKey"};
  return keys;
}

// All negative indexes become the one "no label" value, which is greater than any real index when
// numbers are compared.
qint64 colorValue(int index) { return index < 0 ? VQNoColorLabel : qint64(index); }

// The glyph must not be null. The index is tested for being negative before the cast, because -1
// as a size_t would be a huge position.
VQLayer* masterLayer(const VQGlyph* glyph, long masterIndex) {
  VQFont* font = glyph->parent();
  if (!font || masterIndex < 0) return nullptr;
  VQFontMaster* master = font->fontMasterAtIndex(size_t(masterIndex));
  return master ? glyph->existingLayerForKey(master->id()) : nullptr;
}

// Layers that take part in compatibility: one per master of the font.
bool mastersCompatible(const VQGlyph* glyph) {
  // Every master layer is compared with the first one found, which is enough because equality
  // carries over between them. A glyph with no such layer, or just one, is compatible.
  VQFont* font = glyph->parent();
  if (!font) return true;
  const VQLayer* first = nullptr;
  for (size_t i = 0; i < font->countOfFontMasters(); ++i) {
    const VQLayer* l = glyph->existingLayerForKey(font->fontMasterAtIndex(i)->id());
    if (!l) continue;
    if (!first) {
      first = l;
      continue;
    }
    // Counts are compared before contents, so the loops below can use one index for both layers
    // without running past the shorter one.
    if (l->countOfPaths() != first->countOfPaths() || l->countOfComponents() != first->countOfComponents() ||
        l->countOfAnchors() != first->countOfAnchors())
      return false;
    for (size_t p = 0; p < l->countOfPaths(); ++p) {
      const VQPath* a = l->pathAtIndex(p);
      const VQPath* b = first->pathAtIndex(p);
      // Equal node counts are needed before the node loop: with 4 nodes against 3, reading b's
      // node 3 would be out of range.
      if (a->countOfNodes() != b->countOfNodes() || a->closed() != b->closed()) return false;
      for (size_t n = 0; n < a->countOfNodes(); ++n)
        if (a->nodes()[n]->type() != b->nodes()[n]->type()) return false;
    }
    // Components are matched by position, so "A, acute" and "acute, A" are not compatible.
    for (size_t c = 0; c < l->countOfComponents(); ++c)
      if (l->componentAtIndex(c)->componentName() != first->componentAtIndex(c)->componentName()) return false;
  }
  return true;
}

}  // namespace

bool isGlyphKey(const QString& key) { return glyphKeyList().contains(key); }
bool isLayerKey(const QString& key) { return layerKeyList().contains(key); }

// {"layer0", "LSB"} gives layer 0 and key 2, the position of "LSB" in the layer list. Paths of any
// other length than one or two parts keep key -1.
KeyRef keyRefForPath(const QStringList& parts) {
  KeyRef r;
  if (parts.size() == 1) {
    r.key = int(glyphKeyList().indexOf(parts[0]));
  } else if (parts.size() == 2) {
    r.layer = layerIndexOfKey(parts[0]);
    if (r.layer >= 0) r.key = int(layerKeyList().indexOf(parts[1]));
  }
  // An unknown key after a good layer part, such as "layer0.foo", ends as the same -1, -1 pair as
  // any other unknown path.
  if (r.key < 0) r.layer = -1;
  return r;
}

int layerIndexOfKey(const QString& part) {
  // "layer" plus one to five digits. The upper limit keeps the number at 99999 or less, so the sum
  // below cannot overflow.
  if (part.size() < 6 || part.size() > 10 || !part.startsWith(QLatin1String("layer"))) return -1;
  int n = 0;
  for (qsizetype i = 5; i < part.size(); ++i) {
    // isDigit also accepts the digits of other scripts, which lie above '9' and would give wrong
    // numbers in the subtraction.
    if (!part[i].isDigit() || part[i].unicode() > '9') return -1;
    n = n * 10 + (part[i].unicode() - '0');
  }
  if (part.size() > 6 && part[5] == QLatin1Char('0')) return -1;  // "layer01" is no layer key
  return n;
}

// A null layer gives a null value, which is how a master without a layer for the glyph reads.
QVariant valueForLayerKey(const VQLayer* layer, const QString& key) {
  if (!layer) return {};
  if (key == QLatin1String("width")) return layer->width();
  if (key == QLatin1String("name")) return layer->name();
  if (key == QLatin1String("colorIndex")) return colorValue(layer->colorIndex());
  if (key == QLatin1String("LSB") || key == QLatin1String("RSB") || key == QLatin1String("TSB") ||
      key == QLatin1String("BSB")) {
    QRectF b = layer->bounds();
    // With no outline and no extent there is nothing to measure from, so all four sides read 0
    // instead of, say, the full width as RSB.
    if (b.isNull() && layer->countOfPaths() == 0) return 0.0;
    if (key == QLatin1String("LSB")) return b.left();
    if (key == QLatin1String("RSB")) return layer->width() - b.right();
    // Vertical sides are measured from the master's ascender and descender, with 800 and -200
    // standing in when no master is found. An outline from -10 to 700 then has TSB 800 - 700 = 100
    // and BSB -10 + 200 = 190.
    const VQFontMaster* m = nullptr;
    if (VQFont* f = layer->font()) m = f->fontMasterForId(layer->associatedMasterId());
    double asc = m ? m->ascender() : 800, desc = m ? m->descender() : -200;
    // y grows upwards in glyph space: the rectangle's bottom() is its top edge.
    return key == QLatin1String("TSB") ? asc - b.bottom() : b.top() - desc;
  }
  if (key == QLatin1String("hasComponents")) return layer->countOfComponents() > 0;
  if (key == QLatin1String("countOfComponents")) return qint64(layer->countOfComponents());
  if (key == QLatin1String("countOfPaths")) return qint64(layer->countOfPaths());
  if (key == QLatin1String("countOfAnchors")) return qint64(layer->countOfAnchors());
  if (key == QLatin1String("hasAnchors")) return layer->countOfAnchors() > 0;
  if (key == QLatin1String("hasAnnotations")) return !layer->annotations().empty();
  if (key == QLatin1String("countOfHints")) return qint64(layer->hints().size());
  if (key == QLatin1String("hasHints") || key == QLatin1String("hasPostScriptHints") ||
      key == QLatin1String("hasTrueTypeHints") || key == QLatin1String("hasCorners")) {
    // One loop answers four keys and stops at the first hint that fits. Corners and caps do not
    // count for "hasHints", so a layer with just a corner has countOfHints 1 and hasHints false.
    for (const auto& h : layer->hints()) {
      int t = h->type();
      bool corner = t == VQHint::Corner || t == VQHint::Cap;
      if (key == QLatin1String("hasCorners") ? corner
          : key == QLatin1String("hasPostScriptHints") ? h->isPostScript()
          : key == QLatin1String("hasTrueTypeHints") ? (t >= VQHint::TTAnchor && t <= VQHint::TTDelta)
                                                     : !corner)
        return true;
    }
    return false;
  }
  // Names stay in component order and repeated ones are kept. The list form is for looking at
  // single names, the text form reads like "A, acute".
  if (key == QLatin1String("componentNames") || key == QLatin1String("componentNamesText")) {
    QStringList names;
    for (const auto& c : layer->components()) names << c->componentName();
    if (key == QLatin1String("componentNamesText")) return names.join(QLatin1String(", "));
    return names;
  }
  // The layer's metrics keys are passed on even when empty, unlike the glyph's own, whose empty
  // texts valueForKey turns into null.
  if (key == QLatin1String("leftMetricsKey")) return layer->leftMetricsKey();
  if (key == QLatin1String("rightMetricsKey")) return layer->rightMetricsKey();
  if (key == QLatin1String("widthMetricsKey")) return layer->widthMetricsKey();
  return {};
}

// Must list the same keys as the cases of stringOfKey. "unicodeString" and "charString" are
// missing because their texts are put together on request and have no storage to point at.
bool isStringKey(KeyRef ref) {
  if (ref.layer >= 0 || ref.key < 0) return false;
  switch (GlyphKey(ref.key)) {
    case GName: case GUnicode: case GNote: case GCategory: case GSubCategory: case GScript: case GProduction:
    case GProductionName: case GLeftKerningGroup: case GRightKerningGroup: case GTopKerningGroup:
    case GBottomKerningGroup: case GLeftMetricsKey: case GRightMetricsKey: case GWidthMetricsKey:
      return true;
    default:
      return false;
  }
}

// Has to agree with valueForKey, where the name is the one text returned without the empty test.
bool emptyStringIsNull(KeyRef ref) { return ref.key != GName; }

int categoryFieldOfKey(KeyRef ref) {
  // Layer keys use the same small numbers: id 5 is "BSB" after a layer part but "category" for a
  // glyph, so the layer must be ruled out first.
  if (ref.layer >= 0) return -1;
  return ref.key == GCategory ? 0 : ref.key == GSubCategory ? 1 : ref.key == GScript ? 2 : -1;
}

// The pointer leads into the glyph, so it holds only while the glyph lives and that text is not
// replaced.
const QString* stringOfKey(const VQGlyph* glyph, KeyRef ref) {
  static const QString none;
  if (!glyph || !isStringKey(ref)) return nullptr;
  switch (GlyphKey(ref.key)) {
    case GName: return &glyph->name();
    // A glyph without values gives a pointer to a lasting empty text. Null is thus kept for "not a
    // text key" or "no glyph".
    case GUnicode: return glyph->unicodes().isEmpty() ? &none : &glyph->unicodes().first();
    case GNote: return &glyph->note();
    case GCategory: return &glyph->category();
    case GSubCategory: return &glyph->subCategory();
    case GScript: return &glyph->script();
    case GProduction:
    case GProductionName: return &glyph->production();
    case GLeftKerningGroup: return &glyph->leftKerningGroup();
    case GRightKerningGroup: return &glyph->rightKerningGroup();
    case GTopKerningGroup: return &glyph->topKerningGroup();
    case GBottomKerningGroup: return &glyph->bottomKerningGroup();
    case GLeftMetricsKey: return &glyph->leftMetricsKey();
    case GRightMetricsKey: return &glyph->rightMetricsKey();
    case GWidthMetricsKey: return &glyph->widthMetricsKey();
    default: return nullptr;
  }
}

QVariant valueForKeyPath(const VQGlyph* glyph, const QStringList& keyPath) {
  return valueForKey(glyph, keyRefForPath(keyPath));
}

QVariant valueForKey(const VQGlyph* glyph, KeyRef ref) {
  if (!glyph || ref.key < 0) return {};
  // Must come before the switch, since a layer key's id would be taken for an unrelated glyph key
  // there.
  if (ref.layer >= 0) return valueForLayerKey(masterLayer(glyph, ref.layer), layerKeyList()[ref.key]);
  // Makes "no text" a missing value instead of an empty one.
  auto str = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
  switch (GlyphKey(ref.key)) {
    case GName: return glyph->name();
    case GUnicode: return str(glyph->unicode());
    case GUnicodeString: return str(unicodeString(glyph));
    case GCharString: return str(charString(glyph));
    case GNote: return str(glyph->note());
    case GCategory: return str(glyph->category());
    case GSubCategory: return str(glyph->subCategory());
    case GScript: return str(glyph->script());
    case GProduction:
    case GProductionName: return str(glyph->production());
    case GLeftKerningGroup: return str(glyph->leftKerningGroup());
    case GRightKerningGroup: return str(glyph->rightKerningGroup());
    case GTopKerningGroup: return str(glyph->topKerningGroup());
    case GBottomKerningGroup: return str(glyph->bottomKerningGroup());
    case GLeftMetricsKey: return str(glyph->leftMetricsKey());
    case GRightMetricsKey: return str(glyph->rightMetricsKey());
    case GWidthMetricsKey: return str(glyph->widthMetricsKey());
    case GExport: return glyph->exports();
    case GColorIndex: return colorValue(glyph->colorIndex());
    case GCountOfUnicodes: return qint64(glyph->countOfUnicodes());
    case GCountOfLayers: return qint64(glyph->countOfLayers());
    case GChangeCount: return qint64(glyph->changeCount());
    case GHasUnicode: return glyph->countOfUnicodes() > 0;
    // Top and bottom groups do not count here: a glyph with just those reads false.
    case GHasKerningGroups: return !glyph->leftKerningGroup().isEmpty() || !glyph->rightKerningGroup().isEmpty();
    case GMastersCompatible: return mastersCompatible(glyph);
    case GHasSpecialLayers:
      for (const auto& l : glyph->layerList())
        if (!l->isMasterLayer()) return true;
      return false;
    // The glyph's own keys are tried first, then those of every layer, master or not.
    case GHasMetricsKeys:
      if (!glyph->leftMetricsKey().isEmpty() || !glyph->rightMetricsKey().isEmpty() || !glyph->widthMetricsKey().isEmpty())
        return true;
      for (const auto& l : glyph->layerList())
        if (!l->leftMetricsKey().isEmpty() || !l->rightMetricsKey().isEmpty() || !l->widthMetricsKey().isEmpty())
          return true;
      return false;
    case GIsAligned: {
      // A glyph made only of automatically aligned components on every master layer.
      bool any = false;
      // Layers that are not master layers have no say. One master layer with a path, with no
      // components, or with a component of negative alignment settles the answer as false.
      for (const auto& l : glyph->layerList()) {
        if (!l->isMasterLayer()) continue;
        if (l->countOfPaths() > 0 || l->countOfComponents() == 0) return false;
        for (const auto& c : l->components())
          if (c->alignment() < 0) return false;
        any = true;
      }
      // False when no master layer was seen, since then nothing has been checked.
      return any;
    }
    // Kept for the editor's rows; the glyph data behind them is not held by this model.
    case GHasCustomGlyphInfo:
    case GIsHangulKeyGlyph:
    case GMetricsKeysOutOfSync: return false;
  }
  return {};
}

const QList<QColor>& labelColors() {
  // The position is the colour index stored in glyphs and layers, so reordering would recolour
  // existing labels. Callers must keep to 0 to 11; VQNoColorLabel is no index into this list.
  static const QList<QColor> colors = {
      QColor::fromRgbF(0.85, 0.26, 0.06, 1.0),  QColor::fromRgbF(0.99, 0.62, 0.11, 1.0),
      QColor::fromRgbF(0.65, 0.48, 0.20, 1.0),  QColor::fromRgbF(0.97, 0.90, 0.00, 1.0),
      QColor::fromRgbF(0.67, 0.95, 0.38, 1.0),  QColor::fromRgbF(0.04, 0.57, 0.04, 1.0),
      QColor::fromRgbF(0.30, 0.86, 0.86, 1.0),  QColor::fromRgbF(0.16, 0.40, 1.00, 1.0),
      QColor::fromRgbF(0.52, 0.22, 0.85, 1.0),  QColor::fromRgbF(0.95, 0.35, 0.80, 1.0),
      QColor::fromRgbF(0.75, 0.75, 0.75, 1.0),  QColor::fromRgbF(0.40, 0.40, 0.40, 1.0)};
  return colors;
}

}  // namespace VQGlyphFiltering
