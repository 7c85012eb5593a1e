/*
 * Turns the edit text into a run of layers with a position for each, then translates between
 * characters, layers and points. A pass starts in layoutVezozu: right-to-left text first gets its
 * positional forms, applyFeatures shapes the string, collectCachedVezozu finds the layers and has
 * buildMaps index them, and a loop places them in lines or columns. The lookups read
 * cachedVezozu_, positions_ and the two index maps, so they answer for the last layout and not for
 * text changed since. The container supplies font settings, scale and selection, and is told the
 * active layer, its index and its position.
 */
#include "app/editview/VQLayoutManager.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/editview/VQEditCoreServices.h"
#include "core/model/VQModel.h"

using editcore::character32AtIndex;

VQLayoutController::~VQLayoutController() = default;
VQLayoutContainer::~VQLayoutContainer() = default;

// ---------------------------------------------------------------------------------------------
VQControlLayer::VQControlLayer() : dummyGlyph_(std::make_unique<VQGlyph>()) {
  // A control layer has no glyph in the font, so it owns a dummy one as its parent; with no undo
  // manager set, that glyph has nowhere to register changes.
  dummyGlyph_->setUndoManager(nullptr);
  setParent(dummyGlyph_.get());
}

VQControlLayer::VQControlLayer(char16_t c) : VQControlLayer() {
  dummyGlyph_->unicodes_ = QStringList{QString::asprintf("%.4X", unsigned(c))};
  character_ = char(c);
}

VQControlLayer::~VQControlLayer() = default;

// The font is reached through the parent chain, so it becomes the parent of the dummy glyph and
// not of the layer itself.
void VQControlLayer::setFont(VQFont* font) { dummyGlyph_->setParent(font); }

bool VQControlLayer::isEqual(const VQLayer* other) const {
  auto* o = dynamic_cast<const VQControlLayer*>(other);
  return o && o->dummyGlyph()->unicodeChar() == dummyGlyph_->unicodeChar();
}

// ---------------------------------------------------------------------------------------------
namespace {
double roundHalfAway(double v) { return std::round(v); }

// Control layers are created anew at each layout, so two of them for the same character differ as
// pointers; they are compared by character, other layers by identity.
bool layersEqual(const VQLayer* a, const VQLayer* b) {
  if (a == b) return true;
  if (auto* ca = dynamic_cast<const VQControlLayer*>(a)) return ca->isEqual(b);
  return false;
}

// A glyph that lacks the layer asked for falls back to its master layer, so a layer id set on a
// range does no harm to glyphs without it. Null means the glyph has neither.
VQLayer* layerFor(VQGlyph* g, const QString& layerId, const QString& masterId) {
  if (!g) return nullptr;
  if (!layerId.isEmpty())
    if (VQLayer* l = g->existingLayerForKey(layerId)) return l;
  return g->existingLayerForKey(masterId);
}

// U+0640 joins on both sides without changing shape, so the joining code accepts it where other
// letters need a form with a suffix.
bool isTatweel(const VQGlyph* g) { return g && g->unicodes().contains(QStringLiteral("0640")); }
}  // namespace

VQLayoutManager::VQLayoutManager() = default;
VQLayoutManager::~VQLayoutManager() = default;

// A glyph whose name already contains the suffix is its own form; otherwise the form is looked up
// by name, as "beh-ar" with ".init" gives "beh-ar.init". Null means there is no such form.
VQGlyph* VQLayoutManager::_glyph(VQGlyph* glyph, const QString& suffix, const VQFont* font) {
  if (!glyph) return nullptr;
  if (glyph->name().contains(suffix)) return glyph;
  return font ? font->glyphForName(glyph->name() + suffix) : nullptr;
}

