// Drives the edit view's text layout with arbitrary bytes: typing and deleting characters and
// vezozu (by display string), attributes, selections, line breaks, writing directions, zoom and
// width, kerning on and off, restored maps, vezozu added to and removed from the font. After every
// layout the layers, positions and maps must fit the text, and the maps and hit tests must agree.
// The layout runs against small stand-ins for the canvas and the tab, as the canvas uses it: the
// widgets around it add nothing to what the layout computes.
#include <QCoreApplication>
#include <QPointF>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/editview/VQLayoutManager.h"
#include "app/editview/tests/EditViewFixtureFont.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "layout broken: %s\n", what);
  std::abort();
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  // Wide types, so that they go into ranges and sizes as they are.
  quint64 byte() {
    if (!n_) return 0;
    --n_;
    return *p_++;
  }
  quint64 word() { return byte() | (byte() << 8); }

 private:
  const uint8_t* p_;
  size_t n_;
};

class Controller : public VQLayoutController {
 public:
  VQFont* font = nullptr;
  int direction = 0;
  VQFont* layoutFont() const override { return font; }
  // No temporary font is compiled here (that is a separate program per compile); the text is laid
  // out unshaped, as it is while a compile runs or after one fails.
  QStringList allFeatures() const override { return {}; }
  QSet<QString> selectedFeatures() const override { return {}; }
  QString selectedScript() const override { return {}; }
  quint64 masterIndex() const override { return 0; }
  int writingDirection() const override { return direction; }
};

class Container : public VQLayoutContainer {
 public:
  Controller controller;
  VQTextStorage storage;
  double zoom = 0.5;
  qint64 width = 8500;
  std::optional<bool> kerning;
  VQRange selection;
  VQLayer* active = nullptr;
  quint64 activeIndex = 0;
  QPointF activePosition;

  VQLayoutController* layoutController() const override { return const_cast<Controller*>(&controller); }
  double scale() const override { return zoom; }
  qint64 maxWidth() const override { return width; }
  std::optional<bool> doKerningAnswer() const override { return kerning; }
  VQRange selectedLayerRange() override { return selection; }
  VQTextStorage* textStorage() const override { return const_cast<VQTextStorage*>(&storage); }
  VQLayer* activeLayer() const override { return active; }
  void setActiveLayer(VQLayer* l) override { active = l; }
  void setActiveIndex(quint64 i) override { activeIndex = i; }
  void setActivePosition(QPointF p) override { activePosition = p; }
};

// The fixture font with what the layout reads beyond widths: kerning by glyph and by group, side
// bearing and cursive anchors, a component, an extra layer, a background and vertical forms.
std::shared_ptr<VQFont> makeLayoutFont() {
  std::shared_ptr<VQFont> font = edittest::makeFont();
  VQFont* f = font.get();
  const QString m = f->fontMasterAtIndex(0)->id();
  auto layer = [&](const char* name) { return f->glyphForName(QString::fromLatin1(name))->existingLayerForKey(m); };
  f->glyphForName("A")->setRightKerningGroup("A");
  f->glyphForName("V")->setLeftKerningGroup("V");
  f->setKerningForPair(m, "@MMK_L_A", "@MMK_R_V", -80);
  f->setKerningForPair(m, f->glyphForName("A")->id(), f->glyphForName("V")->id(), -120);
  f->setKerningForPair(m, f->glyphForName("a")->id(), f->glyphForName("b")->id(), 30);
  f->setKerningForPair(m, f->glyphForName("han")->id(), f->glyphForName("han")->id(), -50, 1);
  layer("V")->addAnchor(std::make_unique<VQAnchor>("LSB", QPointF(20, 0)));
  layer("b")->addAnchor(std::make_unique<VQAnchor>("RSB", QPointF(480, 0)));
  layer("han")->addAnchor(std::make_unique<VQAnchor>("TSB", QPointF(0, 780)));
  layer("han")->setVertWidth(1100);
  layer("han.vert")->setVertWidth(-5);  // out of range: the line height stands in
  for (const char* n : {"beh-ar.init", "beh-ar.medi"}) layer(n)->addAnchor(std::make_unique<VQAnchor>("exit", QPointF(0, 40)));
  for (const char* n : {"beh-ar.medi", "beh-ar.fina", "alef-ar.fina"})
    layer(n)->addAnchor(std::make_unique<VQAnchor>("entry", QPointF(400, -30)));
  edittest::addGlyph(f, "Aring", "00C5");
  layer("Aring")->addComponent(std::make_unique<VQComponent>("A"));
  layer("Aring")->addComponent(std::make_unique<VQComponent>("missing"));
  auto extra = std::make_unique<VQLayer>();
  extra->layerId_ = QStringLiteral("extra-layer");
  extra->setAssociatedMasterId(m);
  extra->width_ = 900;
  f->glyphForName("a")->setLayer(std::move(extra), QStringLiteral("extra-layer"));
  layer("b")->background()->setWidth(700);
  return font;
}

