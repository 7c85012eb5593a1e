/*
 * Gives the edit view free functions over fonts, layers, drawing callbacks and shaping.
 * hasCompositorFont() and compiledFeatureTags() go through ensureTempFont(), which compiles the
 * font's temporary font on first need; composeString() turns a shaped result back into attributed
 * text. Two tables live as long as the process: the last compile attempt for each font and the
 * decoded background images.
 */
#include "app/editview/VQEditCoreServices.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <mutex>

#include "core/VQCallbackHandler.h"
#include "core/VQStringAdditions.h"
#include "core/model/VQColorLayers.h"
#include "core/model/VQModel.h"
#include "platform/Document.h"
#include "core/shaping/VQFeatureComposer.h"

namespace editcore {

uint characterForGlyph(const VQFont* font, const VQGlyph* glyph) {
  return font && glyph ? font->characterForGlyph(glyph) : 0;
}

VQGlyph* glyphForCharacter(const VQFont* font, uint c) { return font && c ? font->glyphForCharacter(c) : nullptr; }

QString charStringFromDisplayString(const VQFont* font, const QString& d) {
  return font ? font->charStringFromDisplayString(d) : QString();
}

QString stringWithChar(uint c) { return VQStringAdditions::stringWithChar(char32_t(c)); }

// Suits loops that do ++i afterwards: for U+1F600 at 0 it returns 0x1F600 and sets i to 1, so the
// loop goes on at 2. An unpaired surrogate comes back as it is, and an index outside the text
// gives 0.
uint character32AtIndex(const QString& s, qsizetype* i) {
  const qsizetype k = *i;
  if (k < 0 || k >= s.size()) return 0;
  const char16_t u = s[k].unicode();
  if (isHighSurrogate(u) && k + 1 < s.size() && isLowSurrogate(s[k + 1].unicode())) {
    *i = k + 1;
    return QChar::surrogateToUcs4(u, s[k + 1].unicode());
  }
  return u;
}

double rightKerningForLayer(const VQLayer* left, const VQLayer* right) {
  return left && right ? left->rightKerningForLayer(right) : VQNoValue;
}

double bottomKerningForLayer(const VQLayer* top, const VQLayer* bottom) {
  return top && bottom ? top->bottomKerningForLayer(bottom) : VQNoValue;
}

GlyphMetrics glyphMetricsForDirection(const VQLayer* layer, int direction) {
  // Value-initialised, so a missing layer gives eight zeros.
  GlyphMetrics m{};
  if (!layer) return m;
  const VQGlyphMetrics g = layer->glyphMetricsForDirection(direction);
  for (int i = 0; i < 8; ++i) m[size_t(i)] = g[i];
  return m;
}

QPainterPath drawBezierPath(const VQLayer* layer) { return layer ? layer->drawBezierPath() : QPainterPath(); }
QPainterPath drawOpenBezierPath(const VQLayer* layer) { return layer ? layer->drawOpenBezierPath() : QPainterPath(); }
void setNeedUpdatePaths(const VQLayer* layer) {
  if (layer) const_cast<VQLayer*>(layer)->setNeedUpdatePaths();
}

std::vector<std::pair<QString, CallbackList>> activeCallbacks() {
  std::vector<std::pair<QString, CallbackList>> out;
  const auto all = VQCallbackHandler::activeCallbacks();
  for (auto it = all.begin(); it != all.end(); ++it) out.emplace_back(it.key(), it.value());
  return out;
}

CallbackList callbacksForOperation(const QString& operation) { return VQCallbackHandler::callbacksForType(operation); }

void addCallback(const std::shared_ptr<platform::Object>& callback, const QString& operation) {
  VQCallbackHandler::addCallback(callback, operation);
}

void removeCallback(const platform::Object* callback, const QString& operation) {
  VQCallbackHandler::removeCallback(callback, operation);
}

qint64& backgroundCompileThreshold() {
  static qint64 threshold = 4000;
  return threshold;
}

namespace {
// The shaping generation each font was last compiled for: a compile that failed is not tried
// again until the font's features or vezozu change.
std::mutex gAttemptLock;
QHash<const VQFont*, quint64>& attempts() {
  static QHash<const VQFont*, quint64> a;
  return a;
}

// True only when the font can shape right now. Without a compiled font, one at or above the
// threshold starts a background compile and gives false; a smaller one is compiled here while the
// caller waits.
bool ensureTempFont(VQFont* font) {
  if (!font) return false;
  if (font->compositorFont()) return true;
  if (qint64(font->countOfVezozu()) >= backgroundCompileThreshold()) {
    // A big font compiles for seconds: the text is laid out unshaped meanwhile, and laid out
    // again when the font announces its new temporary font.
    font->compileTempFontInBackground();
    return false;
  }
  {
    // The lock covers the bookkeeping alone and is released before the slow compile.
    std::lock_guard lock(gAttemptLock);
    auto it = attempts().constFind(font);
    if (it != attempts().constEnd() && it.value() == font->shapingGeneration()) return false;
    // Noted before the compile, so a failure stops further tries until shapingGeneration()
    // changes.
    attempts().insert(font, font->shapingGeneration());
  }
  font->compileTempFontError(nullptr);
  return font->compositorFont() != nullptr;
}
}  // namespace

bool hasCompositorFont(VQFont* font) { return ensureTempFont(font); }

// Gives no value for a layer that is not a colour layer or whose master or palette entry is
// missing, an invalid QColor for the foreground index, and otherwise the palette's colour. The
// foreground case returns early and needs no master.
std::optional<QColor> layerColor(const VQLayer* layer) {
  if (!layer || !vqcolor::isColorLayer(*layer)) return std::nullopt;
  const int index = vqcolor::paletteIndexOfName(layer->ownName());
  if (index == vqcolor::kForegroundPaletteIndex) return QColor();
  const VQGlyph* glyph = layer->parent();
  const VQFont* font = glyph ? glyph->parent() : nullptr;
  const VQFontMaster* master = font ? font->fontMasterForId(layer->associatedMasterId()) : nullptr;
  if (!master) return std::nullopt;
  const QVariantList palettes = master->customValueForKey(QStringLiteral("Color Palettes")).toList();
  const QVariantList palette = palettes.isEmpty() ? QVariantList() : palettes.first().toList();
  if (index < 0 || index >= palette.size()) return std::nullopt;
  return vqcolor::colorFromValue(palette[index]);
}

namespace {
QString imageFilePath(const VQLayer* layer) {
  const VQBackgroundImage* image = layer ? layer->backgroundImage() : nullptr;
  if (!image) return {};
  const QString path = image->imagePath();
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
  const VQGlyph* glyph = layer->parent();
  const VQFont* font = glyph ? glyph->parent() : nullptr;
  // The cast is unchecked: a font's parent must be a platform::Document or null. A document
  // without a URL has no folder to start from, so a relative path then gives no image.
  const auto* document = font ? static_cast<platform::Document*>(font->parent()) : nullptr;
  if (!document || document->fileURL().isEmpty()) return {};
  // For a document at /work/a.ufo, "img/x.png" becomes /work/img/x.png.
  return QFileInfo(document->fileURL()).dir().filePath(path);
}

struct CachedImage {
  QDateTime modified;
  qint64 size = -1;
  QImage image;
};
}  // namespace

QImage backgroundImage(const VQLayer* layer) {
  const QString path = imageFilePath(layer);
  if (path.isEmpty()) return {};
  const QFileInfo info(path);
  if (!info.isFile()) return {};
  static QHash<QString, CachedImage> cache;
  CachedImage& c = cache[info.absoluteFilePath()];
  // A new entry has size -1, which no file has, so it is read the first time. A failed read is
  // kept as a null image and not tried again until the file's time or size changes.
  if (c.modified != info.lastModified() || c.size != info.size()) {
    // The limit set below is in megabytes and static in QImageReader, so it holds for other
    // readers in the process too.
    QImageReader reader(path);
    // A picture of a glyph, not a poster: unreasonably large files are not decoded.
    reader.setAllocationLimit(256);
    c.image = reader.read();
    c.modified = info.lastModified();
    c.size = info.size();
  }
  return c.image;
}

bool hasImageToDraw(const VQLayer* layer) { return !backgroundImage(layer).isNull(); }

long leadingInteger(const QString& text) {
  const QString t = text.trimmed();
  qsizetype n = 0;
  if (n < t.size() && (t[n] == u'-' || t[n] == u'+')) ++n;
  while (n < t.size() && t[n].isDigit() && t[n].unicode() < 128) ++n;
  bool ok = false;
  // For " -12pt" the prefix is "-12". A lone sign, no digits or a number too big for long fails to
  // convert and gives 0.
  const long v = t.left(n).toLong(&ok);
  return ok ? v : 0;
}

std::optional<VQAttributedString> composeString(const VQAttributedString& input, VQFont* font,
                                                const QStringList& featureTags, const QString& script,
                                                const QString& language, int writingDirection,
                                                IndexMap* characterIndexesByLayerIndex, platform::Error* error) {
  IndexMap map;
  const std::optional<QString> shaped = VQFeatureComposer::composeString(
      input.string(), font, featureTags, script, language, writingDirection, &map, error);
  // On failure the caller's index map stays untouched.
  if (!shaped) return std::nullopt;
  // One character per output glyph, with the attributes of the character it came from.
  VQAttributedString out;
  qint64 k = 0;
  // i counts UTF-16 units and k counts output characters: after a surrogate pair at units 0 and 1,
  // i is 2 and k is 1.
  for (qsizetype i = 0; i < shaped->size(); ++i, ++k) {
    const qsizetype at = i;
    character32AtIndex(*shaped, &i);
    const quint64 from = map.indexValueForIndexKey(quint64(k));
    // An index beyond the input takes the last character's attributes. With empty input that is
    // index -1, which attributesAtIndex() answers with an empty map.
    out.append(shaped->mid(at, i - at + 1),
               input.attributesAtIndex(from < quint64(input.length()) ? qsizetype(from) : input.length() - 1));
  }
  if (characterIndexesByLayerIndex) *characterIndexesByLayerIndex = map;
  return out;
}

QStringList compiledFeatureTags(VQFont* font) {
  // May compile the font first. The list is empty while a big font has no compiled font yet.
  if (!ensureTempFont(font)) return {};
  return font->compositorFeatureTags();
}

}  // namespace editcore