// Chooses initial, medial and final forms by looking at the next letter and at whether the
// previous one left its join open. Three letters that have the forms come out as .init, .medi and
// .fina. positionalSource_ records, for each UTF-16 unit written, where it came from in s;
// characters that are dropped leave no entry.
VQAttributedString VQLayoutManager::replacedStringWithPositionalAlternatesForString(const VQAttributedString& s,
                                                                                     VQFont* documentFont,
                                                                                     const VQFontMaster* master) {
  VQAttributedString out;
  positionalSource_.clear();
  bool joined = false;
  const QString& str = s.string();
  const QString masterId = master ? master->id() : QString();
  auto fontAt = [&](qsizetype i) {
    VQFont* f = fontFromAttributeValue(s.attribute(kVQFontAttrib, i));
    return f ? f : documentFont;
  };
  for (qsizetype i = 0; i < str.size(); ++i) {
    const qsizetype at = i;
    uint c = character32AtIndex(str, &i);
    const QVariantMap& attrs = s.attributesAtIndex(at);
    VQFont* font = fontAt(at);
    QString layerId = attrs.value(kVQLayerIdAttrib).toString();
    if (c == 0x0A) {
      joined = false;  // a line break ends the word's joining
      positionalSource_.push_back(at);
      out.append(QStringLiteral("\n"), attrs);
      continue;
    }
    VQGlyph* glyph = nullptr;
    // 0x81 stands for the active layer, so its glyph is taken from the container and not from the
    // font. It takes no part in joining and leaves the joined state as it was.
    if (c == 0x81) {
      VQLayer* active = container_ ? container_->activeLayer() : nullptr;
      glyph = active ? active->parent() : nullptr;
    } else {
      glyph = editcore::glyphForCharacter(font, c);
      if (glyph && glyph->category() == QLatin1String("Letter")) {
        // The next letter: marks and missing vezozu are passed over.
        VQGlyph* next = nullptr;
        for (qsizetype j = i + 1; j < str.size(); ++j) {
          uint nc = character32AtIndex(str, &j);
          if (nc == 0x0A) {
            next = nullptr;
            break;
          }
          next = editcore::glyphForCharacter(font, nc);
          if (!next || next->category() == QLatin1String("Mark")) continue;
          break;
        }
        // The search can run out of text while next is still a mark, so the category is tested
        // again here. A following letter counts as joining if it has a medial or final form.
        bool nextJoins = next && next->category() == QLatin1String("Letter") &&
                         (_glyph(next, ".medi", font) || _glyph(next, ".fina", font) || isTatweel(next));
        VQGlyph* form = glyph;
        bool after = false;
        // A letter without an initial form stays as it is and offers no join, so the letter after
        // it starts afresh.
        if (!joined && nextJoins) {
          VQGlyph* init = _glyph(glyph, ".init", font);
          form = init ? init : glyph;
          after = init || isTatweel(glyph);
        } else if (joined && nextJoins) {
          // A letter that has no medial form takes its final one and leaves after false: it closes
          // the join although another joining letter follows.
          if (VQGlyph* medi = _glyph(glyph, ".medi", font)) {
            form = medi;
            after = true;
          } else if (isTatweel(glyph)) {
            form = glyph;
            after = true;
          } else {
            VQGlyph* fina = _glyph(glyph, ".fina", font);
            form = fina ? fina : glyph;
          }
        } else if (joined) {
          VQGlyph* fina = _glyph(glyph, ".fina", font);
          form = fina ? fina : glyph;
        }
        glyph = form;
        joined = after;
      }
    }
    if (!glyph) continue;
    if (!layerFor(glyph, layerId, masterId)) continue;
    // The form goes back into the text as a character, because shaping and the later glyph lookup
    // both work on strings. A glyph without a character code is left out.
    uint ch = editcore::characterForGlyph(font, glyph);
    if (!ch) continue;
    positionalSource_.push_back(at);
    // A character above U+FFFF takes two UTF-16 units in out, so it needs two entries or every
    // later index would be one short.
    if (ch > 0xFFFF) positionalSource_.push_back(at);
    out.append(editcore::stringWithChar(ch), attrs);
  }
  // The closing entry maps the end of the forms to the end of the source, which a caret after the
  // last letter needs.
  positionalSource_.push_back(str.size());
  return out;
}