const char16_t kUnits[] = {u'A', u'V', u'a', u'b', u' ', u'\n', 0, 0x81, 0xD800, 0xDC00, 0x0628, 0x0627, 0x064E, 0x0640,
                           0x4E00, u'/', u'\\', 0x00C5, 0x00E9, u'x', 0xFFFF, u'1', 0x2028, u'\t'};
const char* const kNames[] = {"A", "a.sc", "beh-ar.init", "beh-ar.fina", "alef-ar.fina", "han.vert", "emoji", ".notdef",
                              "Placeholder", "Aring", "nothere", "space"};
// The frame view keeps its scale between 0.008 and 3000.
const double kZooms[] = {0.008, 0.05, 0.25, 0.33, 0.5, 1, 1.1, 3, 40, 3000};
// The line width is a setting the designer types: any whole number.
const qint64 kWidths[] = {8500, 0, 1, 500, 1000, 3000, -2000, 1000000, std::numeric_limits<qint32>::max()};

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Every layer stands for a character of the text, in order; the maps fit; a character and its
// layer find each other; hit tests land on laid-out layers.
void checkLayout(const VQLayoutManager& lm, Container& c, const std::vector<VQFont*>& fonts, Bytes& in) {
  if (!lm.hasCachedVezozu()) return;
  const auto& layers = lm.cachedVezozu();
  const quint64 count = layers.size();
  const quint64 length = quint64(c.storage.text().length());
  require(lm.cachedVezozuPosition().size() == count + 1, "one position per layer and one after");
  for (QPointF p : lm.cachedVezozuPosition()) require(finite(p), "finite positions");
  require(std::isfinite(lm.cachedSize().width()) && std::isfinite(lm.cachedSize().height()), "finite size");
  for (VQLayer* l : layers) {
    require(l != nullptr, "no empty layer");
    if (dynamic_cast<VQControlLayer*>(l)) continue;
    const VQGlyph* g = l->isBackground() ? l->foreground()->parent() : l->parent();
    require(g && std::find(fonts.begin(), fonts.end(), g->parent()) != fonts.end(), "layers of the text's fonts");
  }
  const auto map = lm.characterIndexesByLayerIndex();
  require(map && quint64(map->count()) == count + 1, "one character index per layer and one after");
  qint64 previous = 0;
  for (qint64 k = 0; k < map->count(); ++k) {
    const qint64 v = map->indexValueForIndexKey(k);
    require(v >= previous && quint64(v) <= length, "character indexes rise within the text");
    previous = v;
  }
  require(quint64(previous) == length, "the last character index is the text's end");
  const auto replaced = lm.replacedCharacterIndexesByLayerIndex();
  require(replaced && quint64(replaced->count()) == count + 1, "one shaped index per layer and one after");
  for (qint64 k = 0; k < replaced->count(); ++k)
    require(quint64(replaced->indexValueForIndexKey(k)) <= quint64(lm.replacedString().length()), "shaped indexes fit");
  for (quint64 k = 0; k <= count; ++k) {
    const quint64 ch = lm.characterIndexForLayerIndex(k);
    require(ch <= length, "a layer's character is in the text");
    require(lm.layerIndexForCharacterIndex(ch) <= k, "a layer's character leads back to it or before");
  }
  for (quint64 ch = 0; ch <= length; ++ch) {
    const quint64 k = lm.layerIndexForCharacterIndex(ch);
    require(k <= count, "a character's layer is laid out");
    require(lm.characterIndexForLayerIndex(k) >= ch, "a character's layer starts at or after it");
  }
  // (An index beyond the text maps to itself, so only ranges that start in the text are held to
  // the layers.)
  const VQRange r{in.byte(), in.byte()};
  const VQRange lr = lm.layerRangeForCharacterRange(r);
  require(r.location > length || lr.end() <= count, "layer ranges fit the layers");
  const VQRange cr = lm.characterRangeForLayerRange(lr);
  require(cr.end() <= length, "character ranges fit the text");
  const QRectF rect = lm.firstRectForCharacterRange(r);
  require(std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height()),
          "finite character rectangles");
  for (size_t i = 0; i < count; ++i) {
    const QPointF p = lm.cachedVezozuPosition()[i] + QPointF(1, 1);
    const quint64 k = lm.layerIndexForPoint(p);
    require(k == VQNotFound || k < count, "hit tests find laid-out layers");
    const quint64 ch = lm.characterIndexForPoint(p);
    require(ch == VQNotFound || ch <= length, "hit tests find characters of the text");
  }
  const QPointF anywhere(double(qint16(in.word())), double(qint16(in.word())));
  const quint64 k = lm.layerIndexForPoint(anywhere);
  require(k == VQNotFound || k < count, "hit tests anywhere find laid-out layers");
  // Horizontal lines only go down.
  if (c.controller.direction == 0)
    for (size_t i = 1; i <= count; ++i)
      require(lm.cachedVezozuPosition()[i].y() <= lm.cachedVezozuPosition()[i - 1].y(), "lines go down");
}

