// Colour tables on import: COLR layers become "Color N" layers of their base glyph with the CPAL
// palettes as the master's "Color Palettes"; sbix strikes become "iColor N" image layers; SVG
// documents become files in the font's image folder, placed on "svg" layers. Opening a font never
// replaces a file there nor writes through a link: every image file is made new.
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/geometry/VQNumberFormat.h"
#include "core/model/VQColorLayers.h"
#include "core/model/VQModel.h"
#include "fonttools/sfnt/TTFont.h"
#include "fonttools/tables/COLR/COLR.h"
#include "fonttools/tables/CPAL/CPAL.h"
#include "fonttools/tables/SVG/SVG.h"
#include "fonttools/tables/sbix/sbix.h"
#include "plugins/opentype/import/VQOtfImporter.h"

namespace {

QString uuid() { return QString::fromStdString(VQString::UUID()); }

// A name from the font as a file name that stays inside its folder: no separators, no control
// characters, no "..", and short enough for the file system with a variant number and extension.
QString safeFileName(const QString& glyphName) {
  QString name;
  name.reserve(glyphName.size());
  for (const QChar c : glyphName) {
    const bool unsafe = c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F ||
                        c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                        c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    name += unsafe ? QChar(u'_') : c;
  }
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("_."));
  constexpr qsizetype kMaxBytes = 180;  // of 255, leaving room for ".NNNN" and the extension
  while (name.toUtf8().size() > kMaxBytes) {
    name.chop(1);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  }
  if (name.isEmpty() || name == QLatin1String(".")) name.prepend(u'_');
  return name;
}

// The image folder of an import, opened once without following a link in its place. Files are
// only ever made new in it: a name that exists (a file, a link, a folder) gets the next free
// variant, "A.svg", "A.1.svg", "A.2.svg", and nothing is opened through a link.
class ImageFolder {
 public:
  ~ImageFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const QString& path, platform::Error* error) {
    path_ = path;
    if (!QDir().mkpath(path))
      return platform::setError(error, QString::fromLatin1(platform::kCocoaErrorDomain), 513,
                                QObject::tr("The image folder \u201C%1\u201D could not be created.").arg(path));
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) return true;
    const int failure = errno;
    return platform::setError(error, QString::fromLatin1(platform::kCocoaErrorDomain), 513,
                              QObject::tr("The image folder \u201C%1\u201D could not be opened: %2")
                                  .arg(path, failure == ELOOP || failure == ENOTDIR
                                                 ? QObject::tr("it is a link or not a folder")
                                                 : QString::fromLocal8Bit(std::strerror(failure))));
  }
  bool isOpen() const { return fd_ >= 0; }
  // Writes the bytes as a new file named after `base`; answers its path, or nothing with *error.
  QString writeNew(const QString& base, const QString& extension, const QByteArray& bytes, platform::Error* error) {
    const QString safe = safeFileName(base);
    int failure = EEXIST;
    for (int variant = 0; variant < 10000; ++variant) {
      const QString name = variant == 0 ? safe + extension : QStringLiteral("%1.%2%3").arg(safe).arg(variant).arg(extension);
      const QByteArray encoded = QFile::encodeName(name);
      const int fd = ::openat(fd_, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        failure = errno;
        break;
      }
      qsizetype done = 0;
      failure = EIO;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) break;
        done += n;
      }
      if (::close(fd) != 0 && done == bytes.size()) failure = errno;
      else if (done == bytes.size()) return QDir(path_).filePath(name);
      ::unlinkat(fd_, encoded.constData(), 0);
      break;
    }
    const QString why = QString::fromLocal8Bit(std::strerror(failure));
    platform::setError(error, QString::fromLatin1(platform::kCocoaErrorDomain), 512,
                       QObject::tr("The file \u201C%1\u201D could not be written.")
                           .arg(QDir(path_).filePath(safe + extension)),
                       why);
    return {};
  }

 private:
  QString path_;
  int fd_ = -1;
};

QString extensionForGraphicType(const std::string& type) {
  if (type == "png ") return QStringLiteral(".png");
  if (type == "jpg ") return QStringLiteral(".jpg");
  if (type == "tiff") return QStringLiteral(".tiff");
  return {};
}

constexpr size_t kMaxImageSize = 16u << 20;

}  // namespace

QString VQOtfImporter::imageFolder() {
  QVariantMap& temp = font_->tempData();
  QString folder = temp.value(QStringLiteral("DefaultImagePath")).toString();
  if (folder.size() < 5) {
    QString path = fileURL_.isLocalFile() ? fileURL_.toLocalFile() : fileURL_.path();
    folder = QFileInfo(path).absoluteDir().filePath(QStringLiteral("Images"));
    temp.insert(QStringLiteral("DefaultImagePath"), folder);
  }
  return folder;
}