// Shapes the string and notes, for each code point of the result, where it lies in the input and
// in the result. The early return keeps the maps of the last run; it needs a language in both
// runs, so text without one is shaped at each call.
void VQLayoutManager::applyFeatures(const QStringList& features, const VQAttributedString& string, const QString& script,
                                    const std::optional<QString>& language, platform::Error* error) {
  if (hasShaped_ && language && cachedLanguage_ && *language == *cachedLanguage_ && cachedFeatures_ &&
      *cachedFeatures_ == features && script == cachedScript_ && string == cachedAttributedString_)
    return;
  ++shapingCount_;
  stringLength_ = string.length();
  const QString& s = string.string();
  // The map takes a code point's ordinal and gives its UTF-16 index. For A, a surrogate pair and
  // B, the keys 0, 1, 2 and 3 give 0, 1, 3 and 4, the last being the end.
  rawCharMap_ = std::make_shared<editcore::IndexMap>();
  qint64 k = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    rawCharMap_->setIndexValue(i, k++);
    if (isHighSurrogate(s[i].unicode()) && i + 1 < s.size() && isLowSurrogate(s[i + 1].unicode())) ++i;
  }
  rawCharMap_->setIndexValue(s.size(), k);
  cachedAttributedString_ = string;
  hasShaped_ = true;
  cachedFeatures_ = features;
  cachedScript_ = script;
  cachedLanguage_ = language;
  replacedString_ = VQAttributedString();
  VQFont* font = container_ && container_->layoutController() ? container_->layoutController()->layoutFont() : nullptr;
  std::optional<VQAttributedString> shaped;
  // Without features or a compositor font the string passes through as it is and keeps the
  // one-to-one map built above. Shaping can merge or split characters, so the compositor fills a
  // map of its own.
  if (!features.isEmpty() && font && editcore::hasCompositorFont(font)) {
    auto map = std::make_shared<editcore::IndexMap>();
    rawCharMap_ = map;
    shaped = editcore::composeString(string, font, features, script, language.value_or(QString()),
                                     container_->layoutController()->writingDirection(), map.get(), error);
  }
  replacedString_ = shaped ? *shaped : string;
  rawReplacedMap_ = std::make_shared<editcore::IndexMap>();
  const QString& r = replacedString_.string();
  k = 0;
  for (qsizetype i = 0; i < r.size(); ++i) {
    rawReplacedMap_->setIndexValue(i, k++);
    if (isHighSurrogate(r[i].unicode()) && i + 1 < r.size() && isLowSurrogate(r[i + 1].unicode())) ++i;
  }
  rawReplacedMap_->setIndexValue(r.size(), k);
}

// ---------------------------------------------------------------------------------------------
void VQLayoutManager::buildMaps(const std::vector<qint64>& ordinals) {
  // Joins the per-code-point maps of applyFeatures into maps keyed by layer. ordinals[k] is the
  // code point of the shaped string that layer k came from. charMap_ then leads to the edit text,
  // through positionalSource_ when forms were swapped in, and replacedMap_ leads to the shaped
  // string, where the attributes are read.
  const qint64 shapedInputLength = cachedAttributedString_.length();
  auto translate = [&](qint64 v) -> qint64 {
    // A value the shaper left unset, or one past the input, stands for the input's end.
    if (v < 0 || v > shapedInputLength) v = shapedInputLength;
    if (!usedPositionalForms_) return v;
    if (v < 0) return 0;
    if (v >= qint64(positionalSource_.size())) return positionalSource_.empty() ? 0 : positionalSource_.back();
    return positionalSource_[size_t(v)];
  };
  charMap_ = std::make_shared<editcore::IndexMap>();
  replacedMap_ = std::make_shared<editcore::IndexMap>();
  const qint64 rawCount = rawCharMap_ ? rawCharMap_->count() : 0;
  qint64 k = 0;
  for (qint64 p : ordinals) {
    charMap_->setIndexValue(translate(rawCharMap_ && p < rawCount ? rawCharMap_->indexValueForIndexKey(p) : 0), k);
    replacedMap_->setIndexValue(rawReplacedMap_ ? rawReplacedMap_->indexValueForIndexKey(p) : 0, k);
    ++k;
  }
  // The final keys: the input's and the shaped string's lengths.
  const qint64 inputLength = usedPositionalForms_ ? (positionalSource_.empty() ? 0 : positionalSource_.back())
                                                   : cachedAttributedString_.length();
  // Key k is now the number of layers. This extra key gives the position after the last layer its
  // character index, so selections can reach the end of the text.
  charMap_->setIndexValue(inputLength, k);
  mappedLength_ = inputLength;
  replacedMap_->setIndexValue(replacedString_.length(), k);
}

