/*
 * Turns an edit text into the string of characters that stand for its glyphs after substitution.
 * The document's font supplies a compiled temporary font, and a cached HarfBuzz font is built on
 * it whose character lookup goes through the document's glyph names. A call switches features on
 * or off, shapes the text, then walks the output glyphs back from glyph id to name to character.
 * The cache has one lock and each cached shaper another, so calls for different fonts wait for
 * each other only during the cache lookup.
 */
#include "core/shaping/VQFeatureComposer.h"

#include "core/VQCFIndexToCFIndexMap.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"

#include <QCoreApplication>
#include <QHash>
#include <hb-ot.h>
#include <hb.h>
#include <mutex>
#include <unordered_map>

namespace {

// HarfBuzz's font of one compiled temporary font, with the map from characters of the edit text
// to its glyph ids. Characters are mapped through the document's font, so unencoded vezozu
// (private codes) shape as well as encoded ones.
struct Shaper {
  // Keeps the file bytes alive for the blob and translates between glyph names and ids. Its
  // identity also tells whether a cached shaper is current.
  std::shared_ptr<fonttools::TTFont> tt;
  VQFont* font = nullptr;
  QStringList fontTags;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* parent = nullptr;
  hb_font_t* hbFont = nullptr;
  hb_font_funcs_t* funcs = nullptr;
  std::unordered_map<hb_codepoint_t, hb_codepoint_t> glyphs;  // character -> glyph id (0: none)
  std::mutex lock;

  // The body runs before the members are destroyed, so the bytes held by tt outlast the blob that
  // reads them.
  ~Shaper() {
    if (hbFont) hb_font_destroy(hbFont);
    if (parent) hb_font_destroy(parent);
    if (funcs) hb_font_funcs_destroy(funcs);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }

  // Finds the glyph id by name: character to the document's glyph, then its name to an id in the
  // compiled font. Ids of 0 or below count as missing. Misses are remembered too, so a character
  // is looked up once per shaper.
  hb_codepoint_t glyphFor(hb_codepoint_t c) {
    if (auto it = glyphs.find(c); it != glyphs.end()) return it->second;
    hb_codepoint_t gid = 0;
    QString name;
    if (c == 0x81) {
      name = QStringLiteral("Placeholder");
    } else if (const VQGlyph* g = font->glyphForCharacter(c)) {
      name = g->name();
    }
    if (!name.isEmpty()) {
      const int id = tt->glyphIDForName(name.toStdString());
      if (id > 0) gid = hb_codepoint_t(id);
    }
    glyphs.emplace(c, gid);
    return gid;
  }

  static hb_bool_t nominalGlyph(hb_font_t*, void* data, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
    *glyph = static_cast<Shaper*>(data)->glyphFor(unicode);
    // False tells HarfBuzz that the font lacks the character. It then shapes it as glyph 0, which
    // composeString turns back into the source character.
    return *glyph != 0;
  }
  // The variation selector is ignored: a base followed by a selector gets the base's ordinary
  // glyph.
  static hb_bool_t variationGlyph(hb_font_t* f, void* data, hb_codepoint_t unicode, hb_codepoint_t,
                                  hb_codepoint_t* glyph, void* user) {
    return nominalGlyph(f, data, unicode, glyph, user);
  }
};

std::mutex cacheLock;
QHash<const VQFont*, std::shared_ptr<Shaper>> cache;

std::shared_ptr<Shaper> shaperFor(VQFont* font) {
  std::shared_ptr<fonttools::TTFont> tt = font->compositorFont();
  if (!tt) return nullptr;
  std::lock_guard<std::mutex> lock(cacheLock);
  // A newly compiled font is another object, so its shaper is rebuilt with fresh glyph ids and
  // feature tags. A call still using the old shaper keeps it alive through its shared pointer.
  if (auto s = cache.value(font); s && s->tt == tt) return s;
  auto s = std::make_shared<Shaper>();
  s->tt = tt;
  s->font = font;
  s->fontTags = font->compositorFeatureTags();
  const std::vector<uint8_t>& data = tt->fileData();
  // The blob reads the sfnt library's copy of the file, which the shaper keeps alive.
  s->blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()), HB_MEMORY_MODE_READONLY,
                           nullptr, nullptr);
  s->face = hb_face_create(s->blob, 0);
  s->parent = hb_font_create(s->face);
  // The sub-font overrides only the two character lookups; whatever else HarfBuzz asks for falls
  // through to the parent.
  s->hbFont = hb_font_create_sub_font(s->parent);
  s->funcs = hb_font_funcs_create();
  hb_font_funcs_set_nominal_glyph_func(s->funcs, &Shaper::nominalGlyph, nullptr, nullptr);
  hb_font_funcs_set_variation_glyph_func(s->funcs, &Shaper::variationGlyph, nullptr, nullptr);
  hb_font_funcs_make_immutable(s->funcs);
  hb_font_set_funcs(s->hbFont, s->funcs, s.get(), nullptr);
  // Checked before inserting, so the cache holds at most 17 shapers before it starts afresh.
  if (cache.size() > 16) cache.clear();
  cache.insert(font, s);
  return s;
}

// Pads or cuts to four bytes, so "TRK" becomes "TRK " and the four indexes are always valid.
hb_tag_t tagOf(const QString& t) {
  const QByteArray b = t.toLatin1().leftJustified(4, ' ', true);
  return HB_TAG(b[0], b[1], b[2], b[3]);
}