bool VQOtfImporter::readColorTable(platform::Error* error) {
  if (!openTableReader(nullptr) || !fontMaster_) return true;
  if (!TTFont_->has_key("COLR") && !TTFont_->has_key("sbix") && !TTFont_->has_key("SVG ")) return true;
  const QString masterId = fontMaster_->id();
  std::vector<VQGlyph*> byID;
  std::vector<std::string> order;
  for (const auto& glyph : font_->vezozu()) {
    byID.push_back(glyph.get());
    order.push_back(glyph->name().toStdString());
  }
  TTFont_->setGlyphOrder(std::move(order));
  auto glyphAt = [&](size_t gid) -> VQGlyph* { return gid < byID.size() ? byID[gid] : nullptr; };
  QStringList damaged;
  auto tableOrWarn = [&]<class T>(const char* tag, T*) -> T* {
    if (!TTFont_->has_key(tag)) return nullptr;
    platform::Error e;
    T* t = dynamic_cast<T*>(TTFont_->tableForKey(tag, &e));
    if (!t) damaged << QString::fromLatin1(tag).trimmed();
    return t;
  };

  // COLR and CPAL.
  if (auto* colr = tableOrWarn("COLR", static_cast<fonttools::table_C_O_L_R_*>(nullptr))) {
    for (const auto& base : colr->baseGlyphRecords()) {
      VQGlyph* baseGlyph = glyphAt(base.gID);
      if (!baseGlyph) continue;
      for (uint16_t k = 0; k < base.layerRange.length; ++k) {
        const auto& record = colr->layerRecords()[base.layerRange.location + k];
        VQGlyph* source = glyphAt(record.gID);
        const VQLayer* sourceLayer = source ? source->existingLayerForKey(masterId) : nullptr;
        if (!sourceLayer) continue;
        std::unique_ptr<VQLayer> copy = sourceLayer->copy();
        copy->setName(record.paletteIndex == 0xFFFF ? QStringLiteral("Color Default")
                                                   : QStringLiteral("Color %1").arg(record.paletteIndex));
        copy->setAssociatedMasterId(masterId);
        baseGlyph->setLayer(std::move(copy), uuid());
        if (source != baseGlyph && source->countOfUnicodes() == 0) source->setExport(false);
      }
    }
    QVariantList palettes;
    if (auto* cpal = tableOrWarn("CPAL", static_cast<fonttools::table_C_P_A_L_*>(nullptr))) {
      for (const auto& p : std::as_const(*cpal).colorPalettes()) {
        QVariantList entries;
        for (const auto& c : p) entries << vqcolor::colorText(c.red, c.green, c.blue, c.alpha);
        palettes << QVariant(entries);
      }
    }
    fontMaster_->setCustomParameter(palettes, QStringLiteral("Color Palettes"));
  }

  // sbix: each image on the glyph its index names, written beside the font as an image file.
  auto* sbix = tableOrWarn("sbix", static_cast<fonttools::table__s_b_i_x*>(nullptr));
  auto* svg = tableOrWarn("SVG ", static_cast<fonttools::table_S_V_G_*>(nullptr));
  ImageFolder folder;
  auto makeFolder = [&]() -> bool { return folder.isOpen() || folder.open(imageFolder(), error); };
  // A layer of the master showing an image file, as wide as the master layer.
  auto imageLayer = [&](const VQGlyph& glyph, const QString& name, const QString& path) {
    auto layer = std::make_unique<VQLayer>();
    layer->setName(name);
    layer->setAssociatedMasterId(masterId);
    if (const VQLayer* master = glyph.existingLayerForKey(masterId)) layer->setWidth(master->width());
    auto background = std::make_unique<VQBackgroundImage>();
    background->setImagePath(path);
    layer->setBackgroundImage(std::move(background));
    return layer;
  };
  if (sbix) {
    for (const auto& [size, strike] : std::as_const(*sbix).bitmapSets()) {
      for (const auto& [gid, bitmap] : strike.bitmaps) {
        const fonttools::SBIXBitmap* b = &bitmap;
        // A "dupe" names the glyph whose image this glyph shares.
        if (b->format == "dupe" && b->imageData.size() >= 2) {
          auto it = strike.bitmaps.find(uint16_t(b->imageData[0] << 8 | b->imageData[1]));
          b = it != strike.bitmaps.end() && it->second.format != "dupe" ? &it->second : nullptr;
        }
        VQGlyph* glyph = glyphAt(gid);
        if (!b || !glyph || b->imageData.empty() || b->imageData.size() > kMaxImageSize) continue;
        const QString extension = extensionForGraphicType(b->format);
        const QByteArray bytes(reinterpret_cast<const char*>(b->imageData.data()), qsizetype(b->imageData.size()));
        QImage image;
        if (extension.isEmpty() || !image.loadFromData(bytes)) continue;  // not an image we can show
        if (!makeFolder()) return false;
        const QString path = folder.writeNew(QStringLiteral("%1.%2").arg(glyph->name()).arg(size), extension, bytes, error);
        if (path.isEmpty()) return false;
        const QString name = QStringLiteral("iColor %1").arg(size);
        glyph->setLayer(imageLayer(*glyph, name, path), name);
      }
    }
  }
  if (svg) {
    for (const auto& entry : std::as_const(*svg).entries()) {
      VQGlyph* glyph = glyphAt(entry.startGlyphID);
      if (!glyph) continue;
      if (!makeFolder()) return false;
      const QString path =
          folder.writeNew(glyph->name(), QStringLiteral(".svg"), QByteArray::fromStdString(entry.svgDoc), error);
      if (path.isEmpty()) return false;
      glyph->setLayer(imageLayer(*glyph, QStringLiteral("svg"), path), uuid());
    }
  }
  if (!damaged.isEmpty() && error && error->isNull())
    *error = platform::Error::withDescription(
        QString::fromLatin1(platform::kMorvaneWarningDomain), 1,
        QObject::tr("The font's %1 table is damaged; the font opens without it.", nullptr, int(damaged.size()))
            .arg(damaged.join(QStringLiteral(", "))));
  return true;
}