// Finds a layer for each code point of the shaped string. chars is filled in step with the layers,
// so chars[i] belongs to cachedVezozu_[i]; the placing loop relies on that to spot spaces and line
// breaks.
void VQLayoutManager::collectCachedVezozu(VQFont* font, const VQFontMaster* master, bool vertical,
                                          std::vector<uint>* chars) {
  std::vector<Item> items;
  std::vector<qint64> ordinals;
  chars->clear();
  const QString& s = replacedString_.string();
  // A shaped string of more than 999999 units is laid out as if it were empty.
  const qsizetype n = s.size() > 999999 ? 0 : s.size();
  chars->reserve(size_t(n));
  // cachedVezozu_ still points at the old control layers until it is refilled at the end, so they
  // are kept alive for one more pass.
  previousControlLayers_ = std::move(controlLayers_);
  controlLayers_.clear();
  const QString masterId = master ? master->id() : QString();
  qint64 ordinal = -1;
  qsizetype runEnd = -1;
  const QVariantMap* attrs = nullptr;
  VQFont* runFont = font;
  QString layerId = masterId;
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype at = i;
    uint c = character32AtIndex(s, &i);
    // Counted before anything is skipped: a code point without a layer still uses up an ordinal,
    // which keeps the later ones in line with the raw maps.
    ++ordinal;
    if (c == 0) continue;
    // Attributes are fetched once for each run, as font and layer id stay the same up to runEnd.
    if (at >= runEnd) {
      attrs = &replacedString_.attributesAtIndex(at, &runEnd);
      VQFont* f = fontFromAttributeValue(attrs->value(kVQFontAttrib));
      runFont = f ? f : font;
      QString id = attrs->value(kVQLayerIdAttrib).toString();
      layerId = id.isEmpty() ? masterId : id;
    }
    if (c == 0x81) {
      items.push_back({nullptr, true});
    } else if (c == 0x0A) {
      auto cl = std::make_unique<VQControlLayer>(char16_t(10));
      cl->setFont(runFont);
      items.push_back({cl.get(), false});
      controlLayers_.push_back(std::move(cl));
    } else {
      if (!runFont) continue;
      VQGlyph* g = editcore::glyphForCharacter(runFont, c);
      if (!g) g = runFont->glyphForName(QStringLiteral(".notdef"));
      if (!g) g = runFont->glyphForName(QStringLiteral("space"));
      // Vertical text prefers a glyph's .vert variant, but Latin letters and numbers keep their
      // usual shape.
      if (g && vertical && g->script() != QLatin1String("latin") && g->category() != QLatin1String("Number"))
        if (VQGlyph* v = runFont->glyphForName(g->name() + ".vert")) g = v;
      VQLayer* l = layerFor(g, layerId, masterId);
      if (!l) continue;
      items.push_back({l, false});
    }
    ordinals.push_back(ordinal);
    chars->push_back(c);
  }
  // Placeholders become the active layer, or repeat the layer before them.
  bool anyPlaceholder = std::any_of(items.begin(), items.end(), [](const Item& it) { return it.placeholder; });
  // The maps have to exist before the placeholders are resolved, because activeLayerForItems reads
  // the attributes at the caret through replacedMap_.
  buildMaps(ordinals);
  if (anyPlaceholder) {
    std::vector<VQLayer*> raw;
    raw.reserve(items.size());
    for (const Item& it : items) raw.push_back(it.layer);
    VQLayer* active = activeLayerForItems(raw);
    std::vector<Item> kept;
    std::vector<qint64> keptOrdinals;
    std::vector<uint> keptChars;
    VQLayer* last = nullptr;
    for (size_t k = 0; k < items.size(); ++k) {
      // With no active layer, a placeholder repeats the last real layer: A and two placeholders
      // give A three times. One at the very start has nothing to repeat and is dropped, and the
      // maps are then rebuilt without it.
      VQLayer* l = items[k].placeholder ? (active ? active : last) : items[k].layer;
      if (!l) continue;
      if (!items[k].placeholder) last = l;
      kept.push_back({l, false});
      keptOrdinals.push_back(ordinals[k]);
      keptChars.push_back((*chars)[k]);
    }
    if (kept.size() != items.size()) buildMaps(keptOrdinals);
    items = std::move(kept);
    *chars = std::move(keptChars);
  }
  cachedVezozu_.clear();
  cachedVezozu_.reserve(items.size());
  for (const Item& it : items) cachedVezozu_.push_back(it.layer);
  hasCachedVezozu_ = true;
}

// Finds the layer at the caret and tells the container its index and position. A selection with a
// length has no active layer. positions_ must have been filled by a layout, so during the first
// pass the answer is null.
VQLayer* VQLayoutManager::activeLayerForItems(const std::vector<VQLayer*>& items) {
  if (!container_) return nullptr;
  const VQRange sel = container_->selectedLayerRange();
  if (sel.length != 0 || items.empty()) return nullptr;
  if (sel.location >= items.size() || positions_.empty()) return nullptr;
  cachedActiveAttributes_ = replacedString_.attributesAtIndex(qsizetype(replacedCharacterIndexForLayerIndex(sel.location)));
  VQLayer* l = items[size_t(sel.location)];
  // A control layer gives way to the layer after it for code 2 or a high surrogate; for others,
  // such as a line break, there is no active layer.
  if (auto* cl = dynamic_cast<VQControlLayer*>(l)) {
    uint u = cl->dummyGlyph()->unicodeChar();
    if (u == 2 || (u >= 0xD800 && u <= 0xDBFF))
      l = sel.location + 1 < items.size() ? items[size_t(sel.location + 1)] : nullptr;
    else
      l = nullptr;
  }
  if (l && cachedActiveAttributes_ && cachedActiveAttributes_->contains(kVQShowBackgroundAttrib)) l = l->background();
  // A control layer may stay active if it equals the current one, but it does not newly become
  // active.
  if (l && !layersEqual(l, container_->activeLayer()) && dynamic_cast<VQControlLayer*>(l)) l = nullptr;
  container_->setActiveIndex(sel.location);
  if (sel.location < positions_.size()) container_->setActivePosition(positions_[size_t(sel.location)]);
  return l;
}

