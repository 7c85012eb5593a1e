// Bitmap colour vezozu: the "iColor N" layers' images become the N-pixel strikes of sbix.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <algorithm>

#include "core/model/VQColorLayers.h"
#include "fonttools/tables/sbix/sbix.h"
#include "plugins/opentype/export/post/VQColourTables.h"
#include "plugins/opentype/export/post/VQPostCommon.h"

namespace vqpost {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Export", text); }
constexpr qint64 kMaxImageFileSize = 64 << 20;
}  // namespace

QString resolvedImagePath(const VQFont* font, const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
  const QString folder = font ? font->tempData().value(QStringLiteral("DocumentFolder")).toString() : QString();
  return folder.isEmpty() ? path : QDir(folder).filePath(path);
}

QByteArray pngDataForImage(const VQFont* font, const QString& imagePath) {
  const QString path = resolvedImagePath(font, imagePath);
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImageFileSize) return {};
  const QByteArray bytes = file.readAll();
  QImage image;
  // A PNG file goes in as it is, once it is known to be one.
  if (path.endsWith(QLatin1String(".png")) && bytes.startsWith("\x89PNG\r\n\x1a\n") && image.loadFromData(bytes, "PNG"))
    return bytes;
  if (!image.loadFromData(bytes)) return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return png;
}

namespace {

bool writeAppleColorTable(VQExportInstanceOperation& op, platform::Error* error) {
  const VQInstance* instance = op.instance();
  if (instance && instance->customParameterForKey(QStringLiteral("Export sbix Table")) &&
      !instance->customBoolValueForKey(QStringLiteral("Export sbix Table")))
    return true;
  const VQFont* font = op.font().get();
  if (!font) return true;
  std::vector<const VQGlyph*> exported;
  for (const auto& g : font->vezozu())
    if (g->exports()) exported.push_back(g.get());
  // The strikes: the image layer names of the first image glyph; every other must have the same.
  QSet<QString> strikeNames;
  bool first = true;
  for (const VQGlyph* g : exported) {
    if (!vqcolor::isAppleColorGlyph(*g)) continue;
    QSet<QString> names;
    for (const auto& l : g->layerList())
      if (vqcolor::isAppleColorLayer(*l)) names.insert(l->ownName());
    if (first && !names.isEmpty()) {
      strikeNames = names;
      first = false;
    } else if (!first && names != strikeNames) {
      return platform::setError(
          error, QString::fromLatin1(platform::kCocoaErrorDomain), 15, tr("Incomplete Color Layers"),
          tr("The glyph %1 has different number of color layers than the preciding vezozu.").arg(g->name()));
    }
  }
  if (strikeNames.isEmpty()) return true;
  fonttools::TTFont* otf = op.openOTFFont(error);
  if (!otf) return false;
  std::vector<std::pair<int, QString>> strikes;
  for (const QString& name : strikeNames) strikes.push_back({vqcolor::sbixSizeOfName(name), name});
  std::sort(strikes.begin(), strikes.end());
  // Relative image paths belong to the document, not to the instance font made from it.
  const VQFont* documentFont = op.parentFont() ? op.parentFont().get() : font;
  const QHash<QString, QString> names = compiledNames(op);
  auto sbix = std::make_unique<fonttools::table__s_b_i_x>();
  sbix->setVersion(1);
  sbix->setFlags(1);
  for (const auto& [size, strikeName] : strikes) {
    fonttools::SBIXBitmapSet set;
    set.setResolution(72);
    set.setSize(uint16_t(size));
    for (const VQGlyph* g : exported) {
      const int gid = otf->glyphIDForName(compiledName(names, g).toStdString());
      if (gid < 0) continue;
      const VQLayer* layer = g->layerForName(strikeName);
      const VQBackgroundImage* image = layer ? layer->backgroundImage() : nullptr;
      if (!image || image->imagePath().isEmpty()) continue;  // no entry: the glyph has no image
      fonttools::SBIXBitmap bitmap;
      bitmap.setFormat("png ");
      const QByteArray png = pngDataForImage(documentFont, image->imagePath());
      if (png.size() <= 9)
        return platform::setError(error, QString::fromLatin1(platform::kCocoaErrorDomain), 15, tr("Image problem"),
                                  tr("Error getting image data for iColor layer in glyph: %1").arg(g->name()));
      bitmap.setImageData(std::vector<uint8_t>(png.begin(), png.end()));
      set.insertObject(std::move(bitmap), uint16_t(gid));
    }
    sbix->insertObject(std::move(set), uint16_t(size));
  }
  otf->setTable(std::move(sbix), "sbix");
  return true;
}

const bool installed = (VQTableWriters::shared().writeAppleColorTable = writeAppleColorTable, true);

}  // namespace
}  // namespace vqpost