// Characters above U+FFFF take two code units: U+F0000 becomes DB80 DC00. Positions in the result
// can therefore run ahead of the glyph numbers used as map keys.
void appendCharacter(QString& out, uint c) {
  if (c > 0xFFFF) {
    out += QChar(QChar::highSurrogate(c));
    out += QChar(QChar::lowSurrogate(c));
  } else {
    out += QChar(char16_t(c));
  }
}

}  // namespace

// What HarfBuzz turns on by itself for some script or direction; each is switched off unless the
// caller asks for it, as are the font's own features.
static const char* const kShaperDefaults[] = {
    "abvf", "abvm", "abvs", "akhn", "blwf", "blwm", "blws", "calt", "ccmp", "cfar", "cjct", "clig", "curs",
    "dist", "dnom", "fin2", "fin3", "fina", "frac", "half", "haln", "init", "isol", "kern", "liga", "ljmo",
    "locl", "ltra", "ltrm", "mark", "med2", "medi", "mkmk", "mset", "nukt", "numr", "pref", "pres", "pstf",
    "psts", "rclt", "rkrf", "rlig", "rphf", "rtla", "rtlm", "stch", "tjmo", "vatu", "vert", "vjmo", "vrt2"};

std::optional<QString> VQFeatureComposer::composeString(const QString& string, VQFont* font, const QStringList& featureTags,
                                                        const QString& script, const QString& language,
                                                        int writingDirection, VQCFIndexToCFIndexMap* map,
                                                        platform::Error* error) {
  if (map) map->removeAll();
  std::shared_ptr<Shaper> shaper = font ? shaperFor(font) : nullptr;
  if (!shaper) {
    platform::setError(error, platform::kMorvaneDomain, 1,
                       QCoreApplication::translate("Shaping", "The features are not compiled."));
    return std::nullopt;
  }
  // Shaping fills the glyphs map through the callbacks, so one shaper serves one call at a time.
  std::lock_guard<std::mutex> lock(shaper->lock);

  std::vector<hb_feature_t> features;
  auto setFeature = [&features](hb_tag_t tag, unsigned value) {
    hb_feature_t f;
    f.tag = tag;
    f.value = value;
    f.start = HB_FEATURE_GLOBAL_START;
    f.end = HB_FEATURE_GLOBAL_END;
    features.push_back(f);
  };
  QStringList off;
  for (const char* t : kShaperDefaults) off << QString::fromLatin1(t);
  for (const QString& t : shaper->fontTags)
    if (!off.contains(t)) off << t;
  // A tag the caller lists is left out here, so no feature is sent both off and on.
  for (const QString& t : off)
    if (!featureTags.contains(t)) setFeature(tagOf(t), 0);
  for (const QString& t : featureTags)
    if (!t.isEmpty()) setFeature(tagOf(t), 1);

  hb_buffer_t* buffer = hb_buffer_create();
  // Clusters start as UTF-16 code-unit indexes, which the fallback and the map below rely on.
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(string.utf16()), int(string.size()), 0,
                      int(string.size()));
  // At this level marks keep their own index instead of sharing their base's, while glyphs that
  // are merged take the lowest index.
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_set_direction(buffer, writingDirection == 1   ? HB_DIRECTION_RTL
                                  : writingDirection >= 2 ? HB_DIRECTION_TTB
                                                          : HB_DIRECTION_LTR);
  if (!script.isEmpty() && script != QLatin1String("DFLT"))
    hb_buffer_set_script(buffer, hb_ot_tag_to_script(tagOf(script)));
  if (!language.isEmpty() && language != QLatin1String("dflt"))
    hb_buffer_set_language(buffer, hb_ot_tag_to_language(tagOf(language)));
  // Fills in only what is still unset, so it must follow the explicit direction, script and
  // language.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(shaper->hbFont, buffer, features.data(), unsigned(features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  // Copied because the glyph array belongs to the buffer, which is destroyed below.
  std::vector<hb_glyph_info_t> glyphs(infos, infos + count);
  // Text order: right-to-left and bottom-to-top output comes reversed.
  if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer))) std::reverse(glyphs.begin(), glyphs.end());
  hb_buffer_destroy(buffer);

  QString out;
  out.reserve(qsizetype(count));
  uint64_t k = 0;
  for (const hb_glyph_info_t& g : glyphs) {
    uint c = 0;
    const uint cluster = std::min<uint>(g.cluster, uint(string.size()));
    if (g.codepoint != 0) {
      const QString name = QString::fromStdString(shaper->tt->glyphNameForID(int(g.codepoint)));
      if (name == QLatin1String("Placeholder"))
        c = 0x81;
      else if (const VQGlyph* vg = font->glyphForName(name))
        c = font->characterForGlyph(vg);
    }
    // Also reached when the glyph has no counterpart or character in the document's font: such a
    // ligature of "fi" has cluster 0 and yields "f".
    if (c == 0) {
      // A character the font has no glyph for stays itself; the layout finds its fallback.
      if (cluster < uint(string.size())) {
        const QChar hi = string.at(cluster);
        if (hi.isHighSurrogate() && cluster + 1 < uint(string.size()) && string.at(cluster + 1).isLowSurrogate())
          c = QChar::surrogateToUcs4(hi, string.at(cluster + 1));
        else
          c = hi.unicode();
      }
    }
    // Appended even if still 0, so that each glyph has one character.
    appendCharacter(out, c);
    // If "fi" becomes one ligature, key 0 holds 0 and the closing entry, key 1, holds 2.
    if (map) map->setIndexValue(cluster, k);
    ++k;
  }
  if (map) map->setIndexValue(uint64_t(string.size()), k);
  return out;
}