// The container is told of a layer only when the pointer has changed, but its active index and
// position may be refreshed even if the layer is the same.
void VQLayoutManager::updateActiveLayer() {
  if (!container_) return;
  VQLayer* l = activeLayerForItems(cachedVezozu_);
  if (l != container_->activeLayer()) container_->setActiveLayer(l);
}

// ---------------------------------------------------------------------------------------------
void VQLayoutManager::layoutVezozu(const VQAttributedString& text, qint8 D) {
  // D is the writing direction: 0 sets lines from left to right, 1 from right to left, 2 and 3 set
  // columns. The container is called during a pass and could ask for another layout, so a nested
  // call returns at once; Clear resets the flag on each way out.
  if (isLayouting_) return;
  isLayouting_ = true;
  struct Clear {
    bool* f;
    ~Clear() { *f = false; }
  } clear{&isLayouting_};
  VQLayoutController* controller = container_ ? container_->layoutController() : nullptr;
  VQFont* font = controller ? controller->layoutFont() : nullptr;
  const bool kerning = container_ ? container_->doKerningAnswer().value_or(true) : true;
  if (!font) {
    cachedVezozu_.clear();
    hasCachedVezozu_ = false;
    return;
  }
  QStringList features;
  const QSet<QString> selected = controller->selectedFeatures();
  // Features follow the order of allFeatures, since the selected ones come as a set, which has no
  // order.
  for (const QString& f : controller->allFeatures())
    if (selected.contains(f)) features << f;
  QString script = QStringLiteral("DFLT");
  std::optional<QString> language;
  const QString sel = controller->selectedScript();
  // The selection holds a four-letter script, a separator and a language. "latn_NLD" gives the
  // script "latn" and the language "NLD ", padded to four characters.
  if (sel.size() >= 8) {
    script = sel.left(4);
    QString lang = sel.mid(5);
    if (lang.size() <= 3) lang += u' ';
    language = lang;
  }
  const double S = container_->scale();
  // The sizes are divided by S further down. Written this way round, the test also catches NaN,
  // and the last layout stays in place.
  if (!(std::fabs(S) >= 0.0001)) return;
  const VQFontMaster* master = font->fontMasterAtIndex(size_t(controller->masterIndex()));
  if (!master) master = font->fontMasterAtIndex(0);
  const double asc = master ? master->ascender() : 800, desc = master ? master->descender() : -200;

  usedPositionalForms_ = D == 1;
  if (usedPositionalForms_) {
    VQAttributedString forms = replacedStringWithPositionalAlternatesForString(text, font, master);
    applyFeatures(features, forms, script, language, nullptr);
  } else {
    applyFeatures(features, text, script, language, nullptr);
  }

  double H;
  const QVariant lh = font->customValueForKey(QStringLiteral("EditView Line Height"));
  // A line height set in the font is used as it stands, while the master's own height gets 20
  // percent more. With 800, -200 and a scale of 0.5, H is 1000 and lines are 600 apart; a custom
  // 1000 gives 500.
  if (lh.isValid() && !lh.isNull()) {
    H = double(float(lh.toDouble()));
    lineHeight_ = roundHalfAway(S * H);
  } else {
    H = asc - desc;
    lineHeight_ = roundHalfAway(S * H * 1.2);
  }
  const double Y0 = roundHalfAway(-(asc * S));
  std::vector<uint> chars;
  collectCachedVezozu(font, master, D >= 2, &chars);
  const size_t count = cachedVezozu_.size();
  // One position more than there are layers: the last is where the caret stands after the text,
  // and it exists even for empty text.
  positions_.assign(count + 1, QPointF());
  positions_[0] = QPointF(0, Y0);

  const double EM = font->unitsPerEm() * S;
  const double W = double(container_->maxWidth()) * S * font->unitsPerEm() * 0.001;
  double x = 0, y = Y0, extent = 0, depth = EM;
  const double LH = lineHeight_;
  VQLayer* P = nullptr;
  long lastSpace = -1;
  long chainStart = -1;
  const bool vertical = D >= 2;
  auto anchor = [](VQLayer* l, const char* name) -> const VQAnchor* {
    return l && !dynamic_cast<VQControlLayer*>(l) ? l->anchorForName(QString::fromLatin1(name)) : nullptr;
  };
  for (size_t i = 0; i < count; ++i) {
    VQLayer* L = cachedVezozu_[i];
    const uint c = chars[i];
    double A = 0;
    if (vertical) {
      A = L->vertWidth();
      if (A < 0 || A > 100000) A = H;
      // The layer would overrun the column, so a new one starts. For D 3 the pen moves right; for
      // D 2 it stays at x 0 and the earlier columns move right instead. Layer i has no position
      // yet, so the shift stops before it.
      if (c != 0x0A && std::fabs(A * S + (Y0 - y)) > W) {
        if (D == 3)
          x += LH;
        else
          for (size_t k = 0; k < i; ++k) positions_[k].rx() += LH;
        extent += LH;
        y = Y0;
      }
    }
    if (kerning && P) {
      double K = vertical ? editcore::bottomKerningForLayer(P, L) : editcore::rightKerningForLayer(P, L);
      if (K < 9.223372036854776e18) {
        if (D == 0)
          x += K * S;
        else if (D == 1)
          x -= K * S;
        else
          y -= K * S;
      }
      if (!vertical) {
        // The anchors replace the side bearings at the joint. In left-to-right text at scale 1, an
        // LSB anchor at 50 pulls the layer back by 50, and an RSB anchor at 560 in a width of 600
        // pulls it back by 40.
        if (const VQAnchor* a = anchor(L, "LSB")) x -= a->position().x() * S;
        if (const VQAnchor* a = anchor(P, "RSB")) x -= (P->width() - a->position().x()) * S;
      } else {
        if (const VQAnchor* a = anchor(L, "TSB")) y += (asc - a->position().y()) * S;
        if (const VQAnchor* a = anchor(P, "BSB")) y -= (desc - a->position().y()) * S;
      }
    }
    positions_[i] = QPointF(x, y);
    const double w = L->width() * S;
    if (!vertical) {
      if ((D == 0 && x + w > W) || (D == 1 && x - w < -W)) {
        y -= LH;
        // There is no space to break at, so the layer alone starts the next line.
        if (lastSpace < 0 || lastSpace == 0) {
          positions_[i] = QPointF(0, y);
          x = 0;
        } else {
          // The word after the last space moves down as a whole. Left to right, with the word
          // starting at 700 and this layer at 820, the shift of 700 puts them at 0 and 120.
          // positions_[i] was stored before y dropped, so it takes the same LH as the rest.
          const size_t s = size_t(lastSpace + 1);
          double shift = positions_[s].x();
          if (D == 1) shift = cachedVezozu_[s]->width() * S + positions_[s].x();
          for (size_t k = s; k <= i; ++k) positions_[k] -= QPointF(shift, LH);
          x = positions_[i].x();
          lastSpace = -1;
        }
      }
      if (c == 0x20) lastSpace = long(i);
    }
    if (D == 1) {
      // The pen runs leftwards, so the width is taken off first and the position is the layer's
      // left edge.
      x -= w;
      positions_[i] = QPointF(x, positions_[i].y());
      const VQAnchor* exitA = anchor(P, "exit");
      const VQAnchor* entryA = anchor(L, "entry");
      // Cursive attachment: this layer stays on the line, and the chain before it moves until the
      // anchors meet. With the exit at (0, 100) and the entry at (580, 20), the layer sits 580 to
      // the left of the previous one and the chain since chainStart sinks by 80.
      if (exitA && entryA && i > 0) {
        if (chainStart < 0) chainStart = long(i) - 1;
        const QPointF d = exitA->position() - entryA->position();
        positions_[i] = positions_[i - 1] + QPointF(d.x() * S, 0);
        for (size_t k = size_t(chainStart); k < i; ++k) positions_[k].ry() -= d.y() * S;
        x += (L->width() + d.x()) * S;
      } else {
        chainStart = -1;
      }
    } else if (D == 0) {
      x += w;
    }
    if (D == 0) {
      // A line break keeps its position on the line it ends and does not count towards the extent;
      // the pen then returns to the start of the next line.
      if (c != 0x0A)
        extent = std::max(extent, x);
      else {
        y -= LH;
        x = 0;
        lastSpace = -1;
      }
    } else if (D == 1) {
      if (c == 0x0A) {
        y -= LH;
        x = 0;
        lastSpace = -1;
      }
      extent = std::max(extent, -x);
    } else {
      const editcore::GlyphMetrics M = dynamic_cast<VQControlLayer*>(L) ? editcore::GlyphMetrics{}
                                                                         : editcore::glyphMetricsForDirection(L, D);
      // Moves the layer so that its own top meets the pen, since y stands for the baseline of a
      // layer as tall as the master's ascender.
      positions_[i].ry() += (asc - M[1]) * S;
      y -= A * S;
      extent = std::max(extent, x + L->width() * S);
      if (c == 0x0A) {
        // The break belongs to the column it ends, so for D 2 it moves right with the others; at
        // an overrun the current layer is left out instead.
        if (D == 3)
          x += LH;
        else
          for (size_t k = 0; k <= i; ++k) positions_[k].rx() += LH;
        extent += LH;
        depth = std::max(depth, -y);
        y = Y0;
      } else {
        depth = std::max(depth, -y);
      }
    }
    P = L;
  }
  if (D == 0) {
    positions_[count] = QPointF(x, y);
    // Once the text has wrapped and its longest line comes within one em of the limit, the full
    // line width is reported. The sizes are divided by S, so they do not depend on the zoom.
    double width = (y < Y0 && extent > W - EM) ? W : extent;
    cachedSize_ = QSizeF(width / S, -y / S - desc);
  } else if (D == 1) {
    if (count > 0) positions_[count] = QPointF(positions_[count - 1].x() - cachedVezozu_[count - 1]->width() * S, y);
    // The width is negative because the text runs left from an origin at its right edge.
    cachedSize_ = QSizeF(-extent / S, -y / S - desc);
  } else {
    positions_[count] = QPointF(x, y);
    cachedSize_ = QSizeF(extent / S, (Y0 + depth) / S - desc);
  }
  const VQRange selRange = container_->selectedLayerRange();
  if (selRange.location < count)
    cachedActiveAttributes_ = replacedString_.attributesAtIndex(qsizetype(replacedCharacterIndexForLayerIndex(selRange.location)));
  else
    cachedActiveAttributes_.reset();
  replacedString_.fixAttributes();
}