QVariant layerIdValue(Bytes& in, VQFont* font) {
  switch (in.byte() % 4) {
    case 0: return font->fontMasterAtIndex(0)->id();
    case 1: return QStringLiteral("extra-layer");
    case 2: return QStringLiteral("no such layer");
    default: return QVariant(true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  std::shared_ptr<VQFont> font = makeLayoutFont(), other = edittest::makeFont();
  const std::vector<VQFont*> fonts{font.get(), other.get()};
  Container c;
  c.controller.font = font.get();
  VQLayoutManager lm;
  lm.setContainerView(&c);
  std::vector<VQGlyph*> added;
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    VQAttributedString& text = c.storage.text();
    const quint64 length = quint64(text.length());
    switch (in.byte() % 13) {
      case 0: {  // typing: characters, lone surrogates and controls among them
        QString s;
        for (int n = in.byte() % 8; n > 0; --n) s += QChar(kUnits[in.byte() % std::size(kUnits)]);
        c.storage.replaceCharactersInRange({in.byte(), in.byte() % 4}, s);
        break;
      }
      case 1: {  // vezozu by display string, unencoded ones as private codes
        QString d;
        for (int n = in.byte() % 4 + 1; n > 0; --n) d += QStringLiteral("/%1 ").arg(QLatin1String(kNames[in.byte() % std::size(kNames)]));
        c.storage.replaceCharactersInRange({in.byte(), 0}, font->charStringFromDisplayString(d));
        break;
      }
      case 2: {  // any display string at all
        QString d;
        for (int n = in.byte() % 12; n > 0; --n) d += QChar(char16_t(in.byte() % 3 ? in.byte() % 0x80 : in.word()));
        c.storage.replaceCharactersInRange({in.byte(), in.byte() % 8}, font->charStringFromDisplayString(d));
        break;
      }
      case 3:  // deleting
        c.storage.replaceCharactersInRange({in.byte(), in.byte() % 16}, QString());
        break;
      case 4:  // characters and layers that are not there, private codes of no glyph among them
        c.storage.replaceCharactersInRange({in.byte(), 0}, editcore::stringWithChar(uint(0xF0000u + in.word())));
        break;
      case 5:
        if (length) {
          const qsizetype at = in.byte() % qsizetype(length), len = in.byte() % 6;
          switch (in.byte() % 4) {
            case 0: text.addAttribute(kVQLayerIdAttrib, layerIdValue(in, font.get()), at, len); break;
            case 1: text.addAttribute(kVQShowBackgroundAttrib, true, at, len); break;
            case 2: text.addAttribute(kVQFontAttrib, fontAttributeValue(in.byte() % 2 ? other.get() : font.get()), at, len); break;
            default: text.removeAttribute(in.byte() % 2 ? kVQLayerIdAttrib : kVQFontAttrib, at, len); break;
          }
        }
        break;
      case 6: {  // a selection in characters, as the canvas turns it into layers, or any layers
        const VQRange r{in.byte(), in.byte() % 4};
        c.selection = in.byte() % 2 ? lm.layerRangeForCharacterRange(r) : r;
        break;
      }
      case 7: c.controller.direction = in.byte() % 4; break;
      case 8: c.zoom = kZooms[in.byte() % std::size(kZooms)]; break;
      case 9: c.width = kWidths[in.byte() % std::size(kWidths)]; break;
      case 10: {
        const quint64 k = in.byte() % 3;
        c.kerning = k == 2 ? std::nullopt : std::optional<bool>(k == 1);
        break;
      }
      case 11: {  // a restored map, as the canvas accepts one: rising, one per layer, ending at the text's end
        const qint64 n = qint64(lm.cachedVezozu().size()) + 1;
        auto m = std::make_shared<editcore::IndexMap>();
        qint64 v = 0;
        for (qint64 k = 0; k < n; ++k) {
          v = k + 1 == n ? qint64(length) : std::min<qint64>(qint64(length), v + in.byte() % 3);
          m->setIndexValue(quint64(v), quint64(k));
        }
        lm.setCharacterIndexesByLayerIndex(m);
        for (quint64 k = 0; k <= quint64(n); ++k) require(lm.characterIndexForLayerIndex(k) <= length, "restored maps fit");
        const VQRange r{in.byte() % (length + 1), in.byte()};
        require(lm.layerRangeForCharacterRange(r).end() < quint64(n), "restored layer ranges fit");
        continue;  // the canvas lays out again before it draws
      }
      default:  // the font changes under the text; the canvas drops an active layer that goes
        if (in.byte() % 2 || added.empty()) {
          added.push_back(edittest::addGlyph(font.get(), QStringLiteral("new%1").arg(step), QString(), double(in.byte() * 10)));
          c.storage.replaceCharactersInRange({in.byte(), 0}, editcore::stringWithChar(font->characterForGlyph(added.back())));
        } else {
          VQGlyph* g = added.back();
          added.pop_back();
          if (c.active && (c.active->parent() == g || (c.active->isBackground() && c.active->foreground()->parent() == g)))
            c.active = nullptr;
          font->removeGlyph(g);
        }
        break;
    }
    lm.layoutVezozu(c.storage.text(), qint8(c.controller.direction));
    lm.updateActiveLayer();
    checkLayout(lm, c, fonts, in);
  }
  return 0;
}