// ---------------------------------------------------------------------------------------------
quint64 VQLayoutManager::characterIndexForLayerIndex(quint64 k) const {
  // Before the first layout there are no maps, so layers and characters are taken as one to one,
  // cut to the text length. Later, the index just past the last layer gives the end of the text
  // and anything beyond it gives 0.
  if (!charMap_) {
    const quint64 n = container_ && container_->textStorage() ? quint64(container_->textStorage()->text().length()) : 0;
    return std::min(k, n);
  }
  if (k > cachedVezozu_.size()) return 0;
  return quint64(std::max<qint64>(0, charMap_->indexValueForIndexKey(qint64(k))));
}

// Gives the first layer that starts at or after the character. If a ligature covers characters 0
// and 1, character 1 has no layer of its own and gives layer 1, which starts at character 2.
quint64 VQLayoutManager::layerIndexForCharacterIndex(quint64 c) const {
  if (!charMap_) return c;
  const quint64 n = cachedVezozu_.size();
  for (quint64 k = 0; k <= n && qint64(k) < charMap_->count(); ++k)
    if (quint64(std::max<qint64>(0, charMap_->indexValueForIndexKey(qint64(k)))) >= c) return k;
  return c;
}

quint64 VQLayoutManager::replacedCharacterIndexForLayerIndex(quint64 k) const {
  if (!replacedMap_) return std::min(k, quint64(replacedString_.length()));
  if (k > cachedVezozu_.size()) return 0;
  return quint64(std::max<qint64>(0, replacedMap_->indexValueForIndexKey(qint64(k))));
}

quint64 VQLayoutManager::layerIndexForReplacedCharacterIndex(quint64 c) const {
  if (!replacedMap_) return c;
  const quint64 n = cachedVezozu_.size();
  for (quint64 k = 0; k <= n && qint64(k) < replacedMap_->count(); ++k)
    if (quint64(std::max<qint64>(0, replacedMap_->indexValueForIndexKey(qint64(k)))) >= c) return k;
  return c;
}

// Shaping may reorder, so the end can map to a place before the start; the length is then 0 and
// does not wrap round.
VQRange VQLayoutManager::characterRangeForLayerRange(VQRange r) const {
  const quint64 a = characterIndexForLayerIndex(r.location);
  if (r.length == 0) return {a, 0};
  const quint64 b = characterIndexForLayerIndex(r.location + r.length);
  return {a, b >= a ? b - a : 0};
}

VQRange VQLayoutManager::layerRangeForCharacterRange(VQRange r) const {
  // Ranges are cut to the text the map's indexes belong to: with positional forms that is the
  // edit text, not the shaped string of forms (a form outside the BMP takes two code units more).
  const quint64 len = quint64(std::max<qint64>(0, usedPositionalForms_ ? mappedLength_ : stringLength_));
  // Comparing with what is left after the location avoids adding two large numbers, which could
  // overflow when the location is VQNotFound.
  if (r.location > len)
    r.length = 0;
  else if (r.length > len - r.location)
    r.length = len - r.location;
  const quint64 a = layerIndexForCharacterIndex(r.location);
  if (r.length == 0) return {a, 0};
  const quint64 b = layerIndexForCharacterIndex(r.location + r.length);
  return {a, b >= a ? b - a : 0};
}

// Tests the box of each layer in text order and gives the first hit, or VQNotFound. The box
// reaches 1000 canvas units above the ascent whatever the scale, so points in the gap above a line
// still hit; where boxes overlap, the earlier layer wins.
quint64 VQLayoutManager::layerIndexForPoint(QPointF p) const {
  if (!container_) return VQNotFound;
  const double S = container_->scale();
  const int dir = container_->layoutController() ? container_->layoutController()->writingDirection() : 0;
  for (size_t i = 0; i < cachedVezozu_.size() && i < positions_.size(); ++i) {
    const editcore::GlyphMetrics m = editcore::glyphMetricsForDirection(cachedVezozu_[i], dir);
    const QRectF r(positions_[i].x(), positions_[i].y() + m[3] * S, m[0] * S, (m[1] - m[3]) * S + 1000);
    // NSPointInRect: the lower and left edges count, the upper and right ones do not.
    if (p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top() && p.y() < r.top() + r.height()) return i;
  }
  return VQNotFound;
}

quint64 VQLayoutManager::characterIndexForPoint(QPointF p) const {
  quint64 k = layerIndexForPoint(p);
  return k == VQNotFound ? VQNotFound : characterIndexForLayerIndex(k);
}

// The rectangle is that of the first layer in the range. At the end of the text it has no width
// and takes its height from the master; an index beyond the layout gives a fixed 10 by 10.
QRectF VQLayoutManager::firstRectForCharacterRange(VQRange r) const {
  const quint64 k = layerRangeForCharacterRange(r).location;
  if (k > cachedVezozu_.size() || positions_.empty() || k >= positions_.size()) return QRectF(0, 0, 10, 10);
  const double S = container_ ? container_->scale() : 1;
  VQLayoutController* c = container_ ? container_->layoutController() : nullptr;
  double w = 0, asc = 800, desc = -200;
  if (k < cachedVezozu_.size()) {
    const editcore::GlyphMetrics m = editcore::glyphMetricsForDirection(cachedVezozu_[size_t(k)], c ? c->writingDirection() : 0);
    w = m[0];
    asc = m[1];
    desc = m[3];
  } else if (c && c->layoutFont()) {
    VQFont* f = c->layoutFont();
    const VQFontMaster* m = f->fontMasterAtIndex(size_t(c->masterIndex()));
    if (!m) m = f->fontMasterAtIndex(0);
    if (m) {
      asc = m->ascender();
      desc = m->descender();
    }
  }
  const QPointF p = positions_[size_t(k)];
  return QRectF(p.x(), p.y() + desc * S, w * S, (asc - desc) * S);
}

QVariantMap VQLayoutManager::attributesOfLayerAtIndex(quint64 i) const {
  return replacedString_.attributesAtIndex(qsizetype(replacedCharacterIndexForLayerIndex(i)));
}

// A glyph typed several times shares one layer, so seen keeps the work to once for each. Control
// layers and layers without components have nothing to align.
void VQLayoutManager::updateCachedLayerPaths() {
  QSet<const VQLayer*> seen;
  for (VQLayer* l : cachedVezozu_) {
    if (!l || seen.contains(l)) continue;
    seen.insert(l);
    if (dynamic_cast<VQControlLayer*>(l)) continue;
    if (l->countOfComponents() > 0) {
      editcore::setNeedUpdatePaths(l);
      l->alignComponents();
    }
  }
}
